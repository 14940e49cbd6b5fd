// A journey through "A knowledge store is a folder now": a store kept inside the program, with
// nested folders, an empty one and a document at its top, moved through its row of the sheet
// into a folder chosen in the real folder dialog. Afterwards its folders lie below that folder
// with their files in them, the sheet says what moved, and the store's list shows the same
// folders with the same documents.
#include "tests/journeys/Journey.h"
#include "tests/support/StoredNames.h"
#include "tests/journeys/Steps.h"

#include "Kelvane/knowledge/StoredFiles.h"
#include "KelvaneCore/storedfiles/StoredFileShard.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include <QAbstractItemView>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace kelvane::journeys {
namespace {

namespace fs = std::filesystem;

// The store as an earlier version left it: its documents' originals in the program's file
// area, its folders only rows. Folder paths → ids.
std::map<std::string, std::string> storeKeptInside(const std::map<std::string, std::string>& files,
                                                   const std::string& name = "Archive") {
    // Writes through a store object of its own, which ends with this function. The tests call it
    // after making their Journey and before run, so the program finds the finished store when its
    // knowledge view is opened.
    KnowledgeBaseStore store(KnowledgeBaseStore::resolvedDataDirectory());
    store.openIfNeeded();
    const std::string projectId = KnowledgeBaseStore::makeUUID();
    store.createProject(projectId, kelvane::testing::storeName(name));
    const auto now = std::chrono::system_clock::now() - std::chrono::hours(24);
    std::map<std::string, std::string> folders;
    // Parents have to stand before their children, because a child looks up its parent's id in the
    // map filled so far and at() throws on a missing one. For "Letters/2024" the last slash splits
    // the path into the parent "Letters" and the folder name "2024"; "Empty" has no slash and so
    // gets no parent.
    for (const std::string path : {"Empty", "Letters", "Letters/2024"}) {
        const auto slash = path.rfind('/');
        const std::optional<std::string> parent =
            slash == std::string::npos ? std::nullopt : std::optional(folders.at(path.substr(0, slash)));
        folders[path] =
            store
                .createFolder(projectId, parent,
                              kelvane::testing::folderName(slash == std::string::npos ? path : path.substr(slash + 1)),
                              KnowledgeBaseStore::makeUUID(), now, std::nullopt, std::nullopt, {}, std::nullopt)
                .id;
    }
    for (const auto& [name, folder] : files) {
        const std::string id = KnowledgeBaseStore::makeUUID();
        const std::string text = "The text of " + name + ".";
        // The size recorded in the row is that of the very text written to disk below.
        store.addDocument(id, projectId, kelvane::testing::storedName(name), KBSourceType::document,
                          static_cast<std::int64_t>(text.size()), "", std::nullopt, std::nullopt, now);
        store.insertChunks(id, projectId, {{0, std::nullopt, text, {}}}, {});
        // An empty folder path means the top of the store: the document is then left without a
        // folder. Any other path has to be one of the three created above, or at() throws.
        if (!folder.empty()) store.setDocumentFolder(id, folders.at(folder));
        // The original lies in a directory derived from the document's id and is itself named
        // after the id. The name the user knows stands only in the document's row, so the move has
        // to bring the two together again.
        const fs::path shard =
            KnowledgeBaseStore::resolvedDataDirectory() / StoredFiles::folderName / storedFileShard(id);
        fs::create_directories(shard);
        // The stream is a temporary and closes at the end of this statement, so the text is on
        // disk before the row is told of the file.
        std::ofstream(shard / (id + ".txt")) << text;
        store.setStoredFile(id, id + ".txt", "txt");
    }
    return folders;
}

// The names of the list's rows, in the list's order.
QStringList rows(Journey& journey) {
    // The list is looked up anew on each call, so a caller that polls does not hold on to an
    // earlier widget. When no list is visible the result is empty, which such a caller takes as
    // "not yet".
    QStringList names;
    auto* list = qobject_cast<QAbstractItemView*>(journey.visible(QStringLiteral("kb-flat-list")));
    if (!list || !list->model()) return names;
    auto* model = list->model();
    for (int row = 0; row < model->rowCount(); ++row) names << model->index(row, 0).data(Qt::DisplayRole).toString();
    return names;
}

QString joined(const QStringList& names) {
    return names.join(QStringLiteral(", "));
}

// The sheet's content is as wide as the room the sheet gives it: a content wider than its view
// is cut at the right, where the rows' buttons and the explanation's line ends lie.
void expectShownWhole(QWidget* sheet) {
    auto* scroll = sheet->findChild<QScrollArea*>(QStringLiteral("folder-migration-scroll"));
    ASSERT_TRUE(scroll && scroll->widget());
    // First the content as a whole, then each visible button by itself, so that a failure also
    // names the button that is cut.
    EXPECT_GE(scroll->viewport()->width(), scroll->widget()->width())
        << "the sheet shows " << scroll->viewport()->width() << " px of its " << scroll->widget()->width()
        << " px wide content";
    for (auto* button : scroll->widget()->findChildren<QPushButton*>()) {
        if (!button->isVisible()) continue;
        // The button's place is translated into the viewport's coordinates before the right edges
        // are compared. QRect::right() is left + width - 1 on both sides: a button at 300 that is
        // 100 wide ends at 399 and just fits a viewport 400 wide.
        const QRect at(button->mapTo(scroll->viewport(), QPoint(0, 0)), button->size());
        EXPECT_LE(at.right(), scroll->viewport()->rect().right()) << "cut: " << shownText(button).toStdString();
    }
}

// Many stores kept inside the program on a small screen: the sheet stays on the screen, and its
// rows and its close button are reached by scrolling, as a user scrolls.
TEST(Journeys, TheMoveSheetOfManyStoresFitsASmallScreenAndScrolls) {
    // The stores are made before the program shows anything, and their number is chosen against
    // the 800x600 screen: the list has to be longer than the sheet can show, or there would be
    // nothing to scroll.
    Journey journey("folder-move-small-screen");
    for (int i = 1; i <= 14; ++i) storeKeptInside({{"note.txt", ""}}, "Archive " + std::to_string(i));
    journey.onXServer(true, "800x600");
    journey.skipFirstRun();
    journey.run([&] {
        journey.click(QStringLiteral("mode-knowledge"));
        pastTheIntroduction(journey);
        QWidget* shown = journey.find(QStringLiteral("folder-migration-sheet"), 15000);
        ASSERT_TRUE(shown) << "the move was not offered";
        Journey::settle(500);
        journey.picture("offered");
        // The widget found may lie inside the sheet's window, so the test goes up to the window.
        // Its frame geometry includes the title bar and borders, which have to fit on the screen
        // as well.
        QWidget* sheet = shown->window();
        const QRect screen = sheet->screen()->geometry();
        EXPECT_TRUE(screen.contains(sheet->frameGeometry()))
            << "the sheet's frame " << sheet->frameGeometry().height() << " px high on a screen of " << screen.height();
        expectShownWhole(sheet);
        auto* scroll = sheet->findChild<QScrollArea*>(QStringLiteral("folder-migration-scroll"));
        ASSERT_TRUE(scroll) << "the sheet cannot scroll";
        auto* close = qobject_cast<QPushButton*>(journey.visible(QStringLiteral("migration-close")));
        ASSERT_TRUE(close);
        // Worked out afresh on each call, since scrolling moves the button within the viewport.
        // The button counts as in view only when its whole rectangle is inside.
        const auto inView = [&] {
            const QRect at(close->mapTo(scroll->viewport(), QPoint(0, 0)), close->size());
            return scroll->viewport()->rect().contains(at);
        };
        // Guards the test itself: with the button in view from the start, the scrolling below
        // would show nothing.
        EXPECT_FALSE(inView()) << "fourteen stores fit without scrolling";
        // The click goes to the X server, so the point has to be in screen coordinates. Button 5
        // is one notch of the wheel downwards under X11; the loop stops as soon as the button is
        // in view and gives up after 40 notches.
        const QPoint middle = scroll->viewport()->mapToGlobal(scroll->viewport()->rect().center());
        for (int notch = 0; notch < 40 && !inView(); ++notch) {
            XServer::click(middle, 5);
            Journey::settle(50);
        }
        ASSERT_TRUE(inView()) << "the wheel did not bring the close button into view";
        journey.picture("scrolled");
        // Nothing has been moved yet, so the button puts the move off. After a finished move the
        // same button reads "Done", as the next test checks.
        EXPECT_EQ(shownText(close), QStringLiteral("Later"));
        journey.click(close);
        EXPECT_TRUE(Journey::waitFor([&] { return !journey.visible(QStringLiteral("folder-migration-sheet")); }, 5000));
    });
}

// Checks one move in three places: the sheet's report, the files on disk and the store's own rows.
// The ids handed out during set-up are kept to the end, where they show whether the folders are
// still the same ones or merely have the same names.
TEST(Journeys, MovingAStoreIntoAFolderKeepsItsFolders) {
    Journey journey("folder-move");
    // Document name to folder path, with an empty path for the top. The same map builds the store
    // and, at the end, tells where each document has to be.
    const std::map<std::string, std::string> files{
        {"top.txt", ""}, {"lease.txt", "Letters"}, {"notice.txt", "Letters/2024"}};
    const auto folders = storeKeptInside(files);
    const fs::path chosen = journey.home() / "Papers" / "Archive";
    fs::create_directories(chosen);
    journey.onXServer(true);
    journey.skipFirstRun();
    journey.run([&] {
        journey.click(QStringLiteral("mode-knowledge"));
        pastTheIntroduction(journey);
        QWidget* offered = journey.find(QStringLiteral("folder-migration-sheet"), 15000);
        ASSERT_TRUE(offered) << "the move was not offered";
        Journey::settle(500);
        journey.picture("offered");
        expectShownWhole(offered->window());

        // Registered before the click on "migration-choose", which brings the dialog up. The
        // dialog is set to the parent folder "Papers" and then answered with the bare name
        // "Archive".
        journey.whenShown(QStringLiteral("folder-chooser"), [&journey, chosen](QWidget* dialog) {
            auto* chooser = qobject_cast<QFileDialog*>(dialog);
            ASSERT_TRUE(chooser);
            chooser->setDirectory(QString::fromStdString(chosen.parent_path().string()));
            Journey::settle(300);
            answerFileDialog(journey, dialog, QString::fromStdString(chosen.filename().string()));
        });
        journey.click(QStringLiteral("migration-choose"));
        ASSERT_TRUE(journey.find(QStringLiteral("migration-done"), 30000)) << "the move did not end";
        auto* detail = qobject_cast<QLabel*>(journey.visible(QStringLiteral("migration-detail")));
        ASSERT_TRUE(detail);
        // The three folders are Empty, Letters and Letters/2024: the nested one and the empty one
        // count like any other.
        EXPECT_EQ(detail->text().toStdString(), "3 files and 3 folders moved");
        journey.picture("moved");

        // On disk: every folder below the chosen one, the empty one too, each file in its own.
        EXPECT_TRUE(fs::is_regular_file(chosen / "top.txt"));
        EXPECT_TRUE(fs::is_regular_file(chosen / "Letters" / "lease.txt"));
        EXPECT_TRUE(fs::is_regular_file(chosen / "Letters" / "2024" / "notice.txt"));
        EXPECT_TRUE(fs::is_directory(chosen / "Empty"));
        // A copy left directly in the chosen folder would mean that the nesting had been lost or
        // the file written twice.
        EXPECT_FALSE(fs::exists(chosen / "lease.txt"));
        EXPECT_FALSE(fs::exists(chosen / "notice.txt"));

        auto* close = qobject_cast<QPushButton*>(journey.visible(QStringLiteral("migration-close")));
        ASSERT_TRUE(close);
        EXPECT_EQ(shownText(close), QStringLiteral("Done"));
        journey.click(close);
        // The sheet has to be gone before the test goes on to click the store's row in the main
        // window.
        ASSERT_TRUE(Journey::waitFor([&] { return !journey.visible(QStringLiteral("folder-migration-sheet")); }, 5000));

        // In the store: the same folders, after the first pass over the bound folder too.
        ASSERT_TRUE(clickStoreRow(journey, QStringLiteral("Archive"), QStringLiteral("Document Store")));
        // Only entries from the top of the store are waited for here; what lies inside the folders
        // is opened step by step below.
        EXPECT_TRUE(Journey::waitFor(
            [&] {
                const auto shown = rows(journey);
                return shown.contains(QStringLiteral("Letters")) && shown.contains(QStringLiteral("Empty")) &&
                       shown.contains(QStringLiteral("top.txt"));
            },
            30000))
            << "the rows: " << joined(rows(journey)).toStdString();
        Journey::settle(3000);  // past the pass the binding started
        // A folder whose content is already listed is left alone. Otherwise the click makes its
        // row the current one and the Right key opens it. The loop ends right after that, since
        // opening changes the very rows it is walking through.
        const auto unfold = [&](const QString& name, const QString& inside) {
            if (rows(journey).contains(inside)) return;
            auto* list = qobject_cast<QAbstractItemView*>(journey.visible(QStringLiteral("kb-flat-list")));
            ASSERT_TRUE(list && list->model());
            for (int row = 0; row < list->model()->rowCount(); ++row) {
                const QModelIndex index = list->model()->index(row, 0);
                if (index.data(Qt::DisplayRole).toString() != name) continue;
                journey.clickAt(list->viewport(), list->visualRect(index).center());
                journey.key(list, Qt::Key_Right);
                break;
            }
            EXPECT_TRUE(Journey::waitFor([&] { return rows(journey).contains(inside); }, 30000))
                << name.toStdString() << " does not open: " << joined(rows(journey)).toStdString();
        };
        // Letters has to be opened first: the row "2024" lies inside it and cannot be found
        // before.
        unfold(QStringLiteral("Letters"), QStringLiteral("lease.txt"));
        unfold(QStringLiteral("2024"), QStringLiteral("notice.txt"));
        journey.picture("list");
        const auto shown = rows(journey);
        for (const char* name : {"Empty", "Letters", "2024", "top.txt", "lease.txt", "notice.txt"})
            EXPECT_TRUE(shown.contains(QString::fromUtf8(name)))
                << name << " is not listed: " << joined(shown).toStdString();

        auto& store = KnowledgeBaseStore::shared();
        std::map<std::string, std::string> kept;
        // Keyed by the bare name, which is enough because the three names differ; "2024" stands
        // for the path "Letters/2024".
        for (const auto& folder : store.listFolders(store.listDocuments(std::nullopt, std::nullopt).front().projectId))
            kept[folder.name] = folder.id;
        EXPECT_EQ(kept.size(), 3u);
        // A folder missing from the map would read as an empty id here and fail the comparison,
        // not crash. Equal ids show that the move kept the existing folder rows and did not create
        // new ones under the old names.
        EXPECT_EQ(kept["Empty"], folders.at("Empty"));
        EXPECT_EQ(kept["Letters"], folders.at("Letters"));
        EXPECT_EQ(kept["2024"], folders.at("Letters/2024"));
        for (const auto& document : store.listDocuments(std::nullopt, std::nullopt)) {
            // at() throws for a document that was not part of the set-up, so an extra one does not
            // slip through unnoticed.
            const auto& folder = files.at(document.filename);
            // A document at the top has to have no folder at all, not an empty id: for top.txt the
            // expected value is nullopt.
            EXPECT_EQ(document.folderId, folder.empty() ? std::nullopt : std::optional(folders.at(folder)))
                << document.filename;
        }
    });
}

// A store whose name looks like markup is offered the move under its name as typed.
TEST(Journeys, TheMoveIsOfferedUnderTheStoresNameAsTyped) {
    Journey journey("folder-move-name");
    // Quotes, an ampersand and a pair of tags in one name: each would come out changed if the name
    // were escaped or read as markup on its way to the sheet.
    const QString name = QStringLiteral("Bob's \"Store\" & <b>x</b>");
    storeKeptInside({{"top.txt", ""}}, name.toStdString());
    journey.skipFirstRun();
    journey.run([&] {
        journey.click(QStringLiteral("mode-knowledge"));
        pastTheIntroduction(journey);
        ASSERT_TRUE(journey.find(QStringLiteral("folder-migration-sheet"), 15000)) << "the move was not offered";
        journey.picture("offered");
        // The trace adds the label's object name to a failure, since both labels go through the
        // same checks.
        for (const char* shown : {"migration-name", "migration-detail"}) {
            SCOPED_TRACE(shown);
            auto* label = qobject_cast<QLabel*>(journey.find(QString::fromLatin1(shown)));
            ASSERT_TRUE(label);
            EXPECT_TRUE(label->text().contains(name)) << label->text().toStdString();
            // text() returns the string as it was set, however it is drawn, so the check above
            // would pass even if the tags turned into bold type. Only the text format tells
            // whether they appear as characters.
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << "the name's tags are drawn as formatting";
        }
    });
}

}  // namespace
}  // namespace kelvane::journeys
