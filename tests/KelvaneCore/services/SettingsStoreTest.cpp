/*
 * Checks how a SettingsStore keeps values in a JSON file, hands secrets to a separate store and
 * signals changes, and how SettingsReaders turn stored values into usable ones with defaults and
 * limits. Opening a second store on the same file stands for the next start of the program, so
 * what it returns must come from disk. Signals are looked at only after a drain() of the main
 * executor. The later tests damage the settings or secrets file before opening it, then follow
 * what is reported, copied and still writable.
 */
#include "KelvaneCore/services/SettingsReaders.h"
#include "KelvaneCore/services/SettingsKeys.h"

#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

namespace fs = std::filesystem;

namespace kelvane {
namespace {

using kelvane::testing::readFile;
using kelvane::testing::writeFile;

// The order of the fields matters: file and secrets are built from folder, so folder must be
// declared first. Calling make() again opens a new store on the same two files, which is how the
// tests imitate a restart.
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
    // The two readers treat bad numbers differently. kbTopK is limited to 1 through 20, so 25
    // gives 20 and -3 gives 1, but 0 counts as unset and gives the default 6. erinnerungsMinuten
    // is not limited: anything outside 0 through 1439 gives the default, so 1440 becomes 540, not
    // 1439, and 0 is a valid value.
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
        // The file outlives this round's store, so a value left here would still be there for the
        // next row.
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
    // Names are matched exactly, capitals included: "openai" selects the cloud provider, while
    // "OpenAI" falls back to localMLX just like an empty text or the number 3.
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
    // A number stored as text is not converted: "0.9" counts as unusable and the default 0.3 stays
    // in force, whereas the real number 0.55 is taken.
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
    // A format the reader does not know is stored but read back as "none".
    settings.set(SettingsKeys::sidecarFormat, "xml");
    EXPECT_EQ(SettingsReaders::sidecarFormat(settings), "none");
    EXPECT_TRUE(SettingsReaders::spotlightEnabled(settings));
    settings.set(SettingsKeys::spotlightEnabled, false);
    EXPECT_FALSE(SettingsReaders::spotlightEnabled(settings));
    EXPECT_EQ(SettingsReaders::ollamaModel(settings), "llama3");
}

TEST_F(SettingsStoreTest, ValuesKeepTheirJSONTypeAcrossReopen) {
    {
        // The inner scope ends the first store, so the types checked below come from the file and
        // not from its memory. The Boolean false and the text "false" must stay distinct, since
        // the typed readers treat them differently.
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
    // Mode 0600 lets the owner read and write and gives group and others nothing.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SettingsStoreTest, RegisteredDefaultsAreNeverWritten) {
    auto settings = make();
    SettingsReaders::registerLaunchDefaults(settings);
    EXPECT_TRUE(settings.boolValue(SettingsKeys::notificationsEnabled));
    EXPECT_EQ(settings.integerValue(SettingsKeys::apiServerPort), 8787);
    // Any ordinary change makes the store write its file; without one, the search below would have
    // no written file to look through.
    settings.set("other", 1);
    EXPECT_EQ(readFile(file).find("apiServerPort"), std::string::npos);
    EXPECT_FALSE(settings.persisted(SettingsKeys::apiServerPort));
}

TEST_F(SettingsStoreTest, SecretsMoveOutOfThePlainFileOnFirstRead) {
    // A plain settings file that still holds a key. The first read must return the key, move it to
    // the secret store and take it out of this file; the second read then has to find it in its
    // new place. The ordinary value kbTopK stays behind.
    writeFile(file, R"({"openaiAPIKey": "sk-legacy", "kbTopK": 4})");
    auto settings = make();
    EXPECT_EQ(settings.string(SettingsKeys::openaiAPIKey), "sk-legacy");
    EXPECT_EQ(readFile(file).find("sk-legacy"), std::string::npos);
    EXPECT_EQ(secrets->get("openaiAPIKey"), "sk-legacy");
    EXPECT_EQ(settings.string(SettingsKeys::openaiAPIKey), "sk-legacy");
    EXPECT_EQ(SettingsReaders::kbTopK(settings), 4);

    // The ordinary set() must recognise a secret key by its name and keep the value out of the
    // plain file, so callers need not choose the right store themselves.
    settings.set(SettingsKeys::apiServerAdminKey, "admin-secret");
    EXPECT_EQ(readFile(file).find("admin-secret"), std::string::npos);
    EXPECT_EQ(settings.secret(SettingsKeys::apiServerAdminKey), "admin-secret");
}

TEST_F(SettingsStoreTest, ChangesAreSignalledPerKey) {
    auto settings = make();
    std::vector<std::string> keys;
    settings.changed.connect([&](const std::string& key) { keys.push_back(key); });
    settings.set("a", 1);
    struct stat written {};
    ASSERT_EQ(::stat(file.c_str(), &written), 0);
    // The same value again changes nothing: no signal, and the file is not written anew.
    EXPECT_TRUE(settings.set("a", 1));
    struct stat again {};
    ASSERT_EQ(::stat(file.c_str(), &again), 0);
    // An equal inode number shows that no new file has taken the old one's place.
    EXPECT_EQ(again.st_ino, written.st_ino);
    settings.remove("a");
    MainExecutor::shared().drain();
    // One signal is from the first set and one from the remove; the repeated set adds none.
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "a"}));
}

// A value the file cannot take (a text that is not UTF-8, a folder that refuses the write) is
// refused and not in force, and every later change is saved as before.
TEST_F(SettingsStoreTest, AValueThatCannotBeSavedIsRefusedAndLaterChangesAreSaved) {
    {
        auto settings = make();
        ASSERT_TRUE(settings.set("watchFolder", "/home/ada/Inbox"));
        // The byte 0xff never occurs in UTF-8, and nlohmann's dump() throws on such text by
        // default. The flag tells that exception apart from the refusal wanted here, a plain
        // false.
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

    // With a regular file as its parent, settings.json cannot be created. Unlike missing write
    // permission, this stops root as well.
    writeFile(folder / "blocker", "a file where a folder should be");
    SettingsStore refused(folder / "blocker" / "settings.json", secrets);
    std::vector<std::string> keys;
    refused.changed.connect([&](const std::string& key) { keys.push_back(key); });
    EXPECT_FALSE(refused.set("port", 9100));
    EXPECT_EQ(refused.object("port"), std::nullopt);
    // Drained so that a signal wrongly queued by the refused change would show up in keys.
    MainExecutor::shared().drain();
    EXPECT_TRUE(keys.empty());
}

TEST(SettingsKeysTest, OnlyTwoKeysDifferFromTheirNames) {
    // Values are saved under these texts, so changing one would leave the values already on disk
    // unread.
    EXPECT_EQ(SettingsKeys::provider, "llmProvider");
    EXPECT_EQ(SettingsKeys::cloudAutoDownload, "cloudAutoDownloadOriginals");
    EXPECT_EQ(SettingsKeys::kbTopK, CoreSettingsKeys::topK);
    EXPECT_EQ(SettingsKeys::preventSleep, "preventSleep");
}

}  // namespace
}  // namespace kelvane

namespace kelvane {
namespace {

using kelvane::testing::readFile;
using kelvane::testing::writeFile;

// A settings or keys file the program cannot read is never replaced for that: a damaged one
// is kept beside it before anything is written, one it cannot open is not written at all, and
// either is said in one sentence naming the file.
TEST(SettingsStoreUnreadableTest, AFileThatDoesNotReadIsKeptAndSaid) {
    // With keptAside the damaged bytes are copied to a second file and later changes are saved;
    // with leftAlone there is no copy and later changes are refused.
    enum class Then { keptAside, leftAlone };
    struct Damage {
        const char* name;
        std::function<void(const fs::path&)> make;
        Then then;
        std::string why;
    };
    const std::string settings =
        R"({"llmProvider": "lmstudio", "lmstudioModel": "qwen", "hasCompletedOnboarding": true)";
    const std::vector<Damage> damages = {
        {"one trailing comma", [&](const fs::path& f) { writeFile(f, settings + ",\n}"); }, Then::keptAside,
         "not valid JSON at line 2"},
        {"garbage", [](const fs::path& f) { writeFile(f, "\x01\x02 not settings \xff"); }, Then::keptAside,
         "not valid JSON"},
        {"not an object", [](const fs::path& f) { writeFile(f, "[1, 2]"); }, Then::keptAside, "holds no object"},
        {"no permission to read",
         [&](const fs::path& f) {
             writeFile(f, settings + "}");
             ::chmod(f.c_str(), 0);
         },
         Then::leftAlone, "Permission denied"},
        // What root cannot read either: a folder where the file should be.
        {"a folder at its name",
         [](const fs::path& f) {
             fs::create_directories(f);
             writeFile(f / "inside", "x");
         },
         Then::leftAlone, "cannot be read"},
    };
    for (const auto& damage : damages) {
        // The same damage is tried on the settings file and on the secrets file. The other of the
        // two does not exist in that round, and a file that is absent is no problem to report, so
        // exactly one sentence is expected.
        for (const char* which : {"settings", "keys"}) {
            SCOPED_TRACE(std::string(damage.name) + ", " + which);
            // Read permissions do not hold for root: that case is the folder's then.
            if (damage.why == "Permission denied" && ::geteuid() == 0) continue;
            const fs::path folder = kelvane::testing::makeTempFolder("kelvane-unreadable");
            const fs::path settingsFile = folder / "com.oskadel.kelvane.json";
            const fs::path keysFile = folder / "secrets.json";
            const bool keys = std::string(which) == "keys";
            const fs::path damaged = keys ? keysFile : settingsFile;
            damage.make(damaged);
            // Takes the bytes before the store opens the file, for comparison later. The mode is
            // raised for this read and, in the permission case, set back to 0 so that the store
            // still meets an unreadable file. A folder has no bytes and is represented by an empty
            // text.
            const auto before = [&] {
                ::chmod(damaged.c_str(), 0600);
                const std::string bytes = fs::is_directory(damaged) ? "" : readFile(damaged);
                if (damage.why == "Permission denied") ::chmod(damaged.c_str(), 0);
                return bytes;
            }();

            SettingsStore store(settingsFile, std::make_shared<platform::FileSecretStore>(keysFile));
            const auto problems = store.readProblems();
            ASSERT_EQ(problems.size(), 1u);
            EXPECT_NE(problems[0].find(damaged.string()), std::string::npos) << problems[0];
            EXPECT_NE(problems[0].find(damage.why), std::string::npos) << problems[0];
            fs::path copy = damaged;
            // The += operator extends the file name itself, giving for example
            // secrets.json.unreadable in the same folder, where /= would look for a file beneath
            // it.
            copy += ".unreadable";
            if (damage.then == Then::keptAside) {
                EXPECT_NE(problems[0].find(copy.string()), std::string::npos) << problems[0];
                EXPECT_EQ(readFile(copy), before);
            } else {
                EXPECT_FALSE(fs::exists(copy));
            }

            // A change afterwards: written over a damaged file only with its copy kept, never
            // over one that could not be opened.
            const bool written = keys ? store.setSecret(SettingsKeys::apiServerKey, "k-123")
                                      : store.set(SettingsKeys::lmstudioURL, "http://127.0.0.1:1234");
            // Saving must succeed exactly when a copy was kept, so the return value tells the
            // caller whether the change is on disk.
            EXPECT_EQ(written, damage.then == Then::keptAside);
            if (damage.then == Then::keptAside) {
                EXPECT_EQ(readFile(copy), before) << "the copy stays as it was";
                // A second start finds the file good again and says nothing.
                SettingsStore again(settingsFile, std::make_shared<platform::FileSecretStore>(keysFile));
                EXPECT_TRUE(again.readProblems().empty());
            } else {
                ::chmod(damaged.c_str(), 0600);
                EXPECT_EQ(fs::is_directory(damaged) ? "" : readFile(damaged), before) << "the file is left as it was";
            }
            ::chmod(damaged.c_str(), 0700);
            // The mode set just before is needed for the folder case: under 0600 its owner could
            // not search it, and removing its contents would fail for anyone but root.
            fs::remove_all(folder);
        }
    }
}

// The same damaged bytes at every start keep one copy; other damage later gets a copy of its own.
TEST(SettingsStoreUnreadableTest, OneCopyPerDamage) {
    const fs::path folder = kelvane::testing::makeTempFolder("kelvane-unreadable");
    const fs::path file = folder / "com.oskadel.kelvane.json";
    writeFile(file, "{\"a\": 1,}");
    // Each round opens a new store on unchanged bytes, like two starts in a row. Reading the
    // problems does not repair the file, so the second start meets the same damage.
    for (int start = 0; start < 2; ++start) SettingsStore(file, nullptr).readProblems();
    writeFile(file, "{\"b\": 2,}");
    const auto said = SettingsStore(file, nullptr).readProblems();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("com.oskadel.kelvane.json.unreadable-2"), std::string::npos) << said[0];
    EXPECT_EQ(readFile(folder / "com.oskadel.kelvane.json.unreadable"), "{\"a\": 1,}");
    EXPECT_EQ(readFile(folder / "com.oskadel.kelvane.json.unreadable-2"), "{\"b\": 2,}");
    // Had the second start made a copy of its own, that would have taken the name ending in -2 and
    // the new damage would have gone to -3.
    EXPECT_FALSE(fs::exists(folder / "com.oskadel.kelvane.json.unreadable-3"));
    fs::remove_all(folder);
}

}  // namespace
}  // namespace kelvane
