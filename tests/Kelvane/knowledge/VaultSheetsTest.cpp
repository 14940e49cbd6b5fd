// The setup and unlock view-models of vaults on a real store, manager and session, with
// a recording clipboard and the session's clock moved by the test.
#include "Kelvane/knowledge/VaultSetupModel.h"
#include "tests/support/StoredNames.h"
#include "Kelvane/knowledge/VaultUnlockModel.h"
#include "ManagerFixture.h"
#include "platform/desktop/Clipboard.h"

#include <regex>

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;

// Records the order of clearing and writing, which a check of the final content would miss.
// Declared types and raw data leave no trace in the list.
struct RecordingClipboard final : platform::Clipboard {
    std::vector<std::string> events;
    void clear() override { events.push_back("clear"); }
    void declareTypes(const std::vector<std::string>&) override {}
    bool setData(std::string_view, const std::string&) override { return false; }
    bool setText(const std::string& text) override {
        events.push_back("text " + text);
        return true;
    }
};

struct VaultSheetsTest : ManagerFixture {
    RecordingClipboard clipboard;
    SymmetricKey dek{VaultCrypto::randomBytes(32)};
    // Kept as a member because the recovery test has to type the code that belongs to the bundle.
    std::string code = VaultCrypto::generateRecoveryCode();

    // Returns a copy and dereferences without a check, so the store has to be created first. The
    // copy does not follow later changes; tests that need the current vault flag ask the store
    // again.
    KBProject project(const std::string& id) { return *store.project(id); }
    //! A locked vault store whose password is "password1" (cheap key derivation).
    void makeVault(const std::string& id) {
        store.createProject(id, kelvane::testing::storeName("Vault"));
        store.encryptProjectData(id, VaultCrypto::makeBundle(dek, "password1", code, 1000), dek);
        store.setVaultKey(std::nullopt, id);
    }
    // Runs the main executor's queue on the test's own thread, because the model's result arrives
    // through it; merely waiting would never end. The yield gives the worker time, and the final
    // settle covers the follow-ups in the session and the manager.
    template <typename Model>
    void waitIdle(const Model& model) {
        while (model.isWorking()) {
            MainExecutor::shared().drain();
            std::this_thread::yield();
        }
        settle();
    }
    void advance(double seconds) {
        std::lock_guard lock(mutex);
        clock += std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds));
    }
    // Hands the model the same clock that advance() moves, so its countdown and the session's
    // lock-out agree. The lambda takes the mutex at each reading and must not be called while it
    // is held.
    VaultUnlockModel::Environment unlockEnvironment() {
        return {&store, vault.get(), [this] {
                    std::lock_guard lock(mutex);
                    return clock;
                }};
    }
};

TEST_F(VaultSheetsTest, SetupRatesThePasswordAndComparesBothEntries) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    startManager();
    VaultSetupModel model(project(storeA), {manager.get(), vault.get(), &clipboard});
    EXPECT_EQ(model.title(), "Encrypt \"Alpha\"");
    struct Case {
        std::string password, repeat, label;
        bool canStart;
    };
    // Seven characters are refused and eight are enough even when rated weak. Length alone does
    // not make a password strong: twenty lowercase letters are acceptable, while twelve characters
    // of four kinds are strong. A trailing space counts as a difference. The last case types é
    // once as one code point and once as e with a combining accent, and both must compare equal.
    // Its literals are split because a hex escape would otherwise swallow the following "a".
    const std::vector<Case> cases{
        {"", "", " ", false},
        {"abcdefg", "abcdefg", "At least 8 characters", false},
        {"abcdefgh", "abcdefgh", "Weak password", true},
        {"abcdEFG1", "abcdEFG1", "Acceptable password", true},
        {"abcDEF123!@#", "abcDEF123!@#", "Strong password", true},
        {"abcdefGHIJKL1234", "abcdefGHIJKL1234", "Strong password", true},
        {"abcdefghijklmnopqrst", "abcdefghijklmnopqrst", "Acceptable password", true},
        {"abcdefgh", "abcdefgh ", "Weak password", false},
        {"caf\xC3\xA9"
         "abcd",
         "cafe\xCC\x81"
         "abcd",
         "Weak password", true},
    };
    // One model goes through all the cases, so each result must follow from the current entries
    // and not from earlier ones.
    for (const auto& c : cases) {
        model.setPassword(c.password);
        model.setPasswordRepeat(c.repeat);
        EXPECT_EQ(model.strengthLabel().text, c.label) << c.password;
        EXPECT_EQ(model.canStart(), c.canStart) << c.password << " / " << c.repeat;
    }
    model.setPassword("abcdefg");
    model.setPasswordRepeat("abcdefg");
    model.start();
    // Start has to check the rule itself and not rely on a disabled button.
    EXPECT_FALSE(model.isWorking()) << "too short starts nothing";

    // Two different strong passwords: Encrypt stays off, and the sheet says why.
    model.setPassword("abcDEF123!@#xyz");
    // An empty repetition blocks the start as well, but it is no mismatch yet and gets no message.
    model.setPasswordRepeat("");
    EXPECT_EQ(model.mismatchText(), std::nullopt) << "nothing repeated yet";
    model.setPasswordRepeat("zyxDEF123!@#abc");
    EXPECT_FALSE(model.canStart());
    EXPECT_EQ(model.mismatchText(), std::optional<std::string>("The passwords do not match."));
    model.setPasswordRepeat("abcDEF123!@#xyz");
    EXPECT_EQ(model.mismatchText(), std::nullopt);
}

TEST_F(VaultSheetsTest, SetupEncryptsThenShowsTheCodeUntilTicked) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    startManager();
    VaultSetupModel model(project(storeA), {manager.get(), vault.get(), &clipboard});
    model.setPassword("correct horse");
    model.setPasswordRepeat("correct horse");
    EXPECT_TRUE(model.cancelEnabled());
    model.start();
    // The working state is set within start() itself, before the executor's queue has been run.
    // That closes the gap in which the sheet could still be cancelled.
    EXPECT_TRUE(model.isWorking());
    EXPECT_FALSE(model.cancelEnabled()) << "the code must not be lost";
    waitIdle(model);

    ASSERT_TRUE(model.recoveryCode().has_value());
    const std::string shown = *model.recoveryCode();
    EXPECT_TRUE(std::regex_match(shown, std::regex("^([A-Z2-7]{4}-){7}[A-Z2-7]{4}$")));
    // Both entries are wiped once the code is there, since nothing needs the password after that.
    EXPECT_TRUE(model.password().empty());
    EXPECT_TRUE(model.passwordRepeat().empty());
    EXPECT_TRUE(vault->isUnlocked(storeA));
    EXPECT_TRUE(store.project(storeA)->isVault);
    EXPECT_TRUE(model.cancelEnabled());

    EXPECT_TRUE(model.copyCode());
    // The clipboard is cleared before the code is written, and the order is part of the check.
    EXPECT_EQ(clipboard.events, (std::vector<std::string>{"clear", "text " + shown}));
    // Copying the code does not count as confirming it; Done waits for the tick.
    EXPECT_FALSE(model.doneEnabled());
    model.setCodeConfirmed(true);
    EXPECT_TRUE(model.doneEnabled());
    model.close();
    // Closing drops the code from the model, so it does not outlive the sheet.
    EXPECT_FALSE(model.recoveryCode().has_value());
}

TEST_F(VaultSheetsTest, ASetupFailureShowsItsMessageAndKeepsTheEntries) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    startManager();
    // A file where the backups folder belongs makes the backup fail before anything changes.
    writeFile(store.dataFolder() / "Backups", "not a folder");
    VaultSetupModel model(project(storeA), {manager.get(), vault.get(), &clipboard});
    model.setPassword("correct horse");
    model.setPasswordRepeat("correct horse");
    model.start();
    waitIdle(model);
    ASSERT_TRUE(model.errorText().has_value());
    EXPECT_FALSE(model.errorText()->empty());
    EXPECT_FALSE(model.recoveryCode().has_value());
    EXPECT_EQ(model.password(), "correct horse");
    EXPECT_EQ(model.passwordRepeat(), "correct horse");
    // With the entries kept and the work ended, the user can try again at once without typing.
    EXPECT_TRUE(model.canStart());
    EXPECT_FALSE(store.project(storeA)->isVault);
}

TEST_F(VaultSheetsTest, UnlockCountsWrongPasswordsIntoALockOutWithCountdown) {
    makeVault(storeV);
    startManager();
    VaultUnlockModel model(project(storeV), unlockEnvironment());
    EXPECT_EQ(model.title(), "Unlock \"Vault\"");
    EXPECT_FALSE(model.showsBiometricButton());

    // Ten attempts are allowed, so the nine failures in this loop leave 9 down to 1, the last with
    // the singular "attempt". The tenth comes after the loop and starts the lock-out.
    for (int left = 9; left >= 1; --left) {
        model.setPassword(left == 9 ? "" : "wrong");  // an empty password counts too
        model.unlock();
        waitIdle(model);
        ASSERT_TRUE(model.errorText().has_value());
        EXPECT_EQ(*model.errorText(),
                  "Wrong password – " + std::to_string(left) + (left == 1 ? " attempt" : " attempts") + " left.");
        EXPECT_TRUE(model.unlockEnabled());
    }
    EXPECT_EQ(model.password(), "wrong") << "kept after a failure";
    model.unlock();
    waitIdle(model);
    EXPECT_EQ(*model.errorText(), "Too many failed attempts.");
    // The countdown is worked out in tick(), so it is called after each move of the clock before
    // the seconds are read.
    model.tick();
    EXPECT_EQ(model.lockOutSeconds(), 300);
    EXPECT_EQ(model.lockOutText(), "Too many failed attempts – locked for 300 seconds.");
    EXPECT_FALSE(model.unlockEnabled());

    model.setPassword("password1");
    // Even the right password is not tried now, and the model stays idle instead of deriving a
    // key.
    model.unlock();
    EXPECT_FALSE(model.isWorking()) << "no attempt during a lock-out";
    advance(299.5);
    model.tick();
    // Half a second is left and is rounded up to 1, so the countdown does not show 0 while the
    // button is still off.
    EXPECT_EQ(model.lockOutSeconds(), 1);
    EXPECT_FALSE(model.unlockEnabled());
    advance(0.5);
    model.tick();
    EXPECT_FALSE(model.lockOutSeconds().has_value());
    EXPECT_TRUE(model.unlockEnabled());

    // The password typed during the lock-out is still in the model and opens the vault now.
    model.unlock();
    waitIdle(model);
    EXPECT_TRUE(vault->isUnlocked(storeV));
    EXPECT_TRUE(model.isClosed());
    EXPECT_TRUE(model.password().empty());
    EXPECT_EQ(vault->failureCount(storeV), 0);
}

TEST_F(VaultSheetsTest, UnlockByRecoveryCodeAndTheUncountedMessages) {
    makeVault(storeV);
    store.createProject(storeA, kelvane::testing::storeName("Plain"));
    startManager();

    VaultUnlockModel plain(project(storeA), unlockEnvironment());
    plain.setPassword("anything");
    plain.unlock();
    waitIdle(plain);
    // A store that is no vault has no key bundle, so nothing could be tried. Such a failure says
    // nothing about the password and is not counted.
    EXPECT_EQ(plain.errorText(), "The vault's key data is missing.");
    EXPECT_EQ(vault->failureCount(storeA), 0);

    int unlocked = 0;
    VaultUnlockModel model(project(storeV), unlockEnvironment(), [&] {
        EXPECT_TRUE(vault->isUnlocked(storeV)) << "called once the session holds the key";
        ++unlocked;
    });
    // The two modes keep separate entries: this text has to be there again after the switch to the
    // recovery code and back.
    model.setPassword("typed");
    model.toggleMode();
    EXPECT_TRUE(model.useRecoveryCode());
    EXPECT_EQ(model.modeButtonTitle(), "Use password instead");
    EXPECT_FALSE(model.showsBiometricButton());
    // Neither an empty nor a half code has the right form. Both are turned away before anything is
    // tried, so they cost no attempt.
    for (const std::string typed : {"", "ABCD-EFGH"}) {
        model.setRecoveryCode(typed);
        model.unlock();
        waitIdle(model);
        EXPECT_EQ(model.errorText(), "This is not a valid recovery code.") << typed;
    }
    EXPECT_EQ(vault->failureCount(storeV), 0);
    // A well-formed code that opens nothing counts and says it was the code that was wrong.
    std::string wrongCode = code;
    // Swaps the first character for another from the same alphabet. The code keeps its valid form
    // but is certain to differ from the real one, whatever that starts with.
    wrongCode[0] = wrongCode[0] == VaultCrypto::recoveryAlphabet()[0] ? VaultCrypto::recoveryAlphabet()[1]
                                                                      : VaultCrypto::recoveryAlphabet()[0];
    model.setRecoveryCode(wrongCode);
    model.unlock();
    waitIdle(model);
    // First counted failure: ten allowed less one leaves 9. The malformed codes before it did not
    // reduce the number.
    EXPECT_EQ(model.errorText(), "Wrong recovery code – 9 attempts left.");
    EXPECT_EQ(vault->failureCount(storeV), 1);
    model.toggleMode();
    // The message belongs to the mode it arose in, so switching removes it, while both entries
    // stay.
    EXPECT_FALSE(model.errorText().has_value());
    EXPECT_EQ(model.password(), "typed");
    EXPECT_EQ(model.recoveryCode(), wrongCode);
    model.toggleMode();

    std::string typed;
    // Types the code in lowercase with spaces for hyphens, which has to be accepted like the
    // printed form. The cast to unsigned char is there because std::tolower is undefined for
    // negative values.
    for (char ch : code) typed += ch == '-' ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    model.setRecoveryCode(typed);
    model.unlock();
    waitIdle(model);
    EXPECT_TRUE(vault->isUnlocked(storeV));
    // The callback ran once, for the success, and not for any of the failed attempts.
    EXPECT_EQ(unlocked, 1);
    EXPECT_TRUE(model.isClosed());
    EXPECT_TRUE(model.recoveryCode().empty());
    // The entry of the mode that was not used is wiped as well.
    EXPECT_TRUE(model.password().empty());
    EXPECT_TRUE(store.isVaultDatabaseOpen(storeV));
}

}  // namespace
}  // namespace kelvane::testing
