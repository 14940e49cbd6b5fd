// Journeys of files and folders dragged from another program (a drag source of its own process,
// as a file manager is) onto the store window, through the X server's drag protocol and the
// window manager: the drop imports them, the summary says so, and the program keeps running.
#include "tests/journeys/DragFromOutside.h"
#include "tests/journeys/Journey.h"
#include "tests/journeys/Steps.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kelvane::journeys {
namespace {

namespace fs = std::filesystem;

// Text of the first visible summary label in a visible top-level window. Hidden windows and labels
// are passed over, so a label that exists but is not shown counts as no summary and gives an empty
// string.
QString summaryText() {
    for (auto* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible()) continue;
        for (auto* label : window->findChildren<QLabel*>(QStringLiteral("kb-status-summary")))
            if (label->isVisible()) return label->text();
    }
    return {};
}

// Waits for the import summary to say `words`; the summary's text for the failure.
::testing::AssertionResult summarySays(const QString& words) {
    // Looks for a part of the text, not the whole: "Import finished: 2 added" also matches a
    // summary that goes on with ", 0 replaced".
    if (Journey::waitFor([&] { return summaryText().contains(words); }, 30000)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the summary says \"" << summaryText().toStdString() << "\", not \""
                                         << words.toStdString() << "\"";
}

// Null when the list is not found or is no item view. Callers look it up again after the view has
// changed rather than keep an old pointer.
QAbstractItemView* rows(Journey& journey) {
    return qobject_cast<QAbstractItemView*>(journey.find(QStringLiteral("kb-flat-list")));
}

// Compares the exact display text of the rows directly under the model's root, first match first.
// A null list, a list without a model and an unknown name all give an invalid index. The index is
// meant for use at once: a change in the model can make it stale.
QModelIndex rowOf(QAbstractItemView* list, const QString& name) {
    if (!list || !list->model()) return {};
    auto* model = list->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        if (index.data(Qt::DisplayRole).toString() == name) return index;
    }
    return {};
}

// The list is looked up afresh at each poll, so it may appear, or be replaced by another, while
// the wait runs.
bool listShows(Journey& journey, const QString& name) {
    return Journey::waitFor([&] { return rowOf(rows(journey), name).isValid(); }, 30000);
}

// Makes the missing parent folders first, as an output stream creates only the file itself. An
// existing file is overwritten, and the text gets a line end.
void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text << "\n";
}

// The same search as `summaryText`, for the error label; empty while no error is shown.
QString errorText() {
    for (auto* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible()) continue;
        for (auto* label : window->findChildren<QLabel*>(QStringLiteral("kb-status-error")))
            if (label->isVisible()) return label->text();
    }
    return {};
}

// A drop onto a folder while a long import runs waits for it; deleting that folder meanwhile
// goes at once, and the drop, when its turn comes, takes nothing in and says why.
TEST(Journeys, AFolderADropWaitsForIsDeletedAtOnceWhileALongImportRuns) {
    Journey journey("queued-drop-folder-deleted");
    journey.skipFirstRun();
    journey.onXServer();
    // A failed assertion inside a helper leaves only that helper, so the test has to look for
    // itself whether the setup went through.
    if (::testing::Test::HasFailure()) return;
    // The model holds the import's analysis: the import runs on until it is let go.
    journey.model().holdChats(true);
    // Releases the model on each way out of the test, also when an ASSERT leaves the steps early;
    // otherwise the import would stay held. Declared after `journey`, it is destroyed before it,
    // so the reference still holds in the destructor.
    struct LetGo {
        Journey& journey;
        ~LetGo() { journey.model().holdChats(false); }
    } letGo{journey};
    const fs::path folder = journey.home() / "Household";
    const fs::path outside = journey.home() / "file manager";
    journey.run([&] {
        storeWithFiles(journey, folder, {{"boiler.txt", "The boiler service is due in October, says the letter."}});
        if (::testing::Test::HasFatalFailure()) return;
        // A chat that has reached the model shows that the import is under way and now stuck on
        // the held answer. Without this wait the steps below could run before the import had
        // begun.
        ASSERT_TRUE(Journey::waitFor([&] { return !journey.model().chats().empty(); }, 60000))
            << "the model was never asked";
        ASSERT_TRUE(journey.visible(QStringLiteral("kb-header-progress-group"))) << "the import does not run";
        journey.choose(QStringLiteral("kb-add-menu"), QStringLiteral("kb-new-folder"));
        auto* name = journey.find<QLineEdit>(QStringLiteral("kb-folder-name"));
        ASSERT_TRUE(name) << "New Folder opened no sheet";
        // With the whole text selected, typing replaces whatever name the field already holds
        // instead of adding to it.
        name->selectAll();
        journey.type(name, QStringLiteral("Letters"));
        journey.click(QStringLiteral("kb-folder-confirm"));
        ASSERT_TRUE(listShows(journey, QStringLiteral("Letters")));
        write(outside / "landlord letter.txt", "The landlord letter announces new windows.");
        auto* list = rows(journey);
        ASSERT_TRUE(list);
        const QModelIndex letters = rowOf(list, QStringLiteral("Letters"));
        ASSERT_TRUE(letters.isValid());
        // `visualRect` is in the viewport's coordinates, so the viewport, not the list, has to be
        // the target for the point to fall on the row.
        EXPECT_EQ(dragFromAnotherProgram(journey, {outside / "landlord letter.txt"}, list->viewport(),
                                         list->visualRect(letters).center()),
                  "dropped copy");
        // The file reaches the folder on disk while the import is still held. That makes the
        // deletion below a real case: the folder has a waiting file in it when it goes.
        EXPECT_TRUE(Journey::waitFor([&] { return fs::exists(folder / "Letters" / "landlord letter.txt"); }, 30000))
            << "the drop was not placed in the folder";
        journey.picture("dropped-while-importing");

        ASSERT_TRUE(
            chooseFromRowMenu(journey, QStringLiteral("Letters"), QStringLiteral("Delete folder and all contents …")));
        ASSERT_TRUE(journey.find(QStringLiteral("kb-folder-delete-alert"), 5000)) << "Delete asks nothing";
        journey.click(QStringLiteral("kb-folder-delete-confirm"));
        EXPECT_TRUE(Journey::waitFor([&] { return !rowOf(rows(journey), QStringLiteral("Letters")).isValid(); }, 20000))
            << "the folder stayed while the long import ran";
        // Looked at only after the row has gone: progress that still shows proves that the
        // deletion did not wait for the import.
        EXPECT_TRUE(journey.visible(QStringLiteral("kb-header-progress-group"))) << "the long import ended first";
        journey.picture("folder-deleted-while-importing");

        // From here the held import can finish and the queued drop gets its turn. `LetGo` makes
        // the same call again at the end of the test.
        journey.model().holdChats(false);
        const QString why = QStringLiteral(
            "\"landlord letter.txt\" could not be imported: Nothing was saved: the folder no longer exists in the "
            "document store.");
        // Compared as a whole, unlike the summary: the line must name the file and give the reason
        // in exactly these words.
        EXPECT_TRUE(Journey::waitFor([&] { return errorText() == why; }, 60000))
            << "the error line says \"" << errorText().toStdString() << "\"";
        EXPECT_TRUE(Journey::waitFor([&] { return !fs::exists(folder / "Letters"); }, 10000))
            << "the deleted folder's directory stayed";
        // The store's next look at its folder brings nothing of the drop back.
        Journey::settle(3000);
        EXPECT_FALSE(rowOf(rows(journey), QStringLiteral("Letters")).isValid()) << "the folder came back";
        EXPECT_FALSE(rowOf(rows(journey), QStringLiteral("landlord letter.txt")).isValid()) << "the drop came in";
        // The file must not land in the store's top folder either, in place of the folder that is
        // gone.
        EXPECT_FALSE(fs::exists(folder / "landlord letter.txt"));
        journey.picture("drop-not-imported");
    });
}

// One journey through the places of the store window that take files. The steps build on each
// other: the store keeps what earlier drops brought in, and the view that one step chooses is the
// one the next step starts from.
TEST(Journeys, FilesAndAFolderDraggedFromAFileManagerOntoTheStoreAreImported) {
    Journey journey("drag-from-outside");
    journey.skipFirstRun();
    journey.onXServer();
    if (::testing::Test::HasFailure()) return;
    const fs::path folder = journey.home() / "Dragged";
    const fs::path outside = journey.home() / "file manager";
    journey.run([&] {
        storeWithFiles(journey, folder, {{"first note.txt", "The first note is about the roof."}});
        if (::testing::Test::HasFatalFailure()) return;
        // These files lie beside the store's folder, not in it, so a drop is what brings them into
        // the store.
        write(outside / "boiler service.txt", "The boiler service is due in October.");
        write(outside / "window quote.txt", "The window quote comes to 2,400 euros.");
        write(outside / "Reports" / "march report.txt", "The March report counts three repairs.");
        write(outside / "Reports" / "april report.txt", "The April report counts one repair.");
        write(outside / "into the folder.txt", "A note dropped onto a folder row.");
        write(outside / "as icons.txt", "A note dropped onto the icons.");
        write(outside / "as columns.txt", "A note dropped onto the columns.");
        write(outside / "on the panel.txt", "A note dropped onto the info panel.");

        // Files over the rows, below the last one: the store behind the list takes them.
        auto* list = rows(journey);
        ASSERT_TRUE(list);
        QWidget* viewport = list->viewport();
        // Half way across and 30 pixels above the lower edge: a viewport of 800 by 600 gives (400,
        // 570). The list must be short enough to leave that spot free, or the drop would meet a
        // row.
        const QPoint belowTheRows(viewport->width() / 2, viewport->height() - 30);
        EXPECT_EQ(dragFromAnotherProgram(journey, {outside / "boiler service.txt", outside / "window quote.txt"},
                                         viewport, belowTheRows),
                  "dropped copy");
        EXPECT_TRUE(summarySays(QStringLiteral("Import finished: 2 added")));
        EXPECT_TRUE(listShows(journey, QStringLiteral("boiler service.txt")));
        EXPECT_TRUE(listShows(journey, QStringLiteral("window quote.txt")));
        journey.picture("files-dropped-on-the-list");

        // A folder comes in as a folder, on disk too, with its files in it.
        EXPECT_EQ(dragFromAnotherProgram(journey, {outside / "Reports"}, viewport, belowTheRows), "dropped copy");
        // The count is of files: the two reports make "2 added", and the folder itself is not
        // counted.
        EXPECT_TRUE(summarySays(QStringLiteral("Import finished: 2 added")));
        EXPECT_TRUE(listShows(journey, QStringLiteral("Reports")));
        EXPECT_TRUE(fs::exists(folder / "Reports" / "march report.txt"));
        EXPECT_TRUE(fs::exists(folder / "Reports" / "april report.txt"));
        // The reports must keep their folder and not be spread out into the store's top folder.
        EXPECT_FALSE(fs::exists(folder / "march report.txt"));
        journey.picture("folder-dropped-on-the-list");

        // Onto a folder's row: the file goes into that folder. (A folder made beside the store's
        // files by another program becomes one of its folders.)
        write(folder / "Letters" / "landlord letter.txt", "The landlord letter announces new windows.");
        ASSERT_TRUE(listShows(journey, QStringLiteral("Letters")));
        // The folder pass reads the new folder's file first; the drop comes after it, as a
        // user's would.
        Journey::settle(3000);
        // The list may have changed while the folder was read, so both the view and the index are
        // taken anew just before the drag.
        list = rows(journey);
        const QModelIndex letters = rowOf(list, QStringLiteral("Letters"));
        ASSERT_TRUE(letters.isValid());
        EXPECT_EQ(dragFromAnotherProgram(journey, {outside / "into the folder.txt"}, list->viewport(),
                                         list->visualRect(letters).center()),
                  "dropped copy");
        EXPECT_TRUE(Journey::waitFor([&] { return fs::exists(folder / "Letters" / "into the folder.txt"); }, 60000))
            << "the file dropped on the folder row is not in that folder";
        // Being in "Letters" is half of the check; a second copy in the top folder would mean that
        // the row under the pointer was not what decided the place.
        EXPECT_FALSE(fs::exists(folder / "into the folder.txt"));
        journey.picture("file-dropped-on-a-folder-row");

        // The icon and the column views take drops as the list does.
        journey.choose(QStringLiteral("kb-view-mode"), QStringLiteral("kb-view-icons"));
        QWidget* icons = journey.find(QStringLiteral("kb-icon-grid"));
        ASSERT_TRUE(icons);
        EXPECT_EQ(dragFromAnotherProgram(journey, {outside / "as icons.txt"}, icons,
                                         QPoint(icons->width() / 2, icons->height() - 30)),
                  "dropped copy");
        EXPECT_TRUE(Journey::waitFor([&] { return fs::exists(folder / "as icons.txt"); }, 30000));
        EXPECT_TRUE(summarySays(QStringLiteral("Import finished: 1 added")));
        journey.picture("file-dropped-on-the-icons");

        journey.choose(QStringLiteral("kb-view-mode"), QStringLiteral("kb-view-columns"));
        // The point used below is 40 pixels in from the right edge and 80 down: a width of 1000
        // gives (960, 80). It stays in the empty part as long as the columns do not reach that
        // far.
        QWidget* columns = journey.find(QStringLiteral("kb-columns-scroll"));
        ASSERT_TRUE(columns);
        // The empty column beside the store's first one.
        EXPECT_EQ(
            dragFromAnotherProgram(journey, {outside / "as columns.txt"}, columns, QPoint(columns->width() - 40, 80)),
            "dropped copy");
        EXPECT_TRUE(Journey::waitFor([&] { return fs::exists(folder / "as columns.txt"); }, 30000));
        journey.picture("file-dropped-on-the-columns");

        // Back to the list before the next drop, since `listShows` and the unfolding further down
        // read the rows of the flat list.
        journey.choose(QStringLiteral("kb-view-mode"), QStringLiteral("kb-view-list"));
        QWidget* panel = journey.find(QStringLiteral("kb-info-panel-box"));
        ASSERT_TRUE(panel);
        // No point is given, so the drop lands in the middle of the panel.
        EXPECT_EQ(dragFromAnotherProgram(journey, {outside / "on the panel.txt"}, panel), "dropped copy");
        EXPECT_TRUE(Journey::waitFor([&] { return fs::exists(folder / "on the panel.txt"); }, 30000));
        EXPECT_TRUE(listShows(journey, QStringLiteral("on the panel.txt")));
        journey.picture("file-dropped-on-the-info-panel");

        // Two files of one name in two subfolders stay two documents, each in its folder.
        write(outside / "Project" / "a" / "readme.txt", "The readme of part a names the boiler.");
        write(outside / "Project" / "b" / "readme.txt", "The readme of part b names the roof.");
        list = rows(journey);
        ASSERT_TRUE(list);
        EXPECT_EQ(dragFromAnotherProgram(journey, {outside / "Project"}, list->viewport(),
                                         QPoint(list->viewport()->width() / 2, list->viewport()->height() - 30)),
                  "dropped copy");
        // "0 replaced" is the point here: the second readme must not be taken for a newer version
        // of the first, though the two share a name.
        EXPECT_TRUE(summarySays(QStringLiteral("Import finished: 2 added, 0 replaced")));
        EXPECT_TRUE(fs::exists(folder / "Project" / "a" / "readme.txt"));
        EXPECT_TRUE(fs::exists(folder / "Project" / "b" / "readme.txt"));
        // Opened row by row with the arrow key, as a user unfolds them.
        const auto unfold = [&](const QString& name) {
            auto* shown = rows(journey);
            ASSERT_TRUE(listShows(journey, name)) << name.toStdString();
            shown = rows(journey);
            journey.clickAt(shown->viewport(), shown->visualRect(rowOf(shown, name)).center());
            journey.key(shown, Qt::Key_Right);
        };
        // Outermost first: the rows "a" and "b" can be found only once "Project" is open, and the
        // readme rows only once their own folders are.
        unfold(QStringLiteral("Project"));
        unfold(QStringLiteral("a"));
        unfold(QStringLiteral("b"));
        EXPECT_TRUE(
            Journey::waitFor([&] { return rowsNamed(rows(journey), QStringLiteral("readme.txt")) == 2; }, 30000))
            << "the two readme files are not two rows";
        journey.picture("same-names-in-two-folders");

        // The store's row in the sidebar takes files as its window does.
        write(outside / "on the sidebar.txt", "A note dropped onto the store's row in the sidebar.");
        // The sidebar is a tree of two levels here: headers at the top, entries below them. The
        // search takes visible trees only, picks the headers that belong to a project, and looks
        // among their children for the entry that reads "Document Store".
        QAbstractItemView* sidebar = nullptr;
        QModelIndex storeRow;
        for (auto* view : QApplication::topLevelWidgets()) {
            for (auto* tree : view->findChildren<QAbstractItemView*>(QStringLiteral("sidebar-list"))) {
                if (!tree->isVisible() || !tree->model()) continue;
                auto* model = tree->model();
                for (int row = 0; row < model->rowCount() && !storeRow.isValid(); ++row) {
                    const QModelIndex header = model->index(row, 0);
                    // A header is told by the name of the widget set on its row, not by its text.
                    // Rows without a widget give null and are passed over.
                    QWidget* shown = tree->indexWidget(header);
                    if (!shown || !shown->objectName().startsWith(QStringLiteral("sidebar-project-"))) continue;
                    for (int child = 0; child < model->rowCount(header); ++child) {
                        const QModelIndex entry = model->index(child, 0, header);
                        if (entry.data(Qt::DisplayRole).toString() == QStringLiteral("Document Store"))
                            storeRow = entry;
                    }
                }
                if (storeRow.isValid()) sidebar = tree;
            }
        }
        ASSERT_TRUE(sidebar && storeRow.isValid()) << "no store row in the sidebar";
        // Must come before `visualRect` is asked: a row outside the visible part has no place in
        // the viewport for the pointer to go to.
        sidebar->scrollTo(storeRow);
        EXPECT_EQ(dragFromAnotherProgram(journey, {outside / "on the sidebar.txt"}, sidebar->viewport(),
                                         sidebar->visualRect(storeRow).center()),
                  "dropped copy");
        EXPECT_TRUE(Journey::waitFor([&] { return fs::exists(folder / "on the sidebar.txt"); }, 30000))
            << "the file dropped on the sidebar is not in the store's folder";
        EXPECT_TRUE(summarySays(QStringLiteral("Import finished: 1 added")));
        EXPECT_TRUE(listShows(journey, QStringLiteral("on the sidebar.txt")));
        journey.picture("file-dropped-on-the-sidebar");
    });
}

// Empty when no such label is visible, so a poll on the text simply goes on until the label shows
// up.
QString labelText(Journey& journey, const QString& name) {
    auto* label = qobject_cast<QLabel*>(journey.visible(name));
    return label ? label->text() : QString();
}

// Three targets outside the store's list, each with its own sign of success: an attachment label
// in the chat, another in the draft, and for Document Processing a finished counter and a file
// gone from its old place.
TEST(Journeys, TheChatADraftAndDocumentProcessingTakeFilesDraggedFromAFileManagerOrSayWhyNot) {
    Journey journey("drag-onto-chat-draft-processing");
    journey.skipFirstRun();
    journey.onXServer();
    if (::testing::Test::HasFailure()) return;
    const fs::path outside = journey.home() / "file manager";
    journey.run([&] {
        storeWithFiles(journey, journey.home() / "Office",
                       {{"hourly rates.txt", "Martin Obi charges an hourly rate of 95 euros for consulting."}});
        if (::testing::Test::HasFatalFailure()) return;
        write(outside / "offer.txt", "The offer for the new windows comes to 2,400 euros.");
        // Only the name makes this an archive; the content is a line of plain text.
        write(outside / "archive.zip", "PK not really an archive");
        write(outside / "water bill.txt",
              "Invoice from the city waterworks, dated 2026-03-14.\nWater used in the first quarter: 84 euros.");

        // The chat: a file it cannot take is refused and named; one it can take is attached.
        journey.click(QStringLiteral("kb-new-chat"));
        QWidget* conversation = journey.find(QStringLiteral("chat-conversation"));
        ASSERT_TRUE(conversation) << "New Chat opened no chat";
        // Both "dropped copy" and "dropped ignore" will do, as the refusal is judged by the notice
        // below. The prefix still tells a drop that took place from a drag that could not be made,
        // such as "the drag source did not start".
        const std::string refused = dragFromAnotherProgram(journey, {outside / "archive.zip"}, conversation);
        EXPECT_EQ(refused.rfind("dropped ", 0), 0U) << refused;
        EXPECT_TRUE(Journey::waitFor(
            [&] { return labelText(journey, QStringLiteral("chat-attachment-notice")).contains("archive.zip"); }, 5000))
            << "the refused file is not named: \""
            << labelText(journey, QStringLiteral("chat-attachment-notice")).toStdString() << "\"";
        journey.picture("zip-refused-by-the-chat");
        // The same chat takes the next file, so the refusal before must not have left it unable to
        // accept drops.
        EXPECT_EQ(dragFromAnotherProgram(journey, {outside / "offer.txt"}, conversation), "dropped copy");
        EXPECT_TRUE(Journey::waitFor(
            [&] { return labelText(journey, QStringLiteral("chat-attachment-name")).contains("offer.txt"); }, 10000))
            << "the chat shows no attachment for the dropped file";
        journey.picture("file-attached-to-the-chat");

        // A new draft reads the file dropped on it.
        ASSERT_TRUE(clickStoreRow(journey, QStringLiteral("Office"), QStringLiteral("Document Store")));
        journey.choose(QStringLiteral("kb-add-menu"), QStringLiteral("kb-new-document"));
        journey.chooseInOpenMenu(QStringLiteral("kb-new-document-blank"), 1000);
        QWidget* work = journey.find(QStringLiteral("draft-work-area"), 15000);
        ASSERT_TRUE(work) << "\"+ New Document\" opened no draft";
        EXPECT_EQ(dragFromAnotherProgram(journey, {outside / "offer.txt"}, work), "dropped copy");
        // It is the same file as in the chat, so the draft's own label is read; the chat's
        // attachment cannot pass for it.
        EXPECT_TRUE(Journey::waitFor(
            [&] { return labelText(journey, QStringLiteral("draft-attachment-name")).contains("offer.txt"); }, 10000))
            << "the draft shows no attachment for the dropped file";
        journey.picture("file-dropped-on-the-draft");
        // The key goes to the window that holds the draft, and the draft has to be gone before the
        // next step changes the mode.
        journey.key(work->window(), Qt::Key_W, Qt::ControlModifier);
        EXPECT_TRUE(Journey::waitFor([&] { return !journey.visible(QStringLiteral("document-draft")); }, 5000));

        // Document Processing reads, names and files the dropped file with the model.
        journey.click(QStringLiteral("mode-processing"));
        QWidget* processing = journey.find(QStringLiteral("processing"));
        ASSERT_TRUE(processing);
        EXPECT_EQ(dragFromAnotherProgram(journey, {outside / "water bill.txt"}, processing), "dropped copy");
        auto* counter = journey.find<QLabel>(QStringLiteral("processing-counter"), 15000);
        ASSERT_TRUE(counter) << "no progress for the dropped file";
        // Both must hold: the counter has reached the one dropped file, and the stop control is no
        // longer shown. The counter's text alone would not say that the run has ended.
        EXPECT_TRUE(Journey::waitFor(
            [&] { return counter->text() == QStringLiteral("1 of 1") && !journey.visible("processing-stop"); }, 30000))
            << counter->text().toStdString();
        // The file leaving the folder it was dragged from is the sign that it was filed; where it
        // went, and under what name, is not checked here.
        EXPECT_TRUE(Journey::waitFor([&] { return !fs::exists(outside / "water bill.txt"); }, 10000))
            << "the dropped file was not processed";
        journey.picture("file-dropped-on-document-processing");
    });
}

}  // namespace
}  // namespace kelvane::journeys
