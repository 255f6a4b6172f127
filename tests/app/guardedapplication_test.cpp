// The top-level error handler: an error that escapes a handler (a timer's, a queued call's, a
// button's) is shown in one error box after the handler has returned, and the event loop goes on.

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/guardedapplication.h"

namespace {

GuardedApplication& app() {
    return *static_cast<GuardedApplication*>(QCoreApplication::instance());
}

// Runs queued calls until done() or a (generous) number of rounds passed.
void pumpUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 1000 && !done(); ++i) QCoreApplication::processEvents();
}

class DispatchGuard : public ::testing::Test {
protected:
    void SetUp() override {
        app().setReporter([this](const std::string& message) {
            shown.push_back(message);
            if (whileOpen) {
                auto inBox = std::move(whileOpen);
                inBox();
            }
        });
    }
    void TearDown() override { app().setReporter(nullptr); }

    std::vector<std::string> shown;
    // Runs inside the first box, as the box's own event loop would serve events.
    std::function<void()> whileOpen;
};

TEST_F(DispatchGuard, AnErrorFromATimerShowsOneBoxAfterItsHandlerAndTheLoopGoesOn) {
    int ticks = 0;
    QTimer failing;
    failing.setInterval(0);
    QObject::connect(&failing, &QTimer::timeout, [&] {
        ++ticks;
        if (ticks == 1)
            throw std::runtime_error(
                "Opening the recording stream failed: no sound server is running");
        if (ticks == 3) failing.stop();
    });
    failing.start();
    pumpUntil([&] { return ticks == 3 && !shown.empty(); });
    EXPECT_EQ(ticks, 3) << "the timer runs on after its failing tick";
    EXPECT_EQ(shown, std::vector<std::string>{
                         "Opening the recording stream failed: no sound server is running"});
}

TEST_F(DispatchGuard, TheBoxOpensOnlyOnceTheFailingDispatchHasReturned) {
    QPushButton button;
    QObject::connect(&button, &QPushButton::clicked, [] {
        throw std::runtime_error(
            "Listing the recording devices failed: the connection to the sound server was lost");
    });
    button.resize(80, 24);
    QTest::mouseClick(&button, Qt::LeftButton);  // dispatched at once, inside this call
    EXPECT_TRUE(shown.empty()) << "no box inside the failing handler";
    pumpUntil([&] { return !shown.empty(); });
    EXPECT_EQ(
        shown,
        std::vector<std::string>{
            "Listing the recording devices failed: the connection to the sound server was lost"});
}

TEST_F(DispatchGuard, ErrorsWhileABoxIsOpenFollowItOnceEachAndARepeatIsNotShownAgain) {
    const auto throwLater = [](const char* text) {
        QMetaObject::invokeMethod(
            &app(), [text] { throw std::runtime_error(text); }, Qt::QueuedConnection);
    };
    int served = 0;
    whileOpen = [&] {
        // The same error again (a handler that fails on every tick), then two others.
        throwLater("first");
        throwLater("second");
        throwLater("first");
        throwLater("third");
        QMetaObject::invokeMethod(
            &app(), [&] { ++served; }, Qt::QueuedConnection);
        pumpUntil([&] { return served == 1; });
        EXPECT_EQ(shown.size(), 1u) << "no box opens over the open one";
    };
    throwLater("first");
    pumpUntil([&] { return shown.size() >= 3 && served == 1; });
    EXPECT_EQ(shown, (std::vector<std::string>{"first", "second", "third"}));
}

TEST_F(DispatchGuard, AnErrorThatIsNoStandardExceptionIsShownToo) {
    QMetaObject::invokeMethod(
        &app(), [] { throw 42; }, Qt::QueuedConnection);
    pumpUntil([&] { return !shown.empty(); });
    EXPECT_EQ(shown, std::vector<std::string>{"Unknown error"});
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    GuardedApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
