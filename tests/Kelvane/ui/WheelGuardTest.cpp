// The program's one wheel rule: over a combo box, spin box or slider without the focus the
// wheel scrolls the page around it and changes nothing; with the focus the control takes it.
#include "Kelvane/ui/WheelGuard.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

using namespace kelvane;

namespace {

// One notch down over the middle of `widget`, as the window system delivers it.
void wheelDown(QWidget* widget) {
    // `rect()` starts at the widget's own origin, so its centre is a local position. The event
    // also needs the global one, which `mapToGlobal` derives from it.
    const QPointF at = QRectF(widget->rect()).center();
    // Qt counts wheel angles in eighths of a degree, and 120 of them make one notch of a common
    // mouse wheel. The minus sign turns the wheel towards the user: a scroll bar's value grows, a
    // spin box steps down.
    QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // `sendEvent` delivers before it returns, so a caller can read the new values in its next
    // line. It takes no ownership, which is why the event may live on the stack.
    QApplication::sendEvent(widget, &event);
}

// `value` gives every kind of control as text, so one comparison serves them all. It casts without
// a check and may only be given a widget that came from the `make` beside it.
struct Control {
    const char* name;
    std::function<QWidget*(QWidget*)> make;
    std::function<QString(QWidget*)> value;
};

TEST(WheelRule, AControlWithoutTheFocusScrollsThePageAndWithTheFocusTakesTheWheel) {
    installWheelRule(*QCoreApplication::instance());
    installWheelRule(*QCoreApplication::instance());  // once is enough
    // Each start value leaves room below it: the first of several entries, 50 in 0 to 100, 10 in 0
    // to 20. A control already at its end would stay unchanged under any turn, and neither half of
    // the loop would prove anything.
    const Control controls[] = {
        {"combo box",
         [](QWidget* parent) {
             auto* combo = new QComboBox(parent);
             combo->addItems({"By document type (as before)", "Receipts", "Contracts"});
             return combo;
         },
         [](QWidget* w) { return static_cast<QComboBox*>(w)->currentText(); }},
        {"editable combo box",
         [](QWidget* parent) {
             auto* combo = new QComboBox(parent);
             combo->setEditable(true);
             combo->addItems({"one", "two", "three"});
             return combo;
         },
         [](QWidget* w) { return static_cast<QComboBox*>(w)->currentText(); }},
        {"spin box",
         [](QWidget* parent) {
             auto* spin = new QSpinBox(parent);
             spin->setRange(0, 100);
             spin->setValue(50);
             return spin;
         },
         [](QWidget* w) { return static_cast<QSpinBox*>(w)->text(); }},
        {"double spin box",
         [](QWidget* parent) {
             auto* spin = new QDoubleSpinBox(parent);
             spin->setRange(0, 2);
             // The default step of 1 would lead from 0.7 to -0.3, which the range holds at 0, so
             // the shown text still changes.
             spin->setValue(0.7);
             return spin;
         },
         [](QWidget* w) { return static_cast<QDoubleSpinBox*>(w)->text(); }},
        {"date field", [](QWidget* parent) { return new QDateEdit(QDate(2026, 5, 3), parent); },
         [](QWidget* w) { return static_cast<QDateEdit*>(w)->text(); }},
        {"slider",
         [](QWidget* parent) {
             auto* slider = new QSlider(Qt::Horizontal, parent);
             slider->setRange(0, 20);
             slider->setValue(10);
             return slider;
         },
         [](QWidget* w) { return QString::number(static_cast<QSlider*>(w)->value()); }},
    };
    // A window of its own for each control keeps the focus and the scroll position of one round
    // out of the next.
    for (const auto& c : controls) {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* area = new QScrollArea(&window);
        layout->addWidget(area);
        // No parent is needed here: `setWidget` hands the page to the scroll area, which deletes
        // it.
        auto* page = new QWidget;
        auto* column = new QVBoxLayout(page);
        auto* above = new QWidget(page);
        above->setFixedHeight(600);
        column->addWidget(above);
        QWidget* control = c.make(page);
        column->addWidget(control);
        auto* below = new QWidget(page);
        // With 1200 pixels below the control and a window only 300 high, the scroll bar is still
        // short of its maximum once the control is in view. Without that rest a turn down could
        // not raise its value.
        below->setFixedHeight(1200);
        column->addWidget(below);
        area->setWidget(page);
        area->setWidgetResizable(true);
        window.resize(400, 300);
        window.show();
        // The layouts settle while events are processed. `ensureWidgetVisible` reads the control's
        // position, so it has to come after this.
        QApplication::processEvents();
        area->ensureWidgetVisible(control);
        QApplication::processEvents();
        // `Qt::WheelFocus` is `Qt::StrongFocus` plus one bit for the wheel. The mask leaves just
        // that bit, so focus by Tab or click may stay allowed while focus by wheel may not.
        EXPECT_FALSE(control->focusPolicy() & Qt::WheelFocus & ~Qt::StrongFocus) << c.name << " takes focus by wheel";

        const QString before = c.value(control);
        const int scrolled = area->verticalScrollBar()->value();
        wheelDown(control);
        EXPECT_EQ(c.value(control), before) << c.name << " changed under a wheel turn without the focus";
        EXPECT_GT(area->verticalScrollBar()->value(), scrolled) << c.name << ": the page did not scroll";

        // Clicked into (it has the focus), the control is what the user turns.
        control->setFocus(Qt::MouseFocusReason);
        QApplication::processEvents();
        if (!control->hasFocus()) {
            // Offscreen windows may not be active; the rule reads the focus as Qt reports it.
            window.activateWindow();
            control->setFocus(Qt::MouseFocusReason);
            QApplication::processEvents();
        }
        // The second half speaks about a focused control only, so it runs just where the platform
        // has granted the focus.
        if (control->hasFocus()) {
            wheelDown(control);
            // `before` still serves as the old value, because the turn without the focus has to
            // leave it untouched.
            EXPECT_NE(c.value(control), before) << c.name << " with the focus ignored the wheel";
        }
    }
}

TEST(WheelRule, OutsideAScrollingPageTheTurnIsDroppedAndScrollBarsStillScroll) {
    installWheelRule(*QCoreApplication::instance());
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit(&window);
    layout->addWidget(field);
    auto* combo = new QComboBox(&window);
    combo->addItems({"a", "b"});
    layout->addWidget(combo);
    auto* bar = new QScrollBar(Qt::Vertical, &window);
    // The bar starts at 0, its minimum, so any value above 0 comes from the turn.
    bar->setRange(0, 100);
    layout->addWidget(bar);
    window.show();
    field->setFocus();
    QApplication::processEvents();
    // The text field has been given the focus so that the combo box is without it; otherwise the
    // next turn would test the other half of the rule.
    ASSERT_FALSE(combo->hasFocus());
    wheelDown(combo);
    // The first entry added became the current one. A turn the combo box took would show "b".
    EXPECT_EQ(combo->currentText(), "a");
    wheelDown(bar);
    EXPECT_GT(bar->value(), 0) << "a scroll bar is no setting: the wheel moves it";
    // `QScrollBar` and `QSlider` share the base `QAbstractSlider`, so a guard that asked for the
    // base class would catch scroll bars too.
    EXPECT_FALSE(wheelGuarded(bar));
}

}  // namespace
