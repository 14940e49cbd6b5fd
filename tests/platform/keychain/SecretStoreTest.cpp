#include "platform/keychain/SecretStore.h"

#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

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

TEST(FileSecretStoreTest, CorruptFileReadsAsEmpty) {
    kelvane::testing::TempHome home;
    kelvane::testing::writeFile(home.path() / "secrets.json", "{not json");
    FileSecretStore store(home.path() / "secrets.json");
    EXPECT_FALSE(store.get("x"));
    EXPECT_TRUE(store.set("x", "y"));
    EXPECT_EQ(store.get("x"), "y");
}

}  // namespace
}  // namespace kelvane::platform
