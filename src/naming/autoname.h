#pragma once
// Automatic file names from the auto-name expression: date, time and counter tokens replaced
// by the current values. Main thread only (reads and advances the settings' autoNameCounter).

#include <cstdint>
#include <string>

#include "common/clock.h"

class Settings;

// The expression with every token replaced, in the order YY, MM, DD, YS, MN, DW, HH, NN, SS,
// NUM, each over the result of the previous step; NUM is `number` padded to three characters.
// Path separators ('/' and '\\') become '_', so the result is one name inside a folder. This is
// also what the naming dialog's Test button shows (followed by ".mp3").
std::string expandAutoName(const std::string& expression, const LocalDateTime& time,
                           int32_t number);

// True when the expression contains "NUM" (its counter advances with every name).
bool usesCounter(const std::string& expression);

// The name for a new recording from the settings' autoNameExpression at clock's local time,
// followed by a single "." (the caller appends the extension). NUM is autoNameNumber +
// autoNameCounter; the counter advances when the expression contains "NUM".
std::string getautoname(Settings& settings, const Clock& clock);

// The full path folder + '/' + getautoname() + extension that names nothing existing (a link,
// even a dangling one, or any other kind of entry counts as taken): when the name is taken, an expression whose result depends on NUM takes the next number, any other
// gets "_1", "_2", ... before the extension. folder has no trailing '/'.
std::string freeAutoNamePath(Settings& settings, const Clock& clock, const std::string& folder,
                             const std::string& extension);
