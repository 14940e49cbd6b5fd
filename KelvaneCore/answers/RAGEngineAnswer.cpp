// Answering one question: photo, follow-up rewrite, embedding, retrieval settings,
// filters, store search and similarity filter, then system prompt, history, prompt,
// the streamed model call, sources, used context and the trace. The steps keep their
// order, since the trace and the log report them in it.
//
// Documents named by a filter or read whole must lie inside the request's search scope
// (the store and its parents); ids outside it are dropped from the allowed set, so a
// caller limited to one store never reads another store's document.
//
// Vault stores: the debug log gets ids and sizes only, never the question, excerpts,
// prompt or answer text; the model calls carry the mark (RequestContext::confidential)
// so the clients' own log entries follow the same rule.
#include "KelvaneCore/answers/RAGEngine.h"

#include "KelvaneCore/answers/EngineText.h"
#include "KelvaneCore/searchpriority/KBSearchPriority.h"
#include "KelvaneCore/services/PositionalFormat.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "content/defaults/LocalizedContent.h"

#include <algorithm>
#include <chrono>

namespace kelvane {
namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string format(std::string_view templateText, std::initializer_list<FormatArgument> arguments) {
    return PositionalFormat::format(templateText, arguments);
}

std::int64_t chars(std::string_view text) {
    return EngineText::length(text);
}

int wordCount(std::string_view text) {
    int words = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = text.find(' ', start);
        const std::size_t stop = end == std::string_view::npos ? text.size() : end;
        if (stop > start) ++words;
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return words;
}

// The trace with every text taken out; ids, counts and sizes stay.
AnswerTrace withoutTexts(AnswerTrace trace) {
    trace.question.clear();
    trace.retrievalQuestion.clear();
    if (trace.imageDescription) trace.imageDescription = std::string();
    for (auto& hit : trace.hits) {
        hit.filename.clear();
        hit.projectName.reset();
    }
    for (auto& part : trace.promptParts) part.text.clear();
    for (auto& excerpt : trace.excerpts) {
        excerpt.filename.clear();
        excerpt.text.reset();
    }
    for (auto& turn : trace.historyTurns) turn.text.reset();
    trace.model.rawText.clear();
    for (auto& citation : trace.citations) {
        citation.filename.clear();
        citation.heading.reset();
    }
    return trace;
}

std::string priorityName(const std::optional<KBRankingInfo>& ranking) {
    if (!ranking) return "normal";
    auto priority = KBSearchPriority::fromRawValue(ranking->priority);
    return priority ? std::string(priority->name()) : "normal";
}

int clampK(std::int64_t value) {
    return static_cast<int>(std::clamp<std::int64_t>(value, 1, 20));
}

}  // namespace

RAGEngine::Answer RAGEngine::answer(const AnswerRequest& request, const Environment& environment) {
    KnowledgeBaseStore& store = environment.store;
    const auto& overrides = request.overrides;

    // 1–2. The question; an empty one without media is answered with nothing at once.
    const std::string question = EngineText::trimmed(request.question);
    const bool mediaPresent = request.imageData.has_value() || request.attachmentText.has_value();
    if (question.empty() && !mediaPresent) return Answer{};

    // 3–4. The index must have been embedded with the configured model.
    const std::string embeddingModel = CoreServices::currentEmbeddingModelId();
    store.openIfNeeded();
    const auto indexed = store.indexedEmbeddingModel();
    if (indexed && *indexed != embeddingModel) throw RAGError(RAGError::Case::indexStale);
    // Stores indexed while no model was there are searched by keyword until one is.
    const bool keywordSearch = searchesByKeywordOnly(indexed);

    // 5. Settings snapshot and prompt table.
    const CoreAnswerSettings settings = CoreServices::currentSettings();
    const CoreLLMProvider provider = settings.provider;
    const bool onDevice = provider == CoreLLMProvider::appleIntelligence;
    const LocalizedDefaultsTable strings =
        LocalizedContent::table(environment.language.value_or(AppLanguage::current()));
    const int budget = contextCharBudget(provider);

    // The search scope decides which documents a filter may name and whether a vault's
    // texts could reach the log.
    const bool allStores = request.projectId == allProjectsID;
    std::vector<std::string> scope;
    bool confidential = false;
    if (allStores) {
        confidential = store.openConnections().size() > 1;
    } else {
        scope = store.searchScope(request.projectId);
        const auto vaults = store.vaultProjectIds();
        confidential = std::any_of(scope.begin(), scope.end(), [&](const auto& id) { return vaults.count(id) > 0; });
    }
    auto sized = [&](std::string_view text) { return std::to_string(chars(text)) + " characters"; };
    // The model hooks read this context: the caller's, marked confidential when a vault's
    // texts could reach a model client's log.
    RequestContext modelContext = RequestContext::bound() ? *RequestContext::bound() : environment.context;
    modelContext.confidential = modelContext.confidential || confidential;
    const RequestContext::Binding modelBinding(modelContext);

    // 6.
    CoreLog::write("RAG START", "question: " + (confidential ? sized(question) : question));

    // 7. The photo: described by a model that can see it, else only its recognised text.
    std::optional<std::string> photoText;
    if (request.imageData) {
        if (providerSupportsImages(settings)) {
            CoreLog::write("RAG VISION", "describing the attached photo \xE2\x80\xA6");
            const std::string description = EngineText::trimmed(
                CoreServices::chat(strings.chatImageDescribeSystemMessage, strings.chatImageDescribeInstruction,
                                   request.imageData, request.imageMimeType, TokenCallback{}));
            const std::string recognized =
                EngineText::trimmed(CoreServices::imageText(*request.imageData).value_or(std::string()));
            std::vector<std::string> pieces;
            if (!description.empty()) pieces.push_back(description);
            if (!recognized.empty()) pieces.push_back(strings.chatImageRecognizedTextLabel + "\n" + recognized);
            photoText = EngineText::joined(pieces, "\n\n");
        } else {
            const std::string recognized =
                EngineText::trimmed(CoreServices::imageText(*request.imageData).value_or(std::string()));
            if (recognized.empty()) {
                CoreLog::write("RAG VISION", "no image model and no text found \xE2\x80\x93 giving up");
                throw RAGError(RAGError::Case::imagesNotSupported);
            }
            CoreLog::write("RAG VISION", "no image model \xE2\x80\x93 using the recognized text only (" +
                                             std::to_string(chars(recognized)) + " characters)");
            photoText = recognized;
        }
    }

    // 8. A short follow-up becomes a self-contained search question.
    std::string searchQuestion = question;
    if (!request.history.empty() && !question.empty() && wordCount(question) < 9) {
        CoreLog::write("RAG REWRITE", "expanding the short follow-up question \xE2\x80\xA6");
        const auto started = Clock::now();
        const auto& history = request.history;
        std::vector<std::string> lines;
        for (std::size_t i = history.size() > 6 ? history.size() - 6 : 0; i < history.size(); ++i)
            lines.push_back((history[i].role == ChatRole::user ? "User: " : "Assistant: ") +
                            EngineText::cut(history[i].text, 400));
        const std::string user = strings.chatHistoryIntro + "\n" + EngineText::joined(lines, "\n") + "\n\n" +
                                 strings.chatQuestionIntro + " " + question;
        try {
            const std::string reply = EngineText::trimmed(CoreServices::chat(
                strings.chatRewriteSystemMessage, user, std::nullopt, "image/jpeg", TokenCallback{}));
            if (!reply.empty() && chars(reply) < 400) searchQuestion = reply;
        } catch (const std::exception&) {
            // A stop ends the answer as it does anywhere else. Any other failure costs only
            // the rewrite: the question is searched as typed.
            if (modelContext.stop.stop_requested()) throw;
        }
        CoreLog::write("RAG REWRITE DONE",
                       format("%.1fs \xE2\x80\x93 search question: %@",
                              {secondsSince(started), confidential ? sized(searchQuestion) : searchQuestion}));
    }

    // 9.
    std::vector<std::string> queryParts;
    if (!searchQuestion.empty()) queryParts.push_back(searchQuestion);
    if (photoText && !photoText->empty()) queryParts.push_back(*photoText);
    const std::string queryText = EngineText::joined(queryParts, "\n");

    // 10. The query vector. A failed record lookup counts as no record (here and in 11).
    const auto searchStart = Clock::now();
    std::optional<KBProject> record;
    if (!allStores) {
        try {
            record = store.project(request.projectId);
        } catch (const std::exception&) {
            record.reset();
        }
    }
    std::vector<float> queryVector;
    if (!keywordSearch) {
        auto vectors =
            CoreServices::embed({queryText}, KBEmbeddingKind::query, record ? record->searchHint : std::nullopt);
        if (vectors.empty()) throw CoreServiceError::notConfigured("Embeddings");
        queryVector = std::move(vectors.front());
    }
    const double embedSeconds = keywordSearch ? 0.0 : secondsSince(searchStart);

    // 11. Retrieval parameters: overrides, the caller's k, the store, the defaults.
    int requestedK = 0;
    if (overrides && overrides->topK)
        requestedK = clampK(*overrides->topK);
    else if (request.topK)
        requestedK = clampK(*request.topK);
    else if (record && record->topK)
        requestedK = onDevice ? std::min(clampK(*record->topK), 3) : clampK(*record->topK);
    else
        requestedK = topK(provider, environment.settings);
    int neighborChars = KnowledgeBaseStore::defaultNeighborChars;
    if (overrides && overrides->neighborChars)
        neighborChars = *overrides->neighborChars;
    else if (record && record->neighborContextChars)
        neighborChars = static_cast<int>(std::clamp<std::int64_t>(*record->neighborContextChars, 0, INT32_MAX));
    float threshold = 0;
    if (overrides && overrides->minSimilarity)
        threshold = *overrides->minSimilarity;
    else if (record && record->minSimilarity)
        threshold = static_cast<float>(*record->minSimilarity);
    else
        threshold = minSimilarity(environment.settings);

    // 12. Filters. Only documents of the search scope may be named.
    auto insideScope = [&](const std::set<std::string>& ids) {
        if (allStores) return ids;  // every open database is in scope
        std::set<std::string> inScope;
        for (const auto& id : ids) {
            const auto info = store.documentInfo(id);
            if (info && std::find(scope.begin(), scope.end(), info->projectId) != scope.end()) inScope.insert(id);
        }
        return inScope;
    };
    const bool hasTags = request.tagFilterIds && !request.tagFilterIds->empty();
    const bool hasDocs = request.docFilterIds && !request.docFilterIds->empty();
    const std::set<std::string> docs = hasDocs ? insideScope(*request.docFilterIds) : std::set<std::string>{};
    std::optional<std::set<std::string>> allowed;
    bool fullDocument = false;
    std::vector<KBRetrievedChunk> hits;
    if (hasTags) {
        store.openIfNeeded();
        std::set<std::string> tagged = store.documentIds(
            *request.tagFilterIds, allStores ? std::nullopt : std::optional<std::string>(request.projectId));
        if (hasDocs) {
            std::set<std::string> both;
            std::set_intersection(docs.begin(), docs.end(), tagged.begin(), tagged.end(),
                                  std::inserter(both, both.end()));
            allowed = std::move(both);
        } else {
            allowed = std::move(tagged);
        }
    } else if (hasDocs && request.docFilterIds->size() == 1) {
        if (docs.size() == 1) {
            std::vector<KBRetrievedChunk> chunks;
            try {
                chunks = store.allChunks(*docs.begin());
            } catch (const std::exception&) {
                chunks.clear();  // searched normally instead
            }
            std::int64_t total = 0;
            for (const auto& c : chunks) total += chars(c.text);
            if (!chunks.empty() && total <= budget) {
                CoreLog::write("RAG FOCUS",
                               "full document instead of retrieval (" + std::to_string(chunks.size()) + " chunks)");
                hits = std::move(chunks);
                fullDocument = true;
            }
        }
        if (!fullDocument) allowed = docs;
    } else if (hasDocs) {
        allowed = docs;
    }

    // 13–14. The store search, with the request's ranking override for its duration.
    int fetchedK = 0;
    if (!fullDocument) {
        fetchedK = allowed ? std::min(6 * requestedK, 60) : requestedK;
        RequestContext context = environment.context;
        context.rankingOverride = overrides ? overrides->rankingEnabled : std::nullopt;
        const std::optional<bool> companions = overrides ? overrides->companions : std::nullopt;
        if (allStores)
            hits = store.retrieve(std::nullopt, std::nullopt, queryVector, queryText, fetchedK, false, neighborChars,
                                  companions, context);
        else
            hits = store.retrieve(std::set<std::string>(scope.begin(), scope.end()), request.projectId, queryVector,
                                  queryText, fetchedK, false, neighborChars, companions, context);
        if (allowed) {
            std::vector<KBRetrievedChunk> kept;
            for (auto& hit : hits) {
                if (static_cast<int>(kept.size()) >= requestedK) break;
                if (allowed->count(hit.docId)) kept.push_back(std::move(hit));
            }
            hits = std::move(kept);
        }
    }

    // 15.
    std::set<std::int64_t> annotationIds;
    try {
        annotationIds =
            store.annotationChunkIds(allStores ? std::nullopt : std::optional<std::string>(request.projectId));
    } catch (const std::exception&) {
        annotationIds.clear();
    }

    // 16.
    if (CoreLog::sink) {
        std::vector<std::string> lines;
        for (const auto& hit : hits) {
            const std::string kw = hit.keywordMatch ? " kw" : "";
            const std::string mark = annotationIds.count(hit.chunkId) ? " mark" : "";
            const std::int64_t page = hit.page.value_or(0);
            if (confidential)
                lines.push_back(
                    format("%.3f%@%@  chunk %d doc %@ (%d characters) p%d",
                           {static_cast<double>(hit.score), kw, mark, hit.chunkId, hit.docId, chars(hit.text), page}));
            else
                lines.push_back(
                    format("%.3f%@%@  %@ p%d", {static_cast<double>(hit.score), kw, mark, hit.filename, page}));
        }
        CoreLog::write("RAG HITS", EngineText::joined(lines, "\n"));
    }

    // 17. The similarity filter keeps keyword hits and annotations. A search by keyword
    // alone has no similarity to filter by.
    std::vector<KBRetrievedChunk> excerpts;
    if (fullDocument || threshold <= 0 || keywordSearch) {
        excerpts = hits;
    } else {
        for (const auto& hit : hits)
            if (hit.score >= threshold || hit.keywordMatch || (hit.ranking && hit.ranking->keywordOnly) ||
                annotationIds.count(hit.chunkId))
                excerpts.push_back(hit);
        if (excerpts.size() < hits.size())
            CoreLog::write("RAG FILTER",
                           format("%d of %d excerpts below similarity %.2f dropped (keyword hits kept)",
                                  {static_cast<std::int64_t>(hits.size() - excerpts.size()),
                                   static_cast<std::int64_t>(hits.size()), static_cast<double>(threshold)}));
    }

    // 18–19.
    CoreLog::write("RAG SEARCH DONE", format("embedding %.2fs, search %.2fs \xE2\x80\x93 %d excerpts",
                                             {embedSeconds, secondsSince(searchStart) - embedSeconds,
                                              static_cast<std::int64_t>(excerpts.size())}));
    if (excerpts.empty() && !mediaPresent && !request.writing) {
        // Without vectors a store with documents can still have no word of the question.
        const bool empty = hits.empty() && !(keywordSearch && scopeHasContent(store, allStores, scope));
        throw RAGError(empty ? RAGError::Case::emptyKnowledgeBase : RAGError::Case::nothingRelevant);
    }

    // 20–21. The system prompt.
    const std::string& baseOpening = request.writing ? strings.draftWritingSystem
                                     : mediaPresent  ? strings.chatAttachmentSystemNote
                                                     : strings.chatSystemMessage;
    const std::string systemBase = baseOpening + " " + strings.chatNoSourceListInstruction;
    const auto storeRecord = store.project(request.projectId);
    const std::string customPrompt = storeRecord && storeRecord->customPrompt ? *storeRecord->customPrompt : "";
    std::string countedSystem = systemBase;
    if (!customPrompt.empty()) countedSystem += "\n\n" + customPrompt;

    // 22–24. Context window, reserve and history.
    std::optional<ContextWindowInfo> window;
    if (CoreServices::contextWindow) window = CoreServices::contextWindow();
    const int reserved = CoreServices::countTokens(question).count + CoreServices::countTokens(countedSystem).count +
                         (onDevice ? 750 : 1500) + answerReserveTokens;
    const HistorySelection selection =
        selectHistory(request.history, window ? std::optional<int>(window->tokens) : std::nullopt, reserved);

    // 25–26. The user prompt and the final system prompt.
    const AssembledPrompt assembled =
        buildPromptDetailed(question, selection.turns, excerpts, strings, budget, photoText, request.attachmentName,
                            request.attachmentText, annotationIds, queryTerms(searchQuestion));
    const bool hasExtra = request.extraInstructions && !request.extraInstructions->empty();
    std::string finalSystem = countedSystem;
    if (hasExtra) finalSystem += "\n\n" + *request.extraInstructions;

    // 27–30. The model call, streamed.
    if (environment.sourcesBeforeModel) *environment.sourcesBeforeModel = sources(excerpts, true);
    if (request.onToken) request.onToken("");
    CoreLog::write("RAG ANSWER", "prompt " + std::to_string(chars(assembled.prompt)) +
                                     " chars \xE2\x80\x93 model is reading the prompt, then generating \xE2\x80\xA6");
    const auto modelStart = Clock::now();
    const CoreChatResult reply = CoreServices::chatDetailed(
        finalSystem, assembled.prompt, providerSupportsImages(settings) ? request.imageData : std::nullopt,
        request.imageMimeType, request.onToken);
    const double modelSeconds = secondsSince(modelStart);
    const std::int64_t replyChars = chars(reply.text);
    CoreLog::write("RAG ANSWER DONE", format("%.1fs \xE2\x80\x93 %d chars", {modelSeconds, replyChars}));

    // 31. Sources, used context and the trace.
    Answer answer;
    answer.sources = sources(excerpts, true);

    if (searchQuestion != question)
        answer.usedContext.push_back({"Rewritten search question", std::nullopt, searchQuestion, 1.0f});
    if (photoText && !photoText->empty())
        answer.usedContext.push_back({strings.chatImageContextIntro, std::nullopt, *photoText, 1.0f});
    for (const auto& e : excerpts) {
        UsedContextEntry entry;
        entry.document = e.projectName ? *e.projectName + " \xE2\x80\xBA " + e.filename : e.filename;
        if (e.page) entry.page = static_cast<int>(*e.page);
        entry.text = e.text;
        entry.score = e.score;
        answer.usedContext.push_back(std::move(entry));
    }

    AnswerTrace trace;
    trace.question = question;
    trace.retrievalQuestion = searchQuestion;
    trace.historyTurnsUsed = assembled.historyTurns;
    trace.tagFilterCount = request.tagFilterIds ? static_cast<int>(request.tagFilterIds->size()) : 0;
    trace.docFilterCount = request.docFilterIds ? static_cast<int>(request.docFilterIds->size()) : 0;
    trace.usedFullDocument = fullDocument;
    trace.imageDescription = photoText;
    trace.embeddingModel = embeddingModel;
    trace.embedMs = EngineText::millis(embedSeconds);
    trace.requestedK = requestedK;
    trace.fetchedK = fetchedK;
    trace.minSimilarity = threshold;
    trace.neighborChars = neighborChars;
    trace.rankingEnabled =
        overrides && overrides->rankingEnabled ? *overrides->rankingEnabled : KBSearchPriority::rankingEnabled();
    trace.companionsEnabled = overrides && overrides->companions
                                  ? *overrides->companions
                                  : KnowledgeBaseStore::companionsDefault(environment.settings);

    std::set<std::int64_t> finalIds;
    for (const auto& e : excerpts) finalIds.insert(e.chunkId);
    for (std::size_t i = 0; i < hits.size(); ++i) {
        const auto& h = hits[i];
        AnswerTrace::Hit hit;
        hit.rank = static_cast<int>(i) + 1;
        hit.chunkId = h.chunkId;
        hit.docId = h.docId;
        hit.filename = h.filename;
        hit.projectName = h.projectName;
        if (h.page) hit.page = static_cast<int>(*h.page);
        hit.seq = h.ranking ? h.ranking->seq : 0;
        hit.kind = AnswerTrace::kind(hit.seq, h.filename);
        hit.score = h.score;
        if (h.ranking) {
            hit.denseRank = h.ranking->denseRank;
            hit.keywordRank = h.ranking->keywordRank;
            hit.fusedScore = h.ranking->fusedScore;
            hit.factor = h.ranking->factor;
            hit.companion = h.ranking->companion;
        }
        hit.priority = priorityName(h.ranking);
        hit.keywordMatch = h.keywordMatch;
        hit.keywordOnly = h.ranking && h.ranking->keywordOnly;
        hit.filtered = finalIds.count(h.chunkId) == 0;
        hit.chars = static_cast<int>(chars(h.text));
        if (hit.filtered) ++trace.filteredCount;
        if (hit.companion) ++trace.companionCount;
        trace.hits.push_back(std::move(hit));
    }

    bool anyEstimated = false;
    int partTokens = 0;
    auto addPart = [&](std::string name, const std::string& text) {
        const auto counted = CoreServices::countTokens(text);
        anyEstimated = anyEstimated || counted.estimated;
        partTokens += counted.count;
        trace.promptParts.push_back({std::move(name), static_cast<int>(chars(text)), counted.count, text});
    };
    addPart("system", systemBase);
    if (!customPrompt.empty()) addPart("instructions", customPrompt);
    if (hasExtra) addPart("extraInstructions", *request.extraInstructions);
    for (const auto& part : assembled.parts) addPart(part.name, part.text);
    trace.excerpts = assembled.excerpts;
    trace.contextBudgetChars = budget;
    trace.promptChars = static_cast<int>(chars(finalSystem) + chars(assembled.prompt));
    trace.promptTokens = reply.tokensIn ? *reply.tokensIn : partTokens;
    trace.promptTokensEstimated = !reply.tokensIn && anyEstimated;
    if (window) {
        trace.contextWindowTokens = window->tokens;
        trace.contextWindowSource = window->source;
    }
    trace.historyTurns = assembled.turns;
    for (std::size_t i = 0; i < trace.historyTurns.size(); ++i) {
        if (i < selection.tokens.size()) trace.historyTurns[i].tokens = selection.tokens[i];
        if (i < selection.truncated.size()) trace.historyTurns[i].truncated = selection.truncated[i];
    }
    trace.answerReserveTokens = answerReserveTokens;
    trace.historyBudgetTokens = selection.budgetTokens;
    trace.historyAvailable = static_cast<int>(request.history.size());
    trace.historyDropped = selection.dropped;

    trace.model.provider = reply.provider ? *reply.provider : std::string(rawValue(provider));
    trace.model.model = reply.model;
    trace.model.streaming = static_cast<bool>(request.onToken);
    trace.model.totalMs = EngineText::millis(modelSeconds);
    trace.model.firstTokenMs = reply.firstTokenMs;
    trace.model.tokensIn = reply.tokensIn;
    trace.model.tokensOut = reply.tokensOut;
    trace.model.tokensEstimated = !reply.tokensIn.has_value();
    trace.model.stopReason = reply.stopReason;
    trace.model.queueMs = reply.queueMs;
    trace.model.rawText = reply.text;

    const auto cited = AnswerTrace::citedNumbers(reply.text);
    for (std::size_t i = 0; i < answer.sources.size(); ++i) {
        const auto& s = answer.sources[i];
        AnswerTrace::Citation citation;
        citation.number = static_cast<int>(i) + 1;
        citation.docId = s.docId;
        citation.filename = s.document;
        citation.page = s.page;
        citation.heading = s.heading;
        citation.cited = cited.count(citation.number) > 0;
        trace.citations.push_back(std::move(citation));
    }
    trace.answerChars = static_cast<int>(replyChars);
    const int searchMs = EngineText::millis(secondsSince(searchStart) - embedSeconds - modelSeconds);
    trace.searchMs = searchMs < 1 ? 0 : searchMs;

    if (CoreLog::sink) CoreLog::write("RAG TRACE", (confidential ? withoutTexts(trace) : trace).jsonString(true));

    answer.text = EngineText::trimmed(reply.text);
    answer.imageDescription = photoText;
    answer.trace = std::move(trace);
    return answer;
}

}  // namespace kelvane
