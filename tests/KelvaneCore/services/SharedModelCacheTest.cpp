/*
 * Exercises the process-wide choice between the app's own model cache and a shared one. A typical
 * test lays files in a temporary folder, passes both paths to activate, then checks the directory
 * reported, the HF_HUB_CACHE variable, the files moved and the lines caught through CoreLog::sink.
 * The chosen folder, the environment and the sink outlive a single test object, so the fixture
 * resets them on both sides of a test. The Hugging Face token takes a separate path: applyToken
 * reads it from the settings and hubToken hands it out.
 */
#include "KelvaneCore/services/SharedModelCache.h"

#include "KelvaneCore/services/CoreServices.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace fs = std::filesystem;

namespace kelvane {
namespace {

using kelvane::testing::writeFile;

class SharedModelCacheTest : public ::testing::Test {
protected:
    // Declared first because the initialisers below build their paths from it, and members are
    // initialised in declaration order.
    fs::path root = kelvane::testing::makeTempFolder("kelvane-models");
    // A file inside the temporary folder holds the secrets, so setSecret in a test leaves nothing
    // behind once that folder is removed.
    std::shared_ptr<platform::SecretStore> secrets = std::make_shared<platform::FileSecretStore>(root / "secrets.json");
    SettingsStore settings{root / "settings.json", secrets};
    LogManager log{root / "log", "test.logfile"};
    // The two levels above "hub" matter to the clean-up test: "huggingface" goes together with an
    // emptied cache, "kelvane" stays.
    fs::path own = root / "cache" / "kelvane" / "huggingface" / "hub";
    fs::path shared = root / "data" / "oskadel-aimodels" / "huggingface" / "hub";
    std::vector<std::pair<std::string, std::string>> lines;

    void SetUp() override {
        ::unsetenv("HF_HUB_CACHE");
        ::unsetenv("HF_TOKEN");
        // The choice is static state, so one left by an earlier test in the same process would
        // otherwise show through here.
        SharedModelCache::resetForTesting();
        // The sink captures this fixture, which is why TearDown has to clear it before the object
        // is destroyed.
        CoreLog::sink = [this](const std::string& tag, const std::string& message) {
            lines.emplace_back(tag, message);
        };
    }
    void TearDown() override {
        CoreLog::sink = nullptr;
        SharedModelCache::resetForTesting();
        ::unsetenv("HF_HUB_CACHE");
        log.flush();  // the log writes on its own queue; let it finish before the folder goes
        // The overload taking an error code does not throw on a file system error, so a failed
        // clean-up cannot fail a test that has passed.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    // getenv returns null for a variable that is not set, and a string must not be built from
    // null. The marker also keeps "not set" distinct from "set to nothing".
    std::string hubCache() const {
        const char* value = std::getenv("HF_HUB_CACHE");
        return value ? value : "<unset>";
    }
};

TEST_F(SharedModelCacheTest, TokenIsTrimmedAndNeverExported) {
    // No stored value means the setting is removed altogether; no token means that hubToken() has
    // to come back empty.
    struct Case {
        std::optional<std::string> stored;
        std::optional<std::string> token;
    };
    // The bytes C2 A0 are a no-break space in UTF-8, so trimming has to know more than ASCII white
    // space. Blanks inside a token survive: "hf_a b" comes back whole.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt}, {"", std::nullopt},       {"   ", std::nullopt},  {" \t\n", std::nullopt},
        {"\xC2\xA0", std::nullopt},   {"  hf_abc  ", "hf_abc"}, {"hf_abc\n", "hf_abc"}, {"hf_a b", "hf_a b"},
    };
    for (const auto& c : cases) {
        if (c.stored)
            EXPECT_TRUE(settings.setSecret(SettingsKeys::huggingFaceToken, *c.stored));
        else
            settings.remove(SettingsKeys::huggingFaceToken);
        SharedModelCache::applyToken(settings);
        EXPECT_EQ(SharedModelCache::hubToken(), c.token) << c.stored.value_or("<unset>");
        // Child processes inherit environment variables, so this one has to stay unset even while
        // a token is held.
        EXPECT_EQ(std::getenv("HF_TOKEN"), nullptr);
    }
    // Clearing the token takes effect at once.
    EXPECT_TRUE(settings.setSecret(SettingsKeys::huggingFaceToken, "hf_x"));
    SharedModelCache::applyToken(settings);
    ASSERT_TRUE(SharedModelCache::hubToken());
    // The table above runs its cases without a token first, so this is the step that goes from a
    // held token back to none.
    EXPECT_TRUE(settings.setSecret(SettingsKeys::huggingFaceToken, ""));
    SharedModelCache::applyToken(settings);
    EXPECT_FALSE(SharedModelCache::hubToken());
}

TEST_F(SharedModelCacheTest, WithoutAContainerTheOwnCacheIsUsed) {
    // The second member is the shared folder; nullopt stands for having no container to share.
    SharedModelCache::activate({own, std::nullopt}, settings, log);
    EXPECT_FALSE(SharedModelCache::isShared());
    EXPECT_EQ(SharedModelCache::directory(), own);
    EXPECT_EQ(hubCache(), "<unset>");
    // ASSERT ends the test here on a wrong count, before lines[0] could be read out of range.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], (std::pair<std::string, std::string>{
                            "Model cache", "App Group container unavailable – using " + own.string()}));
}

TEST_F(SharedModelCacheTest, AFolderThatCannotBeCreatedFallsBack) {
    // A regular file in the middle of the path makes creating the folder fail for root as well,
    // which permission bits would not.
    writeFile(root / "data" / "blocker", "a file where a folder should be");
    SharedModelCache::activate({own, root / "data" / "blocker" / "hub"}, settings, log);
    EXPECT_FALSE(SharedModelCache::isShared());
    EXPECT_EQ(hubCache(), "<unset>");
    ASSERT_EQ(lines.size(), 1u);
    // Searching backwards from position 0 is a prefix test. What stands between the brackets is
    // left out of the comparison; just the two ends of the message are fixed.
    EXPECT_EQ(lines[0].second.rfind("Shared folder could not be created (", 0), 0u);
    EXPECT_NE(lines[0].second.find(") – using " + own.string()), std::string::npos);
}

// Folder "a" exists on both sides and stays where it is, "b" is missing from the shared side and
// moves whole, so the count reported is 1.
TEST_F(SharedModelCacheTest, MovesOnlyWhatTheSharedFolderLacks) {
    writeFile(own / "a" / "old", "own a");
    writeFile(own / "b" / "blobs" / "x", "own b");
    writeFile(shared / "a" / "new", "shared a");
    SharedModelCache::activate({own, shared}, settings, log);
    EXPECT_TRUE(SharedModelCache::isShared());
    EXPECT_EQ(SharedModelCache::directory(), shared);
    EXPECT_EQ(hubCache(), shared.string());
    EXPECT_TRUE(fs::exists(shared / "b" / "blobs" / "x"));
    EXPECT_TRUE(fs::exists(own / "a" / "old"));
    // The two versions of "a" are not merged: the shared one keeps just its own file.
    EXPECT_FALSE(fs::exists(shared / "a" / "old"));
    // The leftover "a" keeps the own cache from being empty, so it is not removed.
    EXPECT_TRUE(fs::exists(own));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].second, "Moved 1 model folder to " + shared.string());
    // Entries are written on the log's own queue, so they can be counted reliably only after a
    // flush.
    log.flush();
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(log.entries()[0].message,
              "Downloaded models moved to the shared model folder – other oskadel apps can use them from there "
              "without downloading again.");
}

TEST_F(SharedModelCacheTest, AnEmptiedOwnCacheIsRemovedWithItsParent) {
    writeFile(own / "models--a" / "f", "1");
    // A hidden plain file moves too and is counted as a model folder, hence 2 in the message
    // below. Left behind, it would keep the own cache from being removed.
    writeFile(own / ".hidden", "2");
    SharedModelCache::activate({own, shared}, settings, log);
    EXPECT_TRUE(fs::exists(shared / "models--a" / "f"));
    EXPECT_TRUE(fs::exists(shared / ".hidden"));
    EXPECT_FALSE(fs::exists(own));
    EXPECT_FALSE(fs::exists(own.parent_path()));
    EXPECT_TRUE(fs::exists(own.parent_path().parent_path()));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].second, "Moved 2 model folders to " + shared.string());
}

TEST_F(SharedModelCacheTest, NoOwnCacheMovesNothingAndLogsNothing) {
    SharedModelCache::activate({own, shared}, settings, log);
    EXPECT_TRUE(SharedModelCache::isShared());
    // The shared folder is created even though there is nothing to move into it.
    EXPECT_TRUE(fs::is_directory(shared));
    EXPECT_EQ(hubCache(), shared.string());
    EXPECT_TRUE(lines.empty());
    log.flush();
    EXPECT_TRUE(log.entries().empty());
}

TEST_F(SharedModelCacheTest, DefaultFoldersAreHostIndependent) {
    kelvane::testing::TempHome home;
    EXPECT_EQ(*SharedModelCache::sharedCacheDirectory(),
              home.path() / "data" / "oskadel-aimodels" / "huggingface" / "hub");
    EXPECT_EQ(SharedModelCache::ownCacheDirectory(), home.path() / "cache" / "kelvane" / "huggingface" / "hub");
}

// What reads the model folder before the start-up has chosen it (the window's model chip, a
// verb's status) finds the models where they are: in the shared folder once it exists.
TEST_F(SharedModelCacheTest, BeforeItIsChosenTheFolderIsWhereTheModelsAre) {
    kelvane::testing::TempHome home;
    // Both defaults are resolved while TempHome is in force, so they lie below its folder and the
    // loop can delete them freely.
    const fs::path ownHere = SharedModelCache::ownCacheDirectory();
    const fs::path sharedHere = *SharedModelCache::sharedCacheDirectory();
    // The first member labels a failure, the second lists folders to create, and the third is the
    // answer wanted before activate has run.
    struct Case {
        const char* setup;
        std::vector<fs::path> made;
        fs::path expected;
    };
    const std::vector<Case> cases = {
        {"no folder yet", {}, ownHere},
        {"only the own cache", {ownHere / "models--a--b"}, ownHere},
        {"the shared folder", {sharedHere / "models--a--b"}, sharedHere},
        {"both", {ownHere / "models--c--d", sharedHere / "models--a--b"}, sharedHere},
    };
    for (const auto& c : cases) {
        // The previous pass leaves a shared folder behind. Without this removal "only the own
        // cache" would find it and answer with the shared path.
        std::error_code ignored;
        fs::remove_all(ownHere, ignored);
        fs::remove_all(sharedHere, ignored);
        for (const auto& folder : c.made) fs::create_directories(folder);
        SharedModelCache::resetForTesting();
        EXPECT_EQ(SharedModelCache::directory(), c.expected) << c.setup;
        // Once chosen it is the shared folder, and what the own cache held has moved there.
        SharedModelCache::activate({ownHere, sharedHere}, settings, log);
        EXPECT_EQ(SharedModelCache::directory(), sharedHere) << c.setup;
        // A moved model keeps its folder name, so the last path component is enough to find it on
        // the shared side.
        for (const auto& folder : c.made) EXPECT_TRUE(fs::is_directory(sharedHere / folder.filename())) << c.setup;
    }
}

}  // namespace
}  // namespace kelvane
