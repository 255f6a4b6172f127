// Error texts and codes of the capture layer, and the limits checked before any server call.

#include <gtest/gtest.h>

#include <string>

#include "soundserver/soundservererror.h"
#include "capture/notifyevents.h"
#include "soundserver/pulseconnection.h"
#include "capture/blocknotifier.h"

namespace {

struct ErrorCase {
    int32_t code;
    const char* hex;
    const char* text;
};

void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.hex;
}

class CaptureErrorTextTest : public ::testing::TestWithParam<ErrorCase> {};

INSTANTIATE_TEST_SUITE_P(
    Capture, CaptureErrorTextTest,
    ::testing::Values(
        ErrorCase{DSERR_BADFORMAT, "88780064", "The specified WAVE format is not supported"},
        ErrorCase{DSERR_NODRIVER, "88780078", "No sound driver is available for use"},
        ErrorCase{DSERR_ALLOCATED, "8878000A",
                  "The call failed because resources (such as a priority level) were already "
                  "being used by another caller."},
        ErrorCase{DSERR_INVALIDPARAM, "80070057",
                  "An invalid parameter was passed to the returning function."},
        ErrorCase{DSERR_GENERIC, "80004005",
                  "An undetermined error occured inside the DSound subsystem"},
        ErrorCase{DSERR_OUTOFMEMORY, "8007000E",
                  "The DSound subsystem couldn't allocate sufficient memory to complete the "
                  "caller's request."},
        ErrorCase{DSERR_UNINITIALIZED, "887800AA",
                  "The Initialize() member on the Direct Sound Object has not been called or "
                  "called successfully before calls to other members."},
        // Success codes other than 0 are failures too; unknown codes get the fallback text.
        ErrorCase{1, "1", "Unrecognized error value."},
        ErrorCase{0x7FFFFFFF, "7FFFFFFF", "Unrecognized error value."},
        ErrorCase{static_cast<int32_t>(0x88780001u), "88780001", "Unrecognized error value."}),
    [](const auto& testCase) { return std::string("Code") + testCase.param.hex; });

TEST_P(CaptureErrorTextTest, CheckResultRaisesWithCodeAndText) {
    const ErrorCase& c = GetParam();
    try {
        CheckResult(c.code);
        FAIL() << "no error raised";
    } catch (const SoundServerError& error) {
        EXPECT_EQ(error.ErrorCode(), c.code);
        EXPECT_EQ(std::string(error.what()),
                  std::string("Sound server call failed: ") + c.hex + "\r" + c.text);
    }
}

TEST(CaptureErrorText, ZeroIsSuccess) {
    EXPECT_NO_THROW(CheckResult(DS_OK));
}

TEST(CaptureErrorText, SoundServerErrorIsACodedError) {
    try {
        CheckResult(DSERR_BADFORMAT);
    } catch (const CodedError& error) {
        EXPECT_EQ(error.ErrorCode(), DSERR_BADFORMAT);
        return;
    }
    FAIL() << "not raised as CodedError";
}

struct PulseCase {
    int error;
    int32_t code;
};

void PrintTo(const PulseCase& c, std::ostream* os) {
    *os << "PA error " << c.error;
}

class CapturePulseErrorTest : public ::testing::TestWithParam<PulseCase> {};

INSTANTIATE_TEST_SUITE_P(Capture, CapturePulseErrorTest,
                         ::testing::Values(PulseCase{PA_ERR_CONNECTIONREFUSED, DSERR_NODRIVER},
                                           PulseCase{PA_ERR_NOENTITY, DSERR_NODRIVER},
                                           PulseCase{PA_ERR_CONNECTIONTERMINATED, DSERR_NODRIVER},
                                           PulseCase{PA_ERR_NOTSUPPORTED, DSERR_BADFORMAT},
                                           PulseCase{PA_ERR_BUSY, DSERR_ALLOCATED},
                                           PulseCase{PA_ERR_INVALID, DSERR_INVALIDPARAM},
                                           PulseCase{PA_ERR_PROTOCOL, DSERR_GENERIC},
                                           PulseCase{PA_ERR_ACCESS, DSERR_GENERIC}));

// The table's code and text, then the server's own explanation.
TEST_P(CapturePulseErrorTest, MapsOntoTheResultTableAndAddsTheServersText) {
    EXPECT_EQ(resultForPulseError(GetParam().error), GetParam().code);
    try {
        throwPulseError(GetParam().error);
        FAIL() << "no error raised";
    } catch (const SoundServerError& error) {
        EXPECT_EQ(error.ErrorCode(), GetParam().code);
        EXPECT_EQ(std::string(error.what()),
                  soundServerErrorMessage(GetParam().code) + "\r" + pa_strerror(GetParam().error));
    }
}

TEST(CapturePulseError, FailureWithoutReasonIsGeneric) {
    try {
        throwPulseError(PA_OK);
        FAIL() << "no error raised";
    } catch (const SoundServerError& error) {
        EXPECT_EQ(error.ErrorCode(), DSERR_GENERIC);
        EXPECT_EQ(std::string(error.what()), soundServerErrorMessage(DSERR_GENERIC));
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

}  // namespace
