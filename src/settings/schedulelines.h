#pragma once
// The schedule lines of kvr.xml: <schedule start="YYYY-MM-DDTHH:MM" minutes="N"
// repeat="none|daily|weekdays|weekly"/>, one per entry, after every other line.

#include <optional>
#include <string>

#include "schedule/schedule.h"

// The line's element and attributes, without indent or line end:
// schedule start="2026-05-10T09:00" minutes="60" repeat="none"
std::string scheduleElementText(const ScheduleEntry& entry);

// The entry a line's attribute values (nothing for a missing one) describe, or nothing with
// the reason in why when the start does not parse or the length or repeat is out of range.
std::optional<ScheduleEntry> scheduleFromAttributes(const std::optional<std::string>& start,
                                                    const std::optional<std::string>& minutes,
                                                    const std::optional<std::string>& repeat,
                                                    std::string& why);
