// A stored name may hold bytes that are not UTF-8 (a file found on disk): every sheet, question,
// field and panel that names a document or a folder shows it as its row in the list does, and a
// rename left untouched keeps the stored bytes.
#include "tests/support/gui/GuiTestMain.h"
#include "tests/support/StoredNames.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseAlerts.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseDialogs.h"
#include "Kelvane/knowledge/ui/header/DocumentFilterRow.h"
#include "Kelvane/knowledge/ui/header/DocumentHeaderModel.h"
#include "Kelvane/knowledge/ui/list/DocumentCommands.h"
#include "Kelvane/knowledge/ui/list/DocumentContentArea.h"
#include "Kelvane/knowledge/ui/list/DocumentListView.h"
#include "Kelvane/knowledge/ui/DocumentListModel.h"
#include "Kelvane/knowledge/ui/root/KnowledgeBaseView.h"
#include "Kelvane/knowledge/ui/sheets/DocumentDeadlineSheet.h"
#include "Kelvane/knowledge/ui/sheets/DocumentNoteSheet.h"
#include "Kelvane/knowledge/ui/sheets/FolderNameSheet.h"
#include "Kelvane/knowledge/ui/sheets/RenameDocumentSheet.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseParts.h"
#include "KelvaneCore/services/GivenName.h"
#include "tests/Kelvane/knowledge/ui/KnowledgeBaseFixture.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace kelvane::testing {
namespace {

using Mode = KnowledgeBaseViewModel::Mode;
using KnowledgeBaseRecords::FolderSheetTarget;

// Qt's UTF-8 decoder puts U+FFFD where bytes cannot be decoded. Finding it in a shown text means
// the stored name was decoded directly instead of being escaped first.
const QChar replacement(0xFFFD);

struct ShownNamesTest : KnowledgeBaseFixture {
    // Owns the windows that show() opens. They use the fixture's services and the registered
    // parts, so they have to be destroyed before either goes away.
    std::vector<std::unique_ptr<KnowledgeBaseView>> views;

    void SetUp() override {
        KnowledgeBaseFixture::SetUp();
        // These registrations go into the registry shared by the whole process, not into one owned
        // by the test, so TearDown() has to take them out again by name.
        DocumentContentArea::registerPart();
        DocumentNoteSheet::registerSheet(KnowledgeBaseParts::shared());
        DocumentDeadlineSheet::registerSheet(KnowledgeBaseParts::shared());
        FolderNameSheet::registerSheet(KnowledgeBaseParts::shared());
        RenameDocumentSheet::registerSheet(KnowledgeBaseParts::shared());
        DocumentFilterRow::registerPart();
        // rowText() looks for the list widget, so the documents have to be shown as a list.
        view.setKbViewMode("list");
    }
    void TearDown() override {
        // Windows go first, while the parts they were built from are still registered and the
        // fixture is still up.
        views.clear();
        // The names belong to the six registrations in SetUp(). A part added there needs its name
        // here too, or it stays in the shared registry for the tests that follow.
        for (const char* name :
             {"content-area", "document-note", "document-deadline", "folder-name", "rename-document", "filter-row"})
            KnowledgeBaseParts::shared().remove(name);
        KnowledgeBaseFixture::TearDown();
    }
    // Selects the store and lets it settle before the window is built, then pumps so that its rows
    // and parts exist on return. The reference stays valid until views.clear(): the vector holds
    // pointers, so adding another window does not move this one.
    KnowledgeBaseView& show(const std::string& projectId) {
        manager->selectProject(projectId);
        settleAll();
        views.push_back(std::make_unique<KnowledgeBaseView>(
            services(&view), KnowledgeBaseViewModel::Arguments{projectId, Mode::documents, {}}));
        views.back()->resize(1100, 700);
        views.back()->show();
        pump();
        return *views.back();
    }
    // Alternates the fixture's settling with Qt's event loop, because work finished in one may
    // queue more in the other. Three rounds are a fixed limit, not a wait for idleness: a longer
    // chain of hand-overs would need more.
    void pump() {
        for (int i = 0; i < 3; ++i) {
            settleAll();
            QCoreApplication::processEvents();
        }
    }
    // Waits for the worker and then brings the results to the widgets. The sync goes through
    // blocking() because work on the worker can itself wait for the main executor, which a plain
    // wait on this thread would hold up.
    void drainWorker() {
        blocking([&] {
            worker.sync();
            return 0;
        });
        pump();
    }
    //! The text of the list's row for `id`, as painted and read out.
    static QString rowText(KnowledgeBaseView& v, const std::string& id) {
        auto* list = v.findChild<DocumentListView*>(QStringLiteral("kb-document-list"));
        if (!list) return {};
        auto& rows = list->rows();
        for (int r = 0; r < rows.rowCount(); ++r) {
            const auto at = rows.index(r);
            const std::string rowId = rows.data(at, Qt::UserRole).toString().toStdString();
            // Row ids carry their kind as a prefix: id "7" matches the row "doc-7" or "folder-7".
            // One lookup therefore serves both kinds, and an empty result means that the list or
            // the row was not found.
            if (rowId == "doc-" + id || rowId == "folder-" + id) return rows.data(at, Qt::DisplayRole).toString();
        }
        return {};
    }
    static DocumentCommands* commands(KnowledgeBaseView& v) {
        // A dynamic_cast of a null pointer gives null, so a missing content area and a widget of
        // another type both end as a null result.
        auto* area = dynamic_cast<DocumentContentArea*>(v.findChild<QWidget*>(QStringLiteral("content-area")));
        return area ? &area->commands() : nullptr;
    }
    // Null means either that the window has no slot of this name or that the slot has no dialog
    // open.
    static QDialog* sheet(KnowledgeBaseView& v, const char* name) {
        auto* slot = v.sheetSlot(QString::fromLatin1(name));
        return slot ? slot->dialog() : nullptr;
    }
    template <typename W>
    static QString textOf(QWidget* in, const char* objectName) {
        auto* w = in ? in->findChild<W*>(QString::fromLatin1(objectName)) : nullptr;
        // A missing widget gives a marker such as "<no kb-rename-title>" instead of a null access,
        // so the comparison that follows fails and names the widget it could not find.
        return w ? w->text() : QStringLiteral("<no %1>").arg(QString::fromLatin1(objectName));
    }
    static QString question(QMessageBox* box) { return box ? box->informativeText() : QStringLiteral("<no question>"); }
    void closeSheets(KnowledgeBaseViewModel& w) {
        // Empties the six dialog targets that the table of places fills, so the next place starts
        // in the same window with nothing left open. A place that uses another target needs its
        // reset here as well.
        w.state().updateDialogs([](auto& d) {
            d.renameDocTarget.reset();
            d.noteDocToEdit.reset();
            d.deadlineDocToEdit.reset();
            d.pendingDelete.reset();
            d.folderToDelete.reset();
            d.folderSheetTarget.reset();
        });
        pump();
    }
};

// Where a stored name reaches the window, and how the sentence there quotes it.
struct Place {
    std::string name;
    //! Opens the place for the document or folder and returns the text a user sees there.
    std::function<QString(KnowledgeBaseView&, const KBDocument&, const KBFolder&)> seen;
    //! The text that place shows for the row's text.
    std::function<QString(const QString& row)> expected;
    // Chooses the row to compare with: the folder's when true, otherwise the document's.
    bool folder = false;
};

TEST_F(ShownNamesTest, EverySheetQuestionAndFieldShowsTheNameAsItsRowDoes) {
    const auto same = [](const QString& row) { return row; };
    // Builds the expected sentence around the row's text. The lambda keeps the bare pointers,
    // which works because the callers pass string literals; a temporary string's buffer would be
    // gone by the time the sentence is built.
    const auto quoted = [](const char* before, const char* after) {
        return
            [before, after](const QString& row) { return QString::fromUtf8(before) + row + QString::fromUtf8(after); };
    };
    // Sheets and questions are opened by writing their target into the dialog state, after which
    // pump() lets the window follow it. The inline rename is the exception and goes through the
    // list's commands.
    const std::vector<Place> places = {
        {"rename sheet's title",
         [&](KnowledgeBaseView& v, const KBDocument& d, const KBFolder&) {
             v.model().state().updateDialogs([&](auto& s) { s.renameDocTarget = d; });
             pump();
             return textOf<QLabel>(sheet(v, "rename-document"), "kb-rename-title");
         },
         quoted("Rename \"", "\"")},
        {"rename sheet's field",
         [&](KnowledgeBaseView& v, const KBDocument& d, const KBFolder&) {
             // The same target as in the entry before, but reading the field: title and field are
             // filled separately, and one could show the name correctly while the other does not.
             v.model().state().updateDialogs([&](auto& s) { s.renameDocTarget = d; });
             pump();
             return textOf<QLineEdit>(sheet(v, "rename-document"), "kb-rename-field");
         },
         same},
        {"note sheet's title",
         [&](KnowledgeBaseView& v, const KBDocument& d, const KBFolder&) {
             v.model().state().updateDialogs([&](auto& s) { s.noteDocToEdit = d; });
             pump();
             return textOf<QLabel>(sheet(v, "document-note"), "note-editor-title");
         },
         quoted("Note for \"", "\"")},
        {"deadline sheet's title",
         [&](KnowledgeBaseView& v, const KBDocument& d, const KBFolder&) {
             v.model().state().updateDialogs([&](auto& s) { s.deadlineDocToEdit = d; });
             pump();
             return textOf<QLabel>(sheet(v, "document-deadline"), "deadline-title");
         },
         quoted("Deadline for \"", "\"")},
        {"Trash question",
         [&](KnowledgeBaseView& v, const KBDocument& d, const KBFolder&) {
             v.model().state().updateDialogs([&](auto& s) { s.pendingDelete = d; });
             pump();
             return question(v.alerts()->alert("kb-delete-alert"));
         },
         quoted("The file \u201C",
                "\u201D is moved to the Trash, together with its index entries, tags and notes. You can get it back "
                "from the Trash.")},
        {"inline rename field",
         [&](KnowledgeBaseView& v, const KBDocument& d, const KBFolder&) {
             auto* c = commands(v);
             if (!c) return QStringLiteral("<no commands>");
             c->startInlineRename(d);
             pump();
             const QString text = textOf<QLineEdit>(&v, "kb-inline-rename");
             // The inline field is not part of the dialog state, so closeSheets() would leave it
             // open. Its text is read first, since cancelling ends the edit.
             c->cancelInlineRename();
             pump();
             return text;
         },
         same},
        {"folder deletion question",
         [&](KnowledgeBaseView& v, const KBDocument&, const KBFolder& f) {
             // The question also counts what the folder holds. The expected text says 0 and 0
             // because the test creates the folder empty and puts the document outside it.
             v.model().state().updateDialogs([&](auto& s) { s.folderToDelete = f; });
             pump();
             return question(v.alerts()->alert("kb-folder-delete-alert"));
         },
         quoted("\"",
                "\" and EVERYTHING inside will be removed from the knowledge store files: 0 documents and 0 "
                "subfolders. The chat loses their contents too."),
         true},
        {"rename folder sheet's field",
         [&](KnowledgeBaseView& v, const KBDocument&, const KBFolder& f) {
             v.model().state().updateDialogs([&](auto& s) {
                 // The second member carries the folder to rename. Left empty, as in the test of
                 // refused names, the target stands for a new folder.
                 s.folderSheetTarget = FolderSheetTarget{std::nullopt, f};
             });
             pump();
             return textOf<QLineEdit>(sheet(v, "folder-name"), "kb-folder-name");
         },
         same, true},
    };

    struct Name {
        std::string label;
        std::string stored;
    };
    // In the first name E8 announces a three-byte sequence, but a plain "n" follows. In the
    // second, 80 continues nothing and C3 is cut off by the dot. The third is valid UTF-8 whose
    // extra character is invisible, so it checks that the places agree with the row even where
    // nothing is undecodable.
    const std::vector<Name> names = {
        {"a byte that is not UTF-8", "bad\xE8name.txt"},
        {"a lone continuation byte and a cut sequence", "x\x80y\xC3.txt"},
        {"a zero-width space", "zero\xE2\x80\x8Bwidth.txt"},
    };
    int stores = 0;
    for (const auto& name : names) {
        // Every name gets a store of its own, so the window holds one document and one folder and
        // folders().at(0) is the one made here.
        const std::string projectId = KnowledgeBaseStore::makeUUID();
        // A store kept in a folder: its documents come from files of any name.
        project(projectId, "Store " + std::to_string(++stores), true);
        const std::string id = document(projectId, name.stored);
        const std::string folderName = "folder " + name.stored;
        // The local string folderName hides the fixture function of that name, hence the qualified
        // call.
        store.createFolder(projectId, std::nullopt, kelvane::testing::folderName(folderName), "F-" + projectId,
                           std::chrono::system_clock::now(), std::nullopt, std::nullopt, {}, std::nullopt);
        // The folder was written straight to the store, past the manager, which has to reload
        // before the window can list it.
        manager->refresh();
        settleAll();
        auto& v = show(projectId);
        const KBDocument doc = *store.document(id);
        const KBFolder folder = v.model().scope().folders().at(0);
        // The store has to return the bytes unchanged. Had it replaced them on the way in, every
        // comparison below would pass without testing anything.
        ASSERT_EQ(doc.filename, name.stored);
        ASSERT_EQ(folder.name, folderName);
        const QString documentRow = rowText(v, id);
        const QString folderRow = rowText(v, folder.id);
        ASSERT_FALSE(documentRow.isEmpty()) << name.label;
        ASSERT_FALSE(folderRow.isEmpty()) << name.label;
        // The row is the yardstick for all the places, so it is checked by itself first; otherwise
        // a place with the same decoding error as the row would count as correct.
        EXPECT_FALSE(documentRow.contains(replacement)) << name.label;
        EXPECT_FALSE(folderRow.contains(replacement)) << name.label;
        for (const auto& place : places) {
            SCOPED_TRACE(name.label + " \xC2\xB7 " + place.name);
            const QString seen = place.seen(v, doc, folder);
            EXPECT_EQ(seen, place.expected(place.folder ? folderRow : documentRow));
            EXPECT_FALSE(seen.contains(replacement)) << seen.toStdString();
            closeSheets(v.model());
        }
        // Destroys the window that v refers to, so v must not be used beyond this point.
        views.clear();
        pump();
    }
}

TEST_F(ShownNamesTest, ATagsChipAndItsDeletionQuestionShowItsNameByTheOneRule) {
    // A tag older than the rule may hold bytes that are not UTF-8: they alone show escaped.
    for (const std::string& stored : {std::string("r\xE8gle"), std::string("zero\xE2\x80\x8Bwidth")}) {
        SCOPED_TRACE(stored);
        const std::string projectId = KnowledgeBaseStore::makeUUID();
        project(projectId, "Store " + stored, true);
        const std::string id = document(projectId, "tagged.txt");
        // tagName() turns the raw bytes into the name type the store takes, so the tag is stored
        // without passing through the window's own entry field.
        const KBTag tag = store.createTag(kelvane::testing::tagName(stored), std::nullopt);
        store.setTag(id, tag.id, true);
        manager->refresh();
        settleAll();
        auto& v = show(projectId);
        // A tag has no row to compare with, so the expected text comes from the shared rule
        // itself, asked for the tag kind.
        const QString shown = QString::fromStdString(givenname::shownForm(stored, givenname::NameKind::tag));
        // The chip is found by the tag's id, so a wrongly shown name fails the text comparison and
        // not the lookup.
        auto* chip = v.findChild<QAbstractButton*>(QStringLiteral("kb-tag-chip-") + QString::fromStdString(tag.id));
        ASSERT_NE(chip, nullptr);
        EXPECT_EQ(chip->text(), shown);
        v.model().state().updateDialogs([&](auto& d) { d.tagToDelete = tag; });
        pump();
        auto* box = v.findChild<QMessageBox*>(QStringLiteral("kb-delete-tag-alert"));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), "\"" + shown + "\" will be removed from all documents.");
        EXPECT_FALSE(box->text().contains(replacement));
        // closeSheets() does not cover this target, so the question is withdrawn here before its
        // window is destroyed.
        v.model().state().updateDialogs([](auto& d) { d.tagToDelete.reset(); });
        views.clear();
        pump();
    }
}

TEST_F(ShownNamesTest, ARenameLeftAsShownKeepsTheStoredBytesAndATypedOneIsKeptAsTyped) {
    // Pairs a way of renaming with a way of reading the result back, so that the same cases run
    // through the document sheet, the inline field and the folder sheet.
    struct EntryPoint {
        std::string name;
        //! Opens the entry point on the record, puts `typed` in its field when given, confirms.
        std::function<void(KnowledgeBaseView&, const std::string& id, const std::optional<QString>& typed)> rename;
        std::function<std::string(const std::string& projectId, const std::string& id)> stored;
        bool folder = false;
    };
    // Reads the store and not the window: the window shows the escaped form, in which a kept byte
    // and a typed "%E8" would look the same.
    const auto documentName = [this](const std::string&, const std::string& id) {
        return store.document(id)->filename;
    };
    const auto folderName = [this](const std::string& projectId, const std::string& id) {
        for (const auto& f : store.listFolders(projectId))
            if (f.id == id) return f.name;
        // A folder that has disappeared gives a readable mismatch in the comparison.
        return std::string("<gone>");
    };
    // Selecting everything first makes the keystrokes replace the name instead of adding to it.
    // Without a typed text the field is left untouched, which is the case of confirming a name as
    // shown. The lambda returns nothing because gtest's fatal assertions demand a void function.
    const auto typeInto = [](QLineEdit* field, const std::optional<QString>& typed) {
        ASSERT_NE(field, nullptr);
        if (!typed) return;
        field->selectAll();
        QTest::keyClicks(field, *typed);
    };
    const std::vector<EntryPoint> entries = {
        {"rename sheet",
         [&](KnowledgeBaseView& v, const std::string& id, const std::optional<QString>& typed) {
             // The target is read afresh from the store, so the sheet starts from the raw bytes
             // and can compare the field with them.
             v.model().state().updateDialogs([&](auto& s) { s.renameDocTarget = *store.document(id); });
             pump();
             auto* dialog = sheet(v, "rename-document");
             ASSERT_NE(dialog, nullptr);
             typeInto(dialog->findChild<QLineEdit*>(QStringLiteral("kb-rename-field")), typed);
             auto* save = dialog->findChild<QPushButton*>(QStringLiteral("kb-rename-save"));
             ASSERT_NE(save, nullptr);
             // Unchanged, Save is offered only as Return: the field saves whatever it holds.
             if (save->isEnabled())
                 save->click();
             else
                 QTest::keyClick(dialog->findChild<QLineEdit*>(QStringLiteral("kb-rename-field")), Qt::Key_Return);
             drainWorker();
         },
         documentName},
        {"inline rename",
         [&](KnowledgeBaseView& v, const std::string& id, const std::optional<QString>& typed) {
             auto* c = commands(v);
             ASSERT_NE(c, nullptr);
             c->startInlineRename(*store.document(id));
             pump();
             auto* field = v.findChild<QLineEdit*>(QStringLiteral("kb-inline-rename"));
             typeInto(field, typed);
             QTest::keyClick(field, Qt::Key_Return);
             // The commands rename on the shared pool; they count the task until it is done.
             const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
             // Drains the main executor while waiting, since a rename on the pool may need this
             // thread to finish. The 20 seconds only bound a failure: the expectation after the
             // loop then reports the task instead of the test hanging.
             while (c->runningTasks() > 0 && std::chrono::steady_clock::now() < until) {
                 MainExecutor::shared().drain();
                 std::this_thread::yield();
             }
             EXPECT_EQ(c->runningTasks(), 0);
             drainWorker();
         },
         documentName},
        {"rename folder sheet",
         [&](KnowledgeBaseView& v, const std::string& id, const std::optional<QString>& typed) {
             // Takes the folder from the window's own scope, as the sheet would get it in use, and
             // finds it by id.
             KBFolder folder;
             for (const auto& f : v.model().scope().folders())
                 if (f.id == id) folder = f;
             v.model().state().updateDialogs([&](auto& s) {
                 s.folderSheetTarget = FolderSheetTarget{std::nullopt, folder};
             });
             pump();
             auto* dialog = sheet(v, "folder-name");
             ASSERT_NE(dialog, nullptr);
             typeInto(dialog->findChild<QLineEdit*>(QStringLiteral("kb-folder-name")), typed);
             QTest::keyClick(dialog->findChild<QLineEdit*>(QStringLiteral("kb-folder-name")), Qt::Key_Return);
             drainWorker();
         },
         folderName, true},
    };
    struct Case {
        std::string label;
        std::optional<QString> typed;
        //! The stored name after, from the stored one before.
        std::function<std::string(const std::string&)> after;
    };
    // The stored byte E8 is shown as "%E8", so "bad\xE8name.txt" appears as "bad%E8name.txt".
    // Typing exactly that text counts as no change and keeps the byte. Any other text is stored
    // literally: "bad%E8name 2.txt" keeps its percent sign and is not turned back into a byte.
    const std::vector<Case> cases = {
        {"left as shown", std::nullopt, [](const std::string& before) { return before; }},
        {"typed as shown", QStringLiteral("bad%E8name.txt"), [](const std::string& before) { return before; }},
        {"typed anew", QStringLiteral("bad%E8name 2.txt"),
         [](const std::string&) { return std::string("bad%E8name 2.txt"); }},
    };
    int stores = 0;
    // Three entry points with three cases make nine stores, so no rename starts from a name that
    // an earlier one has changed.
    for (const auto& entry : entries) {
        for (const auto& c : cases) {
            SCOPED_TRACE(entry.name + " \xC2\xB7 " + c.label);
            const std::string projectId = KnowledgeBaseStore::makeUUID();
            project(projectId, "Store " + std::to_string(++stores), true);
            const std::string before = "bad\xE8name.txt";
            std::string id;
            if (entry.folder) {
                // The test chooses the folder's id itself, since it needs the id afterwards to
                // open the folder and read it back.
                id = "F-" + projectId;
                store.createFolder(projectId, std::nullopt, kelvane::testing::folderName(before), id,
                                   std::chrono::system_clock::now(), std::nullopt, std::nullopt, {}, std::nullopt);
            } else {
                id = document(projectId, before);
            }
            manager->refresh();
            settleAll();
            auto& v = show(projectId);
            entry.rename(v, id, c.typed);
            EXPECT_EQ(entry.stored(projectId, id), c.after(before));
            // Confirming an unchanged name must also be silent: a name that is not UTF-8 would be
            // a likely one to be refused if it were checked like a newly typed name.
            EXPECT_FALSE(manager->lastError().has_value()) << manager->lastError().value_or("");
            views.clear();
            pump();
        }
    }
}

TEST_F(ShownNamesTest, TheWindowsLineRefusesANameInItsOwnWordsNotTheRequestsMember) {
    project(storeA, "A", false);
    const std::string id = document(storeA, "start.txt");
    store.createFolder(storeA, std::nullopt, kelvane::testing::folderName("Start"), "F",
                       std::chrono::system_clock::now(), std::nullopt, std::nullopt, {}, std::nullopt);
    manager->refresh();
    settleAll();
    auto& w = open(storeA);
    // One way of giving a refused name, with the exact line the manager must then hold as its last
    // error.
    struct Entry {
        std::string name;
        std::function<void()> give;
        std::string line;
    };
    // Two refusals are covered: folders and documents are given a slash, while searches, tags and
    // stores are given a control character.
    const std::string slash = "The name must not contain \"/\" or \"\\\".";
    const std::string control = "The name must not contain control characters.";
    const std::vector<Entry> entries = {
        {"new folder",
         [&] {
             w.state().updateDialogs([](auto& d) {
                 // With both members empty the sheet is for a new folder; the next entry renames
                 // an existing one through the manager.
                 d.folderSheetTarget = FolderSheetTarget{std::nullopt, std::nullopt};
             });
             w.dialogs().saveFolder("a/b", std::nullopt, std::nullopt);
         },
         slash},
        {"rename folder", [&] { manager->updateFolder(w.scope().folders().at(0), "a/b", std::nullopt, std::nullopt); },
         slash},
        {"rename document", [&] { manager->renameDocument(*store.document(id), "a/b"); }, slash},
        {"save search",
         [&] {
             DocumentListModel list(w, &worker);
             // The literal is split on purpose. A hex escape takes every hex digit that follows,
             // so "\x01b" would be the single character 1B instead of 01 and a "b".
             DocumentHeaderModel(list).saveSearch(
                 "a\x01"
                 "b");
         },
         control},
        {"new tag",
         [&] {
             manager->addTag(
                 "a\x01"
                 "b",
                 std::nullopt, id);
         },
         control},
        {"rename store",
         [&] {
             manager->renameProject(storeA,
                                    "a\x01"
                                    "b");
         },
         control},
    };
    for (const auto& entry : entries) {
        SCOPED_TRACE(entry.name);
        manager->lastError.set(std::nullopt);
        entry.give();
        // Some entries may report from the worker and others at once; after this both kinds have
        // arrived.
        drainWorker();
        EXPECT_EQ(manager->lastError().value_or("<none>"), entry.line);
    }
}

}  // namespace
}  // namespace kelvane::testing
