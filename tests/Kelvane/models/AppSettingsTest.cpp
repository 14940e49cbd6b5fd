/*
 * Checks how stored settings become one AppSettings value and what is derived from it: addresses,
 * the shown model name, image support, the API key and the extra request parameters. read() takes
 * its values from a store, while current() prefers a value bound to the RequestContext, so a
 * request keeps the settings it started with. Much of the work is in tables whose rows pair an
 * input with the expected result, and a trace names the row that failed. API keys pass through the
 * secret store, and the one for LM Studio is also tied to a host.
 */
#include "Kelvane/models/AppSettings.h"

#include "KelvaneCore/prompts/PromptDefaults.h"
#include "tests/Kelvane/models/ModelsFixture.h"

namespace kelvane {
namespace {

using nlohmann::json;

class AppSettingsTest : public testing::ModelsFixture {};

// With nothing stored, the local model is the provider. It is reached without an address and needs
// no key, so those three results are empty, not blank strings.
TEST_F(AppSettingsTest, EmptySettingsGiveTheLocalModel) {
    AppSettings s = AppSettings::read(settings);
    EXPECT_EQ(s.provider, LLMProvider::localMLX);
    EXPECT_EQ(s.endpointURL(), std::nullopt);
    EXPECT_EQ(s.modelsURL(), std::nullopt);
    EXPECT_EQ(s.displayModelName(), CuratedMLXModel::defaultText().displayName);
    EXPECT_EQ(s.modelSupportsImages(), CuratedMLXModel::defaultText().isVision);
    EXPECT_EQ(s.apiKey(), std::nullopt);
    EXPECT_EQ(s.ollamaURL, "http://localhost:11434");
    EXPECT_EQ(s.openaiModel, "gpt-5");
    EXPECT_EQ(s.anthropicModel, "claude-sonnet-5-5");
    EXPECT_TRUE(s.openrouterAllowFallbacks);
    EXPECT_EQ(s.mlxModelSource, MLXModelSource::curated);
    EXPECT_EQ(s.mlxModelID, CuratedMLXModel::defaultText().id);
    EXPECT_EQ(s.sidecarFormat, SidecarFormat::none);
    EXPECT_EQ(s.pdfPromptTemplate, PromptDefaults::defaultPDFPromptTemplate());
    // The comparison above would also hold if both templates were empty, so this rules that out.
    EXPECT_FALSE(s.pdfPromptTemplate.empty());
}

TEST_F(AppSettingsTest, DerivationsTable) {
    struct Case {
        const char* name;
        // Values are JSON and not strings, so a row can store the wrong type: the number 5 as the
        // OpenAI model is shown as "5".
        std::vector<std::pair<std::string_view, json>> stored;
        LLMProvider provider;
        // Empty both for a provider that has no address and for an address that cannot be parsed,
        // such as one with a blank in the host or a port of "11x34".
        std::optional<std::string> endpoint;
        std::optional<std::string> models;
        // For a local model the catalogue name wins, even when the source is custom. Otherwise it
        // is the last part of the id or folder, ignoring a trailing slash:
        // "someone/My-Model-GGUF/" gives "My-Model-GGUF". An id of slashes only has no such part
        // and is shown as it is.
        std::string display;
    };
    std::vector<Case> cases = {
        {"wrong case",
         {{SettingsKeys::provider, "OpenAI"}},
         LLMProvider::localMLX,
         {},
         {},
         CuratedMLXModel::defaultText().displayName},
        {"stored on-device model",
         {{SettingsKeys::provider, "appleIntelligence"}},
         LLMProvider::appleIntelligence,
         {},
         {},
         "On-device model"},
        {"lmstudio spaces and slashes",
         {{SettingsKeys::provider, "lmstudio"}, {SettingsKeys::lmstudioURL, " http://h:1234///"}},
         LLMProvider::lmstudio,
         "http://h:1234/v1/chat/completions",
         "http://h:1234/v1/models",
         "LM Studio \u00B7 local-model"},
        {"ollama with /v1/",
         {{SettingsKeys::provider, "ollama"}, {SettingsKeys::ollamaURL, "http://localhost:11434/v1/"}},
         LLMProvider::ollama,
         "http://localhost:11434/v1/chat/completions",
         "http://localhost:11434/v1/models",
         "Ollama \u00B7 llama3"},
        {"capital V1 gets a second /v1",
         {{SettingsKeys::provider, "ollama"}, {SettingsKeys::ollamaURL, "http://h/V1"}},
         LLMProvider::ollama,
         "http://h/V1/v1/chat/completions",
         "http://h/V1/v1/models",
         "Ollama \u00B7 llama3"},
        {"unparsable address",
         {{SettingsKeys::provider, "ollama"}, {SettingsKeys::ollamaURL, "http://a b"}},
         LLMProvider::ollama,
         {},
         {},
         "Ollama \u00B7 llama3"},
        {"an IPv6 address without its closing bracket",
         {{SettingsKeys::provider, "lmstudio"}, {SettingsKeys::lmstudioURL, "http://[::1:1234"}},
         LLMProvider::lmstudio,
         {},
         {},
         "LM Studio \u00B7 local-model"},
        {"a port that is no number",
         {{SettingsKeys::provider, "ollama"}, {SettingsKeys::ollamaURL, "http://localhost:11x34"}},
         LLMProvider::ollama,
         {},
         {},
         "Ollama \u00B7 llama3"},
        {"openrouter",
         {{SettingsKeys::provider, "openrouter"}},
         LLMProvider::openrouter,
         "https://openrouter.ai/api/v1/chat/completions",
         "https://openrouter.ai/api/v1/models",
         "OpenRouter \u00B7 meta-llama/llama-3.3-70b-instruct"},
        {"openai",
         {{SettingsKeys::provider, "openai"}, {SettingsKeys::openaiModel, 5}},
         LLMProvider::openai,
         "https://api.openai.com/v1/chat/completions",
         "https://api.openai.com/v1/models",
         "OpenAI \u00B7 5"},
        {"anthropic",
         {{SettingsKeys::provider, "anthropic"}},
         LLMProvider::anthropic,
         "https://api.anthropic.com/v1/chat/completions",
         "https://api.anthropic.com/v1/models",
         "Anthropic \u00B7 claude-sonnet-5-5"},
        {"local model by catalogue id with custom source",
         {{SettingsKeys::provider, "localMLX"},
          {SettingsKeys::mlxModelSource, "custom"},
          {SettingsKeys::mlxModelID, "Qwen/Qwen3-VL-8B-Instruct-GGUF"}},
         LLMProvider::localMLX,
         {},
         {},
         "Qwen3-VL \u2013 8B"},
        {"local model outside the catalogue",
         {{SettingsKeys::provider, "localMLX"}, {SettingsKeys::mlxModelID, "someone/My-Model-GGUF/"}},
         LLMProvider::localMLX,
         {},
         {},
         "My-Model-GGUF"},
        {"local model id of slashes only",
         {{SettingsKeys::provider, "localMLX"}, {SettingsKeys::mlxModelID, "//"}},
         LLMProvider::localMLX,
         {},
         {},
         "//"},
        {"local folder",
         {{SettingsKeys::provider, "localMLX"},
          {SettingsKeys::mlxModelSource, "local"},
          {SettingsKeys::mlxLocalModelBookmark, "/models/Gemma Folder/"}},
         LLMProvider::localMLX,
         {},
         {},
         "Gemma Folder"},
        {"local folder missing",
         {{SettingsKeys::provider, "localMLX"}, {SettingsKeys::mlxModelSource, "local"}},
         LLMProvider::localMLX,
         {},
         {},
         "Local Folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a store of its own, so no setting carries over to the next row.
        SettingsStore suite(folder / (std::string(c.name) + ".json"), nullptr);
        for (const auto& [key, value] : c.stored) suite.set(key, value);
        AppSettings s = AppSettings::read(suite);
        EXPECT_EQ(s.provider, c.provider);
        EXPECT_EQ(s.endpointURL(), c.endpoint);
        EXPECT_EQ(s.modelsURL(), c.models);
        EXPECT_EQ(s.displayModelName(), c.display);
    }
}

TEST_F(AppSettingsTest, ImagesKeysAndFallbacks) {
    // The text "false" is not a boolean, so the default of true stays in force; only a real false
    // switches fallbacks off.
    settings.set(SettingsKeys::openrouterAllowFallbacks, "false");
    EXPECT_TRUE(AppSettings::read(settings).openrouterAllowFallbacks);
    settings.set(SettingsKeys::openrouterAllowFallbacks, false);
    EXPECT_FALSE(AppSettings::read(settings).openrouterAllowFallbacks);

    settings.set(SettingsKeys::provider, "localMLX");
    // The catalogue does not know this model, so image support rests on the stored
    // mlxModelIsVision flag, which is off while unset.
    settings.set(SettingsKeys::mlxModelID, "someone/other-GGUF");
    EXPECT_FALSE(AppSettings::read(settings).modelSupportsImages());
    settings.set(SettingsKeys::mlxModelIsVision, true);
    EXPECT_TRUE(AppSettings::read(settings).modelSupportsImages());
    // A catalogue entry's own flag wins over the user's statement.
    settings.set(SettingsKeys::mlxModelID, "ggml-org/gemma-3-1b-it-GGUF");
    EXPECT_FALSE(AppSettings::read(settings).modelSupportsImages());

    // For a remote provider a different setting decides. mlxModelIsVision is still true at this
    // point and has no effect.
    settings.set(SettingsKeys::provider, "openai");
    EXPECT_FALSE(AppSettings::read(settings).modelSupportsImages());
    settings.set(SettingsKeys::sendImageToLLM, true);
    EXPECT_TRUE(AppSettings::read(settings).modelSupportsImages());

    // Keys come from the secret store, never from the settings file.
    settings.set(SettingsKeys::openaiAPIKey, "   ");
    // A key is handed back exactly as stored: three blanks are neither trimmed nor taken for a
    // missing key.
    EXPECT_EQ(AppSettings::read(settings).apiKey(), "   ");
    // Searches for the name of the setting, not its value, so not even an empty entry may appear
    // in the file.
    EXPECT_EQ(testing::readFile(folder / "settings.json").find("openaiAPIKey"), std::string::npos);
    settings.set(SettingsKeys::provider, "ollama");
    settings.set(SettingsKeys::lmstudioAPIKey, "lm-key");
    // Ollama takes no key, and one stored for LM Studio is not lent to it. The same key is
    // returned once the provider is LM Studio.
    EXPECT_EQ(AppSettings::read(settings).apiKey(), std::nullopt);
    settings.set(SettingsKeys::provider, "lmstudio");
    EXPECT_EQ(AppSettings::read(settings).apiKey(), "lm-key");
}

TEST_F(AppSettingsTest, BoundSnapshotHidesLaterChanges) {
    settings.set(SettingsKeys::provider, "ollama");
    settings.set(SettingsKeys::openaiAPIKey, "sk-stored");
    RequestContext outer;
    // Nothing is bound to the context yet, so this reads the store: provider ollama and the OpenAI
    // key as stored at this moment.
    AppSettings bound = AppSettings::current(settings, outer);
    // The copy is changed to values the store never held, so the checks below can tell a bound
    // value from one read anew.
    bound.provider = LLMProvider::openai;
    bound.openaiModel = "gpt-4.1";
    AppSettings::bind(outer, bound);

    settings.set(SettingsKeys::provider, "anthropic");
    settings.set(SettingsKeys::openaiModel, "changed");
    settings.set(SettingsKeys::openaiAPIKey, "sk-changed");
    AppSettings seen = AppSettings::current(settings, outer);
    EXPECT_EQ(seen, bound);
    // The snapshot was read while ollama was the provider, yet it answers with the OpenAI key of
    // that time. So it carries keys for providers that were not selected, and later changes in the
    // secret store do not reach it.
    EXPECT_EQ(seen.apiKey(), "sk-stored");

    // A nested binding shadows the outer one; the outer context keeps its own.
    RequestContext inner = outer;
    AppSettings shadow = bound;
    shadow.provider = LLMProvider::lmstudio;
    // The inner context starts as a copy that already has the outer binding. Replacing it must
    // touch the copy alone; a binding shared by both would make the outer context report LM Studio
    // too.
    AppSettings::bind(inner, shadow);
    EXPECT_EQ(AppSettings::current(settings, inner).provider, LLMProvider::lmstudio);
    EXPECT_EQ(AppSettings::current(settings, outer).provider, LLMProvider::openai);
    // Without a binding the stored settings are read anew.
    EXPECT_EQ(AppSettings::current(settings, RequestContext{}).provider, LLMProvider::anthropic);
}

// Follows the user's text from blank, which means no parameters, through parsing and the check for
// an object to the check for protected names.
TEST_F(AppSettingsTest, ExtraParametersTable) {
    using Case = ZusatzparameterFehler::Case;
    struct Row {
        const char* text;
        // Empty means the text is accepted and objekt is compared; otherwise the kind and the
        // description of the error are.
        std::optional<Case> fehler;
        json objekt;
        std::string beschreibung;
    };
    // Only an array is reported as not being an object; a bare number or string counts as invalid
    // JSON. Protected names are refused only at the top level, so "model" inside "provider"
    // passes. The message lists them sorted, "model, stream", although the text has stream first.
    std::vector<Row> rows = {
        {"", {}, json::object(), ""},
        {" \n\t \n", {}, json::object(), ""},
        {"[1, 2]", Case::keinObjekt, {}, "Must be a JSON object, e.g. {\"top_p\": 0.9}."},
        {"42", Case::ungueltigesJSON, {}, "Not valid JSON."},
        {"\"text\"", Case::ungueltigesJSON, {}, "Not valid JSON."},
        {"{\"top_p\": ", Case::ungueltigesJSON, {}, "Not valid JSON."},
        {"{\"stream\": true, \"model\": \"x\", \"top_p\": 1}",
         Case::geschuetzt,
         {},
         "These fields are set by the app and can't be overridden here: model, stream."},
        {"{\"provider\": {\"model\": 1}, \"top_p\": 0.9}", {}, {{"provider", {{"model", 1}}}, {"top_p", 0.9}}, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        AppSettings s;
        // Each provider has its own text of extra parameters, and the provider decides which one
        // is parsed.
        s.provider = LLMProvider::ollama;
        s.ollamaExtraParams = row.text;
        Zusatzparameter z = s.zusatzparameter();
        if (row.fehler) {
            // Has to stop the test on failure, since the next lines dereference the error.
            ASSERT_FALSE(z.ok());
            EXPECT_EQ(z.fehler->kind, *row.fehler);
            EXPECT_EQ(z.fehler->beschreibung(), row.beschreibung);
        } else {
            ASSERT_TRUE(z.ok());
            EXPECT_EQ(z.objekt, row.objekt);
        }
    }
}

TEST_F(AppSettingsTest, OpenRouterRouting) {
    AppSettings s;
    s.provider = LLMProvider::openrouter;
    s.openrouterExtraParams = "  ";
    // Blank text with default routing gives a plain empty object, without an empty "provider"
    // inside it.
    EXPECT_EQ(s.zusatzparameter().objekt, json::object());

    // The list is split at commas, trimmed and freed of blank parts, while order and duplicates
    // stay: this becomes Groq, Together, Groq.
    s.openrouterProviderOnly = " Groq, ,Together ,, Groq";
    s.openrouterAllowFallbacks = false;
    // The routing settings are merged into the user's "provider" object. Their "only" replaces the
    // user's ["x"], while "sort", which they do not set, survives.
    s.openrouterExtraParams = R"({"provider": {"only": ["x"], "sort": "price"}})";
    EXPECT_EQ(
        s.zusatzparameter().objekt,
        json({{"provider", {{"only", {"Groq", "Together", "Groq"}}, {"allow_fallbacks", false}, {"sort", "price"}}}}));

    // With nothing to route, a user-given non-object "provider" stays as written.
    s.openrouterProviderOnly.clear();
    // Allowing fallbacks is the default and adds nothing, so with an empty list there is no
    // routing object to merge.
    s.openrouterAllowFallbacks = true;
    s.openrouterExtraParams = R"({"provider": "fixed"})";
    EXPECT_EQ(s.zusatzparameter().objekt, json({{"provider", "fixed"}}));

    // Routing settings are ignored for other providers.
    s.provider = LLMProvider::openai;
    s.openrouterProviderOnly = "Groq";
    s.openrouterAllowFallbacks = false;
    // The OpenRouter text from above is still set as well, but it is not parsed for another
    // provider, whose own text is empty here.
    EXPECT_EQ(s.zusatzparameter().objekt, json::object());
}

// Names come out sorted, each level is indented by two spaces, and empty arrays and objects stay
// on one line. 2.0 keeps its decimal part, so it does not turn into an integer when read back.
TEST_F(AppSettingsTest, AlsTextRendering) {
    json value = json::parse(R"({"b": true, "n": 1, "f": 0.9, "w": 2.0, "e": [], "o": {}, "s": "a\"b\\c", "z": null,
                                 "a": [1, {"k": false}]})");
    EXPECT_EQ(AppSettings::alsText(value),
              "{\n"
              "  \"a\": [\n"
              "    1,\n"
              "    {\n"
              "      \"k\": false\n"
              "    }\n"
              "  ],\n"
              "  \"b\": true,\n"
              "  \"e\": [],\n"
              "  \"f\": 0.9,\n"
              "  \"n\": 1,\n"
              "  \"o\": {},\n"
              "  \"s\": \"a\\\"b\\\\c\",\n"
              "  \"w\": 2.0,\n"
              "  \"z\": null\n"
              "}");
    // A number gets as many digits as it takes to read back the same value: 17 here, but just one
    // for the 0.9 above.
    EXPECT_EQ(AppSettings::alsText(json(0.1 + 0.2)), "0.30000000000000004");
}

// The host comes out in lower case without scheme, user name, password, port or path. The brackets
// of an IPv6 address are dropped, a missing scheme is accepted, and empty input gives an empty
// host.
TEST(AppSettingsHosts, HostOfAnAddress) {
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"http://localhost:1234", "localhost"},
        {"http://LOCALHOST:1234/v1", "localhost"},
        {"  https://user:pw@Models.example.org/v1?x=1", "models.example.org"},
        {"http://[::1]:1234/v1", "::1"},
        {"192.168.1.5:1234", "192.168.1.5"},
        {"", ""},
    };
    for (const auto& [url, host] : rows) EXPECT_EQ(AppSettings::urlHost(url), host) << url;
}

TEST_F(AppSettingsTest, TheLMStudioKeyIsReadOnlyForItsHost) {
    settings.set(SettingsKeys::provider, "lmstudio");
    settings.set(SettingsKeys::lmstudioURL, "http://box.local:1234");
    settings.set(SettingsKeys::lmstudioAPIKey, "lm-key");
    EXPECT_EQ(AppSettings::read(settings).apiKey(), "lm-key");
    // The key's host is on record by now, as the bare host name. Without the port in it, a change
    // of port keeps the key.
    EXPECT_EQ(settings.string(SettingsKeys::lmstudioAPIKeyHost), "box.local");

    // Another port of the same host keeps it; another host, also bound for one request, does not.
    settings.set(SettingsKeys::lmstudioURL, "http://box.local:4321/v1");
    EXPECT_EQ(AppSettings::read(settings).apiKey(), "lm-key");
    RequestContext context;
    // Overrides the address for this request only; the store still names the first host. The key
    // is withheld all the same, so it would not be sent to the other host.
    context.settingsOverride[std::string(SettingsKeys::lmstudioURL)] = "http://elsewhere.example:1234";
    EXPECT_EQ(AppSettings::current(settings, context).apiKey(), std::nullopt);
    settings.set(SettingsKeys::lmstudioURL, "http://elsewhere.example:1234");
    EXPECT_EQ(AppSettings::read(settings).apiKey(), std::nullopt);

    // Ties the stored key to the host the settings name now, after which the same key is returned
    // for the new address.
    AppSettings::bindLMStudioKey(settings);
    EXPECT_EQ(AppSettings::read(settings).apiKey(), "lm-key");
    settings.set(SettingsKeys::lmstudioAPIKey, "");
    // With no key left to tie, binding removes the recorded host altogether and does not leave it
    // behind for a later key.
    AppSettings::bindLMStudioKey(settings);
    EXPECT_EQ(settings.string(SettingsKeys::lmstudioAPIKeyHost), std::nullopt);
}

}  // namespace
}  // namespace kelvane
