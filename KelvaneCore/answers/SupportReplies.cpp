// Drafting replies to a customer message from one store: excerpts, the caller's business
// data cut to the context window, the thread as labelled transcript lines, and up to
// three distinct drafts (asked for one at a time when the model delivers fewer), or one
// JSON object following the caller's schema.
#include "KelvaneCore/services/ModelReply.h"
#include "KelvaneCore/answers/RAGEngine.h"

#include "KelvaneCore/answers/AntwortText.h"
#include "KelvaneCore/answers/EngineText.h"
#include "KelvaneCore/services/CoreJSON.h"
#include "KelvaneCore/services/PositionalFormat.h"
#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "content/defaults/LocalizedContent.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace kelvane {
namespace {

struct SuggestionsPayload {
    std::vector<std::string> suggestions;
};

void from_json(const nlohmann::json& j, SuggestionsPayload& payload) {
    j.at("suggestions").get_to(payload.suggestions);
}

std::set<std::string> wordSet(std::string_view text) {
    const std::string lower = AntwortText::lowercased(text);
    std::set<std::string> words;
    std::string current;
    for (int32_t i = 0; i < static_cast<int32_t>(lower.size());) {
        const int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(reinterpret_cast<const uint8_t*>(lower.data()), i, static_cast<int32_t>(lower.size()), c);
        if (c >= 0 && (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0) {
            current.append(lower, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
        } else if (!current.empty()) {
            words.insert(std::move(current));
            current.clear();
        }
    }
    if (!current.empty()) words.insert(std::move(current));
    return words;
}

bool sameDraft(const std::string& a, const std::string& b) {
    const auto wa = wordSet(a);
    const auto wb = wordSet(b);
    if (wa.size() < 8 || wb.size() < 8) return AntwortText::lowercased(a) == AntwortText::lowercased(b);
    std::size_t common = 0;
    for (const auto& w : wa) common += wb.count(w);
    return static_cast<double>(common) / static_cast<double>(std::min(wa.size(), wb.size())) >= 0.75;
}

bool isLanguageTag(std::string_view line) {
    const auto tag = AntwortText::trimSpaces(line);
    if (tag.empty() || EngineText::length(tag) > 12) return false;
    for (int32_t i = 0; i < static_cast<int32_t>(tag.size());) {
        UChar32 c = 0;
        U8_NEXT(reinterpret_cast<const uint8_t*>(tag.data()), i, static_cast<int32_t>(tag.size()), c);
        if (c < 0 || (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) == 0) return false;
    }
    return true;
}

}  // namespace

std::string RAGEngine::unfenced(std::string_view text) {
    std::string trimmed = trimmedWhiteSpace(text);
    const std::string_view fence = "```";
    const std::string_view t = trimmed;
    if (t.size() >= 3 && t.substr(0, 3) == fence && t.substr(t.size() - 3) == fence && EngineText::length(t) > 6) {
        std::string_view rest = t.substr(3, t.size() - 6);
        const auto lineFeed = rest.find('\n');
        if (lineFeed != std::string_view::npos && isLanguageTag(rest.substr(0, lineFeed)))
            rest.remove_prefix(lineFeed + 1);
        return trimmedWhiteSpace(rest);
    }
    return trimmed;
}

bool RAGEngine::looksLikeJSONObject(std::string_view text) {
    const auto t = trimmedWhiteSpaceView(text);
    if (t.empty() || t.front() != '{' || t.back() != '}') return false;
    return CoreJSON::readOutside(t).is_object();
}

void RAGEngine::appendIfDistinct(const std::string& draft, std::vector<std::string>& drafts) {
    if (draft.empty()) return;
    for (const auto& existing : drafts)
        if (sameDraft(draft, existing)) return;
    drafts.push_back(draft);
}

std::vector<std::string> RAGEngine::parseDrafts(const std::string& written, int limit) {
    // Reasoning before the reply is the model's own, and may hold an object of its own.
    const std::string reply = ModelReply::withoutReasoning(written);
    // A blank draft or only reasoning is no reply to send; reasoning before a reply is not
    // sent with it. Any other draft is the model's, a short "OK" too.
    const auto judged = [](const std::string& draft) -> std::optional<std::string> {
        try {
            return ModelReply::freeAnswer(draft).text.text();
        } catch (const ModelReplyError&) {
            return std::nullopt;
        }
    };
    // The asked object without a draft holds none; its JSON is no draft either.
    if (const auto asked = CoreJSON::readOutside(unfenced(reply));
        asked.is_object() && asked.contains("suggestions") && asked["suggestions"].empty())
        return {};
    try {
        auto payload = CoreJSON::extractJSON<SuggestionsPayload>(reply);
        if (!payload.suggestions.empty()) {
            std::vector<std::string> drafts;
            const std::size_t n = std::min(payload.suggestions.size(), static_cast<std::size_t>(std::max(limit, 0)));
            for (std::size_t i = 0; i < n; ++i) {
                if (auto draft = judged(unfenced(payload.suggestions[i]))) drafts.push_back(std::move(*draft));
            }
            return drafts;
        }
    } catch (const CoreServiceError&) {
        // not the expected object: the whole reply is the draft
    }
    auto whole = judged(unfenced(reply));
    if (!whole) return {};
    return {std::move(*whole)};
}

RAGEngine::ReplyDrafts RAGEngine::draftReplies(const ReplyRequest& request, const Environment& environment) {
    KnowledgeBaseStore& store = environment.store;

    // 1–2.
    // A message the trim leaves as it is is read where the request holds it, not copied.
    std::optional<std::string> trimmedMessage;
    if (trimmedWhiteSpaceView(request.message).size() != request.message.size())
        trimmedMessage = trimmedWhiteSpace(request.message);
    const std::string& message = trimmedMessage ? *trimmedMessage : request.message;
    if (message.empty()) return ReplyDrafts{};
    const std::string schema = trimmedWhiteSpace(request.schema.value_or(std::string()));
    const bool schemaMode = !schema.empty();
    const int n = std::clamp(request.count, 1, 3);

    // 3–5.
    RAGEngine::currentModelOfIndex(store);
    const bool keywordSearch = !vectorsUsable();
    const CoreLLMProvider provider = CoreServices::currentSettings().provider;
    const bool onDevice = provider == CoreLLMProvider::appleIntelligence;
    const LocalizedDefaultsTable strings =
        LocalizedContent::table(environment.language.value_or(AppLanguage::current()));
    // The stores an answer in this store reads: the store and those it reads along.
    const SearchScope scope = searchScope(store, request.projectId, request.readsEveryUnlockedVault);
    // A vault's excerpts go to the model: its calls are marked so the clients log no text.
    RequestContext modelContext = RequestContext::bound() ? *RequestContext::bound() : environment.context;
    modelContext.confidential = modelContext.confidential || scope.readsVault;
    const RequestContext::Binding modelBinding(modelContext);
    const auto record = store.project(request.projectId);

    // 6–8. Excerpts of the scope, the asking store first in the ranking, unfiltered.
    std::vector<float> queryVector;
    if (!keywordSearch) queryVector = RAGEngine::queryVector(message, record ? record->searchHint : std::nullopt);
    int k = 0;
    if (record && record->topK)
        k = static_cast<int>(std::clamp<std::int64_t>(*record->topK, 1, onDevice ? 3 : 20));
    else
        k = topK(provider, environment.settings);
    const int neighborChars =
        record && record->neighborContextChars
            ? static_cast<int>(std::clamp<std::int64_t>(*record->neighborContextChars, 0, INT32_MAX))
            : KnowledgeBaseStore::defaultNeighborChars;
    const auto hits = store.retrieve(scope.projectIds(), scope.every ? std::nullopt : std::optional(request.projectId),
                                     queryVector, message, k, false, neighborChars, std::nullopt, environment.context);
    if (hits.empty())
        throw RAGError(keywordSearch && scopeHasContent(store, scope.every, scope.stores)
                           ? RAGError::Case::nothingRelevant
                           : RAGEngine::emptyScope(store, scope.every, scope.stores));

    // 9–11.
    std::optional<int> window;
    if (CoreServices::contextWindow)
        if (auto info = CoreServices::contextWindow()) window = info->tokens;
    std::string business = trimmedWhiteSpace(request.businessContext.value_or(std::string()));
    std::string suffix;
    if (record && record->customPrompt && !record->customPrompt->empty()) suffix += "\n\n" + *record->customPrompt;
    if (request.extraInstructions && !request.extraInstructions->empty()) suffix += "\n\n" + *request.extraInstructions;
    const std::string system =
        (schemaMode ? PositionalFormat::format(strings.chatSupportSchemaSystemMessage, {schema})
                    : PositionalFormat::format(strings.chatSupportSystemMessage, {static_cast<std::int64_t>(n)})) +
        suffix;

    // 12–13. The business data gets what the window leaves, three characters a token.
    auto tokens = [](const std::string& text) { return CoreServices::countTokens(text).count; };
    const int reserve = tokens(system) + (onDevice ? 750 : 1500);
    const int fixed = tokens(message) + reserve + answerReserveTokens;
    int businessTokens = business.empty() ? 0 : tokens(business);
    bool clipped = false;
    if (window && businessTokens > 0) {
        const int available = *window - fixed;
        if (available < businessTokens) {
            business =
                available < 1 ? std::string() : EngineText::cut(business, static_cast<std::size_t>(3) * available);
            businessTokens = business.empty() ? 0 : tokens(business);
            clipped = true;
        }
    }

    // 14. The thread as transcript lines.
    std::vector<HistoryTurn> lines;
    for (const auto& turn : request.history) {
        HistoryTurn line;
        line.role = turn.role;
        line.pinned = turn.pinned;
        line.text = draftTranscriptLine(turn);
        lines.push_back(std::move(line));
    }
    const HistorySelection selection = selectHistory(lines, window, businessTokens + fixed);

    // 15.
    std::vector<std::string> parts;
    if (!business.empty()) parts.push_back(strings.chatBusinessContextIntro + "\n" + business);
    parts.push_back(strings.chatContextIntro + "\n\n" +
                    excerptsBlockDetailed(hits, strings, contextCharBudget(provider), {}, {}).first);
    if (!selection.turns.empty()) {
        std::vector<std::string> texts;
        for (const auto& t : selection.turns) texts.push_back(t.text);
        parts.push_back(strings.chatHistoryIntro + "\n" + EngineText::joined(texts, "\n"));
    }
    // The prompt is written in one piece of room, with space behind it for the drafts a request
    // for another draft adds: the message is copied into it once.
    constexpr std::size_t draftsRoom = 16384;
    std::string user;
    std::size_t size = strings.chatSupportMessageIntro.size() + 1 + message.size();
    for (const auto& part : parts) size += part.size() + 2;
    user.reserve(size + draftsRoom);
    for (const auto& part : parts) user.append(part).append("\n\n");
    user.append(strings.chatSupportMessageIntro).append("\n").append(message);

    // 16–18.
    const std::string reply = CoreServices::chat(system, user, std::nullopt, "image/jpeg", TokenCallback{});
    ReplyDrafts result;
    if (schemaMode) {
        const auto object = CoreJSON::firstBalancedJSONObject(reply);
        const std::string text = unfenced(object ? *object : reply);
        if (!text.empty()) {
            result.suggestions.push_back(text);
            result.result = text;
        }
    } else {
        std::vector<std::string> drafts;
        for (const auto& d : parseDrafts(reply, n)) appendIfDistinct(d, drafts);
        const bool singleObject = request.count >= 2 && drafts.size() == 1 && looksLikeJSONObject(drafts.front());
        if (!singleObject) {
            const std::string oneSystem =
                PositionalFormat::format(strings.chatSupportSystemMessage, {std::int64_t{1}}) + suffix;
            for (int call = 0; call < n && static_cast<int>(drafts.size()) < n; ++call) {
                std::vector<std::string> numbered;
                for (std::size_t i = 0; i < drafts.size(); ++i)
                    numbered.push_back(std::to_string(i + 1) + ". " + drafts[i]);
                const std::string another =
                    PositionalFormat::format(strings.chatSupportAnotherDraft, {EngineText::joined(numbered, "\n\n")});
                // The request for another draft is the prompt with the drafts so far after it,
                // written behind the prompt in its own room and taken off again.
                const std::size_t promptSize = user.size();
                user.append("\n\n").append(another);
                const std::string followed =
                    CoreServices::chat(oneSystem, user, std::nullopt, "image/jpeg", TokenCallback{});
                user.resize(promptSize);
                const std::size_t before = drafts.size();
                for (const auto& d : parseDrafts(followed, 1)) appendIfDistinct(d, drafts);
                if (drafts.size() == before) break;
            }
        }
        // No draft is a failed step: the model wrote only blanks, or none at all.
        if (drafts.empty()) {
            ModelReply::freeAnswer(reply);
            throw ModelReplyError::noValue();
        }
        result.suggestions = std::move(drafts);
    }

    // 19–20.
    result.sources = sources(hits, true);
    result.historySent = static_cast<int>(selection.turns.size());
    result.historyDropped = selection.dropped;
    result.historyBudgetTokens = selection.budgetTokens;
    result.contextWindowTokens = window;
    result.contextClipped = clipped;
    return result;
}

}  // namespace kelvane
