// The capture layer when no sound server answers (this binary points libpulse at a server
// that does not exist).

#include <gtest/gtest.h>

#include "capture/capturesession.h"
#include "common/messageboxes.h"
#include "settings/settings.h"
#include "soundserver/soundservererror.h"

namespace {

// Answers questions with no and opens no window, so a test cannot hang on a dialog.
class SilentMessageBoxes : public MessageBoxes {
public:
    void showMessage(const std::string&, const std::string&, MessageIcon) override {}
    bool askYesNo(const std::string&, const std::string&, MessageIcon) override { return false; }
};

TEST(CaptureNoServer, EnumerationIsEmptyAndDoesNotRaise) {
    Settings settings;
    SilentMessageBoxes boxes;
    CaptureSession session(settings, boxes);
    // The lists are read after this call, so they show what an enumeration without a server leaves
    // behind.
    EXPECT_NO_THROW(session.enumerateDevices());
    EXPECT_TRUE(session.enumeratedCaptureDevices().empty());
    EXPECT_TRUE(session.captureDeviceList().empty());
}

TEST(CaptureNoServer, OpeningADeviceSaysNoServerRuns) {
    // An unset source and a named one must fail alike, with a text that names no device.
    for (const std::optional<std::string>& source :
         {std::optional<std::string>(), std::optional<std::string>("line")}) {
        try {
            CaptureDevice device(source);
            // Records the failure and goes on, so the second source is still tried; FAIL() would
            // leave the test here.
            ADD_FAILURE() << "opened a device without a server";
        } catch (const SoundServerError& error) {
            EXPECT_EQ(error.kind(), SoundError::NoServer);
            EXPECT_STREQ(error.what(),
                         "Opening the recording device failed: no sound server is running "
                         "(Connection refused)");
        }
    }
}

}  // namespace
