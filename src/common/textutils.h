#pragma once
// Small text helpers: the elapsed-time text, file and folder names, an error's text.

#include <cstdint>
#include <exception>
#include <string>

// A time span as "hh:nn:ss"; hours count within a day (25 h shows "01:00:00").
std::string timetext(int64_t seconds);

// fileName without the extension of its last path component.
std::string stripext(const std::string& fileName);

// folder with exactly one '/' at its end; an empty folder stays empty.
std::string withTrailingSlash(std::string folder);

// The message of a caught exception (what() of a std::exception), "unknown error" for others.
std::string exceptionText(const std::exception_ptr& error);
