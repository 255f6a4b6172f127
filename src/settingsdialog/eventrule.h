#pragma once
// The one rule by which the settings dialog's controls run their handlers, kept here rather
// than left to which Qt signal happens to fire when:
// - a user's action runs the control's handler (check boxes and radio buttons on a click, lists
//   on choosing an item, track bars on a new position);
// - setting a check box or radio button from code runs its click handler exactly as a user's
//   click does, that is when its state changes (a click always changes it);
// - selecting a list item from code never runs the list's change handler;
// - moving a track bar from code runs its change handler only when the position, after clamping
//   to the bar's range, really differs from the old one.
// Every code path that sets a control goes through these functions, which keep Qt's own signals
// quiet, so a handler never runs twice or by accident. Main thread only.

#include <functional>

class QAbstractButton;
class QAbstractSlider;
class QComboBox;
class QListWidget;
class QLineEdit;
class QString;

using ControlHandler = std::function<void()>;

// Sets button's state; runs click when it changed.
void setCheckedFromCode(QAbstractButton* button, bool checked, const ControlHandler& click);
// Chooses a radio button (never un-chooses one: choosing another does that); runs click when it
// was not chosen before.
void chooseFromCode(QAbstractButton* radio, const ControlHandler& click);
// Selects item index (-1 or an index the list does not have: no selection). Runs nothing.
void selectFromCode(QComboBox* list, int index);
void selectFromCode(QListWidget* list, int index);
// Moves slider to position clamped to its range; runs change when the position changed.
void setPositionFromCode(QAbstractSlider* slider, int position, const ControlHandler& change);
// Replaces an edit's text without running its change handler.
void setTextFromCode(QLineEdit* edit, const QString& text);
