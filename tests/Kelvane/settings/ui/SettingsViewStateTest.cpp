/*
 * Checks the settings window's view state against a real store in a temporary folder. A value set
 * through a view travels to the settings file, or for an access key to the secret store, and is
 * read back through the store or through a second view. Test results and model lists live in the
 * view's transient part and end with it. Each test builds the fixture first and the view after it,
 * because the view works on the fixture's store.
 */
#include "Kelvane/models/CuratedMLXModel.h"
#include "Kelvane/settings/ui/SettingsViewState.h"
#include "tests/Kelvane/settings/ui/SettingsUiFixture.h"

#include <gtest/gtest.h>

using namespace kelvane;
using namespace kelvane::testing;
using K = SettingsKeys;

namespace {

TEST(SettingsViewState, EmptySettingsShowTheWindowsDefaults) {
    SettingsUiFixture f;
    SettingsViewState view(f.settings);
    struct Case {
        std::string_view key;
        nlohmann::json value;
    };
    // The expected values are JSON, so the type counts as well as the content: a port returned as
    // the text "8787" would not equal the number 8787.
    const Case cases[] = {
        {K::provider, "localMLX"},
        {K::ollamaURL, "http://localhost:11434"},
        {K::ollamaModel, "llama3"},
        {K::lmstudioURL, "http://localhost:1234"},
        {K::lmstudioModel, "local-model"},
        {K::openrouterModel, "meta-llama/llama-3.3-70b-instruct"},
        {K::openrouterAllowFallbacks, true},
        {K::openaiModel, "gpt-5"},
        {K::anthropicModel, "claude-sonnet-5-5"},
        {K::openaiAPIKey, ""},
        {K::sendImageToLLM, false},
        {K::apiServerPort, 8787},
        {K::apiServerEnabled, false},
        {K::notificationsEnabled, true},
        {K::sidecarFormat, "none"},
        {K::mlxModelID, CuratedMLXModel::defaultText().id},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key));
        EXPECT_EQ(view.value(c.key), c.value);
    }
    // Only the placeholder is looked for, so the rest of the template can be reworded without
    // touching this test.
    EXPECT_NE(view.text(K::pdfPromptTemplate).find("{{DOKUMENTTEXT}}"), std::string::npos);
    EXPECT_FALSE(view.transient().tagRules.empty());
    EXPECT_FALSE(view.transient().isTesting);
    EXPECT_FALSE(view.transient().testResult);
    EXPECT_FALSE(view.transient().connectionCheckPending);

    // The page shows the local model's picker in the provider's place.
    LanguageModelPageModel page(view, f.services());
    // The default provider, localMLX, counts neither as the stored on-device choice nor as one
    // with a server address or extra parameters.
    EXPECT_EQ(page.provider(), LLMProvider::localMLX);
    EXPECT_FALSE(page.onDeviceStored());
    EXPECT_FALSE(page.showsExtraParameters());
    EXPECT_FALSE(page.serverURLKey());
}

// The two readers treat a foreign type differently. flag() does not parse the string "false" and
// gives its default, true; text() turns the number 42 into "42" and does not fall back to
// "llama3".
TEST(SettingsViewState, StoredValuesOfAnotherTypeReadAsTheDefault) {
    SettingsUiFixture f;
    f.settings.set(K::openrouterAllowFallbacks, "false");
    f.settings.set(K::ollamaModel, 42);
    SettingsViewState view(f.settings);
    EXPECT_TRUE(view.flag(K::openrouterAllowFallbacks));
    EXPECT_EQ(view.text(K::ollamaModel), "42");
}

TEST(SettingsViewState, ATypedKeyGoesToTheSecretStoreAndNeverToTheFile) {
    SettingsUiFixture f;
    const std::string key = "sk-or-abcdef0123456789";
    {
        // The first view ends with this block, so what is read afterwards must come from the store
        // and not from a value the view still holds.
        SettingsViewState view(f.settings);
        view.setText(K::openrouterAPIKey, key);
        EXPECT_EQ(view.text(K::openrouterAPIKey), key);
    }
    EXPECT_EQ(f.settings.secret(K::openrouterAPIKey), key);
    EXPECT_FALSE(f.settings.persisted(K::openrouterAPIKey));
    // The key is the only value set here, so the settings file may never have been created.
    if (std::filesystem::exists(f.folder / "settings.json")) {
        EXPECT_EQ(readFile(f.folder / "settings.json").find(key), std::string::npos);
    }
    SettingsViewState again(f.settings);
    EXPECT_EQ(again.text(K::openrouterAPIKey), key);
}

// A value the next start would not find is an error in the log, once per run of failed
// writes rather than at every key press, and again when writing fails anew.
TEST(SettingsViewState, AWriteThatDoesNotLastIsLoggedOnce) {
    struct Case {
        std::string_view key;
        std::string blocked;
        std::string sentence;
    };
    const Case cases[] = {
        {K::ollamaModel, "settings.json", "The settings could not be saved: the settings file could not be written."},
        {K::openrouterAPIKey, "secrets.json", "The access key could not be saved: the secret store did not take it."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key));
        SettingsUiFixture f;
        SettingsViewState view(f.settings);
        // The sentences go to the process-wide log, not to the fixture's own, so it is emptied for
        // each case to keep earlier entries out of the count.
        LogManager::shared().clear();
        auto errors = [&c] {
            int count = 0;
            for (const auto& entry : LogManager::shared().entries())
                if (entry.level == LogLevel::error && entry.message == c.sentence) ++count;
            return count;
        };
        const auto blocked = f.folder / c.blocked;
        // Puts a directory where the file belongs, which no file can replace. Unlike
        // `refusedWith`, this works for the secret store too, and it does not depend on the user's
        // permissions.
        auto block = [&] {
            std::filesystem::remove(blocked);
            std::filesystem::create_directory(blocked);
        };
        view.setText(c.key, "written");
        EXPECT_EQ(errors(), 0);
        block();
        view.setText(c.key, "a");
        view.setText(c.key, "ab");
        // Two refused writes, "a" and "ab", belong to one run and give one entry.
        EXPECT_EQ(errors(), 1);
        std::filesystem::remove(blocked);
        // A write that lasts adds no entry but ends the run, so the refusal of "abcd" below counts
        // as new and brings the total to 2.
        view.setText(c.key, "abc");
        EXPECT_EQ(errors(), 1);
        EXPECT_EQ(f.settings.string(c.key), "abc");
        block();
        view.setText(c.key, "abcd");
        EXPECT_EQ(errors(), 2);
    }
}

TEST(SettingsViewState, TransientStateStartsAfreshWithEachWindow) {
    SettingsUiFixture f;
    {
        SettingsViewState view(f.settings);
        view.update([](SettingsViewState::Transient& t) {
            t.testResult = "\u2705 Connection successful. Response: OK";
            t.availableModels = {"a"};
        });
    }
    // Built on the same store as the first view, so anything transient that had been saved would
    // show up here.
    SettingsViewState view(f.settings);
    EXPECT_FALSE(view.transient().testResult);
    EXPECT_TRUE(view.transient().availableModels.empty());
}

}  // namespace
