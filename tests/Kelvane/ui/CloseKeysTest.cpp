// The program's one close rule: whatever window or sheet is shown, Esc and Ctrl+W close it,
// but the main window keeps its own Ctrl+W and does not close on Esc.
#include "Kelvane/ui/CloseKeys.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDateEdit>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

using namespace kelvane;

namespace {

struct Keys {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};
const Keys escape{"Esc", Qt::Key_Escape, Qt::NoModifier};
const Keys controlW{"Ctrl+W", Qt::Key_W, Qt::ControlModifier};

// A field has the focus, as in a sheet the user types into.
QLineEdit* withField(QWidget& window) {
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit(&window);
    layout->addWidget(field);
    return field;
}

TEST(CloseRule, EverySheetAndWindowClosesByEscapeAndControlWButTheMainWindowKeepsItsOwnKeys) {
    installCloseRule(*QCoreApplication::instance());
    installCloseRule(*QCoreApplication::instance());  // once is once, however often it is asked
    struct Case {
        const char* what;
        std::function<std::unique_ptr<QWidget>(int& ownCloses)> make;
        Keys keys;
        bool closes;
        int ownCloses;  // how often the window's own Close command ran
    };
    const auto dialog = [](int&) { return std::make_unique<QDialog>(); };
    const auto window = [](int&) {
        auto w = std::make_unique<QWidget>(nullptr, Qt::Window);
        return w;
    };
    // The main window: File → Close Window on Ctrl+W.
    const auto mainWindow = [](int& ownCloses) {
        auto main = std::make_unique<QMainWindow>();
        auto* close = main->menuBar()->addMenu(QStringLiteral("File"))->addAction(QStringLiteral("Close Window"));
        close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
        QObject::connect(close, &QAction::triggered, main.get(), [&ownCloses, m = main.get()] {
            ++ownCloses;
            m->close();
        });
        main->setCentralWidget(new QWidget);
        return std::unique_ptr<QWidget>(std::move(main));
    };
    const Case cases[] = {
        {"a sheet", dialog, escape, true, 0},
        {"a sheet", dialog, controlW, true, 0},
        {"a window of its own", window, escape, true, 0},
        {"a window of its own", window, controlW, true, 0},
        {"the main window", mainWindow, escape, false, 0},
        {"the main window", mainWindow, controlW, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", " + c.keys.name);
        int ownCloses = 0;
        auto shown = c.make(ownCloses);
        QWidget* focus = shown.get();
        if (!qobject_cast<QMainWindow*>(shown.get())) focus = withField(*shown);
        shown->show();
        shown->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(shown.get()));
        focus->setFocus();
        QTest::keyClick(focus, c.keys.key, c.keys.modifiers);
        QCoreApplication::processEvents();
        EXPECT_EQ(!shown->isVisible(), c.closes);
        EXPECT_EQ(ownCloses, c.ownCloses);
        // Shown again, the keys still work once, not twice.
        if (c.closes) {
            ownCloses = 0;
            shown->show();
            shown->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(shown.get()));
            focus->setFocus();
            QTest::keyClick(focus, c.keys.key, c.keys.modifiers);
            QCoreApplication::processEvents();
            EXPECT_FALSE(shown->isVisible()) << "closed once, then no more";
        }
    }
}

// Esc with a drop-down open closes the drop-down and leaves its window open: the user only
// wanted out of the list. A second Esc closes the window.
TEST(CloseRule, EscapeWithAPopupOpenClosesOnlyThePopup) {
    installCloseRule(*QCoreApplication::instance());
    struct Popup {
        const char* what;
        // Builds the control into the window and opens its popup.
        std::function<void(QWidget& window, QVBoxLayout& layout)> open;
    };
    const Popup popups[] = {
        {"a combo box's list",
         [](QWidget& window, QVBoxLayout& layout) {
             auto* combo = new QComboBox(&window);
             combo->addItems({QStringLiteral("One"), QStringLiteral("Two")});
             layout.addWidget(combo);
             combo->setFocus();
             combo->showPopup();
         }},
        {"a button's menu",
         [](QWidget& window, QVBoxLayout& layout) {
             auto* button = new QPushButton(QStringLiteral("More"), &window);
             auto* menu = new QMenu(button);
             menu->addAction(QStringLiteral("First"));
             button->setMenu(menu);
             layout.addWidget(button);
             button->setFocus();
             menu->popup(button->mapToGlobal(QPoint(0, button->height())));
         }},
        {"a completer's list",
         [](QWidget& window, QVBoxLayout& layout) {
             auto* field = new QLineEdit(&window);
             auto* completer = new QCompleter(QStringList{QStringLiteral("apple"), QStringLiteral("apricot")}, field);
             field->setCompleter(completer);
             layout.addWidget(field);
             field->setFocus();
             completer->complete();
         }},
        {"a date picker",
         [](QWidget& window, QVBoxLayout& layout) {
             auto* date = new QDateEdit(QDate(2027, 1, 3), &window);
             date->setCalendarPopup(true);
             layout.addWidget(date);
             date->setFocus();
             // A click on its arrow opens the calendar.
             QTest::mouseClick(date, Qt::LeftButton, {}, QPoint(date->width() - 6, date->height() / 2));
         }},
    };
    // A key monitor of the whole program that came after the rule (a store window's document
    // keys): it must not hear the Esc that closed a drop-down either.
    struct Monitor final : QObject {
        int escapes = 0;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape)
                return false;
            // On its way to a drop-down still open the key is the drop-down's.
            auto* widget = qobject_cast<QWidget*>(watched);
            if (!widget || widget->window()->windowType() != Qt::Popup || !widget->window()->isVisible()) ++escapes;
            return false;
        }
    };
    struct Host {
        const char* what;
        std::function<std::unique_ptr<QWidget>()> make;
    };
    const Host hosts[] = {
        {"a window with the keys of its own",
         [] {
             auto w = std::make_unique<QWidget>(nullptr, Qt::Window);
             closeWithEscapeAndControlW(w.get());
             return w;
         }},
        {"a window under the rule", [] { return std::make_unique<QWidget>(nullptr, Qt::Window); }},
        {"a sheet", [] { return std::unique_ptr<QWidget>(std::make_unique<QDialog>()); }},
    };
    for (const Host& host : hosts) {
        for (const Popup& popup : popups) {
            SCOPED_TRACE(std::string(popup.what) + " in " + host.what);
            auto window = host.make();
            auto* layout = new QVBoxLayout(window.get());
            window->show();
            window->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
            Monitor monitor;
            QCoreApplication::instance()->installEventFilter(&monitor);
            popup.open(*window, *layout);
            ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }));
            QCoreApplication::processEvents();  // the drop-down is on screen before the user reacts
            QWidget* open = QApplication::activePopupWidget();
            QWidget* target = open->focusWidget() ? open->focusWidget() : open;
            QTest::keyClick(target, Qt::Key_Escape);
            QCoreApplication::processEvents();
            QCoreApplication::instance()->removeEventFilter(&monitor);
            EXPECT_EQ(monitor.escapes, 0) << "another key monitor heard the drop-down's Esc";
            EXPECT_FALSE(open->isVisible()) << "the popup closes";
            EXPECT_TRUE(window->isVisible()) << "its window stays";
            EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
            if (!window->isVisible()) continue;
            // The desktop gives the window back its focus once the drop-down is gone.
            window->windowHandle()->requestActivate();
            ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == window.get(); }));
            QTest::keyClick(window->focusWidget() ? window->focusWidget() : window.get(), Qt::Key_Escape);
            QCoreApplication::processEvents();
            EXPECT_FALSE(window->isVisible()) << "the next Esc closes the window";
        }
    }
}

}  // namespace
