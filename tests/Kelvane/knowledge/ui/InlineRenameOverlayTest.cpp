// The inline rename field over the list's painted rows and the icon view's tiles, in a real
// content area on a real store: where it opens, what Return, Escape and leaving it do, and how
// it follows scrolling, resizing, rebuilt rows and tiles, a vanished document and a view change.
#include "Kelvane/knowledge/ui/list/DocumentCommands.h"
#include "Kelvane/knowledge/ui/list/DocumentContentArea.h"
#include "Kelvane/knowledge/ui/list/DocumentIconView.h"
#include "Kelvane/knowledge/ui/list/DocumentListView.h"
#include "Kelvane/knowledge/ui/list/DocumentNameLabel.h"
#include "Kelvane/knowledge/ui/list/InlineRenameOverlay.h"
#include "Kelvane/windowstate/MainViewState.h"
#include "KelvaneCore/services/Executors.h"
#include "tests/Kelvane/knowledge/ui/KnowledgeBaseFixture.h"

#include <QApplication>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace kelvane::testing {
namespace {

// Every test works on one project, A, opened in a content area of its own. The usual path is to
// store documents, refresh the manager, settle, build the area, start a rename by command and
// pump. After that a test looks at the field, at the window's rename state, at the count of
// renames and at the store.
struct InlineRenameOverlayTest : KnowledgeBaseFixture {
    // The pointers keep each area at a fixed address while the vector grows, so the reference
    // handed out by area() stays valid until TearDown.
    std::vector<std::unique_ptr<DocumentContentArea>> areas;
    int renames = 0;

    void SetUp() override {
        KnowledgeBaseFixture::SetUp();
        project(storeA, "A", false);
        manager->selectProject(storeA);
        settleAll();
    }
    // The order matters: running tasks finish first, then the areas go, then the pool is emptied
    // of work that still reads the manager, and only then does the base take the manager and the
    // store down.
    void TearDown() override {
        settleAreas();
        areas.clear();
        drainSharedPool();
        KnowledgeBaseFixture::TearDown();
    }
    //! The tiles' and rows' previews load on the shared pool and read the manager and the
    //! settings; none may still run when they go. Every worker of the pool takes one of these
    //! tasks only once its earlier task is done, so when all have arrived none is left running.
    static void drainSharedPool() {
        // With 8 hardware threads 8 tasks are posted, and each holds its worker until all 8 have
        // arrived. This relies on the pool having that many workers, since a task without a worker
        // would keep the others waiting. hardware_concurrency may return 0, hence the lower bound
        // of 2.
        const unsigned threads = std::max(2u, std::thread::hardware_concurrency());
        auto arrived = std::make_shared<std::atomic<unsigned>>(0);
        for (unsigned i = 0; i < threads; ++i)
            ThreadPool::shared().post([arrived, threads] {
                // The counter is shared by pointer because a worker may still read it after this
                // function has returned.
                arrived->fetch_add(1);
                while (arrived->load() < threads) std::this_thread::yield();
            });
        while (arrived->load() < threads) {
            // The main executor is drained while waiting, so work that earlier tasks hand to the
            // main thread does not pile up.
            MainExecutor::shared().drain();
            std::this_thread::yield();
        }
    }
    DocumentContentArea& area(const std::string& mode = "list", QSize size = {600, 400}) {
        // The view mode is set before the window and the area exist, so the area is built in the
        // wanted view from the start.
        view.setKbViewMode(mode);
        auto& w = open(storeA);
        areas.push_back(std::make_unique<DocumentContentArea>(w));
        auto& a = *areas.back();
        a.list().hooks().shareRole = [] { return std::nullopt; };
        // The real rename, counted.
        auto& env = a.commands().environment();
        // The wrapper keeps a copy of the earlier function in its capture; calling env.rename from
        // inside would call the wrapper again. It counts before it passes the call on, so a rename
        // that fails counts as well.
        env.rename = [this, rename = env.rename](const KBDocument& d, const std::string& name) {
            ++renames;
            return rename(d, name);
        };
        a.resize(size);
        a.show();
        // Qt gives a widget the keyboard focus only in the active window, and the focus checks of
        // these tests depend on it.
        QApplication::setActiveWindow(&a);
        listView(a).refresh();
        pump();
        return a;
    }
    // Each round pumps first, so that queued work can start its tasks, and then asks every area's
    // list and commands whether something still runs. The loop ends when all are idle; the last
    // calls settle the manager and deliver what that leaves behind.
    void settleAreas() {
        do {
            pump();
            std::this_thread::yield();
        } while (std::any_of(areas.begin(), areas.end(), [](const auto& a) {
            return a->list().runningTasks() > 0 || a->commands().runningTasks() > 0;
        }));
        settleAll();
        pump();
    }
    // Draining the executor can post events, and handling events can queue more work for the
    // executor, so one round of each would not be enough.
    static void pump() {
        for (int i = 0; i < 3; ++i) {
            MainExecutor::shared().drain();
            QCoreApplication::processEvents();
        }
    }
    static DocumentListView& listView(DocumentContentArea& a) { return *a.findChild<DocumentListView*>(); }
    // Fields that are hidden do not count, so one that was closed but not yet deleted is not taken
    // for open.
    static std::vector<QLineEdit*> openFields(QWidget& a) {
        std::vector<QLineEdit*> out;
        for (auto* field : a.findChildren<QLineEdit*>(QStringLiteral("kb-inline-rename")))
            if (field->isVisible()) out.push_back(field);
        return out;
    }
    // The document is taken from the scope of the window opened last. A missing id is reported as
    // a failure and yields an empty document, so the test goes on without a crash.
    KBDocument listed(const std::string& id) {
        for (const auto& d : windows.back()->scope().documents())
            if (d.id == id) return d;
        ADD_FAILURE() << "not listed: " << id;
        return {};
    }
    // The name is read from the store and not from the list, so it shows whether a rename was
    // really written. A document that is gone gives an empty string.
    std::string filename(const std::string& id) {
        for (const auto& d : store.listDocuments(storeA, KBSourceType::document))
            if (d.id == id) return d.filename;
        return {};
    }
    //! The field's rectangle in the list's viewport, and where the row's name line lies.
    static std::pair<QRect, QRect> fieldAndName(DocumentListView& v, const std::string& id) {
        const auto row = v.rows().rowOfDocument(id);
        EXPECT_TRUE(row);
        // The ASSERT macros return without a value and cannot be used in a function that returns
        // one, so each expectation is followed by a return of its own.
        if (!row) return {};
        const auto* editor = v.inlineRename().editor();
        EXPECT_TRUE(editor);
        if (!editor) return {};
        // visualRect answers in the viewport's coordinates, and the editor is a child of that
        // viewport, so the two rectangles can be compared directly.
        const QRect rowRect = v.listView()->visualRect(v.rows().index(*row));
        return {editor->geometry(), DocumentRowDelegate::nameRect(v.rows().rows()[*row], rowRect)};
    }
};

TEST_F(InlineRenameOverlayTest, AListRowOpensTheFieldOverItsNameAndReturnRenamesOnce) {
    document(storeA, "alpha.pdf");
    const auto id = document(storeA, "beta.pdf");
    document(storeA, "gamma.pdf");
    manager->refresh();
    settleAll();
    auto& a = area();
    auto& v = listView(a);
    ASSERT_TRUE(openFields(a).empty());

    a.commands().startInlineRename(listed(id));
    pump();
    const auto fields = openFields(a);
    ASSERT_EQ(fields.size(), 1u);
    auto* field = fields.front();
    // The field sits in an editor that is a child of the viewport, so it is cut off at the edges
    // of the list like a row.
    EXPECT_EQ(field->parentWidget()->parentWidget(), v.listView()->viewport());
    EXPECT_EQ(field->text(), QString("beta.pdf"));
    // The whole name is selected, extension included, so the typing below replaces all of it. The
    // store still ends up with "renamed.pdf": the rename puts the missing extension back.
    EXPECT_EQ(field->selectedText(), QString("beta.pdf"));
    EXPECT_TRUE(field->hasFocus());
    const auto [box, name] = fieldAndName(v, id);
    EXPECT_EQ(box.left(), name.left());
    // The one pixel of tolerance is for heights of which one is odd and the other even, where the
    // centre is rounded.
    EXPECT_NEAR(box.center().y(), name.center().y(), 1);
    EXPECT_GE(box.width(), DocumentNameLabel::minimumFieldWidth);

    // The field's own menu takes the focus for a moment: that is no leaving.
    QFocusEvent popup(QEvent::FocusOut, Qt::PopupFocusReason);
    // The event is sent straight to the field, so the focus does not really move and the keys
    // below still arrive there.
    QApplication::sendEvent(field, &popup);
    EXPECT_EQ(a.list().window().state().rename().inlineRenameDocId, id);

    QTest::keyClicks(field, "renamed");
    QTest::keyClick(field, Qt::Key_Return);
    pump();
    // The field is gone after a pump alone; it does not wait for the rename to reach the store.
    EXPECT_TRUE(openFields(a).empty());
    EXPECT_FALSE(v.inlineRename().editor());
    EXPECT_TRUE(a.filesArea()->hasFocus());
    v.listView()->setFocus();  // a focus change after the Return
    settleAreas();
    // Return commits and closes, and the focus then moves on. If losing the focus committed once
    // more, the count would be 2.
    EXPECT_EQ(renames, 1);
    EXPECT_EQ(filename(id), "renamed.pdf");
}

TEST_F(InlineRenameOverlayTest, EscapeAndLeavingTheField) {
    const auto id = document(storeA, "alpha.pdf");
    manager->refresh();
    settleAll();
    auto& a = area();
    auto& v = listView(a);
    auto& state = a.list().window().state();

    // Escape: nothing renamed, the files area takes the focus.
    a.commands().startInlineRename(listed(id));
    pump();
    ASSERT_EQ(openFields(a).size(), 1u);
    // The "x" replaces the selected name, so the text differs from the stored one when Escape
    // drops it. Unchanged text would not show whether Escape commits.
    QTest::keyClicks(openFields(a).front(), "x");
    QTest::keyClick(openFields(a).front(), Qt::Key_Escape);
    settleAreas();
    EXPECT_TRUE(openFields(a).empty());
    EXPECT_FALSE(state.rename().inlineRenameDocId);
    EXPECT_TRUE(a.filesArea()->hasFocus());
    EXPECT_EQ(renames, 0);
    EXPECT_EQ(filename(id), "alpha.pdf");

    // A click elsewhere commits what was typed.
    a.commands().startInlineRename(listed(id));
    pump();
    ASSERT_EQ(openFields(a).size(), 1u);
    QTest::keyClicks(openFields(a).front(), "omega");
    // Here the focus leaves for good, with the mouse as its reason, and that commits. The popup
    // reason in the test before does not.
    v.listView()->setFocus(Qt::MouseFocusReason);
    settleAreas();
    EXPECT_TRUE(openFields(a).empty());
    // The count covers the whole test, so 1 also says that the Escape above renamed nothing.
    EXPECT_EQ(renames, 1);
    EXPECT_EQ(filename(id), "omega.pdf");
}

TEST_F(InlineRenameOverlayTest, TheFieldFollowsScrollingResizingAndRebuiltRows) {
    std::vector<std::string> ids;
    // The numbers run from 100 to 139, so all names have the same length and sort alike as text
    // and as numbers.
    for (int i = 0; i < 40; ++i) ids.push_back(document(storeA, "doc" + std::to_string(100 + i) + ".pdf"));
    manager->refresh();
    settleAll();
    auto& a = area("list", {600, 300});
    auto& v = listView(a);
    auto* bar = v.listView()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    // The row is taken from the list's own rows, as their order need not be that in which the
    // documents were stored.
    const std::string id = v.rows().rows()[5].document->document->id;
    const std::string name = v.rows().rows()[5].document->document->filename;

    a.commands().startInlineRename(listed(id));
    pump();
    ASSERT_EQ(openFields(a).size(), 1u);
    QLineEdit* field = openFields(a).front();
    // Home drops the selection, so "draft-" goes in front of the name and does not replace it.
    QTest::keyClick(field, Qt::Key_Home);
    QTest::keyClicks(field, "draft-");
    const QRect before = fieldAndName(v, id).first;

    // After every step the field must lie over its row, be the only one of its name, hidden ones
    // included, and keep document, focus and text. An ASSERT in here leaves only this lambda, not
    // the test.
    const auto followsItsRow = [&](const char* step) {
        const auto [box, name] = fieldAndName(v, id);
        EXPECT_EQ(box.left(), name.left()) << step;
        EXPECT_NEAR(box.center().y(), name.center().y(), 1) << step;
        ASSERT_EQ(a.findChildren<QLineEdit*>(QStringLiteral("kb-inline-rename")).size(), 1u) << step;
        EXPECT_EQ(a.list().window().state().rename().inlineRenameDocId, id) << step;
        EXPECT_TRUE(field->hasFocus()) << step;
        EXPECT_TRUE(field->text().startsWith("draft-")) << step;
    };
    bar->setValue(bar->value() + 2);
    pump();
    // Only the direction is checked: how far two steps of the bar move the rows is up to the
    // list's scroll mode.
    EXPECT_LT(fieldAndName(v, id).first.top(), before.top());
    followsItsRow("scrolled");

    // Scrolled out of sight it stays open and keeps the typing.
    bar->setValue(bar->maximum());
    pump();
    // The row still has a rectangle when it lies outside the viewport, so the field can follow it
    // there and keeps the focus.
    followsItsRow("out of sight");
    bar->setValue(0);
    pump();
    followsItsRow("back");

    a.resize(800, 360);
    pump();
    followsItsRow("resized");

    // The rows are made anew as the store changes: the same field stays.
    manager->refresh();
    settleAll();
    v.refresh();
    pump();
    // It has to be the same object and not a new field with the same text, because a new one would
    // lose the cursor, the selection and the undo steps.
    EXPECT_EQ(v.inlineRename().editor()->field(), field);
    followsItsRow("rebuilt");

    QTest::keyClick(field, Qt::Key_Return);
    settleAreas();
    EXPECT_EQ(renames, 1);
    // The text still carries its extension, so it is stored as typed: a row named doc100.pdf would
    // become draft-doc100.pdf.
    EXPECT_EQ(filename(id), "draft-" + name);
}

TEST_F(InlineRenameOverlayTest, AVanishedRowOrAnotherDocumentClosesTheField) {
    const auto a1 = document(storeA, "alpha.pdf");
    const auto b1 = document(storeA, "beta.pdf");
    manager->refresh();
    settleAll();
    auto& a = area();
    auto& v = listView(a);
    auto& state = a.list().window().state();

    // Only one at a time: another document's rename replaces the field.
    a.commands().startInlineRename(listed(a1));
    pump();
    // The second rename starts while the first field is open with its text unchanged. Nothing was
    // typed into it, so closing it renames nothing, and the count is still 0 at the end.
    a.commands().startInlineRename(listed(b1));
    pump();
    ASSERT_EQ(openFields(a).size(), 1u);
    EXPECT_EQ(openFields(a).front()->text(), QString("beta.pdf"));
    EXPECT_EQ(fieldAndName(v, b1).first.left(), fieldAndName(v, b1).second.left());

    // The document goes while its field is open: the field closes, nothing is renamed.
    store.deleteDocument(b1);
    manager->refresh();
    settleAll();
    v.refresh();
    settleAreas();
    EXPECT_TRUE(openFields(a).empty());
    // The id in the window's state has to go too, or the state would still name a rename without a
    // field.
    EXPECT_FALSE(state.rename().inlineRenameDocId);
    EXPECT_EQ(renames, 0);
    EXPECT_EQ(filename(a1), "alpha.pdf");
}

TEST_F(InlineRenameOverlayTest, AnIconTileOpensTheFieldOverItsNameAndKeepsItAcrossRebuilds) {
    const auto id = document(storeA, "alpha.pdf");
    document(storeA, "beta.pdf");
    manager->refresh();
    settleAll();
    auto& a = area("icons", {700, 500});
    auto& v = listView(a);
    auto* icons = v.iconView();
    ASSERT_TRUE(icons->isVisible());

    a.commands().startInlineRename(listed(id));
    pump();
    // The list's own overlay stays closed in the icon view.
    EXPECT_FALSE(v.inlineRename().editor());
    const auto fields = openFields(a);
    ASSERT_EQ(fields.size(), 1u);
    QLineEdit* field = fields.front();
    // The editor belongs to the icon view and not to the tile. As a child of the tile it would be
    // destroyed whenever the tiles are made anew.
    EXPECT_EQ(field->parentWidget()->parentWidget(), icons);
    EXPECT_EQ(field->text(), QString("alpha.pdf"));
    EXPECT_EQ(field->selectedText(), QString("alpha.pdf"));
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(field->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);

    // The tile is searched for at every step, as a rebuild replaces it. The label's place is
    // mapped to the icon view, the editor's parent. Vertically the field is centred on the label's
    // first line, top plus half a line height, because a long name can take more than one line.
    const auto overItsName = [&](const char* step) {
        auto* tile = icons->findChild<IconTile*>(QString::fromStdString("kb-tile-" + id));
        ASSERT_TRUE(tile) << step;
        auto* name = tile->findChild<QLabel*>(QStringLiteral("kb-tile-name"));
        const QRect nameBox(name->mapTo(icons, QPoint(0, 0)), name->size());
        const QRect box = icons->inlineRename().editor()->geometry();
        EXPECT_NEAR(box.center().x(), nameBox.center().x(), 1) << step;
        EXPECT_NEAR(box.center().y(), nameBox.top() + name->fontMetrics().height() / 2, 1) << step;
        EXPECT_GE(box.width(), DocumentNameLabel::minimumFieldWidth) << step;
    };
    overItsName("opened");

    // The tiles are made anew: the field stays, with the typing and the focus.
    QTest::keyClick(field, Qt::Key_End);
    QTest::keyClicks(field, "-x");
    a.list().window().state().updateSelection([&](auto& s) { s.selectedDocIds = {id}; });
    pump();
    EXPECT_EQ(icons->inlineRename().editor()->field(), field);
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(field->text(), QString("alpha.pdf-x"));
    overItsName("rebuilt");

    QTest::keyClick(field, Qt::Key_Escape);
    settleAreas();
    EXPECT_TRUE(openFields(a).empty());
    EXPECT_EQ(renames, 0);

    a.commands().startInlineRename(listed(id));
    pump();
    ASSERT_EQ(openFields(a).size(), 1u);
    // The pointer is fetched again, since the field closed by Escape may already be deleted.
    // Opening a second time also shows that Escape leaves the overlay usable.
    field = openFields(a).front();
    QTest::keyClicks(field, "renamed");
    QTest::keyClick(field, Qt::Key_Return);
    settleAreas();
    EXPECT_EQ(renames, 1);
    EXPECT_EQ(filename(id), "renamed.pdf");
    EXPECT_TRUE(openFields(a).empty());
}

// Of a large folder the icon view makes only the tiles in sight: a document scrolled out of it
// opens its field all the same, and the field stays open with its typing while the view is
// scrolled to it and away, with nothing renamed until Return.
TEST_F(InlineRenameOverlayTest, AnIconTileOutOfSightOpensItsFieldAndKeepsItWhileScrolling) {
    for (int i = 0; i < 200; ++i) document(storeA, "doc-" + std::to_string(1000 + i) + ".pdf");
    manager->refresh();
    settleAll();
    auto& a = area("icons", {700, 500});
    auto* icons = listView(a).iconView();
    // The loop has no break, so it ends on the last listed document without a tile. If every
    // document had a tile, the id would stay empty and the test would stop at the check below.
    std::string id;
    for (const auto& d : a.list().window().scope().documents())
        if (!icons->findChild<IconTile*>(QString::fromStdString("kb-tile-" + d.id))) id = d.id;
    ASSERT_FALSE(id.empty()) << "every tile was made";
    const std::string name = listed(id).filename;

    a.commands().startInlineRename(listed(id));
    pump();
    ASSERT_EQ(openFields(a).size(), 1u) << "the field did not open";
    QLineEdit* field = openFields(a).front();
    EXPECT_EQ(field->text().toStdString(), name);
    QTest::keyClick(field, Qt::Key_End);
    QTest::keyClicks(field, "-x");

    auto* scroll = a.findChild<QScrollArea*>("kb-icon-scroll");
    ASSERT_TRUE(scroll);
    // The view can tell where a tile belongs even if it was not made, which is what lets the field
    // open there.
    const auto at = icons->tileRect(id);
    ASSERT_TRUE(at);
    // The margin of one tile height around the centre brings the whole tile into view, so it is
    // made while its field is open. Going back to 0 then takes it out of sight again.
    scroll->ensureVisible(at->center().x(), at->center().y(), 0, at->height());
    pump();
    scroll->verticalScrollBar()->setValue(0);
    pump();
    ASSERT_EQ(openFields(a).size(), 1u) << "scrolling closed the field";
    // The same field must survive both ways. A field made anew with the tile would have lost the
    // "-x".
    EXPECT_EQ(openFields(a).front(), field);
    EXPECT_EQ(field->text().toStdString(), name + "-x");
    EXPECT_EQ(renames, 0);
    EXPECT_EQ(filename(id), name);

    QTest::keyClick(field, Qt::Key_Escape);
    settleAreas();
    EXPECT_TRUE(openFields(a).empty());
    EXPECT_EQ(renames, 0);
}

// Changing the view counts as leaving the field, like a click elsewhere: the typing is committed
// and not dropped as by Escape.
TEST_F(InlineRenameOverlayTest, TurningToTheColumnViewCommitsTheOpenField) {
    const auto id = document(storeA, "alpha.pdf");
    manager->refresh();
    settleAll();
    auto& a = area();
    a.commands().startInlineRename(listed(id));
    pump();
    ASSERT_EQ(openFields(a).size(), 1u);
    QTest::keyClicks(openFields(a).front(), "columns");
    // The mode is changed in the settings while the field is still open and focused, so the commit
    // has to come from the view change itself. The typed "columns" replaced the whole name, and
    // the extension is added again.
    view.setKbViewMode("columns");
    settleAreas();
    EXPECT_TRUE(openFields(a).empty());
    EXPECT_FALSE(a.list().window().state().rename().inlineRenameDocId);
    EXPECT_EQ(renames, 1);
    EXPECT_EQ(filename(id), "columns.pdf");
}

}  // namespace
}  // namespace kelvane::testing
