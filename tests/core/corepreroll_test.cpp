// VOX pre-roll through the real WAV writer: what a file begins with when VOX starts or resumes
// it, read back sample for sample. The stream is a counting pattern, so any sample lost,
// repeated or invented at a joint shows as a mismatch.

#include <gtest/gtest.h>

#include <filesystem>

#include "core/prerollring.h"
#include "realwritercore.h"

namespace {

namespace fs = std::filesystem;

TEST(PrerollRing, KeepsTheNewestBytesInOrderAcrossTheWrap) {
    struct Case {
        const char* name;
        std::vector<size_t> pushes;  // lengths of consecutive pushes of a counting stream
        size_t held;                 // bytes held after them: the newest of the stream
    };
    const Case cases[] = {
        {"less than the capacity", {3, 2}, 5},
        {"exactly the capacity", {4, 4}, 8},
        {"wrapping", {3, 3, 3, 3}, 8},
        {"one push longer than the capacity", {2, 11}, 8},
        {"nothing", {0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrerollRing ring;
        ring.setCapacity(8);
        std::vector<uint8_t> stream;
        for (const size_t length : c.pushes) {
            std::vector<uint8_t> piece(length);
            for (auto& b : piece) b = static_cast<uint8_t>(stream.size() + (&b - piece.data()));
            ring.push(piece.data(), piece.size());
            stream.insert(stream.end(), piece.begin(), piece.end());
        }
        const auto pieces = ring.pieces();
        std::vector<uint8_t> held(pieces.first, pieces.first + pieces.firstLength);
        if (pieces.second) held.insert(held.end(), pieces.second, pieces.second + pieces.secondLength);
        EXPECT_EQ(held, std::vector<uint8_t>(stream.end() - c.held, stream.end()));
        EXPECT_EQ(ring.size(), c.held);
    }
}

TEST(PrerollRing, ANewCapacityDropsWhatWasHeldAndTheSameOneKeepsIt) {
    PrerollRing ring;
    const uint8_t bytes[] = {1, 2, 3, 4};
    ring.setCapacity(8);
    ring.push(bytes, 4);
    ring.setCapacity(8);
    EXPECT_EQ(ring.size(), 4u);
    ring.setCapacity(12);
    EXPECT_EQ(ring.size(), 0u);
    EXPECT_EQ(ring.capacity(), 12u);
    ring.setCapacity(0);
    ring.push(bytes, 4);
    EXPECT_TRUE(ring.empty());
    EXPECT_EQ(ring.pieces().first, nullptr);
}

class Preroll : public RealWriterCore {
protected:
    Preroll() {
        settings.edit(SettingsPart::All, [&](Config& r) {
            r.voxEnabled = true;
            r.voxThreshold = 2000;
            r.voxSilence = 2;
            r.voxAction = 1;
        });
    }
};

// A file VOX starts: the quiet stretch, then the sound, then Stop.
struct StartCase {
    const char* name;
    int prerollSeconds;
    double quietSeconds;    // what VOX listened to before the sound
    double fileFromSecond;  // where in the stream the file must begin
    const char* shownAtStart;
};

void PrintTo(const StartCase& c, std::ostream* out) {
    *out << c.name;
}

class PrerollStart : public Preroll, public ::testing::WithParamInterface<StartCase> {};

TEST_P(PrerollStart, FileBeginsWithTheKeptSecondsThenTheSoundWithoutGapOrRepeat) {
    const StartCase& c = GetParam();
    settings.edit(SettingsPart::All, [&](Config& r) { r.prerollSeconds = c.prerollSeconds; });
    controller.StartClick();
    feed(quiet(c.quietSeconds));
    EXPECT_TRUE(fs::is_empty(scratch.file("")));  // listening writes nothing

    // The first loud block starts the file; the elapsed time counts what it begins with.
    feed(loud(0.125));
    EXPECT_EQ(view.time, c.shownAtStart);
    feed(loud(0.875));
    feed(quiet(0.5));
    stopWithOneMoreBlock();

    const auto start = static_cast<size_t>(c.fileFromSecond * kSecond);
    EXPECT_EQ(wavData("take.wav"), slice(fed(), start));
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(view.status, "Ready!");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrerollStart,
    ::testing::Values(StartCase{"TwoSecondsOfThree", 2, 3.0, 1.0, "00:00:02"},
                      StartCase{"NoPreroll", 0, 3.0, 3.0, "00:00:00"},
                      // The sound after half a second: the file holds that half second, no
                      // silence is made up for the rest.
                      StartCase{"LongerThanVoxListened", 2, 0.5, 0.0, "00:00:00"},
                      StartCase{"TenSeconds", 10, 12.0, 2.0, "00:00:10"}),
    [](const auto& tested) { return std::string(tested.param.name); });

TEST_F(Preroll, PauseActionResumesWithTheSecondBeforeTheSoundAndNothingTwice) {
    settings.edit(SettingsPart::All, [&](Config& r) { r.prerollSeconds = 1; });
    controller.StartClick();
    feed(quiet(2));
    const size_t fileStart = fed().size() - kSecond;
    feed(loud(1));  // burst 1
    feed(quiet(2));  // the reaction time: still written
    ASSERT_TRUE(view.voxTimer);
    processor.VoxTimerTimer();  // silence lasted voxSilence: VOX pauses the track
    const size_t pausedAt = fed().size();
    feed(quiet(3));  // 5 s of quiet between the bursts in all
    const size_t resumeFrom = fed().size() - kSecond;
    feed(loud(1));  // burst 2
    stopWithOneMoreBlock();

    EXPECT_EQ(wavData("take.wav"), joined({slice(fed(), fileStart, pausedAt - fileStart),
                                          slice(fed(), resumeFrom)}));
    // The elapsed time went on through the VOX pause and was not pushed on by the pre-roll.
    EXPECT_EQ(view.time, "00:00:08");
}

TEST_F(Preroll, NewTrackActionStartsEachFileWithItsOwnSecondBefore) {
    settings.edit(SettingsPart::All, [&](Config& r) {
        r.prerollSeconds = 1;
        r.voxAction = 2;
    });
    controller.StartClick();
    feed(quiet(1.5));
    const size_t first = fed().size() - kSecond;
    feed(loud(1));
    feed(quiet(1));
    processor.VoxTimerTimer();  // the file is closed after the next block
    feed(quiet(0.125));
    const size_t firstEnd = fed().size();
    feed(quiet(3));
    const size_t second = fed().size() - kSecond;
    feed(loud(1));
    stopWithOneMoreBlock();

    EXPECT_EQ(wavData("take.wav"), slice(fed(), first, firstEnd - first));
    const auto files = std::vector<fs::path>(fs::directory_iterator(scratch.file("")), {});
    ASSERT_EQ(files.size(), 2u);
    const std::string secondName = files[0].filename() == "take.wav" ? files[1].filename().string()
                                                                      : files[0].filename().string();
    EXPECT_EQ(wavData(secondName), slice(fed(), second));
}

// A pause of the user's own breaks the stream: nothing from before it may run on into the
// file, so the file begins where listening took up again.
TEST_F(Preroll, UserPauseDropsWhatWasKept) {
    settings.edit(SettingsPart::All, [&](Config& r) { r.prerollSeconds = 2; });
    controller.StartClick();
    feed(quiet(2));
    controller.pauseClick();
    feed(quiet(1));
    controller.pauseClick();
    const size_t resumed = fed().size();
    feed(quiet(0.5));
    feed(loud(0.5));
    stopWithOneMoreBlock();
    EXPECT_EQ(wavData("take.wav"), slice(fed(), resumed));
}

TEST_F(Preroll, HoldsExactlyTheSecondsOfTheCaptureFormatAndOnlyWithVoxOn) {
    settings.edit(SettingsPart::All, [&](Config& r) { r.prerollSeconds = 3; });
    controller.StartClick();
    feed(quiet(0.25));
    EXPECT_EQ(processor.prerollCapacity(), 3 * kSecond);
    EXPECT_EQ(processor.prerollBytes(), kSecond / 4);
    settings.edit(SettingsPart::All, [&](Config& r) {
        r.prerollSeconds = 99;
    });  // out of range from anywhere: 10 s at most
    feed(quiet(0.125));
    EXPECT_EQ(processor.prerollCapacity(), 10 * kSecond);
    settings.edit(SettingsPart::All, [&](Config& r) { r.voxEnabled = false; });
    feed(quiet(0.125));
    EXPECT_EQ(processor.prerollCapacity(), 0u);
}

}  // namespace
