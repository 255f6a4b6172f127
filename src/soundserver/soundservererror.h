#pragma once
// Errors of the capture layer: failed sound-server calls (SoundServerError, carrying the
// mapped result code) and failures of the wrapper itself (CaptureWrapperError).

#include <cstdint>
#include <stdexcept>
#include <string>

// Result codes, as signed 32-bit values. The sound server's failures are mapped onto these.
constexpr int32_t DS_OK = 0;
constexpr int32_t DSERR_UNSUPPORTED = static_cast<int32_t>(0x80004001u);
constexpr int32_t DSERR_GENERIC = static_cast<int32_t>(0x80004005u);
constexpr int32_t DSERR_NOAGGREGATION = static_cast<int32_t>(0x80040110u);
constexpr int32_t DSERR_OUTOFMEMORY = static_cast<int32_t>(0x8007000Eu);
constexpr int32_t DSERR_INVALIDPARAM = static_cast<int32_t>(0x80070057u);
constexpr int32_t DSERR_ALLOCATED = static_cast<int32_t>(0x8878000Au);
constexpr int32_t DSERR_CONTROLUNAVAIL = static_cast<int32_t>(0x8878001Eu);
constexpr int32_t DSERR_INVALIDCALL = static_cast<int32_t>(0x88780032u);
constexpr int32_t DSERR_PRIOLEVELNEEDED = static_cast<int32_t>(0x88780046u);
constexpr int32_t DSERR_BADFORMAT = static_cast<int32_t>(0x88780064u);
constexpr int32_t DSERR_NODRIVER = static_cast<int32_t>(0x88780078u);
constexpr int32_t DSERR_ALREADYINITIALIZED = static_cast<int32_t>(0x88780082u);
constexpr int32_t DSERR_BUFFERLOST = static_cast<int32_t>(0x88780096u);
constexpr int32_t DSERR_OTHERAPPHASPRIO = static_cast<int32_t>(0x887800A0u);
constexpr int32_t DSERR_UNINITIALIZED = static_cast<int32_t>(0x887800AAu);

// An error with a message and a signed 32-bit code.
class CodedError : public std::runtime_error {
public:
    CodedError(const std::string& message, int32_t code);
    int32_t ErrorCode() const { return code_; }

private:
    int32_t code_;
};

// A failed sound-server call; ErrorCode() is the mapped result code.
class SoundServerError : public CodedError {
public:
    using CodedError::CodedError;
};

// A failure of the wrapper itself (threads, events, notification positions). Message only.
class CaptureWrapperError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The table text for code, or "Unrecognized error value." for any code not in the table.
std::string soundServerErrorText(int32_t code);

// The message CheckResult raises: "Sound server call failed: " + code in upper-case hexadecimal
// without leading zeros + "\r" + the table text. A failure the sound server explained adds
// "\r" and the server's own text (see throwPulseError).
std::string soundServerErrorMessage(int32_t code);

// Returns for 0; raises SoundServerError for every other code, positive ones included.
void CheckResult(int32_t code);
