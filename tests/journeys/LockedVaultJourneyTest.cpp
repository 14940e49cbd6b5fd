// Journeys through a locked vault. Its export: "Export Knowledge Store…" asks what to export,
// then for the vault's password; once the sheet has opened the vault the export goes on to the
// vault question, the save dialog and the report, without a second click. A sheet cancelled
// before exports nothing and says so. And its smart folder, selected while the vault is locked:
// the vault's locked page shows, and the title names no hidden folder. And Unlock on the locked
// page of one vault after another's: the vault shown opens.
#include "tests/journeys/Journey.h"
#include "tests/journeys/Steps.h"

#include "tests/support/TempHome.h"
#include "tests/support/ProgramUnderTest.h"
#include "Kelvane/api/APIServer.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsStore.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace kelvane::journeys {
namespace {

namespace fs = std::filesystem;

// Clicks the button showing `text` of the message box named `name` once it shows.
void answerBox(Journey& journey, const QString& name, const QString& text, bool* answered) {
    // The handler runs when the box shows, after this function has returned, so `answered` must
    // point at a variable that outlives the wait; the tests keep it in the body they give to
    // `journey.run`.
    journey.whenShown(name, [&journey, text, answered](QWidget* box) {
        // Button texts in Qt can hold an "&" that marks the shortcut letter; it is removed before
        // comparing, so "&Export Encrypted" matches "Export Encrypted". The rest of the text must
        // match exactly.
        for (auto* button : box->findChildren<QAbstractButton*>())
            if (button->isVisible() && button->text().remove(u'&') == text) {
                *answered = true;
                // `*answered` is already true here, so a caller's wait sees the choice even if
                // this click leads straight into the next dialog.
                journey.click(button);
                return;
            }
        // Reached only when no visible button matched. `*answered` then stays false, so the
        // caller's wait on it runs out as well.
        ADD_FAILURE() << "the box offers no " << text.toStdString();
    });
}

// The informative text of the program's plain alert ("Kelvane") once it shows, closed with OK.
std::shared_ptr<QString> readAlert(Journey& journey) {
    // The timer's handler and the caller share this string, as it is filled only after the
    // function has returned. Empty means that no alert has been read yet, which is what callers
    // poll for.
    auto text = std::make_shared<QString>();
    // The application owns the timer in case no alert ever shows; otherwise the handler deletes it
    // after the first one.
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, [&journey, timer, text] {
        // Another modal widget may be on top, such as the unlock sheet. The cast gives null for
        // anything but a message box, and a box with another text is left alone; the next tick
        // looks again.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || box->text() != QStringLiteral("Kelvane") || !box->isVisible()) return;
        // Stopped before the click below: if that click lets events run, a further tick could find
        // the same box still open and press OK twice.
        timer->stop();
        timer->deleteLater();
        *text = box->informativeText();
        // The text has been copied by now, since the box may be gone once OK closes it.
        journey.click(box->button(QMessageBox::Ok));
    });
    // Polling works even while the code that opened the alert waits in the alert's own event loop,
    // because timers keep firing there.
    timer->start(25);
    return text;
}

// A store named `name` bound to `folder` with one document, turned into a vault under
// `password` through its setup sheet, open; its id.
QString storeTurnedIntoVault(Journey& journey, const fs::path& folder, const QString& password,
                             const QString& name = QStringLiteral("Private")) {
    QString id;
    // The ASSERT macros leave a function with a plain `return`, which one returning a QString
    // cannot have. Inside this lambda they end only the lambda, and `id` is returned as far as it
    // got; a failure late in the setup can still leave it filled, so callers check
    // `HasFatalFailure()` and not the id.
    [&] {
        createStore(journey, name, folder);
        if (::testing::Test::HasFatalFailure()) return;
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before the wait for its name begins. The document has to be listed before the store
        // becomes a vault.
        std::ofstream(folder / "safe box.txt") << "The code of the safe box is in the cellar.\n";
        ASSERT_TRUE(journey.findText(QStringLiteral("safe box.txt"), 30000));
        // The id is looked up by name, so a test with two vaults must name them differently, as
        // "Private" and "Cellar" are.
        id = storeId(name);
        ASSERT_FALSE(id.isEmpty());
        ASSERT_FALSE(turnIntoVault(journey, id, password).isEmpty());
    }();
    return id;
}

// Another program asks the program's API for a locked vault's documents: it is told the vault
// is locked, not given an empty list it would take for an empty store.
TEST(Journeys, ALockedVaultsDocumentsOverTheAPISayItIsLocked) {
    Journey journey("vault-api-list");
    journey.skipFirstRun();
    const WindowAPI api = turnOnTheWindowsAPI();
    const std::uint16_t port = api.port;
    const std::string& adminKey = api.adminKey;
    if (::testing::Test::HasFailure()) return;
    journey.onXServer();
    if (::testing::Test::HasFailure()) return;
    const fs::path originals = kelvane::testing::makeTempFolder("kelvane-vault-api-list");
    const fs::path folder = originals / "Private";
    fs::create_directories(folder);
    journey.run([&] {
        const QString id = storeTurnedIntoVault(journey, folder, QStringLiteral("Lantern-Orchard-42"));
        if (::testing::Test::HasFatalFailure()) return;
        // The request below means something only once the vault is locked, so the locked page is
        // awaited before anything is asked.
        storeAction(journey, id, QStringLiteral("Lock Vault"));
        ASSERT_TRUE(journey.find(QStringLiteral("chat-area-locked-vault"), 10000)) << "the vault shows no locked page";
        const QString url = QStringLiteral("http://127.0.0.1:%1/admin/documents?project=%2").arg(port).arg(id);
        // `-w` makes curl write the status code on a line of its own after the body, so body and
        // status arrive in one output: a locked vault's answer ends with "\n423". `--max-time`
        // also bounds the waiting loop below.
        const QStringList curl{QStringLiteral("--silent"),
                               QStringLiteral("--max-time"),
                               QStringLiteral("20"),
                               QStringLiteral("-H"),
                               QStringLiteral("x-api-key: ") + QString::fromStdString(adminKey),
                               QStringLiteral("-w"),
                               QStringLiteral("\n%{http_code}"),
                               url};
        // 7 is curl's exit code for a connection that could not be made.
        ASSERT_NE(curlOnceListening(curl), 7) << "the API never listened";
        QProcess process;
        // The request goes to this same process, so waiting for curl must not hold up the event
        // loop: each round blocks for at most 50 ms, then `settle` lets the program handle its
        // events.
        process.start(QStringLiteral("curl"), curl);
        while (process.state() != QProcess::NotRunning && !process.waitForFinished(50)) Journey::settle(10);
        const QString answer = QString::fromUtf8(process.readAllStandardOutput());
        // 423 is HTTP's "Locked". An empty list sent with 200 would end in "\n200" and fail here.
        EXPECT_TRUE(answer.endsWith(QStringLiteral("\n423"))) << answer.toStdString();
        EXPECT_TRUE(answer.contains(QStringLiteral("\"This vault is locked.\""))) << answer.toStdString();
        journey.picture("locked");
    });
}

TEST(Journeys, ExportingALockedVaultGoesOnOnceItIsUnlocked) {
    Journey journey("vault-export");
    journey.skipFirstRun();
    journey.onXServer();
    if (::testing::Test::HasFailure()) return;
    const fs::path originals = kelvane::testing::makeTempFolder("kelvane-vault-export");
    const fs::path folder = originals / "Private";
    fs::create_directories(folder);
    const QString password = QStringLiteral("Lantern-Orchard-42");
    const fs::path package = originals / "Private.kelvane";
    journey.run([&] {
        const QString id = storeTurnedIntoVault(journey, folder, password);
        if (::testing::Test::HasFatalFailure()) return;
        storeAction(journey, id, QStringLiteral("Lock Vault"));
        ASSERT_TRUE(journey.find(QStringLiteral("chat-area-locked-vault"), 10000)) << "the vault shows no locked page";

        // Cancelled at the password: nothing is exported, and the alert says so.
        bool chose = false;
        // Armed before the menu action, so that the handler is in place when the box shows.
        // `chose` tells the test that the choice was made and the password sheet is due next.
        answerBox(journey, QStringLiteral("export-choice-alert"), QStringLiteral("Settings and Knowledge Only"),
                  &chose);
        storeAction(journey, id, QStringLiteral("Export Knowledge Store…"));
        ASSERT_TRUE(Journey::waitFor([&] { return chose; }, 10000));
        ASSERT_TRUE(journey.find(QStringLiteral("vault-unlock-sheet"))) << "a locked vault asks for no password";
        // Armed between finding the sheet and cancelling it, as the cancel is what brings the
        // alert up.
        auto refused = readAlert(journey);
        journey.click(QStringLiteral("vault-unlock-cancel"));
        EXPECT_TRUE(Journey::waitFor([&] { return !refused->isEmpty(); }, 10000))
            << "the cancelled export said nothing";
        EXPECT_EQ(refused->toStdString(), "Nothing was exported: the vault \u201CPrivate\u201D is still locked.");
        EXPECT_FALSE(fs::exists(package));
        journey.picture("cancelled");

        // Unlocked at the password: the export goes on by itself.
        chose = false;
        // `chose` was set back to false just above; left true from the first round, it would let
        // the wait below pass before the box had been answered.
        bool encrypted = false;
        answerBox(journey, QStringLiteral("export-choice-alert"), QStringLiteral("Settings and Knowledge Only"),
                  &chose);
        storeAction(journey, id, QStringLiteral("Export Knowledge Store…"));
        ASSERT_TRUE(Journey::waitFor([&] { return chose; }, 10000));
        auto* typed = journey.find<QLineEdit>(QStringLiteral("vault-unlock-password"));
        ASSERT_TRUE(typed) << "a locked vault asks for no password";
        journey.type(typed, password);
        // This handler, the one for the save dialog and the alert reader are all set before the
        // unlock click, because that one click is to set off the whole chain of dialogs.
        answerBox(journey, QStringLiteral("export-vault-alert"), QStringLiteral("Export Encrypted"), &encrypted);
        bool saved = false;
        journey.whenShown(QStringLiteral("file-chooser"), [&](QWidget* dialog) {
            answerFileDialog(journey, dialog, QString::fromStdString(package.string()));
            saved = true;
        });
        // The reader takes the first plain alert after the unlock, whatever it says. If the export
        // reports an error instead, its text lands here and is printed by the check for "exported
        // without documents".
        auto report = readAlert(journey);
        journey.click(QStringLiteral("vault-unlock-button"));
        EXPECT_TRUE(Journey::waitFor([&] { return encrypted; }, 30000)) << "the export stopped after the unlock";
        EXPECT_TRUE(Journey::waitFor([&] { return saved; }, 10000)) << "no save dialog";
        EXPECT_TRUE(Journey::waitFor([&] { return !report->isEmpty(); }, 30000)) << "no report";
        // This wording belongs to the choice "Settings and Knowledge Only" made above.
        EXPECT_TRUE(report->contains(QStringLiteral("exported without documents"))) << report->toStdString();
        EXPECT_TRUE(fs::exists(package));
        journey.picture("exported");
    });
    // With an error code `remove_all` does not throw, so a failed clean-up does not fail the test.
    std::error_code error;
    fs::remove_all(originals, error);
}

TEST(Journeys, ASmartFolderOfALockedVaultShowsTheLockedPageAndNoName) {
    Journey journey("vault-smart-folder");
    journey.skipFirstRun();
    journey.onXServer();
    if (::testing::Test::HasFailure()) return;
    const fs::path originals = kelvane::testing::makeTempFolder("kelvane-vault-smart");
    const fs::path folder = originals / "Private";
    fs::create_directories(folder);
    const QString password = QStringLiteral("Lantern-Orchard-42");
    const QString hidden = QStringLiteral("Cellar Papers");
    journey.run([&] {
        const QString id = storeTurnedIntoVault(journey, folder, password);
        if (::testing::Test::HasFatalFailure()) return;
        // A smart folder of the open vault, selected in the sidebar.
        if (!journey.visible(QStringLiteral("kb-add-menu"))) {
            // The add menu is needed next; when it is not on screen, the store's "Document Store"
            // row is opened first.
            ASSERT_TRUE(clickStoreRow(journey, QStringLiteral("Private"), QStringLiteral("Document Store")));
        }
        journey.choose(QStringLiteral("kb-add-menu"), QStringLiteral("kb-new-smart-folder"));
        auto* name = journey.find<QLineEdit>(QStringLiteral("smart-folder-name"));
        ASSERT_TRUE(name) << "New Smart Folder opened no sheet";
        // Selecting everything first makes the typed name replace any text the field already
        // holds.
        name->selectAll();
        journey.type(name, hidden);
        journey.click(QStringLiteral("smart-folder-mode-text"));
        auto* query = journey.find<QLineEdit>(QStringLiteral("smart-folder-query"));
        ASSERT_TRUE(query);
        journey.type(query, QStringLiteral("safe"));
        auto* save = journey.find<QPushButton>(QStringLiteral("smart-folder-save"));
        ASSERT_TRUE(save);
        ASSERT_TRUE(Journey::waitFor([&] { return save->isEnabled(); }, 5000)) << "the smart folder cannot be saved";
        journey.click(save);
        // The condition itself clicks, so the wait retries until the new row exists, and the
        // folder is selected once it returns true.
        ASSERT_TRUE(Journey::waitFor([&] { return clickStoreRow(journey, QStringLiteral("Private"), hidden); }, 10000))
            << "the smart folder has no row";
        EXPECT_TRUE(Journey::waitFor([&] { return title(journey).contains(hidden); }, 5000))
            << "the title says " << title(journey).toStdString();
        journey.picture("smart-folder-selected");

        storeAction(journey, id, QStringLiteral("Lock Vault"));
        EXPECT_TRUE(journey.find(QStringLiteral("chat-area-locked-vault"), 10000))
            << "the locked vault's smart folder shows no locked page";
        EXPECT_TRUE(journey.findText(QStringLiteral("This vault is locked."), 5000));
        // The name was seen in the title before the lock, so its absence here shows that the title
        // changed and not merely that it never held the name.
        EXPECT_TRUE(Journey::waitFor([&] { return !title(journey).contains(hidden); }, 5000))
            << "the title still names the hidden smart folder: " << title(journey).toStdString();
        journey.picture("smart-folder-locked");
    });
    std::error_code error;
    fs::remove_all(originals, error);
}

TEST(Journeys, UnlockOnTheLockedPageOpensTheVaultShownAndLeavesTheOtherLocked) {
    Journey journey("vault-unlock-shown");
    journey.skipFirstRun();
    journey.onXServer();
    if (::testing::Test::HasFailure()) return;
    const fs::path originals = kelvane::testing::makeTempFolder("kelvane-vault-unlock-shown");
    fs::create_directories(originals / "Private");
    fs::create_directories(originals / "Cellar");
    // Two different passwords, so a sheet that acted on the wrong vault would not open it with the
    // one typed.
    const QString privatePassword = QStringLiteral("Lantern-Orchard-42");
    const QString cellarPassword = QStringLiteral("Quarry-Meadow-17");
    journey.run([&] {
        const QString privateId = storeTurnedIntoVault(journey, originals / "Private", privatePassword);
        if (::testing::Test::HasFatalFailure()) return;
        const QString cellarId =
            storeTurnedIntoVault(journey, originals / "Cellar", cellarPassword, QStringLiteral("Cellar"));
        if (::testing::Test::HasFatalFailure()) return;
        // Both locked; the one shown shows its locked page.
        storeAction(journey, privateId, QStringLiteral("Lock Vault"));
        storeAction(journey, cellarId, QStringLiteral("Lock Vault"));
        ASSERT_TRUE(journey.find(QStringLiteral("chat-area-locked-vault"), 10000)) << "no locked page";

        // The one vault's locked page, then the other's: the title names the vault shown.
        const auto shows = [&](const QString& name) {
            // The title may be the name alone or the name followed by a dash and more: "Cellar"
            // and "Cellar — Documents" both count, "Cellars" does not.
            return Journey::waitFor(
                [&] {
                    const QString shown = title(journey);
                    return shown == name || shown.startsWith(name + QStringLiteral(" \u2014 "));
                },
                5000);
        };
        // Private's page is shown first and Cellar's second, so an Unlock still tied to the
        // earlier page would be caught by the sheet's title below.
        journey.click(journey.find(QStringLiteral("sidebar-project-name-") + privateId));
        EXPECT_TRUE(shows(QStringLiteral("Private"))) << title(journey).toStdString();
        ASSERT_TRUE(journey.find(QStringLiteral("chat-area-locked-vault")));
        journey.click(journey.find(QStringLiteral("sidebar-project-name-") + cellarId));
        EXPECT_TRUE(shows(QStringLiteral("Cellar"))) << title(journey).toStdString();
        journey.picture("cellar-locked");

        journey.click(journey.find(QStringLiteral("locked-vault-unlock")));
        QWidget* sheet = journey.find(QStringLiteral("vault-unlock-sheet"));
        ASSERT_TRUE(sheet) << "Unlock asks for no password";
        EXPECT_EQ(sheet->windowTitle().toStdString(), "Unlock \"Cellar\"");
        journey.picture("unlock-sheet");
        journey.type(journey.find(QStringLiteral("vault-unlock-password")), cellarPassword);
        journey.click(QStringLiteral("vault-unlock-button"));
        EXPECT_TRUE(Journey::waitFor([&] { return !journey.visible(QStringLiteral("vault-unlock-sheet")); }, 30000))
            << "the sheet stayed open";
        // The vault shown opens on its tabs, its documents are there.
        EXPECT_TRUE(Journey::waitFor(
            [&] {
                // Both conditions must hold at once: the locked page gone and the vault's tabs
                // there. A moment with neither on screen does not count as open.
                return !journey.visible(QStringLiteral("chat-area-locked-vault")) &&
                       journey.visible(QStringLiteral("kb-subtab-settings"));
            },
            30000))
            << "the vault shown did not open";
        EXPECT_TRUE(shows(QStringLiteral("Cellar"))) << title(journey).toStdString();
        journey.picture("cellar-open");
        EXPECT_TRUE(clickStoreRow(journey, QStringLiteral("Cellar"), QStringLiteral("Document Store")));
        EXPECT_TRUE(journey.findText(QStringLiteral("safe box.txt"), 30000)) << "the opened vault shows no document";

        // The other vault stays locked.
        journey.click(journey.find(QStringLiteral("sidebar-project-name-") + privateId));
        // The title is awaited first, so that the locked page found next is Private's.
        EXPECT_TRUE(shows(QStringLiteral("Private"))) << title(journey).toStdString();
        EXPECT_TRUE(journey.find(QStringLiteral("chat-area-locked-vault"), 10000)) << "the other vault opened too";
        journey.picture("private-still-locked");
    });
    std::error_code error;
    fs::remove_all(originals, error);
}

}  // namespace
}  // namespace kelvane::journeys
