// The settings file's text: the exact layout written and the rules for reading it back.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "settings/config.h"
#include "settings/configfile.h"
#include "scratchdir.h"
#include "testservers.h"

namespace {

// The other fixtures are cut from this text by search, so its two-space indents, CRLF ends and
// attribute order are relied on throughout. It holds the lines that are always written; optional
// ones, such as preroll or device, are absent because their values are at the default.
const char kDefaultFile[] =
    "<?xml version=\"1.0\" encoding=\"iso-8859-1\" standalone=\"no\"?>\r\n"
    "<Config>\r\n"
    "  <wma codec=\"0\"/>\r\n"
    "  <wav mode=\"2\" rate=\"1\" cdquality=\"0\"/>\r\n"
    "  <mp3 mode=\"0\" rate=\"1\" vbrmode=\"0\" bitrate=\"5\" maxbitrate=\"0\" avgbitrate=\"5\" "
    "mpgquality=\"5\" crc=\"0\"/>\r\n"
    "  <autoname enabled=\"0\" expression=\"YY-MM-DD-HH-NN-SS\" number=\"100\"/>\r\n"
    "  <codec index=\"0\"/>\r\n"
    "  <card index=\"0\" playback=\"0\"/>\r\n"
    "  <version build=\"6.70\"/>\r\n"
    "  <archive dir=\"/home/ann/Music\"/>\r\n"
    "  <path dir=\"/opt/kestrova/\"/>\r\n"
    "  <stayontop enabled=\"0\"/>\r\n"
    "  <startup enabled=\"0\"/>\r\n"
    "  <hotkeys enabled=\"0\"/>\r\n"
    "  <vox enabled=\"0\" threshold=\"1635\" silence=\"2\" action=\"1\"/>\r\n"
    "  <current rate=\"44100\" mode=\"2\"/>\r\n"
    "  <agc enabled=\"0\" mode=\"300\" level=\"0\"/>\r\n"
    "  <mixer playback=\"60000\" record=\"32768\" line=\"-1\"/>\r\n"
    "  <splitter enabled=\"0\" timelimit=\"600\"/>\r\n"
    "  <position x=\"-1\" y=\"-1\"/>\r\n"
    "</Config>\r\n";

// The first folder ends up in the path line and the third in the archive line. The middle one
// appears nowhere in kDefaultFile, as the settings folder is not stored in the file.
Config defaults() {
    Config record;
    defaultconfig(record,
                  SettingsFolders{"/opt/kestrova/", "/root/.config/kestrova/", "/home/ann/Music"});
    return record;
}

// Every stored field away from its default, each to a value of its own.
Config unusual() {
    // Each value must lie inside the range the reader clamps to, or the round trip would fail for
    // a reason other than a lost field. The threshold of 32768, the silence of 60 and the record
    // level of 65535 sit right at their upper limits.
    Config c;
    c.stayOnTop = true;
    c.cardIndex = 3;
    c.playbackCard = 4;
    c.pathDir = "/usr/local/bin/";
    c.codecIndex = 2;
    c.mp3Rate = 6;
    c.mp3Mode = 3;
    c.mp3VbrMode = 2;
    c.mp3Bitrate = 11;
    c.mp3MaxBitrate = 12;
    c.mp3AvgBitrate = 13;
    c.mp3Quality = 8;
    c.mp3Crc = true;
    c.wmaCodec = 7;
    c.wavRate = 5;
    c.wavMode = 1;
    c.wavCdQuality = true;
    c.archiveDir = "/srv/takes";
    c.autoNameEnabled = true;
    c.autoNameExpression = "take-NUM";
    c.autoNameNumber = -42;
    c.voxEnabled = true;
    c.voxThreshold = 32768;
    c.voxSilence = 60;
    c.voxAction = 2;
    c.currentRate = 22050;
    c.currentMode = 1;
    c.versionBuild = "7.01";
    c.startRecordingOnLaunch = true;
    c.mixerRecord = 65535;
    c.mixerPlayback = 1;
    c.mixerLine = 9;
    c.agcEnabled = true;
    c.agcMode = 500;
    c.agcLevel = 17;
    c.splitterEnabled = true;
    c.splitterTimeLimit = 3600;
    c.hotkeysDisabled = true;
    c.positionX = 2147483647;
    // The lowest 32-bit integer is written as a subtraction because 2147483648 does not fit an
    // int, so negating that literal would not be an int expression.
    c.positionY = -2147483647 - 1;
    c.askOnExit = false;
    c.prerollSeconds = 7;
    // Holds an ampersand, angle brackets and quotes, all of which would break the attribute if
    // written unescaped.
    c.sourceApplication = "Radio <FM> & \"Talk\"";
    c.cardSource = "alsa_input.usb-Mic_&_Co";
    c.cardDescription = "USB \"Mic\"";
    c.flacCompression = 8;
    c.opusBitrate = 256;
    c.schedule = {{{2026, 12, 31, 23, 30}, 1440, Repeat::Weekly},
                  {{2027, 1, 1, 0, 0}, 1, Repeat::Once}};
    return c;
}

// Swaps the first occurrence only. When the text is not found the test is marked failed but goes
// on with the text unchanged, so the message about the fixture appears beside whatever fails next.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << "fixture text lacks: " << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// The default file with one line (matched by its start) swapped for another text.
std::string withLine(const std::string& lineStart, const std::string& newText) {
    // The search string includes the two-space indent, which keeps it to the start of an element's
    // line. The span replaced ends before the CRLF, so the new text brings no line end of its own:
    // "  <codec" with an empty replacement removes the element and leaves a blank line.
    std::string text = kDefaultFile;
    const auto at = text.find(lineStart);
    EXPECT_NE(at, std::string::npos) << "fixture text lacks: " << lineStart;
    if (at == std::string::npos) return text;
    const auto end = text.find("\r\n", at);
    text.replace(at, end - at, newText);
    return text;
}

TEST(SettingsXml, DefaultRecordIsWrittenByteForByte) {
    EXPECT_EQ(configToXml(defaults()), kDefaultFile);
}

TEST(SettingsXml, ExitQuestionTurnedOffAddsOneLineAndSurvivesTheRoundTrip) {
    Config off = defaults();
    off.askOnExit = false;
    const std::string text = configToXml(off);
    EXPECT_EQ(text,
              replaced(kDefaultFile, "</Config>", "  <confirmations ask=\"0\"/>\r\n</Config>"));
    // The question is on in the defaults, so the value checked next can only have come from the
    // file.
    Config read = defaults();
    ASSERT_TRUE(configFromXml(text, read));
    EXPECT_FALSE(read.askOnExit);
    // Back on: the line goes again and the file is the default one.
    read.askOnExit = true;
    EXPECT_EQ(configToXml(read), kDefaultFile);
}

TEST(SettingsXml, PrerollLineStandsAfterPositionAndBeforeConfirmations) {
    Config record = defaults();
    record.prerollSeconds = 3;
    EXPECT_EQ(configToXml(record),
              replaced(kDefaultFile, "</Config>", "  <preroll seconds=\"3\"/>\r\n</Config>"));
    // With both optional lines present their mutual order is fixed as well, preroll first. The
    // comparison is on whole texts, so a swapped pair fails.
    record.askOnExit = false;
    const std::string text = configToXml(record);
    EXPECT_EQ(text, replaced(kDefaultFile, "</Config>",
                             "  <preroll seconds=\"3\"/>\r\n  <confirmations ask=\"0\"/>\r\n"
                             "</Config>"));
    Config read = defaults();
    ASSERT_TRUE(configFromXml(text, read));
    EXPECT_EQ(read.prerollSeconds, 3);
    EXPECT_FALSE(read.askOnExit);
    // Back to 0: the line goes again.
    read.prerollSeconds = 0;
    // Both optional values have to return to their defaults before the file can match the default
    // text, since each one brings its own line.
    read.askOnExit = true;
    EXPECT_EQ(configToXml(read), kDefaultFile);
}

// The application line stands after <position>, before <preroll> and <confirmations> when they
// are written; its name is escaped as every other value and read back to the same bytes.
TEST(SettingsXml, ApplicationLineStandsAfterPositionAndItsNameSurvivesTheRoundTrip) {
    struct Case {
        std::string name;
        std::string written;
        int preroll;
        bool ask;
    };
    // The cases mix escaping with the presence of the two lines that may follow. The accented
    // letter is two UTF-8 bytes but a single reference, &#xE9;. The tab needs a reference too,
    // because an XML reader turns a raw tab in an attribute into a space. A name of one space is
    // still a name and gets its line.
    const std::vector<Case> cases = {
        {"Alpha", "Alpha", 0, true},
        {"Rock & Roll <FM> \"Live\" 'Now'",
         "Rock &amp; Roll &lt;FM&gt; &quot;Live&quot; &apos;Now&apos;", 2, true},
        {"Caf\xC3\xA9\tRadio", "Caf&#xE9;&#x09;Radio", 0, false},
        {" ", " ", 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        Config record = defaults();
        record.sourceApplication = c.name;
        record.prerollSeconds = c.preroll;
        record.askOnExit = c.ask;
        // The expected tail is put together in the order of writing: source, then preroll if above
        // 0, then confirmations if the question is off. For the second case that is a source line
        // followed by a preroll line of 2 seconds.
        std::string after = "  <source application=\"" + c.written + "\"/>\r\n";
        if (c.preroll > 0)
            after += "  <preroll seconds=\"" + std::to_string(c.preroll) + "\"/>\r\n";
        if (!c.ask) after += "  <confirmations ask=\"0\"/>\r\n";
        const std::string text = configToXml(record);
        EXPECT_EQ(text, replaced(kDefaultFile, "</Config>", after + "</Config>"));
        Config read = defaults();
        ASSERT_TRUE(configFromXml(text, read));
        EXPECT_EQ(read.sourceApplication, c.name);
        EXPECT_EQ(read.prerollSeconds, c.preroll);
        // A device line chosen again: the line goes and the file is as it was before.
        read.sourceApplication.clear();
        read.prerollSeconds = 0;
        read.askOnExit = true;
        EXPECT_EQ(configToXml(read), kDefaultFile);
    }
}

// The recording device's source name: a last line, only when one is known; a file without it
// (an older one) reads as none known.
TEST(SettingsXml, RecordingDeviceLineComesLastAndOnlyWhenKnown) {
    Config record = defaults();
    record.cardSource = "line2";
    record.cardDescription = "Line Two";
    record.askOnExit = false;
    const std::string text = configToXml(record);
    EXPECT_EQ(text, replaced(kDefaultFile, "</Config>",
                             "  <confirmations ask=\"0\"/>\r\n"
                             "  <device source=\"line2\" description=\"Line Two\"/>\r\n"
                             "</Config>"));
    Config read = defaults();
    ASSERT_TRUE(configFromXml(text, read));
    EXPECT_EQ(read.cardSource, "line2");
    EXPECT_EQ(read.cardDescription, "Line Two");
    // The same record is read into again while it still holds "line2". A file with no device line
    // has to clear both fields rather than leave the earlier device in place.
    ASSERT_TRUE(configFromXml(kDefaultFile, read));
    EXPECT_EQ(read.cardSource, "");
    EXPECT_EQ(read.cardDescription, "");
}

// FLAC's level and Opus's bitrate: a line each after <device>, only when away from the default;
// a file without them reads as the defaults.
TEST(SettingsXml, FlacAndOpusLinesComeAfterTheDeviceAndOnlyAwayFromTheirDefaults) {
    struct Case {
        int compression;
        int bitrate;
        std::string lines;
    };
    // 5 and 96 are the defaults and produce no line. The other rows go to the ends of the accepted
    // ranges, 0 and 8 for the level, 16 and 256 for the bitrate, one at a time and then together.
    const Case cases[] = {
        {5, 96, ""},
        {0, 96, "  <flac compression=\"0\"/>\r\n"},
        {5, 16, "  <opus bitrate=\"16\"/>\r\n"},
        {8, 256, "  <flac compression=\"8\"/>\r\n  <opus bitrate=\"256\"/>\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        Config record = defaults();
        record.cardSource = "line";
        record.cardDescription = "Line";
        record.flacCompression = c.compression;
        record.opusBitrate = c.bitrate;
        const std::string text = configToXml(record);
        EXPECT_EQ(text, replaced(kDefaultFile, "</Config>",
                                 "  <device source=\"line\" description=\"Line\"/>\r\n" + c.lines +
                                     "</Config>"));
        Config read = defaults();
        // 1 and 20 match neither the defaults nor any row. A field that the reader failed to set
        // or reset would still show them, which matters most in the first row, where the text has
        // no line for either.
        read.flacCompression = 1;
        read.opusBitrate = 20;
        ASSERT_TRUE(configFromXml(text, read));
        EXPECT_EQ(read.flacCompression, c.compression);
        EXPECT_EQ(read.opusBitrate, c.bitrate);
    }
}

// Files as this build and the ones before it wrote them, with every optional line there is
// and values away from their defaults, read and write back to the same bytes.
TEST(SettingsXml, WrittenFilesReadAndWriteBackByteForByte) {
    // Byte equality means each text must already be in the form the writer produces: true as -1,
    // references in upper-case hexadecimal, optional lines in their fixed order. A file that reads
    // well but is spelled otherwise, say with enabled="1", could not be listed here.
    const std::vector<std::string> files = {
        kDefaultFile,
        replaced(kDefaultFile, "</Config>",
                 "  <source application=\"Rock &amp; Roll\"/>\r\n"
                 "  <preroll seconds=\"5\"/>\r\n"
                 "  <confirmations ask=\"0\"/>\r\n"
                 "  <device source=\"alsa_input.usb-Mic-00.analog-stereo\" "
                 "description=\"USB Mic &#xE9; &#x9332;&#x97F3;\"/>\r\n"
                 "</Config>"),
        replaced(kDefaultFile, "</Config>",
                 "  <flac compression=\"0\"/>\r\n  <opus bitrate=\"48\"/>\r\n</Config>"),
        "<?xml version=\"1.0\" encoding=\"iso-8859-1\" standalone=\"no\"?>\r\n"
        "<Config>\r\n"
        "  <wma codec=\"3\"/>\r\n"
        "  <wav mode=\"1\" rate=\"4\" cdquality=\"-1\"/>\r\n"
        "  <mp3 mode=\"3\" rate=\"6\" vbrmode=\"2\" bitrate=\"11\" maxbitrate=\"12\" "
        "avgbitrate=\"13\" mpgquality=\"8\" crc=\"-1\"/>\r\n"
        "  <autoname enabled=\"-1\" expression=\"YYYY_MM_DD\" number=\"7\"/>\r\n"
        "  <codec index=\"2\"/>\r\n"
        "  <card index=\"3\" playback=\"4\"/>\r\n"
        "  <version build=\"6.70\"/>\r\n"
        "  <archive dir=\"/home/ann/Recordings &amp; Notes\"/>\r\n"
        "  <path dir=\"/usr/local/bin/\"/>\r\n"
        "  <stayontop enabled=\"-1\"/>\r\n"
        "  <startup enabled=\"-1\"/>\r\n"
        "  <hotkeys enabled=\"-1\"/>\r\n"
        "  <vox enabled=\"-1\" threshold=\"3000\" silence=\"9\" action=\"2\"/>\r\n"
        "  <current rate=\"22050\" mode=\"1\"/>\r\n"
        "  <agc enabled=\"-1\" mode=\"600\" level=\"12000\"/>\r\n"
        "  <mixer playback=\"100\" record=\"200\" line=\"2\"/>\r\n"
        "  <splitter enabled=\"-1\" timelimit=\"1800\"/>\r\n"
        "  <position x=\"40\" y=\"-20\"/>\r\n"
        "  <preroll seconds=\"10\"/>\r\n"
        "  <device source=\"line\" description=\"Line\"/>\r\n"
        "</Config>\r\n",
    };
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        Config read = defaults();
        std::string error;
        ASSERT_TRUE(configFromXml(file, read, &error)) << error;
        // Nothing is compared field by field. A value dropped or altered by the reader would come
        // out as different bytes here.
        EXPECT_EQ(configToXml(read), file);
    }
}

TEST(SettingsXml, EveryStoredFieldSurvivesTheRoundTrip) {
    const Config written = unusual();
    // Begins as a plain Config instead of a copy of the written record, so a field the reader
    // skips keeps a value other than the one in the file.
    Config read;
    std::string error;
    ASSERT_TRUE(configFromXml(configToXml(written), read, &error)) << error;
    // Two files alike mean every stored field alike.
    EXPECT_EQ(configToXml(read), configToXml(written));
    // Guards the comparison above: it would prove nothing if the unusual record were written just
    // like an untouched one.
    EXPECT_NE(configToXml(read), configToXml(Config{}));
}

TEST(SettingsXml, StringsAreEscapedTo7BitAndReadBackToTheSameBytes) {
    struct Case {
        std::string bytes;
        std::string written;
    };
    // A byte that is not part of valid UTF-8 is written as the character U+EF00 plus the byte, so
    // \xE9 alone becomes &#xEFE9;. The character U+EF80 is valid UTF-8, but written as one
    // reference it would read back as the single byte \x80. Its three bytes EE BE 80 are therefore
    // written separately, as if they were invalid, and the reader joins them again.
    const std::vector<Case> cases = {
        {"/home/ann/Rock & Roll", "/home/ann/Rock &amp; Roll"},
        {"<a> \"b\" 'c'", "&lt;a&gt; &quot;b&quot; &apos;c&apos;"},
        {"/home/ann/Caf\xC3\xA9", "/home/ann/Caf&#xE9;"},  // one character, one reference
        {"/home/ann/\xE9\x8C\xB2\xE9\x9F\xB3 \xC3\xBC", "/home/ann/&#x9332;&#x97F3; &#xFC;"},
        {"\xF0\x9F\x8E\x99 mic", "&#x1F399; mic"},  // beyond the 16-bit plane
        // Bytes that are not UTF-8 stand for themselves; so do the bytes of a character that
        // is itself in the range that stands for bytes.
        {"/home/ren\xE9", "/home/ren&#xEFE9;"},
        {"\x80\xFF~\x7F", "&#xEF80;&#xEFFF;~\x7F"},
        {"Caf\xC3", "Caf&#xEFC3;"},                                   // a sequence cut short
        {"\xC0\xAF \xED\xA0\x80", "&#xEFC0;&#xEFAF; &#xEFED;&#xEFA0;&#xEF80;"},  // overlong, surrogate
        {"\xEE\xBE\x80", "&#xEFEE;&#xEFBE;&#xEF80;"},                // U+EF80 itself
        {"tab\tnew\nline\rend", "tab&#x09;new&#x0A;line&#x0D;end"},  // not folded to spaces
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        Config record = defaults();
        record.archiveDir = c.bytes;
        const std::string text = configToXml(record);
        EXPECT_NE(text.find("<archive dir=\"" + c.written + "\"/>\r\n"), std::string::npos);
        // The whole file has to stay in 7 bits. ASCII means the same in iso-8859-1, which the file
        // declares, and in UTF-8, so a reader cannot go wrong over the encoding.
        for (const char ch : text) EXPECT_LT(static_cast<unsigned char>(ch), 128);
        Config read;
        // Bytes in and bytes out must be equal even for names that are not valid UTF-8. Folder
        // names on Linux are plain bytes, and an altered one would point to another folder.
        ASSERT_TRUE(configFromXml(text, read));
        EXPECT_EQ(read.archiveDir, c.bytes);
    }
}

// A folder named in a script beyond Latin-1 is written as one reference per character, which
// other XML readers (Python's) decode to the same name; a file of an earlier build, one
// reference per UTF-8 byte, still reads as that name.
TEST(SettingsXml, NamesBeyondAsciiAreCharactersForOtherReadersAndOldFilesStillRead) {
    const std::string name = "/home/ann/\xE9\x8C\xB2\xE9\x9F\xB3 \xC3\xBC";  // 録音 ü
    Config record = defaults();
    record.archiveDir = name;
    const std::string text = configToXml(record);
    EXPECT_NE(text.find("<archive dir=\"/home/ann/&#x9332;&#x97F3; &#xFC;\"/>"),
              std::string::npos);
    Config read;
    ASSERT_TRUE(configFromXml(text, read));
    EXPECT_EQ(read.archiveDir, name);

    ScratchDir scratch;
    const std::string file = scratch.file("kvr.xml");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // Python opens the file. Binary mode keeps the bytes as configToXml made them.
    std::ofstream(file, std::ios::binary) << text;
    std::string pythonReads;
    // The script writes encoded bytes straight to the output buffer. Printing would add a newline
    // and depend on the locale's encoding, and the exact comparison below would then fail. The
    // file name is passed as an argument in single quotes.
    ASSERT_EQ(testservers::run("python3 -c 'import sys, xml.etree.ElementTree as E; "
                               "sys.stdout.buffer.write(E.parse(sys.argv[1]).getroot()"
                               ".find(\"archive\").get(\"dir\").encode())' '" +
                                   file + "'",
                               &pythonReads),
              0);
    EXPECT_EQ(pythonReads, name);

    // Rewrites the same name with one reference per UTF-8 byte: U+9332 is the bytes E9 8C B2, so
    // &#x9332; becomes &#xE9;&#x8C;&#xB2;. The reader has to accept both spellings, where &#xFC;
    // alone is ü and &#xC3;&#xBC; together is that same ü.
    const std::string oldFile =
        replaced(text, "/home/ann/&#x9332;&#x97F3; &#xFC;",
                 "/home/ann/&#xE9;&#x8C;&#xB2;&#xE9;&#x9F;&#xB3; &#xC3;&#xBC;");
    // The old spelling must really be in the text, or the checks below would only read the new
    // form a second time.
    ASSERT_NE(oldFile, text);
    Config old;
    ASSERT_TRUE(configFromXml(oldFile, old));
    EXPECT_EQ(old.archiveDir, name);
    // Saved again, it is written as this build writes.
    EXPECT_EQ(configToXml(old), text);
}

TEST(SettingsXml, ControlBytesXmlCannotCarryKeepTheFileReadable) {
    Config record = defaults();
    // XML 1.0 forbids these control characters even as references, so each is replaced with a
    // question mark and the original byte is lost for good. Writing &#x1; instead would make the
    // entire file unreadable at the next start. The z after \x01 also ends the escape, which would
    // swallow a following hexadecimal digit.
    record.autoNameExpression = "a\x01z\x1F";
    record.cardIndex = 2;
    const std::string text = configToXml(record);
    EXPECT_NE(text.find("expression=\"a?z?\""), std::string::npos);
    Config read;
    ASSERT_TRUE(configFromXml(text, read));
    EXPECT_EQ(read.autoNameExpression, "a?z?");
    EXPECT_EQ(read.cardIndex, 2);  // the other settings are not lost
}

// ---------------------------------------------------------------------------------------------
// Reading rules: each case is a file text and what must follow from it.

struct ReadCase {
    // The text is a function called from the test body, so the fixture expectations inside
    // replaced and withLine count against the case that is running. Cases that must fail leave
    // check null, as there is no new content to look at.
    const char* name;
    std::function<std::string()> text;
    bool loads;
    std::function<void(const Config&)> check;
};

// Google Test prints a parameter through this operator, which gives the case name in its messages
// in place of raw bytes.
std::ostream& operator<<(std::ostream& out, const ReadCase& c) {
    return out << c.name;
}

class SettingsXmlRead : public testing::TestWithParam<ReadCase> {};

TEST_P(SettingsXmlRead, FollowsTheReadingRules) {
    const ReadCase& c = GetParam();
    // Start from values unlike any default, so that a field left unread shows.
    Config record = unusual();
    // These four fields are not in the file. A successful read starts the name counter again at 0
    // but leaves the two auto-stop values and the settings folder as the caller had them.
    record.autoNameCounter = 9;
    record.autoStopEnabled = true;
    record.autoStopSeconds = 77;
    record.settingsDir = "/where/it/was/";
    const Config before = record;
    std::string error;
    const bool loaded = configFromXml(c.text(), record, &error);
    ASSERT_EQ(loaded, c.loads) << error;
    // Reading is all or nothing: a file that breaks off halfway must not leave half its values in
    // the record. The comparison goes through the written text and so covers the stored fields.
    if (!loaded) {
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(configToXml(record), configToXml(before)) << "a failed read changed the record";
        return;
    }
    EXPECT_EQ(record.autoNameCounter, 0);
    EXPECT_TRUE(record.autoStopEnabled);
    EXPECT_EQ(record.autoStopSeconds, 77);
    EXPECT_EQ(record.settingsDir, "/where/it/was/");
    // Reached only after a successful load; a case may still omit its check and rely on the common
    // expectations above.
    if (c.check) c.check(record);
}

std::string defaultText() {
    return kDefaultFile;
}

// The default file's child lines in reverse order.
std::string reversedChildren() {
    std::vector<std::string> lines;
    const std::string text = kDefaultFile;
    // The default text ends with CRLF, so every search finds a line end and stepping two
    // characters past the last one lands on the text's size, which stops the loop.
    for (size_t at = 0; at < text.size();) {
        const auto end = text.find("\r\n", at);
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    std::string out = lines[0] + "\r\n" + lines[1] + "\r\n";
    for (size_t i = lines.size() - 2; i >= 2; --i) out += lines[i] + "\r\n";
    return out + lines.back() + "\r\n";
}

// Any flag would do to show how booleans are read. In unusual() stayOnTop is true, so the cases
// expecting false also show that the attribute was really taken from the file.
std::string withBoolean(const std::string& value) {
    return withLine("  <stayontop", "<stayontop enabled=\"" + value + "\"/>");
}

// Only the threshold varies, while the other three attributes repeat the default line, so the
// element stays complete.
std::string withThreshold(const std::string& value) {
    return withLine("  <vox",
                    "<vox enabled=\"0\" threshold=\"" + value + "\" silence=\"2\" action=\"1\"/>");
}

// The lambda keeps the pointer, not a copy of the characters, and runs long after this function
// has returned. Pass string literals, which live as long as the program.
ReadCase booleanCase(const char* name, const char* value, bool expected) {
    return {name, [value] { return withBoolean(value); }, true,
            [expected](const Config& c) { EXPECT_EQ(c.stayOnTop, expected); }};
}

ReadCase thresholdCase(const char* name, const char* value, int32_t expected) {
    return {name, [value] { return withThreshold(value); }, true,
            [expected](const Config& c) { EXPECT_EQ(c.voxThreshold, expected); }};
}

// agc.level is carried through unchanged, whatever number it holds: it shows the integer rule.
ReadCase integerCase(const char* name, const char* value, int32_t expected) {
    // Text that is not wholly a decimal 32-bit integer reads as -1, not as an error and not as its
    // leading digits: "12abc" gives -1, never 12. A sign and leading zeros are allowed, so "-0012"
    // is -12.
    return {name,
            [value] {
                return withLine("  <agc", std::string("<agc enabled=\"0\" mode=\"300\" level=\"") +
                                              value + "\"/>");
            },
            true, [expected](const Config& c) { EXPECT_EQ(c.agcLevel, expected); }};
}

// A settings file with one element's line replaced, read for one field's value.
ReadCase rangeCase(const char* name, const char* lineStart, std::string line,
                   int32_t Config::*field, int32_t expected) {
    // The line is captured as a string copy, because callers build it in temporaries that are gone
    // when the test runs. The member pointer lets one helper serve every int32_t field; flags and
    // strings need a check of their own.
    return {name, [lineStart, line] { return withLine(lineStart, line); }, true,
            [field, expected](const Config& c) { EXPECT_EQ(c.*field, expected); }};
}

// The rate is drawn to the nearest one in the list, so 44000 becomes 44100, while -1 and
// 2147483647 land on the ends, 8000 and 48000. The mode is held to 1 or 2 in the same manner.
std::string currentLine(const std::string& rate, const std::string& mode) {
    return "<current rate=\"" + rate + "\" mode=\"" + mode + "\"/>";
}

// The silence is held between 0 and 60 seconds, and zero itself is allowed, unlike the threshold,
// whose lowest value is 1.
std::string voxLine(const std::string& threshold, const std::string& silence) {
    return "<vox enabled=\"-1\" threshold=\"" + threshold + "\" silence=\"" + silence +
           "\" action=\"1\"/>";
}

// Both levels are held between 0 and 65535. The line number has a lower limit only: anything under
// -1 becomes -1, but a number beyond the device's lines is kept.
std::string mixerLine(const std::string& playback, const std::string& record,
                      const std::string& line) {
    return "<mixer playback=\"" + playback + "\" record=\"" + record + "\" line=\"" + line +
           "\"/>";
}

// One element carrying count attributes of distinct unknown names before its own.
std::string manyAttributes(int count) {
    // The names x0, x1 and so on must differ, since an exact repeat would make the tag ill-formed
    // and fail it for another reason. The real attributes come last, so the reader has to get past
    // all the unknown ones to find index 1.
    std::string line = "<card";
    for (int i = 0; i < count; ++i) line += " x" + std::to_string(i) + "=\"1\"";
    return withLine("  <card", line + " index=\"1\" playback=\"0\"/>");
}

// This must match its line in kDefaultFile exactly, or replaced finds nothing to swap for kOldWav.
// A wav element without cdquality marks the old format, and that decides how the mp3 element is
// read too.
const char kDefaultWav[] = "<wav mode=\"2\" rate=\"1\" cdquality=\"0\"/>";
const char kOldWav[] = "<wav mode=\"1\" rate=\"4\"/>";
// No value here equals its default, so each attribute shows whether it was taken or ignored: the
// bitrate, for one, reads as 9 when it is taken and as 5 when it is not.
const char kFullMp3[] =
    "<mp3 mode=\"3\" rate=\"2\" vbrmode=\"2\" bitrate=\"9\" maxbitrate=\"8\" avgbitrate=\"7\" "
    "mpgquality=\"1\" crc=\"-1\"/>";

// Names become part of the test names, so they must be unique and made of letters, digits or
// underscores. Add a case with its text builder, whether it loads, and a check on the fields that
// matter; a null check goes with a file that must be refused.
const ReadCase kReadCases[] = {
    {"DefaultFile", defaultText, true,
     [](const Config& c) {
         EXPECT_EQ(configToXml(c), kDefaultFile);
         EXPECT_TRUE(c.askOnExit);
     }},
    {"NamesInAnyLetterCase",
     [] { return withLine("  <wav", "<WAV Mode=\"1\" RATE=\"3\" cdQuality=\"-1\"/>"); }, true,
     [](const Config& c) {
         EXPECT_EQ(c.wavMode, 1);
         EXPECT_EQ(c.wavRate, 3);
         EXPECT_TRUE(c.wavCdQuality);
     }},
    {"ChildrenInAnyOrder", reversedChildren, true,
     [](const Config& c) { EXPECT_EQ(configToXml(c), kDefaultFile); }},
    {"RootNameIsNotChecked",
     [] {
         // The start and end tags are renamed together, because a mismatch between them is an XML
         // error of its own.
         return replaced(replaced(kDefaultFile, "<Config>", "<anything>"), "</Config>",
                         "</anything>");
     },
     true, [](const Config& c) { EXPECT_EQ(configToXml(c), kDefaultFile); }},
    {"LastElementOfANameCounts",
     [] {
         // The file's own codec line with index 0 comes earlier, so three elements compete here.
         // Letter case does not set them apart, and the last one gives 2.
         return replaced(kDefaultFile, "</Config>",
                         "<CODEC index=\"1\"/><codec index=\"2\"/></Config>");
     },
     true, [](const Config& c) { EXPECT_EQ(c.codecIndex, 2); }},
    {"LastAttributeOfANameCounts",
     [] { return withLine("  <codec", "<codec index=\"1\" INDEX=\"2\"/>"); }, true,
     [](const Config& c) { EXPECT_EQ(c.codecIndex, 2); }},
    {"UnknownNamesAreIgnored",
     [] {
         // Covers an unknown attribute, an unknown element and a comment in one file, so that a
         // later build's additions do not stop this one from reading what it knows.
         return replaced(withLine("  <codec", "<codec future=\"x\" index=\"2\"/>"), "<Config>",
                         "<Config><!-- note --><later version=\"9\"/>");
     },
     true, [](const Config& c) { EXPECT_EQ(c.codecIndex, 2); }},
    {"OnlyTheRootsChildrenCount",
     [] {
         return withLine("  <codec",
                         "<codec index=\"1\"><card index=\"7\" playback=\"7\"/></codec>");
     },
     true,
     [](const Config& c) {
         // The codec element keeps its own attribute although it has a child. The nested card's 7
         // is ignored and the root's card line gives 0.
         EXPECT_EQ(c.codecIndex, 1);
         EXPECT_EQ(c.cardIndex, 0);
     }},
    {"HotkeysEnabledHoldsTheDisabledFlag",
     [] { return withLine("  <hotkeys", "<hotkeys enabled=\"-1\"/>"); }, true,
     [](const Config& c) { EXPECT_TRUE(c.hotkeysDisabled); }},
    booleanCase("BooleanMinusOne", "-1", true),
    booleanCase("BooleanOne", "1", true),
    booleanCase("BooleanOtherNumber", "7", true),
    booleanCase("BooleanFraction", "0.5", true),
    booleanCase("BooleanTrueAnyCase", "TrUe", true),
    booleanCase("BooleanZero", "0", false),
    booleanCase("BooleanZeroFraction", "0.0", false),
    booleanCase("BooleanFalse", "FALSE", false),
    booleanCase("BooleanOtherWord", "yes", false),
    booleanCase("BooleanEmpty", "", false),
    integerCase("IntegerNotANumber", "abc", -1),
    integerCase("IntegerTrailingText", "12abc", -1),
    integerCase("IntegerFraction", "1.5", -1),
    integerCase("IntegerEmpty", "", -1),
    integerCase("IntegerBeyond32Bits", "2147483648", -1),
    integerCase("IntegerHexadecimal", "0x10", -1),
    integerCase("IntegerSigned", "+700", 700),
    integerCase("IntegerLeadingZeros", "-0012", -12),
    integerCase("IntegerLowest", "-2147483648", -2147483647 - 1),
    thresholdCase("ThresholdZeroBecomesOne", "0", 1),
    integerCase("IntegerHighest", "2147483647", 2147483647),
    // Values are brought into the ranges the program works in where they are read.
    thresholdCase("ThresholdNegativeBecomesOne", "-5", 1),
    thresholdCase("ThresholdNotANumberBecomesOne", "abc", 1),
    thresholdCase("ThresholdAboveThePeakBecomesThePeak", "2147483647", 32768),
    thresholdCase("ThresholdInRangeKept", "32768", 32768),
    rangeCase("RateMinusOneBecomesTheLowestListedRate", "  <current", currentLine("-1", "2"),
              &Config::currentRate, 8000),
    rangeCase("RateHugeBecomesTheHighestListedRate", "  <current", currentLine("2147483647", "2"),
              &Config::currentRate, 48000),
    rangeCase("RateBetweenBecomesTheNearestListedRate", "  <current", currentLine("44000", "2"),
              &Config::currentRate, 44100),
    rangeCase("RateListedKept", "  <current", currentLine("11025", "2"), &Config::currentRate,
              11025),
    rangeCase("ModeNegativeBecomesMono", "  <current", currentLine("44100", "-2147483648"),
              &Config::currentMode, 1),
    rangeCase("ModeManyChannelsBecomesStereo", "  <current", currentLine("44100", "7"),
              &Config::currentMode, 2),
    rangeCase("SilenceLowestBecomesZero", "  <vox", voxLine("1635", "-2147483648"),
              &Config::voxSilence, 0),
    rangeCase("SilenceHighestBecomesAMinute", "  <vox", voxLine("1635", "2147483647"),
              &Config::voxSilence, 60),
    rangeCase("SilenceZeroKept", "  <vox", voxLine("1635", "0"), &Config::voxSilence, 0),
    rangeCase("SplitterZeroBecomesOneSecond", "  <splitter",
              "<splitter enabled=\"-1\" timelimit=\"0\"/>", &Config::splitterTimeLimit, 1),
    rangeCase("SplitterNegativeBecomesOneSecond", "  <splitter",
              "<splitter enabled=\"-1\" timelimit=\"-2147483648\"/>", &Config::splitterTimeLimit,
              1),
    rangeCase("SplitterLongKept", "  <splitter",
              "<splitter enabled=\"-1\" timelimit=\"2147483647\"/>", &Config::splitterTimeLimit,
              2147483647),
    rangeCase("RecordLevelHighestBecomesKnobTop", "  <mixer",
              mixerLine("60000", "2147483647", "-1"), &Config::mixerRecord, 65535),
    rangeCase("PlaybackLevelNegativeBecomesZero", "  <mixer",
              mixerLine("-2147483648", "32768", "-1"), &Config::mixerPlayback, 0),
    rangeCase("LineBelowMinusOneMeansDetect", "  <mixer",
              mixerLine("60000", "32768", "-2147483648"), &Config::mixerLine, -1),
    rangeCase("LineBeyondTheListKept", "  <mixer", mixerLine("60000", "32768", "2147483647"),
              &Config::mixerLine, 2147483647),
    rangeCase("AgcStepHighestBecomesTheKnobRange", "  <agc",
              "<agc enabled=\"-1\" mode=\"2147483647\" level=\"0\"/>", &Config::agcMode, 65535),
    rangeCase("AgcStepLowestBecomesTheKnobRange", "  <agc",
              "<agc enabled=\"-1\" mode=\"-2147483648\" level=\"0\"/>", &Config::agcMode, -65535),
    rangeCase("AgcStepBetweenListItemsKept", "  <agc",
              "<agc enabled=\"-1\" mode=\"250\" level=\"0\"/>", &Config::agcMode, 250),
    // Indexes have their own rule where they are used (no selection, first entry): kept.
    rangeCase("CardIndexBeyondTheListKept", "  <card",
              "<card index=\"2147483647\" playback=\"-7\"/>", &Config::cardIndex, 2147483647),
    // Positions are fitted to the screens when the window is placed, not here.
    rangeCase("PositionAtTheLimitsKept", "  <position",
              "<position x=\"2147483647\" y=\"-2147483648\"/>", &Config::positionX, 2147483647),
    // Unknown attributes are ignored, however many a tag has, up to a bound far beyond any
    // version's file; a tag beyond it makes the file unreadable instead of start-up slow.
    {"ManyUnknownAttributesAreIgnored", [] { return manyAttributes(250); }, true,
     [](const Config& c) { EXPECT_EQ(c.cardIndex, 1); }},
    {"TooManyAttributesInOneTagFail", [] { return manyAttributes(100000); }, false, nullptr},
    {"TooManyAttributesInEntityTextFail",
     [] {
         // The attributes are in single quotes because the whole element sits inside an entity
         // value delimited by double quotes.
         std::string element = "<card";
         for (int i = 0; i < 1000; ++i) element += " x" + std::to_string(i) + "='1'";
         element += " index='1' playback='0'/>";
         // The oversized tag is not in the document's own markup; it comes into being when &big;
         // is expanded just before the root's end. The bound on attributes has to hold for tags
         // that arise that way as well.
         return replaced(replaced(kDefaultFile, "<Config>",
                                  "<!DOCTYPE Config [<!ENTITY big \"" + element + "\">]><Config>"),
                         "</Config>", "&big;</Config>");
     },
     false, nullptr},
    {"AssignmentsInCommentsAndTextDoNotCount",
     [] {
         // A thousand assignments would look like a crowded tag to a check that merely counts
         // equals signs. In a comment, a CDATA section and a processing instruction they are not
         // attributes, so the file must load as the default one.
         std::string many;
         for (int i = 0; i < 1000; ++i) many += "a=\"b\" ";
         return replaced(kDefaultFile, "</Config>",
                         "<!-- " + many + "-->" + "<![CDATA[" + many + "]]>" + "<?pi " + many +
                             "?></Config>");
     },
     true, [](const Config& c) { EXPECT_EQ(configToXml(c), kDefaultFile); }},
    {"ReferencesDecodeToBytes",
     [] {
         // Named, decimal and hexadecimal references are mixed, with hexadecimal digits in either
         // case. &#x41; and &#66; give A and B, &#xe9; gives the bytes C3 A9, and &#x263A; gives
         // E2 98 BA.
         return withLine("  <autoname",
                         "<autoname enabled=\"0\" expression=\"a&amp;b&#x41;&#66;"
                         "&lt;&#xe9;&#x263A;\" number=\"1\"/>");
     },
     true,
     [](const Config& c) { EXPECT_EQ(c.autoNameExpression, "a&bAB<\xC3\xA9\xE2\x98\xBA"); }},
    // The file declares iso-8859-1: a raw byte is that character, kept as UTF-8.
    {"RawLatin1BytesReadAsTheirCharacters",
     [] { return withLine("  <archive", "<archive dir=\"/m\xFCsik\"/>"); }, true,
     [](const Config& c) { EXPECT_EQ(c.archiveDir, "/m\xC3\xBCsik"); }},
    {"InternalEntityDeclarations",
     [] {
         // Entities declared inside the file are expanded in attribute values, so "&home;/Tapes"
         // becomes "/home/ann/Tapes". The bounds tested further down limit this expansion without
         // forbidding it.
         return replaced(replaced(kDefaultFile, "<Config>",
                                  "<!DOCTYPE Config [<!ENTITY home \"/home/ann\">]><Config>"),
                         "\"/home/ann/Music\"", "\"&home;/Tapes\"");
     },
     true, [](const Config& c) { EXPECT_EQ(c.archiveDir, "/home/ann/Tapes"); }},
    {"OldFormatTakesOnlyModeRateAndCrcOfMp3",
     [] { return replaced(withLine("  <mp3", kFullMp3), kDefaultWav, kOldWav); }, true,
     [](const Config& c) {
         EXPECT_EQ(c.wavMode, 1);
         EXPECT_EQ(c.wavRate, 4);
         // The record had this flag set before the read. An absent cdquality means false, not
         // unchanged.
         EXPECT_FALSE(c.wavCdQuality);
         EXPECT_EQ(c.mp3Mode, 3);
         EXPECT_EQ(c.mp3Rate, 2);
         EXPECT_TRUE(c.mp3Crc);
         // These five attributes are in the file with other values and are passed over. The fields
         // go to their defaults and do not keep what the record held: the bitrate was 11 before,
         // is 9 in the file and ends as 5.
         EXPECT_EQ(c.mp3VbrMode, 0);
         EXPECT_EQ(c.mp3Bitrate, 5);
         EXPECT_EQ(c.mp3MaxBitrate, 0);
         EXPECT_EQ(c.mp3AvgBitrate, 5);
         EXPECT_EQ(c.mp3Quality, 5);
     }},
    {"NewFormatReadsEveryMp3Attribute", [] { return withLine("  <mp3", kFullMp3); }, true,
     [](const Config& c) {
         // The mp3 line is the one from the previous case, but the wav line still has its
         // cdquality, so now all of its attributes count.
         EXPECT_EQ(c.mp3VbrMode, 2);
         EXPECT_EQ(c.mp3Bitrate, 9);
         EXPECT_EQ(c.mp3MaxBitrate, 8);
         EXPECT_EQ(c.mp3AvgBitrate, 7);
         EXPECT_EQ(c.mp3Quality, 1);
     }},
    {"OldFormatNeedsOnlyTheOldMp3Attributes",
     [] {
         // In the old format this short mp3 element is complete. The next case uses the same
         // element beside the default wav line, and there the missing attributes make the read
         // fail.
         return replaced(withLine("  <mp3", "<mp3 mode=\"1\" rate=\"0\" crc=\"0\"/>"), kDefaultWav,
                         kOldWav);
     },
     true, [](const Config& c) { EXPECT_EQ(c.mp3Mode, 1); }},
    {"NewFormatNeedsEveryMp3Attribute",
     [] { return withLine("  <mp3", "<mp3 mode=\"1\" rate=\"0\" crc=\"0\"/>"); }, false, nullptr},
    {"MissingExpressionNumberAndPlaybackCardTakeDefaults",
     [] {
         return replaced(withLine("  <card", "<card index=\"2\"/>"),
                         "<autoname enabled=\"0\" expression=\"YY-MM-DD-HH-NN-SS\" "
                         "number=\"100\"/>",
                         "<autoname enabled=\"-1\"/>");
     },
     true,
     [](const Config& c) {
         EXPECT_TRUE(c.autoNameEnabled);
         // The expression used for a missing attribute is not the one a fresh default record
         // carries, YY-MM-DD-HH-NN-SS. Keep the two apart when changing either.
         EXPECT_EQ(c.autoNameExpression, "track-DD-MM-YY_HH-NN-SS");
         EXPECT_EQ(c.autoNameNumber, 100);
         EXPECT_EQ(c.cardIndex, 2);
         // The record held 4 before, so 0 shows that a missing playback attribute is reset. The
         // index attribute has no such fallback, and a card without it is refused.
         EXPECT_EQ(c.playbackCard, 0);
     }},
    {"ConfirmationsAskIsRead",
     [] { return replaced(kDefaultFile, "</Config>", "<Confirmations ASK=\"0\"/></Config>"); },
     true, [](const Config& c) { EXPECT_FALSE(c.askOnExit); }},
    {"ConfirmationsWithoutAskFails",
     [] { return replaced(kDefaultFile, "</Config>", "<confirmations/></Config>"); }, false,
     nullptr},
    {"NoSourceLineMeansADeviceLine", [] { return std::string(kDefaultFile); }, true,
     [](const Config& c) { EXPECT_EQ(c.sourceApplication, ""); }},
    {"SourceApplicationIsReadInAnyCaseAndPlace",
     [] { return replaced(kDefaultFile, "<Config>", "<Config><Source APPLICATION=\"mpv\"/>"); },
     true, [](const Config& c) { EXPECT_EQ(c.sourceApplication, "mpv"); }},
    {"SourceWithoutApplicationMeansADeviceLine",
     [] { return replaced(kDefaultFile, "</Config>", "<source device=\"x\"/></Config>"); }, true,
     [](const Config& c) { EXPECT_EQ(c.sourceApplication, ""); }},
    {"NoPrerollLineMeansNone", [] { return std::string(kDefaultFile); }, true,
     [](const Config& c) { EXPECT_EQ(c.prerollSeconds, 0); }},
    {"PrerollIsReadInAnyCaseAndPlace",
     [] { return replaced(kDefaultFile, "<Config>", "<Config><PreRoll SECONDS=\"10\"/>"); }, true,
     [](const Config& c) { EXPECT_EQ(c.prerollSeconds, 10); }},
    {"PrerollAboveTenIsClampedToTen",
     [] { return replaced(kDefaultFile, "</Config>", "<preroll seconds=\"11\"/></Config>"); }, true,
     [](const Config& c) { EXPECT_EQ(c.prerollSeconds, 10); }},
    {"NegativePrerollIsClampedToNone",
     [] { return replaced(kDefaultFile, "</Config>", "<preroll seconds=\"-5\"/></Config>"); }, true,
     [](const Config& c) { EXPECT_EQ(c.prerollSeconds, 0); }},
    {"PrerollThatIsNoNumberIsNone",
     [] { return replaced(kDefaultFile, "</Config>", "<preroll seconds=\"2.5\"/></Config>"); },
     true, [](const Config& c) { EXPECT_EQ(c.prerollSeconds, 0); }},
    {"PrerollWithoutSecondsIsNoneAndTheRestLoads",
     [] { return replaced(kDefaultFile, "</Config>", "<preroll/></Config>"); }, true,
     [](const Config& c) {
         // The record held 7 before, so an element lacking its attribute counts as no preroll and
         // does not leave the old value standing.
         EXPECT_EQ(c.prerollSeconds, 0);
         // The threshold was 32768 before the read; 1635 shows that the rest of the file was still
         // taken.
         EXPECT_EQ(c.voxThreshold, 1635);
     }},
    {"FlacAndOpusAreReadInAnyCaseAndPlace",
     [] {
         // The two elements stand at the head of the root and in the opposite order to the one the
         // writer uses, so neither place nor sequence may matter.
         return replaced(kDefaultFile, "<Config>",
                         "<Config><OPUS Bitrate=\"64\"/><Flac COMPRESSION=\"2\"/>");
     },
     true,
     [](const Config& c) {
         EXPECT_EQ(c.flacCompression, 2);
         EXPECT_EQ(c.opusBitrate, 64);
     }},
    {"FlacAndOpusOutOfRangeAreClamped",
     [] {
         return replaced(kDefaultFile, "</Config>",
                         "<flac compression=\"12\"/><opus bitrate=\"8\"/></Config>");
     },
     true,
     [](const Config& c) {
         // Out-of-range numbers go to the nearer end, not to the default: 12 becomes 8, and 8
         // becomes 16.
         EXPECT_EQ(c.flacCompression, 8);
         EXPECT_EQ(c.opusBitrate, 16);
     }},
    {"FlacAndOpusBelowAndAboveAreClamped",
     [] {
         return replaced(kDefaultFile, "</Config>",
                         "<flac compression=\"-3\"/><opus bitrate=\"100000\"/></Config>");
     },
     true,
     [](const Config& c) {
         // The opposite ends from the case before: -3 becomes 0 and 100000 becomes 256.
         EXPECT_EQ(c.flacCompression, 0);
         EXPECT_EQ(c.opusBitrate, 256);
     }},
    {"FlacAndOpusWithoutTheirAttributeAreTheDefaults",
     [] { return replaced(kDefaultFile, "</Config>", "<flac/><opus rate=\"3\"/></Config>"); }, true,
     [](const Config& c) {
         // The record held 8 and 256 before. An element without its own attribute gives the
         // default, and the unrelated rate="3" is not taken for a bitrate.
         EXPECT_EQ(c.flacCompression, 5);
         EXPECT_EQ(c.opusBitrate, 96);
     }},
    {"MissingRequiredAttributeFails", [] { return withLine("  <position", "<position x=\"1\"/>"); },
     false, nullptr},
    {"MissingRequiredElementFails", [] { return withLine("  <codec", ""); }, false, nullptr},
    {"MissingCardIndexFails", [] { return withLine("  <card", "<card playback=\"1\"/>"); }, false,
     nullptr},
    {"OldFormatWithoutRateFails",
     [] { return withLine("  <wav", "<wav mode=\"1\" cdquality=\"0\"/>"); }, false, nullptr},
    {"TruncatedFileFails",
     [] { return std::string(kDefaultFile).substr(0, std::string(kDefaultFile).size() / 2); },
     false, nullptr},
    {"EmptyFileFails", [] { return std::string(); }, false, nullptr},
    {"TextThatIsNoXmlFails", [] { return std::string("stayontop=1\nvox=0\n"); }, false, nullptr},
    {"MismatchedTagFails", [] { return replaced(kDefaultFile, "</Config>", "</Confi>"); }, false,
     nullptr},
    {"ContentAfterTheRootFails", [] { return std::string(kDefaultFile) + "<Config></Config>"; },
     false, nullptr},
    {"UndefinedEntityFails", [] { return withLine("  <archive", "<archive dir=\"&nowhere;\"/>"); },
     false, nullptr},
    {"ReferenceToAForbiddenCharacterFails",
     [] { return withLine("  <archive", "<archive dir=\"a&#x1;b\"/>"); }, false, nullptr},
    // Two attributes of exactly the same name make the document ill-formed XML.
    {"ExactDuplicateAttributeFails",
     [] { return withLine("  <codec", "<codec index=\"1\" index=\"2\"/>"); }, false, nullptr},
    {"ExpandingEntitiesWithoutBoundFails",
     [] {
         // Each entity holds ten references to the one before. With a0 at 10 characters, a1 is 100
         // and a9 would be 10,000,000,000. The file itself is small, so a limit on its size would
         // not help; the reader must stop during expansion.
         std::string dtd = "<!DOCTYPE Config [<!ENTITY a0 \"xxxxxxxxxx\">";
         for (int i = 1; i < 10; ++i) {
             const std::string prev = "&a" + std::to_string(i - 1) + ";";
             std::string body;
             for (int k = 0; k < 10; ++k) body += prev;
             dtd += "<!ENTITY a" + std::to_string(i) + " \"" + body + "\">";
         }
         dtd += "]>";
         // The declarations alone expand nothing; this single use in the archive folder sets off
         // the whole chain. The expected result is an ordinary failed read, with an error text and
         // the record left as it was.
         return replaced(replaced(kDefaultFile, "<Config>", dtd + "<Config>"),
                         "\"/home/ann/Music\"", "\"&a9;\"");
     },
     false, nullptr},
};

// The case name becomes the test's suffix, so a single reading rule can be run by filtering on it.
INSTANTIATE_TEST_SUITE_P(Cases, SettingsXmlRead, testing::ValuesIn(kReadCases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
