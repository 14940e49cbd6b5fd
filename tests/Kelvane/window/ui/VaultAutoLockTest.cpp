// The inactivity lock through the application's state: an unlocked vault whose key was
// last used more than 300 s ago locks when the application becomes active again, and its
// decrypted copies go with it.
#include "Kelvane/window/ui/VaultAutoLock.h"
#include "tests/support/StoredNames.h"
#include "tests/Kelvane/knowledge/ManagerFixture.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;

struct VaultAutoLock : ManagerFixture {
    QMetaObject::Connection watch;

    void TearDown() override {
        QObject::disconnect(watch);
        ManagerFixture::TearDown();
    }
    //! A document of `projectId` with a stored original (sealed when the store becomes a vault).
    std::string withOriginal(const std::string& projectId, const std::string& text) {
        const std::string id = document(projectId, "letter.txt", text);
        writeFile(files.storedFileURL(id, "letter.txt"), text);
        files.registerStoredFile(id + ".txt", "txt", id);
        files.sync();
        return id;
    }
    void later(std::chrono::seconds step) {
        std::lock_guard lock(mutex);
        clock += step;
    }
    void becomes(Qt::ApplicationState state) {
        Q_EMIT qApp->applicationStateChanged(state);
        settle();
    }
};

TEST_F(VaultAutoLock, AVaultLocksWhenTheApplicationBecomesActiveAfterMoreThan300Seconds) {
    store.createProject(storeV, kelvane::testing::storeName("Private"));
    store.createProject(storeA, kelvane::testing::storeName("Also private"));
    const std::string letter = withOriginal(storeV, "Dear diary");
    const std::string other = withOriginal(storeA, "Other diary");
    startManager();
    blocking([&] { return manager->encryptProject(storeV, "correct horse", false); });
    blocking([&] { return manager->encryptProject(storeA, "battery staple", false); });
    ASSERT_TRUE(vault->isUnlocked(storeV) && vault->isUnlocked(storeA));
    const auto copy = blocking([&] { return manager->openableStoredFile(letter, storeV); });
    const auto otherCopy = blocking([&] { return manager->openableStoredFile(other, storeA); });
    ASSERT_TRUE(copy && otherCopy);
    ASSERT_EQ(readFile(*copy), "Dear diary");
    watch = watchApplicationActivation(*qApp, [this]() -> VaultSession& { return *vault; });

    struct Step {
        std::chrono::seconds wait;
        Qt::ApplicationState state;
        bool touchA;  // storeA's key used just before the state change
        bool vUnlocked;
        bool aUnlocked;
    };
    const Step steps[] = {
        // Exactly the limit is not more than it.
        {std::chrono::seconds(300), Qt::ApplicationActive, true, true, true},
        // Past it, but only becoming active runs the check.
        {std::chrono::seconds(1), Qt::ApplicationInactive, false, true, true},
        {std::chrono::seconds(0), Qt::ApplicationHidden, false, true, true},
        // Active again: storeV's key is 301 s old, storeA's was used 1 s ago.
        {std::chrono::seconds(0), Qt::ApplicationActive, false, false, true},
    };
    for (const auto& step : steps) {
        later(step.wait);
        if (step.touchA) {
            ASSERT_TRUE(vault->key(storeA));
        }
        becomes(step.state);
        EXPECT_EQ(vault->isUnlocked(storeV), step.vUnlocked) << int(step.state);
        EXPECT_EQ(vault->isUnlocked(storeA), step.aUnlocked) << int(step.state);
    }
    EXPECT_FALSE(fs::exists(*copy)) << "the locked vault's decrypted copy is gone";
    EXPECT_TRUE(fs::exists(*otherCopy)) << "the open vault's copy stays";
    EXPECT_TRUE(store.isVaultLocked(storeV));
    EXPECT_FALSE(blocking([&] { return manager->openableStoredFile(letter, storeV); }));

    later(std::chrono::seconds(301));
    becomes(Qt::ApplicationActive);
    EXPECT_FALSE(vault->isUnlocked(storeA));
    EXPECT_FALSE(fs::exists(*otherCopy));
}

}  // namespace
}  // namespace kelvane::testing
