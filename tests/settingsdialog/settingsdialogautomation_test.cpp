// The Automation page's times reach a recording however the dialog is closed: set by typing,
// then the dialog closed with Escape, the window's close box or "&Close", then Record. The
// recording core runs on doubles (a clock the test moves, writers in memory).

#include <QCheckBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <functional>
#include <vector>

#include "../core/coredoubles.h"
#include "core/blockprocessor.h"
#include "core/recordingcontroller.h"
#include "settingsdialogfixture.h"

namespace {

constexpr uint32_t kBlock = 1000;  // 1/8 s of 8000 Hz stereo

class AutomationTimes : public SettingsDialogTest {
protected:
    void SetUp() override {
        SettingsDialogTest::SetUp();
        settings.edit(SettingsPart::All, [&](Config& r) {
            r.archiveDir = xdgConfig.path().toStdString() + "/";
            r.codecIndex = 2;
            r.autoNameEnabled = true;
            r.autoNameExpression = "take";
            r.voxEnabled = false;
        });
        processor.resetRing(&ring, layout);
        controller.showReady();
    }

    // A user's typing: the box's text replaced key by key.
    static void type(QSpinBox* box, const char* text) {
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, text);
    }

    // One block of 1/8 s, then the clock moves on by as much.
    void feedBlock() {
        ring.feed(stereoFrames(kBlock / 4, 100));
        processor.event();
        clock.ms += 125;
    }

    // Blocks until the recording has ended; the seconds of audio its file holds.
    double recordUntilStopped(int mostBlocks) {
        for (int i = 0; i < mostBlocks && controller.recordingInProgress(); ++i) feedBlock();
        EXPECT_FALSE(controller.recordingInProgress()) << "the recording did not end";
        return static_cast<double>(writers.files.back()->data.size()) / (kBlock * 8);
    }

    WaveFormat format{1, 2, 8000, 32000, 4, 16, 0};
    RingLayout layout{kBlock, kBlock * kRingBlocks, {}};
    FakeView view;
    FakeMessages messages;
    FakeClock clock;
    FakeWriters writers;
    ScriptedRing ring{layout};
    RecordingController controller{settings, format, view, messages, clock, writers};
    BlockProcessor processor{settings, format, view, clock, controller};
};

struct Closing {
    const char* name;
    std::function<void(SettingsDialog&)> close;
};

const std::vector<Closing> kClosings = {
    {"Escape", [](SettingsDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
    {"window close box", [](SettingsDialog& d) { d.close(); }},
    {"Close", [](SettingsDialog& d) { d.closebutton->click(); }},
};

// Each row starts from a new dialog over a record without auto-stop, as after start-up.
TEST_F(AutomationTimes, AutoStopTimeTypedThenDialogClosedStopsTheRecordingAndSaysSo) {
    for (const Closing& closing : kClosings) {
        SCOPED_TRACE(closing.name);
        settings.edit(SettingsPart::All, [](Config& r) {
            r.autoStopEnabled = false;
            r.autoStopSeconds = 0;
        });
        SettingsDialog& d = create();
        d.show();
        d.showPage(SettingsPage::Automation);
        d.autostop->click();
        type(d.stopmin, "0");
        type(d.stopsec, "10");
        closing.close(d);
        ASSERT_FALSE(d.isVisible());

        view.infos.clear();
        controller.StartClick();
        ASSERT_TRUE(controller.state().recordingActive);
        // Not at the first block: after the ten seconds and the block that passed them.
        const double seconds = recordUntilStopped(200);
        EXPECT_GE(seconds, 10.0);
        EXPECT_LE(seconds, 11.25);
        EXPECT_EQ(view.status, "Ready!");
        ASSERT_FALSE(view.infos.empty());
        EXPECT_EQ(view.infos.back(), "Stopped after 0:10");
        EXPECT_TRUE(messages.shown.empty());
    }
    // The next Record takes the note off the line again.
    dialog->autostop->click();
    controller.StartClick();
    EXPECT_EQ(view.infos.back(), "");
    controller.StopClick();
    feedBlock();
}

TEST_F(AutomationTimes, SplitTimeTypedThenDialogClosedSplitsTheRecording) {
    for (const Closing& closing : kClosings) {
        SCOPED_TRACE(closing.name);
        settings.edit(SettingsPart::All, [](Config& r) {
            r.splitterEnabled = false;
            r.splitterTimeLimit = 600;
        });
        SettingsDialog& d = create();
        d.show();
        d.showPage(SettingsPage::Automation);
        d.splitteron->click();
        type(d.timelimit, "0");
        type(d.timelimitsec, "3");
        closing.close(d);
        ASSERT_FALSE(d.isVisible());

        const size_t before = writers.files.size();
        controller.StartClick();
        // Ten seconds: a new part each time more than three whole seconds have passed.
        for (int i = 0; i < 80; ++i) feedBlock();
        controller.StopClick();
        feedBlock();
        ASSERT_EQ(writers.files.size() - before, 3u);
        EXPECT_GE(writers.files[before]->data.size(), 3u * 8 * kBlock);
        EXPECT_LE(writers.files[before]->data.size(), 4u * 8 * kBlock + kBlock);
    }
}

TEST_F(AutomationTimes, LongerAutoStopTimesReadAsMinutesAndSeconds) {
    SettingsDialog& d = create();
    d.show();
    d.autostop->click();
    type(d.stopmin, "12");
    type(d.stopsec, "5");
    QTest::keyClick(&d, Qt::Key_Escape);
    controller.StartClick();
    recordUntilStopped(8 * 800);
    EXPECT_EQ(view.infos.back(), "Stopped after 12:05");
}

}  // namespace
