// The settings file's text: writing the exact 21-line layout and reading it back with the
// forgiving rules older and hand-edited files need. Main thread only; no shared state.

#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include "common/logging.h"
#include "settings/configfile.h"
#include "settings/schedulelines.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Writing

// Bytes that stand for themselves in the file's text, U+EF80..U+EFFF for 0x80..0xFF: a name that
// is not UTF-8 (a folder from an 8-bit system) reads back to the same bytes.
constexpr char32_t kByteCharBase = 0xEF00;

bool standsForAByte(char32_t cp) { return cp >= kByteCharBase + 0x80 && cp <= kByteCharBase + 0xFF; }

// The character of the UTF-8 sequence at text[at], or nothing when no whole, shortest,
// valid sequence starts there. length is the sequence's byte count.
std::optional<char32_t> utf8CharAt(const std::string& text, size_t at, size_t& length) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    char32_t cp = 0;
    char32_t least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, cp = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, cp = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, cp = lead & 0x07, least = 0x10000;
    } else {
        return std::nullopt;
    }
    if (at + length > text.size()) return std::nullopt;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return std::nullopt;
        cp = cp << 6 | (byte(at + i) & 0x3F);
    }
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    return cp;
}

void appendReference(std::string& out, char32_t cp) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string digits;
    do {
        digits.insert(digits.begin(), kHex[cp & 15]);
        cp >>= 4;
    } while (cp != 0);
    if (digits.size() < 2) digits.insert(digits.begin(), '0');
    out += "&#x" + digits + ';';
}

// Attribute text as 7-bit characters. A UTF-8 character beyond ASCII becomes one reference to
// its code point ("&#x9332;"), as every XML reader understands it. A byte that is not part of
// valid UTF-8 becomes a reference to U+EF00 plus the byte (and so do the bytes of a character
// that is itself in that range), so any name reads back to the same bytes. Tab, LF and CR are
// written as references too: raw, a reader would fold them into spaces and the file would no
// longer be 21 lines. The other control bytes cannot appear in an XML 1.0 document at all, not
// even as references; writing them would make the whole file unreadable and cost the user every
// setting, so they become '?'.
std::string escaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                if (byte >= 128) {
                    size_t length = 1;
                    const std::optional<char32_t> cp = utf8CharAt(text, at, length);
                    if (cp && !standsForAByte(*cp)) {
                        appendReference(out, *cp);
                        at += length - 1;
                    } else {
                        appendReference(out, kByteCharBase + byte);
                    }
                } else if (byte == '\t' || byte == '\n' || byte == '\r') {
                    appendReference(out, byte);
                } else if (byte < 0x20) {
                    out += '?';
                } else {
                    out += c;
                }
        }
    }
    return out;
}

class LineWriter {
public:
    // Starts one child line: two spaces of indent and the element name.
    LineWriter& element(const char* name) {
        text_ += "  <";
        text_ += name;
        return *this;
    }
    LineWriter& attr(const char* name, int32_t value) { return raw(name, std::to_string(value)); }
    LineWriter& attr(const char* name, bool value) { return raw(name, value ? "-1" : "0"); }
    LineWriter& attr(const char* name, const std::string& value) {
        return raw(name, escaped(value));
    }
    // Without this a string literal would pick the bool overload.
    LineWriter& attr(const char* name, const char* value) = delete;
    LineWriter& end() {
        text_ += "/>\r\n";
        return *this;
    }
    void line(const char* text) {
        text_ += text;
        text_ += "\r\n";
    }
    std::string take() { return std::move(text_); }

private:
    LineWriter& raw(const char* name, const std::string& value) {
        text_ += ' ';
        text_ += name;
        text_ += "=\"";
        text_ += value;
        text_ += '"';
        return *this;
    }
    std::string text_;
};

// ---------------------------------------------------------------------------------------------
// Reading

struct LoadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Names match without regard to ASCII letter case.
std::string folded(QStringView name) {
    std::string out = name.toString().toStdString();
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Document characters back to the record's text, UTF-8. Earlier builds wrote every byte of a
// name as a reference of its own ("&#xC3;&#xA9;" for "é"), and the file declares iso-8859-1, so
// a value whose characters are all U+0000..U+00FF and, taken as bytes, make valid UTF-8 is taken
// as those bytes. Otherwise each character is its UTF-8 bytes, and U+EF80..U+EFFF the byte
// it stands for (see escaped).
std::string bytesOf(const QString& value) {
    std::vector<char32_t> chars;
    for (const auto cp : value.toUcs4()) chars.push_back(static_cast<char32_t>(cp));
    std::string out;
    out.reserve(static_cast<size_t>(value.size()));
    if (std::all_of(chars.begin(), chars.end(), [](char32_t cp) { return cp <= 0xFF; })) {
        for (const char32_t cp : chars) out += static_cast<char>(cp);
        bool valid = true;
        for (size_t at = 0; at < out.size() && valid; ++at) {
            if (static_cast<unsigned char>(out[at]) < 0x80) continue;
            size_t length = 1;
            valid = utf8CharAt(out, at, length).has_value();
            at += length - 1;
        }
        if (valid) return out;
        out.clear();
    }
    for (const char32_t cp : chars) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (standsForAByte(cp)) {
            out += static_cast<char>(cp - kByteCharBase);
        } else {
            out += QString::fromUcs4(&cp, 1).toUtf8().toStdString();
        }
    }
    return out;
}

// A whole number that fits 32 bits, optionally signed and surrounded by blanks.
bool parseInteger(const std::string& text, int32_t& value) {
    const char* begin = text.c_str();
    while (*begin == ' ' || *begin == '\t') ++begin;
    if (*begin == '\0' || !(*begin == '-' || *begin == '+' || (*begin >= '0' && *begin <= '9'))) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const long long parsed = std::strtoll(begin, &end, 10);
    if (end == begin || errno == ERANGE) return false;
    while (*end == ' ' || *end == '\t') ++end;
    if (*end != '\0' || parsed < INT32_MIN || parsed > INT32_MAX) return false;
    value = static_cast<int32_t>(parsed);
    return true;
}

// A decimal number, possibly with a fraction or exponent ("0.0" is a number, "0x1" is not).
bool parseNumber(const std::string& text, double& value) {
    const char* begin = text.c_str();
    while (*begin == ' ' || *begin == '\t') ++begin;
    for (const char* p = begin; *p; ++p) {
        const char c = *p;
        if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E' ||
              c == ' ' || c == '\t')) {
            return false;
        }
    }
    char* end = nullptr;
    const double parsed = std::strtod(begin, &end);
    if (end == begin) return false;
    while (*end == ' ' || *end == '\t') ++end;
    if (*end != '\0' || std::isnan(parsed)) return false;
    value = parsed;
    return true;
}

// One child of the root: its attributes by folded name (the last occurrence wins) and how many
// attributes it carried in all.
struct Element {
    std::map<std::string, QString> attributes;
    int attributeCount = 0;
};

// The children of the root that the record is read from; others are skipped unread.
bool knownElement(const std::string& name) {
    static const std::set<std::string> kNames = {
        "wma",     "wav",     "mp3",           "autoname",  "codec",    "card",
        "version", "archive", "path",          "stayontop", "startup",  "hotkeys",
        "vox",     "current", "agc",           "mixer",     "splitter", "position",
        "source",  "preroll", "confirmations", "device",    "flac",     "opus"};
    return kNames.count(name) != 0;
}

// More attributes in one start tag than any version of the file ever wrote, by a wide margin.
constexpr int kMostAttributes = 256;

// The largest number of attribute assignments (an '=' followed by a quote) between one '<' and
// the next, outside comments, CDATA sections and processing instructions. It is never below the
// attribute count of any start tag, including tags that entity text brings in, since a tag
// cannot span entities and neither a tag nor an attribute value holds a '<'. One linear pass:
// the XML reader checks each attribute name against all earlier ones of its tag, so a tag with
// 100,000 attributes would keep start-up busy for minutes.
int mostAssignmentsInOneTag(const std::string& bytes) {
    int most = 0;
    int count = 0;
    const size_t size = bytes.size();
    for (size_t at = 0; at < size; ++at) {
        const char c = bytes[at];
        if (c == '<') {
            most = std::max(most, count);
            count = 0;
            const auto skipTo = [&](const char* opener, const char* closer) {
                if (bytes.compare(at, std::strlen(opener), opener) != 0) return false;
                const size_t end = bytes.find(closer, at + std::strlen(opener));
                at = end == std::string::npos ? size : end + std::strlen(closer) - 1;
                return true;
            };
            if (skipTo("<!--", "-->") || skipTo("<![CDATA[", "]]>") || skipTo("<?", "?>")) {
                continue;
            }
        } else if (c == '=') {
            size_t next = at + 1;
            while (next < size && (bytes[next] == ' ' || bytes[next] == '\t' ||
                                   bytes[next] == '\r' || bytes[next] == '\n')) {
                ++next;
            }
            if (next < size && (bytes[next] == '"' || bytes[next] == '\'')) ++count;
        }
    }
    return std::max(most, count);
}

// The root's children by folded name; for a repeated name the last occurrence wins, except the
// schedule lines, which are kept in their order. The root's own name is not checked and deeper
// elements are ignored, but the whole text must be well-formed.
struct Children {
    std::map<std::string, Element> byName;
    std::vector<Element> schedule;
};

Children parseChildren(const std::string& bytes) {
    if (mostAssignmentsInOneTag(bytes) > kMostAttributes) {
        throw LoadError("more than " + std::to_string(kMostAttributes) +
                        " attributes in one element");
    }
    QXmlStreamReader reader(
        QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())));
    reader.setNamespaceProcessing(false);
    Children children;
    int depth = 0;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            if (depth == 2) {
                std::string name = folded(reader.qualifiedName());
                const bool scheduled = name == "schedule";
                if (!scheduled && !knownElement(name)) continue;
                Element element;
                for (const auto& attribute : reader.attributes()) {
                    element.attributes[folded(attribute.qualifiedName())] =
                        attribute.value().toString();
                    ++element.attributeCount;
                }
                if (scheduled) {
                    children.schedule.push_back(std::move(element));
                } else {
                    children.byName[std::move(name)] = std::move(element);
                }
            }
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
    if (reader.hasError()) {
        throw LoadError("line " + std::to_string(reader.lineNumber()) + ": " +
                        reader.errorString().toStdString());
    }
    return children;
}

class FieldReader {
public:
    explicit FieldReader(Children children)
        : children_(std::move(children.byName)), schedule_(std::move(children.schedule)) {}

    const std::vector<Element>& scheduleLines() const { return schedule_; }

    bool hasElement(const char* element) const { return children_.count(element) != 0; }

    const Element& element(const char* name) const {
        const auto found = children_.find(name);
        if (found == children_.end()) throw LoadError(std::string("missing element ") + name);
        return found->second;
    }

    bool has(const char* elementName, const char* attribute) const {
        return element(elementName).attributes.count(attribute) != 0;
    }

    std::string text(const char* elementName, const char* attribute) const {
        return bytesOf(value(elementName, attribute));
    }

    // Not a whole number: -1.
    int32_t integer(const char* elementName, const char* attribute) const {
        int32_t result = -1;
        return parseInteger(value(elementName, attribute).toStdString(), result) ? result : -1;
    }

    // True for a number other than 0 and for "true" in any case; false for anything else.
    bool boolean(const char* elementName, const char* attribute) const {
        const std::string text = value(elementName, attribute).toStdString();
        if (folded(QString::fromStdString(text).trimmed()) == "true") return true;
        double number = 0;
        return parseNumber(text, number) && number != 0;
    }

private:
    const QString& value(const char* elementName, const char* attribute) const {
        const Element& found = element(elementName);
        const auto it = found.attributes.find(attribute);
        if (it == found.attributes.end()) {
            throw LoadError(std::string("missing attribute ") + elementName + "." + attribute);
        }
        return it->second;
    }

    std::map<std::string, Element> children_;
    std::vector<Element> schedule_;
};

// The schedule lines that read as entries, in their order; the others are logged and left out.
std::vector<ScheduleEntry> readSchedule(const std::vector<Element>& lines) {
    std::vector<ScheduleEntry> entries;
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto attribute = [&](const char* name) -> std::optional<std::string> {
            const auto found = lines[i].attributes.find(name);
            if (found == lines[i].attributes.end()) return std::nullopt;
            return bytesOf(found->second);
        };
        std::string why;
        const std::optional<ScheduleEntry> entry =
            scheduleFromAttributes(attribute("start"), attribute("minutes"), attribute("repeat"), why);
        if (entry) {
            entries.push_back(*entry);
        } else {
            qCWarning(lcSettings, "kvr.xml: scheduled recording %zu left out: %s", i + 1,
                      why.c_str());
        }
    }
    return entries;
}

// The listed capture rate nearest to rate.
int32_t nearestListedRate(int32_t rate) {
    static const int32_t kRates[] = {48000, 44100, 32000, 22050, 16000, 11025, 8000};
    int32_t best = kRates[0];
    for (const int32_t listed : kRates) {
        if (std::llabs(int64_t{rate} - listed) < std::llabs(int64_t{rate} - best)) best = listed;
    }
    return best;
}

// Brings the values that feed arithmetic or the capture format into the ranges the rest of the
// program works in, as the settings dialog's own controls would: a hand-edited or damaged file
// must not reach the encoder's buffer size (16 bytes per Hz), the VOX timer's interval (seconds
// x 1000) or the level knob's sums. List indexes are left alone: their users already treat an
// index outside the list as no selection. The window position is fitted onto the screens where
// the window is placed.
void keepInRange(Config& c) {
    c.currentRate = nearestListedRate(c.currentRate);
    c.currentMode = std::clamp(c.currentMode, 1, 2);
    c.voxThreshold = std::clamp(c.voxThreshold, 1, 32768);  // the threshold bar's range
    c.voxSilence = std::clamp(c.voxSilence, 0, 60);         // the silence bar's range
    if (c.splitterTimeLimit < 1) c.splitterTimeLimit = 1;   // as the dialog stores 0
    c.mixerRecord = std::clamp(c.mixerRecord, 0, 65535);    // knob units
    c.mixerPlayback = std::clamp(c.mixerPlayback, 0, 65535);
    if (c.mixerLine < -1) c.mixerLine = -1;  // any negative line means "detect"
    // An AGC step larger than the knob's whole range means nothing more and would overflow.
    c.agcMode = std::clamp(c.agcMode, -65535, 65535);
    c.prerollSeconds = std::clamp(c.prerollSeconds, 0, kMostPrerollSeconds);
    c.flacCompression = std::clamp(c.flacCompression, kMinFlacCompression, kMaxFlacCompression);
    c.opusBitrate = std::clamp(c.opusBitrate, kMinOpusBitrate, kMaxOpusBitrate);
}

void readFields(const FieldReader& in, Config& c) {
    c.wmaCodec = in.integer("wma", "codec");
    c.wavMode = in.integer("wav", "mode");
    c.wavRate = in.integer("wav", "rate");
    // A wav element with exactly two attributes comes from an earlier version, which knew
    // neither the CD-quality switch nor the MP3 bitrate modes.
    if (in.element("wav").attributeCount == 2) {
        c.wavCdQuality = false;
        c.mp3Mode = in.integer("mp3", "mode");
        c.mp3Rate = in.integer("mp3", "rate");
        c.mp3Crc = in.boolean("mp3", "crc");
        c.mp3Bitrate = 5;
        c.mp3VbrMode = 0;
        c.mp3MaxBitrate = 0;
        c.mp3AvgBitrate = 5;
        c.mp3Quality = 5;
    } else {
        c.wavCdQuality = in.boolean("wav", "cdquality");
        c.mp3Mode = in.integer("mp3", "mode");
        c.mp3Rate = in.integer("mp3", "rate");
        c.mp3VbrMode = in.integer("mp3", "vbrmode");
        c.mp3Bitrate = in.integer("mp3", "bitrate");
        c.mp3MaxBitrate = in.integer("mp3", "maxbitrate");
        c.mp3AvgBitrate = in.integer("mp3", "avgbitrate");
        c.mp3Quality = in.integer("mp3", "mpgquality");
        c.mp3Crc = in.boolean("mp3", "crc");
    }

    c.autoNameEnabled = in.boolean("autoname", "enabled");
    c.autoNameExpression = in.has("autoname", "expression") ? in.text("autoname", "expression")
                                                            : "track-DD-MM-YY_HH-NN-SS";
    c.autoNameNumber = in.has("autoname", "number") ? in.integer("autoname", "number") : 100;
    c.autoNameCounter = 0;

    c.codecIndex = in.integer("codec", "index");
    c.cardIndex = in.integer("card", "index");
    c.playbackCard = in.has("card", "playback") ? in.integer("card", "playback") : 0;
    c.cardSource =
        in.hasElement("device") && in.has("device", "source") ? in.text("device", "source") : "";
    c.cardDescription = in.hasElement("device") && in.has("device", "description")
                            ? in.text("device", "description")
                            : "";

    c.versionBuild = in.text("version", "build");
    c.archiveDir = in.text("archive", "dir");
    c.pathDir = in.text("path", "dir");

    c.stayOnTop = in.boolean("stayontop", "enabled");
    c.startRecordingOnLaunch = in.boolean("startup", "enabled");
    c.hotkeysDisabled = in.boolean("hotkeys", "enabled");  // the stored flag means "disabled"

    c.voxEnabled = in.boolean("vox", "enabled");
    c.voxThreshold = in.integer("vox", "threshold");  // 0 becomes 1, as below 1 does
    c.voxSilence = in.integer("vox", "silence");
    c.voxAction = in.integer("vox", "action");

    c.currentRate = in.integer("current", "rate");
    c.currentMode = in.integer("current", "mode");

    c.agcEnabled = in.boolean("agc", "enabled");
    c.agcMode = in.integer("agc", "mode");
    c.agcLevel = in.integer("agc", "level");

    c.mixerPlayback = in.integer("mixer", "playback");
    c.mixerRecord = in.integer("mixer", "record");
    c.mixerLine = in.integer("mixer", "line");

    c.splitterEnabled = in.boolean("splitter", "enabled");
    c.splitterTimeLimit = in.integer("splitter", "timelimit");

    c.positionX = in.integer("position", "x");
    c.positionY = in.integer("position", "y");

    // Written only while an application line is chosen.
    c.sourceApplication = in.hasElement("source") && in.has("source", "application")
                              ? in.text("source", "application")
                              : std::string();

    // Written only when the pre-roll is on; a line without its one attribute means none.
    c.prerollSeconds = in.hasElement("preroll") && in.has("preroll", "seconds")
                           ? in.integer("preroll", "seconds")
                           : 0;

    c.askOnExit = in.hasElement("confirmations") ? in.boolean("confirmations", "ask") : true;

    // Written only when they differ from their defaults.
    c.flacCompression = in.hasElement("flac") && in.has("flac", "compression")
                            ? in.integer("flac", "compression")
                            : kDefaultFlacCompression;
    c.opusBitrate = in.hasElement("opus") && in.has("opus", "bitrate")
                        ? in.integer("opus", "bitrate")
                        : kDefaultOpusBitrate;

    c.schedule = readSchedule(in.scheduleLines());

    keepInRange(c);
}

}  // namespace

std::string configToXml(const Config& c) {
    LineWriter out;
    out.line(R"(<?xml version="1.0" encoding="iso-8859-1" standalone="no"?>)");
    out.line("<Config>");
    out.element("wma").attr("codec", c.wmaCodec).end();
    out.element("wav").attr("mode", c.wavMode).attr("rate", c.wavRate);
    out.attr("cdquality", c.wavCdQuality).end();
    out.element("mp3").attr("mode", c.mp3Mode).attr("rate", c.mp3Rate);
    out.attr("vbrmode", c.mp3VbrMode).attr("bitrate", c.mp3Bitrate);
    out.attr("maxbitrate", c.mp3MaxBitrate).attr("avgbitrate", c.mp3AvgBitrate);
    out.attr("mpgquality", c.mp3Quality).attr("crc", c.mp3Crc).end();
    out.element("autoname").attr("enabled", c.autoNameEnabled);
    out.attr("expression", c.autoNameExpression).attr("number", c.autoNameNumber).end();
    out.element("codec").attr("index", c.codecIndex).end();
    out.element("card").attr("index", c.cardIndex).attr("playback", c.playbackCard).end();
    out.element("version").attr("build", c.versionBuild).end();
    out.element("archive").attr("dir", c.archiveDir).end();
    out.element("path").attr("dir", c.pathDir).end();
    out.element("stayontop").attr("enabled", c.stayOnTop).end();
    out.element("startup").attr("enabled", c.startRecordingOnLaunch).end();
    out.element("hotkeys").attr("enabled", c.hotkeysDisabled).end();
    out.element("vox").attr("enabled", c.voxEnabled).attr("threshold", c.voxThreshold);
    out.attr("silence", c.voxSilence).attr("action", c.voxAction).end();
    out.element("current").attr("rate", c.currentRate).attr("mode", c.currentMode).end();
    out.element("agc").attr("enabled", c.agcEnabled).attr("mode", c.agcMode);
    out.attr("level", c.agcLevel).end();
    out.element("mixer").attr("playback", c.mixerPlayback).attr("record", c.mixerRecord);
    out.attr("line", c.mixerLine).end();
    out.element("splitter").attr("enabled", c.splitterEnabled);
    out.attr("timelimit", c.splitterTimeLimit).end();
    out.element("position").attr("x", c.positionX).attr("y", c.positionY).end();
    // Only while an application line is chosen: any other choice keeps the file as it was.
    if (!c.sourceApplication.empty())
        out.element("source").attr("application", c.sourceApplication).end();
    // Only when on, so that a file without a pre-roll keeps its 21 lines.
    if (c.prerollSeconds > 0) out.element("preroll").attr("seconds", c.prerollSeconds).end();
    // The exit question is on unless this line says otherwise, so a file with the question on
    // keeps exactly its 21 lines.
    if (!c.askOnExit) out.element("confirmations").attr("ask", false).end();
    // Which recording device card.index chose, when it is known.
    if (!c.cardSource.empty()) {
        out.element("device").attr("source", c.cardSource);
        out.attr("description", c.cardDescription).end();
    }
    if (c.flacCompression != kDefaultFlacCompression)
        out.element("flac").attr("compression", c.flacCompression).end();
    if (c.opusBitrate != kDefaultOpusBitrate)
        out.element("opus").attr("bitrate", c.opusBitrate).end();
    // The schedule comes last, one line per entry in the list's order.
    for (const ScheduleEntry& entry : c.schedule) {
        out.line(("  <" + scheduleElementText(entry) + "/>").c_str());
    }
    out.line("</Config>");
    return out.take();
}

bool configFromXml(const std::string& bytes, Config& record, std::string* error) {
    try {
        Config read = record;
        readFields(FieldReader(parseChildren(bytes)), read);
        record = std::move(read);
        return true;
    } catch (const LoadError& e) {
        if (error) *error = e.what();
        return false;
    }
}
