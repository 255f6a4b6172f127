// Error texts of the capture layer, and the limits checked before any server call.

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "capture/blocknotifier.h"
#include "capture/notifyevents.h"
#include "logcapture.h"
#include "soundserver/callbackbarrier.h"
#include "soundserver/pulseconnection.h"
#include "soundserver/soundservererror.h"

namespace {

struct PulseCase {
    const char* name;
    int error;
    SoundError kind;
    const char* words;  // what the user reads after "failed: "
};

void PrintTo(const PulseCase& c, std::ostream* os) {
    *os << c.name;
}

class CapturePulseErrorTest : public ::testing::TestWithParam<PulseCase> {};

// Each libpulse error keeps its own meaning: a timeout is not a refusal, a lost server is not a
// missing one.
INSTANTIATE_TEST_SUITE_P(
    Capture, CapturePulseErrorTest,
    ::testing::Values(
        PulseCase{"NoServer", PA_ERR_CONNECTIONREFUSED, SoundError::NoServer,
                  "no sound server is running"},
        PulseCase{"ServerLost", PA_ERR_CONNECTIONTERMINATED, SoundError::ServerLost,
                  "the connection to the sound server was lost"},
        PulseCase{"NoSuchDevice", PA_ERR_NOENTITY, SoundError::NoSuchDevice,
                  "the sound server has no such device"},
        PulseCase{"DeviceGone", PA_ERR_KILLED, SoundError::DeviceGone, "the device went away"},
        PulseCase{"FormatRefused", PA_ERR_NOTSUPPORTED, SoundError::FormatRefused,
                  "the sound server does not take this sample format"},
        PulseCase{"Busy", PA_ERR_BUSY, SoundError::Busy, "the device is in use"},
        PulseCase{"TimedOut", PA_ERR_TIMEOUT, SoundError::TimedOut,
                  "the sound server did not answer in time"},
        PulseCase{"Refused", PA_ERR_ACCESS, SoundError::Refused, "the sound server refused access"},
        PulseCase{"Invalid", PA_ERR_INVALID, SoundError::InvalidArgument,
                  "a size or position was out of range"},
        PulseCase{"Protocol", PA_ERR_PROTOCOL, SoundError::Other,
                  "the sound server reported an error"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// The user reads what failed, in words, and the server's own text; the code is kept for the
// log and for callers that tell failures apart. No hex code, no Windows text, no carriage return.
TEST_P(CapturePulseErrorTest, SaysWhatFailedInWordsWithTheServersOwnText) {
    const PulseCase& c = GetParam();
    EXPECT_EQ(soundErrorForPulse(c.error), c.kind);
    try {
        throwPulseError(c.error, "Opening the recording stream");
        FAIL() << "no error raised";
    } catch (const SoundServerError& error) {
        EXPECT_EQ(error.kind(), c.kind);
        EXPECT_EQ(error.libraryCode(), c.error);
        EXPECT_EQ(error.libraryText(), pa_strerror(c.error));
        EXPECT_EQ(std::string(error.what()), std::string("Opening the recording stream failed: ") +
                                                 c.words + " (" + pa_strerror(c.error) + ")");
        EXPECT_EQ(std::string(error.what()).find('\r'), std::string::npos);
    }
}

TEST(CapturePulseError, FailureWithoutReasonIsOtherAndCarriesNoServerText) {
    EXPECT_EQ(soundErrorForPulse(PA_OK), SoundError::None);
    try {
        throwPulseError(PA_OK, "Listing the recording devices");
        FAIL() << "no error raised";
    } catch (const SoundServerError& error) {
        EXPECT_EQ(error.kind(), SoundError::Other);
        EXPECT_EQ(std::string(error.what()),
                  "Listing the recording devices failed: the sound server reported an error");
    }
}

// Our own checks (sizes, a call at the wrong time) carry no library text, and success raises
// nothing.
TEST(CaptureErrorText, OwnFailuresSayWhatFailedAndSuccessPasses) {
    EXPECT_NO_THROW(checkSound(SoundError::None, "Playing the file"));
    try {
        checkSound(SoundError::InvalidCall, "Switching the recording device");
        FAIL() << "no error raised";
    } catch (const SoundServerError& error) {
        EXPECT_EQ(error.kind(), SoundError::InvalidCall);
        EXPECT_EQ(error.libraryCode(), 0);
        EXPECT_STREQ(error.what(),
                     "Switching the recording device failed: it cannot be done at this moment");
    }
}

TEST(CaptureBlockNotifier, SixtyFourPositionsExceedTheLimit) {
    std::vector<uint32_t> offsets(64, 0);
    try {
        BlockNotifier thread(nullptr, nullptr, 64, offsets.data());
        FAIL() << "accepted 64 positions";
    } catch (const CaptureWrapperError& error) {
        EXPECT_STREQ(error.what(), "Notification positions exceed maximum of 64");
    }
}

TEST(CaptureNotifyEvents, EverySignalIsTakenOnceInOrderWithOneWakeUpPerBurst) {
    int wakes = 0;
    NotifyEvents events([&] { ++wakes; });
    for (int index : {3, 4, 3}) events.signal(index);
    EXPECT_EQ(wakes, 1) << "a burst wakes the receiver once";
    bool more = false;
    EXPECT_EQ(events.take(more), 3);
    EXPECT_TRUE(more);
    // Signalled while the receiver works: still one outstanding wake-up, nothing lost.
    events.signal(0);
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(events.take(more), 4);
    EXPECT_EQ(events.take(more), 3);
    EXPECT_EQ(events.take(more), 0);
    EXPECT_FALSE(more);
    EXPECT_EQ(events.take(more), NotifyEvents::kNone);
    // The queue was emptied: the next signal wakes again.
    events.signal(5);
    EXPECT_EQ(wakes, 2);
    events.stop();
    EXPECT_EQ(events.take(more), NotifyEvents::kStopped);
    events.signal(6);
    EXPECT_EQ(wakes, 2) << "no wake-up after stop";
    EXPECT_EQ(events.take(more), NotifyEvents::kStopped);  // stays stopped
}

// Whatever a callback's body throws stays in the callback: logged once as a sound-server
// failure of what the callback did, and libpulse's C code carries on as if it had returned.
TEST(CallbackBarrier, AnEscapingErrorIsLoggedOnceAndGoesNoFurther) {
    struct Case {
        const char* what;
        std::function<void()> body;
        const char* logged;
    };
    const std::vector<Case> cases = {
        {"readable", [] { throw std::bad_alloc(); },
         "readable failed inside a sound-server "
         "callback: std::bad_alloc"},
        {"sinkListed", [] { throw std::runtime_error("no room for the name"); },
         "sinkListed failed inside a sound-server callback: no room for the name"},
        {"ticked", [] { throw 7; }, "ticked failed inside a sound-server callback"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        bool after = false;
        callbackBarrier(c.what, c.body);
        after = true;  // reached: nothing unwound past the barrier
        EXPECT_TRUE(after);
        const auto found = log.find("kestrova.soundserver", QtWarningMsg, c.what);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].text, c.logged);
    }
    LogCapture quiet;
    int ran = 0;
    callbackBarrier("stateChanged", [&] { ++ran; });
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(quiet.find("", QtWarningMsg).empty()) << "a body that returns logs nothing";
}

}  // namespace
