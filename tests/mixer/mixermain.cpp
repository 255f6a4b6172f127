// The sound-server mixer tests' entry: change notices and capture notifications reach the main
// thread through Qt's event loop, so a QCoreApplication must exist.

#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
