// The menus of the field table's footer and of a row's tag button, opened with the mouse while
// the document list holds the keyboard focus (as after clicking a row): they open and stay open
// until closed, also while the window's state changes under them.
#include "Kelvane/knowledge/ui/list/DocumentContentArea.h"
#include "Kelvane/knowledge/ui/fields/FieldFooter.h"
#include "Kelvane/knowledge/ui/fields/FieldTableRefresh.h"
#include "tests/Kelvane/knowledge/ui/FieldTableFixture.h"

#include <QApplication>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

namespace kelvane::testing {
namespace {

struct FooterMenusTest : FieldTableFixture {
    std::unique_ptr<DocumentContentArea> area;

    void TearDown() override {
        area.reset();
        FieldTableFixture::TearDown();
    }
    DocumentContentArea& shown() {
        FieldFooter::registerPart();
        documentWithRecord(storeA, "Invoice 1.pdf", R"({"invoiceDate":"2026-02-14","grossAmount":12.5})");
        documentWithRecord(storeA, "Invoice 2.pdf", R"({"invoiceDate":"2026-03-01","grossAmount":7})");
        auto s = services(&view);
        s.belegIndex = index.get();
        windows.push_back(std::make_unique<KnowledgeBaseViewModel>(
            s, KnowledgeBaseViewModel::Arguments{storeA, KnowledgeBaseViewModel::Mode::documents, std::nullopt}));
        settleAll();
        windows.back()->setShowInfoPanel(false);
        area = std::make_unique<DocumentContentArea>(*windows.back());
        area->resize(900, 500);
        area->show();
        area->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(area.get()));
        area->fieldRefresh().shown();
        settleAll();
        return *area;
    }
    //! The files area takes the focus as a click on a row gives it.
    void focusTheList() {
        windows.back()->state().updateSelection([](auto& s) { s.filesAreaFocused = true; });
        settleAll();
        QCoreApplication::processEvents();
    }
    //! Presses `button` with the mouse; `whileOpen` runs inside the menu's own loop while it is
    //! open. Returns whether the menu was still open after that.
    bool pressAndLook(QToolButton* button, const std::function<void()>& whileOpen) {
        bool openAfter = false;
        bool looked = false;
        QTimer::singleShot(50, [&] {
            if (whileOpen) whileOpen();
            // The rebuilds the state change queued run here, inside the menu's loop.
            for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
            QTest::qWait(30);
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            openAfter = menu && menu->isVisible();
            looked = true;
            if (menu) menu->close();
        });
        // The menu's loop runs inside the press; once it closed, the row's buttons may be gone.
        QPointer<QToolButton> alive(button);
        QTest::mousePress(button, Qt::LeftButton);
        if (alive) QTest::mouseRelease(alive, Qt::LeftButton);
        for (int i = 0; i < 40 && !looked; ++i) QTest::qWait(10);
        EXPECT_TRUE(looked);
        return openAfter;
    }
};

TEST_F(FooterMenusTest, TheFootersMenusOpenWithTheMouseAndStayOpen) {
    auto& a = shown();
    auto* footer = a.findChild<FieldFooter*>();
    ASSERT_TRUE(footer);
    ASSERT_TRUE(footer->isVisible());
    struct Case {
        const char* button;
        bool stateChangesWhileOpen;
    };
    for (const Case& c : {Case{"kb-beleg-spalten", false}, Case{"kb-beleg-export", false},
                          Case{"kb-beleg-spalten", true}, Case{"kb-beleg-export", true}}) {
        focusTheList();
        auto* button = footer->findChild<QToolButton*>(QString::fromLatin1(c.button));
        ASSERT_TRUE(button) << c.button;
        ASSERT_TRUE(button->isEnabled()) << c.button;
        const bool open = pressAndLook(button, [&] {
            // A reading tick or a new selection rebuilds the footer; an open menu waits for it.
            if (c.stateChangesWhileOpen)
                windows.back()->state().updateSelection([](auto& s) { s.selectedFolderId.reset(); });
        });
        EXPECT_TRUE(open) << c.button << (c.stateChangesWhileOpen ? " with a state change" : "");
        settleAll();
        QCoreApplication::processEvents();
    }
}

TEST_F(FooterMenusTest, TheFocusStaysWithTheListWhileAMenuIsOpen) {
    auto& a = shown();
    auto* footer = a.findChild<FieldFooter*>();
    ASSERT_TRUE(footer);
    focusTheList();
    auto* button = footer->findChild<QToolButton*>(QStringLiteral("kb-beleg-spalten"));
    ASSERT_TRUE(button);
    bool focusedWhileOpen = false;
    pressAndLook(button, [&] { focusedWhileOpen = windows.back()->state().selection().filesAreaFocused; });
    EXPECT_TRUE(focusedWhileOpen);
    settleAll();
    QCoreApplication::processEvents();
    EXPECT_TRUE(windows.back()->state().selection().filesAreaFocused);
}

TEST_F(FooterMenusTest, TheRowsTagMenuOpensWithTheMouseAndStaysOpen) {
    auto& a = shown();
    auto* list = a.findChild<QListView*>(QStringLiteral("kb-flat-list"));
    ASSERT_TRUE(list);
    focusTheList();
    // Hovering the first row shows its buttons.
    const QRect row = list->visualRect(list->model()->index(0, 0));
    ASSERT_TRUE(row.isValid());
    QTest::mouseMove(list->viewport(), row.center());
    settleAll();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QToolButton* tags = nullptr;
    for (auto* b : list->viewport()->findChildren<QToolButton*>())
        if (b->objectName().startsWith(QStringLiteral("kb-tags-")) && b->isVisible()) tags = b;
    ASSERT_TRUE(tags);
    EXPECT_TRUE(pressAndLook(tags, {}));
}

}  // namespace
}  // namespace kelvane::testing
