/*
 * Checks the table that configwma fills: what it holds with and without the runtime, what a lookup
 * outside the filled rows returns, and whether a row's numbers match the file written from it. The
 * texts in wmaconfig and the numbers in rows share one index, and that index is also the choice
 * handed to the writer. A row in turn points into wmaCodecFormats by codec and format number. The
 * simulated loss of the runtime is not tied to one table, so it has to be switched off again after
 * use.
 */
#include <gtest/gtest.h>

#include <regex>

#include "common/audioformat.h"
#include "testservers.h"
#include "wmatestsupport.h"
#include "writers/encodersettings.h"
#include "writers/wmaformats.h"
#include "writers/wmawriter.h"

namespace {

class WritersWmaFormats : public ::testing::Test {
protected:
    // Runs even when an ASSERT leaves a test early, so the simulated loss can not reach the next
    // test.
    void TearDown() override { simulateMissingWMRuntime(false); }
};

TEST_F(WritersWmaFormats, TheRuntimeIsFoundWhereFfmpegHasIt) {
    EXPECT_TRUE(LoadWMRuntime());
    simulateMissingWMRuntime(true);
    EXPECT_FALSE(LoadWMRuntime());
}

// Without the runtime nothing is listed (the settings dialog then moves a choice of WMA to
// MP3; its own tests show that).
TEST_F(WritersWmaFormats, AMissingRuntimeListsNothing) {
    {
        WmaFormatTable table;
        configwma(table);  // filled first: a second run must clear it
        ASSERT_FALSE(table.wmaconfig.empty());
        simulateMissingWMRuntime(true);
        configwma(table);
        simulateMissingWMRuntime(false);
        EXPECT_TRUE(table.wmaMissing);
        EXPECT_TRUE(table.wmaconfig.empty());
        // Looks through row() and at the raw array, where an entry of the first run could
        // otherwise remain.
        EXPECT_EQ(table.row(0).sampleRate, 0);
        EXPECT_EQ(table.rows[0].channelCount, 0);
    }
}

TEST_F(WritersWmaFormats, RowsBeyondTheListAreZero) {
    WmaFormatTable table;
    EncoderSettings config;
    configwma(table);
    const int count = static_cast<int>(table.wmaconfig.size());
    ASSERT_GT(count, 1);
    ASSERT_LE(count, kWmaMaxRows);
    EXPECT_NE(table.row(count - 1).sampleRate, 0);
    // Below the start, the first unfilled index, the first past the longest allowed list, and one
    // far outside.
    for (int index : {-1, count, kWmaMaxRows, 1 << 20}) {
        const WmaFormatRow row = table.row(index);
        EXPECT_EQ(row.sampleRate, 0) << index;
        EXPECT_EQ(row.channelCount, 0) << index;
        EXPECT_EQ(row.codecNumber, 0) << index;
        EXPECT_EQ(row.formatNumber, 0) << index;
        EXPECT_EQ(row.vbrEnabled, 0) << index;
    }
}

// Every listed row is a constant-bitrate format within the limits, described by its own
// numbers, and really makes a file of its rate and channel count.
TEST_F(WritersWmaFormats, EveryRowWritesAFileOfItsFormat) {
    WmaFormatTable table;
    EncoderSettings config;
    configwma(table);
    ASSERT_FALSE(table.wmaMissing);
    // From "128 kbps, 44 kHz, stereo CBR" this captures 128, 44 and stereo; the version group
    // stays unmatched, which must go with a codecNumber other than 1.
    const std::regex wording(R"((\d+) kbps, (\d+) kHz, (stereo|mono) CBR( \(WMA version 1\))?)");
    wmatest::ScratchDir dir;
    for (size_t i = 0; i < table.wmaconfig.size(); ++i) {
        const WmaFormatRow row = table.rows[i];
        SCOPED_TRACE(table.wmaconfig[i]);
        EXPECT_LE(row.sampleRate, 48000);
        EXPECT_TRUE(row.channelCount == 1 || row.channelCount == 2);
        EXPECT_EQ(row.vbrEnabled, 0);
        const WmaCodecFormat& format = wmaCodecFormats(row.codecNumber).at(row.formatNumber);
        EXPECT_GE(format.bitrate, 24000);
        std::smatch words;
        ASSERT_TRUE(std::regex_match(table.wmaconfig[i], words, wording));
        EXPECT_EQ(std::stoi(words[1]) * 1000, format.bitrate);
        // The text drops the fraction of a kHz: 22050 / 1000 gives 22.
        EXPECT_EQ(std::stoi(words[2]), row.sampleRate / 1000);
        EXPECT_EQ(words[3] == "stereo" ? 2 : 1, row.channelCount);
        EXPECT_EQ(words[4].matched, row.codecNumber == 1);

        const WaveFormat capture = makeCaptureFormat(row.sampleRate, row.channelCount);
        // The choice is the position in the list, not the row's codecNumber.
        config.wmaCodec = static_cast<int>(i);
        const std::string path = dir.file("row" + std::to_string(i) + ".wma");
        auto writer = createWMAwriter(path, {&capture, config, &table});
        const auto tone = testservers::sine(440, 0.5, row.sampleRate, row.channelCount, 8000);
        for (size_t at = 0; at < tone.size(); at += ringLayoutFor(capture).blockSize) {
            writer->Write(tone.data() + at,
                          static_cast<uint32_t>(std::min<size_t>(ringLayoutFor(capture).blockSize,
                                                                 tone.size() - at)));
        }
        writer->Finish();
        const wmatest::Decoded decoded = wmatest::decode(path);
        ASSERT_TRUE(decoded.ok) << decoded.error;
        EXPECT_EQ(decoded.sampleRate, row.sampleRate);
        EXPECT_EQ(decoded.channels, row.channelCount);
    }
}

}  // namespace
