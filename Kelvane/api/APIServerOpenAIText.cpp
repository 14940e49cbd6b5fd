// What the OpenAI-compatible routes read and write besides the transport: a client's
// messages as question, history, instructions and image; inline images; the sources
// footer this server appends (and removes again from earlier turns); the prompt without
// a store; the texts of an embeddings request; and a request's own extra parameters.
#include "Kelvane/api/APIServer.h"
#include "KelvaneCore/services/CoreJSON.h"

#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/store/VaultCrypto.h"

#include <algorithm>

namespace kelvane {
namespace {

using nlohmann::json;

// Translates between the JSON of the OpenAI-style routes and the application's own types.
// parseOpenAIMessages reads each message through readContent, which hands inline images to
// decodeDataURL, and sorts the results into instructions and turns. The footer writer and
// stripSourcesFooter share this word, so a changed spelling would leave footers of earlier answers
// in the history. Unusable messages or embedding inputs give no value, while bad extra parameters
// throw Fehler with the field's name. aus checks those parameters, and angewendet then lays them
// over a copy of the settings.
const std::string sourcesWord = "Sources";

bool isBase64Character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
           c == '=';
}

// One user or assistant turn in the order received; system and developer messages never become
// one.
struct Entry {
    bool isAssistant = false;
    std::string text;
    std::optional<APIServer::DataURL> image;
};

// The text and the last decodable image of one message's content.
std::pair<std::string, std::optional<APIServer::DataURL>> readContent(const json& message) {
    auto content = message.find("content");
    if (content == message.end()) return {"", std::nullopt};
    if (content->is_string()) return {content->get<std::string>(), std::nullopt};
    if (!content->is_array()) return {"", std::nullopt};
    // One part that is no object voids the whole content, text and image alike, whereas an object
    // of an unknown type is merely passed over below.
    for (const auto& part : *content)
        if (!part.is_object()) return {"", std::nullopt};
    std::vector<std::string> texts;
    std::optional<APIServer::DataURL> image;
    for (const auto& part : *content) {
        if (part.empty()) continue;
        auto type = part.find("type");
        if (type == part.end() || !type->is_string()) continue;
        const auto& kind = type->get_ref<const std::string&>();
        if (kind == "text" || kind == "input_text") {
            if (auto text = part.find("text"); text != part.end() && text->is_string())
                texts.push_back(text->get<std::string>());
        } else if (kind == "image_url") {
            auto value = part.find("image_url");
            if (value == part.end()) continue;
            std::optional<std::string> url;
            // Both shapes are taken: an object with a "url" inside, or the address directly as a
            // string.
            if (value->is_object()) {
                if (auto inner = value->find("url"); inner != value->end() && inner->is_string())
                    url = inner->get<std::string>();
            } else if (value->is_string()) {
                url = value->get<std::string>();
            }
            if (!url) continue;
            // Assigned only on success, so a later image that cannot be decoded leaves the earlier
            // one in place.
            if (auto decoded = APIServer::decodeDataURL(*url)) image = std::move(decoded);
        }
    }
    std::string joined;
    for (std::size_t i = 0; i < texts.size(); ++i) joined += (i ? "\n" : "") + texts[i];
    return {joined, std::move(image)};
}

// Gives the stored text of the chosen provider and, through target, the same field in copy, so
// reading and writing cannot hit different providers. With found false there is no such field:
// target is null and the text is empty.
const std::string& extraParamsField(const AppSettings& settings, bool& found, std::string*& target, AppSettings& copy) {
    static const std::string none;
    found = true;
    switch (settings.provider) {
        case LLMProvider::ollama: target = &copy.ollamaExtraParams; return settings.ollamaExtraParams;
        case LLMProvider::lmstudio: target = &copy.lmstudioExtraParams; return settings.lmstudioExtraParams;
        case LLMProvider::openrouter: target = &copy.openrouterExtraParams; return settings.openrouterExtraParams;
        case LLMProvider::openai: target = &copy.openaiExtraParams; return settings.openaiExtraParams;
        case LLMProvider::anthropic: target = &copy.anthropicExtraParams; return settings.anthropicExtraParams;
        case LLMProvider::appleIntelligence:
        case LLMProvider::localMLX: break;
    }
    found = false;
    target = nullptr;
    return none;
}

}  // namespace

std::optional<APIServer::DataURL> APIServer::decodeDataURL(std::string_view text) {
    if (!text.starts_with("data:")) return std::nullopt;
    auto comma = text.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    // The 5 skips "data:" and the 7 below cuts ";base64": "data:image/png;base64,AAAA" gives
    // "image/png". With nothing between the two, the type becomes "image/jpeg".
    std::string_view head = text.substr(5, comma - 5);
    if (!head.ends_with(";base64")) return std::nullopt;
    std::string mimeType(head.substr(0, head.size() - 7));
    if (mimeType.empty()) mimeType = "image/jpeg";
    std::string payload;
    // Line breaks and spaces inside the payload are dropped here, before the length is counted for
    // the fill characters: 6 remaining characters get two, making 8.
    for (char c : text.substr(comma + 1))
        if (isBase64Character(c)) payload.push_back(c);
    // Senders often leave the fill characters out.
    while (payload.size() % 4 != 0) payload.push_back('=');
    auto bytes = base64Decode(payload);
    // A payload that decodes to no bytes counts as no image, so callers never get an empty one.
    if (!bytes || bytes->empty()) return std::nullopt;
    return DataURL{std::move(*bytes), std::move(mimeType)};
}

std::optional<OpenAIChatInput> APIServer::parseOpenAIMessages(const json& messages) {
    if (!messages.is_array()) return std::nullopt;
    std::vector<std::string> instructions;
    std::vector<Entry> entries;
    for (const auto& message : messages) {
        if (!message.is_object()) continue;
        std::string role;
        if (auto it = message.find("role"); it != message.end() && it->is_string()) role = it->get<std::string>();
        auto [text, image] = readContent(message);
        // Instructions are gathered wherever they stand among the messages. Other roles, "tool"
        // for instance, match neither branch and are left out.
        if (role == "system" || role == "developer") {
            if (!text.empty()) instructions.push_back(std::move(text));
        } else if (role == "user" || role == "assistant") {
            bool assistant = role == "assistant";
            // The client sends earlier answers back with the footer this server added; it is cut
            // off here so that the model does not read old source lists as its own words.
            entries.push_back({assistant, assistant ? stripSourcesFooter(text) : std::move(text), std::move(image)});
        }
    }
    // The last turn is the question, so a conversation that ends with an assistant turn has none
    // to answer.
    if (entries.empty() || entries.back().isAssistant) return std::nullopt;
    Entry& last = entries.back();
    // A blank question is allowed if it brings an image.
    if (trimmedEndsView(last.text, textends::asciiWhiteSpace).empty() && !last.image) return std::nullopt;

    OpenAIChatInput input;
    input.question = last.text;
    if (last.image) {
        input.imageData = std::move(last.image->data);
        input.imageMimeType = std::move(last.image->mimeType);
    }
    // The bound leaves out the last turn, which is already the question. Blank turns are dropped,
    // and images of earlier turns are not carried over: only the question's image reaches the
    // input.
    for (std::size_t i = 0; i + 1 < entries.size(); ++i)
        if (!trimmedEndsView(entries[i].text, textends::asciiWhiteSpace).empty())
            input.history.push_back({entries[i].isAssistant, entries[i].text});
    if (!instructions.empty()) {
        std::string joined;
        for (std::size_t i = 0; i < instructions.size(); ++i) joined += (i ? "\n\n" : "") + instructions[i];
        input.instructions = std::move(joined);
    }
    return input;
}

std::string APIServer::stripSourcesFooter(const std::string& text) {
    const std::string marker = "\n\n" + sourcesWord + ":\n";
    // The last marker counts, so an answer that itself has a "Sources:" paragraph loses only what
    // follows the final one. The marker ends in a line break, which the footer supplies with its
    // first entry.
    auto at = text.rfind(marker);
    return at == std::string::npos ? text : text.substr(0, at);
}

std::string APIServer::openAISourcesFooter(const std::vector<RAGSource>& sources) {
    if (sources.empty()) return "";
    std::string footer = "\n\n" + sourcesWord + ":";
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const RAGSource& source = sources[i];
        // The label reads "Project › plan.pdf, p. 3"; without a project or page that portion is
        // missing.
        std::string label =
            source.projectName ? *source.projectName + " \xE2\x80\xBA " + source.document : source.document;
        if (source.page) label += ", p. " + std::to_string(*source.page);
        // Numbers begin at 1, so the source at index 0 is "[1]". openAISourcesJSON keeps the same
        // order, which lets a client match its entries with the footer.
        footer += "\n[" + std::to_string(i + 1) + "] " + label;
    }
    return footer;
}

json APIServer::openAISourcesJSON(const std::vector<RAGSource>& sources) {
    json list = json::array();
    for (const auto& source : sources) {
        json object = {{"document", source.document}, {"docId", source.docId}};
        if (source.page) object["page"] = *source.page;
        if (source.type) object["type"] = *source.type;
        if (source.projectName) object["project"] = *source.projectName;
        list.push_back(std::move(object));
    }
    return list;
}

std::string APIServer::directPrompt(const std::vector<OpenAIChatInput::Turn>& history, const std::string& question) {
    // A first question goes out bare. With history the turns are labelled, as in "User: Hi",
    // "Assistant: Hello", "User: Next", each on its own line and the new question last.
    if (history.empty()) return question;
    std::string prompt;
    for (const auto& turn : history)
        prompt += std::string(turn.isAssistant ? "Assistant" : "User") + ": " + turn.text + "\n";
    return prompt + "User: " + question;
}

// Takes one string or a list of strings and keeps their order. A null pointer, an empty list, an
// item that is no string or a single blank text refuses the whole request, so no text is silently
// skipped and the positions stay true.
std::optional<std::vector<std::string>> APIServer::embeddingInputs(const json* input) {
    if (!input) return std::nullopt;
    std::vector<std::string> texts;
    if (input->is_string()) {
        texts.push_back(input->get<std::string>());
    } else if (input->is_array() && !input->empty()) {
        for (const auto& item : *input) {
            if (!item.is_string()) return std::nullopt;
            texts.push_back(item.get<std::string>());
        }
    } else {
        return std::nullopt;
    }
    for (const auto& text : texts)
        if (trimmedEndsView(text, textends::asciiWhiteSpace).empty()) return std::nullopt;
    return texts;
}

ZusatzparameterUebersteuerung ZusatzparameterUebersteuerung::aus(const json& body) {
    ZusatzparameterUebersteuerung result;
    if (auto extra = body.find("extra_params"); extra != body.end()) {
        if (!extra->is_object()) throw Fehler("extra_params", "\"extra_params\" must be a JSON object.");
        std::vector<std::string> protectedNames;
        for (const auto& name : AppSettings::geschuetzteFelder())
            if (extra->contains(name)) protectedNames.push_back(name);
        // Sorted so that the message names the fields in a steady order, whatever order
        // geschuetzteFelder gives.
        std::sort(protectedNames.begin(), protectedNames.end());
        if (!protectedNames.empty()) {
            std::string list;
            for (std::size_t i = 0; i < protectedNames.size(); ++i) list += (i ? ", " : "") + protectedNames[i];
            throw Fehler("extra_params", "\"extra_params\" must not set: " + list);
        }
        try {
            result.extraParamsJSON = extra->dump();
        } catch (const std::exception&) {
            throw Fehler("extra_params", "\"extra_params\" must be a JSON object.");
        }
    }
    if (auto only = body.find("provider_only"); only != body.end()) {
        if (only->is_string()) {
            // The list form is joined into the same text: ["a", "b"] becomes "a, b". An empty list
            // passes as well and gives an empty text, which still replaces the stored value in
            // angewendet.
            result.providerOnly = only->get<std::string>();
        } else if (only->is_array() &&
                   std::all_of(only->begin(), only->end(), [](const json& item) { return item.is_string(); })) {
            std::string joined;
            for (std::size_t i = 0; i < only->size(); ++i) joined += (i ? ", " : "") + (*only)[i].get<std::string>();
            result.providerOnly = std::move(joined);
        } else {
            throw Fehler("provider_only", "\"provider_only\" must be a string or a list of strings.");
        }
    }
    if (auto fallbacks = body.find("allow_fallbacks"); fallbacks != body.end()) {
        // The integers 0 and 1 count as false and true; 2, 1.0 or "true" in quotes is refused.
        if (fallbacks->is_boolean())
            result.allowFallbacks = fallbacks->get<bool>();
        else if (fallbacks->is_number_integer() && (*fallbacks == 0 || *fallbacks == 1))
            result.allowFallbacks = *fallbacks == 1;
        else
            throw Fehler("allow_fallbacks", "\"allow_fallbacks\" must be true or false.");
    }
    return result;
}

AppSettings ZusatzparameterUebersteuerung::angewendet(const AppSettings& snapshot) const {
    // Changes go into a copy, so a request's parameters last for that request and the snapshot
    // stays as it was.
    AppSettings copy = snapshot;
    if (extraParamsJSON) {
        bool found = false;
        std::string* target = nullptr;
        const std::string& stored = extraParamsField(snapshot, found, target, copy);
        json base = CoreJSON::readOutside(stored);
        // Stored text that is no JSON object counts as empty, so the request's own parameters
        // still apply.
        if (base.is_discarded() || !base.is_object()) base = json::object();
        json change = CoreJSON::readOutside(*extraParamsJSON);
        // Only the top level is merged: stored {"seed": 1, "top_p": 0.9} with {"seed": 2} gives
        // seed 2 and keeps top_p. A nested object replaces the stored one whole.
        if (change.is_object())
            for (auto it = change.begin(); it != change.end(); ++it) base[it.key()] = it.value();
        // Without a field for the provider the merged object is dropped. If dump throws, the copy
        // keeps the stored text.
        if (found && target) {
            try {
                *target = base.dump();
            } catch (const std::exception&) {
            }
        }
    }
    // Written whichever provider is chosen; an absent value leaves the stored one.
    if (providerOnly) copy.openrouterProviderOnly = *providerOnly;
    if (allowFallbacks) copy.openrouterAllowFallbacks = *allowFallbacks;
    return copy;
}

}  // namespace kelvane
