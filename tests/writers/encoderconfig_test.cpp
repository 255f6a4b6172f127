/*
 * Checks how MP3 settings, stored as list positions, and a capture format become an encoder
 * configuration, and which configurations are reported as unusable. The tests build on each other:
 * first the bitrate lookup alone, then makeEncoderConfig field by field, then a sweep of list
 * positions through encoderConfigProblem, and last a good configuration with a few fields spoiled.
 * Expected values are written out as numbers, so a change to a bitrate list or a limit has to be
 * repeated in the tables here.
 */
#include <gtest/gtest.h>

#include "common/audioformat.h"
#include "writers/encoderconfig.h"
#include "writers/encodersettings.h"

namespace {

struct BitrateCase {
    // Position in the bitrate list that belongs to the rate, counted from the highest bitrate. It
    // is signed because the cases below zero must work too.
    int32_t index;
    uint32_t rate;
    uint32_t kbps;
};

// The same index means different bitrates at different rates: 5 is 128 at 44100 Hz, 80 at 22050 Hz
// and 56 at 8000 Hz. A rate without a list gives 128 whatever the index.
TEST(WritersBitrateFromIndex, ListOfTheRateAndNearestEntryOutsideIt) {
    const BitrateCase cases[] = {
        {0, 44100, 320},
        {5, 44100, 128},
        {13, 48000, 32},
        {5, 32000, 128},
        {0, 22050, 160},
        {5, 22050, 80},
        {13, 16000, 8},
        {0, 11025, 128},
        {11, 8000, 8},
        {5, 8000, 56},
        // Outside the list: the nearest entry, never a rate of another list or garbage.
        {-1, 44100, 320},
        {14, 44100, 32},
        {999, 22050, 8},
        {12, 11025, 8},
        {-5, 8000, 128},
        // A rate without a list.
        {0, 12345, 128},
        {7, 96000, 128},
        {-1, 0, 128},
    };
    for (const BitrateCase& c : cases) {
        EXPECT_EQ(bitrateFromIndex(c.index, c.rate), c.kbps)
            << "index " << c.index << " at " << c.rate << " Hz";
    }
}

// One row of settings and the configuration expected from it. The three bitrates going in are list
// indexes; those coming out are kbit/s.
struct ConfigCase {
    const char* name;
    uint32_t rate;
    uint16_t channels;
    int32_t vbrMode, bitrate, maxBitrate, avgBitrate, quality, mode;
    bool crc;
    // expected
    uint32_t outBitrate, outMaxBitrate, outMpegVersion;
    Mp3RateControl outControl;
    // Runs opposite to the setting: the rows expect 8 minus the quality, after holding it to 0..8.
    // So 0 gives 8, 5 gives 3, and 20 gives 0.
    int32_t outVbrQuality;
    // The rows expect 0 here unless the control is Average.
    uint32_t outAverage;
    bool outCrc;
    // The rows expect the setting held to 0..3: 9 becomes 3 and -2 becomes 0.
    int32_t outMode;
};

// GoogleTest finds this by argument lookup and prints the name of a failing case; otherwise it
// would show the struct's raw bytes.
void PrintTo(const ConfigCase& c, std::ostream* os) {
    *os << c.name;
}

class WritersEncoderConfig : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(WritersEncoderConfig, FieldsFromSettingsAndCaptureFormat) {
    const ConfigCase& c = GetParam();
    EncoderSettings record;
    record.mp3VbrMode = c.vbrMode;
    record.mp3Bitrate = c.bitrate;
    record.mp3MaxBitrate = c.maxBitrate;
    record.mp3AvgBitrate = c.avgBitrate;
    record.mp3Quality = c.quality;
    record.mp3Mode = c.mode;
    record.mp3Crc = c.crc;
    // The record's fields that are not set above keep their defaults.
    const EncoderConfig e = makeEncoderConfig(record, makeCaptureFormat(c.rate, c.channels));

    EXPECT_EQ(e.sampleRate, c.rate);
    EXPECT_EQ(e.bitrate, c.outBitrate);
    EXPECT_EQ(e.maxBitrate, c.outMaxBitrate);
    EXPECT_EQ(e.mpegVersion, c.outMpegVersion);
    EXPECT_EQ(e.rateControl, c.outControl);
    EXPECT_EQ(e.vbrQuality, c.outVbrQuality);
    EXPECT_EQ(e.averageBitrate, c.outAverage);
    EXPECT_EQ(e.crc, c.outCrc);
    EXPECT_EQ(e.mode, c.outMode);
    // The same in every case.
    EXPECT_EQ(e.outputRate, 0u);
    // Not the mp3Quality setting, which ends up in vbrQuality: the row with quality 20 expects 5
    // here as well.
    EXPECT_EQ(e.quality, 5);
    EXPECT_TRUE(e.original);
    EXPECT_FALSE(e.copyright);
    EXPECT_FALSE(e.privateBit);
}

// Short names keep each case below on one line, under its column heading. In AbrMaxBelowAvg, for
// example, minimum index 13 gives 32 and average index 5 gives 128; maximum index 6 lies one entry
// lower than the average, so the maximum is raised to 128.
constexpr bool T = true;
constexpr bool F = false;
constexpr Mp3RateControl C = Mp3RateControl::Constant;
constexpr Mp3RateControl V = Mp3RateControl::Variable;
constexpr Mp3RateControl A = Mp3RateControl::Average;

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, WritersEncoderConfig, ::testing::Values(
    //         name                rate ch vbr br max avg  q mode crc   br  max mpeg ctl vbrq avg crc mode
    ConfigCase{"Cbr44100",        44100, 2, 0,  5,  0,  5,  5,  1, false, 128, 320, 1, C, 3,   0, F, 1},
    ConfigCase{"Cbr22050",        22050, 1, 0,  5,  0,  5,  5,  3, false,  80, 160, 0, C, 3,   0, F, 3},
    ConfigCase{"Cbr11025Top",     11025, 1, 0,  0,  0,  5,  5,  3, false, 128, 128, 0, C, 3,   0, F, 3},
    ConfigCase{"Cbr8000Last",      8000, 1, 0, 11,  0,  5,  5,  3, false,   8, 128, 0, C, 3,   0, F, 3},
    ConfigCase{"VbrBestQuality",  44100, 2, 1,  5,  0,  5,  0,  1, false, 128, 320, 1, V, 8,   0, F, 1},
    ConfigCase{"VbrSmallest",     32000, 2, 1,  9,  2,  5,  8,  0, false,  64, 224, 1, V, 0,   0, F, 0},
    ConfigCase{"Abr44100",        44100, 2, 2,  5,  0,  5,  5,  1, false, 128, 320, 1, A, 3, 128, F, 1},
    ConfigCase{"Abr16000",        16000, 1, 2,  6,  0,  2,  5,  3, false,  64, 160, 0, A, 3, 128, F, 3},
    ConfigCase{"CrcIsSet",        44100, 2, 0,  5,  0,  5,  5,  2, true,  128, 320, 1, C, 3,   0, T, 2},
    // Hand-edited settings: nearest valid values; an unknown encoding mode is constant bitrate.
    ConfigCase{"QualityAbove",    44100, 2, 1,  5,  0,  5, 20,  1, false, 128, 320, 1, V, 0,   0, F, 1},
    ConfigCase{"QualityBelow",    44100, 2, 1,  5,  0,  5, -3,  1, false, 128, 320, 1, V, 8,   0, F, 1},
    // The maximum never lies below the minimum or the average: LAME's ABR loop asserts on it.
    ConfigCase{"IndexesOutside",  44100, 2, 2, -1, 40, 99,  5,  9, false, 320, 320, 1, A, 3,  32, F, 3},
    ConfigCase{"AbrMaxBelowAvg",  44100, 2, 2, 13,  6,  5,  5,  1, false,  32, 128, 1, A, 3, 128, F, 1},
    ConfigCase{"AbrMaxBelowMin",  22050, 2, 2,  5, 13, 11,  5,  1, false,  80,  80, 0, A, 3,  24, F, 1},
    ConfigCase{"VbrMaxBelowMin",   8000, 1, 1,  3, 10,  5,  5,  3, false,  80,  80, 0, V, 3,   0, F, 3},
    ConfigCase{"UnknownVbrMode",  44100, 2, 7,  5,  0,  5,  5, -2, false, 128, 320, 1, C, 3,   0, F, 0},
    ConfigCase{"RateWithoutList", 12000, 2, 2,  0,  3,  9,  5,  1, false, 128, 128, 0, A, 3, 128, F, 1}),
    [](const ::testing::TestParamInfo<ConfigCase>& param) { return std::string(param.param.name); });
// clang-format on

// Every choice the MP3 page's lists offer, at every rate it offers, gives LAME a configuration
// it takes: in particular no maximum below the minimum or the average in ABR.
TEST(WritersEncoderConfigLimits, EveryListCombinationPassesTheCheck) {
    // Seven rates, three modes and 14 * 14 * 14 index triples make 57624 configurations.
    for (const uint32_t rate : {48000u, 44100u, 32000u, 22050u, 16000u, 11025u, 8000u}) {
        for (const int32_t vbrMode : {0, 1, 2}) {
            // The lists are not equally long. Index 12 already lies outside the one for 11025 Hz,
            // so the sweep also covers the fallback to the nearest entry.
            for (int32_t bitrate = 0; bitrate < 14; ++bitrate) {
                for (int32_t maxBitrate = 0; maxBitrate < 14; ++maxBitrate) {
                    for (int32_t avgBitrate = 0; avgBitrate < 14; ++avgBitrate) {
                        EncoderSettings record;
                        record.mp3VbrMode = vbrMode;
                        record.mp3Bitrate = bitrate;
                        record.mp3MaxBitrate = maxBitrate;
                        record.mp3AvgBitrate = avgBitrate;
                        const EncoderConfig e =
                            makeEncoderConfig(record, makeCaptureFormat(rate, 2));
                        // An empty text means no problem. ASSERT ends the sweep at the first bad
                        // combination, so a failure gives one message and not thousands.
                        ASSERT_EQ(encoderConfigProblem(e), "")
                            << rate << " Hz, mode " << vbrMode << ", indexes " << bitrate << "/"
                            << maxBitrate << "/" << avgBitrate;
                        // With constant bitrate only the check above counts; the order of the
                        // bitrates is required in the other two modes.
                        if (vbrMode == 0) continue;
                        ASSERT_GE(e.maxBitrate, e.bitrate);
                        // Has weight in mode 2 only, as the average is 0 in variable mode.
                        ASSERT_GE(e.maxBitrate, e.averageBitrate);
                    }
                }
            }
        }
    }
}

struct ProblemCase {
    const char* name;
    // A plain function pointer is enough, because the lambdas in the cases capture nothing.
    void (*change)(EncoderConfig&);
};

void PrintTo(const ProblemCase& c, std::ostream* os) {
    *os << c.name;
}

class WritersEncoderConfigProblem : public ::testing::TestWithParam<ProblemCase> {};

// Configurations that LAME refuses or asserts on are found before the encoder starts.
TEST_P(WritersEncoderConfigProblem, IsNamed) {
    EncoderSettings record;
    // Average bitrate is the starting point, because several cases break rules that hold in that
    // mode.
    record.mp3VbrMode = 2;
    EncoderConfig e = makeEncoderConfig(record, makeCaptureFormat(44100, 2));
    // The unchanged configuration must pass first; only then does a problem found below come from
    // the change.
    ASSERT_EQ(encoderConfigProblem(e), "");
    // The change is made to the finished configuration. Put into the settings, a bad value could
    // be corrected by makeEncoderConfig before the check sees it.
    GetParam().change(e);
    EXPECT_NE(encoderConfigProblem(e), "");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, WritersEncoderConfigProblem, ::testing::Values(
    ProblemCase{"RateZero", [](EncoderConfig& e) { e.sampleRate = 0; }},
    ProblemCase{"RateBeyondLame", [](EncoderConfig& e) { e.sampleRate = 4294967295u; }},
    ProblemCase{"RateBelowLame", [](EncoderConfig& e) { e.sampleRate = 7999; }},
    ProblemCase{"ModeUnknown", [](EncoderConfig& e) { e.mode = 4; }},
    ProblemCase{"QualityUnknown", [](EncoderConfig& e) { e.quality = 10; }},
    ProblemCase{"AbrMaxBelowAverage", [](EncoderConfig& e) { e.maxBitrate = 112; }},
    ProblemCase{"AbrMaxBelowMinimum", [](EncoderConfig& e) { e.bitrate = 160; e.maxBitrate = 128; }},
    ProblemCase{"AbrAverageBeyondMp3", [](EncoderConfig& e) { e.averageBitrate = 400; }},
    ProblemCase{"VbrMaxBelowMinimum", [](EncoderConfig& e) {
        // Leaves average mode first, so that the minimum of 160 above the maximum of 128 is judged
        // by the rules for variable bitrate.
        e.rateControl = Mp3RateControl::Variable; e.bitrate = 160; e.maxBitrate = 128; }},
    ProblemCase{"VbrQualityUnknown", [](EncoderConfig& e) {
        // One below the lowest value, 0, that the cases above expect from makeEncoderConfig.
        e.rateControl = Mp3RateControl::Variable; e.vbrQuality = -1; }},
    ProblemCase{"CbrBitrateZero", [](EncoderConfig& e) { e.rateControl = Mp3RateControl::Constant; e.bitrate = 0; }}),
    [](const ::testing::TestParamInfo<ProblemCase>& param) { return std::string(param.param.name); });
// clang-format on

}  // namespace
