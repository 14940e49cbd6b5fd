// The vault unlock and setup sheets on a real store, manager and session, the session's
// clock moved by the test; and the chat area presenting them.
#include "Kelvane/window/ui/ChatAreaView.h"
#include "tests/support/StoredNames.h"
#include "Kelvane/window/ui/SymbolLabel.h"
#include "Kelvane/window/ui/VaultSetupSheet.h"
#include "Kelvane/window/ui/VaultUnlockSheet.h"
#include "KelvaneCore/store/VaultCrypto.h"
#include "platform/desktop/Clipboard.h"
#include "tests/Kelvane/window/ui/ChatAreaFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <regex>

using namespace kelvane;
using namespace kelvane::testing;

namespace {

// Drives the sheets as a user does: child widgets are found by object name, typed into and
// clicked, then compared with the model behind them. Unlocking and encrypting finish later, so a
// test starts them, lets waitIdle() or a loop of its own drain the executor and the Qt events, and
// then reads the outcome. Time stands still until advance() moves the fixture's clock, and copied
// text lands in a clipboard that records the calls in order.
struct RecordingClipboard final : platform::Clipboard {
    // Clears and texts share one list, so a test can check their order as well as their content.
    std::vector<std::string> events;
    void clear() override { events.push_back("clear"); }
    void declareTypes(const std::vector<std::string>&) override {}
    // Refuses the data and records nothing, so a copy shows up in events only if it goes through
    // setText().
    bool setData(std::string_view, const std::string&) override { return false; }
    bool setText(const std::string& text) override {
        events.push_back("text " + text);
        return true;
    }
};

struct VaultSheets : ChatAreaFixture {
    // Fresh for each test; every vault that makeVault() creates in it shares this key and the
    // recovery code below.
    SymmetricKey dek{VaultCrypto::randomBytes(32)};
    std::string code = VaultCrypto::generateRecoveryCode();
    RecordingClipboard clipboard;
    // Stays null in tests that show a sheet on its own, hence the check in TearDown().
    std::unique_ptr<ChatAreaView> widget;

    // An open dialog is finished before the widget that presents it goes, and the widget goes
    // before the base fixture takes down the services and view it was built on.
    void TearDown() override {
        if (widget && widget->presentedDialog()) widget->presentedDialog()->done(QDialog::Rejected);
        widget.reset();
        ChatAreaFixture::TearDown();
    }
    //! A locked vault store whose password is "password1" (cheap key derivation).
    void makeVault(const std::string& id) {
        store.createProject(id, kelvane::testing::storeName("Medical records"));
        store.encryptProjectData(id, VaultCrypto::makeBundle(dek, "password1", code, 1000), dek);
        // Taking the key away is what locks the store: its data stays encrypted and a test has to
        // get in through the password.
        store.setVaultKey(std::nullopt, id);
    }
    // The sheet gets borrowed pointers and a callback that captures the fixture, so it must not
    // outlive the test. The clock is read under the mutex, as advance() writes it under the same
    // one.
    VaultUnlockModel::Environment unlockEnvironment() {
        return {&store, vault.get(), [this] {
                    std::lock_guard lock(mutex);
                    return clock;
                }};
    }
    // Moves the clock and nothing else; an open sheet shows the new time after its model's tick().
    void advance(int seconds) {
        std::lock_guard lock(mutex);
        clock += std::chrono::seconds(seconds);
    }
    // Waits for any model that has isWorking(). Executor tasks and Qt events are both handled in
    // each round, since the work may need either to get on, and the final settle() delivers what
    // follows from its end. It has no time limit.
    template <typename Model>
    void waitIdle(const Model& model) {
        while (model.isWorking()) {
            MainExecutor::shared().drain();
            QApplication::processEvents();
            std::this_thread::yield();
        }
        settle();
        QApplication::processEvents();
    }
    // Searches all levels below the widget and gives null when nothing of that name and type
    // exists, which some tests use to show that a widget is absent.
    template <typename T>
    static T* child(QWidget* in, const char* name) {
        return in->findChild<T*>(QString::fromLatin1(name));
    }
    // Asks whether the widget itself was hidden, not whether it can be seen: a child of a hidden
    // parent still counts as shown. That is why the setup tests look at a whole step and not at
    // the fields in it. Null counts as not shown.
    static bool shown(QWidget* w) { return w && !w->isHidden(); }
    // Sends single key presses, so the field reacts as it does to a user. Clearing first removes
    // earlier text; an empty text just leaves the field empty.
    static void type(QLineEdit* field, const QString& text) {
        field->clear();
        QTest::keyClicks(field, text);
    }
};

TEST_F(VaultSheets, DuringALockOutTheCountdownReplacesTheFieldAndUnlockIsDisabled) {
    makeVault(storeV);
    startManager();
    // Failures are registered directly, without deriving a key for each wrong password. The clock
    // does not move meanwhile, so the full 300 seconds remain when the sheet opens.
    for (int i = 0; i < VaultSession::failureLimit; ++i) vault->registerFailure(storeV);
    VaultUnlockSheet sheet(*store.project(storeV), unlockEnvironment());
    sheet.show();
    auto* lockOut = child<SymbolLabel>(&sheet, "vault-unlock-lockout");
    auto* password = child<QLineEdit>(&sheet, "vault-unlock-password");
    auto* unlock = child<QPushButton>(&sheet, "vault-unlock-button");
    EXPECT_EQ(sheet.width(), VaultUnlockSheet::sheetWidth);
    EXPECT_TRUE(shown(lockOut));
    EXPECT_FALSE(shown(password));
    EXPECT_FALSE(unlock->isEnabled());
    EXPECT_EQ(lockOut->text(), "Too many failed attempts – locked for 300 seconds.");

    // 300 - 41 = 259 seconds remain; the label changes with the tick, not with the clock.
    advance(41);
    sheet.model().tick();
    EXPECT_EQ(lockOut->text(), "Too many failed attempts – locked for 259 seconds.");
    QTest::keyClick(&sheet, Qt::Key_Return);
    EXPECT_FALSE(sheet.model().isWorking()) << "Return starts nothing during a lock-out";

    // 41 + 260 = 301 seconds in total, one past the lock-out.
    advance(260);
    sheet.model().tick();
    EXPECT_FALSE(shown(lockOut));
    EXPECT_TRUE(shown(password));
    EXPECT_TRUE(unlock->isEnabled());
}

TEST_F(VaultSheets, SwitchingModesClearsTheMessageAndKeepsBothTexts) {
    makeVault(storeV);
    startManager();
    VaultUnlockSheet sheet(*store.project(storeV), unlockEnvironment());
    sheet.show();
    auto* password = child<QLineEdit>(&sheet, "vault-unlock-password");
    auto* recovery = child<QLineEdit>(&sheet, "vault-unlock-recovery-code");
    auto* mode = child<QPushButton>(&sheet, "vault-unlock-mode");
    auto* error = child<SymbolLabel>(&sheet, "vault-unlock-error");
    EXPECT_EQ(mode->text(), "Forgot password? Use recovery code");
    EXPECT_FALSE(shown(recovery));
    EXPECT_FALSE(shown(error));

    type(password, QStringLiteral("wrong one"));
    QTest::keyClick(password, Qt::Key_Return);
    // Checked before waitIdle(), while the attempt is still running: the progress bar stands in
    // the button's place.
    EXPECT_TRUE(shown(child<QProgressBar>(&sheet, "vault-unlock-progress")));
    EXPECT_FALSE(shown(child<QPushButton>(&sheet, "vault-unlock-button")));
    waitIdle(sheet.model());
    ASSERT_TRUE(shown(error));
    EXPECT_EQ(error->text(), "Wrong password – 9 attempts left.");
    // Return could reach both the field and the sheet's default button; a count of 2 would show
    // that it started two attempts.
    EXPECT_EQ(vault->failureCount(storeV), 1) << "one key press, one attempt";
    EXPECT_TRUE(shown(child<QPushButton>(&sheet, "vault-unlock-button")));

    mode->click();
    EXPECT_FALSE(shown(error));
    EXPECT_TRUE(shown(recovery));
    EXPECT_FALSE(shown(password));
    EXPECT_EQ(mode->text(), "Use password instead");
    // Typed while the password field is hidden, so that switching back shows whether each mode
    // keeps its own text.
    type(recovery, QStringLiteral("abcd"));
    mode->click();
    EXPECT_EQ(password->text(), "wrong one");
    EXPECT_EQ(recovery->text(), "abcd");
    EXPECT_EQ(sheet.model().password(), "wrong one");
    EXPECT_EQ(sheet.model().recoveryCode(), "abcd");
}

TEST_F(VaultSheets, CancelAndEscapeCloseWithoutAnAttemptAndClearTheTypedSecrets) {
    makeVault(storeV);
    startManager();
    for (const bool escape : {false, true}) {
        VaultUnlockSheet sheet(*store.project(storeV), unlockEnvironment());
        sheet.show();
        auto* password = child<QLineEdit>(&sheet, "vault-unlock-password");
        // The right password on purpose: if closing started an attempt, the vault would be
        // unlocked below, which the failure count alone would not show.
        type(password, QStringLiteral("password1"));
        if (escape)
            QTest::keyClick(&sheet, Qt::Key_Escape);
        else
            child<QPushButton>(&sheet, "vault-unlock-cancel")->click();
        EXPECT_EQ(sheet.result(), QDialog::Rejected);
        EXPECT_TRUE(sheet.model().isClosed());
        EXPECT_TRUE(password->text().isEmpty());
        EXPECT_TRUE(sheet.model().password().empty());
        // Gives a wrongly started attempt the time to report before the vault is checked.
        settle();
        EXPECT_FALSE(vault->isUnlocked(storeV));
        EXPECT_EQ(vault->failureCount(storeV), 0);
    }
}

TEST_F(VaultSheets, SuccessClosesTheSheetAndTheLockedViewShowsTheStore) {
    makeVault(storeV);
    startManager();
    const auto live = MainViewState::all();
    // Registers the view only if it is not yet among the live states, so it is not entered twice.
    if (std::find(live.begin(), live.end(), &view) == live.end()) MainViewState::registerState(view);
    widget = std::make_unique<ChatAreaView>(services(), view);
    widget->resize(900, 600);
    widget->show();
    view.setSelection(ChatAreaSelection::knowledgeBase(storeV));
    settleArea();
    QApplication::processEvents();
    ASSERT_NE(widget->findChild<QWidget*>(QStringLiteral("chat-area-locked-vault")), nullptr);
    widget->findChild<QPushButton*>(QStringLiteral("locked-vault-unlock"))->click();
    QApplication::processEvents();
    // The sheet deletes itself after closing, so it is held by a QPointer, which the loop below
    // tests before each use.
    QPointer<VaultUnlockSheet> sheet = qobject_cast<VaultUnlockSheet*>(widget->presentedDialog());
    ASSERT_NE(sheet, nullptr);
    type(child<QLineEdit>(sheet, "vault-unlock-password"), QStringLiteral("password1"));
    child<QPushButton>(sheet, "vault-unlock-button")->click();
    // The sheet closes itself and goes (deleted on close) once the attempt has succeeded.
    while (sheet && sheet->isVisible()) {
        MainExecutor::shared().drain();
        QApplication::processEvents();
        std::this_thread::yield();
    }
    settleArea();
    QApplication::processEvents();
    EXPECT_TRUE(vault->isUnlocked(storeV));
    EXPECT_FALSE(widget->model().vaultToUnlock().has_value());
    // Deferred deletions are not carried out by a plain processEvents() outside a running event
    // loop, so they are sent explicitly; after that the pointer must be null.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    EXPECT_EQ(sheet, nullptr);
    EXPECT_EQ(widget->findChild<QWidget*>(QStringLiteral("chat-area-locked-vault")), nullptr);
    // With the vault open, the same selection leads to the documents in place of the locked view.
    EXPECT_EQ(widget->model().detail().kind, ChatAreaViewModel::Detail::Kind::documents);
}

TEST_F(VaultSheets, SetupRatesThePasswordAndStartsOnlyWhenBothEntriesAgree) {
    store.createProject(storeA, kelvane::testing::storeName("Household"));
    startManager();
    VaultSetupSheet sheet(*store.project(storeA), {manager.get(), vault.get(), &clipboard});
    sheet.show();
    EXPECT_EQ(sheet.width(), VaultSetupSheet::sheetWidth);
    EXPECT_EQ(child<QLabel>(&sheet, "vault-setup-title")->text(), "Encrypt \"Household\"");
    auto* password = child<QLineEdit>(&sheet, "vault-setup-password");
    auto* repeat = child<QLineEdit>(&sheet, "vault-setup-password-repeat");
    auto* strength = child<QLabel>(&sheet, "vault-setup-strength");
    auto* encrypt = child<QPushButton>(&sheet, "vault-setup-encrypt");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(repeat->echoMode(), QLineEdit::Password);
    struct Case {
        QString password, repeat, label;
        bool enabled;
    };
    // Agreement alone is not enough: "abcdefg" has 7 characters and stays disabled. From 8 on even
    // a weak password is accepted, so the rating advises and does not block. The fourth row
    // differs by one trailing space, which counts as a difference because entries are not trimmed.
    // The empty row's label is a single space, not an empty text.
    for (const Case& c : std::vector<Case>{{"", "", " ", false},
                                           {"abcdefg", "abcdefg", "At least 8 characters", false},
                                           {"abcdefgh", "abcdefgh", "Weak password", true},
                                           {"abcdefgh", "abcdefgh ", "Weak password", false},
                                           {"abcdEFG1", "abcdEFG1", "Acceptable password", true},
                                           {"abcDEF123!@#", "abcDEF123!@#", "Strong password", true}}) {
        type(password, c.password);
        // Until this line the field still holds the previous row's entry, so label and button are
        // read after both are typed.
        type(repeat, c.repeat);
        EXPECT_EQ(strength->text(), c.label) << c.password.toStdString();
        EXPECT_EQ(encrypt->isEnabled(), c.enabled) << c.password.toStdString() << "|" << c.repeat.toStdString();
    }
    // None of the rows presses Encrypt, so the sheet must still be on its first step.
    EXPECT_FALSE(shown(child<QWidget>(&sheet, "vault-setup-recovery-step")));
}

// The rating line keeps its height whatever it says, so the Encrypt button stays where it was
// while the password is typed.
TEST_F(VaultSheets, SetupKeepsTheEncryptButtonInPlaceWhileThePasswordIsRated) {
    store.createProject(storeA, kelvane::testing::storeName("Household"));
    startManager();
    VaultSetupSheet sheet(*store.project(storeA), {manager.get(), vault.get(), &clipboard});
    sheet.show();
    // Positions are final only once the window is exposed and laid out; measured earlier, the
    // reference values could be wrong.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    auto* password = child<QLineEdit>(&sheet, "vault-setup-password");
    auto* encrypt = child<QPushButton>(&sheet, "vault-setup-encrypt");
    QApplication::processEvents();
    // Measured relative to the sheet, so a move of the window itself does not matter.
    const int top = encrypt->mapTo(&sheet, QPoint(0, 0)).y();
    const int height = sheet.height();
    for (const QString& typed :
         {QStringLiteral("a"), QStringLiteral("abcdefgh"), QStringLiteral("abcDEF123!@#xyz"), QString()}) {
        type(password, typed);
        QApplication::processEvents();
        EXPECT_EQ(encrypt->mapTo(&sheet, QPoint(0, 0)).y(), top) << typed.toStdString();
        EXPECT_EQ(sheet.height(), height) << typed.toStdString();
    }
    // Nor when the repeated entry differs and the mismatch line shows, or agrees again.
    auto* repeat = child<QLineEdit>(&sheet, "vault-setup-password-repeat");
    // The loop above ended with an empty password, so it is typed again to give the repeated entry
    // something to match.
    type(password, QStringLiteral("abcDEF123!@#xyz"));
    for (const QString& typed : {QStringLiteral("abc"), QStringLiteral("abcDEF123!@#xyz")}) {
        type(repeat, typed);
        QApplication::processEvents();
        // A length of 3 picks out "abc", the entry that differs; the other has 15 characters and
        // equals the password.
        EXPECT_EQ(shown(child<QWidget>(&sheet, "vault-setup-mismatch")), typed.size() == 3) << typed.toStdString();
        EXPECT_EQ(encrypt->mapTo(&sheet, QPoint(0, 0)).y(), top) << typed.toStdString();
        EXPECT_EQ(sheet.height(), height) << typed.toStdString();
    }
}

// A store bound to a folder keeps its originals there as they are: the setup sheet says so in
// its own sentence; a store without a folder has no such line.
TEST_F(VaultSheets, SetupSaysThatABoundFoldersOriginalsStayPlain) {
    store.createProject(storeA, kelvane::testing::storeName("Household"));
    startManager();
    KBProject plain = *store.project(storeA);
    KBProject bound = plain;
    // Changes this copy alone, not the project in the store; the sheet goes by the project it is
    // given. The two bytes need not name a real folder, since the sheet only has to see that a
    // bookmark is set.
    bound.folderBookmark = Data{'/', 'x'};
    for (const auto& [project, expected] : {std::pair{plain, false}, std::pair{bound, true}}) {
        VaultSetupSheet sheet(project, {manager.get(), vault.get(), &clipboard});
        sheet.show();
        auto* note = child<QLabel>(&sheet, "vault-setup-folder-note");
        // Without a folder the label is not created at all, so the test looks for null and not for
        // a hidden widget.
        EXPECT_EQ(note != nullptr, expected);
        if (note) {
            EXPECT_EQ(note->text().toStdString(), std::string(VaultSetupModel::boundFolderNote));
        }
    }
}

TEST_F(VaultSheets, SetupEncryptsThenShowsTheCodeUntilTheTickAllowsDone) {
    store.createProject(storeA, kelvane::testing::storeName("Household"));
    startManager();
    VaultSetupSheet sheet(*store.project(storeA), {manager.get(), vault.get(), &clipboard});
    sheet.show();
    type(child<QLineEdit>(&sheet, "vault-setup-password"), QStringLiteral("abcdefgh"));
    type(child<QLineEdit>(&sheet, "vault-setup-password-repeat"), QStringLiteral("abcdefgh"));
    child<QPushButton>(&sheet, "vault-setup-encrypt")->click();
    // Busy: the indicator in place of the button, Cancel and Escape wait for the encryption.
    if (sheet.model().isWorking()) {
        // Checked under the condition because a quick encryption may already be over at this
        // point, and then the busy state cannot be seen.
        EXPECT_TRUE(shown(child<QProgressBar>(&sheet, "vault-setup-progress")));
        EXPECT_FALSE(shown(child<QPushButton>(&sheet, "vault-setup-encrypt")));
        EXPECT_FALSE(child<QPushButton>(&sheet, "vault-setup-cancel")->isEnabled());
        QTest::keyClick(&sheet, Qt::Key_Escape);
        EXPECT_TRUE(sheet.isVisible());
    }
    waitIdle(sheet.model());
    settleArea();

    auto* codeField = child<QLineEdit>(&sheet, "vault-setup-recovery-code");
    ASSERT_TRUE(shown(child<QWidget>(&sheet, "vault-setup-recovery-step")));
    EXPECT_FALSE(shown(child<QWidget>(&sheet, "vault-setup-password-step")));
    // Created by the encryption itself; this local name hides the fixture's code, which belongs to
    // the vaults of makeVault().
    const std::string code = codeField->text().toStdString();
    // Eight groups of four characters joined by hyphens, 8 * 4 + 7 = 39 in all, from the letters A
    // to Z and the digits 2 to 7.
    EXPECT_TRUE(std::regex_match(code, std::regex("([A-Z2-7]{4}-){7}[A-Z2-7]{4}"))) << code;
    EXPECT_TRUE(codeField->isReadOnly());
    // QFontInfo describes the font really in use, where the QFont itself only tells what was asked
    // for.
    EXPECT_TRUE(QFontInfo(codeField->font()).fixedPitch());
    EXPECT_TRUE(store.project(storeA)->isVault);

    auto* copy = child<QToolButton>(&sheet, "vault-setup-copy");
    EXPECT_EQ(copy->accessibleName(), "Copy");
    copy->click();
    // The whole list is compared: the clipboard is cleared first, the code is set once, and
    // nothing else is recorded.
    EXPECT_EQ(clipboard.events, (std::vector<std::string>{"clear", "text " + code}));

    auto* done = child<QPushButton>(&sheet, "vault-setup-done");
    EXPECT_FALSE(done->isEnabled());
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_TRUE(sheet.isVisible()) << "the code is shown once: only Done closes";
    child<QCheckBox>(&sheet, "vault-setup-confirmed")->click();
    EXPECT_TRUE(done->isEnabled());
    EXPECT_TRUE(done->isDefault());
    // Return reaches Done because the tick has made it the enabled default button.
    QTest::keyClick(&sheet, Qt::Key_Return);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    // The sheet lives on the stack and is closed, not deleted, so its field can still be read to
    // show that the code was wiped from both widget and model.
    EXPECT_TRUE(codeField->text().isEmpty());
    EXPECT_FALSE(sheet.model().recoveryCode().has_value());
}

TEST_F(VaultSheets, TheStoreMenusOfferTheSetupOnlyForPlainStores) {
    store.createProject(storeA, kelvane::testing::storeName("Household"));
    makeVault(storeV);
    startManager();
    const auto live = MainViewState::all();
    if (std::find(live.begin(), live.end(), &view) == live.end()) MainViewState::registerState(view);
    widget = std::make_unique<ChatAreaView>(services(), view);
    widget->show();
    settleArea();
    auto titles = [](const std::vector<ChatAreaViewModel::MenuEntry>& menu) {
        std::vector<QString> out;
        for (const auto& e : menu) out.push_back(e.title);
        return out;
    };
    // Both ways to a store's menu are checked, as each builds its own list of entries.
    for (const auto& menu : {widget->model().storeActionsMenu(*store.project(storeV)),
                             widget->model().storeContextMenu(*store.project(storeV))}) {
        const auto t = titles(menu);
        EXPECT_EQ(std::find(t.begin(), t.end(), "Turn into Vault…"), t.end());
    }
    // Kept in a variable because entry points into it and its action is called later.
    auto menu = widget->model().storeContextMenu(*store.project(storeA));
    auto entry = std::find_if(menu.begin(), menu.end(), [](const auto& e) { return e.title == "Turn into Vault…"; });
    ASSERT_NE(entry, menu.end());
    // The action asks for the sheet; it is looked up after the events have been handled.
    entry->action();
    QApplication::processEvents();
    auto* sheet = qobject_cast<VaultSetupSheet*>(widget->presentedDialog());
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    child<QPushButton>(sheet, "vault-setup-cancel")->click();
    QApplication::processEvents();
    // Cancelling must also withdraw the request from the model, not just close the dialog, and
    // must leave the store unencrypted.
    EXPECT_FALSE(widget->model().vaultToSetUp().has_value());
    EXPECT_FALSE(store.project(storeA)->isVault);
}

}  // namespace
