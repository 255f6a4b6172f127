#include "naming/autoname.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "settings/settings.h"

namespace {

constexpr std::array<const char*, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                 "jul", "aug", "sep", "oct", "nov", "dec"};
constexpr std::array<const char*, 7> kWeekDays = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

std::string twoDigits(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

// Replaces every non-overlapping occurrence of token, scanning left to right.
void replaceAll(std::string& text, const std::string& token, const std::string& value) {
    std::string result;
    size_t from = 0;
    for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, from)) {
        result.append(text, from, at - from);
        result += value;
        from = at + token.size();
    }
    result.append(text, from, std::string::npos);
    text = std::move(result);
}

// Out-of-range fields (a clock that cannot be trusted) still give a name, never a crash.
const char* pick(const char* const* list, size_t count, int oneBased) {
    if (oneBased < 1 || static_cast<size_t>(oneBased) > count) return "";
    return list[oneBased - 1];
}

// Any entry of that name counts, whatever it is: a link (even one that leads nowhere), a
// folder, a pipe. The writer would refuse all of them but a regular file.
bool taken(const std::string& path) {
    std::error_code error;
    const auto status = std::filesystem::symlink_status(path, error);
    // A folder we cannot look into: the writer's creation will report it.
    return !error && std::filesystem::exists(status);
}

}  // namespace

bool usesCounter(const std::string& expression) {
    return expression.find("NUM") != std::string::npos;
}

std::string expandAutoName(const std::string& expression, const LocalDateTime& time,
                           int32_t number) {
    const std::string year = std::to_string(time.year);
    std::string num = std::to_string(static_cast<int64_t>(number));
    while (num.size() < 3) num.insert(num.begin(), '0');

    std::string text = expression;
    replaceAll(text, "YY", year);
    replaceAll(text, "MM", pick(kMonths.data(), kMonths.size(), time.month));
    replaceAll(text, "DD", twoDigits(time.day));
    replaceAll(text, "YS", year.size() >= 4 ? year.substr(2, 2) : year);
    replaceAll(text, "MN", twoDigits(time.month));
    replaceAll(text, "DW", pick(kWeekDays.data(), kWeekDays.size(), time.dayOfWeek));
    replaceAll(text, "HH", twoDigits(time.hour));
    replaceAll(text, "NN", twoDigits(time.minute));
    replaceAll(text, "SS", twoDigits(time.second));
    replaceAll(text, "NUM", num);

    // A hand-edited settings file can carry a separator; the name must stay inside its folder.
    for (char& c : text) {
        if (c == '/' || c == '\\') c = '_';
    }
    return text;
}

std::string getautoname(Settings& settings, const Clock& clock) {
    const Config& config = settings.record();
    // The sum is formed in 64 bits: start number and counter are both unchecked integers.
    const int64_t value = static_cast<int64_t>(config.autoNameNumber) + config.autoNameCounter;
    const int32_t number = static_cast<int32_t>(value);
    if (usesCounter(config.autoNameExpression)) settings.advanceNameCounter();
    return expandAutoName(config.autoNameExpression, clock.localNow(), number) + ".";
}

std::string freeAutoNamePath(Settings& settings, const Clock& clock, const std::string& folder,
                             const std::string& extension) {
    const Config& config = settings.record();
    const std::string prefix = folder + "/";
    std::string name = getautoname(settings, clock);
    if (!taken(prefix + name + extension)) return prefix + name + extension;

    // Only when NUM really reaches the name does a new number give a new name ("NUMM" does not).
    const LocalDateTime now = clock.localNow();
    const bool numberMatters = expandAutoName(config.autoNameExpression, now, 0) !=
                               expandAutoName(config.autoNameExpression, now, 1);
    if (numberMatters) {
        // Bounded so that a folder full of names cannot hang the recorder.
        for (int attempt = 0; attempt < 100000; ++attempt) {
            name = getautoname(settings, clock);
            if (!taken(prefix + name + extension)) return prefix + name + extension;
        }
    }
    // name ends with the "." that precedes the extension.
    const std::string stem = name.substr(0, name.size() - 1);
    for (int suffix = 1;; ++suffix) {
        const std::string path = prefix + stem + "_" + std::to_string(suffix) + "." + extension;
        if (!taken(path)) return path;
    }
}
