// The recording controller: states, buttons, status texts, the save dialog and file creation.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "common/freespace.h"
#include "core/playbackcontrol.h"
#include "corefixture.h"

namespace {

namespace fs = std::filesystem;

using CoreController = CoreFixture;

// The enabled state of the five buttons as one value, so that a single comparison covers them and
// a failure shows the whole set.
struct Buttons {
    bool record, pause, stop, play, openFile;
    bool operator==(const Buttons&) const = default;
};

// GoogleTest finds this through the argument's type and prints both sides of a failed comparison
// with it; otherwise it would show the raw bytes.
std::ostream& operator<<(std::ostream& os, const Buttons& b) {
    return os << "Record " << b.record << " Pause " << b.pause << " Stop " << b.stop << " Play "
              << b.play << " Open " << b.openFile;
}

// One row of the state table: drive brings a new fixture into the state, the other fields say what
// must then be visible. The name becomes part of the test's name, so it must be unique and made of
// letters, digits and underscores.
struct StateCase {
    const char* name;
    // Takes the base class because CoreControllerStates is built on StateCase and is declared
    // after it; access() gets from one to the other.
    std::function<void(CoreFixture&)> drive;
    Buttons buttons;
    const char* status;
    LabelColor color;
    bool recordingActive;
};

// CoreFixture already is a GoogleTest fixture, so only the parameter interface is added. The
// drivers below are free functions and lambdas, not members, and reach the fixture through these
// using-declarations.
class CoreControllerStates : public CoreFixture, public ::testing::WithParamInterface<StateCase> {
public:
    // Test access for the table's drivers.
    using CoreFixture::config;
    using CoreFixture::controller;
    using CoreFixture::feedAndProcess;
    using CoreFixture::inFolder;
    using CoreFixture::settings;
    using CoreFixture::view;
    using CoreFixture::writers;
};

// Buttons, text and colour are read from the view, recordingActive from the controller's state.
// Both are needed: while sound is awaited the buttons already look busy, yet recordingActive is
// still false.
TEST_P(CoreControllerStates, ButtonsAndStatusFollowTheTable) {
    const StateCase& c = GetParam();
    c.drive(*this);
    // The order must follow the fields of Buttons. All five are bool, so two swapped entries would
    // compile and compare the wrong buttons.
    const Buttons shown{
        view.buttonEnabled(TransportButton::Record), view.buttonEnabled(TransportButton::Pause),
        view.buttonEnabled(TransportButton::Stop), view.buttonEnabled(TransportButton::Play),
        view.buttonEnabled(TransportButton::OpenFile)};
    EXPECT_EQ(shown, c.buttons);
    EXPECT_EQ(view.status, c.status);
    EXPECT_EQ(view.statusColor, c.color);
    EXPECT_EQ(controller.state().recordingActive, c.recordingActive);
}

// The cast holds only because the drivers are called from the TEST_P body with *this, which is a
// CoreControllerStates. Handing in another kind of CoreFixture would be undefined behaviour.
auto& access(CoreFixture& f) {
    return static_cast<CoreControllerStates&>(f);
}

void recordToFile(CoreFixture& f) {
    // The answer must be queued before the click, because the dialog is asked for within
    // StartClick(). With no answer queued it counts as cancelled, which the DialogCancelled row
    // relies on.
    access(f).view.saveAnswers.push_back(access(f).inFolder("song.wav"));
    access(f).controller.StartClick();
}

// No dialog answer is queued here: with voxEnabled the click leads to "Listen..." without a
// recording, and sound above the threshold of 1000 is what starts one.
void recordWithVox(CoreFixture& f) {
    access(f).settings.edit(SettingsPart::All, [](Config& r) {
        r.voxEnabled = true;
        r.voxThreshold = 1000;
    });
    access(f).controller.StartClick();
}

constexpr Buttons kReady{true, false, false, true, true};
constexpr Buttons kRecording{false, true, true, false, false};
// Differs from kRecording only in OpenFile, which stays enabled, even after sound has started the
// recording.
constexpr Buttons kVox{false, true, true, false, true};

INSTANTIATE_TEST_SUITE_P(
    Core, CoreControllerStates,
    ::testing::Values(
        StateCase{"StartUp", [](CoreFixture&) {}, kReady, "Ready!", LabelColor::Ready, false},
        StateCase{"RecordWithFileChosen", recordToFile, kRecording, "Recording",
                  LabelColor::Recording, true},
        StateCase{"RecordWithVox", recordWithVox, kVox, "Listen...", LabelColor::Listen, false},
        StateCase{"VoxRecordingBySound",
                  [](CoreFixture& f) {
                      recordWithVox(f);
                      // 5000 is above the threshold of 1000, so this block turns listening into
                      // recording; the buttons stay as they were.
                      access(f).feedAndProcess(1, 5000);
                  },
                  kVox, "Recording", LabelColor::Recording, true},
        StateCase{"AfterStop",
                  [](CoreFixture& f) {
                      recordToFile(f);
                      access(f).controller.StopClick();
                      // StopClick() only asks for the stop. This block carries it out; without it
                      // the state would be the one in the Stopping row.
                      access(f).feedAndProcess(1, 100);
                  },
                  kReady, "Ready!", LabelColor::Ready, false},
        StateCase{"AfterStopOfVox",
                  [](CoreFixture& f) {
                      recordWithVox(f);
                      access(f).controller.StopClick();
                      // Listening also needs a block after the click before "Ready!" comes back,
                      // although no recording was active.
                      access(f).feedAndProcess(1, 100);
                  },
                  kReady, "Ready!", LabelColor::Ready, false},
        // Stopping: the file closes at the next block; Record is already enabled (it finishes
        // the file itself), Play only once the file is finished.
        StateCase{"Stopping",
                  [](CoreFixture& f) {
                      recordToFile(f);
                      access(f).controller.StopClick();
                  },
                  Buttons{true, false, true, false, false}, "Recording", LabelColor::Recording,
                  true},
        StateCase{"DialogCancelled", [](CoreFixture& f) { access(f).controller.StartClick(); },
                  kReady, "Ready!", LabelColor::Ready, false},
        StateCase{"WriterCannotBeCreated",
                  [](CoreFixture& f) {
                      // Set before the click, as the writer is created during it. The outcome on
                      // screen is the same as for a cancelled dialog.
                      access(f).writers.failCreate = true;
                      recordToFile(f);
                  },
                  kReady, "Ready!", LabelColor::Ready, false},
        StateCase{"PausedWhileRecording",
                  [](CoreFixture& f) {
                      recordToFile(f);
                      // A pause changes only the status text and colour: the buttons stay those of
                      // a recording and recordingActive stays true.
                      access(f).controller.pauseClick();
                  },
                  kRecording, "Paused", LabelColor::Listen, true},
        StateCase{"ResumedWhileRecording",
                  [](CoreFixture& f) {
                      recordToFile(f);
                      access(f).controller.pauseClick();
                      // The same button resumes, so the second click must bring back exactly what
                      // was shown before the first.
                      access(f).controller.pauseClick();
                  },
                  kRecording, "Recording", LabelColor::Recording, true},
        // Resuming from a pause that began while listening shows "Listen..." in white.
        StateCase{"ResumedWhileListening",
                  [](CoreFixture& f) {
                      recordWithVox(f);
                      access(f).controller.pauseClick();
                      access(f).controller.pauseClick();
                  },
                  kVox, "Listen...", LabelColor::Ready, false}),
    [](const ::testing::TestParamInfo<StateCase>& tested) {
        return std::string(tested.param.name);
    });

// No answer is queued, so the dialog is cancelled; the view keeps what it was asked with, and that
// is checked afterwards. The cancel must leave no file and keep the recording mode.
TEST_F(CoreController, SaveDialogGetsTheFormatsFilterAndTheDestination) {
    settings.edit(SettingsPart::All, [&](Config& r) { r.codecIndex = 0; });
    controller.StartClick();
    ASSERT_EQ(view.dialogs.size(), 1u);
    EXPECT_EQ(view.dialogs[0].filter, "MP3 files (*.mp3)|*.mp3");
    EXPECT_EQ(view.dialogs[0].extension, "mp3");
    EXPECT_EQ(view.dialogs[0].folder, config.archiveDir);
    EXPECT_TRUE(writers.files.empty());
    EXPECT_EQ(state().transportMode, kRecordingMode);
}

// One conversation with the user: the names given to successive save dialogs, the replies to the
// overwrite questions and what comes of them.
struct OverwriteCase {
    const char* name;
    std::vector<std::string> dialogAnswers;  // file names in the folder; "" = cancel
    // One reply per expected question. The test compares the counts, so a question too many or too
    // few fails the case.
    std::deque<bool> overwriteAnswers;
    const char* expectedFile;  // nullptr: no recording
    size_t dialogsShown;
};

class CoreControllerOverwrite : public CoreFixture,
                                public ::testing::WithParamInterface<OverwriteCase> {};

// old.wav is really on disk, so choosing it must raise the question, while new.wav must not.
// NoThenOtherName runs: dialog, old.wav, question answered no, second dialog, new.wav, no
// question. That makes two dialogs, one question and one file.
TEST_P(CoreControllerOverwrite, AsksBeforeReplacingAndShowsTheDialogAgainOnNo) {
    const OverwriteCase& c = GetParam();
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the controller looks for the file.
    std::ofstream(inFolder("old.wav")) << "keep me";
    for (const std::string& answer : c.dialogAnswers) {
        if (answer.empty()) {
            view.saveAnswers.push_back(std::nullopt);
        } else {
            view.saveAnswers.push_back(inFolder(answer));
        }
    }
    messages.answers = c.overwriteAnswers;
    controller.StartClick();

    EXPECT_EQ(view.dialogs.size(), c.dialogsShown);
    EXPECT_EQ(messages.questions.size(), c.overwriteAnswers.size());
    for (const auto& q : messages.questions) {
        EXPECT_EQ(q.text, "This file already exists. Overwrite?");
        EXPECT_EQ(q.icon, MessageIcon::Error);
    }
    if (c.expectedFile) {
        ASSERT_EQ(writers.files.size(), 1u);
        EXPECT_EQ(file(0).path, inFolder(c.expectedFile));
        EXPECT_EQ(view.status, "Recording");
    } else {
        EXPECT_TRUE(writers.files.empty());
        EXPECT_EQ(view.status, "Ready!");
    }
    // Unless replacing old.wav was agreed to, its content must have survived. The null check comes
    // first because a std::string cannot be made from nullptr, and the conversion makes != compare
    // text instead of pointers.
    if (!c.expectedFile || std::string(c.expectedFile) != "old.wav") {
        std::ifstream old(inFolder("old.wav"));
        std::string content;
        std::getline(old, content);
        EXPECT_EQ(content, "keep me");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Core, CoreControllerOverwrite,
    ::testing::Values(
        OverwriteCase{"NewName", {"new.wav"}, {}, "new.wav", 1},
        OverwriteCase{"YesReplaces", {"old.wav"}, {true}, "old.wav", 1},
        OverwriteCase{"NoThenOtherName", {"old.wav", "new.wav"}, {false}, "new.wav", 2},
        OverwriteCase{"NoThenYes", {"old.wav", "old.wav"}, {false, true}, "old.wav", 2},
        OverwriteCase{"NoThenCancel", {"old.wav", ""}, {false}, nullptr, 2}),
    [](const ::testing::TestParamInfo<OverwriteCase>& tested) {
        return std::string(tested.param.name);
    });

TEST_F(CoreController, WriterCreationFailureIsReportedWithThePlaceAndNothingRecords) {
    writers.failCreate = true;
    // Gives the label and its hint a known earlier value, so that a change made by the failed
    // start would show.
    view.showFileName("File:  before.wav", "/earlier/before.wav");
    view.saveAnswers.push_back(inFolder("song.wav"));
    controller.StartClick();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text,
              "Can not create sound stream!!!\nCan not open file\nFile: song.wav\nFolder: " +
                  folder.string());
    EXPECT_EQ(view.fileLabel, "File:  before.wav") << "no file was made: the label stays";
    EXPECT_EQ(view.fileHint, "/earlier/before.wav");
    EXPECT_EQ(messages.shown[0].title, "Error");
    EXPECT_EQ(messages.shown[0].icon, MessageIcon::Error);
    EXPECT_FALSE(state().recordingActive);
    // A writer left behind here would receive the block fed below.
    EXPECT_FALSE(state().activeWriter);
    feedAndProcess(1, 100);  // blocks go nowhere, nothing breaks
    EXPECT_EQ(view.status, "Ready!");
}

TEST_F(CoreController, WriterIsCreatedForTheFormatOnTheCaptureFormat) {
    settings.edit(SettingsPart::All, [&](Config& r) { r.codecIndex = 1; });
    startAutoNamed();
    EXPECT_EQ(writers.lastCodec, 1);
    // Compares addresses: the factory must be given the fixture's own format object, not a copy
    // with equal values.
    EXPECT_EQ(writers.lastFormat, &format);
    EXPECT_EQ(file(0).path, inFolder("take.wma"));
    EXPECT_EQ(view.fileLabel, "File:  take.wma");
    EXPECT_EQ(view.fileHint, inFolder("take.wma"));
}

// A destination that is missing gives way to the Music folder, made when it is missing too;
// when no Music folder can be had, to the program's folder, then the home folder; the file never
// lands in the root folder. A Music folder that is made is made once, where XDG_MUSIC_DIR says.
TEST_F(CoreController, MissingDestinationFallsBackToMusicThenProgramThenHome) {
    const fs::path music = folder / "Music";
    const fs::path program = folder / "program";
    const fs::path home = folder / "home";
    fs::create_directories(program);
    fs::create_directories(home);
    // A plain file standing where a folder is needed: no folder can be made beneath it. Unlike
    // missing permissions, this also stops a test run as root.
    std::ofstream(folder / "plain") << "x";
    struct Case {
        const char* name;
        std::string archiveDir, pathDir, musicDir;
        fs::path expected;
    };
    // The cases share one folder tree, and what one makes is still there for the next. The three
    // that expect a folder to be made therefore use different ones, and "gone" must stay missing,
    // since later cases name it again.
    const Case cases[] = {
        {"DestinationGoneMusicMade", (folder / "gone").string(), program.string() + "/",
         music.string(), music},
        {"NoDestinationNestedMusicMade", "", program.string() + "/",
         (folder / "deep" / "er" / "Music").string(), folder / "deep" / "er" / "Music"},
        {"DefaultDestinationIsTheMissingMusicFolder", (folder / "Tunes").string(),
         program.string() + "/", (folder / "Tunes").string(), folder / "Tunes"},
        {"MusicCannotBeMadeUnderAFile", "", program.string() + "/",
         (folder / "plain" / "Music").string(), program},
        {"NoMusicFolderAtAll", (folder / "gone").string(), program.string() + "/", "", program},
        {"ProgramFolderIsAFile", "", (folder / "plain").string(), "", home},
        {"NothingButHome", (folder / "gone").string(), (folder / "gone2/").string(),
         (folder / "plain" / "Music").string(), home},
        {"RelativeMusicIsNeverMade", "", "", "Music", home},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings.edit(SettingsPart::All, [&](Config& r) {
            r.archiveDir = c.archiveDir;
            r.pathDir = c.pathDir;
        });
        // Must come before the start, which is when the destination is chosen.
        controller.setFallbackFolders(c.musicDir, home.string());
        // Makes file(0) below the file of this case, not of the first one.
        writers.files.clear();
        startAutoNamed();
        ASSERT_EQ(writers.files.size(), 1u);
        EXPECT_EQ(fs::path(file(0).path).parent_path().lexically_normal(), c.expected);
        // The folder taken is written back to archiveDir. It may carry a trailing slash, which is
        // cut before comparing; the size check leaves a bare "/" as it is.
        std::string kept = config.archiveDir;
        if (kept.size() > 1 && kept.back() == '/') kept.pop_back();
        EXPECT_EQ(kept, c.expected.string()) << "the folder taken is not the one kept";
        // Ends this case's recording; otherwise the next case would start with one still open.
        controller.fullstop();
    }
    // A relative music folder must not be made beneath the program's or the home folder either.
    EXPECT_FALSE(fs::exists(program / "Music"));
    EXPECT_FALSE(fs::exists(home / "Music"));
}

// A destination that exists and can be written is kept, whatever else is there.
TEST_F(CoreController, ExistingDestinationIsKept) {
    const fs::path music = folder / "Music";
    settings.edit(SettingsPart::All, [&](Config& r) { r.archiveDir = folder.string(); });
    // The music folder offered here does not exist, so the test can see whether the controller
    // makes it without need.
    controller.setFallbackFolders(music.string(), folder.string());
    startAutoNamed();
    ASSERT_EQ(writers.files.size(), 1u);
    EXPECT_EQ(file(0).path, inFolder("take.wav"));
    EXPECT_EQ(config.archiveDir, folder.string());
    EXPECT_FALSE(fs::exists(music)) << "made though nothing needed it";
}

// Automatic naming is not switched on by this test and no dialog answer is queued:
// startRecordingOnLaunch alone must make StartClick() do without the dialog.
TEST_F(CoreController, StartOnLaunchIsNamedAutomatically) {
    settings.edit(SettingsPart::All, [&](Config& r) { r.startRecordingOnLaunch = true; });
    controller.StartClick();
    EXPECT_TRUE(view.dialogs.empty());
    ASSERT_EQ(writers.files.size(), 1u);
    EXPECT_EQ(file(0).path, inFolder("take.wav"));
}

TEST_F(CoreController, AutomaticNameNeverReplacesAnEarlierRecording) {
    startAutoNamed();
    controller.StopClick();
    // Closes the first file, so that the second click begins from a finished recording. The case
    // without this block is the next test.
    feedAndProcess(1, 100);
    controller.StartClick();
    ASSERT_EQ(writers.files.size(), 2u);
    EXPECT_EQ(file(1).path, inFolder("take_1.wav"));
}

// The block fed before the stop belongs to the first file, the one after the second click to the
// new file. Sizes of one block each show that nothing went to both or was lost.
TEST_F(CoreController, RecordPressedBeforeAPendingStopClosedTheFileFinishesItFirst) {
    startAutoNamed();
    feedAndProcess(1, 100);
    controller.StopClick();
    controller.StartClick();  // before the next block
    ASSERT_EQ(writers.files.size(), 2u);
    EXPECT_TRUE(file(0).finished);
    EXPECT_EQ(file(1).path, inFolder("take_1.wav"));
    feedAndProcess(1, 100);
    EXPECT_EQ(file(0).data.size(), kBlock);
    EXPECT_EQ(file(1).data.size(), kBlock);
    EXPECT_TRUE(state().recordingActive);
    EXPECT_EQ(view.status, "Recording");
}

TEST_F(CoreController, SplitPartAfterANewRecordStartsFromTheDialogAgain) {
    // A recording that was split leaves partCounter behind; the next Record must ask again
    // and never reuse the previous name.
    settings.edit(SettingsPart::All, [&](Config& r) {
        r.splitterEnabled = true;
        r.splitterTimeLimit = 1;
    });
    view.saveAnswers.push_back(inFolder("talk.wav"));
    controller.StartClick();
    clock.advanceSeconds(2);
    // Two seconds have passed against a limit of 1, and the cut is made when a block is processed,
    // not when the clock moves.
    feedAndProcess(1, 100);
    ASSERT_EQ(state().partCounter, 1);
    controller.StopClick();
    view.saveAnswers.push_back(inFolder("other.wav"));
    controller.StartClick();
    EXPECT_EQ(view.dialogs.size(), 2u);
    // The files so far are talk.wav, its part 1 and other.wav. The stop was still pending at the
    // second click, so the click itself had to finish part 1.
    ASSERT_EQ(writers.files.size(), 3u);
    EXPECT_TRUE(file(1).finished);  // talk_part1.wav
    EXPECT_EQ(file(2).path, inFolder("other.wav"));

    clock.advanceSeconds(2);
    feedAndProcess(1, 100);
    ASSERT_EQ(writers.files.size(), 4u);
    // Part 1, not part 2: the count begins again with the new recording.
    EXPECT_EQ(file(3).path, inFolder("other_part1.wav"));
}

// A part takes its name from the running recording, not from the present setting. Asking for a new
// name here would bring up a dialog in the middle of processing a block.
TEST_F(CoreController, SplitAfterAutoNamesWereSwitchedOffNeverOpensADialog) {
    settings.edit(SettingsPart::All, [&](Config& r) {
        r.splitterEnabled = true;
        r.splitterTimeLimit = 1;
    });
    startAutoNamed();
    settings.edit(SettingsPart::All, [&](Config& r) {
        r.autoNameEnabled = false;
    });  // changed in the settings dialog during the recording
    clock.advanceSeconds(2);
    feedAndProcess(1, 100);
    EXPECT_TRUE(view.dialogs.empty());
    ASSERT_EQ(writers.files.size(), 2u);
    EXPECT_EQ(file(1).path, inFolder("take_part1.wav"));
    // The only block fed is in the new part: the cut is made before the block that triggers it is
    // written.
    EXPECT_EQ(file(1).data.size(), kBlock);
}

// A limit of -5 acts like a short positive one: no new file after half a second, one new file once
// a full second has been added. Taken as it stands, it would be exceeded at the first block.
TEST_F(CoreController, NegativeSplitLimitDoesNotCutAtEveryBlock) {
    settings.edit(SettingsPart::All, [&](Config& r) {
        r.splitterEnabled = true;
        r.splitterTimeLimit = -5;
    });
    startAutoNamed();
    feedAndProcess(1, 100);
    clock.advanceSeconds(0.5);
    feedAndProcess(1, 100);
    EXPECT_EQ(writers.files.size(), 1u);
    clock.advanceSeconds(0.5);
    feedAndProcess(1, 100);
    EXPECT_EQ(writers.files.size(), 2u);
}

TEST_F(CoreController, StopMakesTheRecordingThePlayFile) {
    startAutoNamed();
    controller.StopClick();
    // lastFileName is checked after this block because the file is finished by the block, not by
    // the click.
    feedAndProcess(1, 100);
    EXPECT_EQ(state().lastFileName, inFolder("take.wav"));
    EXPECT_TRUE(file(0).finished);
}

TEST_F(CoreController, DestroyingTheControllerFinishesAnOpenFile) {
    // A shared reference kept outside the scope, so that the file's record can still be examined
    // after the controller is gone.
    std::shared_ptr<WrittenFile> written;
    {
        RecordingController local(settings, format, view, messages, clock, writers);
        settings.edit(SettingsPart::All, [&](Config& r) { r.autoNameEnabled = true; });
        local.StartClick();
        ASSERT_EQ(writers.files.size(), 1u);
        written = writers.files[0];
        // Shows that the file is still open just before the scope ends, so only the destructor can
        // have finished it.
        EXPECT_FALSE(written->finished);
    }
    EXPECT_TRUE(written->finished);
}

// Keeps the calls in order, so one comparison checks which calls came, how often and in what
// sequence.
class FakePlayback : public PlaybackControl {
public:
    void pausePlayback() override { calls.push_back("pause"); }
    void resumePlayback() override { calls.push_back("resume"); }
    void stopPlayback() override { calls.push_back("stop"); }
    std::vector<std::string> calls;
};

TEST_F(CoreController, TransportButtonsReachThePlayerInPlaybackMode) {
    FakePlayback player;
    controller.setPlayback(&player);
    // Set by hand: no playback is started, the mode alone decides where the buttons go.
    state().transportMode = kPlaybackMode;
    settings.edit(SettingsPart::All, [&](Config& r) { r.mixerRecord = 1234; });
    // The knob and the time start from values other than those expected at the end, so that
    // resetting them is visible.
    view.knob = 60000;
    view.time = "00:01:02";
    controller.pauseClick();
    controller.pauseClick();
    controller.StopClick();
    EXPECT_EQ(player.calls, (std::vector<std::string>{"pause", "resume", "stop"}));
    // Stopping playback returns to the recording mode at once: the knob takes the recording level
    // from the settings and the time is cleared.
    EXPECT_EQ(state().transportMode, kRecordingMode);
    EXPECT_EQ(view.knob, 1234);
    EXPECT_EQ(view.time, "00:00:00");
    // A stop request left set here would be waiting for the next recording's blocks.
    EXPECT_FALSE(state().stopRequested);
    EXPECT_TRUE(view.buttonEnabled(TransportButton::Play));
    EXPECT_TRUE(view.buttonEnabled(TransportButton::Record));
}

// A disk that is full.
class FullDisk : public FreeSpace {
public:
    // Zero is a known amount, which differs from an empty optional holding no amount.
    std::optional<uint64_t> freeBytes(const std::string&) const override { return 0; }
};

// The disk watch ends the recording: one message, which says what the file holds, whether or
// not its end could still be written.
TEST_F(CoreController, FullDiskEndsTheRecordingWithOneMessageSayingWhatTheFileHolds) {
    struct Case {
        bool finishFails;
        std::string fileHolds;
    };
    const std::vector<Case> cases = {
        {false, "Everything recorded so far is in the file \"" + inFolder("take.wav") + "\"."},
        {true, "The file \"" + inFolder("take.wav") +
                   "\" holds everything recorded except its last moments, which could not be "
                   "written: Can not correct file header."},
    };
    FullDisk disk;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.finishFails);
        // Both expected messages name take.wav, and a name already taken would get a suffix, so
        // the previous case's file has to go.
        std::filesystem::remove(inFolder("take.wav"));
        messages.shown.clear();
        writers.failFinish = c.finishFails;
        startAutoNamed();
        // One block is recorded before the full disk is connected, so the recording is under way
        // when the watch looks.
        feedAndProcess(1, 100);
        processor.setFreeSpace(&disk);
        clock.ms += 1000;  // the watch asks once a second
        feedAndProcess(1, 100);
        // Disconnected again so that the next case can start and record its first block.
        processor.setFreeSpace(nullptr);
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text,
                  "Recording stopped: the disk is almost full (0.0 MB left). " + c.fileHolds);
        EXPECT_EQ(messages.shown[0].icon, MessageIcon::Warning);
        EXPECT_EQ(view.status, "Ready!");
        EXPECT_FALSE(state().activeWriter);
        // Another block after the end must not bring the message a second time.
        feedAndProcess(1, 100);
        EXPECT_EQ(messages.shown.size(), 1u);
    }
}

}  // namespace
