/*
 * Holds the engine's fixed rules and the JSON form of its source and used-context lists. Error
 * cases map to user texts, turn kinds to labels, and providers to a character budget and image
 * support. Each encoder and its decoder spell the same keys, so a key changed in one must change
 * in the other. Nothing here keeps state between calls.
 */
#include "KelvaneCore/answers/RAGEngine.h"

#include "KelvaneCore/answers/AntwortJSON.h"
#include "KelvaneCore/answers/AntwortText.h"
#include "KelvaneCore/storeerrors/KBStoreError.h"

namespace kelvane {

using nlohmann::ordered_json;
using namespace answerjson;

std::string_view RAGError::description(Case c) {
    // There is no default branch, so compilers that check switches over enums can report a new
    // case without a text. The return after the switch covers values outside the enum.
    switch (c) {
        case Case::indexStale:
            return "The document store was indexed with a different embedding model. Please re-index in Settings.";
        case Case::emptyKnowledgeBase:
            return "This project's document store is empty. Add documents to the project first.";
        case Case::nothingRelevant:
            return "No excerpt matched the question closely enough – the documents may not cover it. If matches are "
                   "filtered too strictly, lower the minimum similarity in Settings → Search.";
        case Case::vaultLocked: return KBStoreError::vaultLockedText;
        case Case::vaultsLeftOut:
            return "This chat is kept outside the vaults, so it reads none of them: ask in the vault's own chat.";
        case Case::imagesNotSupported:
            return "The selected AI model cannot process photos. Choose a local model with image recognition or a "
                   "cloud model in Settings.";
    }
    return "";
}

std::optional<std::string> RAGEngine::HistoryTurn::internalLabel() const {
    // A missing kind and an unknown one give the same result, and draftTranscriptLine then names
    // the turn by its role.
    if (!kind) return std::nullopt;
    // Only blanks and tabs are trimmed: a kind that ends in a line break matches nothing.
    std::string_view trimmed = *kind;
    while (!trimmed.empty() && (trimmed.front() == ' ' || trimmed.front() == '\t')) trimmed.remove_prefix(1);
    while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t')) trimmed.remove_suffix(1);
    auto word = AntwortText::lowercased(trimmed);
    // The whole word must match: " Notiz " becomes "notiz" and gets the label, "notes" does not.
    // isInternalNote is true for all three labels, not just this one.
    if (word == "memo" || word == "note" || word == "internal" || word == "notiz") return "Internal note";
    if (word == "summary" || word == "zusammenfassung") return "Internal summary";
    if (word == "description" || word == "problem" || word == "problembeschreibung") return "Case description";
    return std::nullopt;
}

int RAGEngine::contextCharBudget(CoreLLMProvider provider) {
    // Passed on as `contextBudget`, 3000 over three chunks leaves 1000 characters for each.
    return provider == CoreLLMProvider::appleIntelligence ? 3000 : 6000;
}

bool RAGEngine::providerSupportsImages(const CoreAnswerSettings& settings) {
    switch (settings.provider) {
        case CoreLLMProvider::appleIntelligence: return false;
        case CoreLLMProvider::localMLX: return settings.localModelIsVision;
        // Ollama and LM Studio follow the remote setting even when they run on the same machine.
        // Only the built-in local model is judged by whether it can see images.
        case CoreLLMProvider::ollama:
        case CoreLLMProvider::lmstudio:
        case CoreLLMProvider::openrouter:
        case CoreLLMProvider::openai:
        case CoreLLMProvider::anthropic: return settings.sendImagesToRemoteModel;
    }
    return false;
}

std::string RAGSource::encodeList(const std::vector<RAGSource>& sources) {
    // ordered_json keeps the keys in the order they are inserted; the plain json type would sort
    // them. The order of the array matters too, as excerpt numbers refer to positions in it.
    ordered_json array = ordered_json::array();
    for (const auto& s : sources) {
        ordered_json o = ordered_json::object();
        o["document"] = s.document;
        putOptional(o, "page", s.page);
        o["docId"] = s.docId;
        putOptional(o, "type", s.type);
        putOptional(o, "projectName", s.projectName);
        putOptional(o, "projectId", s.projectId);
        putOptional(o, "heading", s.heading);
        array.push_back(std::move(o));
    }
    // Compact output with non-ASCII characters left as they are. Ill-formed UTF-8 is replaced by
    // U+FFFD, where the library's default handler would throw and lose the whole list.
    return array.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

std::vector<RAGSource> RAGSource::decodeList(std::string_view text) {
    auto root = parse(text);
    std::vector<RAGSource> sources;
    for (const auto& element : asArray(root, "sources")) {
        const auto& o = asObject(element, "source");
        RAGSource s;
        // The document name and id are read as required members, the other fields as optional
        // ones, just as encodeList writes the first two every time.
        s.document = asString(member(o, "document"), "document");
        s.page = optionalValue<int>(o, "page", asInt);
        s.docId = asString(member(o, "docId"), "docId");
        s.type = optionalValue<std::string>(o, "type", asString);
        s.projectName = optionalValue<std::string>(o, "projectName", asString);
        s.projectId = optionalValue<std::string>(o, "projectId", asString);
        s.heading = optionalValue<std::string>(o, "heading", asString);
        sources.push_back(std::move(s));
    }
    return sources;
}

std::string RAGEngine::UsedContextEntry::encodeList(const std::vector<UsedContextEntry>& entries) {
    ordered_json array = ordered_json::array();
    for (const auto& e : entries) {
        ordered_json o = ordered_json::object();
        o["document"] = e.document;
        putOptional(o, "page", e.page);
        o["text"] = e.text;
        o["score"] = floatForJSON(e.score);
        array.push_back(std::move(o));
    }
    // Excerpt text goes through the same replacement, so a broken byte in one entry does not stop
    // the others from being written.
    return array.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

std::vector<RAGEngine::UsedContextEntry> RAGEngine::UsedContextEntry::decodeList(std::string_view text) {
    auto root = parse(text);
    std::vector<UsedContextEntry> entries;
    for (const auto& element : asArray(root, "usedContext")) {
        const auto& o = asObject(element, "entry");
        UsedContextEntry e;
        e.document = asString(member(o, "document"), "document");
        e.page = optionalValue<int>(o, "page", asInt);
        e.text = asString(member(o, "text"), "text");
        // An exception from any entry leaves the function, so the caller gets either the complete
        // list or none of it.
        e.score = asFloat(member(o, "score"), "score");
        entries.push_back(std::move(e));
    }
    return entries;
}

}  // namespace kelvane
