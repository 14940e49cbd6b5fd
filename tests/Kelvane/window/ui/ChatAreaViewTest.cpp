/*
 * Drives the real chat area widget the way a user does, with clicks, keys and menu entries, and
 * checks the window state, the store and the dialogs that follow. Widgets are found by their
 * object names and sidebar rows by their accessibility ids. A test prepares the store, calls
 * show(), and calls pump() after each step, since the widget and its background tasks catch up
 * only when the event loop turns. What was looked up before a pump() may have been replaced by it,
 * so tests look it up again or hold it in a QPointer.
 */
#include "Kelvane/ui/FileChooser.h"
#include "Kelvane/ui/Style.h"
#include "tests/support/StoredNames.h"
#include "Kelvane/ui/ViewRegistry.h"
#include "Kelvane/window/ui/ChatAreaView.h"
#include "Kelvane/window/ui/ProjectHeaderRow.h"
#include "KelvaneCore/store/VaultCrypto.h"
#include "tests/Kelvane/window/ui/ChatAreaFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

using namespace kelvane;
using namespace kelvane::testing;

namespace {

// Adds the widget to the fixture's store, manager, chat, vault session and window state, along
// with the helpers to run it and to find things in it.
struct ChatAreaWidget : ChatAreaFixture {
    std::unique_ptr<ChatAreaView> widget;

    // From the outside in: an open dialog is closed first, then the widget goes, and the fixture
    // comes last, because the widget still refers to its view and services.
    void TearDown() override {
        if (widget && widget->presentedDialog()) widget->presentedDialog()->reject();
        widget.reset();
        ChatAreaFixture::TearDown();
    }
    // Starts the manager only if the test has not, so a test that needs chats loaded beforehand
    // can call startManager() and reloadSessions() first. Without an argument the widget gets the
    // fixture's plain services.
    void show(std::optional<ChatAreaViewModel::Services> with = std::nullopt) {
        if (!manager) startManager();
        const auto live = MainViewState::all();
        // A second show() in a test must not register the same view twice.
        if (std::find(live.begin(), live.end(), &view) == live.end()) MainViewState::registerState(view);
        widget = std::make_unique<ChatAreaView>(with ? std::move(*with) : services(), view);
        widget->resize(900, 600);
        widget->show();
        pump();
    }
    // Turns the event loop at least once and then for as long as the model has tasks running. It
    // never returns while a task waits for something the test does afterwards.
    void pump() {
        do {
            settle();
            QApplication::processEvents();
        } while (widget && widget->model().runningTasks() > 0);
        QApplication::processEvents();
        // processEvents() does not deliver deferred deletions, so without this a widget given to
        // deleteLater() would still be found by child().
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Searches the whole tree, sections included, and gives an invalid index when no row has the
    // id. An index is good only until the rows are rebuilt, so it is not kept across pump().
    QModelIndex row(const QString& id) {
        const auto hits = widget->sidebarModel()->match(widget->sidebarModel()->index(0, 0), Style::AccessibilityIdRole,
                                                        id, 1, Qt::MatchExactly | Qt::MatchRecursive);
        return hits.isEmpty() ? QModelIndex() : hits.first();
    }
    // Null when no descendant has both the name and the type, which the tests also use to show
    // that something is absent.
    template <typename T>
    T* child(const QString& name) {
        return widget->findChild<T*>(name);
    }
};

TEST_F(ChatAreaWidget, RowsAndTheSelectionAreBoundBothWays) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    store.createSession("S1", storeA, "First", std::nullopt);
    startManager();
    // The chat was written straight to the store, so the list is loaded before the sidebar is
    // first built from it.
    chat->reloadSessions();
    show();
    const QModelIndex kb = row(QString::fromStdString("sidebar-kb-" + storeA));
    ASSERT_TRUE(kb.isValid());
    // The view takes the selection over at once, with no pump() in between; the way back, from
    // view to list, needs one.
    widget->sidebar()->setCurrentIndex(kb);
    EXPECT_EQ(view.selection(), ChatAreaSelection::knowledgeBase(storeA));

    view.setSelection(ChatAreaSelection::chat("S1"));
    pump();
    EXPECT_EQ(widget->sidebar()->currentIndex(), row("sidebar-chat-S1"));

    // The button has a row of its own in the model, which must not be selectable, or moving
    // through the list with the keys could choose it.
    const QModelIndex button = row("sidebar-new-project");
    ASSERT_TRUE(button.isValid());
    EXPECT_FALSE(button.flags() & Qt::ItemIsSelectable) << "buttons are no selections";
    EXPECT_NE(child<QToolButton>("sidebar-new-project"), nullptr);
}

TEST_F(ChatAreaWidget, AStoreHeaderSelectsTheStoreAndShowsItsLockAsTheSessionHoldsIt) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    store.createProject(storeV, kelvane::testing::storeName("Vault"));
    const SymmetricKey key(VaultCrypto::randomBytes(32));
    // An empty bundle is enough here: the session is unlocked below with the key itself, so no
    // password is ever checked.
    store.encryptProjectData(storeV, VaultKeyBundle{}, key);
    show();
    auto* header = child<ProjectHeaderRow>(QString::fromStdString("sidebar-project-" + storeA));
    ASSERT_NE(header, nullptr);
    QTest::mouseClick(header, Qt::LeftButton, {}, QPoint(header->width() / 2, header->height() / 2));
    EXPECT_EQ(view.selection(), ChatAreaSelection::project(storeA));
    pump();

    auto* vaultHeader = child<ProjectHeaderRow>(QString::fromStdString("sidebar-project-" + storeV));
    ASSERT_NE(vaultHeader, nullptr);
    EXPECT_EQ(vaultHeader->model().vaultBadge()->symbol, "lock.fill");
    EXPECT_FALSE(
        child<ProjectHeaderRow>(QString::fromStdString("sidebar-project-" + storeA))->model().vaultBadge().has_value());
    vault->unlock(storeV, key);
    pump();
    // The changed lock may have drawn the header anew, so the pointer from before the unlock is
    // not used again.
    vaultHeader = child<ProjectHeaderRow>(QString::fromStdString("sidebar-project-" + storeV));
    ASSERT_NE(vaultHeader, nullptr);
    EXPECT_EQ(vaultHeader->model().vaultBadge()->symbol, "lock.open");
}

// The manager refreshes often while it imports; a refresh that changes nothing shown keeps the
// store's header, so its actions button and an open actions menu stay under the pointer. A
// rename draws the header anew.
TEST_F(ChatAreaWidget, ARefreshThatChangesNothingShownKeepsTheStoreHeaderAndItsOpenMenu) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    show();
    const QString name = QString::fromStdString("sidebar-project-" + storeA);
    // The QPointer turns null if the header is deleted. A plain pointer could by chance equal a
    // new header at the same address and hide that it was replaced.
    QPointer<ProjectHeaderRow> header = child<ProjectHeaderRow>(name);
    ASSERT_NE(header, nullptr);
    QPointer<QMenu> menu = child<QMenu>(QString::fromStdString("sidebar-project-menu-" + storeA));
    ASSERT_NE(menu, nullptr);
    for (int i = 0; i < 3; ++i) {
        manager->refreshNow();
        pump();
    }
    EXPECT_EQ(header.data(), child<ProjectHeaderRow>(name)) << "the header was drawn anew for nothing";
    EXPECT_FALSE(menu.isNull()) << "the store's actions menu went with it";

    // The counterpart to the refreshes above: a change that is shown has to come through, so
    // keeping the header cannot mean never updating it.
    manager->renameProject(storeA, "Alpha Two");
    manager->refreshNow();
    pump();
    auto* renamed = child<QLabel>(QString::fromStdString("sidebar-project-name-" + storeA));
    ASSERT_NE(renamed, nullptr);
    EXPECT_EQ(renamed->text(), QStringLiteral("Alpha Two"));
}

// The vault's actions menu locks it while its key is held, and the header's symbol turns to the
// closed lock; locked, the menu offers the unlock sheet instead.
TEST_F(ChatAreaWidget, AVaultIsLockedAndUnlockedFromItsActionsMenu) {
    store.createProject(storeV, kelvane::testing::storeName("Vault"));
    const SymmetricKey key(VaultCrypto::randomBytes(32));
    store.encryptProjectData(storeV, VaultKeyBundle{}, key);
    vault->unlock(storeV, key);
    show();
    // Looked up on every use, as locking may replace the header and its menu.
    const auto header = [&] { return child<ProjectHeaderRow>(QString::fromStdString("sidebar-project-" + storeV)); };
    const auto entry = [&](const QString& title) -> QAction* {
        auto* actions = child<QToolButton>(QString::fromStdString("sidebar-project-actions-" + storeV));
        EXPECT_NE(actions, nullptr);
        if (!actions || !actions->menu()) return nullptr;
        // Announces the menu without opening it, so that whatever it does before showing runs and
        // its entries fit the present lock state.
        Q_EMIT actions->menu()->aboutToShow();
        for (auto* action : actions->menu()->actions())
            if (action->text() == title) return action;
        // Null for a title that is not offered; the test relies on it to show that "Lock Vault"
        // and "Unlock Vault…" are never there together.
        return nullptr;
    };
    ASSERT_NE(header(), nullptr);
    EXPECT_EQ(header()->model().vaultBadge()->symbol, "lock.open");
    EXPECT_EQ(entry("Unlock Vault…"), nullptr);
    QAction* lock = entry("Lock Vault");
    ASSERT_NE(lock, nullptr);
    // Triggering the entry goes the whole way: the session gives up the key, the header changes
    // its symbol, and the next call of entry() finds the menu turned round.
    lock->trigger();
    pump();
    EXPECT_FALSE(vault->isUnlocked(storeV));
    ASSERT_NE(header(), nullptr);
    EXPECT_EQ(header()->model().vaultBadge()->symbol, "lock.fill");
    EXPECT_EQ(entry("Lock Vault"), nullptr);
    QAction* unlock = entry("Unlock Vault…");
    ASSERT_NE(unlock, nullptr);
    unlock->trigger();
    pump();
    ASSERT_TRUE(widget->model().vaultToUnlock());
    EXPECT_EQ(widget->model().vaultToUnlock()->id, storeV) << "the unlock sheet is asked for";
}

// The store's actions menu names a template and its "+ New Document" entry as typed: an "&" in
// a name is not taken for the mark of a keyboard shortcut.
TEST_F(ChatAreaWidget, TheStoresActionsMenuNamesATemplateWithAnAmpersandAsTyped) {
    store.createProject(storeA, kelvane::testing::storeName("R&D"));
    startManager();
    // Called before drafts is used to save the template; the services it returns are the ones the
    // widget is shown with.
    auto services = withDrafts();
    KBDocTemplate memo;
    memo.id = "template-memo";
    memo.projectId = storeA;
    memo.name = "R&D Memo";
    memo.kind = "memo";
    drafts->saveTemplate(memo);
    // The template has to be settled before show(), since the menu is read without any further
    // change to the store.
    settleArea();
    show(std::move(services));
    auto* actions = child<QToolButton>(QString::fromStdString("sidebar-project-actions-" + storeA));
    ASSERT_TRUE(actions && actions->menu());
    Q_EMIT actions->menu()->aboutToShow();
    // Gathers the entries one level down, from the submenus only, since the template is offered
    // inside one of them.
    QStringList offered;
    for (auto* action : actions->menu()->actions())
        if (action->menu())
            for (auto* inner : action->menu()->actions()) offered << inner->text();
    // A menu entry draws "&&" as "&" and drops a lone "&".
    EXPECT_TRUE(offered.contains(QStringLiteral("R&&D Memo"))) << offered.join(QStringLiteral(" | ")).toStdString();
}

// "Turn into Vault…" from a store's actions menu leaves the window on that store: neither the
// rows built anew for the vault nor the list taking the focus back when the sheet has closed
// (a window made active again does that too) select the overview.
TEST_F(ChatAreaWidget, TurningAStoreIntoAVaultLeavesTheWindowOnTheStore) {
    store.createProject(storeA, kelvane::testing::storeName("Household"));
    show();
    auto* header = child<ProjectHeaderRow>(QString::fromStdString("sidebar-project-" + storeA));
    ASSERT_NE(header, nullptr);
    QTest::mouseClick(header, Qt::LeftButton, {}, QPoint(header->width() / 2, header->height() / 2));
    pump();
    ASSERT_EQ(view.selection(), ChatAreaSelection::project(storeA));
    // Sends the list the event it would get when its window becomes active again, so the test
    // needs no real change of the active window. QTreeView may pick a current row on gaining
    // focus, which must not become a selection.
    const auto focusBack = [&] {
        QFocusEvent in(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
        QApplication::sendEvent(widget->sidebar(), &in);
        pump();
    };
    // Tried once before the conversion too, so that a failure at the end can be told from one the
    // focus causes by itself.
    focusBack();
    EXPECT_EQ(view.selection(), ChatAreaSelection::project(storeA)) << "the focus alone chose a row";

    auto* actions = child<QToolButton>(QString::fromStdString("sidebar-project-actions-" + storeA));
    ASSERT_TRUE(actions && actions->menu());
    Q_EMIT actions->menu()->aboutToShow();
    QAction* turn = nullptr;
    for (auto* action : actions->menu()->actions())
        if (action->text() == QStringLiteral("Turn into Vault…")) turn = action;
    ASSERT_NE(turn, nullptr);
    turn->trigger();
    pump();
    // The sheet may close and be deleted during any pump() below, so it is held in a QPointer and
    // tested again before use.
    QPointer<QDialog> sheet = widget->presentedDialog();
    ASSERT_NE(sheet, nullptr);
    // Password and repetition get the same text, typed as keys so that the fields' own handling of
    // input runs.
    for (const char* name : {"vault-setup-password", "vault-setup-password-repeat"})
        QTest::keyClicks(sheet->findChild<QLineEdit*>(QString::fromLatin1(name)), QStringLiteral("abcDEF123!@#"));
    sheet->findChild<QPushButton*>(QStringLiteral("vault-setup-encrypt"))->click();
    // The store is encrypted on the pool; the sheet shows the recovery code once it is done.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    // Ends when the sheet is gone, the code is there or the time is up; the two asserts after it
    // tell these apart.
    while (sheet && sheet->findChild<QLineEdit*>(QStringLiteral("vault-setup-recovery-code"))->text().isEmpty() &&
           std::chrono::steady_clock::now() < giveUp) {
        pump();
        std::this_thread::yield();
    }
    ASSERT_TRUE(sheet);
    ASSERT_FALSE(sheet->findChild<QLineEdit*>(QStringLiteral("vault-setup-recovery-code"))->text().isEmpty());
    sheet->findChild<QAbstractButton*>(QStringLiteral("vault-setup-confirmed"))->click();
    sheet->findChild<QPushButton*>(QStringLiteral("vault-setup-done"))->click();
    pump();
    // The new vault stays open after the sheet, which is why the detail below is the store's tabs
    // and not the locked page.
    EXPECT_TRUE(vault->isUnlocked(storeA)) << "the store did not become an open vault";
    focusBack();
    EXPECT_EQ(view.selection(), ChatAreaSelection::project(storeA));
    EXPECT_EQ(widget->model().detail().kind, ChatAreaViewModel::Detail::Kind::projectTabs);
}

TEST_F(ChatAreaWidget, CollapsingASectionWritesTheWindowsSet) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    show();
    // The section has no id to search by here, so it is reached as the parent of the store's
    // knowledge base row.
    const QModelIndex alpha = row(QString::fromStdString("sidebar-kb-" + storeA)).parent();
    ASSERT_TRUE(alpha.isValid());
    EXPECT_TRUE(widget->sidebar()->isExpanded(alpha));
    widget->sidebar()->collapse(alpha);
    // The set is keyed by the store's id and written as soon as the section collapses, before any
    // pump().
    EXPECT_EQ(view.collapsedSections(), std::set<std::string>{storeA});
    pump();
    EXPECT_FALSE(widget->sidebar()->isExpanded(row(QString::fromStdString("sidebar-kb-" + storeA)).parent()))
        << "kept across a rebuild";
}

// Also holds that the field itself survives the filtering: a new one for each letter would lose
// the focus and the rest of the text.
TEST_F(ChatAreaWidget, TheSearchFieldsClearButtonShowsOnlyWithText) {
    // The names run from "Store 0" to "Store 7", so typing "Store 3" leaves exactly one.
    for (int i = 0; i < 8; ++i)
        store.createProject(KnowledgeBaseStore::makeUUID(), kelvane::testing::storeName("Store " + std::to_string(i)));
    show();
    auto* field = child<QLineEdit>("sidebar-project-search");
    ASSERT_NE(field, nullptr);
    auto* clear = child<QToolButton>("sidebar-project-search-clear");
    ASSERT_NE(clear, nullptr);
    // isVisibleTo() asks whether the button would show along with the area, which does not depend
    // on the window really being on screen.
    EXPECT_FALSE(clear->isVisibleTo(widget.get()));
    QTest::keyClicks(field, "Store 3");
    pump();
    EXPECT_EQ(widget->model().visibleProjects().size(), 1u);
    EXPECT_EQ(child<QLineEdit>("sidebar-project-search"), field) << "the field is kept while typing";
    EXPECT_EQ(field->text(), "Store 3");
    EXPECT_TRUE(clear->isVisibleTo(widget.get()));
    // Clearing has to reach the model's search text, not just the field, or the list would stay
    // filtered.
    clear->click();
    pump();
    EXPECT_TRUE(widget->model().speicherSuche().isEmpty());
}

// An empty library shows its own page with the ways to get a store. Closing the sheet for a new
// one also has to take back the model's request, or the sheet would count as still wanted.
TEST_F(ChatAreaWidget, TheEmptyLibraryOffersANewStoreWithAnEmptyName) {
    show();
    ASSERT_NE(child<QWidget>("chat-area-empty-library"), nullptr);
    EXPECT_NE(child<QPushButton>("no-projects-import"), nullptr);
    auto* samples = child<QToolButton>("no-projects-samples");
    ASSERT_NE(samples, nullptr);
    // The fixture's services bring no function to create samples; the next test passes one and
    // finds the button enabled.
    EXPECT_FALSE(samples->isEnabled()) << "the sample stores have not landed";
    child<QPushButton>("no-projects-new")->click();
    pump();
    ASSERT_NE(widget->presentedDialog(), nullptr);
    EXPECT_EQ(widget->presentedDialog()->objectName(), "new-project-sheet");
    auto* name = widget->presentedDialog()->findChild<QLineEdit*>();
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(name->text().isEmpty());
    widget->presentedDialog()->reject();
    pump();
    EXPECT_FALSE(widget->model().showNewProjectSheet());
}

// Holds the creation of the samples at a point the test controls, to see the page while it runs
// and again after it has ended.
TEST_F(ChatAreaWidget, SampleCreationShowsTheProgressRowUntilItEnds) {
    startManager();
    auto with = services();
    std::promise<void> release;
    // Shared, because a std::function needs a callable that can be copied, and a plain future
    // cannot be.
    auto released = release.get_future().share();
    // Blocks until release is set, so it has to run off the interface's thread; called there, it
    // would stop the test for good.
    with.createSamples = [released](DemoAudience) { released.wait(); };
    show(with);
    auto* samples = child<QToolButton>("no-projects-samples");
    ASSERT_NE(samples, nullptr);
    ASSERT_TRUE(samples->isEnabled());
    samples->menu()->actions().at(0)->trigger();
    // Turned by hand instead of with pump(), which would wait for the running task while that task
    // waits for release below. The second line drops the replaced menu, so that its absence can be
    // checked.
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_NE(child<QWidget>("no-projects-progress"), nullptr);
    EXPECT_EQ(child<QToolButton>("no-projects-samples"), nullptr);
    // From here on the task can end, and pump() is usable again.
    release.set_value();
    pump();
    EXPECT_EQ(child<QWidget>("no-projects-progress"), nullptr);
    EXPECT_NE(child<QToolButton>("no-projects-samples"), nullptr) << "no store came of it: the menu returns";
}

TEST_F(ChatAreaWidget, ReturnInTheLockedVaultOpensTheUnlockSheet) {
    store.createProject(storeV, kelvane::testing::storeName("Vault"));
    // A bundle without a key is all it takes to make the store a vault that is locked.
    store.setVaultBundle(VaultKeyBundle{}, storeV);
    show();
    view.setSelection(ChatAreaSelection::knowledgeBase(storeV));
    pump();
    auto* unlock = child<QPushButton>("locked-vault-unlock");
    ASSERT_NE(unlock, nullptr);
    EXPECT_TRUE(unlock->isDefault());
    // The key goes to the sidebar, where the focus usually is, and not to the button: Return has
    // to reach the page's default button from there.
    QTest::keyClick(widget->sidebar(), Qt::Key_Return);
    pump();
    EXPECT_TRUE(widget->model().vaultToUnlock().has_value());
    ASSERT_NE(widget->presentedDialog(), nullptr);
    EXPECT_EQ(widget->presentedDialog()->objectName(), "vault-unlock-sheet");
}

// The bin that appears on a chat's row must not delete at once. It puts up the alert, and the chat
// goes only with the destructive button; escape leaves it in the list.
TEST_F(ChatAreaWidget, TheHoverTrashAsksTheSameQuestionAsTheMenu) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    store.createSession("S1", storeA, "First", std::nullopt);
    startManager();
    chat->reloadSessions();
    show();
    auto* trash = child<QToolButton>("sidebar-chat-S1-delete");
    ASSERT_NE(trash, nullptr);
    trash->click();
    pump();
    auto* alert = qobject_cast<QMessageBox*>(widget->presentedDialog());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->objectName(), "delete-chat-alert");
    EXPECT_EQ(alert->text(), "Delete chat?");
    EXPECT_EQ(alert->informativeText(), "\"First\" and all of its messages will be deleted.");
    auto* del = alert->findChild<QAbstractButton*>("delete-chat-alert-delete");
    ASSERT_NE(del, nullptr);
    // The roles matter beyond the looks: the escape button is the rejecting one, so dismissing the
    // alert can never delete.
    EXPECT_EQ(alert->buttonRole(del), QMessageBox::DestructiveRole);
    EXPECT_EQ(alert->buttonRole(alert->escapeButton()), QMessageBox::RejectRole);
    alert->escapeButton()->click();
    pump();
    // The question is withdrawn along with the alert; a session left here would keep it pending.
    EXPECT_FALSE(widget->model().sessionToDelete().has_value());
    EXPECT_EQ(chat->sessions().size(), 1u);

    // Asked a second time with a button looked up anew, since the rows may have been rebuilt since
    // the first click.
    widget->findChild<QToolButton*>("sidebar-chat-S1-delete")->click();
    pump();
    alert = qobject_cast<QMessageBox*>(widget->presentedDialog());
    ASSERT_NE(alert, nullptr);
    alert->findChild<QAbstractButton*>("delete-chat-alert-delete")->click();
    pump();
    EXPECT_TRUE(chat->sessions().empty());
}

// Moving between two chats hands the one view a new session id, while an editor belongs to a
// single draft and is replaced along with it.
TEST_F(ChatAreaWidget, TheDetailKeepsItsViewForTheSameKindAndKeysDraftsByTheirId) {
    // A bare QWidget serves as the chat view. It sets no properties itself, so the "sessionId"
    // read below can only come from the chat area.
    ViewRegistry::shared().add("chat", [](const ViewContext& c) { return new QWidget(c.parent); });
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    store.createSession("S1", storeA, "First", std::nullopt);
    store.createSession("S2", storeA, "Second", std::nullopt);
    startManager();
    chat->reloadSessions();
    show();
    view.setSelection(ChatAreaSelection::chat("S1"));
    pump();
    QWidget* first = widget->detailWidget();
    EXPECT_EQ(first->property("sessionId").toString(), "S1");
    view.setSelection(ChatAreaSelection::chat("S2"));
    pump();
    EXPECT_EQ(widget->detailWidget(), first) << "one chat view reused";
    EXPECT_EQ(first->property("sessionId").toString(), "S2");

    view.setSelection(ChatAreaSelection::draft("D1", storeA));
    pump();
    // The pump() after the next selection may delete this editor; the QPointer then reads null and
    // cannot match a new one at the same address.
    QPointer<QWidget> draft = widget->detailWidget();
    view.setSelection(ChatAreaSelection::draft("D2", storeA));
    pump();
    EXPECT_NE(widget->detailWidget(), draft.data()) << "a new editor for another draft";

    view.setSelection(std::nullopt);
    pump();
    EXPECT_EQ(widget->detailWidget()->objectName(), "chat-area-nothing-selected");
    // The registry is shared by the whole program, so the entry is taken out again before another
    // test runs.
    ViewRegistry::shared().remove("chat");
}

// A kept detail view shows one place after another: what it does acts on the place it shows
// now, not on the one it was built for.
TEST_F(ChatAreaWidget, AKeptDetailViewActsOnWhatItShowsNow) {
    const std::string vaultW = "D4000000-0000-4000-8000-000000000004";
    std::function<bool(const QString&)> chatLink;
    // Keeps the link handler the view was given when it was built. The view is not built again for
    // the next chat, so this old handler has to act on the new one.
    ViewRegistry::shared().add("chat", [&chatLink](const ViewContext& c) {
        chatLink = c.openLink;
        return new QWidget(c.parent);
    });
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    store.createProject(storeB, kelvane::testing::storeName("Beta"));
    store.createSession("SA", storeA, "In Alpha", std::nullopt);
    store.createSession("SB", storeB, "In Beta", std::nullopt);
    store.createProject(storeV, kelvane::testing::storeName("Vault"));
    store.setVaultBundle(VaultKeyBundle{}, storeV);
    store.createProject(vaultW, kelvane::testing::storeName("Other Vault"));
    store.setVaultBundle(VaultKeyBundle{}, vaultW);
    startManager();
    chat->reloadSessions();
    show();

    // first and then are two places of the same kind, act uses the view after the move, and check
    // tells which of the two it acted on.
    struct Case {
        const char* what;
        ChatAreaSelection first;
        ChatAreaSelection then;
        std::function<void()> act;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"the empty store's link in a chat of another store", ChatAreaSelection::chat("SA"),
         ChatAreaSelection::chat("SB"),
         [&] {
             // An ASSERT inside these functions leaves only the function, not the test; the loop
             // carries on with check() and the next case.
             ASSERT_TRUE(chatLink);
             EXPECT_TRUE(chatLink(QStringLiteral("kelvane:kb")));
         },
         [&] {
             // The chat moved from SA in Alpha to SB in Beta, so the link has to lead to Beta's
             // knowledge base. Alpha's would mean the handler had kept the place it was built for.
             ASSERT_TRUE(view.selection().has_value());
             EXPECT_EQ(ChatAreaViewModel::describe(*view.selection()),
                       ChatAreaViewModel::describe(ChatAreaSelection::knowledgeBase(storeB)));
         }},
        {"Unlock in another locked vault", ChatAreaSelection::knowledgeBase(storeV),
         ChatAreaSelection::knowledgeBase(vaultW),
         [&] {
             auto* unlock = child<QPushButton>("locked-vault-unlock");
             ASSERT_NE(unlock, nullptr);
             unlock->click();
         },
         [&] {
             // The button was built for storeV and now stands for vaultW, so it is the second
             // vault the sheet has to open for.
             ASSERT_TRUE(widget->model().vaultToUnlock().has_value());
             EXPECT_EQ(widget->model().vaultToUnlock()->id, vaultW);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        view.setSelection(c.first);
        pump();
        QWidget* kept = widget->detailWidget();
        view.setSelection(c.then);
        pump();
        // Without this the test could pass for the wrong reason: a view built anew acts on the
        // right place in any case.
        ASSERT_EQ(widget->detailWidget(), kept) << "the same view, kept for the next place";
        c.act();
        pump();
        c.check();
        // The unlock case leaves its sheet open; it is closed so that it does not reach into the
        // next round.
        if (widget->presentedDialog()) widget->presentedDialog()->reject();
        pump();
    }
    // The registered function writes to chatLink, a local of this test, so it must not stay behind
    // in the shared registry.
    ViewRegistry::shared().remove("chat");
}

TEST_F(ChatAreaWidget, TheSidebarHidesWithTheWindowsSetting) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    show();
    auto* column = child<QWidget>("sidebar");
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(column->width(), ChatAreaView::sidebarWidth);
    // The setting belongs to the window's state; the widget follows it at the next pump(), with no
    // call made to the widget itself.
    view.setSidebarVisible(false);
    pump();
    EXPECT_FALSE(column->isVisible());
}

TEST_F(ChatAreaWidget, TheRegistryBuildsTheAreaForTheWindowsState) {
    startManager();
    // Registers a function instead of finished services, so the registry can ask for them when it
    // builds an area.
    ChatAreaView::registerView([this] { return services(); });
    QWidget parent;
    QWidget* area = ViewRegistry::shared().make("chat-area", {&parent, &view, {}});
    auto* built = qobject_cast<ChatAreaView*>(area);
    ASSERT_NE(built, nullptr);
    // The same object and not an equal one: the area has to share the window's state, or
    // selections made in it would not reach the window.
    EXPECT_EQ(&built->model().state(), &view);
    // The function captures this fixture, which is gone after the test, so it has to leave the
    // shared registry.
    ViewRegistry::shared().remove("chat-area");
}

}  // namespace

namespace {

// Saving an edited smart folder has to change the existing one: the count stays at one, and id,
// store and creation date are those from before, while name and colour are new. The query was not
// touched and comes back as it was.
TEST_F(ChatAreaWidget, TheSidebarsEditSavesTheFolderUnderItsIdStoreAndCreationDate) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    smartSearch("F1", storeA, "Invoices", "tag:Invoice", "#DC2626");
    show();
    ASSERT_EQ(manager->allSmartSearches().size(), 1u);
    // A copy, so that there is still something to compare with once the manager has read the
    // folder anew.
    const KBSmartSearch before = manager->allSmartSearches()[0];
    // Setting the folder on the model is all the sidebar's edit needs; the widget answers with the
    // sheet at the next pump().
    widget->model().setSmartFolderToEdit(before);
    pump();
    ASSERT_NE(widget->presentedDialog(), nullptr);
    QDialog* sheet = widget->presentedDialog();
    EXPECT_EQ(sheet->objectName(), "smart-folder-editor");
    auto* name = sheet->findChild<QLineEdit*>("smart-folder-name");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), "Invoices");
    // Selected first, so that the typed name replaces "Invoices" and is not added to it.
    name->selectAll();
    QTest::keyClicks(name, "Bills");
    sheet->findChild<QAbstractButton*>("smartFolderColor-#DC2626")->click();  // clears it
    sheet->findChild<QPushButton*>("smart-folder-save")->click();
    pump();
    EXPECT_FALSE(widget->model().smartFolderToEdit().has_value());
    ASSERT_EQ(manager->allSmartSearches().size(), 1u);
    const KBSmartSearch after = manager->allSmartSearches()[0];
    EXPECT_EQ(after.id, before.id);
    EXPECT_EQ(after.projectId, before.projectId);
    EXPECT_EQ(after.createdAt, before.createdAt);
    EXPECT_EQ(after.name, "Bills");
    EXPECT_EQ(after.query, "tag:Invoice");
    EXPECT_EQ(after.colorHex, std::nullopt);
}

TEST_F(ChatAreaWidget, CancellingTheSmartFolderEditorChangesNothing) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    smartSearch("F1", storeA, "Invoices");
    show();
    const KBSmartSearch before = manager->allSmartSearches().at(0);
    widget->model().setSmartFolderToEdit(before);
    pump();
    ASSERT_NE(widget->presentedDialog(), nullptr);
    widget->presentedDialog()->findChild<QPushButton*>("smart-folder-cancel")->click();
    pump();
    EXPECT_FALSE(widget->model().smartFolderToEdit().has_value());
    // Compares the whole folder, so a change to any field that its equality covers would show, not
    // just one to the name.
    EXPECT_EQ(manager->allSmartSearches().at(0), before);
}

// Importing a store asks through the program's one file chooser, which opens where every
// chooser opens (the user's home when no folder is given), never in the folder the program was
// started in.
TEST_F(ChatAreaWidget, TheStoreImportAsksThroughTheProgramsFileChooser) {
    startManager();
    auto withImport = services();
    // Imports nothing and gives no store id. It is here only so that the area has an import at all
    // and goes on to ask for a file.
    withImport.interactiveImport = [](const std::filesystem::path&) { return std::optional<std::string>(); };
    show(std::move(withImport));
    FileChooser::Script script;
    // The answer is laid down before importProject() is called, because the chooser is asked
    // during that call.
    script.cancel();
    // A dialog of its own would wait for a click: it is closed, so the test ends and says so.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    });
    closer.start(50);
    widget->model().importProject();
    pump();
    ASSERT_EQ(script.requests().size(), 1u);
    // The requests come in several types; a null here means the import asked for something other
    // than a file to open.
    const auto* open = std::get_if<FileChooser::OpenRequest>(&script.requests().front());
    ASSERT_NE(open, nullptr);
    EXPECT_FALSE(open->multiple);
    EXPECT_EQ(open->nameFilters, QStringList{"Kelvane knowledge store (*.kelvane *.zip)"});
}

}  // namespace

namespace {

// The export of a locked vault through its unlock sheet: unlocked, the export asked for goes on
// without being asked again; a cancelled sheet, also after a wrong password, exports nothing and
// says so.
TEST_F(ChatAreaWidget, ExportingALockedVaultGoesOnOnceItsSheetUnlocksIt) {
    const SymmetricKey key(VaultCrypto::randomBytes(32));
    store.createProject(storeV, kelvane::testing::storeName("Vault"));
    store.encryptProjectData(storeV,
                             VaultCrypto::makeBundle(key, "password1", VaultCrypto::generateRecoveryCode(), 1000), key);
    // The bundle is made for "password1"; with the key taken from the store, the vault starts out
    // locked and the sheet has to win the key back.
    store.setVaultKey(std::nullopt, storeV);
    // What the export was called with, kept in place of a package on disk: whether documents go
    // along and whether the package is encrypted.
    struct Written {
        bool documents;
        bool encrypted;
    };
    std::vector<Written> written;
    std::vector<std::string> asked;
    std::vector<QString> alerts;
    startManager();
    auto with = services();
    // Writes no file. It notes the call and reports back whether documents were included, from
    // which the closing message is made.
    with.exportPackage = [&](const KBProject&, bool documents, const std::filesystem::path&, bool encrypted) {
        written.push_back({documents, encrypted});
        return ChatAreaViewModel::ExportSummary{documents, 0, 0, 0, 0};
    };
    show(with);
    // Every question is answered without a window, and each answer adds its name to asked, so both
    // the order of the questions and a repeated one can be seen.
    ChatAreaViewModel::Dialogs d;
    d.askExportChoice = [&] {
        asked.push_back("choice");
        // "settingsOnly" is what has to arrive as documents == false, and the encrypted choice
        // below as encrypted == true.
        return ChatAreaViewModel::ExportChoice::settingsOnly;
    };
    d.askVaultChoice = [&] {
        asked.push_back("vault");
        return ChatAreaViewModel::VaultChoice::encrypted;
    };
    d.askSaveLocation = [&](const QString&) -> std::optional<std::filesystem::path> {
        asked.push_back("save");
        return home.path() / "vault.kelvane";
    };
    d.alert = [&](const QString& text) { alerts.push_back(text); };
    widget->model().setDialogs(std::move(d));
    // Fetched anew for each round, as the manager's list may have changed. If the vault were
    // missing, the empty store returned would make the export fail visibly.
    const auto vaultStore = [&] {
        for (const auto& p : manager->projects())
            if (p.id == storeV) return p;
        return KBProject{};
    };
    // Turns the event loop until the condition holds or 30 seconds are over, sleeping a little
    // between rounds so that the password check gets processor time. The condition is asked once
    // more at the end, so its result is the current state.
    const auto sheetUntil = [&](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return done();
    };

    // passwords may be empty, which means that the sheet is cancelled untouched.
    struct Case {
        const char* name;
        std::vector<const char*> passwords;  // typed one after the other; the last one counts
        bool exported;
    };
    // The order counts: the first two rounds leave the vault locked for the next one, while the
    // last unlocks it, after which no sheet would come up any more.
    const std::vector<Case> cases = {
        {"cancelled", {}, false},
        {"a wrong password, then cancelled", {"password2"}, false},
        {"unlocked", {"password2", "password1"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The lists are shared by all rounds, so each starts them empty; otherwise the counts
        // below would include earlier exports.
        written.clear();
        asked.clear();
        alerts.clear();
        widget->model().exportProject(vaultStore());
        pump();
        QDialog* sheet = widget->presentedDialog();
        ASSERT_NE(sheet, nullptr);
        ASSERT_EQ(sheet->objectName(), "vault-unlock-sheet");
        // A right password closes the sheet and may delete it, so from here on it is asked through
        // this pointer whether it is still there.
        QPointer<QDialog> open(sheet);
        for (const char* password : c.passwords) {
            auto* field = sheet->findChild<QLineEdit*>(QStringLiteral("vault-unlock-password"));
            ASSERT_NE(field, nullptr);
            field->clear();
            QTest::keyClicks(field, QString::fromLatin1(password));
            sheet->findChild<QPushButton*>(QStringLiteral("vault-unlock-button"))->click();
            // Each attempt is awaited before the next is typed. Closed, hidden or showing its
            // error are the ways in which the sheet can have answered.
            ASSERT_TRUE(sheetUntil([&] {
                auto* error = open ? open->findChild<QWidget*>(QStringLiteral("vault-unlock-error")) : nullptr;
                return !open || !open->isVisible() || (error && error->isVisible());
            })) << "the sheet neither closed nor said the password was wrong";
        }
        // Still open after the last password means it was wrong or none was given: the round then
        // ends by cancelling.
        if (open && open->isVisible()) open->findChild<QPushButton*>(QStringLiteral("vault-unlock-cancel"))->click();
        // A successful export may finish a while after the sheet has closed, so it is waited for.
        // The other rounds pass at once and have the pump() below to show an export that should
        // not be.
        ASSERT_TRUE(sheetUntil([&] { return !c.exported || !written.empty(); }));
        pump();
        if (c.exported) {
            // "choice" comes before the unlock sheet, "vault" and "save" after it. A second
            // "choice" would mean that the export had started over instead of going on.
            EXPECT_EQ(asked, (std::vector<std::string>{"choice", "vault", "save"})) << "asked again what to export";
            ASSERT_EQ(written.size(), 1u);
            EXPECT_FALSE(written[0].documents);
            EXPECT_TRUE(written[0].encrypted);
            ASSERT_EQ(alerts.size(), 1u);
            EXPECT_TRUE(alerts[0].contains("exported without documents")) << alerts[0].toStdString();
        } else {
            // The first question had been answered before the sheet came up; after cancelling,
            // neither the kind of package nor a place to save it is asked for.
            EXPECT_EQ(asked, std::vector<std::string>{"choice"});
            EXPECT_TRUE(written.empty());
            EXPECT_EQ(alerts,
                      std::vector<QString>{"Nothing was exported: the vault \u201CVault\u201D is still locked."});
            EXPECT_FALSE(vault->isUnlocked(storeV));
        }
    }
}

}  // namespace
