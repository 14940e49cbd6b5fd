#include "Kelvane/chat/ContextLengthService.h"
#include "Kelvane/settings/ui/LanguageModelPageModel.h"
#include "Kelvane/settings/ui/SettingsViewState.h"
#include "tests/Kelvane/settings/ui/SettingsUiFixture.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace kelvane;
using namespace kelvane::testing;
using K = SettingsKeys;

namespace {

struct Page {
    SettingsUiFixture& f;
    SettingsViewState view{f.settings};
    LanguageModelPageModel model{view, f.services()};
    explicit Page(SettingsUiFixture& fixture, bool show = true) : f(fixture) {
        if (show) model.shown();
    }
    const SettingsViewState::Transient& t() const { return view.transient(); }
};

TEST(LanguageModelPage, AStoredOnDeviceValueShowsItsEntryAndNoImages) {
    SettingsUiFixture f;
    f.settings.set(K::provider, "appleIntelligence");
    f.settings.set(K::sendImageToLLM, true);
    f.settings.set(K::refineOCRWithModel, true);
    Page p(f);
    const auto entries = p.model.providerEntries();
    ASSERT_EQ(entries.size(), 7u);
    EXPECT_EQ(entries.front().raw, "appleIntelligence");
    EXPECT_EQ(entries.front().label, QStringLiteral("On-device model"));
    EXPECT_FALSE(entries.front().enabled);
    EXPECT_EQ(entries[1].raw, "localMLX");
    EXPECT_EQ(LanguageModelPageModel::onDeviceStatusText(), QStringLiteral("Not supported on this computer."));
    EXPECT_FALSE(p.model.showsExtraParameters());
    EXPECT_TRUE(p.model.imagesUnavailable());
    EXPECT_EQ(f.settings.object(K::sendImageToLLM), nlohmann::json(false));
    EXPECT_EQ(f.settings.object(K::refineOCRWithModel), nlohmann::json(false));
    EXPECT_FALSE(p.model.refineOCREnabled());
    EXPECT_EQ(p.model.imagesFooter(), LanguageModelPageModel::ImagesFooter::onDeviceHint);
    EXPECT_EQ(p.model.onDeviceHintRichText(),
              QStringLiteral("The on-device model is not available on this computer. To analyze images, <a "
                             "href=\"kelvane://vision-models\">click here</a> to download a suitable local model."));
    EXPECT_EQ(p.model.currentModel(), QStringLiteral("On-device model"));
    p.model.setCurrentModel("ignored");
    EXPECT_EQ(f.settings.object(K::provider), nlohmann::json("appleIntelligence"));
    // Without the stored value the picker has only the six.
    f.settings.set(K::provider, "ollama");
    EXPECT_EQ(p.model.providerEntries().size(), 6u);
}

TEST(LanguageModelPage, LinksOfTheHint) {
    struct Case {
        const char* url;
        bool handled;
        bool switches;
        bool browser;
    };
    const Case cases[] = {
        {"kelvane://vision-models", true, true, false},    {"kelvane://other", true, true, false},
        {"https://example.org/models", true, false, true}, {"mailto:someone@example.org", false, false, false},
        {"Kelvane://vision-models", true, true, false},  // schemes are lower-cased by the URL itself
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        SettingsUiFixture f;
        f.settings.set(K::provider, "appleIntelligence");
        Page p(f);
        EXPECT_EQ(p.model.handleLink(QUrl(QString::fromUtf8(c.url))), c.handled);
        EXPECT_EQ(p.model.provider(), c.switches ? LLMProvider::localMLX : LLMProvider::appleIntelligence);
        EXPECT_EQ(f.filters.size(), c.switches ? 1u : 0u);
        if (c.switches) {
            EXPECT_EQ(f.filters.front(), (std::set<ModellEigenschaft>{ModellEigenschaft::bilder}));
        }
        EXPECT_EQ(f.opened.size(), c.browser ? 1u : 0u);
    }
}

TEST(LanguageModelPage, ATextOnlyLocalModelSwitchesImagesOffForGood) {
    SettingsUiFixture f;
    f.settings.set(K::provider, "ollama");
    f.settings.set(K::sendImageToLLM, true);
    f.settings.set(K::refineOCRWithModel, true);
    Page p(f);
    EXPECT_TRUE(p.model.refineOCREnabled());
    p.model.setProvider(LLMProvider::localMLX);
    EXPECT_EQ(p.model.imagesFooter(), LanguageModelPageModel::ImagesFooter::textOnly);
    EXPECT_EQ(p.model.imagesFooterText(),
              QStringLiteral("The selected local model is text-only and can't use images."));
    EXPECT_EQ(f.settings.object(K::sendImageToLLM), nlohmann::json(false));
    EXPECT_EQ(f.settings.object(K::refineOCRWithModel), nlohmann::json(false));
    p.model.setSendImages(true);  // a disabled switch does not turn on
    EXPECT_FALSE(p.model.sendImages());
    p.model.setProvider(LLMProvider::ollama);
    f.settle();
    EXPECT_FALSE(p.model.sendImages());
    EXPECT_FALSE(p.model.refineOCR());
}

TEST(LanguageModelPage, AMissingProjectorWarnsOnlyForTheLocalModel) {
    SettingsUiFixture f;
    f.settings.set(K::provider, "localMLX");
    f.settings.set(K::mlxModelID, "vision/model");
    f.settings.set(K::mlxModelIsVision, true);
    f.missingProjector = {"vision/model"};
    Page p(f);
    EXPECT_EQ(p.model.imagesFooter(), LanguageModelPageModel::ImagesFooter::projectorMissing);
    EXPECT_TRUE(p.model.imagesFooterText().contains(QStringLiteral("\u201cmmproj\u201d")));
    p.model.setProvider(LLMProvider::openai);
    EXPECT_EQ(p.model.imagesFooter(), LanguageModelPageModel::ImagesFooter::plain);
}

TEST(LanguageModelPage, TextRecognitionNeedsTheImagesSwitch) {
    SettingsUiFixture f;
    f.settings.set(K::provider, "lmstudio");
    Page p(f);
    EXPECT_FALSE(p.model.refineOCREnabled());
    EXPECT_TRUE(p.model.showsNeedsSwitchLine());
    EXPECT_TRUE(LanguageModelPageModel::ocrFooterLines()[2].startsWith(QStringLiteral("Needs the switch above")));
    EXPECT_TRUE(LanguageModelPageModel::ocrFooterLines()[0].startsWith(QStringLiteral("Text recognition is fast")));
    p.model.setSendImages(true);
    EXPECT_TRUE(p.model.refineOCREnabled());
    EXPECT_FALSE(p.model.showsNeedsSwitchLine());
}

TEST(LanguageModelPage, RowsOfEachProvider) {
    struct Case {
        const char* provider;
        bool url;
        bool key;
        const char* keyPrompt;
        const char* placeholder;
        const char* footerPart;
    };
    const Case cases[] = {
        {"ollama", true, false, "", "llama3", ""},
        {"lmstudio", true, true, "only if enabled in LM Studio", "e.g. qwen2.5-7b-instruct", "\"Require API key\""},
        {"openrouter", false, true, "sk-or-\u2026", "meta-llama/llama-3.3-70b-instruct", ""},
        {"openai", false, true, "sk-\u2026", "gpt-5", "platform.openai.com \u2013 usage is billed by OpenAI."},
        {"anthropic", false, true, "sk-ant-\u2026", "claude-sonnet-5-5", "console.anthropic.com"},
        {"localMLX", false, false, "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.provider);
        SettingsUiFixture f;
        f.settings.set(K::provider, c.provider);
        Page p(f);
        EXPECT_EQ(p.model.serverURLKey().has_value(), c.url);
        EXPECT_EQ(p.model.apiKeyKey().has_value(), c.key);
        EXPECT_EQ(p.model.apiKeyPrompt(), QString::fromUtf8(c.keyPrompt));
        EXPECT_EQ(p.model.modelPlaceholder(), QString::fromUtf8(c.placeholder));
        if (*c.footerPart)
            EXPECT_TRUE(p.model.providerFooter().contains(QString::fromUtf8(c.footerPart)))
                << p.model.providerFooter().toStdString();
        else
            EXPECT_TRUE(p.model.providerFooter().isEmpty());
    }
}

TEST(LanguageModelPage, AnEditMarksTheTestPendingAndClearsItsResult) {
    SettingsUiFixture f;
    f.settings.set(K::provider, "ollama");
    // Before the page shows, nothing is observed.
    Page p(f, false);
    p.view.setText(K::ollamaModel, "qwen");
    EXPECT_FALSE(p.t().connectionCheckPending);
    p.model.shown();
    p.view.update([](SettingsViewState::Transient& t) { t.testResult = "\u274c earlier"; });
    struct Edit {
        std::string_view key;
        nlohmann::json value;
    };
    const Edit edits[] = {{K::ollamaURL, "http://127.0.0.1:1"},
                          {K::openaiAPIKey, "sk-new"},
                          {K::ollamaModel, "mistral"},
                          {K::sendImageToLLM, true}};
    for (const auto& e : edits) {
        SCOPED_TRACE(std::string(e.key));
        p.view.update([](SettingsViewState::Transient& t) {
            t.connectionCheckPending = false;
            t.testResult = "\u2705 old";
        });
        p.view.set(e.key, e.value);
        EXPECT_TRUE(p.t().connectionCheckPending);
        EXPECT_FALSE(p.t().testResult);
    }
    // A setting outside the connection leaves the mark alone.
    p.view.update([](SettingsViewState::Transient& t) { t.connectionCheckPending = false; });
    p.view.setFlag(K::debugLogEnabled, true);
    EXPECT_FALSE(p.t().connectionCheckPending);
}

TEST(LanguageModelPage, ConnectionTestAgainstTheStub) {
    const std::string sixty(60, 'x');
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // one character
    struct Case {
        const char* name;
        int status;
        std::string reply;
        std::string result;
    };
    const Case cases[] = {
        {"61 characters", 200, sixty + "y", "\u2705 Connection successful. Response: " + sixty},
        {"a joined emoji counts one", 200, family + std::string(59, 'a') + "b",
         "\u2705 Connection successful. Response: " + family + std::string(59, 'a')},
        {"401", 401, "{\"error\":\"bad key\"}", "\u274c Invalid API key (HTTP 401)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsUiFixture f;
        f.useServer("lmstudio");
        f.server.setReply(
            FakeChatServer::json(c.status, c.status == 200 ? SettingsUiFixture::okReply(c.reply) : c.reply));
        Page p(f);
        p.view.update([](SettingsViewState::Transient& t) { t.connectionCheckPending = true; });
        p.model.testConnection();
        EXPECT_TRUE(p.t().isTesting);
        f.settle();
        EXPECT_FALSE(p.t().isTesting);
        EXPECT_EQ(p.t().testResult, c.result);
        EXPECT_FALSE(p.t().connectionCheckPending);
        EXPECT_EQ(p.model.testSucceeded(), c.status == 200);
        ASSERT_EQ(f.server.requests().size(), 1u);
        EXPECT_NE(f.server.requests()[0].body.find("Respond only with the word OK."), std::string::npos);
    }
}

TEST(LanguageModelPage, ConnectionTestRefusesUnusableExtraParameters) {
    SettingsUiFixture f;
    f.useServer("ollama");
    f.settings.set(K::ollamaExtraParams, "{");
    Page p(f);
    p.model.testConnection();
    f.settle();
    EXPECT_EQ(p.t().testResult, "\u274c The extra parameters in Settings can't be used: Not valid JSON.");
    EXPECT_TRUE(f.server.requests().empty());
}

TEST(LanguageModelPage, AnEmptyReplyEndsAfterResponse) {
    SettingsUiFixture f;
    SettingsViewState view(f.settings);
    auto services = f.services();
    services.chat = [](const std::string&) {
        CoreChatResult empty;
        empty.text = "";
        return empty;
    };
    LanguageModelPageModel model(view, services);
    model.shown();
    model.testConnection();
    f.settle();
    EXPECT_EQ(view.transient().testResult, "\u2705 Connection successful. Response: ");
}

TEST(LanguageModelPage, AChangeDuringTheTestKeepsItPendingWithTheResult) {
    SettingsUiFixture f;
    f.useServer("ollama");
    f.server.setReply(FakeChatServer::json(200, SettingsUiFixture::okReply("OK")));
    Page p(f);
    // The call runs at once on the inline worker; its result waits for the main executor.
    p.model.testConnection();
    p.view.setText(K::ollamaModel, "another-model");
    EXPECT_TRUE(p.t().connectionCheckPending);
    f.main.drain();
    EXPECT_TRUE(p.t().connectionCheckPending);
    EXPECT_EQ(p.t().testResult, "\u2705 Connection successful. Response: OK");
}

TEST(LanguageModelPage, ChangingAndChangingBackStaysPending) {
    SettingsUiFixture f;
    f.settings.set(K::provider, "ollama");
    Page p(f);
    p.view.setText(K::ollamaModel, "other");
    p.view.setText(K::ollamaModel, "llama3");
    f.settle();
    EXPECT_TRUE(p.t().connectionCheckPending);
}

TEST(LanguageModelPage, NoKeyReachesTheLogOrAnyFile) {
    SettingsUiFixture f;
    f.useServer("lmstudio");
    f.server.setReply(FakeChatServer::json(401, "{}"));
    const std::string key = "sk-lm-secret-0123456789abcdef";
    Page p(f);
    p.view.setText(K::lmstudioAPIKey, key);
    p.model.testConnection();
    p.model.loadModels();
    f.settle();
    f.log.flush();
    f.debugLog.sync();
    ASSERT_TRUE(p.t().testResult);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(f.folder)) {
        if (!entry.is_regular_file() || entry.path().filename() == "secrets.json") continue;
        SCOPED_TRACE(entry.path().string());
        EXPECT_EQ(readFile(entry.path()).find(key), std::string::npos);
    }
}

TEST(LanguageModelPage, ModelListFromTheStub) {
    SettingsUiFixture f;
    f.useServer("ollama");
    f.server.setReply(FakeChatServer::json(200, R"({"data":[{"id":"qwen2.5"},{"id":"Llama3"},{"id":"mistral"}]})"));
    Page p(f);
    QSignalSpy sheet(&p.model, &LanguageModelPageModel::modelSheetRequested);
    p.model.loadModels();
    EXPECT_TRUE(p.t().isLoadingModels);
    f.settle();
    EXPECT_FALSE(p.t().isLoadingModels);
    EXPECT_EQ(p.t().availableModels, (std::vector<std::string>{"Llama3", "mistral", "qwen2.5"}));
    EXPECT_TRUE(p.t().showModelSheet);
    EXPECT_EQ(sheet.count(), 1);
    EXPECT_FALSE(p.t().modelLoadError);
    ASSERT_EQ(f.server.requests().size(), 1u);
    EXPECT_EQ(f.server.requests()[0].head.rfind("GET /v1/models ", 0), 0u);

    // An empty list: no sheet, the message; the next start clears it.
    f.server.setReply(FakeChatServer::json(200, R"({"data":[]})"));
    p.view.update([](SettingsViewState::Transient& t) { t.showModelSheet = false; });
    p.model.loadModels();
    f.settle();
    EXPECT_EQ(p.t().modelLoadError, "The server reported no models.");
    EXPECT_EQ(sheet.count(), 1);
    EXPECT_FALSE(p.t().showModelSheet);
    EXPECT_TRUE(p.t().availableModels.empty());
    f.server.setReply(FakeChatServer::json(401, "{}"));
    p.model.loadModels();
    EXPECT_FALSE(p.t().modelLoadError);
    f.settle();
    EXPECT_EQ(p.t().modelLoadError, "Invalid API key (HTTP 401).");
}

TEST(LanguageModelPage, AWrongOpenAIKeyShowsTheKeyError) {
    SettingsUiFixture f;
    f.settings.set(K::provider, "openai");
    EXPECT_TRUE(f.settings.setSecret(K::openaiAPIKey, "sk-wrong"));
    f.server.setReply(FakeChatServer::json(401, "{}"));
    Page p(f);
    p.model.loadModels();
    f.settle();
    EXPECT_EQ(p.t().modelLoadError, "Invalid API key (HTTP 401).");
    ASSERT_EQ(f.server.requests().size(), 1u);
    EXPECT_EQ(f.server.requests()[0].header("authorization"), "Bearer sk-wrong");
}

TEST(LanguageModelPage, ExtraParameters) {
    struct Case {
        const char* name;
        const char* provider;
        std::string text;
        std::string only;
        bool fallbacks;
        std::optional<std::string> error;
        std::optional<std::string> preview;
    };
    const Case cases[] = {
        {"empty", "openai", " \n ", "", true, std::nullopt, std::nullopt},
        {"routing alone", "openrouter", "", "cerebras, groq", false, std::nullopt,
         "{\n  \"provider\": {\n    \"allow_fallbacks\": false,\n    \"only\": [\n      \"cerebras\",\n      "
         "\"groq\"\n    ]\n  }\n}"},
        {"no routing", "openrouter", "", "  ", true, std::nullopt, std::nullopt},
        {"fallbacks off without names", "openrouter", "", "", false, std::nullopt,
         "{\n  \"provider\": {\n    \"allow_fallbacks\": false\n  }\n}"},
        {"protected members", "ollama", R"({"stream": true, "model": "x"})", "", true,
         "These fields are set by the app and can't be overridden here: model, stream.", std::nullopt},
        {"an array", "lmstudio", "[1, 2]", "", true, "Must be a JSON object, e.g. {\"top_p\": 0.9}.", std::nullopt},
        {"a bare number", "anthropic", "5", "", true, "Not valid JSON.", std::nullopt},
        {"unquoted names", "openai", "{a:1}", "", true, "Not valid JSON.", std::nullopt},
        {"an escaped line break", "openai", R"({"stop": "a\nb"})", "", true, std::nullopt,
         "{\n  \"stop\": \"a\nb\"\n}"},
        {"a typed provider keeps its members", "openrouter", R"({"provider": {"order": ["x"]}})", "groq", true,
         std::nullopt,
         "{\n  \"provider\": {\n    \"only\": [\n      \"groq\"\n    ],\n    \"order\": [\n      \"x\"\n    ]\n  }\n}"},
        {"sorted members", "ollama", R"({"top_p": 0.9, "max_tokens": 512})", "", true, std::nullopt,
         "{\n  \"max_tokens\": 512,\n  \"top_p\": 0.9\n}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsUiFixture f;
        f.settings.set(K::provider, c.provider);
        Page p(f);
        p.model.setExtraParams(QString::fromStdString(c.text));
        p.view.setText(K::openrouterProviderOnly, c.only);
        p.view.setFlag(K::openrouterAllowFallbacks, c.fallbacks);
        EXPECT_EQ(p.model.extraParams().toStdString(), c.text);
        const auto error = p.model.extraParamsError();
        EXPECT_EQ(error ? std::optional<std::string>(error->toStdString()) : std::nullopt, c.error);
        const auto preview = p.model.extraParamsPreview();
        EXPECT_EQ(preview ? std::optional<std::string>(preview->toStdString()) : std::nullopt, c.preview);
    }
}

TEST(LanguageModelPage, TheFallbackSwitchNeedsProviderNames) {
    SettingsUiFixture f;
    f.settings.set(K::provider, "openrouter");
    Page p(f);
    EXPECT_FALSE(p.model.fallbacksSwitchEnabled());
    p.view.setText(K::openrouterProviderOnly, " \t");
    EXPECT_FALSE(p.model.fallbacksSwitchEnabled());
    p.view.setText(K::openrouterProviderOnly, "groq");
    EXPECT_TRUE(p.model.fallbacksSwitchEnabled());
}

TEST(LanguageModelPage, ContextWindowOverridePerProvider) {
    SettingsUiFixture f;
    f.settings.set(K::provider, "ollama");
    Page p(f);
    const std::string ollama = ContextLengthService::overrideKey(LLMProvider::ollama);
    EXPECT_EQ(ollama, "contextWindowOverride.ollama");
    EXPECT_TRUE(p.model.contextWindowText().isEmpty());
    struct Case {
        const char* text;
        std::optional<std::int64_t> stored;
    };
    const Case cases[] = {{"16384", 16384},
                          {"", std::nullopt},
                          {"0", std::nullopt},
                          {"12345678901234567890", std::nullopt},
                          {"\u0661\u0662", std::nullopt},
                          {"32 000", 32000},
                          // A typo is refused, not read as another number.
                          {"8k", std::nullopt},
                          {"8", 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        p.model.setContextWindowText(QString::fromUtf8(c.text));
        EXPECT_EQ(p.model.contextWindowText(), QString::fromUtf8(c.text));  // never rewritten
        const auto stored = f.settings.persisted(ollama);
        EXPECT_EQ(stored ? std::optional<std::int64_t>(stored->get<std::int64_t>()) : std::nullopt, c.stored);
    }
    p.model.loadContextWindow();
    EXPECT_EQ(p.model.contextWindowText(), QStringLiteral("8"));

    p.model.setProvider(LLMProvider::lmstudio);
    EXPECT_TRUE(p.model.contextWindowText().isEmpty());
    p.model.setContextWindowText("4096");
    EXPECT_EQ(f.settings.persisted(ContextLengthService::overrideKey(LLMProvider::lmstudio)), nlohmann::json(4096));
    p.model.setProvider(LLMProvider::ollama);
    EXPECT_EQ(p.model.contextWindowText(), QStringLiteral("8"));
}

}  // namespace

namespace {

TEST(LanguageModelPage, LoadingRemovesAStoredOverrideThatIsNoUsableNumber) {
    struct Case {
        const char* name;
        nlohmann::json stored;
    };
    const Case cases[] = {{"zero", 0}, {"negative", -5}, {"a text", "4096"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsUiFixture f;
        f.settings.set(K::provider, "ollama");
        const std::string key = ContextLengthService::overrideKey(LLMProvider::ollama);
        f.settings.set(key, c.stored);
        Page p(f);
        EXPECT_TRUE(p.model.contextWindowText().isEmpty());
        EXPECT_FALSE(f.settings.persisted(key));
    }
}

}  // namespace
