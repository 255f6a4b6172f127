/*
 * Stateless string helpers that return new strings and leave the caller's arguments untouched.
 */
#include "common/textutils.h"

#include <cstdio>

std::string timetext(int64_t seconds) {
    if (seconds < 0) seconds = 0;
    // 90061 s leaves 3661 here, shown as "01:01:01".
    const int64_t inDay = seconds % 86400;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(inDay / 3600),
                  static_cast<int>(inDay / 60 % 60), static_cast<int>(inDay % 60));
    return text;
}

std::string stripext(const std::string& fileName) {
    const auto slash = fileName.find_last_of('/');
    const auto dot = fileName.find_last_of('.');
    // A dot before the last slash belongs to a folder: "a.b/c" comes back whole, "a/b.c" gives
    // "a/b".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return fileName;
    return fileName.substr(0, dot);
}

std::string withTrailingSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

std::string exceptionText(const std::exception_ptr& error) {
    try {
        // Rethrown to recover the exception's type; error must not be null.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}
