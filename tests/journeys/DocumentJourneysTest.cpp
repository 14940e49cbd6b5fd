// Journeys around one document: its deadline, a second file of the same name kept as a
// version, and web clips without a title sent as the browser extension sends them.
#include "tests/journeys/Journey.h"
#include "tests/journeys/Steps.h"
#include "tests/platform/pdf/fixtures/OcrFixtures.h"
#include "tests/support/LoopbackSocket.h"

#include "Kelvane/window/ui/MainWindow.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QDropEvent>
#include <QFileDialog>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSet>
#include <QToolTip>
#include <QUrl>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvane::journeys {
namespace {

namespace fs = std::filesystem;

// ---- 5. A deadline ----
TEST(Journeys, ADeadlineIsSetFromTheRowsMenuShownEditedAndRemoved) {
    Journey journey("deadline");
    journey.skipFirstRun();
    const QString name = QStringLiteral("tax notice.txt");
    journey.run([&] {
        storeWithFiles(journey, journey.home() / "Papers",
                       {{name.toStdString(), "The tax office expects the return by the end of July."}});
        // An ASSERT inside storeWithFiles ends that helper and not this lambda, so the test has to
        // look for a fatal failure itself before it goes on to use a list that may not be there.
        if (::testing::Test::HasFatalFailure()) return;
        auto* list = documentList(journey);
        ASSERT_TRUE(list);
        journey.picture("imported");
        EXPECT_FALSE(tipBesideName(list, rowOf(list, name))) << "a deadline indicator before any deadline";

        // Set: the row's context menu, "Deadline…", the sheet's date as offered, Save.
        ASSERT_TRUE(chooseFromRowMenu(journey, name, QStringLiteral("Deadline…")));
        auto* sheet = journey.find(QStringLiteral("document-deadline"));
        ASSERT_TRUE(sheet) << "\"Deadline…\" opened no deadline sheet";
        EXPECT_FALSE(journey.visible(QStringLiteral("deadline-remove"))) << "a new deadline offers Remove";
        auto* date = journey.find<QDateEdit>(QStringLiteral("deadline-date"));
        ASSERT_TRUE(date);
        // The sheet picks the first date, so the test reads it instead of expecting a fixed day.
        // The tooltip, the reopened sheet and the choice of key below are all measured against
        // this value.
        const QDate first = date->date();
        journey.picture("deadline-sheet");
        journey.click(QStringLiteral("deadline-save"));
        EXPECT_TRUE(Journey::waitFor([&] { return !journey.visible(QStringLiteral("document-deadline")); }, 5000))
            << "the sheet stayed open after Save";

        // Its indicator beside the name, the date as its tooltip.
        std::optional<Tip> tip;
        // The row is looked up again on each try, because an index taken before the list redraws
        // may no longer point at the document. The lambda also stores what it found, so `tip`
        // holds the indicator's text and position once the wait succeeds.
        EXPECT_TRUE(Journey::waitFor([&] { return (tip = tipBesideName(list, rowOf(list, name))).has_value(); }, 5000))
            << "no deadline indicator in the row";
        ASSERT_TRUE(tip);
        EXPECT_TRUE(namesDay(tip->text, first)) << tip->text.toStdString();
        journey.picture("deadline-set");

        // Edit: a click on the indicator opens the sheet with that date; a day later, Save.
        journey.clickAt(list->viewport(), tip->at);
        ASSERT_TRUE(journey.find(QStringLiteral("document-deadline"))) << "the indicator opened no sheet";
        // The sheet was closed and opened again, so the field is searched for anew; the pointer
        // from the first sheet must not be used here.
        date = journey.find<QDateEdit>(QStringLiteral("deadline-date"));
        ASSERT_TRUE(date);
        EXPECT_EQ(date->date(), first) << "the sheet does not show the deadline it edits";
        EXPECT_TRUE(journey.visible(QStringLiteral("deadline-remove"))) << "an existing deadline offers no Remove";
        // A click on the day (the field's first part), then the Up key (Down on a month's last
        // day, where Up does not wrap).
        journey.clickAt(date, QPoint(10, date->height() / 2));
        // With 15 July the day goes Up to 16 July. With 31 July, day 31 equals the month's 31
        // days, so Down gives 30 July. Either way the date differs from `first` without leaving
        // the month.
        journey.key(date, first.day() == first.daysInMonth() ? Qt::Key_Down : Qt::Key_Up);
        // Read back from the field, not computed, so the checks below hold whichever of the two
        // keys was pressed.
        const QDate second = date->date();
        EXPECT_NE(second, first) << "the key left the date";
        journey.picture("deadline-edit");
        journey.click(QStringLiteral("deadline-save"));
        EXPECT_TRUE(Journey::waitFor([&] { return !journey.visible(QStringLiteral("document-deadline")); }, 5000));
        EXPECT_TRUE(Journey::waitFor(
            [&] {
                // The indicator exists throughout an edit, so its presence proves nothing here:
                // the wait needs the text to name the new day. The last value found stays in `tip`
                // for the failure message.
                tip = tipBesideName(list, rowOf(list, name));
                return tip && namesDay(tip->text, second);
            },
            5000))
            << "the row does not show the new date: " << (tip ? tip->text.toStdString() : std::string("no indicator"));
        journey.picture("deadline-edited");

        // Remove: the menu again, the sheet's Remove; the indicator goes.
        ASSERT_TRUE(chooseFromRowMenu(journey, name, QStringLiteral("Deadline…")));
        journey.click(journey.find(QStringLiteral("deadline-remove")));
        EXPECT_TRUE(Journey::waitFor([&] { return !journey.visible(QStringLiteral("document-deadline")); }, 5000));
        EXPECT_TRUE(Journey::waitFor([&] { return !tipBesideName(list, rowOf(list, name)); }, 5000))
            << "the indicator stayed after Remove";
        journey.picture("deadline-removed");
    });
}

// ---- A rename refused, then one that works ----

// The red status lines the store's window shows.
QStringList errorLines() {
    // findChildren also returns hidden labels, so both the window and the label are tested for
    // visibility. A line that was hidden but not deleted therefore counts as gone, and no visible
    // line gives an empty list.
    QStringList lines;
    for (auto* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible()) continue;
        for (auto* label : window->findChildren<QLabel*>(QStringLiteral("kb-status-error")))
            if (label->isVisible()) lines << label->text();
    }
    return lines;
}

// Returns void because ASSERT needs that. A failed ASSERT leaves only this helper, which is why
// its callers test HasFatalFailure after each call.
void renameInSheet(Journey& journey, const QString& name, const QString& typed) {
    ASSERT_TRUE(chooseFromRowMenu(journey, name, QStringLiteral("Rename…")));
    auto* field = journey.find<QLineEdit>(QStringLiteral("kb-rename-field"));
    ASSERT_TRUE(field) << "\"Rename…\" opened no rename sheet";
    // The field's present text is selected so that the typed name replaces it. The names typed
    // carry no extension: "lease 2025" is expected to come out as "lease 2025.txt".
    field->selectAll();
    journey.type(field, typed);
    journey.key(field, Qt::Key_Return);
    // This holds for a refused rename as well as for one that works: the sheet closes in both
    // cases, and a refusal is read afterwards from the window's status line.
    EXPECT_TRUE(Journey::waitFor([&] { return !journey.visible(QStringLiteral("rename-document")); }, 5000))
        << "the rename sheet stayed open";
}

TEST(Journeys, ARefusedRenamesLineGoesWithTheRenameThatWorks) {
    Journey journey("rename-line");
    journey.skipFirstRun();
    journey.onXServer();
    if (::testing::Test::HasFailure()) return;
    journey.run([&] {
        storeWithFiles(journey, journey.home() / "Papers",
                       {{"lease.txt", "The lease runs until March."}, {"offer.txt", "The offer stands for a week."}});
        if (::testing::Test::HasFatalFailure()) return;
        auto* list = documentList(journey);
        ASSERT_TRUE(list);

        // "offer" typed for lease.txt leads to offer.txt, the second file the store was given, so
        // this rename has to collide.
        renameInSheet(journey, QStringLiteral("lease.txt"), QStringLiteral("offer"));
        if (::testing::Test::HasFatalFailure()) return;
        // Compared with whole lines, not parts of them: QStringList::contains needs an equal
        // entry, so the curly quotes and the full stop count too.
        const QString refused = QStringLiteral("There is already a file named “offer.txt” in this folder.");
        EXPECT_TRUE(Journey::waitFor([&] { return errorLines().contains(refused); }, 10000))
            << "the window says: " << errorLines().join(u'|').toStdString();
        journey.picture("rename-refused");

        // The row is looked for under its old name again, so this step also depends on the refused
        // rename having left "lease.txt" in the list.
        renameInSheet(journey, QStringLiteral("lease.txt"), QStringLiteral("lease 2025"));
        if (::testing::Test::HasFatalFailure()) return;
        EXPECT_TRUE(Journey::waitFor([&] { return rowOf(list, QStringLiteral("lease 2025.txt")).isValid(); }, 10000))
            << "the document was not renamed";
        // Waited for separately from the new row, since the list and the status line need not
        // change in the same turn of the event loop. The refusal was seen above, so its absence
        // here means it was taken away.
        EXPECT_TRUE(Journey::waitFor([&] { return !errorLines().contains(refused); }, 5000))
            << "the refused rename's line stays after a rename that worked: " << errorLines().join(u'|').toStdString();
        journey.picture("renamed");
    });
}

// ---- A second "scan.pdf" kept as a version ----

std::string pdfWith(const std::string& line) {
    // The bytes are copied by range, so a zero byte inside the PDF does not cut the string short
    // as it would when built from a C string.
    const auto bytes = testing::makePdf({{300, 120, 0, {{line}}}});
    return std::string(bytes.begin(), bytes.end());
}

// "+ New" → "Import Files…", `name` picked in the real file dialog from `folder`.
void importFrom(Journey& journey, const fs::path& folder, const QString& name) {
    // Registered before the menu entry is chosen, so that the handler is in place when the dialog
    // appears. `folder` and `name` are captured by value because the handler may run after this
    // function's arguments are gone; `journey` is captured by reference and has to outlive it.
    journey.whenShown(QStringLiteral("file-chooser"), [&journey, folder, name](QWidget* dialog) {
        auto* chooser = qobject_cast<QFileDialog*>(dialog);
        ASSERT_TRUE(chooser);
        chooser->setDirectory(QString::fromStdString(folder.string()));
        Journey::settle(300);
        answerFileDialog(journey, dialog, QStringLiteral("\"%1\"").arg(name));
    });
    journey.choose(QStringLiteral("kb-add-menu"), QStringLiteral("kb-import-files"));
}

TEST(Journeys, ASecondScanOfTheSameNameAsksAndIsKeptAsAVersion) {
    Journey journey("versions");
    journey.skipFirstRun();
    const QString name = QStringLiteral("scan.pdf");
    journey.run([&] {
        const fs::path store = journey.home() / "Scans";
        storeWithFiles(journey, store, {{"scan.pdf", pdfWith("Meter reading March 4711")}});
        if (::testing::Test::HasFatalFailure()) return;
        // The scanner writes its next scan under the same name, elsewhere.
        const fs::path later = journey.home() / "scanner";
        fs::create_directories(later);
        // The stream is a temporary, closed at the end of this statement. The file is thus
        // complete before its time is set below, and no later flush can move that time forward
        // again.
        std::ofstream(later / "scan.pdf", std::ios::binary) << pdfWith("Meter reading April 4802");
        // Scanned long ago, brought in now: it is still the newer version.
        fs::last_write_time(later / "scan.pdf", fs::file_time_type::clock::now() - std::chrono::hours(24 * 365));

        bool asked = false;
        journey.whenShown(QStringLiteral("version-conflict"), [&](QWidget*) {
            // Set before anything can fail: an ASSERT in this handler ends the handler alone, and
            // the wait further down should then still report that the question was asked.
            asked = true;
            auto* title = journey.find<QLabel>(QStringLiteral("kb-conflict-title"));
            ASSERT_TRUE(title);
            EXPECT_TRUE(title->text().contains(name)) << title->text().toStdString();
            journey.picture("name-conflict");
            journey.click(QStringLiteral("kb-conflict-version"));
        });
        importFrom(journey, later, name);
        // The wait keeps the event loop turning until the handler above has run, and the next one
        // until its click on the version button has closed the question.
        EXPECT_TRUE(Journey::waitFor([&] { return asked; }, 15000)) << "the second scan.pdf was not asked about";
        EXPECT_TRUE(Journey::waitFor([&] { return !journey.visible(QStringLiteral("version-conflict")); }, 5000));

        // One row; its menu opens the versions sheet, which lists both, one of them active.
        auto* list = documentList(journey);
        ASSERT_TRUE(list);
        // One row per version, whatever else inside it carries the row's name.
        const auto versionRows = [&] {
            // A set of object names, so two widgets sharing one name count once. With names ending
            // in 1, 1 and 2 the result is 2.
            QSet<QString> rows;
            for (auto* window : QApplication::topLevelWidgets())
                for (auto* row : window->findChildren<QWidget*>())
                    if (row->isVisible() && row->objectName().startsWith(QStringLiteral("kb-version-row-")))
                        rows.insert(row->objectName());
            return static_cast<int>(rows.size());
        };
        journey.picture("kept");
        bool opened = false;
        QStringList offered;
        EXPECT_TRUE(Journey::waitFor(
            [&] {
                // The version is there once the import has run; until then the menu has no entry.
                auto* open = list;
                // Each try finds the row afresh, opens its menu and reads the entries. If
                // "Versions…" is among them it is chosen in that same open menu; otherwise the
                // menu is closed and the next try starts from the list again.
                const QModelIndex index = rowOf(open, name);
                if (!index.isValid()) return false;
                rightClickRow(journey, open, index);
                offered = journey.openMenuEntries();
                // Assigns and returns in one: `opened` tells the ASSERT after the loop whether the
                // entry was really chosen, and a choice that fails makes the wait try again.
                if (offered.contains(QStringLiteral("Versions…")))
                    return opened = journey.chooseInOpenMenu(QStringLiteral("Versions…"));
                // A popup left open would take the next right click instead of the list, so it is
                // closed before the pause.
                if (auto* popup = QApplication::activePopupWidget()) popup->close();
                Journey::settle(300);
                return false;
            },
            20000))
            << "the row's menu offers no \"Versions…\", only " << offered.join(QStringLiteral(" | ")).toStdString();
        ASSERT_TRUE(opened);
        // The store's folder holds the new scan under its name, and no second copy.
        const auto bytesOf = [](const fs::path& file) {
            // Reads the whole file in binary mode, so the comparison is byte for byte. A file that
            // cannot be opened gives an empty string, which differs from either scan.
            std::ifstream in(file, std::ios::binary);
            return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        };
        EXPECT_EQ(bytesOf(store / "scan.pdf"), bytesOf(later / "scan.pdf"))
            << "the folder's scan.pdf is not the new scan";
        EXPECT_FALSE(fs::exists(store / "scan 2.pdf")) << "the new scan went into the folder under another name";

        ASSERT_TRUE(journey.find(QStringLiteral("document-versions"))) << "\"Versions…\" opened no sheet";
        // Two rows: the scan the store was created with and the one just imported.
        EXPECT_TRUE(Journey::waitFor([&] { return versionRows() == 2; }, 5000))
            << "the versions sheet lists " << versionRows() << " versions";
        EXPECT_TRUE(journey.visible(QStringLiteral("kb-version-active"))) << "no version is marked active";
        // Newest first: the version just brought in heads the list, active.
        {
            // The order findChildren returns need not be the order on screen, so the rows are
            // compared by their global height. For rows at y 340 and 300 the second replaces the
            // first, as the smaller y is higher up.
            QWidget* top = nullptr;
            for (auto* window : QApplication::topLevelWidgets())
                for (auto* row : window->findChildren<QWidget*>())
                    if (row->isVisible() && row->objectName().startsWith(QStringLiteral("kb-version-row-")) &&
                        (!top || row->mapToGlobal(QPoint()).y() < top->mapToGlobal(QPoint()).y()))
                        top = row;
            ASSERT_TRUE(top);
            // Searched inside the top row alone; the check before this block was content with an
            // active mark anywhere on screen.
            auto* badge = top->findChild<QWidget*>(QStringLiteral("kb-version-active"));
            EXPECT_TRUE(badge && badge->isVisible())
                << "the version on top is not the active one: it is dated after it";
        }
        journey.picture("versions");
        // The earlier scan made active again is the folder's file again.
        journey.click(journey.find(QStringLiteral("kb-version-activate")));
        // The file under "picked" serves as the untouched original of the first scan, since the
        // store's own copy was replaced by the import. The folder is polled because its file may
        // be rewritten some time after the click.
        EXPECT_TRUE(Journey::waitFor(
            [&] { return bytesOf(store / "scan.pdf") == bytesOf(journey.home() / "picked" / "scan.pdf"); }, 10000))
            << "the activated earlier scan is not the folder's scan.pdf";
        journey.picture("earlier-active");
        journey.click(QStringLiteral("kb-version-done"));
        EXPECT_TRUE(Journey::waitFor([&] { return !journey.visible(QStringLiteral("document-versions")); }, 3000));
        // Both versions still exist at this point, yet the list must show one row of that name,
        // because versions belong to a single document.
        EXPECT_EQ(rowsNamed(list, name), 1) << "the kept version shows as a document of its own";
        journey.picture("one-document");
    });
}

// The status line under the list, as it reads now.
QString importSummary() {
    // Gives the first visible summary, or an empty string when there is none, so a caller can keep
    // testing the text in a wait before the line has appeared.
    for (auto* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible()) continue;
        for (auto* label : window->findChildren<QLabel*>(QStringLiteral("kb-status-summary")))
            if (label->isVisible()) return label->text();
    }
    return {};
}

// A text file dropped on the store under a name it holds, kept as a new version: once the
// status line says so, the row's menu offers "Versions…" at once, as it does after a restart.
TEST(Journeys, AVersionKeptFromADropIsOfferedInTheRowsMenuAtOnce) {
    Journey journey("version-by-drop");
    journey.skipFirstRun();
    const QString name = QStringLiteral("lease.txt");
    journey.run([&] {
        const fs::path store = journey.home() / "Letters";
        storeWithFiles(journey, store, {{"lease.txt", "The lease of the flat runs until May.\n"}});
        if (::testing::Test::HasFatalFailure()) return;
        const fs::path later = journey.home() / "later";
        fs::create_directories(later);
        std::ofstream(later / "lease.txt") << "The lease of the flat now runs until June.\n";

        bool asked = false;
        // Has to be registered before the drop is sent, as the drop is what brings up the
        // question.
        journey.whenShown(QStringLiteral("version-conflict"), [&](QWidget*) {
            asked = true;
            journey.click(QStringLiteral("kb-conflict-version"));
        });
        auto* area = journey.find(QStringLiteral("content-area"));
        ASSERT_TRUE(area);
        // The events below keep a pointer to this object and do not own it, so it must live until
        // both have been delivered. It does, as sendEvent returns after the receiver has handled
        // the event.
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString((later / "lease.txt").string()))});
        const QPoint at(area->width() / 2, area->height() / 2);
        // A drop target normally accepts the drag when it enters, so this event goes first, as in
        // a real drag. Both use the middle of the area and the copy action.
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(area, &enter);
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(area, &drop);
        ASSERT_TRUE(drop.isAccepted()) << "the drop was refused";
        EXPECT_TRUE(Journey::waitFor([&] { return asked; }, 15000)) << "the second lease.txt was not asked about";
        EXPECT_TRUE(
            Journey::waitFor([] { return importSummary().contains(QStringLiteral("1 saved as new version")); }, 30000))
            << "the status line: " << importSummary().toStdString();
        journey.picture("kept");

        auto* list = documentList(journey);
        ASSERT_TRUE(list);
        QStringList offered;
        // A moment for the list to draw what the store now holds; the menu is asked a few times.
        const bool shown = Journey::waitFor(
            [&] {
                // The time limit is kept to 3 seconds, since the status line has already reported
                // the version: the menu has to follow soon, where the import test above gives it
                // 20 seconds.
                const QModelIndex index = rowOf(list, name);
                if (!index.isValid()) return false;
                rightClickRow(journey, list, index);
                offered = journey.openMenuEntries();
                // Noted before the popup is closed. The menu is closed even when the entry is
                // there, because chooseFromRowMenu opens one of its own below.
                const bool has = offered.contains(QStringLiteral("Versions…"));
                if (auto* popup = QApplication::activePopupWidget()) popup->close();
                Journey::settle(200);
                return has;
            },
            3000);
        EXPECT_TRUE(shown) << "the row's menu offers no \"Versions…\", only "
                           << offered.join(QStringLiteral(" | ")).toStdString();
        if (shown) {
            ASSERT_TRUE(chooseFromRowMenu(journey, name, QStringLiteral("Versions…")));
            ASSERT_TRUE(journey.find(QStringLiteral("document-versions"))) << "\"Versions…\" opened no sheet";
            journey.picture("versions");
            // The eye of each row shows that version's text: the active one is the file in the
            // store's folder, the earlier one kept in the store.
            const auto eyeOf = [&](bool active) -> QWidget* {
                // A row counts as active when it contains the active mark at all. For `active`
                // false, a row without the mark gives false == false and is taken. Null means that
                // no row matched or that the matching row has no eye.
                for (auto* window : QApplication::topLevelWidgets())
                    for (auto* row : window->findChildren<QWidget*>())
                        if (row->isVisible() && row->objectName().startsWith(QStringLiteral("kb-version-row-")) &&
                            (row->findChild<QWidget*>(QStringLiteral("kb-version-active")) != nullptr) == active)
                            return row->findChild<QWidget*>(QStringLiteral("kb-version-preview"));
                return nullptr;
            };
            const auto previewText = [] {
                // An empty string stands for no visible preview window, which is how the check
                // after the sheet closes tells that the preview went with it.
                for (auto* window : QApplication::topLevelWidgets())
                    if (window->isVisible() && window->objectName() == QStringLiteral("kb-preview-window"))
                        if (auto* text = window->findChild<QPlainTextEdit*>(QStringLiteral("kb-preview-text")))
                            return text->toPlainText();
                return QString();
            };
            const auto sheetError = [&] {
                // qobject_cast passes a null pointer through, so a sheet with no visible error
                // gives an empty string without a separate test.
                auto* error = qobject_cast<QLabel*>(journey.visible(QStringLiteral("kb-version-error")));
                return error ? error->text() : QString();
            };
            // Each phrase occurs in one version alone: the dropped file says "now runs until
            // June", the first one "runs until May". A preview of the wrong version therefore
            // cannot pass.
            const struct {
                bool active;
                const char* text;
                const char* picture;
            } looks[] = {{true, "now runs until June", "active-version-preview"},
                         {false, "runs until May", "earlier-version-preview"}};
            for (const auto& look : looks) {
                SCOPED_TRACE(look.picture);
                auto* eye = eyeOf(look.active);
                ASSERT_TRUE(eye) << "no eye in the row";
                journey.click(eye);
                // The wait is for the text, not for a window, because the first version's preview
                // may still be open on the second pass. An error in the sheet ends the wait early,
                // and the two checks after it show which of the two happened.
                EXPECT_TRUE(Journey::waitFor(
                    [&] { return previewText().contains(QLatin1String(look.text)) || !sheetError().isEmpty(); },
                    10000));
                EXPECT_TRUE(previewText().contains(QLatin1String(look.text)))
                    << "the preview shows: " << previewText().toStdString();
                EXPECT_TRUE(sheetError().isEmpty()) << "the sheet says: " << sheetError().toStdString();
                journey.picture(look.picture);
            }
            journey.click(QStringLiteral("kb-version-done"));
            EXPECT_TRUE(Journey::waitFor([&] { return previewText().isEmpty(); }, 3000))
                << "the preview stayed open after the sheet closed";
        }
    });
}

// ---- Web clips without a title ----

// One request as the browser extension sends it to the program's local API; the connection,
// -1 when nothing listens.
int send(std::uint16_t port, const std::string& path, const std::string& key, const std::string& json) {
    // A blocking socket will do although the program's own loop must turn to answer: the system
    // completes a loopback connection for a listening port by itself, and a request this small
    // fits in the socket's buffer. Nothing is read here, so several requests can be sent before
    // statusOf collects the first answer.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    // Content-Length counts the bytes of the JSON, and the empty line before it ends the head.
    // "Connection: close" asks the server to end the connection after its answer, one of the two
    // ways statusOf recognises the end.
    const std::string request = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nContent-Type: application/json\r\nX-API-Key: " + key +
                                "\r\nContent-Length: " + std::to_string(json.size()) + "\r\nConnection: close\r\n\r\n" +
                                json;
    std::size_t sent = 0;
    while (sent < request.size()) {
        // The leading :: selects the system call over this function of the same name. It may take
        // fewer bytes than offered, hence the loop, and MSG_NOSIGNAL turns a connection closed by
        // the other side into an error return instead of a signal that would end the test.
        const auto n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    // The caller now owns the connection and hands it to statusOf, which closes it. After an
    // interrupted send it is returned too, and the missing answer then shows as -1.
    return fd;
}

// The status of the answer on `fd`, which it closes; -1 without one.
int statusOf(int fd) {
    // Lets the result of `send` be passed straight in: a refused connection stays -1.
    if (fd < 0) return -1;
    std::string reply;
    char buffer[4096];
    // The answer comes once the program's loop has imported the clip: keep that loop turning.
    timeval wait{0, 20000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    Journey::waitFor(
        [&] {
            // Waits 20 milliseconds at most because of the timeout set above, then control returns
            // to waitFor, which turns the loop. A negative result just means nothing arrived this
            // time; zero means the server closed the connection, so the answer is complete.
            const auto n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n > 0) reply.append(buffer, static_cast<std::size_t>(n));
            if (n == 0) return true;
            // A whole answer: its head and as much body as it announces.
            const auto head = reply.find("\r\n\r\n");
            // For "HTTP/1.1 200 OK", "Content-Length: 2" and the body "ok", the length header
            // starts at 17 and the head ends at 34. Its name and blank take 16 characters, so the
            // number is read from 33, and the answer is whole at 34 + 4 + 2 = 40 bytes. Requiring
            // `length` before `head` keeps a similar text in the body from counting.
            const auto length = reply.find("Content-Length: ");
            return head != std::string::npos && length != std::string::npos && length < head &&
                   reply.size() >= head + 4 + std::stoul(reply.substr(length + 16));
        },
        20000);
    ::close(fd);
    // rfind with position 0 tests the beginning alone. "HTTP/1.1 " is 9 characters long, so atoi
    // starts at the status and stops at the blank after it: "HTTP/1.1 200 OK" gives 200.
    if (reply.rfind("HTTP/1.1 ", 0) != 0) return -1;
    return std::atoi(reply.c_str() + 9);
}

int clipsListed(QAbstractItemView* list) {
    // Counts by the start of the name, since later clips are expected under a varied name; each
    // comparison adds 1 or 0.
    int shown = 0;
    for (int row = 0; row < list->model()->rowCount(); ++row)
        shown += list->model()->index(row, 0).data().toString().startsWith(QStringLiteral("Web Clip"));
    return shown;
}

TEST(Journeys, TwoUntitledWebClipsGiveTwoDocuments) {
    Journey journey("web-clips");
    journey.skipFirstRun();
    journey.run([&] {
        fs::create_directories(journey.home() / "Reading");
        createStore(journey, QStringLiteral("Reading"), journey.home() / "Reading");
        if (::testing::Test::HasFatalFailure()) return;
        // The HTTP interface on, on a free port, with a key the extension is given.
        const auto socket = testing::openLoopbackSocket(0);
        ::close(socket.fd);
        journey.key(journey.mainWindow(), Qt::Key_Comma, Qt::ControlModifier);
        auto* settings = journey.find(QStringLiteral("settings"));
        ASSERT_TRUE(settings);
        auto* sidebar = journey.find<QListView>(QStringLiteral("settings-sidebar"));
        ASSERT_TRUE(sidebar);
        // The page is found by its title, so its place in the sidebar may change. The row is
        // scrolled into view first, because the click needs a point inside the viewport.
        for (int row = 0; row < sidebar->model()->rowCount(); ++row) {
            const QModelIndex index = sidebar->model()->index(row, 0);
            if (index.data().toString() != QStringLiteral("HTTP Interface")) continue;
            sidebar->scrollTo(index);
            journey.clickAt(sidebar->viewport(), sidebar->visualRect(index).center());
        }
        auto* enabled = journey.find<QCheckBox>(QStringLiteral("apiServerEnabled"));
        ASSERT_TRUE(enabled) << "no HTTP interface page";
        auto* port = journey.find<QLineEdit>(QStringLiteral("apiServerPort"));
        ASSERT_TRUE(port);
        port->selectAll();
        // The number outlives the socket it came from. That socket was closed above so that the
        // program can listen on the same port.
        journey.type(port, QString::number(socket.port));
        // Leaving the field is what makes a line edit report that editing has finished, so the
        // port is entered before the key is made and the interface switched on.
        journey.key(port, Qt::Key_Tab);
        journey.click(QStringLiteral("generate-api-key"));
        auto* keyField = journey.find<QLineEdit>(QStringLiteral("apiServerKey"));
        ASSERT_TRUE(keyField);
        EXPECT_TRUE(Journey::waitFor([&] { return !keyField->text().isEmpty(); }, 3000)) << "Generate made no key";
        const std::string key = keyField->text().toStdString();
        // A click toggles the box, so it is made only when the box is off; otherwise it would
        // switch the interface off.
        if (!enabled->isChecked()) journey.click(enabled);
        EXPECT_TRUE(enabled->isChecked());
        journey.picture("http-interface");
        journey.key(settings, Qt::Key_Escape);
        EXPECT_TRUE(Journey::waitFor([&] { return !journey.visible(QStringLiteral("settings")); }, 3000));

        // Two clips without a title, as the extension sends a selection of a page.
        const std::string clips[] = {
            R"({"text": "Sourdough needs a starter fed twice a day.", "url": "https://example.org/bread", "project": "Reading"})",
            R"({"text": "Tomatoes ripen faster beside bananas.", "url": "https://example.org/garden", "project": "Reading"})"};
        for (const auto& clip : clips) {
            int status = -1;
            // Tried again while the result is -1, as the server may not be listening yet; each try
            // opens a connection of its own. Any real status ends the wait, so a refusal by the
            // server shows in the comparison with 200.
            EXPECT_TRUE(Journey::waitFor(
                [&] { return (status = statusOf(send(socket.port, "/clip", key, clip))) != -1; }, 10000))
                << "the local API does not answer on port " << socket.port;
            EXPECT_EQ(status, 200);
        }
        // The window lists two documents under two names.
        EXPECT_TRUE(journey.findText(QStringLiteral("Web Clip.md"), 20000));
        auto* list = documentList(journey);
        ASSERT_TRUE(list);
        EXPECT_TRUE(Journey::waitFor([&] { return clipsListed(list) == 2; }, 20000))
            << "the store does not list two web clips";
        // Two clips are listed but one alone has the plain name, so the second was given another
        // instead of replacing the first.
        EXPECT_EQ(rowsNamed(list, QStringLiteral("Web Clip.md")), 1);
        journey.picture("two-clips");

        // Four more sent at once, as tabs clipped together: each keeps a name of its own.
        std::vector<int> sent;
        // All four requests go out before any answer is read, which is what makes them overlap.
        // The texts are pasted into the JSON unescaped, so they must not contain quotes or
        // backslashes.
        for (const char* text : {"Basil wants warmth.", "Mint spreads fast.", "Chives come back.", "Dill bolts early."})
            sent.push_back(
                send(socket.port, "/clip", key, std::string(R"({"text": ")") + text + R"(", "project": "Reading"})"));
        // While the first answer is awaited the loop serves the other requests too; their answers
        // wait in their own sockets until their turn. Each call closes its connection.
        for (int fd : sent) EXPECT_EQ(statusOf(fd), 200);
        // The two earlier clips and these four make 6; the message takes the 2 off again to show
        // how many of the four arrived.
        EXPECT_TRUE(Journey::waitFor([&] { return clipsListed(list) == 6; }, 20000))
            << "four clips sent at once list as " << clipsListed(list) - 2;
        journey.picture("six-clips");
    });
}

}  // namespace
}  // namespace kelvane::journeys
