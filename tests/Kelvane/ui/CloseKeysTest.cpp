// The program's one close rule: whatever window or sheet is shown, Esc and Ctrl+W close it,
// but the main window keeps its own Ctrl+W and does not close on Esc.
#include "Kelvane/ui/CloseKeys.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QTest>
#include <QVBoxLayout>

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

}  // namespace
