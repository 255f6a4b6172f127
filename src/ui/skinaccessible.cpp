#include "ui/skinaccessible.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QAbstractItemView>
#include <QComboBox>
#include <QSlider>

#include "ui/timedisplay.h"
#include "ui/levelknob.h"
#include "ui/levelmeter.h"
#include "ui/skinbutton.h"
#include "ui/skinlabel.h"

namespace {

class SkinButtonAccessible : public QAccessibleWidget {
public:
    explicit SkinButtonAccessible(SkinButton* button)
        : QAccessibleWidget(button, QAccessible::Button) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        // The skin's own enabled state: the widget stays enabled for hovering.
        if (!button()->buttonEnabled()) state.disabled = true;
        state.pressed = button()->isDown();
        return state;
    }
    QStringList actionNames() const override {
        return QStringList(pressAction()) + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& actionName) override {
        if (actionName == pressAction()) {
            button()->press();  // a disabled button refuses it, as it refuses a click
            return;
        }
        QAccessibleWidget::doAction(actionName);
    }

private:
    SkinButton* button() const { return static_cast<SkinButton*>(widget()); }
};

// Percent of a control's range, to one decimal place (the level a desktop's sound settings
// show for the same source).
double percentOf(int value, int min, int max) {
    if (max <= min) return 0;
    return qRound(double(value - min) * 1000 / (max - min)) / 10.0;
}

int fromPercent(double percent, int min, int max) {
    return min + qRound(qBound(0.0, percent, 100.0) * (max - min) / 100);
}

QString percentText(double percent) {
    return QString::number(percent, 'f', percent == qRound(percent) ? 0 : 1) + u'%';
}

// The knob and a slider seen alike.
int lowOf(const LevelKnob* knob) {
    return knob->min();
}
int highOf(const LevelKnob* knob) {
    return knob->max();
}
int valueOf(const LevelKnob* knob) {
    return knob->position();
}
int lowOf(const QSlider* slider) {
    return slider->minimum();
}
int highOf(const QSlider* slider) {
    return slider->maximum();
}
int valueOf(const QSlider* slider) {
    return slider->value();
}

// A control the user sets, read and set in percent of its range: the level knob, and the
// PercentSliders (the VOX threshold). Screen readers step it with
// the Increase and Decrease actions that come with every value.
template <typename Control>
class PercentAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit PercentAccessible(Control* control) : QAccessibleWidget(control, QAccessible::Slider) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return percentText(percent());
        return QAccessibleWidget::text(t);
    }
    QVariant currentValue() const override { return percent(); }
    QVariant maximumValue() const override { return 100.0; }
    QVariant minimumValue() const override { return 0.0; }
    void setCurrentValue(const QVariant& value) override {
        set(fromPercent(value.toDouble(), lowOf(control()), highOf(control())));
    }
    QVariant minimumStepSize() const override {
        const int range = highOf(control()) - lowOf(control());
        return range > 0 ? 100.0 * step() / range : 0.0;
    }

private:
    Control* control() const { return static_cast<Control*>(widget()); }
    double percent() const {
        return percentOf(valueOf(control()), lowOf(control()), highOf(control()));
    }
    void set(int value);
    int step() const;
};

template <>
void PercentAccessible<LevelKnob>::set(int value) {
    control()->turnTo(value);  // as a turn by hand: the level goes to the server
}

template <>
int PercentAccessible<LevelKnob>::step() const {
    return control()->stepSize();
}

template <>
void PercentAccessible<QSlider>::set(int value) {
    control()->setValue(value);  // runs the slider's handler, as a drag does
}

template <>
int PercentAccessible<QSlider>::step() const {
    return control()->singleStep();
}

// The needle meters only show: a level in percent of full scale in their description, and no
// value (a value would bring Increase and Decrease actions with it, which a meter cannot do).
class MeterAccessible : public QAccessibleWidget {
public:
    explicit MeterAccessible(LevelMeter* meter)
        : QAccessibleWidget(meter, QAccessible::ProgressBar) {}
    QString text(QAccessible::Text t) const override {
        const auto* meter = static_cast<LevelMeter*>(widget());
        const QString level =
            percentText(percentOf(meter->position(), meter->min(), meter->max()));
        if (t == QAccessible::Value) return level;
        if (t == QAccessible::Description) {
            const QString hint = QAccessibleWidget::text(t);
            return hint.isEmpty() ? level : hint + QStringLiteral(": ") + level;
        }
        return QAccessibleWidget::text(t);
    }
};

// A list box named by its label. Qt names a list box on Linux by the item shown ("44100"),
// leaving its label to a relation that screen readers do not all follow: here its name is its
// accessible name, else its label's text, and the item shown is its value. The open list is
// its one child, as in Qt's own.
class ComboAccessible : public QAccessibleWidget {
public:
    explicit ComboAccessible(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {
        addControllingSignal(QStringLiteral("activated(int)"));
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return box()->currentText();
        if (t == QAccessible::Name) {
            QString name = QAccessibleWidget::text(t);  // accessibleName, else the label's text
            if (name.endsWith(u':')) name.chop(1);
            return name.isEmpty() ? box()->currentText() : name;
        }
        return QAccessibleWidget::text(t);
    }
    int childCount() const override { return box()->view() ? 1 : 0; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 && box()->view() ? QAccessible::queryAccessibleInterface(box()->view())
                                           : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child && box()->view() && child->object() == box()->view() ? 0 : -1;
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        state.expanded = box()->view() && box()->view()->isVisible();
        return state;
    }
    QStringList actionNames() const override {
        return QStringList(showMenuAction()) + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& actionName) override {
        if (actionName == showMenuAction() || actionName == pressAction()) {
            box()->showPopup();
            return;
        }
        QAccessibleWidget::doAction(actionName);
    }

private:
    QComboBox* box() const { return static_cast<QComboBox*>(widget()); }
};

// The labels and the time display: read as the text they show.
template <typename Control>
class TextAccessible : public QAccessibleWidget {
public:
    explicit TextAccessible(Control* control) : QAccessibleWidget(control, QAccessible::StaticText) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            const QString shown = static_cast<Control*>(widget())->text();
            if (!shown.trimmed().isEmpty()) return shown;
        }
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* skinFactory(const QString& className, QObject* object) {
    if (!object || !object->isWidgetType()) return nullptr;
    if (className == QLatin1String("SkinButton"))
        return new SkinButtonAccessible(static_cast<SkinButton*>(object));
    if (className == QLatin1String("LevelKnob"))
        return new PercentAccessible<LevelKnob>(static_cast<LevelKnob*>(object));
    if (className == QLatin1String("LevelMeter"))
        return new MeterAccessible(static_cast<LevelMeter*>(object));
    if (className == QLatin1String("QComboBox"))
        return new ComboAccessible(static_cast<QComboBox*>(object));
    if (className == QLatin1String("PercentSlider"))
        return new PercentAccessible<QSlider>(static_cast<QSlider*>(object));
    if (className == QLatin1String("SkinLabel"))
        return new TextAccessible<SkinLabel>(static_cast<SkinLabel*>(object));
    if (className == QLatin1String("TimeDisplay"))
        return new TextAccessible<TimeDisplay>(static_cast<TimeDisplay*>(object));
    return nullptr;
}

}  // namespace

void installSkinAccessibility() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(skinFactory);
}
