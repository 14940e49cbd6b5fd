// A store turned into a vault from the window, locked and unlocked again; while it is locked,
// nothing of its documents' text lies readable in the program's folders. And the store's
// audio memo sheet, on a machine without a microphone.
#include "tests/journeys/Journey.h"
#include "tests/journeys/Steps.h"

#include "tests/support/TempHome.h"

#include "Kelvane/window/ui/MainWindow.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsStore.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace kelvane::journeys {
namespace {

namespace fs = std::filesystem;

// Written only into the document; lower case too, since a search index keeps its words so.
constexpr const char* uniqueWord = "Zephyrquill7731";

// Every file below `folder` whose bytes hold `word`, in any case (database, -wal and -shm
// files, stored originals, logs, whatever else).
std::vector<fs::path> filesHolding(const fs::path& folder, const std::string& word) {
    std::string wanted = word;
    std::transform(wanted.begin(), wanted.end(), wanted.begin(), [](unsigned char c) { return std::tolower(c); });
    std::vector<fs::path> found;
    std::error_code error;
    if (!fs::exists(folder, error)) return found;
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end;
         it != end; it.increment(error)) {
        if (error) break;
        if (!it->is_regular_file(error)) continue;
        std::ifstream in(it->path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::transform(bytes.begin(), bytes.end(), bytes.begin(), [](unsigned char c) { return std::tolower(c); });
        if (bytes.find(wanted) != std::string::npos) found.push_back(it->path());
    }
    return found;
}

std::string listed(const std::vector<fs::path>& files) {
    std::string out;
    for (const auto& file : files) out += "\n  " + file.string();
    return out;
}

// Folders of the journey's own, removed when it ends.
struct OwnFolder {
    fs::path path;
    explicit OwnFolder(const std::string& prefix) : path(kelvane::testing::makeTempFolder(prefix)) {}
    ~OwnFolder() {
        std::error_code error;
        fs::remove_all(path, error);
    }
};

// Whether a list on screen has a row showing `text`.
bool rowShown(const QString& text) {
    for (auto* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible()) continue;
        for (auto* view : window->findChildren<QAbstractItemView*>())
            if (view->isVisible() && view->model() &&
                !view->model()
                     ->match(view->model()->index(0, 0, view->rootIndex()), Qt::DisplayRole, text, 1,
                             Qt::MatchExactly | Qt::MatchRecursive)
                     .isEmpty())
                return true;
    }
    return false;
}

// An environment variable set for the journey, as it was again afterwards.
struct SetVariable {
    std::string name;
    std::optional<std::string> before;
    SetVariable(std::string variable, const std::string& value) : name(std::move(variable)) {
        if (const char* old = std::getenv(name.c_str())) before = old;
        setenv(name.c_str(), value.c_str(), 1);
    }
    ~SetVariable() {
        if (before)
            setenv(name.c_str(), before->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};

// What the store's header shows as its vault symbol.
QImage vaultSymbol(Journey& journey, const QString& id) {
    auto* header = journey.find(QStringLiteral("sidebar-project-") + id);
    if (!header) return {};
    auto* badge = header->findChild<QLabel*>(QStringLiteral("sidebar-vault-badge"));
    if (!badge || !badge->isVisible()) return {};
    return badge->pixmap().toImage();
}

// ---- 6. Vault ----
TEST(Journeys, AStoreTurnedIntoAVaultIsLockedWithNothingReadableOnDiskAndUnlockedAgain) {
    Journey journey("vault");
    journey.skipFirstRun();
    // Through a real window system with a window manager.
    journey.onXServer();
    if (::testing::Test::HasFailure()) return;
    // The store's folder keeps its originals as they are, so it lies outside the folders
    // looked through below; the program's temporary and runtime folders are the journey's own.
    OwnFolder originals("kelvane-vault-originals");
    OwnFolder temporary("kelvane-vault-tmp");
    OwnFolder runtime("kelvane-vault-runtime");
    SetVariable tmpdir("TMPDIR", temporary.path.string());
    SetVariable runtimeDir("XDG_RUNTIME_DIR", runtime.path.string());
    const fs::path folder = originals.path / "Private";
    fs::create_directories(folder);
    const QString password = QStringLiteral("Lantern-Orchard-42");
    journey.run([&] {
        createStore(journey, QStringLiteral("Private"), folder);
        if (::testing::Test::HasFatalFailure()) return;
        // A document arrives in the store's folder, as another program puts it there.
        std::ofstream(folder / "safe box.txt")
            << "The code of the safe box in the cellar is " << uniqueWord << ", written down in May.\n";
        ASSERT_TRUE(journey.findText(QStringLiteral("safe box.txt"), 30000));
        // Read and indexed: the plain store keeps the word in its database.
        EXPECT_TRUE(Journey::waitFor([&] { return !filesHolding(journey.home(), uniqueWord).empty(); }, 30000))
            << "the document's text never reached the data folder";
        journey.picture("plain-store");

        // Turned into a vault through its setup sheet.
        const QString id = storeId(QStringLiteral("Private"));
        ASSERT_FALSE(id.isEmpty());
        // From the store's Settings tab, where the window stays.
        journey.click(journey.find(QStringLiteral("sidebar-project-") + id));
        journey.click(journey.find(QStringLiteral("kb-subtab-settings"), 10000));
        storeAction(journey, id, QStringLiteral("Turn into Vault…"));
        auto* sheet = journey.find(QStringLiteral("vault-setup-sheet"));
        ASSERT_TRUE(sheet) << "\"Turn into Vault…\" opened no setup sheet";
        EXPECT_EQ(sheet->parentWidget() ? sheet->parentWidget()->window() : nullptr, journey.mainWindow());
        // The folder's originals stay as they are, and the sheet says so.
        EXPECT_TRUE(journey.find(QStringLiteral("vault-setup-folder-note")));
        journey.type(journey.find(QStringLiteral("vault-setup-password")), password);
        journey.type(journey.find(QStringLiteral("vault-setup-password-repeat")), password);
        auto* strength = journey.find<QLabel>(QStringLiteral("vault-setup-strength"));
        ASSERT_TRUE(strength);
        EXPECT_EQ(strength->text(), QStringLiteral("Strong password"));
        journey.picture("setup-sheet");
        journey.click(QStringLiteral("vault-setup-encrypt"));
        auto* code = journey.find<QLineEdit>(QStringLiteral("vault-setup-recovery-code"), 30000);
        ASSERT_TRUE(code) << "no recovery code after \"Encrypt …\"";
        EXPECT_EQ(code->text().count(u'-'), 7) << code->text().toStdString();
        journey.picture("recovery-code");
        journey.click(QStringLiteral("vault-setup-confirmed"));
        journey.click(QStringLiteral("vault-setup-done"));
        EXPECT_TRUE(Journey::waitFor([&] { return !journey.visible(QStringLiteral("vault-setup-sheet")); }, 3000));
        EXPECT_TRUE(Journey::waitFor([&] { return !vaultSymbol(journey, id).isNull(); }, 5000))
            << "the vault shows no symbol in its header";
        const QImage unlocked = vaultSymbol(journey, id);
        journey.picture("vault-unlocked");
        const auto onSettings = [&] {
            auto* tab = qobject_cast<QAbstractButton*>(journey.visible(QStringLiteral("kb-subtab-settings")));
            return tab && tab->isChecked();
        };
        EXPECT_TRUE(Journey::waitFor(onSettings, 3000)) << "the window left the store's Settings tab";
        Journey::settle(500);
        EXPECT_TRUE(onSettings()) << "the window went on to another view";
        EXPECT_FALSE(journey.visible(QStringLiteral("dashboard"))) << "the window shows the overview";
        ASSERT_TRUE(clickStoreRow(journey, QStringLiteral("Private"), QStringLiteral("Document Store")));

        // A chat of the vault whose answer quotes the word.
        journey.click(journey.find(QStringLiteral("kb-new-chat"), 15000));
        auto* input = journey.find(QStringLiteral("chat-input"));
        ASSERT_TRUE(input) << "New Chat opened no chat";
        journey.type(input, QStringLiteral("What is the code of the safe box in the cellar?"));
        journey.key(input, Qt::Key_Return);
        EXPECT_TRUE(
            Journey::waitFor([&] { return chatTexts(journey).contains(QString::fromLatin1(uniqueWord)); }, 30000))
            << chatTexts(journey).toStdString();
        journey.picture("vault-chat");

        // Locked from the window.
        storeAction(journey, id, QStringLiteral("Lock Vault"));
        EXPECT_TRUE(Journey::waitFor(
            [&] {
                const QImage now = vaultSymbol(journey, id);
                return !now.isNull() && now != unlocked;
            },
            5000))
            << "the header's symbol looks the same locked and unlocked";
        EXPECT_TRUE(Journey::waitFor(
            [&] {
                return !journey.visible(QStringLiteral("kb-add-menu")) &&
                       !chatTexts(journey).contains(QString::fromLatin1(uniqueWord));
            },
            5000))
            << "the locked vault still shows its documents or its chat";
        // The chat that was shown gives way to the vault's locked state, and the title says so.
        EXPECT_TRUE(journey.find(QStringLiteral("chat-area-locked-vault"), 5000))
            << "the locked vault's chat left no locked state in the detail";
        EXPECT_TRUE(Journey::waitFor([&] { return title(journey).startsWith(QStringLiteral("Private")); }, 3000))
            << "the title says " << title(journey).toStdString() << " over the locked vault";
        journey.picture("vault-locked");
        // Nothing of the document's text is readable in the data, runtime or temporary folder.
        std::vector<fs::path> readable;
        const auto lookThrough = [&] {
            readable.clear();
            for (const fs::path& where : {journey.home(), runtime.path, temporary.path})
                for (auto& file : filesHolding(where, uniqueWord)) readable.push_back(file);
            return readable.empty();
        };
        // The store's database closes on its worker once the key is gone.
        EXPECT_TRUE(Journey::waitFor(lookThrough, 5000))
            << "the locked vault's text is readable in:" << listed(readable);

        // Unlocked with its password: the document is back.
        storeAction(journey, id, QStringLiteral("Unlock Vault…"));
        auto* unlock = journey.find(QStringLiteral("vault-unlock-sheet"));
        ASSERT_TRUE(unlock) << "\"Unlock Vault…\" opened no unlock sheet";
        // A wrong password first: the sheet says so and counts it.
        auto* typed = journey.find<QLineEdit>(QStringLiteral("vault-unlock-password"));
        ASSERT_TRUE(typed);
        journey.type(typed, QStringLiteral("Lantern-Orchard-24"));
        journey.click(QStringLiteral("vault-unlock-button"));
        EXPECT_TRUE(journey.findText(QStringLiteral("Wrong password – 9 attempts left."), 15000));
        EXPECT_TRUE(journey.visible(QStringLiteral("vault-unlock-sheet")));
        journey.picture("wrong-password");
        typed->selectAll();
        journey.type(typed, password);
        journey.picture("unlock-sheet");
        journey.click(QStringLiteral("vault-unlock-button"));
        EXPECT_TRUE(Journey::waitFor([&] { return !journey.visible(QStringLiteral("vault-unlock-sheet")); }, 15000))
            << "the unlock sheet stayed open";
        EXPECT_TRUE(Journey::waitFor(
            [&] {
                const QImage now = vaultSymbol(journey, id);
                return !now.isNull() && now == unlocked;
            },
            5000))
            << "the header does not show the vault unlocked again";
        if (!journey.visible(QStringLiteral("kb-add-menu"))) {
            EXPECT_TRUE(clickStoreRow(journey, QStringLiteral("Private"), QStringLiteral("Document Store")));
        }
        EXPECT_TRUE(journey.findText(QStringLiteral("safe box.txt"), 15000)) << "the document is not back";
        journey.picture("vault-unlocked-again");
        // Its text too: a search for another word leaves the list empty, one for the word finds it.
        auto* search = journey.find<QLineEdit>(QStringLiteral("kb-search"));
        ASSERT_TRUE(search);
        for (const QString& word : {QStringLiteral("Quokkamarble"), QString::fromLatin1(uniqueWord)}) {
            search->selectAll();
            journey.type(search, word);
            journey.key(search, Qt::Key_Return);
            const bool wanted = word == QString::fromLatin1(uniqueWord);
            EXPECT_TRUE(Journey::waitFor([&] { return rowShown(QStringLiteral("safe box.txt")) == wanted; }, 15000))
                << "a search for " << word.toStdString() << (wanted ? " does not find" : " finds") << " the document";
        }
        journey.picture("found-again");
    });
}

// The vault's secrets stay in the window: its password and its recovery code are in no file of
// the program's folders, and the code typed as read aloud (lower case, spaces for the dashes)
// unlocks it after a code of the wrong length was told apart from a wrong one.
TEST(Journeys, AVaultIsUnlockedByItsRecoveryCodeAndItsSecretsReachNoFile) {
    Journey journey("vault-recovery");
    journey.skipFirstRun();
    journey.onXServer();
    if (::testing::Test::HasFailure()) return;
    OwnFolder originals("kelvane-vault-originals");
    OwnFolder temporary("kelvane-vault-tmp");
    OwnFolder runtime("kelvane-vault-runtime");
    SetVariable tmpdir("TMPDIR", temporary.path.string());
    SetVariable runtimeDir("XDG_RUNTIME_DIR", runtime.path.string());
    const fs::path folder = originals.path / "Sealed";
    fs::create_directories(folder);
    const QString password = QStringLiteral("Juniper-Gravel-83");
    const std::string vaultWord = "Quillmoraine5512";
    SettingsStore::standard().set(SettingsKeys::debugLogEnabled, true);
    journey.run([&] {
        createStore(journey, QStringLiteral("Sealed"), folder);
        if (::testing::Test::HasFatalFailure()) return;
        std::ofstream(folder / "deed.txt") << "The deed of the orchard names " << uniqueWord << " as its keeper.\n";
        ASSERT_TRUE(journey.findText(QStringLiteral("deed.txt"), 30000));
        const QString id = storeId(QStringLiteral("Sealed"));
        ASSERT_FALSE(id.isEmpty());
        const QString code = turnIntoVault(journey, id, password);
        ASSERT_EQ(code.size(), 39) << code.toStdString();

        // Neither secret is written anywhere: the password in any case, the code with or without
        // its dashes.
        QString bare = code;
        bare.remove(u'-');
        const std::vector<std::string> secrets = {password.toStdString(), code.toStdString(), bare.toStdString()};
        const auto holdingASecret = [&] {
            std::vector<fs::path> found;
            for (const fs::path& where : {journey.home(), runtime.path, temporary.path})
                for (const auto& secret : secrets)
                    for (auto& file : filesHolding(where, secret)) found.push_back(file);
            return found;
        };
        EXPECT_TRUE(holdingASecret().empty()) << "a secret of the vault is written in:" << listed(holdingASecret());

        storeAction(journey, id, QStringLiteral("Lock Vault"));
        EXPECT_TRUE(Journey::waitFor([&] { return !journey.visible(QStringLiteral("kb-add-menu")); }, 5000))
            << "the locked vault still shows its documents";
        storeAction(journey, id, QStringLiteral("Unlock Vault…"));
        ASSERT_TRUE(journey.find(QStringLiteral("vault-unlock-sheet")));
        journey.click(QStringLiteral("vault-unlock-mode"));
        auto* typed = journey.find<QLineEdit>(QStringLiteral("vault-unlock-recovery-code"));
        ASSERT_TRUE(typed);
        ASSERT_TRUE(Journey::waitFor([&] { return typed->isVisible(); }, 3000)) << "no field for the recovery code";
        // A code one character short is no code: said so, and not counted.
        journey.type(typed, code.left(code.size() - 1));
        journey.click(QStringLiteral("vault-unlock-button"));
        EXPECT_TRUE(journey.findText(QStringLiteral("This is not a valid recovery code."), 15000));
        journey.picture("short-recovery-code");
        // A well-formed code of another vault is a failed attempt.
        QString other = code;
        other[0] = other[0] == u'A' ? u'B' : u'A';
        typed->selectAll();
        journey.type(typed, other);
        journey.click(QStringLiteral("vault-unlock-button"));
        EXPECT_TRUE(journey.findText(QStringLiteral("Wrong recovery code – 9 attempts left."), 15000));
        journey.picture("wrong-recovery-code");
        // The code as read aloud.
        typed->selectAll();
        journey.type(typed, code.toLower().replace(u'-', u' '));
        journey.picture("recovery-code-typed");
        journey.click(QStringLiteral("vault-unlock-button"));
        EXPECT_TRUE(Journey::waitFor([&] { return !journey.visible(QStringLiteral("vault-unlock-sheet")); }, 15000))
            << "the recovery code did not unlock the vault";
        if (!journey.visible(QStringLiteral("kb-add-menu"))) {
            EXPECT_TRUE(clickStoreRow(journey, QStringLiteral("Sealed"), QStringLiteral("Document Store")));
        }
        EXPECT_TRUE(journey.findText(QStringLiteral("deed.txt"), 15000)) << "the document is not back";
        journey.picture("unlocked-by-recovery-code");
        EXPECT_TRUE(holdingASecret().empty()) << "a secret of the vault is written in:" << listed(holdingASecret());

        // A document that comes while the vault is open, read, analysed and asked about with the
        // debug log on: once locked, its words are in no file of the program's folders.
        std::ofstream(folder / "barn.txt")
            << "The alarm code of the barn is " << vaultWord << ", changed in June by the keeper of the orchard.\n";
        ASSERT_TRUE(journey.findText(QStringLiteral("barn.txt"), 30000));
        const auto asked = [&] {
            for (const auto& messages : journey.model().chats())
                if (messages.find(vaultWord) != std::string::npos) return true;
            return false;
        };
        EXPECT_TRUE(Journey::waitFor(asked, 30000)) << "the model was never asked about the new document";
        journey.click(journey.find(QStringLiteral("kb-new-chat"), 15000));
        auto* input = journey.find(QStringLiteral("chat-input"));
        ASSERT_TRUE(input) << "New Chat opened no chat";
        journey.type(input, QStringLiteral("What is the alarm code of the barn?"));
        journey.key(input, Qt::Key_Return);
        EXPECT_TRUE(
            Journey::waitFor([&] { return chatTexts(journey).contains(QString::fromLatin1(vaultWord)); }, 30000))
            << chatTexts(journey).toStdString();
        storeAction(journey, id, QStringLiteral("Lock Vault"));
        std::vector<fs::path> readable;
        const auto lookThrough = [&] {
            readable.clear();
            for (const fs::path& where : {journey.home(), runtime.path, temporary.path})
                for (auto& file : filesHolding(where, vaultWord)) readable.push_back(file);
            return readable.empty();
        };
        EXPECT_TRUE(Journey::waitFor(lookThrough, 5000))
            << "the locked vault's text is readable in:" << listed(readable);
        // The debug log is written by its own queue, after the answer is shown.
        EXPECT_TRUE(
            Journey::waitFor([&] { return !filesHolding(journey.home(), "confidential request").empty(); }, 10000))
            << "the debug log holds no request of the vault: it was not written";
    });
}

// ---- "+ New" → "Audio Memo…" ----
TEST(Journeys, AudioMemoOpensTheRecordingSheetWhichSaysWhenThereIsNoMicrophone) {
    Journey journey("audio-memo");
    journey.skipFirstRun();
    // A machine without a sound server, so without a microphone.
    SetVariable soundServer("PULSE_SERVER", (journey.home() / "no-sound-server").string());
    journey.run([&] {
        fs::create_directories(journey.home() / "Voice");
        createStore(journey, QStringLiteral("Voice"), journey.home() / "Voice");
        if (::testing::Test::HasFatalFailure()) return;
        journey.choose(QStringLiteral("kb-add-menu"), QStringLiteral("kb-record-audio"));
        auto* sheet = journey.find(QStringLiteral("record-audio"));
        ASSERT_TRUE(sheet) << "\"Audio Memo…\" opened no recording sheet";
        EXPECT_EQ(sheet->parentWidget() ? sheet->parentWidget()->window() : nullptr, journey.mainWindow());
        auto* elapsed = journey.find<QLabel>(QStringLiteral("kb-record-elapsed"));
        ASSERT_TRUE(elapsed);
        EXPECT_EQ(elapsed->text(), QStringLiteral("0:00"));
        auto* add = journey.find<QAbstractButton>(QStringLiteral("kb-record-save"));
        ASSERT_TRUE(add);
        EXPECT_FALSE(add->isEnabled()) << "nothing recorded, yet it can be added";
        journey.picture("recording-sheet");
        // Recording without a microphone says so, in one sentence, and the sheet stays usable.
        journey.click(QStringLiteral("kb-record-toggle"));
        auto* error = journey.find<QLabel>(QStringLiteral("kb-record-error"), 5000);
        ASSERT_TRUE(error) << "recording without a microphone says nothing";
        EXPECT_EQ(error->text(), QStringLiteral("No microphone found."));
        EXPECT_FALSE(add->isEnabled());
        journey.picture("no-microphone");
        journey.click(QStringLiteral("kb-record-cancel"));
        EXPECT_TRUE(Journey::waitFor([&] { return !journey.visible(QStringLiteral("record-audio")); }, 3000))
            << "Cancel left the recording sheet open";
    });
}

// ---- A vault turned back into a plain store ----

constexpr const char* turnedBackHome = "KELVANE_JOURNEY_TURNED_BACK_HOME";
constexpr const char* turnedBackStart = "KELVANE_JOURNEY_TURNED_BACK_START";
constexpr const char* turnedBackWord = "Marigoldvex5519";

// The vault files of the data folder below `home`.
std::vector<fs::path> vaultFiles(const fs::path& home) {
    std::vector<fs::path> found;
    std::error_code error;
    for (fs::recursive_directory_iterator it(home, fs::directory_options::skip_permission_denied, error), end;
         it != end; it.increment(error)) {
        if (error) break;
        if (it->path().parent_path().filename() == "vaults" && it->is_regular_file(error)) found.push_back(it->path());
    }
    return found;
}

// The document store of "Private" lists "cellar.txt", and a search finds it by its word only.
void documentFoundByItsWord(Journey& journey) {
    if (!journey.visible(QStringLiteral("kb-add-menu"))) {
        ASSERT_TRUE(clickStoreRow(journey, QStringLiteral("Private"), QStringLiteral("Document Store")));
    }
    ASSERT_TRUE(journey.findText(QStringLiteral("cellar.txt"), 15000)) << "the document is not listed";
    auto* search = journey.find<QLineEdit>(QStringLiteral("kb-search"));
    ASSERT_TRUE(search);
    for (const QString& word : {QStringLiteral("Quokkamarble"), QString::fromLatin1(turnedBackWord)}) {
        search->selectAll();
        journey.type(search, word);
        journey.key(search, Qt::Key_Return);
        const bool wanted = word == QString::fromLatin1(turnedBackWord);
        EXPECT_TRUE(Journey::waitFor([&] { return rowShown(QStringLiteral("cellar.txt")) == wanted; }, 15000))
            << "a search for " << word.toStdString() << (wanted ? " does not find" : " finds") << " the document";
    }
}

void quitMarked(Journey& journey, const fs::path& marker) {
    std::ofstream(marker) << "quitting\n";
    journey.key(journey.mainWindow(), Qt::Key_Q, Qt::ControlModifier);
    Journey::waitFor([] { return false; }, 15000);
    ADD_FAILURE() << "Ctrl+Q did not quit the program";
}

// One start on `home`: the first makes a vault, locks it and turns it back; the second finds
// the store plain.
void turnedBackStartOn(const fs::path& home, const std::string& start) {
    Journey journey("vault-turned-back-" + start, home);
    journey.skipFirstRun();
    journey.onXServer();
    if (::testing::Test::HasFailure()) return;
    const fs::path folder = home / "originals" / "Private";
    const QString password = QStringLiteral("Lantern-Orchard-42");
    journey.run([&] {
        if (start == "first") {
            fs::create_directories(folder);
            createStore(journey, QStringLiteral("Private"), folder);
            if (::testing::Test::HasFatalFailure()) return;
            std::ofstream(folder / "cellar.txt") << "The key of the cellar door is " << turnedBackWord << ".\n";
            ASSERT_TRUE(journey.findText(QStringLiteral("cellar.txt"), 30000));
            const QString id = storeId(QStringLiteral("Private"));
            ASSERT_FALSE(id.isEmpty());
            ASSERT_FALSE(turnIntoVault(journey, id, password).isEmpty());
            ASSERT_TRUE(Journey::waitFor([&] { return !vaultSymbol(journey, id).isNull(); }, 5000));
            ASSERT_FALSE(vaultFiles(home).empty()) << "the vault has no file of its own";
            storeAction(journey, id, QStringLiteral("Lock Vault"));
            ASSERT_TRUE(journey.find(QStringLiteral("chat-area-locked-vault"), 10000));

            // Locked: the way back asks for the password first, then for the confirmation.
            storeAction(journey, id, QStringLiteral("Turn Back into Plain Store…"));
            auto* typed = journey.find<QLineEdit>(QStringLiteral("vault-unlock-password"));
            ASSERT_TRUE(typed) << "a locked vault was turned back without its password";
            journey.type(typed, password);
            journey.click(QStringLiteral("vault-unlock-button"));
            auto* box = qobject_cast<QMessageBox*>(journey.find(QStringLiteral("decrypt-project-alert"), 15000));
            ASSERT_TRUE(box) << "no confirmation after the unlock";
            EXPECT_EQ(box->text(), QStringLiteral("Turn \u201CPrivate\u201D back into a plain store?"));
            EXPECT_EQ(box->informativeText(),
                      QStringLiteral("Its documents, texts and chats will then be readable without a password."));
            journey.picture("confirmation");
            // Cancelled: still a vault.
            journey.click(box->escapeButton());
            EXPECT_TRUE(Journey::waitFor([&] { return !journey.visible(QStringLiteral("decrypt-project-alert")); }));
            EXPECT_FALSE(vaultSymbol(journey, id).isNull()) << "a cancelled confirmation changed the store";
            EXPECT_FALSE(vaultFiles(home).empty());

            storeAction(journey, id, QStringLiteral("Turn Back into Plain Store…"));
            ASSERT_TRUE(journey.find(QStringLiteral("decrypt-project-alert"), 15000))
                << "an open vault asks for no confirmation";
            journey.click(QStringLiteral("decrypt-project-alert-confirm"));
            EXPECT_TRUE(Journey::waitFor([&] { return vaultSymbol(journey, id).isNull(); }, 30000))
                << "the store still shows its vault symbol";
            EXPECT_TRUE(Journey::waitFor([&] { return vaultFiles(home).empty(); }, 10000))
                << "the vault file is still there:" << listed(vaultFiles(home));
            journey.picture("turned-back");
            documentFoundByItsWord(journey);
            // Plain again: its text lies in the shared database as in any other store.
            EXPECT_TRUE(Journey::waitFor(
                [&] {
                    for (const auto& file : filesHolding(home, turnedBackWord))
                        if (file.filename().string().starts_with("KnowledgeBase.sqlite")) return true;
                    return false;
                },
                10000))
                << "the document's text is not in the shared database";
            journey.picture("found-after-turning-back");
            if (::testing::Test::HasFailure()) return;
            quitMarked(journey, home / "first");
            return;
        }
        // After a restart the store is plain: no lock, no unlock sheet, its document found.
        const QString id = storeId(QStringLiteral("Private"));
        ASSERT_FALSE(id.isEmpty());
        Journey::settle(500);
        EXPECT_TRUE(vaultSymbol(journey, id).isNull()) << "the store came back as a vault";
        EXPECT_TRUE(vaultFiles(home).empty());
        documentFoundByItsWord(journey);
        EXPECT_FALSE(journey.visible(QStringLiteral("vault-unlock-sheet")));
        journey.picture("plain-after-restart");
        if (::testing::Test::HasFailure()) return;
        quitMarked(journey, home / "second");
    });
}

TEST(Journeys, AVaultTurnedBackIntoAPlainStoreIsSearchableWithoutItsFileAndStaysPlainAfterARestart) {
    if (const char* home = std::getenv(turnedBackHome)) {
        turnedBackStartOn(home, std::getenv(turnedBackStart));
        return;
    }
    Journey journey("vault-turned-back");
    const std::string self = std::string("Journeys.") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (const std::string start : {"first", "second"}) {
        SCOPED_TRACE(start);
        const int status = runAgain(self, {{turnedBackHome, journey.home().string()}, {turnedBackStart, start}}, 240);
        ASSERT_TRUE(fs::exists(journey.home() / start)) << "the " << start << " start did not get to its end";
        ASSERT_EQ(status, 0) << "the " << start << " start did not end by its quit";
    }
}

}  // namespace
}  // namespace kelvane::journeys
