#pragma once
// libpulse calls our callbacks from its C code, which an exception must never unwind through.
// Every callback runs its body through callbackBarrier: an error escaping the body (a failed
// allocation, a bug) is logged as a sound-server failure of what the callback was doing, and
// libpulse carries on.

#include <exception>

// Logs what failed in a callback and why (null: an error that is no standard exception).
void logCallbackFailure(const char* what, const char* why) noexcept;

template <class Body>
void callbackBarrier(const char* what, Body&& body) noexcept {
    try {
        body();
    } catch (const std::exception& error) {
        logCallbackFailure(what, error.what());
    } catch (...) {
        logCallbackFailure(what, nullptr);
    }
}
