// The folder, several-documents and website panels over a real store and manager.
#include "Kelvane/knowledge/ui/panel/InspectorPanels.h"
#include "tests/support/StoredNames.h"

#include "Kelvane/knowledge/ui/DocumentListModel.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseDialogs.h"
#include "Kelvane/ui/EllipsisLabel.h"
#include "Kelvane/ui/Style.h"
#include "tests/Kelvane/knowledge/ui/InfoPanelFixture.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace kelvane::testing {
namespace {

using Role = CloudSyncService::ShareRole;

// Builds folders and documents directly in the store and finds the panel that the inspector shows
// for a selection. The helpers only write to the store, so a test calls refresh() before it
// expects the panel to know about them.
class InspectorPanelsTest : public InfoPanelFixture {
protected:
    // Finds the panel whether it is the current widget itself or sits inside it. The result is
    // null when nothing is shown or the panel is of another kind. Ask again after each selection,
    // since the panel may have been replaced.
    template <class T>
    T* shown(InfoPanel& panel) {
        if (!panel.current()) return nullptr;
        if (auto* direct = qobject_cast<T*>(panel.current())) return direct;
        return panel.current()->findChild<T*>();
    }
    // An empty parent puts the folder at the top level. The id is generated here and returned, so
    // that a test can nest further folders under it.
    std::string folderIn(const std::optional<std::string>& parent, const std::string& name,
                         std::optional<std::string> color = std::nullopt) {
        const auto id = KnowledgeBaseStore::makeUUID();
        store.createFolder(storeA, parent, kelvane::testing::folderName(name), id, std::chrono::system_clock::now(),
                           std::nullopt, color, {}, std::nullopt);
        return id;
    }
    // Creates the document first and then sets its size, folder and source address in separate
    // calls. Without a folder it stays at the top level, and without an address it is an ordinary
    // file, not a crawled page.
    std::string sized(const std::string& name, std::optional<std::string> folder, std::int64_t bytes,
                      std::optional<std::string> url = std::nullopt) {
        const auto id = document(storeA, name);
        store.setDocumentFileInfo(id, bytes, std::nullopt);
        if (folder) store.moveDocumentToFolder(id, folder, storeA);
        if (url) store.setDocumentSourceURL(id, url);
        return id;
    }
    // A missing label reads as an empty string, so a comparison with the expected words fails
    // instead of dereferencing null.
    QString text(QWidget* w, const char* name) {
        auto* label = w->findChild<QLabel*>(name);
        return label ? label->text() : QString();
    }
    // Replaces only the answer to the role question. Widgets already built do not change by this
    // alone: the tests call follow() or build a new panel before they look at the buttons.
    void role(InfoPanel& panel, std::optional<Role> r) {
        panel.model().list().hooks().shareRole = [r] { return r; };
    }
};

// The tree is Top > Sub > Empty and Leaf, with all the files in Leaf. This separates what is
// summed through all levels from what is counted one level deep.
TEST_F(InspectorPanelsTest, FolderCountsSizeAndDetails) {
    const auto f = folderIn(std::nullopt, "Top");
    const auto sub = folderIn(f, "Sub");
    folderIn(sub, "Empty");
    const auto leaf = folderIn(sub, "Leaf");
    sized("a.pdf", leaf, 1000);
    sized("b.pdf", leaf, 500);
    // The source address makes this a crawled page, which the file count leaves out.
    sized("page.html", leaf, 70, "https://example.org/p");
    refresh();
    auto& panel = infoPanel();
    select({}, sub);
    auto* folder = shown<FolderPanel>(panel);
    ASSERT_TRUE(folder);
    // Both files lie one level below Sub, so files are counted through the subfolders.
    EXPECT_EQ(text(folder, "kb-panel-folder-counts"), "2 files · 2 subfolders");
    std::vector<QString> labels;
    for (auto* l : folder->findChild<QWidget*>("kb-panel-folder-details")->findChildren<QLabel*>("kb-info-row-label"))
        labels.push_back(l->text());
    EXPECT_EQ(labels, (std::vector<QString>{"Size", "Created", "Folder"}));
    const auto values =
        folder->findChild<QWidget*>("kb-panel-folder-details")->findChildren<QLabel*>("kb-info-row-value");
    // The two files have 1000 + 500 = 1500 bytes, shown rounded as 2 KB.
    EXPECT_EQ(values[0]->text(), "2 KB");  // crawled pages count only in a bound store
    // The values stand in the order of the labels, so index 2 is the Folder row, which names the
    // parent.
    EXPECT_EQ(values[2]->text(), "Top");

    select({}, f);
    folder = shown<FolderPanel>(panel);
    // Top has three folders beneath it but reports one, because only direct subfolders count. The
    // files of Leaf, two levels down, are still included.
    EXPECT_EQ(text(folder, "kb-panel-folder-counts"), "2 files · 1 subfolder");
    std::vector<QString> top;
    for (auto* l : folder->findChild<QWidget*>("kb-panel-folder-details")->findChildren<QLabel*>("kb-info-row-label"))
        top.push_back(l->text());
    // A top-level folder has no parent to name, so the Folder row is left out.
    EXPECT_EQ(top, (std::vector<QString>{"Size", "Created"}));
}

TEST_F(InspectorPanelsTest, ParentLinksInACycleStillGiveFiniteSums) {
    // A damaged database: two folders each other's parent.
    const auto a = folderIn(std::nullopt, "A");
    const auto b = folderIn(a, "B");
    sized("a.pdf", a, 1000);
    sized("b.pdf", b, 500);
    // Written straight into the table to make the loop: B already lies in A, and now A lies in B.
    execSQL("UPDATE kb_folders SET parent_id = '" + b + "' WHERE id = '" + a + "'");
    refresh();
    auto& panel = infoPanel();
    select({}, a);
    auto* folder = shown<FolderPanel>(panel);
    ASSERT_TRUE(folder);
    // Starting from A, the walk reaches B and then A again. Each folder may count once only: a.pdf
    // and b.pdf make two files, and a walk that did not remember where it had been would never
    // end.
    EXPECT_EQ(text(folder, "kb-panel-folder-counts"), "2 files · 1 subfolder");
    EXPECT_EQ(
        folder->findChild<QWidget*>("kb-panel-folder-details")->findChildren<QLabel*>("kb-info-row-value")[0]->text(),
        "2 KB");
}

TEST_F(InspectorPanelsTest, EmptyFolderAndOutlineColour) {
    const auto plain = folderIn(std::nullopt, "Plain");
    // A stored colour that cannot be read as one must fall back in the same way as no colour at
    // all.
    const auto bad = folderIn(std::nullopt, "Bad", "zzz");
    const auto red = folderIn(std::nullopt, "Red", "#DC2626");
    refresh();
    auto& panel = infoPanel();
    QColor accent = Style::color(SemanticColor::accent);
    // The fallback is the accent colour at 80 percent opacity, whereas a folder's own colour is
    // expected fully opaque.
    accent.setAlphaF(0.8);
    for (const auto& [id, colour] : {std::pair{plain, accent}, {bad, accent}, {red, QColor("#DC2626")}}) {
        select({}, id);
        auto* folder = shown<FolderPanel>(panel);
        ASSERT_TRUE(folder);
        // rgba() includes the alpha channel, so the opacity of the fallback is compared too.
        EXPECT_EQ(folder->folderColor().rgba(), colour.rgba());
    }
    select({}, plain);
    auto* folder = shown<FolderPanel>(panel);
    // Zero takes the plural in both words.
    EXPECT_EQ(text(folder, "kb-panel-folder-counts"), "0 files · 0 subfolders");
    EXPECT_EQ(
        folder->findChild<QWidget*>("kb-panel-folder-details")->findChildren<QLabel*>("kb-info-row-value")[0]->text(),
        "0 bytes");
    // The website block depends on crawled pages in the folder, and this one has none.
    EXPECT_FALSE(folder->findChild<QWidget*>("kb-panel-folder-website"));
}

TEST_F(InspectorPanelsTest, WebsiteFolderButtons) {
    const auto site = folderIn(std::nullopt, "example.org");
    sized("p1.html", site, 10, "https://example.org/a");
    // Stored last, so it is the newest page. Its scheme and port differ from those of the first
    // page, which shows which of the two the new crawl starts from.
    sized("p2.html", site, 10, "http://example.org:8080/b");
    refresh();
    auto& panel = infoPanel();
    std::vector<std::string> opened;
    panel.model().documentHooks.openURL = [&](const std::string& url) { opened.push_back(url); };
    select({}, site);
    auto* folder = shown<FolderPanel>(panel);
    ASSERT_TRUE(folder);
    ASSERT_TRUE(folder->findChild<QWidget*>("kb-panel-folder-website"));
    // The pages inside also change the folder's glyph to the website one.
    EXPECT_EQ(folder->findChild<QWidget*>("kb-panel-folder-glyph")->property("glyphKind").toInt(),
              static_cast<int>(KBBrowser::FolderGlyphKind::website));
    // Sets the crawl target in the dialog state. Nothing is fetched here, so the test can read the
    // request from the state.
    folder->fetchAgain();
    ASSERT_TRUE(window().state().dialogs().crawlTarget);
    // Crawled again from where its newest page came: scheme and port kept.
    EXPECT_EQ(window().state().dialogs().crawlTarget->url, std::optional<std::string>("http://example.org:8080"));
    // The second request has the same address, so only a new uuid tells it from the first.
    const auto first = window().state().dialogs().crawlTarget->uuid;
    folder->fetchAgain();
    EXPECT_NE(window().state().dialogs().crawlTarget->uuid, first);
}

TEST_F(InspectorPanelsTest, FolderCommandsByRole) {
    const auto parent = folderIn(std::nullopt, "Parent");
    const auto f = folderIn(parent, "F");
    refresh();
    auto& panel = infoPanel();
    select({}, f);
    // What a share role leaves available: the command row, the delete button and editing the note.
    // An empty role behaves like full and owner. With add, a user may create and write notes but
    // not delete.
    struct Case {
        std::optional<Role> role;
        bool commands;
        bool trash;
        bool noteEnabled;
    };
    for (const Case c : {Case{std::nullopt, true, true, true}, Case{Role::read, false, false, false},
                         Case{Role::add, true, false, true}, Case{Role::full, true, true, true},
                         Case{Role::owner, true, true, true}}) {
        role(panel, c.role);
        auto* folder = shown<FolderPanel>(panel);
        // Makes the panel read the role again, as replacing the hook does not notify it.
        folder->follow();
        // isHidden() reports the widget's own flag, so the result does not depend on whether the
        // window around it is on screen.
        EXPECT_EQ(!folder->findChild<QWidget*>("kb-panel-folder-commands")->isHidden(), c.commands);
        EXPECT_EQ(!folder->findChild<QWidget*>("kb-panel-folder-delete")->isHidden(), c.trash);
        EXPECT_EQ(folder->findChild<QPlainTextEdit*>("kb-panel-folder-note")->isEnabled(), c.noteEnabled);
    }
    // The last case left the role at owner, so all the commands below are available.
    auto* folder = shown<FolderPanel>(panel);
    folder->newSubfolder();
    // For a new subfolder the sheet's parent is the folder shown, and no folder is marked as being
    // renamed.
    EXPECT_EQ(window().state().dialogs().folderSheetTarget->parentId, f);
    EXPECT_FALSE(window().state().dialogs().folderSheetTarget->renaming);
    folder->renameOrAppearance();
    // For a rename the parent is the one the folder already lies in, and the folder itself is
    // passed along. Mixing up the two would place the folder inside itself.
    EXPECT_EQ(window().state().dialogs().folderSheetTarget->parentId, parent);
    EXPECT_EQ(window().state().dialogs().folderSheetTarget->renaming->id, f);
    // Only puts the folder up for confirmation in the dialog state.
    folder->deleteFolder();
    EXPECT_EQ(window().state().dialogs().folderToDelete->id, f);
}

TEST_F(InspectorPanelsTest, DropHoverRuleAndAltCopies) {
    const auto f = folderIn(std::nullopt, "F");
    const auto a = document(storeA, "a.pdf");
    const auto b = document(storeA, "b.pdf");
    refresh();
    auto& panel = infoPanel();
    select({}, f);
    auto* folder = shown<FolderPanel>(panel);
    ASSERT_TRUE(folder);
    // Describes a drag that began in this application and carries a document reference, "doc:"
    // followed by the document's id.
    DropPayload ref;
    ref.fromOwnProcess = true;
    ref.formats = {std::string(drop::docRefMimeType)};
    ref.docRef = "doc:" + a;
    // Accepting the drag also marks this folder as the hovered one, which brings up the outline
    // and the hint.
    EXPECT_TRUE(folder->dragEntered(ref));
    EXPECT_TRUE(folder->outlined());
    EXPECT_FALSE(folder->findChild<QWidget*>("kb-panel-folder-drop-hint")->isHidden());
    // Another folder took the hover meanwhile: leaving keeps it.
    window().state().updateSelection([](auto& s) { s.hoveredDropFolderId = "other"; });
    folder->dragLeft();
    EXPECT_EQ(window().state().selection().hoveredDropFolderId, std::optional<std::string>("other"));
    // Clears the foreign hover so that the drops below start from a neutral state.
    window().state().updateSelection([](auto& s) { s.hoveredDropFolderId.reset(); });

    // Alt held: a copy lands in the folder and the original stays.
    EXPECT_TRUE(folder->dropped(ref, true));
    // The drop finishes its work asynchronously. It has to settle, and the list has to be
    // reloaded, before the documents are read.
    settleAll();
    refresh();
    int inFolder = 0;
    for (const auto& d : scope().documents())
        if (d.folderId == f) ++inFolder;
    // Nothing else was put in the folder, so this one document is the copy.
    EXPECT_EQ(inFolder, 1);
    EXPECT_FALSE(byId(a)->folderId);
    // Without Alt: moved.
    ref.docRef = "doc:" + b;
    EXPECT_TRUE(folder->dropped(ref, false));
    settleAll();
    refresh();
    // A move keeps the document's id, which is why it can be looked up by b.
    EXPECT_EQ(byId(b)->folderId, f);
    EXPECT_FALSE(folder->outlined());

    role(panel, Role::read);
    // The role is asked at the moment of the drop: the panel is refused without a follow() in
    // between.
    EXPECT_FALSE(folder->dropped(ref, false));
}

// All selected, then a search typed that lists two of them: the panel offers to delete the two.
TEST_F(InspectorPanelsTest, AllSelectedAndASearchTypedOffersTheListedRows) {
    // The set orders the ids, not the file names, so the first two ids can belong to any two of
    // the six files. The test needs only that they are selected.
    std::set<std::string> ids;
    for (int i = 0; i < 6; ++i) ids.insert(sized("f" + std::to_string(i) + ".pdf", std::nullopt, 1000));
    refresh();
    auto& panel = infoPanel();
    select(ids);
    // The panel's widgets as it shows them now (those it replaced go later).
    const auto shownNow = [&](const char* name) -> QString {
        auto* multi = shown<MultiSelectionPanel>(panel);
        if (!multi) return {};
        // Goes through all the widgets of that name, because a replaced one can still be a child,
        // hidden and waiting for its deletion. findChild might return that old one with the old
        // words.
        for (auto* w : multi->findChildren<QWidget*>(name)) {
            if (w->isHidden()) continue;
            if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
            if (auto* button = qobject_cast<QPushButton*>(w)) return button->text();
        }
        return {};
    };
    EXPECT_EQ(shownNow("kb-panel-multi-title"), "6 files selected");
    EXPECT_EQ(shownNow("kb-panel-delete-selection"), "Delete 6 files");
    std::vector<KBRetrievedChunk> hits(2);
    hits[0].docId = *ids.begin();
    hits[1].docId = *std::next(ids.begin());
    // The selection itself keeps its six documents. The panel counts those that are both selected
    // and listed: six selected and two hits give two.
    window().state().updateSearch([&](auto& s) {
        s.searchQuery = "f";
        s.searchResults = hits;
    });
    // The panel catches up with the state through the event loop, so its words are read only after
    // this.
    QCoreApplication::processEvents();
    EXPECT_EQ(shownNow("kb-panel-multi-title"), "2 files selected");
    EXPECT_EQ(shownNow("kb-panel-delete-selection"), "Delete 2 files");
    // A search that lists one of them: one file, in the singular.
    hits.resize(1);
    window().state().updateSearch([&](auto& s) {
        s.searchQuery = "f0";
        s.searchResults = hits;
    });
    QCoreApplication::processEvents();
    EXPECT_EQ(shownNow("kb-panel-multi-title"), "1 file selected");
    EXPECT_EQ(shownNow("kb-panel-delete-selection"), "Delete 1 file");
    // The rename button follows the listed rows as well and also changes to the singular.
    EXPECT_EQ(shownNow("kb-panel-rename-selection"), "Rename 1 file with AI");
}

TEST_F(InspectorPanelsTest, MultiSelectionRowsCommandsAndProgress) {
    std::set<std::string> ids;
    for (int i = 0; i < 11; ++i) ids.insert(sized("f" + std::to_string(i) + ".pdf", std::nullopt, 1000));
    refresh();
    auto& panel = infoPanel();
    // Takes one real id out and puts in an id that no document has. The set still holds eleven
    // ids, but only ten of them can be found.
    auto ten = ids;
    ten.erase(ten.begin());
    ten.insert("gone");
    select(ten);
    auto* multi = shown<MultiSelectionPanel>(panel);
    ASSERT_TRUE(multi);
    // Ids without a document are not counted, so the title says 10 and not 11.
    EXPECT_EQ(text(multi, "kb-panel-multi-title"), "10 files selected");
    EXPECT_EQ(text(multi, "kb-panel-multi-size"), "10 KB");
    // Ten files still get a row each, and no line for further ones appears.
    EXPECT_EQ(multi->findChildren<QWidget*>("kb-panel-multi-row").size(), 10);
    EXPECT_FALSE(multi->findChild<QLabel*>("kb-panel-multi-more"));
    select(ids);
    // The new selection may have built another panel, so the earlier pointer is not used again.
    multi = shown<MultiSelectionPanel>(panel);
    // Eleven files go past the ten rows by one.
    EXPECT_EQ(text(multi, "kb-panel-multi-more"), "… and 1 more");

    // Which buttons a role leaves. Add is the case that separates them, since it may rename but
    // not delete.
    struct Case {
        std::optional<Role> role;
        bool remove;
        bool rename;
    };
    for (const Case c : {Case{std::nullopt, true, true}, Case{Role::read, false, false}, Case{Role::add, false, true},
                         Case{Role::full, true, true}, Case{Role::owner, true, true}}) {
        role(panel, c.role);
        multi->follow();
        // Here a command that is not allowed is not built at all, unlike the folder panel, which
        // hides its own. The test is therefore for null and not for isHidden().
        EXPECT_EQ(multi->findChild<QPushButton*>("kb-panel-delete-selection") != nullptr, c.remove);
        EXPECT_EQ(multi->findChild<QPushButton*>("kb-panel-rename-selection") != nullptr, c.rename);
    }
    role(panel, std::nullopt);

    // No name in the form: the renaming starts at once with all of them.
    std::vector<std::string> started;
    // Stands in for the real renaming: it notes the documents and puts the progress at none done
    // of three, as a started run would.
    window().dialogs().hooks().kiUmbenennenStarten = [&](const std::vector<KBDocument>& docs) {
        for (const auto& d : docs) started.push_back(d.id);
        window().state().updatePanel([&](auto& p) { p.kiUmbenennen = std::pair(0, 3); });
    };
    multi->findChild<QPushButton*>("kb-panel-rename-selection")->click();
    EXPECT_EQ(started.size(), 11u);
    EXPECT_FALSE(window().state().panel().kiUmbenennenFrage);
    // The state holds the number finished, and the text names the file being worked on: 0 done of
    // 3 reads "1 of 3".
    EXPECT_EQ(text(multi, "kb-panel-rename-progress-text"), "Renaming 1 of 3 …");
    // The progress row takes the button's place, so a second run cannot be started from here.
    EXPECT_FALSE(multi->findChild<QPushButton*>("kb-panel-rename-selection"));
    // Another selection keeps showing the run.
    select({*ids.begin(), *ids.rbegin()});
    multi = shown<MultiSelectionPanel>(panel);
    EXPECT_TRUE(multi->findChild<QWidget*>("kb-panel-rename-progress"));
}

// The renaming's Stop stays whole at the row's end in the narrowest panel and with the longest
// counts: the text gives way (whole in its tooltip), never the button.
TEST_F(InspectorPanelsTest, TheRenamingsStopButtonStaysWholeInsideThePanel) {
    std::set<std::string> ids{sized("a.pdf", std::nullopt, 1000), sized("b.pdf", std::nullopt, 1000)};
    refresh();
    auto& panel = infoPanel();
    select(ids);
    // Each width is tried with the shortest and the longest counts. The pair 99998 and 100000
    // reads "Renaming 99999 of 100000 …".
    for (const int width : {200, 250, 480})
        for (const auto& progress : {std::pair(0, 2), std::pair(99998, 100000)}) {
            SCOPED_TRACE(std::to_string(width) + " wide, " + std::to_string(progress.second) + " files");
            window().state().updatePanel([&](auto& p) { p.kiUmbenennen = progress; });
            panel.resize(width, 900);
            // Lets the new progress and the new width reach the layout before positions are
            // measured.
            QCoreApplication::processEvents();
            auto* multi = shown<MultiSelectionPanel>(panel);
            ASSERT_TRUE(multi);
            auto* stop = multi->findChild<QPushButton*>("kb-panel-rename-stop");
            auto* text = multi->findChild<EllipsisLabel*>("kb-panel-rename-progress-text");
            ASSERT_TRUE(stop);
            ASSERT_TRUE(text);
            // Both rectangles are mapped into the panel's coordinates, as the two widgets' own
            // positions are relative to their parents.
            const QRect box(stop->mapTo(&panel, QPoint()), stop->size());
            EXPECT_GE(box.left(), 0);
            // QRect::right() is the last pixel inside, so a panel 200 wide ends at 199.
            EXPECT_LE(box.right(), panel.width() - 1) << "the button is pushed past the panel's edge";
            EXPECT_GE(stop->width(), stop->fontMetrics().horizontalAdvance(stop->text()) + 16) << "a sliver";
            // The visible region is cut by every parent. If it equals the button's own rectangle,
            // nothing clips the button.
            EXPECT_EQ(stop->visibleRegion().boundingRect(), stop->rect());
            const QRect words(text->mapTo(&panel, QPoint()), text->size());
            EXPECT_LE(words.right(), box.left()) << "the text runs under the button";
            // The full text is kept even when the label shows less of it.
            EXPECT_EQ(text->fullText(),
                      QStringLiteral("Renaming %1 of %2 …").arg(progress.first + 1).arg(progress.second));
        }
}

TEST_F(InspectorPanelsTest, MultiSelectionShortensALongNameWithAnEllipsisInsideThePanel) {
    const std::string longName =
        "Statement of account for the household insurance policy with all enclosures 2026-03.pdf";
    std::set<std::string> ids{sized(longName, std::nullopt, 1000), sized("b.pdf", std::nullopt, 1000)};
    refresh();
    auto& panel = infoPanel();
    select(ids);
    auto* multi = shown<MultiSelectionPanel>(panel);
    ASSERT_TRUE(multi);
    // The names are shortened to the width they are given, so the layout has to run first.
    QCoreApplication::processEvents();
    bool sawLong = false;
    for (auto* name : multi->findChildren<EllipsisLabel*>("kb-panel-multi-name")) {
        const QRect box(name->mapTo(multi, QPoint()), name->size());
        EXPECT_LE(box.right(), multi->width()) << name->fullText().toStdString();
        EXPECT_EQ(name->visibleRegion().boundingRect(), name->rect()) << name->fullText().toStdString();
        // The rows may come in any order, so they are told apart by their full text. The short
        // name must appear unchanged.
        if (name->fullText().toStdString() != longName) {
            EXPECT_EQ(name->text(), name->fullText());
            continue;
        }
        sawLong = true;
        // The ellipsis has to be there and the ending has to survive, so the cut lies before the
        // extension and the file type stays readable.
        EXPECT_TRUE(name->text().contains(QChar(0x2026))) << name->text().toStdString();
        EXPECT_TRUE(name->text().endsWith(QStringLiteral(".pdf"))) << name->text().toStdString();
        // The shortened words themselves must fit the label, not only the label the panel.
        EXPECT_LE(name->fontMetrics().horizontalAdvance(name->text()), name->width());
        EXPECT_TRUE(name->toolTip().contains(QString::fromStdString(longName)));
    }
    // Without this the test would pass even if no row showed the long name.
    EXPECT_TRUE(sawLong);
}

TEST_F(InspectorPanelsTest, MultiSelectionAsksWhenANameIsInTheForm) {
    const auto named = document(storeA, "2024-03-05 - Invoice - ACME.pdf");
    // Month and day have one digit each here, so this name does not count as being in the form.
    const auto plain = document(storeA, "2024-3-5 - Invoice.pdf");
    refresh();
    auto& panel = infoPanel();
    select({named, plain});
    auto* multi = shown<MultiSelectionPanel>(panel);
    bool started = false;
    window().dialogs().hooks().kiUmbenennenStarten = [&](const std::vector<KBDocument>&) { started = true; };
    // With a name already in the form, the renaming is held back and a question is stored in the
    // panel state instead.
    multi->rename();
    EXPECT_FALSE(started);
    ASSERT_TRUE(window().state().panel().kiUmbenennenFrage);
    EXPECT_EQ(window().state().panel().kiUmbenennenFrage->schonBenannt.size(), 1u);
    // Two selected less one already named leaves one.
    EXPECT_EQ(window().dialogs().kiUmbenennenOthers(), std::optional<int>(1));
}

TEST_F(InspectorPanelsTest, WebsitePagesActionsAndRole) {
    // Even numbers come over https and odd ones over http with a port. All 13 still belong to one
    // website, as only the host name decides. The last page, number 12, is even and so came over
    // https.
    for (int i = 0; i < 13; ++i)
        sized("page" + std::to_string(i) + ".html", std::nullopt, 1000,
              (i % 2 ? "http://example.org:8080/" : "https://example.org/") + std::to_string(i));
    sized("other.html", std::nullopt, 5, "https://other.org/");
    refresh();
    auto& panel = infoPanel();
    std::vector<std::string> opened;
    panel.model().documentHooks.openURL = [&](const std::string& url) { opened.push_back(url); };
    // The third argument selects a website instead of documents or a folder.
    select({}, std::nullopt, std::string("example.org"));
    auto* host = shown<HostPanel>(panel);
    ASSERT_TRUE(host);
    // 13 pages of 1000 bytes each; the page of the other host is left out.
    EXPECT_EQ(text(host, "kb-host-counts"), "13 pages · 13 KB");
    // At most 12 pages get a row, and the 13th goes into the line below them.
    EXPECT_EQ(host->findChildren<QWidget*>("kb-host-page").size(), 12);
    EXPECT_EQ(text(host, "kb-host-more"), "… and 1 more");
    host->openWebsite();
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.org"});
    host->fetchAgain();
    // Crawled again from where its newest page (the 13th) came.
    EXPECT_EQ(window().state().dialogs().crawlTarget->url, std::optional<std::string>("https://example.org"));
    // Only names the host to be confirmed; the pages are still in the store.
    host->removeWebsite();
    EXPECT_EQ(window().state().dialogs().hostToDelete, std::optional<std::string>("example.org"));
    for (const auto& [r, removable] : std::vector<std::pair<std::optional<Role>, bool>>{
             {std::nullopt, true}, {Role::read, false}, {Role::add, false}, {Role::full, true}, {Role::owner, true}}) {
        role(panel, r);
        // A newly built panel reads the role while it is being built, so no follow() is needed. It
        // has no parent, so the test deletes it.
        auto* fresh = new HostPanel(panel.model(), "example.org");
        EXPECT_EQ(fresh->findChild<QPushButton*>("kb-host-delete") != nullptr, removable);
        EXPECT_TRUE(fresh->findChild<QPushButton*>("kb-host-open"));
        EXPECT_TRUE(fresh->findChild<QPushButton*>("kb-host-recrawl"));
        delete fresh;
    }
    // A host without pages must still give a panel with zero counts.
    auto* unknown = new HostPanel(panel.model(), "?");
    EXPECT_EQ(text(unknown, "kb-host-counts"), "0 pages · 0 bytes");
    delete unknown;
}

TEST_F(InspectorPanelsTest, AButtonHeldDownOutlastsARebuildAndItsClickLands) {
    const auto site = folderIn(std::nullopt, "example.org");
    sized("p1.html", site, 10, "https://example.org/a");
    const auto one = sized("one.pdf", std::nullopt, 1000);
    const auto two = sized("two.pdf", std::nullopt, 1000);
    refresh();
    auto& panel = infoPanel();
    std::vector<std::string> started;
    window().dialogs().hooks().kiUmbenennenStarten = [&](const std::vector<KBDocument>& docs) {
        for (const auto& d : docs) started.push_back(d.id);
    };
    // One case for each kind of panel: how to show it, which button to hold, what changes
    // meanwhile and how to tell that the click arrived.
    struct Case {
        const char* name;
        std::function<void()> show;
        const char* button;
        std::function<void()> change;  // made while the button is down; the panel shows it anew
        std::function<bool()> clicked;
    };
    const Case cases[] = {
        {"folder: Fetch Again while the folder is renamed", [&] { select({}, site); }, "kb-panel-folder-recrawl",
         [&] { store.renameFolder(site, storeA, folderName("example.org (site)")); },
         [&] { return window().state().dialogs().crawlTarget.has_value(); }},
        {"website: Remove while a page comes in", [&] { select({}, std::nullopt, std::string("example.org")); },
         "kb-host-delete", [&] { sized("p3.html", std::nullopt, 10, "https://example.org/c"); },
         [&] { return window().state().dialogs().hostToDelete.has_value(); }},
        {"selection: Rename while a file is renamed elsewhere",
         [&] {
             select({one, two});
         },
         "kb-panel-rename-selection", [&] { store.renameDocument(one, storedName("renamed.pdf")); },
         [&] { return !started.empty(); }},
    };
    for (const auto& c : cases) {
        // Removes the requests left by the case before, so that clicked() can only become true
        // through this case's own click.
        window().state().updateDialogs([](auto& d) {
            d.crawlTarget.reset();
            d.hostToDelete.reset();
        });
        c.show();
        // Becomes null when the button is destroyed. The checks below use this twice: first it
        // must still be set, and at the end it must be null.
        QPointer<QPushButton> pressed = panel.current()->findChild<QPushButton*>(c.button);
        ASSERT_TRUE(pressed) << c.name;
        // Press and release are sent separately, so that the change and the refresh happen while
        // the button is down.
        QTest::mousePress(pressed, Qt::LeftButton, Qt::NoModifier, pressed->rect().center());
        c.change();
        refresh();
        ASSERT_TRUE(pressed) << c.name << ": the rebuild took the button being pressed";
        // A click counts only if the same button gets both the press and the release, so a button
        // replaced in between would lose it.
        QTest::mouseRelease(pressed, Qt::LeftButton, Qt::NoModifier, pressed->rect().center());
        QCoreApplication::processEvents();
        EXPECT_TRUE(c.clicked()) << c.name << ": the click was lost";
        // Waits up to 200 times 10 ms for the postponed rebuild. Deferred deletions are sent
        // explicitly, as they can otherwise stay queued while no event loop is running.
        for (int round = 0; round < 200 && pressed; ++round) {
            QTest::qWait(10);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        EXPECT_FALSE(pressed) << c.name << ": not built anew once the button was let go";
    }
}

}  // namespace
}  // namespace kelvane::testing
