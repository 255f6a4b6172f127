#include "ui/skinaccessible.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>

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

// A control with a value: the knob (which can be set) and the meters (which only show).
template <typename Control>
class ValueAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    ValueAccessible(Control* control, QAccessible::Role role)
        : QAccessibleWidget(control, role) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return QString::number(control()->position());
        return QAccessibleWidget::text(t);
    }
    QVariant currentValue() const override { return control()->position(); }
    QVariant maximumValue() const override { return control()->max(); }
    QVariant minimumValue() const override { return control()->min(); }
    void setCurrentValue(const QVariant& value) override;
    QVariant minimumStepSize() const override;

private:
    Control* control() const { return static_cast<Control*>(widget()); }
};

template <>
void ValueAccessible<LevelKnob>::setCurrentValue(const QVariant& value) {
    control()->turnTo(value.toInt());
}

template <>
QVariant ValueAccessible<LevelKnob>::minimumStepSize() const {
    return control()->stepSize();
}

template <>
void ValueAccessible<LevelMeter>::setCurrentValue(const QVariant&) {}  // it only shows

template <>
QVariant ValueAccessible<LevelMeter>::minimumStepSize() const {
    return 1;
}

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
        return new ValueAccessible<LevelKnob>(static_cast<LevelKnob*>(object),
                                              QAccessible::Slider);
    if (className == QLatin1String("LevelMeter"))
        return new ValueAccessible<LevelMeter>(static_cast<LevelMeter*>(object),
                                               QAccessible::ProgressBar);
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
