// The first-run assistant's view-model without a display: pages, the model choice and what it
// stores, the recommended model card against a scripted download, and the REST API and sample
// offer of the last page.
#include "tests/Kelvane/onboarding/ui/OnboardingFixture.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

using K = SettingsKeys;
using Category = OnboardingViewModel::Category;
using Step = OnboardingViewModel::Step;
using testing::drainUntil;

class OnboardingViewModelTest : public testing::OnboardingFixture {
protected:
    std::unique_ptr<OnboardingViewModel> model;
    void SetUp() override {
        OnboardingFixture::SetUp();
        reopen();
    }
    void TearDown() override {
        model.reset();
        OnboardingFixture::TearDown();
    }
    void reopen() { model = std::make_unique<OnboardingViewModel>(services()); }
    std::optional<std::string> provider() { return settings.string(K::provider); }
};

TEST_F(OnboardingViewModelTest, ANewAssistantStartsAtTheWelcomePageWithTheRecommendedModelAndWritesNothing) {
    EXPECT_EQ(OnboardingViewModel::recommendedModel().id, "Qwen/Qwen3-VL-8B-Instruct-GGUF");
    EXPECT_EQ(model->step(), Step::welcome);
    EXPECT_EQ(model->category(), Category::localMLX);
    EXPECT_EQ(model->sampleAudience(), DemoAudience::business);
    EXPECT_TRUE(model->useOllama());
    EXPECT_FALSE(model->showMoreOptions());
    EXPECT_TRUE(model->createSamples());
    EXPECT_FALSE(model->samplesAvailable()) << "until the database answered";
    model->shown();
    EXPECT_FALSE(model->samplesAvailable());
    ASSERT_TRUE(drainUntil([&] { return model->samplesAvailable(); }));
    EXPECT_FALSE(settings.persisted(K::mlxModelID).has_value()) << "nothing is written until a page writes it";
    EXPECT_FALSE(settings.persisted(K::provider).has_value());

    *fresh = false;
    reopen();
    bool answered = false;
    QObject::connect(model.get(), &OnboardingViewModel::changed, [&] { answered = true; });
    model->shown();
    ASSERT_TRUE(drainUntil([&] { return answered; }));
    EXPECT_FALSE(model->samplesAvailable()) << "a database with documents";
}

TEST_F(OnboardingViewModelTest, AnAssistantOpenedAgainStartsOverWhateverProviderIsStored) {
    for (const char* stored :
         {"ollama", "lmstudio", "openrouter", "openai", "anthropic", "localMLX", "appleIntelligence"}) {
        SCOPED_TRACE(stored);
        settings.set(K::provider, std::string(stored));
        reopen();
        model->getStarted();
        EXPECT_EQ(model->category(), Category::localMLX);
        EXPECT_TRUE(model->useOllama());
        EXPECT_FALSE(model->showMoreOptions());
        EXPECT_EQ(provider(), stored) << "nothing is written before Continue";
    }
}

TEST_F(OnboardingViewModelTest, TheModelPageStoresOnlyTheProviderAndOnlyWhenContinuing) {
    struct Case {
        const char* what;
        std::optional<std::string> before;
        std::function<void(OnboardingViewModel&)> choose;
        bool skip;
        std::optional<std::string> after;
    };
    const std::vector<Case> cases = {
        // Opened again, the step starts over on the marked local model: Continue stores it.
        {"Continue stores the marked local model over a cloud provider", "openai", [](auto&) {}, false, "localMLX"},
        {"Continue stores the marked local model over a server", "lmstudio", [](auto&) {}, false, "localMLX"},
        {"Continue with nothing set takes the local model", std::nullopt, [](auto&) {}, false, "localMLX"},
        {"skipping leaves it unset", std::nullopt, [](auto&) {}, true, std::nullopt},
        {"skipping leaves an old value", "appleIntelligence", [](auto& m) { m.setCategory(Category::openai); }, true,
         "appleIntelligence"},
        {"Ollama", std::nullopt, [](auto& m) { m.setCategory(Category::server); }, false, "ollama"},
        {"LM Studio", std::nullopt,
         [](auto& m) {
             m.setCategory(Category::server);
             m.setUseOllama(false);
         },
         false, "lmstudio"},
        {"a cloud choice with an empty key", std::nullopt, [](auto& m) { m.setCategory(Category::anthropic); }, false,
         "anthropic"},
        {"folding keeps a choice", std::nullopt,
         [](auto& m) {
             m.setShowMoreOptions(true);
             m.setCategory(Category::openrouter);
             m.setShowMoreOptions(false);
         },
         false, "openrouter"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.before)
            settings.set(K::provider, *c.before);
        else
            settings.remove(K::provider);
        settings.remove(K::mlxModelID);
        reopen();
        model->getStarted();
        ASSERT_EQ(model->step(), Step::model);
        c.choose(*model);
        if (c.skip)
            model->continueWithoutModel();
        else
            model->continueWithModel();
        EXPECT_EQ(model->step(), Step::api);
        EXPECT_EQ(provider(), c.after);
        // Only the local choice names its model: the one its card shows.
        EXPECT_EQ(settings.persisted(K::mlxModelID).has_value(), !c.skip && c.after == "localMLX");
        model->backToModel();
        model->backToWelcome();
        model->getStarted();
        EXPECT_EQ(model->step(), Step::model);
    }
    EXPECT_TRUE(events.empty()) << "no page ends the assistant";
}

TEST_F(OnboardingViewModelTest, ContinuingWithTheLocalChoiceStoresTheModelItsCardShows) {
    const std::string card = OnboardingViewModel::recommendedModel().id;
    struct Case {
        const char* what;
        std::function<void()> before;
        std::optional<std::string> modelAfter;
        bool imagesAfter;
    };
    const std::vector<Case> cases = {
        {"nothing set: the card's model, which sees images", [] {}, card, true},
        {"a local model set before stays",
         [&] {
             settings.set(K::provider, std::string("localMLX"));
             settings.set(K::mlxModelID, std::string("someone/Other-Model-GGUF"));
             settings.set(K::sendImageToLLM, false);
         },
         "someone/Other-Model-GGUF", false},
        {"a model folder set before stays, its image setting too",
         [&] {
             settings.set(K::mlxModelSource, std::string("local"));
             settings.set(K::sendImageToLLM, false);
         },
         std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (auto key : {K::provider, K::mlxModelID, K::mlxModelIsVision, K::sendImageToLLM, K::mlxModelSource})
            settings.remove(key);
        c.before();
        reopen();
        model->getStarted();
        ASSERT_EQ(model->category(), Category::localMLX);
        ASSERT_TRUE(model->cardSelected()) << "the card shows marked";
        model->continueWithModel();
        EXPECT_EQ(provider(), "localMLX");
        EXPECT_EQ(settings.string(K::mlxModelID), c.modelAfter);
        EXPECT_EQ(settings.boolValue(K::sendImageToLLM), c.imagesAfter);
    }
}

TEST_F(OnboardingViewModelTest, TheServerURLAndTheKeysAreBoundToTheirOwnSettings) {
    model->getStarted();
    EXPECT_FALSE(model->showsSettingsHint()) << "no hint for the local model";
    model->setShowMoreOptions(true);
    model->setCategory(Category::server);
    EXPECT_TRUE(model->showsServerConfig());
    EXPECT_TRUE(model->showsSettingsHint());
    EXPECT_EQ(model->serverURL(), "http://localhost:11434");
    model->setServerURL("http://10.0.0.2:11434");
    model->setUseOllama(false);
    EXPECT_EQ(model->serverURL(), "http://localhost:1234");
    model->setServerURL("http://127.0.0.1:4321");
    model->setUseOllama(true);
    EXPECT_EQ(model->serverURL(), "http://10.0.0.2:11434") << "switching back shows the Ollama URL unchanged";
    EXPECT_EQ(settings.string(K::lmstudioURL), "http://127.0.0.1:4321");
    EXPECT_FALSE(provider().has_value()) << "switching the segment stores no provider";
    model->setServerURL("");
    EXPECT_EQ(settings.string(K::ollamaURL), "");
    EXPECT_EQ(model->serverURL(), "");
    EXPECT_EQ(model->serverPlaceholder(), "http://localhost:11434");

    const struct {
        Category category;
        std::string_view key;
        const char* placeholder;
    } clouds[] = {{Category::openrouter, K::openrouterAPIKey, "sk-or-\u2026"},
                  {Category::openai, K::openaiAPIKey, "sk-\u2026"},
                  {Category::anthropic, K::anthropicAPIKey, "sk-ant-\u2026"}};
    for (const auto& c : clouds) {
        model->setCategory(c.category);
        EXPECT_TRUE(model->showsKeyField());
        EXPECT_EQ(model->apiKeyPlaceholder(), c.placeholder);
        EXPECT_EQ(model->apiKey(), "");
        model->setAPIKey(QStringLiteral("typed-") + QString::fromUtf8(c.key.data(), int(c.key.size())));
    }
    model->backToWelcome();
    model->getStarted();
    for (const auto& c : clouds) {
        model->setCategory(c.category);
        EXPECT_EQ(model->apiKey().toStdString(), "typed-" + std::string(c.key)) << "a typed key stays after Back";
        EXPECT_EQ(settings.secret(c.key), "typed-" + std::string(c.key));
        EXPECT_FALSE(settings.persisted(c.key).has_value()) << "the key goes to the secret store only";
    }
    EXPECT_FALSE(provider().has_value());
}

TEST_F(OnboardingViewModelTest, FinishAndOpenSettingsStoresTheProviderFinishesThenOpensTheSettings) {
    model->getStarted();
    model->setCategory(Category::openai);
    model->finishAndOpenSettings();
    EXPECT_EQ(events, (std::vector<std::string>{"complete:openai", "settings"}));
}

TEST_F(OnboardingViewModelTest, TheCardDownloadsTheRecommendedModelAndShowsItsProgress) {
    model->getStarted();
    model->setCategory(Category::openai);
    EXPECT_EQ(model->cardForm(), OnboardingViewModel::CardForm::download);
    EXPECT_EQ(model->downloadButtonText(), "Download now (\u22485 GB)");
    EXPECT_EQ(model->cardDetail(), "Qwen3-VL \u2013 8B (\u22485 GB) \u2013 " +
                                       QString::fromStdString(OnboardingViewModel::recommendedModel().tagline));
    EXPECT_TRUE(model->downloadEnabled());
    EXPECT_FALSE(model->progressText());

    model->downloadRecommended();
    EXPECT_EQ(model->category(), Category::localMLX);
    EXPECT_TRUE(model->cardSelected());
    EXPECT_EQ(settings.string(K::mlxModelID), "Qwen/Qwen3-VL-8B-Instruct-GGUF");
    EXPECT_TRUE(settings.boolValue(K::mlxModelIsVision));
    EXPECT_TRUE(settings.boolValue(K::sendImageToLLM));
    EXPECT_EQ(model->progressText(), "0 %");
    EXPECT_FALSE(model->downloadEnabled());
    preload.waitForCall();
    EXPECT_EQ(preload.ids(), std::vector<std::string>{"Qwen/Qwen3-VL-8B-Instruct-GGUF"});
    preload.report(999, 1000);
    ASSERT_TRUE(drainUntil([&] { return model->progress() >= 0.99; }));
    EXPECT_FALSE(models->downloadBytes());
    EXPECT_EQ(model->progressText(), "99 %") << "cut toward zero; no byte counts yet, so no separator";
    // Bytes on disk give the counts: the separator and the manager's byte text follow.
    testing::writeFile(hub / "models--Qwen--Qwen3-VL-8B-Instruct-GGUF" / "blobs" / "part.incomplete", "12345");
    ASSERT_TRUE(drainUntil([&] { return models->downloadBytes().has_value(); }));
    const auto bytes = *models->downloadBytes();
    EXPECT_EQ(model->progressText(), "99 % \u00B7 " + QString::fromStdString(LocalModelManager::byteProgressText(
                                                          bytes.completed, bytes.total)));

    // Refused: back to the button, the settings kept; skipping leaves the provider alone.
    endDownload([&] { preload.fail(std::make_exception_ptr(std::runtime_error("refused"))); });
    EXPECT_FALSE(model->progressText());
    EXPECT_TRUE(model->downloadEnabled());
    EXPECT_EQ(settings.string(K::mlxModelID), "Qwen/Qwen3-VL-8B-Instruct-GGUF");
    EXPECT_EQ(model->category(), Category::localMLX);
    model->continueWithoutModel();
    EXPECT_FALSE(provider().has_value());
}

TEST_F(OnboardingViewModelTest, AnotherDownloadDisablesTheButtonWithoutAProgressRow) {
    models->download(CuratedMLXModel::all().front().id);
    preload.waitForCall();
    EXPECT_FALSE(model->downloadEnabled());
    EXPECT_FALSE(model->progressText());
    endDownload([&] { preload.succeed(); });
    EXPECT_TRUE(model->downloadEnabled());
}

TEST_F(OnboardingViewModelTest, AModelOnDiskIsASelectableCard) {
    recommendedOnDisk();
    reopen();
    model->setCategory(Category::server);
    EXPECT_EQ(model->cardForm(), OnboardingViewModel::CardForm::select);
    EXPECT_FALSE(model->cardSelected());
    model->selectRecommended();
    EXPECT_TRUE(model->cardSelected());
    EXPECT_EQ(settings.string(K::mlxModelID), "Qwen/Qwen3-VL-8B-Instruct-GGUF");
    EXPECT_TRUE(preload.ids().empty()) << "nothing is downloaded";
}

TEST_F(OnboardingViewModelTest, TheAPIToggleMakesOneKeyAndAppliesEveryChange) {
    struct Case {
        const char* what;
        bool enabledBefore;
        std::optional<std::string> keyBefore;
        std::vector<bool> toggles;
        int keys;
        int applies;
        std::string keyAfter;
    };
    const std::vector<Case> cases = {
        {"reopened with the API on", true, "kelvane-old", {}, 0, 0, "kelvane-old"},
        {"on, off, on without a key",
         false,
         std::nullopt,
         {true, false, true},
         1,
         3,
         "kelvane-" + std::string(48, '1')},
        {"an existing key is kept", false, "kelvane-settings", {true}, 0, 1, "kelvane-settings"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        events.clear();
        keysMade = 0;
        settings.set(K::apiServerEnabled, c.enabledBefore);
        EXPECT_TRUE(settings.setSecret(K::apiServerKey, c.keyBefore.value_or("")));
        reopen();
        model->shown();
        for (bool on : c.toggles) model->setApiServerEnabled(on);
        EXPECT_EQ(keysMade, c.keys);
        EXPECT_EQ(std::count(events.begin(), events.end(), "apply"), c.applies);
        EXPECT_EQ(model->apiServerKey().toStdString(), c.keyAfter);
        EXPECT_EQ(settings.secret(K::apiServerKey), c.keyAfter);
    }
    EXPECT_EQ(model->portText(), "8787");
    settings.set(K::apiServerPort, 12345);
    EXPECT_EQ(model->portText(), "12345") << "plain digits, no grouping";
}

// A secret store that refuses: a typed key is said to be unsaved until one is kept, and the
// API stays off rather than running without a key.
TEST_F(OnboardingViewModelTest, KeysTheSecretStoreRefusesAreSaidToBeUnsaved) {
    const std::string sentence(SettingsStore::secretNotKeptSentence);
    model->shown();
    model->getStarted();
    model->setCategory(Category::openai);
    std::filesystem::create_directory(root / "secrets.json");
    model->setAPIKey(QStringLiteral("sk-typed"));
    EXPECT_EQ(model->keyNotKept().value_or(QString()).toStdString(), sentence);
    EXPECT_EQ(settings.secret(K::openaiAPIKey), std::nullopt);
    model->setApiServerEnabled(true);
    EXPECT_FALSE(model->apiServerEnabled());
    EXPECT_EQ(model->serverKeyNotKept().value_or(QString()).toStdString(), sentence);
    EXPECT_EQ(settings.secret(K::apiServerKey).value_or(""), "");
    std::filesystem::remove(root / "secrets.json");
    model->setAPIKey(QStringLiteral("sk-typed"));
    EXPECT_FALSE(model->keyNotKept());
    EXPECT_EQ(settings.secret(K::openaiAPIKey), "sk-typed");
    model->setApiServerEnabled(true);
    EXPECT_TRUE(model->apiServerEnabled());
    EXPECT_FALSE(model->serverKeyNotKept());
}

TEST_F(OnboardingViewModelTest, StartUsingCreatesSamplesOnlyWhenOfferedAndTicked) {
    struct Case {
        const char* what;
        bool fresh;
        std::function<void(OnboardingViewModel&)> choose;
        std::vector<std::string> events;
    };
    const std::vector<Case> cases = {
        {"business by default", true, [](auto&) {}, {"complete:-", "samples:business"}},
        {"law firm", true, [](auto& m) { m.setSampleAudience(DemoAudience::law); }, {"complete:-", "samples:law"}},
        {"law firm, then unticked",
         true,
         [](auto& m) {
             m.setSampleAudience(DemoAudience::law);
             m.setCreateSamples(false);
         },
         {"complete:-"}},
        {"a database with documents", false, [](auto&) {}, {"complete:-"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        events.clear();
        *fresh = c.fresh;
        reopen();
        model->shown();
        ASSERT_TRUE(drainUntil([&] { return !c.fresh || model->samplesAvailable(); }));
        model->getStarted();
        model->continueWithoutModel();
        c.choose(*model);
        model->backToModel();
        model->continueWithoutModel();
        model->startUsing();
        EXPECT_EQ(events, std::vector<std::string>{"complete:-"}) << "finishing comes first";
        MainExecutor::shared().drain();
        EXPECT_EQ(events, c.events);
    }
    settings.remove(K::provider);
    reopen();
    model->setSampleAudience(DemoAudience::law);
    model->setCreateSamples(false);
    model->setCreateSamples(true);
    EXPECT_EQ(model->sampleAudience(), DemoAudience::law) << "ticking again keeps the audience";
    EXPECT_TRUE(model->sampleDescription().startsWith("Four invented knowledge stores"));
}

}  // namespace
}  // namespace kelvane
