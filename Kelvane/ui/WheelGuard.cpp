/*
 * An event filter on the application sees widget events before the widgets do. On Polish it
 * narrows the focus policy of guarded controls; on Wheel it swallows a turn over an unfocused one
 * and sends a copy to the scroll area around it. Both steps ask wheelGuarded which widgets are
 * concerned.
 */
#include "Kelvane/ui/WheelGuard.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWidget>

namespace kelvane {
namespace {

// The focus may sit in a child of the control, so an ancestor of the focus widget counts as
// focused too.
bool holdsFocus(const QWidget* widget) {
    const QWidget* focus = QApplication::focusWidget();
    return widget->hasFocus() || (focus && widget->isAncestorOf(focus));
}

//! The nearest page around `widget` that scrolls (its scroll bar shown), if any.
QAbstractScrollArea* scrollingPage(QWidget* widget) {
    // An inner area whose content fits (both maxima 0) is passed over, so the next outer one that
    // can move gets the turn.
    for (QWidget* up = widget->parentWidget(); up && !up->isWindow(); up = up->parentWidget())
        if (auto* area = qobject_cast<QAbstractScrollArea*>(up))
            if (area->verticalScrollBar()->maximum() > 0 || area->horizontalScrollBar()->maximum() > 0) return area;
    return nullptr;
}

class WheelRule final : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!watched->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (event->type() == QEvent::Polish && wheelGuarded(widget)) {
            // A wheel turn would give the control the focus before anyone could ask.
            if ((widget->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus) widget->setFocusPolicy(Qt::StrongFocus);
            return false;
        }
        if (event->type() != QEvent::Wheel || !wheelGuarded(widget) || holdsFocus(widget)) return false;
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (QAbstractScrollArea* page = scrollingPage(widget)) {
            QWidget* viewport = page->viewport();
            const QPointF at = viewport->mapFromGlobal(wheel->globalPosition());
            QWheelEvent forwarded(at, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(),
                                  wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted(),
                                  wheel->source());
            // The copy passes this filter again, now aimed at the viewport, and goes through
            // because a viewport is not a guarded control.
            QCoreApplication::sendEvent(viewport, &forwarded);
        }
        return true;
    }
};

}  // namespace

bool wheelGuarded(const QWidget* widget) {
    // A scroll bar is a QAbstractSlider as well, so it has to be ruled out before the slider test
    // below.
    if (qobject_cast<const QScrollBar*>(widget)) return false;
    return qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget) ||
           qobject_cast<const QAbstractSlider*>(widget);
}

void installWheelRule(QCoreApplication& application) {
    const QString name = QStringLiteral("wheel-rule");
    if (application.findChild<QObject*>(name, Qt::FindDirectChildrenOnly)) return;
    auto* rule = new WheelRule(&application);
    rule->setObjectName(name);
    application.installEventFilter(rule);
}

}  // namespace kelvane
