/*
 * Converts a schedule entry to the name and attributes of its XML element and back. The reader
 * takes start, minutes and repeat in that order and stops at the first one missing or malformed,
 * with the reason in why; an entry comes back only when all three are good, and why is then left
 * untouched.
 */
#include "settings/schedulelines.h"

#include <cerrno>
#include <cstdlib>

std::string scheduleElementText(const ScheduleEntry& entry) {
    return "schedule start=\"" + formatWallMinute(entry.start) + "\" minutes=\"" +
           std::to_string(entry.minutes) + "\" repeat=\"" + repeatName(entry.repeat) + "\"";
}

std::optional<ScheduleEntry> scheduleFromAttributes(const std::optional<std::string>& start,
                                                    const std::optional<std::string>& minutes,
                                                    const std::optional<std::string>& repeat,
                                                    std::string& why) {
    ScheduleEntry entry;
    const std::optional<WallMinute> at = start ? parseWallMinute(*start) : std::nullopt;
    if (!at) {
        why =
            start ? "start \"" + *start + "\" is not a date and time YYYY-MM-DDTHH:MM" : "no start";
        return std::nullopt;
    }
    entry.start = *at;
    if (!minutes) {
        why = "no length in minutes";
        return std::nullopt;
    }
    const char* text = minutes->c_str();
    char* end = nullptr;
    // strtol does not clear errno on success, so an earlier ERANGE would reject a good number.
    errno = 0;
    const long length = std::strtol(text, &end, 10);
    // The last test refuses what strtol would let pass, such as " 90" or "+90"; the one on end
    // refuses "90x".
    if (minutes->empty() || *end != '\0' || errno == ERANGE || length < kMinScheduleMinutes ||
        length > kMaxScheduleMinutes || !(*text >= '0' && *text <= '9')) {
        why = "length \"" + *minutes + "\" is not a number of minutes from " +
              std::to_string(kMinScheduleMinutes) + " to " + std::to_string(kMaxScheduleMinutes);
        return std::nullopt;
    }
    // The range check above was made on the long, before narrowing.
    entry.minutes = static_cast<int32_t>(length);
    // A missing and an unknown name both leave rule empty; only the message tells them apart.
    const std::optional<Repeat> rule = repeat ? repeatFromName(*repeat) : std::nullopt;
    if (!rule) {
        why = repeat ? "repeat \"" + *repeat + "\" is none of none, daily, weekdays, weekly"
                     : "no repeat";
        return std::nullopt;
    }
    entry.repeat = *rule;
    return entry;
}
