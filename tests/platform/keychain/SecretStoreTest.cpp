#include "platform/keychain/SecretStore.h"

#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace kelvane::platform {
namespace {

TEST(FileSecretStoreTest, StoresSecretsInA0600File) {
    kelvane::testing::TempHome home;
    auto store = SecretStore::makeDefault(home.path() / "config", "com.oskadel.kelvane");
    EXPECT_FALSE(store->get("openaiAPIKey"));
    ASSERT_TRUE(store->set("openaiAPIKey", "sk-1"));
    ASSERT_TRUE(store->set("apiServerKey", "k-2"));
    EXPECT_EQ(store->get("openaiAPIKey"), "sk-1");
    store->remove("openaiAPIKey");
    EXPECT_FALSE(store->get("openaiAPIKey"));
    EXPECT_EQ(store->get("apiServerKey"), "k-2");
    struct stat st {};
    ASSERT_EQ(::stat((home.path() / "config" / "secrets.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A damaged file reads as empty and is said; its bytes are kept beside it before it is written.
TEST(FileSecretStoreTest, CorruptFileReadsAsEmptyAndIsKeptAside) {
    kelvane::testing::TempHome home;
    kelvane::testing::writeFile(home.path() / "secrets.json", "{not json");
    FileSecretStore store(home.path() / "secrets.json");
    ASSERT_TRUE(store.readProblem());
    EXPECT_NE(store.readProblem()->find("secrets.json.unreadable"), std::string::npos) << *store.readProblem();
    EXPECT_FALSE(store.get("x"));
    EXPECT_TRUE(store.set("x", "y"));
    EXPECT_EQ(store.get("x"), "y");
    EXPECT_EQ(kelvane::testing::readFile(home.path() / "secrets.json.unreadable"), "{not json");
}

// The mark a program compares before it reads again: every store, by this store or another one
// on the same file, moves it; reading leaves it.
TEST(FileSecretStoreTest, ChangeMarkMovesWithEveryStore) {
    kelvane::testing::TempHome home;
    FileSecretStore store(home.path() / "secrets.json"), other(home.path() / "secrets.json");
    // A change time within the clock's coarse tick is no mark yet.
    auto settled = [&] {
        for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
             !store.changeMark() && std::chrono::steady_clock::now() < deadline;)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return store.changeMark();
    };
    const auto absent = store.changeMark();
    ASSERT_TRUE(absent);
    struct Step {
        const char* what;
        std::function<void()> act;
        bool moves;
    };
    const std::vector<Step> steps = {
        {"stored here", [&] { store.set("apiServerKey", "k-1"); }, true},
        {"read", [&] { EXPECT_EQ(store.get("apiServerKey"), "k-1"); }, false},
        {"stored by another program, same length", [&] { other.set("apiServerKey", "k-2"); }, true},
        {"the same value stored again", [&] { other.set("apiServerKey", "k-2"); }, true},
        {"removed", [&] { store.remove("apiServerKey"); }, true},
        {"removing what is not there", [&] { store.remove("apiServerKey"); }, false},
    };
    auto before = absent;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        const auto after = settled();
        ASSERT_TRUE(after);
        EXPECT_EQ(*after != *before, step.moves);
        before = after;
    }
}

}  // namespace
}  // namespace kelvane::platform
