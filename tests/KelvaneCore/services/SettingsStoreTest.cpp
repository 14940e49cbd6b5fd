#include "KelvaneCore/services/SettingsReaders.h"
#include "KelvaneCore/services/SettingsKeys.h"

#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace kelvane {
namespace {

using kelvane::testing::readFile;
using kelvane::testing::writeFile;

class SettingsStoreTest : public ::testing::Test {
protected:
    fs::path folder = kelvane::testing::makeTempFolder("kelvane-settings");
    fs::path file = folder / "com.oskadel.kelvane.json";
    std::shared_ptr<platform::SecretStore> secrets =
        std::make_shared<platform::FileSecretStore>(folder / "secrets.json");
    void TearDown() override { fs::remove_all(folder); }
    SettingsStore make() { return SettingsStore(file, secrets); }
};

TEST_F(SettingsStoreTest, ClampsAndDefaults) {
    struct Case {
        const char* key;
        nlohmann::json stored;  // null: absent
        int expected;
    };
    const std::vector<Case> cases = {
        {"kbTopK", nullptr, 6},
        {"kbTopK", 0, 6},
        {"kbTopK", 1, 1},
        {"kbTopK", -3, 1},
        {"kbTopK", 20, 20},
        {"kbTopK", 25, 20},
        {"kbTopK", 50, 20},
        {"erinnerungsMinuten", nullptr, 540},
        {"erinnerungsMinuten", 1439, 1439},
        {"erinnerungsMinuten", 0, 0},
        {"erinnerungsMinuten", 1440, 540},
        {"erinnerungsMinuten", -1, 540},
    };
    for (const auto& c : cases) {
        auto settings = make();
        if (!c.stored.is_null()) settings.set(c.key, c.stored);
        int actual = std::string(c.key) == "kbTopK" ? SettingsReaders::kbTopK(settings)
                                                    : SettingsReaders::erinnerungsMinuten(settings);
        EXPECT_EQ(actual, c.expected) << c.key << " = " << c.stored.dump();
        settings.remove(c.key);
    }
}

TEST_F(SettingsStoreTest, ProviderAndTypedDefaults) {
    auto settings = make();
    // Linux has no on-device system model: an unset or unknown value gives the local model,
    // while a stored "appleIntelligence" stays the (unavailable) on-device provider.
    struct Case {
        const char* name;
        nlohmann::json stored;
        CoreLLMProvider expected;
    };
    const std::vector<Case> providers = {
        {"unset", nullptr, CoreLLMProvider::localMLX},
        {"unknown", "chatgpt", CoreLLMProvider::localMLX},
        {"other capitals", "OpenAI", CoreLLMProvider::localMLX},
        {"empty", "", CoreLLMProvider::localMLX},
        {"not a text", 3, CoreLLMProvider::localMLX},
        {"on-device", "appleIntelligence", CoreLLMProvider::appleIntelligence},
        {"local", "localMLX", CoreLLMProvider::localMLX},
        {"cloud", "openai", CoreLLMProvider::openai},
    };
    for (const auto& c : providers) {
        SCOPED_TRACE(c.name);
        if (c.stored.is_null()) {
            settings.remove(SettingsKeys::provider);
        } else {
            settings.set(SettingsKeys::provider, c.stored);
        }
        EXPECT_EQ(SettingsReaders::provider(settings), c.expected);
    }

    EXPECT_FLOAT_EQ(SettingsReaders::kbMinSimilarity(settings), 0.3f);
    settings.set(SettingsKeys::kbMinSimilarity, "0.9");
    EXPECT_FLOAT_EQ(SettingsReaders::kbMinSimilarity(settings), 0.3f);
    settings.set(SettingsKeys::kbMinSimilarity, 0.55);
    EXPECT_FLOAT_EQ(SettingsReaders::kbMinSimilarity(settings), 0.55f);

    EXPECT_TRUE(SettingsReaders::openrouterAllowFallbacks(settings));
    settings.set(SettingsKeys::openrouterAllowFallbacks, "false");  // text, not a Boolean
    EXPECT_TRUE(SettingsReaders::openrouterAllowFallbacks(settings));
    settings.set(SettingsKeys::openrouterAllowFallbacks, false);
    EXPECT_FALSE(SettingsReaders::openrouterAllowFallbacks(settings));

    EXPECT_EQ(SettingsReaders::mlxModelSource(settings), "curated");
    settings.set(SettingsKeys::mlxModelSource, "local");
    EXPECT_EQ(SettingsReaders::mlxModelSource(settings), "local");
    settings.set(SettingsKeys::sidecarFormat, "xml");
    EXPECT_EQ(SettingsReaders::sidecarFormat(settings), "none");
    EXPECT_TRUE(SettingsReaders::spotlightEnabled(settings));
    settings.set(SettingsKeys::spotlightEnabled, false);
    EXPECT_FALSE(SettingsReaders::spotlightEnabled(settings));
    EXPECT_EQ(SettingsReaders::ollamaModel(settings), "llama3");
}

TEST_F(SettingsStoreTest, ValuesKeepTheirJSONTypeAcrossReopen) {
    {
        auto settings = make();
        settings.set("flag", false);
        settings.set("text", "false");
        settings.set("port", 9000);
    }
    auto settings = make();
    EXPECT_TRUE(settings.object("flag")->is_boolean());
    EXPECT_TRUE(settings.object("text")->is_string());
    EXPECT_EQ(settings.integerValue("port"), 9000);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SettingsStoreTest, RegisteredDefaultsAreNeverWritten) {
    auto settings = make();
    SettingsReaders::registerLaunchDefaults(settings);
    EXPECT_TRUE(settings.boolValue(SettingsKeys::notificationsEnabled));
    EXPECT_EQ(settings.integerValue(SettingsKeys::apiServerPort), 8787);
    settings.set("other", 1);
    EXPECT_EQ(readFile(file).find("apiServerPort"), std::string::npos);
    EXPECT_FALSE(settings.persisted(SettingsKeys::apiServerPort));
}

TEST_F(SettingsStoreTest, SecretsMoveOutOfThePlainFileOnFirstRead) {
    writeFile(file, R"({"openaiAPIKey": "sk-legacy", "kbTopK": 4})");
    auto settings = make();
    EXPECT_EQ(settings.string(SettingsKeys::openaiAPIKey), "sk-legacy");
    EXPECT_EQ(readFile(file).find("sk-legacy"), std::string::npos);
    EXPECT_EQ(secrets->get("openaiAPIKey"), "sk-legacy");
    EXPECT_EQ(settings.string(SettingsKeys::openaiAPIKey), "sk-legacy");
    EXPECT_EQ(SettingsReaders::kbTopK(settings), 4);

    settings.set(SettingsKeys::apiServerAdminKey, "admin-secret");
    EXPECT_EQ(readFile(file).find("admin-secret"), std::string::npos);
    EXPECT_EQ(settings.secret(SettingsKeys::apiServerAdminKey), "admin-secret");
}

TEST_F(SettingsStoreTest, ChangesAreSignalledPerKey) {
    auto settings = make();
    std::vector<std::string> keys;
    settings.changed.connect([&](const std::string& key) { keys.push_back(key); });
    settings.set("a", 1);
    settings.remove("a");
    MainExecutor::shared().drain();
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "a"}));
}

// A value the file cannot take (a text that is not UTF-8, a folder that refuses the write) is
// refused and not in force, and every later change is saved as before.
TEST_F(SettingsStoreTest, AValueThatCannotBeSavedIsRefusedAndLaterChangesAreSaved) {
    {
        auto settings = make();
        ASSERT_TRUE(settings.set("watchFolder", "/home/ada/Inbox"));
        bool threw = false;
        bool saved = true;
        try {
            saved = settings.set("watchFolder", std::string("/home/ada/Posteingang-\xff"));
        } catch (...) {
            threw = true;
        }
        EXPECT_FALSE(threw);
        EXPECT_FALSE(saved);
        EXPECT_EQ(settings.string("watchFolder"), "/home/ada/Inbox");
        EXPECT_TRUE(settings.set("port", 9000));
    }
    auto reopened = make();
    EXPECT_EQ(reopened.string("watchFolder"), "/home/ada/Inbox");
    EXPECT_EQ(reopened.integerValue("port"), 9000);

    writeFile(folder / "blocker", "a file where a folder should be");
    SettingsStore refused(folder / "blocker" / "settings.json", secrets);
    std::vector<std::string> keys;
    refused.changed.connect([&](const std::string& key) { keys.push_back(key); });
    EXPECT_FALSE(refused.set("port", 9100));
    EXPECT_EQ(refused.object("port"), std::nullopt);
    MainExecutor::shared().drain();
    EXPECT_TRUE(keys.empty());
}

TEST(SettingsKeysTest, OnlyTwoKeysDifferFromTheirNames) {
    EXPECT_EQ(SettingsKeys::provider, "llmProvider");
    EXPECT_EQ(SettingsKeys::cloudAutoDownload, "cloudAutoDownloadOriginals");
    EXPECT_EQ(SettingsKeys::kbTopK, CoreSettingsKeys::topK);
    EXPECT_EQ(SettingsKeys::preventSleep, "preventSleep");
}

}  // namespace
}  // namespace kelvane
