// The capture tests' entry: notifications reach the main thread through Qt's event loop, so a
// QCoreApplication must exist. KESTROVA_NO_SERVER builds point libpulse at a server that does
// not exist.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdlib>

int main(int argc, char** argv) {
#ifdef KESTROVA_NO_SERVER
    ::setenv("PULSE_SERVER", "unix:/nonexistent/kestrova-no-server/native", 1);
#endif
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
