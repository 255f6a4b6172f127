// The schedule lines of kvr.xml: written last, one per entry in the list's order, read back to
// the same bytes; a line that does not read as an entry is left out with a warning, and the
// other lines and the rest of the file stand.

#include <gtest/gtest.h>

#include <QString>
#include <QtGlobal>
#include <string>
#include <vector>

#include "settings/config.h"
#include "settings/configfile.h"

namespace {

Config defaults() {
    Config record;
    defaultconfig(record,
                  SettingsFolders{"/opt/kestrova/", "/root/.config/kestrova/", "/home/ann/Music"});
    return record;
}

// The file of record with lines put in before the root's end.
std::string withLines(const Config& record, const std::string& lines) {
    std::string text = configToXml(record);
    text.insert(text.rfind("</Config>"), lines);
    return text;
}

// Warnings logged while it is alive.
class LogCapture {
public:
    LogCapture() {
        messages().clear();
        previous_ = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext&, const QString& text) {
                if (type == QtWarningMsg) messages().push_back(text.toStdString());
            });
    }
    ~LogCapture() { qInstallMessageHandler(previous_); }
    static std::vector<std::string>& messages() {
        static std::vector<std::string> list;
        return list;
    }

private:
    QtMessageHandler previous_ = nullptr;
};

const char kGoodLines[] =
    "  <schedule start=\"2026-12-31T23:30\" minutes=\"1440\" repeat=\"weekly\"/>\r\n"
    "  <schedule start=\"2026-01-05T08:00\" minutes=\"1\" repeat=\"weekdays\"/>\r\n"
    "  <schedule start=\"2026-03-29T02:30\" minutes=\"90\" repeat=\"none\"/>\r\n"
    "  <schedule start=\"2026-01-05T08:00\" minutes=\"1\" repeat=\"daily\"/>\r\n";

const std::vector<ScheduleEntry> kGoodEntries = {
    {{2026, 12, 31, 23, 30}, 1440, Repeat::Weekly},
    {{2026, 1, 5, 8, 0}, 1, Repeat::Weekdays},
    {{2026, 3, 29, 2, 30}, 90, Repeat::Once},
    {{2026, 1, 5, 8, 0}, 1, Repeat::Daily},
};

TEST(ScheduleLines, EntriesAreTheLastLinesInTheListsOrderAndRoundTripByteForByte) {
    Config record = defaults();
    record.askOnExit = false;
    record.opusBitrate = 64;
    const std::string before = configToXml(record);
    record.schedule = kGoodEntries;
    const std::string text = configToXml(record);
    // After every other optional line, the opus line included.
    EXPECT_EQ(text, withLines(defaults(), std::string("  <confirmations ask=\"0\"/>\r\n"
                                                      "  <opus bitrate=\"64\"/>\r\n") +
                                              kGoodLines));
    Config read = defaults();
    std::string error;
    ASSERT_TRUE(configFromXml(text, read, &error)) << error;
    EXPECT_EQ(read.schedule, kGoodEntries);
    EXPECT_EQ(configToXml(read), text);
    // An empty list writes no line at all.
    read.schedule.clear();
    EXPECT_EQ(configToXml(read), before);
    // A file without schedule lines empties a list read before.
    Config again = record;
    ASSERT_TRUE(configFromXml(before, again));
    EXPECT_TRUE(again.schedule.empty());
}

TEST(ScheduleLines, ABrokenLineIsLeftOutWithAWarningAndTheOthersStand) {
    const std::vector<std::string> broken = {
        R"(<schedule start="2026-02-29T10:00" minutes="60" repeat="none"/>)",
        R"(<schedule start="2026-05-10 09:00" minutes="60" repeat="none"/>)",
        R"(<schedule start="2026-05-10T24:00" minutes="60" repeat="none"/>)",
        R"(<schedule minutes="60" repeat="daily"/>)",
        R"(<schedule start="2026-05-10T09:00" minutes="0" repeat="daily"/>)",
        R"(<schedule start="2026-05-10T09:00" minutes="1441" repeat="daily"/>)",
        R"(<schedule start="2026-05-10T09:00" minutes="-5" repeat="daily"/>)",
        R"(<schedule start="2026-05-10T09:00" minutes="60.5" repeat="daily"/>)",
        R"(<schedule start="2026-05-10T09:00" minutes="" repeat="daily"/>)",
        R"(<schedule start="2026-05-10T09:00" minutes="99999999999999" repeat="daily"/>)",
        R"(<schedule start="2026-05-10T09:00" repeat="daily"/>)",
        R"(<schedule start="2026-05-10T09:00" minutes="60" repeat="monthly"/>)",
        R"(<schedule start="2026-05-10T09:00" minutes="60" repeat="Daily"/>)",
        R"(<schedule start="2026-05-10T09:00" minutes="60"/>)",
    };
    Config record = defaults();
    record.prerollSeconds = 4;
    record.flacCompression = 2;
    for (const std::string& line : broken) {
        SCOPED_TRACE(line);
        // The broken line between good ones, and one good line before the flac line: schedule
        // lines are read wherever they stand.
        const std::string goodFirst =
            "  <schedule start=\"2026-12-31T23:30\" minutes=\"1440\" repeat=\"weekly\"/>\r\n";
        std::string text = withLines(
            record, "  " + line + "\r\n" + std::string(kGoodLines).substr(goodFirst.size()));
        text.insert(text.find("  <flac"), goodFirst);
        const LogCapture log;
        Config read = defaults();
        std::string error;
        ASSERT_TRUE(configFromXml(text, read, &error)) << error;
        EXPECT_EQ(read.schedule, kGoodEntries);
        EXPECT_EQ(read.prerollSeconds, 4);
        EXPECT_EQ(read.flacCompression, 2);
        ASSERT_EQ(LogCapture::messages().size(), 1u);
        EXPECT_NE(LogCapture::messages()[0].find("scheduled recording 2 left out"),
                  std::string::npos)
            << LogCapture::messages()[0];
        // Written back without it, the good lines last in their order.
        Config expected = record;
        expected.schedule = kGoodEntries;
        EXPECT_EQ(configToXml(read), configToXml(expected));
    }
}

}  // namespace
