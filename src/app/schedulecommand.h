#pragma once
// kestrova --schedule: the entry goes to the running instance, which adds it to its schedule
// (and stores it), or, when none runs, straight into the stored settings. Needs no display.

#include "schedule/schedule.h"

// Returns the exit status: 0 once the entry is added, 1 when a running instance did not take it
// or the settings could not be written (told on standard error).
int addScheduledRecording(int argc, char** argv, const ScheduleEntry& entry);
