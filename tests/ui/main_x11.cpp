#include <gtest/gtest.h>
#include <QApplication>

// Hot keys need a real X server: scripts/test provides a private Xvfb in DISPLAY. Without one
// the tests run offscreen and skip.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
