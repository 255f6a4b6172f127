#pragma once
// Counts the paint events a widget receives, to tell "redrawn at once" from "nothing happened".

#include <QEvent>
#include <QObject>
#include <QWidget>

class PaintTracker : public QObject {
public:
    explicit PaintTracker(QWidget* widget) : QObject(widget) { widget->installEventFilter(this); }
    int count() const { return m_count; }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++m_count;
        return false;
    }

private:
    int m_count = 0;
};
