// The main window offscreen (the mixer side is in mainwindowmixer_test.cpp): the close query's question and the end of the session, which
// finishes a recording without asking.

#include <gtest/gtest.h>
#include <QApplication>
#include <QTemporaryDir>

#include "app/mainwindow.h"
#include "core/recordingcontroller.h"

namespace {

// The window with its question answered by the test.
class AnsweringForm : public MainWindow {
public:
    using MainWindow::MainWindow;
    bool askYesNo(const std::string& text, const std::string& title, MessageIcon icon) override {
        questions.push_back(text);
        EXPECT_EQ(title, "Kestrova");
        EXPECT_EQ(icon, MessageIcon::Information);
        return answer;
    }
    std::vector<std::string> questions;
    bool answer = false;
};

struct CloseCase {
    const char* name;
    bool recording;
    bool voxListening;
    bool askOnExit;
    bool answer;
    bool sessionEnds;
    // What should happen:
    bool asked;
    bool closes;
};

void PrintTo(const CloseCase& c, std::ostream* out) {
    *out << c.name;
}

class ProgramCloseQuery : public ::testing::TestWithParam<CloseCase> {
protected:
    QTemporaryDir folder;
};

TEST_P(ProgramCloseQuery, AsksOnlyWhenItShouldAndEndsTheRecordingWhenItCloses) {
    const CloseCase& c = GetParam();
    const std::string dir = folder.path().toStdString() + "/";
    AnsweringForm form(SettingsFolders{dir, dir + "appdata/", ""});
    form.settings().edit(SettingsPart::All, [&](Config& r) { r.askOnExit = c.askOnExit; });
    form.answer = c.answer;
    form.show();
    RecordingState& state = form.controller().state();
    state.recordingActive = c.recording;
    state.voxArmed = c.voxListening;

    if (c.sessionEnds) {
        form.endSession();
    } else {
        form.close();
    }

    EXPECT_EQ(form.questions.size(), c.asked ? 1u : 0u);
    if (c.asked) {
        ASSERT_FALSE(form.questions.empty());
        EXPECT_EQ(form.questions[0], "Do you want to stop recording and exit?");
    }
    EXPECT_EQ(form.isVisible(), !c.closes);
    // Closing ends the recording; staying open leaves it running.
    EXPECT_EQ(state.recordingActive, c.recording && !c.closes);
}

INSTANTIATE_TEST_SUITE_P(
    Program, ProgramCloseQuery,
    ::testing::Values(
        CloseCase{"Idle", false, false, true, false, false, false, true},
        CloseCase{"RecordingAnswerNo", true, false, true, false, false, true, false},
        CloseCase{"RecordingAnswerYes", true, false, true, true, false, true, true},
        CloseCase{"VoxListeningAnswerNo", false, true, true, false, false, true, false},
        CloseCase{"RecordingWithoutAsking", true, false, false, false, false, false, true},
        CloseCase{"SessionEndsWhileRecording", true, false, true, false, true, false, true},
        CloseCase{"SessionEndsWhileListening", false, true, true, false, true, false, true}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The window asks the login manager to hold off suspend while it records: never the
    // machine's own.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/kestrova-no-system-bus");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
