// The vault session on a real store with vault databases: keys and their use, the
// follow-ups of unlock and lock, the inactivity lock on a clock the test moves, and the
// failure counter with its lock-out in the settings.
#include "ManagerFixture.h"
#include "tests/support/StoredNames.h"

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;

struct VaultSessionTest : ManagerFixture {
    // The test framework builds a new fixture for each test, so each gets its own random key.
    SymmetricKey dek{VaultCrypto::randomBytes(32)};

    //! A vault store (cheap key derivation), locked.
    void makeVault(const std::string& id) {
        store.createProject(id, kelvane::testing::storeName("Vault"));
        // The recovery code is not kept, so a vault made here opens with the key or the password.
        const auto bundle = VaultCrypto::makeBundle(dek, "password1", VaultCrypto::generateRecoveryCode(), 1000);
        store.encryptProjectData(id, bundle, dek);
        // Dropping the key closes the vault database, so that the tests start from a locked vault.
        store.setVaultKey(std::nullopt, id);
    }
    // Takes fractions such as 299.5, hence the detour over a double duration. The clock is changed
    // under the mutex that its readers take as well.
    void advance(double seconds) {
        std::lock_guard lock(mutex);
        clock += std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds));
    }
    Date at() {
        std::lock_guard lock(mutex);
        return clock;
    }
};

TEST_F(VaultSessionTest, UnlockAndLockOpenAndCloseTheVaultAndAnnounceThemselves) {
    makeVault(storeV);
    startManager();
    EXPECT_FALSE(vault->isUnlocked(storeV));
    EXPECT_FALSE(vault->key(storeV).has_value());
    EXPECT_TRUE(vault->unlockedProjectIds().empty());
    int announced = 0;
    vault->unlockedProjectIds.changed.connect([&] { ++announced; });

    vault->unlock(storeV, dek);
    EXPECT_EQ(vault->unlockedProjectIds(), std::set<std::string>{storeV});
    // Checked before settle(): the session's set and its signal change within the call itself,
    // while the opening of the database is checked only afterwards.
    EXPECT_EQ(announced, 1);
    settle();
    EXPECT_TRUE(store.isVaultDatabaseOpen(storeV));
    EXPECT_EQ(vault->key(storeV), dek);

    const Data sealed = VaultCrypto::seal(Data{'p', 'l', 'a', 'i', 'n'}, dek);
    writeFile(home.path() / "x.pdf.enc", std::string(sealed.begin(), sealed.end()));
    const auto copy = files.vaultPreview(home.path() / "x.pdf.enc", dek, storeV);
    ASSERT_TRUE(copy);
    vault->lock(storeV);
    EXPECT_TRUE(vault->unlockedProjectIds().empty());
    EXPECT_EQ(announced, 2);
    // Also checked before settle(), so the decrypted copy has to be gone when lock returns, not at
    // some later point.
    EXPECT_FALSE(fs::exists(*copy)) << "the vault's decrypted copy goes with its key";
    settle();
    EXPECT_TRUE(store.isVaultLocked(storeV));
    EXPECT_FALSE(vault->key(storeV).has_value());

    // A store the session does not hold is still closed and logged.
    store.setVaultKey(dek, storeV);
    // The key went straight to the store, so the database is open while the session knows nothing
    // of it. A lock that returned early for an unknown id would leave it open.
    ASSERT_TRUE(store.isVaultDatabaseOpen(storeV));
    vault->lock(storeV);
    settle();
    EXPECT_TRUE(store.isVaultLocked(storeV));
    const std::string log = debugText();
    EXPECT_NE(log.find("unlocked " + storeV), std::string::npos);
    EXPECT_NE(log.find("locked " + storeV), std::string::npos);
}

// A right key whose database does not open (here its file is unreadable) leaves no vault that
// shows as unlocked while it reads nothing: the session locks it again and says why.
TEST_F(VaultSessionTest, AnUnlockWhoseDatabaseDoesNotOpenEndsLockedWithASentence) {
    makeVault(storeV);
    startManager();
    const fs::path file = store.vaultFilePath(storeV);
    // Overwrites the vault with 8192 bytes that are no database. The key stays right, so the
    // failure comes from the opening alone.
    writeFile(file, std::string(8192, 'x'));

    vault->unlock(storeV, dek);
    settle();
    EXPECT_TRUE(store.isVaultLocked(storeV));
    EXPECT_FALSE(vault->isUnlocked(storeV));
    EXPECT_FALSE(vault->key(storeV).has_value());
    EXPECT_TRUE(vault->unlockedProjectIds().empty());
    const auto shown = manager->lastError();
    ASSERT_TRUE(shown.has_value());
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the reason after it open.
    EXPECT_EQ(shown->rfind("The vault could not be opened: ", 0), 0u) << *shown;
    EXPECT_EQ(manager->lastErrorProjectId, std::optional<std::string>(storeV));
}

TEST_F(VaultSessionTest, BecomingActiveLocksOnlyKeysUnusedForMoreThanTheLimit) {
    makeVault(storeV);
    store.createProject(storeB, kelvane::testing::storeName("Second"));
    startManager();
    vault->unlock(storeV, dek);
    // The second store is no vault, yet the session holds a key for it just the same. That gives
    // two keys with different times of use.
    vault->unlock(storeB, dek);
    settle();

    advance(100);
    // This moves the last use of V to second 100. At second 300 B has been idle for 300 s and V
    // for 200 s. At 301 B passes the limit and is locked, while V stands at 201 s. At 401 V has
    // been idle for 301 s and goes too.
    EXPECT_TRUE(vault->key(storeV).has_value()) << "handing out counts as use";
    advance(200);
    EXPECT_TRUE(vault->isUnlocked(storeB)) << "asking does not count";
    vault->applicationBecameActive();
    EXPECT_TRUE(vault->isUnlocked(storeB)) << "exactly 300 s stays";
    advance(1);
    vault->applicationBecameActive();
    EXPECT_FALSE(vault->isUnlocked(storeB));
    EXPECT_TRUE(vault->isUnlocked(storeV)) << "used 201 s ago";
    advance(100);
    vault->applicationBecameActive();
    EXPECT_FALSE(vault->isUnlocked(storeV));
    settle();
    EXPECT_TRUE(store.isVaultLocked(storeV));
}

TEST_F(VaultSessionTest, TenFailuresStartALockOutThatAnUnlockEnds) {
    const std::string failures = "vault.failures." + storeV;
    const std::string until = "vault.lockUntil." + storeV;
    for (int i = 0; i < 9; ++i) vault->registerFailure(storeV);
    EXPECT_EQ(vault->failureCount(storeV), 9);
    EXPECT_EQ(settings.integerValue(failures), 9);
    EXPECT_FALSE(vault->lockedUntil(storeV).has_value());

    const Date start = at();
    // The tenth failure sets the count back to 0 and starts a lock-out of 300 s from the current
    // time.
    vault->registerFailure(storeV);
    EXPECT_EQ(vault->failureCount(storeV), 0);
    ASSERT_TRUE(vault->lockedUntil(storeV).has_value());
    // The end is kept as a number of seconds in the settings, so a small rounding difference is
    // allowed for.
    EXPECT_LT(std::chrono::abs(*vault->lockedUntil(storeV) - (start + std::chrono::seconds(300))),
              std::chrono::milliseconds(1));
    EXPECT_TRUE(settings.object(until)->is_number()) << "seconds since 1970";
    advance(299.5);
    EXPECT_TRUE(vault->lockedUntil(storeV).has_value());
    // 299.5 s and 0.5 s make exactly 300 s: the lock-out is over at its end, not just after it.
    advance(0.5);
    EXPECT_FALSE(vault->lockedUntil(storeV).has_value()) << "an end that has come is no lock-out";
    vault->registerFailure(storeV);
    EXPECT_EQ(vault->failureCount(storeV), 1);

    // An unlock during a lock-out clears both.
    for (int i = 0; i < 9; ++i) vault->registerFailure(storeV);
    // The one failure counted above and these nine make ten again.
    ASSERT_TRUE(vault->lockedUntil(storeV).has_value());
    vault->registerFailure(storeV);
    vault->unlock(storeV, dek);
    EXPECT_FALSE(vault->lockedUntil(storeV).has_value());
    EXPECT_FALSE(settings.contains(failures));
    EXPECT_FALSE(settings.contains(until));

    // Another JSON type under the key, or a number no date has, is no lock-out.
    for (const nlohmann::json& other : {nlohmann::json("2999-01-01T00:00:00Z"), nlohmann::json(true),
                                        nlohmann::json::array({4102444800.0}), nlohmann::json(1e300)}) {
        // The text and the array hold plausible dates, but neither is a number. 1e300 is one, yet
        // it lies far outside the range of a clock's time, so it has to be rejected before it is
        // converted.
        settings.set(until, other);
        EXPECT_FALSE(vault->lockedUntil(storeV).has_value()) << other.dump();
    }
    vault->lock(storeV);
    settle();
}

TEST_F(VaultSessionTest, NoBiometricKeysOnLinux) {
    EXPECT_FALSE(vault->biometricsAvailable());
    EXPECT_FALSE(vault->storeBiometricKey(dek, storeV));
    EXPECT_FALSE(vault->loadBiometricKey(storeV, "unlock the vault").has_value());
    // Nothing was stored, so removing the key must pass without an exception.
    vault->removeBiometricKey(storeV);
}

}  // namespace
}  // namespace kelvane::testing
