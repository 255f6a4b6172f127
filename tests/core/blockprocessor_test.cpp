// The processing of captured blocks, driven with a scripted ring, a clock the test moves and
// writers that keep their data in memory.

#include <gtest/gtest.h>

#include "corefixture.h"

namespace {

using CoreBlock = CoreFixture;

// Feeds raw sample bytes into the scripted ring, calls the processor's event() by hand and checks
// what reached the writers, the view and the message list. A test makes its settings first,
// presses Record if it needs a recording, then moves the clock and feeds blocks. Time passes only
// when the test moves it, and a Stop press takes effect at the next event(), which is why a block
// is fed after StopClick. The parameterized suites run one body over a table of cases, with
// caseName supplying each case's name.
template <class Case>
std::string caseName(const ::testing::TestParamInfo<Case>& tested) {
    return tested.param.name;
}

// Less than a whole block waits for the rest; with a stop pending, every whole frame there is
// goes into the file before it ends (a source gone quiet never completes the block), and half
// a frame stays behind.
TEST_F(CoreBlock, LessThanAWholeBlockWaitsUnlessAStopIsPending) {
    startAutoNamed();
    feedAndProcess(1, 1000);
    ASSERT_EQ(processor.peakLeft(), 1000);

    ring.feed(stereoFrames(kBlock / 4 - 1, 20000));  // one frame short of a block
    processor.event();
    EXPECT_EQ(processor.bytesRead(), 0u);
    EXPECT_EQ(processor.peakLeft(), 1000);
    EXPECT_FALSE(file(0).finished);

    // Now kBlock - 2 bytes wait. They hold kBlock - 4 bytes of whole four-byte frames, and the two
    // left over are not read.
    ring.feed(std::vector<uint8_t>(2, 7));  // half a frame more
    controller.StopClick();
    processor.event();
    EXPECT_EQ(processor.bytesRead(), kBlock - 4);
    EXPECT_EQ(processor.peakLeft(), 20000);
    EXPECT_TRUE(file(0).finished);
    // The first whole block plus the kBlock - 4 bytes taken at the stop.
    EXPECT_EQ(file(0).data.size(), 2 * kBlock - 4);
    EXPECT_FALSE(state().stopRequested);
    EXPECT_EQ(view.status, "Ready!");
}

// The ring holds 16 blocks. The first event leaves the cursor at 15, and the three blocks of the
// second run to 18, which wraps to 2.
TEST_F(CoreBlock, ReadThatWrapsReachesTheWriterAsOneBufferInCaptureOrder) {
    startAutoNamed();
    const auto first = countingBytes(15 * kBlock, 0);
    ring.feed(first);
    processor.event();
    // Three blocks: one before the end of the ring, two after it; plus a partial block.
    const auto second = countingBytes(3 * kBlock + 10, 15 * kBlock / 2);
    // The second argument of countingBytes counts 16-bit samples, not bytes, so 15 * kBlock / 2
    // carries on where the first buffer ended.
    ring.feed(second);
    processor.event();

    EXPECT_EQ(processor.bytesRead(), 3 * kBlock);
    EXPECT_EQ(processor.readCursor(), 2 * kBlock);
    EXPECT_EQ(ring.locks, ring.unlocks);
    // One write per event: the two stretches of the wrapped read are joined before the writer sees
    // them.
    EXPECT_EQ(file(0).writes, 2);
    const auto expected = countingBytes(18 * kBlock, 0);
    EXPECT_EQ(file(0).data, expected);
}

// Sixteen blocks bring the capture position round to where it began, so the processor sees no
// distance to its cursor and reads nothing.
TEST_F(CoreBlock, FullRingOfNewDataLooksLikeNothingNew) {
    // A read position equal to the cursor means nothing arrived, never a full ring.
    feedAndProcess(16, 500);
    EXPECT_EQ(processor.bytesRead(), 0u);
    EXPECT_EQ(processor.peakLeft(), 0);
}

struct PeakCase {
    const char* name;
    uint16_t channels;
    std::vector<int16_t> samples;  // interleaved; repeated to fill one block
    // Wider than a sample, because the magnitude of -32768 is 32768, which does not fit in
    // int16_t.
    int32_t left;
    int32_t right;
};

class CoreBlockPeaks : public CoreFixture, public ::testing::WithParamInterface<PeakCase> {};

TEST_P(CoreBlockPeaks, MeasuresPeakMagnitudePerChannel) {
    const PeakCase& c = GetParam();
    format.channels = c.channels;
    // Must match the channel count: 4 bytes a frame for stereo, 2 for mono.
    format.blockAlign = static_cast<uint16_t>(2 * c.channels);
    std::vector<uint8_t> block;
    while (block.size() < kBlock) {
        for (int16_t s : c.samples) {
            // Samples go in low byte first. The unsigned copy makes the shift plain: -32768
            // becomes 0x8000, stored as 00 80.
            const auto u = static_cast<uint16_t>(s);
            block.push_back(static_cast<uint8_t>(u & 0xFF));
            block.push_back(static_cast<uint8_t>(u >> 8));
        }
    }
    // The last repetition of the pattern can run past the block, so the surplus is cut off.
    block.resize(kBlock);
    ring.feed(block);
    processor.event();
    EXPECT_EQ(processor.peakLeft(), c.left);
    EXPECT_EQ(processor.peakRight(), c.right);
}

// The magnitude counts, not the sign: -200 is no peak beside 32767. In mono the one channel's peak
// is reported for both sides.
INSTANTIATE_TEST_SUITE_P(
    Core, CoreBlockPeaks,
    ::testing::Values(PeakCase{"StereoFullScaleNegative", 2, {-32768, 5}, 32768, 5},
                      PeakCase{"StereoRightLouder", 2, {-3, 32767, 100, -200}, 100, 32767},
                      PeakCase{"StereoSilence", 2, {0, 0}, 0, 0},
                      PeakCase{"MonoEqualPeaks", 1, {7, -32768, 1200, -1}, 32768, 32768},
                      PeakCase{"MonoSmall", 1, {-1, 0}, 1, 1}),
    caseName<PeakCase>);

// The block has the same value in both channels, so both peaks are 12345, and without a recording
// no writer is created.
TEST_F(CoreBlock, PeaksAreMeasuredWhateverTheRecordingState) {
    feedAndProcess(1, -12345);  // Ready: nothing recording
    EXPECT_EQ(processor.peakLeft(), 12345);
    EXPECT_EQ(processor.peakRight(), 12345);
    EXPECT_TRUE(writers.files.empty());
}

struct AgcCase {
    const char* name;
    int16_t left;
    int16_t right;
    int knob;
    // Becomes agcMode, the amount the knob moves in one step.
    int32_t step;
    int expectedKnob;
    // The levels handed to the view, in order; empty when the knob must not move.
    std::vector<int> levelsApplied;
};

class CoreBlockAgc : public CoreFixture, public ::testing::WithParamInterface<AgcCase> {};

// One block goes through with no recording started, so the gain control is shown to depend on the
// block's peaks and the knob alone.
TEST_P(CoreBlockAgc, StepsTheKnobAndAppliesTheLevel) {
    const AgcCase& c = GetParam();
    settings.edit(SettingsPart::All, [&](Config& r) {
        r.agcEnabled = true;
        r.agcMode = c.step;
    });
    view.knob = c.knob;
    std::vector<uint8_t> block;
    for (uint32_t i = 0; i < kBlock / 4; ++i) {
        for (int16_t s : {c.left, c.right}) {
            const auto u = static_cast<uint16_t>(s);
            block.push_back(static_cast<uint8_t>(u & 0xFF));
            block.push_back(static_cast<uint8_t>(u >> 8));
        }
    }
    ring.feed(block);
    processor.event();
    EXPECT_EQ(view.knob, c.expectedKnob);
    EXPECT_EQ(view.levels, c.levelsApplied);
    // A level that is applied is also kept as the recording level in the settings.
    if (!c.levelsApplied.empty()) {
        EXPECT_EQ(config.mixerRecord, c.expectedKnob);
    }
}

// A peak above 32000 steps down; one above 3000 and below 32000 steps up. Two channels asking for
// the same direction give one step, as in QuietUp: 1000 to 1300, not 1600. The limits are compared
// with the knob before it moves: at 300 it no longer goes down, but 301 less 500 is held at 0. At
// 65000 it no longer goes up, yet 64999 plus 500 gives 65499.
INSTANTIATE_TEST_SUITE_P(
    Core, CoreBlockAgc,
    ::testing::Values(AgcCase{"LoudBothDown", 32001, -32001, 1000, 300, 700, {700}},
                      AgcCase{"AtClipLimitNoChange", 32000, 32000, 1000, 300, 1000, {}},
                      AgcCase{"QuietUp", 20000, 20000, 1000, 300, 1300, {1300}},
                      AgcCase{"TooQuietNoChange", 3000, 3000, 1000, 300, 1000, {}},
                      AgcCase{"JustAudibleUp", 3001, 0, 1000, 100, 1100, {1100}},
                      // One channel clips, the other is moderate: down then up, net zero.
                      AgcCase{"NetZero", 32767, 10000, 1000, 500, 1000, {500, 1000}},
                      AgcCase{"FloorNotPassed", 32767, 32767, 300, 300, 300, {}},
                      AgcCase{"DownClampedAtZero", 32767, 32767, 301, 500, 0, {0}},
                      AgcCase{"CeilingNotPassed", 20000, 20000, 65000, 300, 65000, {}},
                      AgcCase{"UpBelowCeiling", 20000, 20000, 64999, 500, 65499, {65499}}),
    caseName<AgcCase>);

// The block is loud enough to step the knob down in a recording. In playback mode the knob must
// stay, and no level may be applied.
TEST_F(CoreBlock, AgcLeavesThePlaybackVolumeAlone) {
    settings.edit(SettingsPart::All, [&](Config& r) { r.agcEnabled = true; });
    state().transportMode = kPlaybackMode;
    view.knob = 1000;
    feedAndProcess(1, 32767);
    EXPECT_EQ(view.knob, 1000);
    EXPECT_TRUE(view.levels.empty());
}

// VOX.

class CoreVox : public CoreFixture {
protected:
    // VOX has to be on before Record is pressed: the press then starts listening, and no file is
    // created until a block reaches the threshold.
    void SetUp() override {
        settings.edit(SettingsPart::All, [&](Config& r) {
            r.voxEnabled = true;
            r.voxThreshold = 1000;
        });
        controller.StartClick();
    }
};

TEST_F(CoreVox, PeakEqualToTheThresholdIsSound) {
    feedAndProcess(1, 999);
    EXPECT_TRUE(writers.files.empty());
    EXPECT_TRUE(view.voxTimer);
    EXPECT_EQ(view.status, "Listen...");

    // The block that reaches the threshold is itself written, so the start of the sound is in the
    // file.
    feedAndProcess(1, 1000);
    ASSERT_EQ(writers.files.size(), 1u);
    EXPECT_EQ(file(0).data.size(), kBlock);
    EXPECT_FALSE(view.voxTimer);
    EXPECT_EQ(view.status, "Recording");
    EXPECT_EQ(view.statusColor, LabelColor::Recording);
}

// With automatic names off, Record would ask for a name. A track begun by sound must not wait for
// an answer, so no dialog appears.
TEST_F(CoreVox, VoxTrackIsNamedAutomaticallyEvenWithAutoNamesOff) {
    settings.edit(SettingsPart::All, [&](Config& r) { r.autoNameEnabled = false; });
    feedAndProcess(1, 5000);
    EXPECT_TRUE(view.dialogs.empty());
    ASSERT_EQ(writers.files.size(), 1u);
    EXPECT_EQ(file(0).path, inFolder("take.wav"));
}

// A silence time of 0 means no timer: the first silent block acts at once. Action 1 pauses and
// leaves the track open, so the file ends up with the two loud blocks and without the silent one
// between them.
TEST_F(CoreVox, SilenceZeroActionOnePausesAtOnceAndKeepsTheFile) {
    settings.edit(SettingsPart::All, [&](Config& r) {
        r.voxSilence = 0;
        r.voxAction = 1;
    });
    feedAndProcess(1, 5000);
    feedAndProcess(1, 10);  // silent: the track pauses before this block is written
    EXPECT_FALSE(state().recordingActive);
    EXPECT_TRUE(state().trackOpen);
    EXPECT_EQ(view.status, "Listen...");
    EXPECT_EQ(file(0).data.size(), kBlock);
    EXPECT_FALSE(file(0).finished);

    feedAndProcess(1, 5000);  // sound resumes the same file
    ASSERT_EQ(writers.files.size(), 1u);
    EXPECT_EQ(file(0).data.size(), 2 * kBlock);
}

// Action 2 differs from action 1 in two ways: the silent block still goes into the file, and the
// track is finished. VOX stays armed and Stop stays enabled, so the next sound opens a new track
// and the user can still end the listening.
TEST_F(CoreVox, SilenceZeroActionTwoWritesTheSilentBlockThenClosesTheTrack) {
    settings.edit(SettingsPart::All, [&](Config& r) {
        r.voxSilence = 0;
        r.voxAction = 2;
    });
    feedAndProcess(1, 5000);
    feedAndProcess(1, 10);
    EXPECT_EQ(file(0).data.size(), 2 * kBlock);
    EXPECT_TRUE(file(0).finished);
    EXPECT_FALSE(state().trackOpen);
    EXPECT_TRUE(state().voxArmed);
    EXPECT_EQ(view.status, "Listen...");
    EXPECT_TRUE(view.buttonEnabled(TransportButton::Stop));

    feedAndProcess(1, 10);  // still silent: nothing new
    EXPECT_EQ(writers.files.size(), 1u);
    feedAndProcess(1, 5000);  // sound: a new track, never over the old file
    ASSERT_EQ(writers.files.size(), 2u);
    EXPECT_EQ(file(1).path, inFolder("take_1.wav"));
    EXPECT_EQ(file(1).data.size(), kBlock);
}

// No real timer runs here; the test calls VoxTimerTimer itself. A silent block starts the timer
// and is still written, a loud one cancels it, and the next silence starts it again. The pause
// comes when the timer fires.
TEST_F(CoreVox, SilenceTimerRunsOnceAndSoundCancelsIt) {
    settings.edit(SettingsPart::All, [&](Config& r) {
        r.voxSilence = 2;
        r.voxAction = 1;
    });
    feedAndProcess(1, 5000);
    feedAndProcess(1, 10);
    EXPECT_TRUE(view.voxTimer);
    EXPECT_TRUE(state().recordingActive);  // still recording until the timer fires
    EXPECT_EQ(file(0).data.size(), 2 * kBlock);

    feedAndProcess(1, 5000);
    EXPECT_FALSE(view.voxTimer);
    feedAndProcess(1, 10);
    processor.VoxTimerTimer();
    EXPECT_FALSE(view.voxTimer);
    EXPECT_FALSE(state().recordingActive);
    EXPECT_EQ(view.status, "Listen...");
}

TEST_F(CoreVox, TimerFiringAfterStopDoesNotDropTheLastBlock) {
    settings.edit(SettingsPart::All, [&](Config& r) {
        r.voxSilence = 2;
        r.voxAction = 1;
    });
    feedAndProcess(1, 5000);
    feedAndProcess(1, 10);  // timer running
    controller.StopClick();
    // A pause here would keep the last block out of the file. With a stop pending the timer must
    // change nothing, so all three blocks are written: one loud and two silent.
    processor.VoxTimerTimer();
    feedAndProcess(1, 10);
    EXPECT_EQ(file(0).data.size(), 3 * kBlock);
    EXPECT_TRUE(file(0).finished);
    EXPECT_EQ(view.status, "Ready!");
}

TEST_F(CoreVox, WriterThatCannotBeCreatedEndsTheVoxRecording) {
    writers.failCreate = true;
    feedAndProcess(1, 5000);
    ASSERT_EQ(messages.shown.size(), 1u);
    // rfind with position 0 checks that the text starts this way; the path after "File: " is left
    // open.
    EXPECT_EQ(messages.shown[0].text.rfind("Can not create sound stream!!!\nCan not open file\n"
                                            "File: ",
                                            0),
              0u);
    EXPECT_EQ(view.status, "Ready!");
    // Disarming VOX is what keeps the next loud block from trying again and showing a second
    // message.
    EXPECT_FALSE(state().voxArmed);
    EXPECT_FALSE(state().recordingActive);
    feedAndProcess(1, 5000);  // no retry at every loud block
    EXPECT_EQ(messages.shown.size(), 1u);
}

// Splitter, auto-stop, elapsed time.

TEST_F(CoreBlock, SplitterCutsAtTheFirstBlockAfterTheLimitAndNamesPartsAfterTheDialogName) {
    settings.edit(SettingsPart::All, [&](Config& r) {
        r.splitterEnabled = true;
        r.splitterTimeLimit = 600;
    });
    const auto elsewhere = folder / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    view.saveAnswers.push_back((elsewhere / "talk.wav").string());
    controller.StartClick();
    feedAndProcess(1, 100);

    // Elapsed time is cut to whole seconds and must exceed the limit: 600.999 counts as 600, which
    // is not more than 600.
    clock.advanceSeconds(600.999);
    feedAndProcess(1, 100);
    EXPECT_EQ(writers.files.size(), 1u);

    clock.advanceSeconds(0.001);  // 601 whole seconds
    feedAndProcess(1, 100);
    ASSERT_EQ(writers.files.size(), 2u);
    EXPECT_TRUE(file(0).finished);
    EXPECT_EQ(file(0).data.size(), 2 * kBlock);
    // The dialog's answer gives the part its name "talk" but not its folder.
    EXPECT_EQ(file(1).path, inFolder("talk_part1.wav"));  // the destination folder
    EXPECT_EQ(file(1).data.size(), kBlock);               // the block that triggered the split
    EXPECT_EQ(state().partCounter, 1);
    EXPECT_EQ(view.dialogs.size(), 1u);  // not asked again
    EXPECT_EQ(view.status, "Recording");

    // The limit counts from the start of the current part, so the second split needs another 601
    // seconds.
    clock.advanceSeconds(601);
    feedAndProcess(1, 100);
    ASSERT_EQ(writers.files.size(), 3u);
    EXPECT_EQ(file(2).path, inFolder("talk_part2.wav"));
}

// Split and stop fall due at the same block. The stop wins: the block goes into the first file,
// that file is finished, and no second one is opened.
TEST_F(CoreBlock, StopPendingAtTheSplitTimeEndsTheRecording) {
    settings.edit(SettingsPart::All, [&](Config& r) {
        r.splitterEnabled = true;
        r.splitterTimeLimit = 2;
    });
    startAutoNamed();
    feedAndProcess(1, 100);
    clock.advanceSeconds(3);
    controller.StopClick();
    feedAndProcess(1, 100);
    EXPECT_EQ(writers.files.size(), 1u);
    EXPECT_TRUE(file(0).finished);
    EXPECT_EQ(file(0).data.size(), 2 * kBlock);
    EXPECT_FALSE(state().recordingActive);
    EXPECT_EQ(view.status, "Ready!");
}

TEST_F(CoreBlock, PartCounterReturnsToZeroAfterTheRecordingButNotWhilePaused) {
    settings.edit(SettingsPart::All, [&](Config& r) {
        r.splitterEnabled = true;
        r.splitterTimeLimit = 1;
        r.voxEnabled = true;
        r.voxThreshold = 1000;
        r.voxSilence = 0;
    });
    controller.StartClick();
    feedAndProcess(1, 5000);
    clock.advanceSeconds(2);
    feedAndProcess(1, 5000);  // split: with VOX the recording returns to listening
    EXPECT_EQ(state().partCounter, 1);
    ASSERT_FALSE(state().recordingActive);

    // A block handled during the pause must leave the counter at 1, though no recording is active.
    // Once the pause is over, the next block resets it to 0.
    controller.pauseClick();
    feedAndProcess(1, 10);
    EXPECT_EQ(state().partCounter, 1);
    controller.pauseClick();
    feedAndProcess(1, 10);
    EXPECT_EQ(state().partCounter, 0);
}

TEST_F(CoreBlock, PauseMovesMetersAndAgcButNotTimeNorFile) {
    settings.edit(SettingsPart::All, [&](Config& r) {
        r.agcEnabled = true;
        r.mixerRecord = 1000;  // Record sets the knob to the recording level
    });
    startAutoNamed();
    clock.advanceSeconds(3);
    feedAndProcess(1, 100);
    EXPECT_EQ(view.time, "00:00:03");

    controller.pauseClick();
    EXPECT_EQ(view.status, "Paused");
    clock.advanceSeconds(50);
    // Loud enough for one step up: the knob goes from 1000 to 1300, while the file stays at one
    // block.
    feedAndProcess(1, 20000);
    EXPECT_EQ(processor.peakLeft(), 20000);
    EXPECT_EQ(view.knob, 1300);
    EXPECT_EQ(view.time, "00:00:03");
    EXPECT_EQ(file(0).data.size(), kBlock);

    controller.pauseClick();
    EXPECT_EQ(view.status, "Recording");
    EXPECT_EQ(view.statusColor, LabelColor::Recording);
    // 3 seconds before the pause and 1 after it make 4; the 50 between them do not count.
    clock.advanceSeconds(1);
    feedAndProcess(1, 100);
    EXPECT_EQ(view.time, "00:00:04");  // the pause is left out
    EXPECT_EQ(file(0).data.size(), 2 * kBlock);
}

// Of the three blocks, the one fed during the pause is dropped and the one after Stop is kept. Its
// high byte tells them apart: 200 is 0x00C8 and would end the file with 0x00.
TEST_F(CoreBlock, StopWhilePausedWritesTheNextBlockFirst) {
    startAutoNamed();
    feedAndProcess(1, 100);
    controller.pauseClick();
    feedAndProcess(1, 200);
    controller.StopClick();
    feedAndProcess(1, 300);
    EXPECT_EQ(file(0).data.size(), 2 * kBlock);
    EXPECT_EQ(file(0).data.back(), 0x01);  // 300 = 0x012C, little-endian
    EXPECT_TRUE(file(0).finished);
    EXPECT_EQ(view.status, "Ready!");
}

TEST_F(CoreBlock, ElapsedTimeWrapsAtADay) {
    startAutoNamed();
    // 90000 seconds less a day of 86400 leaves 3600, shown as one hour.
    clock.advanceSeconds(25 * 3600);
    feedAndProcess(1, 100);
    EXPECT_EQ(view.time, "01:00:00");
}

// Two clocks run here: the split restarts the time of the part, but auto-stop goes on counting
// from Record. If it counted from the split, 26 seconds would be only 10 and the recording would
// go on.
TEST_F(CoreBlock, AutoStopAfterASplitCountsFromTheRecordPress) {
    settings.edit(SettingsPart::All, [&](Config& r) {
        r.splitterEnabled = true;
        r.splitterTimeLimit = 15;
        r.autoStopEnabled = true;
        r.autoStopSeconds = 25;
    });
    startAutoNamed();
    clock.advanceSeconds(16);
    feedAndProcess(1, 100);
    ASSERT_EQ(writers.files.size(), 2u);

    clock.advanceSeconds(9.9);  // 25.9 s since Record, 9.9 s into the part
    feedAndProcess(1, 100);
    EXPECT_TRUE(state().recordingActive);
    clock.advanceSeconds(0.1);  // 26 s: more than 25 whole seconds
    feedAndProcess(1, 100);
    EXPECT_FALSE(state().recordingActive);
    EXPECT_TRUE(file(1).finished);
    // The block that caused the split, the one at 25.9 s and the one at 26 s, which is written
    // before the file ends.
    EXPECT_EQ(file(1).data.size(), 3 * kBlock);
    EXPECT_EQ(view.status, "Ready!");
}

TEST_F(CoreBlock, AutoStopLeavesPlaybackAlone) {
    settings.edit(SettingsPart::All, [&](Config& r) {
        r.autoStopEnabled = true;
        r.autoStopSeconds = 1;
    });
    state().transportMode = kPlaybackMode;
    // Stop is enabled, so a disabled button cannot be the reason that nothing is stopped.
    view.setButtonEnabled(TransportButton::Stop, true);
    clock.advanceSeconds(100);
    feedAndProcess(1, 100);
    EXPECT_FALSE(state().stopRequested);
    EXPECT_EQ(state().transportMode, kPlaybackMode);
}

// Writer failures and the size limit.

struct WriteFailureCase {
    const char* name;
    // The writer throws a standard exception instead of the writers' own error.
    bool throwStd;
    // Finishing the file fails as well, after the failed write.
    bool failFinish;
    const char* reason;
};

class CoreWriterFailure : public CoreFixture,
                          public ::testing::WithParamInterface<WriteFailureCase> {};

// The writer takes two blocks and fails on the third. The processor must handle the error inside
// event(): finish the file, let go of the writer, set the buttons back and show a single message
// with the file's name and the reason.
TEST_P(CoreWriterFailure, EndsTheRecordingKeepsTheFileAndCaptureGoesOn) {
    const WriteFailureCase& c = GetParam();
    writers.failWriteAfter = 2 * kBlock;
    writers.throwStd = c.throwStd;
    writers.failFinish = c.failFinish;
    startAutoNamed();
    feedAndProcess(2, 100);
    EXPECT_NO_THROW(feedAndProcess(1, 200));

    EXPECT_TRUE(file(0).finished);
    EXPECT_EQ(file(0).data.size(), 2 * kBlock);
    EXPECT_FALSE(state().recordingActive);
    EXPECT_FALSE(state().activeWriter);
    EXPECT_EQ(state().lastFileName, inFolder("take.wav"));
    EXPECT_EQ(view.status, "Ready!");
    EXPECT_TRUE(view.buttonEnabled(TransportButton::Record));
    EXPECT_FALSE(view.buttonEnabled(TransportButton::Stop));
    EXPECT_FALSE(view.buttonEnabled(TransportButton::Pause));
    ASSERT_EQ(messages.shown.size(), 1u);
    const std::string& text = messages.shown[0].text;
    EXPECT_NE(text.find(inFolder("take.wav")), std::string::npos) << text;
    EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    // Both failures share the one message, so the reason for the failed write is not lost behind
    // the second error.
    if (c.failFinish) {
        EXPECT_NE(text.find("Can not correct file header"), std::string::npos) << text;
    }
    EXPECT_EQ(messages.shown[0].icon, MessageIcon::Error);

    feedAndProcess(1, 4321);  // capture and meters keep running
    EXPECT_EQ(processor.peakLeft(), 4321);
    EXPECT_EQ(messages.shown.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Core, CoreWriterFailure,
    ::testing::Values(WriteFailureCase{"MakerError", false, false, "Failed to write data to file"},
                      WriteFailureCase{"StdException", true, false, "device gone"},
                      WriteFailureCase{"FinishFailsToo", false, true,
                                       "Failed to write data to file"}),
    caseName<WriteFailureCase>);

// The samples are already written when finishing fails, so the data stays at two blocks. The error
// is shown once, and the program still returns to "Ready!".
TEST_F(CoreBlock, FinishErrorAtANormalStopIsReported) {
    writers.failFinish = true;
    startAutoNamed();
    feedAndProcess(1, 100);
    controller.StopClick();
    feedAndProcess(1, 100);
    EXPECT_EQ(file(0).data.size(), 2 * kBlock);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_NE(messages.shown[0].text.find(inFolder("take.wav")), std::string::npos);
    EXPECT_NE(messages.shown[0].text.find("Can not correct file header"), std::string::npos);
    EXPECT_EQ(view.status, "Ready!");
}

// The splitter is not switched on; the writer's own limit of two blocks forces each new part. Six
// blocks therefore make three files of two blocks each.
TEST_F(CoreBlock, FileAtItsSizeLimitContinuesInANextPartWithoutLosingASample) {
    writers.sizeLimit = 2 * kBlock;
    startAutoNamed();
    const auto input = countingBytes(5 * kBlock, 0);
    for (int i = 0; i < 5; ++i) {
        ring.feed(
            std::vector<uint8_t>(input.begin() + i * kBlock, input.begin() + (i + 1) * kBlock));
        processor.event();
    }
    controller.StopClick();
    // The stop needs one more block. It continues the count at sample 5 * kBlock / 2, so the
    // joined files must form one unbroken run; a lost or repeated sample would show up in the
    // comparison.
    ring.feed(countingBytes(kBlock, 5 * kBlock / 2));
    processor.event();

    ASSERT_EQ(writers.files.size(), 3u);
    EXPECT_EQ(file(0).path, inFolder("take.wav"));
    EXPECT_EQ(file(1).path, inFolder("take_part1.wav"));
    EXPECT_EQ(file(2).path, inFolder("take_part2.wav"));
    std::vector<uint8_t> joined;
    for (const auto& f : writers.files) {
        EXPECT_TRUE(f->finished);
        EXPECT_LE(f->data.size(), 2 * kBlock);
        joined.insert(joined.end(), f->data.begin(), f->data.end());
    }
    EXPECT_EQ(joined, countingBytes(6 * kBlock, 0));
    EXPECT_TRUE(messages.shown.empty());
}

// Without a ring, event() must return before it locks or reads anything.
TEST_F(CoreBlock, NoRingMeansNothingHappens) {
    processor.resetRing(nullptr, layout);
    EXPECT_NO_THROW(processor.event());
    EXPECT_EQ(processor.bytesRead(), 0u);
}

}  // namespace
