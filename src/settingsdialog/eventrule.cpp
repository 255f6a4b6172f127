/*
 * Sets the dialog's controls with their Qt signals blocked, then calls the handler passed in, if
 * there is one and the state really changed. Each blocker that precedes a handler sits in its own
 * inner scope, so signals work again while the handler runs. Lists and text edits take no handler.
 */
#include "settingsdialog/eventrule.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalBlocker>
#include <algorithm>

void setCheckedFromCode(QAbstractButton* button, bool checked, const ControlHandler& click) {
    if (button->isChecked() == checked) return;
    {
        const QSignalBlocker quiet(button);
        button->setChecked(checked);
    }
    if (click) click();
}

void chooseFromCode(QAbstractButton* radio, const ControlHandler& click) {
    setCheckedFromCode(radio, true, click);
}

void selectFromCode(QComboBox* list, int index) {
    const QSignalBlocker quiet(list);
    list->setCurrentIndex(index >= 0 && index < list->count() ? index : -1);
}

void selectFromCode(QListWidget* list, int index) {
    const QSignalBlocker quiet(list);
    if (index >= 0 && index < list->count()) {
        list->setCurrentRow(index);
    } else {
        // Clears the current row and the highlight separately, since Qt keeps them as two states.
        list->setCurrentRow(-1);
        list->clearSelection();
    }
}

void setPositionFromCode(QAbstractSlider* slider, int position, const ControlHandler& change) {
    const int clamped = std::clamp(position, slider->minimum(), slider->maximum());
    // Compared after clamping: with a range of 0 to 8 and the bar at 8, asking for 12 changes
    // nothing.
    if (clamped == slider->value()) return;
    {
        const QSignalBlocker quiet(slider);
        slider->setValue(clamped);
    }
    if (change) change();
}

void setTextFromCode(QLineEdit* edit, const QString& text) {
    const QSignalBlocker quiet(edit);
    edit->setText(text);
}
