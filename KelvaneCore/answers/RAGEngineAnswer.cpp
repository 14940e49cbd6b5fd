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
#include "KelvaneCore/services/ModelReply.h"
#include "KelvaneCore/services/ReplyGround.h"
#include "KelvaneCore/services/PositionalFormat.h"
#include "KelvaneCore/services/TextEnds.h"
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

// One answer on its way from question to trace: what a step finds, the later steps read.
class AnswerRun {
public:
    AnswerRun(const RAGEngine::AnswerRequest& request, const RAGEngine::Environment& environment)
        : request_(request), environment_(environment), store_(environment.store), overrides_(request.overrides) {}

    // 1–2. The question; an empty one without media is answered with nothing at once.
    // A question the trim leaves as it is is read where the request holds it: a long one
    // is never copied.
    bool takeQuestion() {
        if (trimmedWhiteSpaceView(request_.question).size() != request_.question.size())
            trimmedQuestion_ = trimmedWhiteSpace(request_.question);
        mediaPresent_ = request_.imageData.has_value() || request_.attachmentText.has_value();
        return !question().empty() || mediaPresent_;
    }

    // 3–5. The index must have been embedded with the configured model; then the settings
    // snapshot, the prompt table and the search scope.
    void checkIndexAndScope() {
        embeddingModel_ = RAGEngine::currentModelOfIndex(store_);
        // Stores indexed while no model was there are searched by keyword until one is.
        keywordSearch_ = !RAGEngine::vectorsUsable();

        settings_ = CoreServices::currentSettings();
        provider_ = settings_.provider;
        onDevice_ = provider_ == CoreLLMProvider::appleIntelligence;
        strings_ = LocalizedContent::table(environment_.language.value_or(AppLanguage::current()));
        budget_ = RAGEngine::contextCharBudget(provider_);

        // The search scope decides which documents a filter may name and whether a vault's
        // texts could reach the log.
        allStores_ = request_.projectId == RAGEngine::allProjectsID;
        RAGEngine::SearchScope scope =
            RAGEngine::searchScope(store_, request_.projectId, request_.readsEveryUnlockedVault);
        everyDatabase_ = scope.every;
        scope_ = std::move(scope.stores);
        leftOut_ = std::move(scope.leftOut);
        confidential_ = scope.readsVault;
    }

    // The model hooks read this context: the caller's, marked confidential when a vault's
    // texts could reach a model client's log.
    RequestContext modelContext() const {
        RequestContext context = RequestContext::bound() ? *RequestContext::bound() : environment_.context;
        context.confidential = context.confidential || confidential_;
        return context;
    }

    // 6.
    void logStart() const {
        if (!CoreLog::wanted()) return;
        CoreLog::write("RAG START", "question: " + (confidential_ ? sized(question()) : question()));
    }

    // 7. The photo: described by a model that can see it, else only its recognised text.
    void readPhoto() {
        if (!request_.imageData) return;
        if (RAGEngine::providerSupportsImages(settings_)) {
            CoreLog::write("RAG VISION", "describing the attached photo \xE2\x80\xA6");
            std::string described;
            try {
                described =
                    CoreServices::chat(strings_.chatImageDescribeSystemMessage, strings_.chatImageDescribeInstruction,
                                       request_.imageData, request_.imageMimeType, TokenCallback{});
            } catch (const ModelReplyError& error) {
                // A description cut off is only part of one, and the question is not answered
                // without it: the failure says it was the photo's, not the answer's.
                throw ModelReplyError::ofPhotoDescription(error);
            }
            const std::string recognized =
                trimmedWhiteSpace(CoreServices::imageText(*request_.imageData).value_or(std::string()));
            // A refusal to describe the photo is no description of it, nor is the reasoning before
            // one; what the photo's own text holds is.
            const std::string description =
                JudgedValue::textOr(ModelReply::grounded(ModelReply::withoutReasoning(described), ReplyField::text,
                                                         ReplyGround(recognized)),
                                    "");
            std::vector<std::string> pieces;
            if (!description.empty()) pieces.push_back(description);
            if (!recognized.empty()) pieces.push_back(strings_.chatImageRecognizedTextLabel + "\n" + recognized);
            photoText_ = EngineText::joined(pieces, "\n\n");
        } else {
            const std::string recognized =
                trimmedWhiteSpace(CoreServices::imageText(*request_.imageData).value_or(std::string()));
            if (recognized.empty()) {
                CoreLog::write("RAG VISION", "no image model and no text found \xE2\x80\x93 giving up");
                throw RAGError(RAGError::Case::imagesNotSupported);
            }
            CoreLog::write("RAG VISION", "no image model \xE2\x80\x93 using the recognized text only (" +
                                             std::to_string(chars(recognized)) + " characters)");
            photoText_ = recognized;
        }
    }

    // A model that answers instead of rewriting (the no-information sentence, an answer to
    // the follow-up, a refusal, "Unknown") would have that searched: only a question of the
    // conversation's own words stands in for the typed one.
    bool rewriteIsAQuestion(const std::string& reply, const std::string& conversation) const {
        const std::string noInfo = trimmedWhiteSpace(strings_.chatNoInfoAnswer);
        if (!noInfo.empty() && reply.find(noInfo) != std::string::npos) return false;
        if (ModelReply::isPlaceholder(reply) || ModelReply::isRefusal(reply)) return false;
        // A third of its words or more are the conversation's ("How much is the rent per month?"
        // after "And the rent?"): a refusal in any language shares none.
        const auto share = ReplyGround(conversation).contentShare(reply);
        if (share.of > 0 && (share.held == 0 || share.held * 3 < share.of)) return false;
        if (share.of == 0 && !ReplyGround(conversation).grounds(reply)) return false;
        auto endsWithQuestionMark = [](std::string_view text) {
            while (!text.empty() && (std::isspace(static_cast<unsigned char>(text.back())) || text.back() == '"'))
                text.remove_suffix(1);
            for (std::string_view mark : {"?", "\xEF\xBC\x9F", "\xD8\x9F"})  // ?, full-width ?, Arabic ?
                if (text.ends_with(mark)) return true;
            return false;
        };
        // Where the typed question carries a question mark, its rewrite must too.
        return endsWithQuestionMark(reply) || !endsWithQuestionMark(question());
    }

    // 8. A short follow-up becomes a self-contained search question.
    void rewriteQuestion(const std::stop_token& stop) {
        const std::string& typed = question();
        if (request_.history.empty() || typed.empty() || wordCount(typed) >= 9) return;
        CoreLog::write("RAG REWRITE", "expanding the short follow-up question \xE2\x80\xA6");
        const auto started = Clock::now();
        const auto& history = request_.history;
        std::vector<std::string> lines;
        for (std::size_t i = history.size() > 6 ? history.size() - 6 : 0; i < history.size(); ++i)
            lines.push_back((history[i].role == ChatRole::user ? "User: " : "Assistant: ") +
                            EngineText::cut(history[i].text, 400));
        const std::string user = strings_.chatHistoryIntro + "\n" + EngineText::joined(lines, "\n") + "\n\n" +
                                 strings_.chatQuestionIntro + " " + typed;
        try {
            const std::string reply = trimmedWhiteSpace(CoreServices::chat(
                strings_.chatRewriteSystemMessage, user, std::nullopt, "image/jpeg", TokenCallback{}));
            if (!reply.empty() && chars(reply) < 400 &&
                rewriteIsAQuestion(reply, EngineText::joined(lines, "\n") + "\n" + typed))
                rewrittenQuestion_ = reply;
        } catch (const std::exception&) {
            // A stop ends the answer as it does anywhere else. Any other failure costs only
            // the rewrite: the question is searched as typed.
            if (stop.stop_requested()) throw;
        }
        CoreLog::write("RAG REWRITE DONE",
                       format("%.1fs \xE2\x80\x93 search question: %@",
                              {secondsSince(started), confidential_ ? sized(searchQuestion()) : searchQuestion()}));
    }

    // 9–10. The query text and its vector. A failed record lookup counts as no record
    // (here and in the retrieval parameters).
    void embedQuery() {
        // Only a photo's text makes a query of its own; else the search question is the query.
        if (photoText_ && !photoText_->empty()) {
            std::vector<std::string> queryParts;
            if (!searchQuestion().empty()) queryParts.push_back(searchQuestion());
            queryParts.push_back(*photoText_);
            photoQuery_ = EngineText::joined(queryParts, "\n");
        }

        searchStart_ = Clock::now();
        if (!allStores_) {
            try {
                record_ = store_.project(request_.projectId);
            } catch (const std::exception&) {
                record_.reset();
            }
        }
        if (!keywordSearch_)
            queryVector_ = RAGEngine::queryVector(queryText(), record_ ? record_->searchHint : std::nullopt);
        embedSeconds_ = keywordSearch_ ? 0.0 : secondsSince(searchStart_);
    }

    // 11. Retrieval parameters: overrides, the caller's k, the store, the defaults.
    void chooseRetrievalParameters() {
        if (overrides_ && overrides_->topK)
            requestedK_ = clampK(*overrides_->topK);
        else if (request_.topK)
            requestedK_ = clampK(*request_.topK);
        else if (record_ && record_->topK)
            requestedK_ = onDevice_ ? std::min(clampK(*record_->topK), 3) : clampK(*record_->topK);
        else
            requestedK_ = RAGEngine::topK(provider_, environment_.settings);
        if (overrides_ && overrides_->neighborChars)
            neighborChars_ = *overrides_->neighborChars;
        else if (record_ && record_->neighborContextChars)
            neighborChars_ = static_cast<int>(std::clamp<std::int64_t>(*record_->neighborContextChars, 0, INT32_MAX));
        if (overrides_ && overrides_->minSimilarity)
            threshold_ = *overrides_->minSimilarity;
        else if (record_ && record_->minSimilarity)
            threshold_ = static_cast<float>(*record_->minSimilarity);
        else
            threshold_ = RAGEngine::minSimilarity(environment_.settings);
    }

    // 12. Filters. Only documents of the search scope may be named.
    void applyFilters() {
        const bool hasTags = request_.tagFilterIds && !request_.tagFilterIds->empty();
        const bool hasDocs = request_.docFilterIds && !request_.docFilterIds->empty();
        const std::set<std::string> docs = hasDocs ? insideScope(*request_.docFilterIds) : std::set<std::string>{};
        if (hasTags) {
            store_.openIfNeeded();
            std::set<std::string> tagged = store_.documentIds(*request_.tagFilterIds, projectFilter());
            if (hasDocs) {
                std::set<std::string> both;
                std::set_intersection(docs.begin(), docs.end(), tagged.begin(), tagged.end(),
                                      std::inserter(both, both.end()));
                allowed_ = std::move(both);
            } else {
                allowed_ = std::move(tagged);
            }
        } else if (hasDocs && request_.docFilterIds->size() == 1) {
            if (docs.size() == 1) readWholeDocument(*docs.begin());
            if (!fullDocument_) allowed_ = docs;
        } else if (hasDocs) {
            allowed_ = docs;
        }
    }

    // 13–14. The store search, with the request's ranking override for its duration.
    void searchStore() {
        if (fullDocument_) return;
        fetchedK_ = allowed_ ? std::min(6 * requestedK_, 60) : requestedK_;
        RequestContext context = environment_.context;
        context.rankingOverride = overrides_ ? overrides_->rankingEnabled : std::nullopt;
        const std::optional<bool> companions = overrides_ ? overrides_->companions : std::nullopt;
        if (everyDatabase_)
            hits_ = store_.retrieve(std::nullopt, std::nullopt, queryVector_, queryText(), fetchedK_, false,
                                    neighborChars_, companions, context);
        else
            hits_ = store_.retrieve(std::set<std::string>(scope_.begin(), scope_.end()), projectFilter(), queryVector_,
                                    queryText(), fetchedK_, false, neighborChars_, companions, context);
        if (allowed_) {
            std::vector<KBRetrievedChunk> kept;
            for (auto& hit : hits_) {
                if (static_cast<int>(kept.size()) >= requestedK_) break;
                if (allowed_->count(hit.docId)) kept.push_back(std::move(hit));
            }
            hits_ = std::move(kept);
        }
    }

    // 15–16.
    void readAnnotationsAndLogHits() {
        try {
            annotationIds_ = store_.annotationChunkIds(projectFilter());
        } catch (const std::exception&) {
            annotationIds_.clear();
        }
        if (!CoreLog::sink) return;
        std::vector<std::string> lines;
        for (const auto& hit : hits_) {
            const std::string kw = hit.keywordMatch ? " kw" : "";
            const std::string mark = annotationIds_.count(hit.chunkId) ? " mark" : "";
            const std::int64_t page = hit.page.value_or(0);
            if (confidential_)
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
    void filterBySimilarity() {
        if (fullDocument_ || threshold_ <= 0 || keywordSearch_) {
            excerpts_ = hits_;
            return;
        }
        for (const auto& hit : hits_)
            if (hit.score >= threshold_ || hit.keywordMatch || (hit.ranking && hit.ranking->keywordOnly) ||
                annotationIds_.count(hit.chunkId))
                excerpts_.push_back(hit);
        if (excerpts_.size() < hits_.size())
            CoreLog::write("RAG FILTER",
                           format("%d of %d excerpts below similarity %.2f dropped (keyword hits kept)",
                                  {static_cast<std::int64_t>(hits_.size() - excerpts_.size()),
                                   static_cast<std::int64_t>(hits_.size()), static_cast<double>(threshold_)}));
    }

    // 18–19.
    void requireExcerpts() const {
        CoreLog::write("RAG SEARCH DONE", format("embedding %.2fs, search %.2fs \xE2\x80\x93 %d excerpts",
                                                 {embedSeconds_, secondsSince(searchStart_) - embedSeconds_,
                                                  static_cast<std::int64_t>(excerpts_.size())}));
        if (excerpts_.empty() && !mediaPresent_ && !request_.writing) {
            // Without vectors a store with documents can still have no word of the question.
            const bool empty =
                hits_.empty() && !(keywordSearch_ && RAGEngine::scopeHasContent(store_, everyDatabase_, scope_));
            if (empty && std::any_of(leftOut_.begin(), leftOut_.end(), [&](const std::string& id) {
                    return store_.isVaultLocked(id) || store_.projectHasContent(id);
                }))
                throw RAGError(RAGError::Case::vaultsLeftOut);
            throw RAGError(empty ? RAGEngine::emptyScope(store_, everyDatabase_, scope_)
                                 : RAGError::Case::nothingRelevant);
        }
    }

    // 20–24. The system prompt, then the context window, the reserve and the history that fit.
    void fitHistory() {
        const std::string& baseOpening = request_.writing ? strings_.draftWritingSystem
                                         : mediaPresent_  ? strings_.chatAttachmentSystemNote
                                                          : strings_.chatSystemMessage;
        systemBase_ = baseOpening + " " + strings_.chatNoSourceListInstruction;
        const auto storeRecord = store_.project(request_.projectId);
        customPrompt_ = storeRecord && storeRecord->customPrompt ? *storeRecord->customPrompt : "";
        countedSystem_ = systemBase_;
        if (!customPrompt_.empty()) countedSystem_ += "\n\n" + customPrompt_;

        if (CoreServices::contextWindow) window_ = CoreServices::contextWindow();
        const int reserved = CoreServices::countTokens(question()).count +
                             CoreServices::countTokens(countedSystem_).count + (onDevice_ ? 750 : 1500) +
                             RAGEngine::answerReserveTokens;
        selection_ = RAGEngine::selectHistory(request_.history,
                                              window_ ? std::optional<int>(window_->tokens) : std::nullopt, reserved);
    }

    // 25–26. The user prompt and the final system prompt.
    void assemblePrompt() {
        assembled_ = RAGEngine::buildPromptDetailed(question(), selection_.turns, excerpts_, strings_, budget_,
                                                    photoText_, request_.attachmentName, request_.attachmentText,
                                                    annotationIds_, RAGEngine::queryTerms(searchQuestion()));
        hasExtra_ = request_.extraInstructions && !request_.extraInstructions->empty();
        finalSystem_ = countedSystem_;
        if (hasExtra_) finalSystem_ += "\n\n" + *request_.extraInstructions;
    }

    // 27–30. The model call, streamed.
    void callModel() {
        if (environment_.sourcesBeforeModel) *environment_.sourcesBeforeModel = RAGEngine::sources(excerpts_, true);
        if (request_.onToken) request_.onToken("");
        promptChars_ = chars(assembled_.prompt);
        CoreLog::write("RAG ANSWER",
                       "prompt " + std::to_string(promptChars_) +
                           " chars \xE2\x80\x93 model is reading the prompt, then generating \xE2\x80\xA6");
        const auto modelStart = Clock::now();
        reply_ =
            CoreServices::chatDetailed(finalSystem_, assembled_.prompt,
                                       RAGEngine::providerSupportsImages(settings_) ? request_.imageData : std::nullopt,
                                       request_.imageMimeType, request_.onToken);
        modelSeconds_ = secondsSince(modelStart);
        // The prompt was the model's; its parts stay for the trace.
        std::string().swap(assembled_.prompt);
        CoreLog::write("RAG ANSWER DONE", format("%.1fs \xE2\x80\x93 %d chars", {modelSeconds_, chars(reply_.text)}));
    }

    // 31. Sources, used context and the trace, which takes the prompt's parts.
    RAGEngine::Answer cite() {
        RAGEngine::Answer answer;
        answer.sources = RAGEngine::sources(excerpts_, true);
        answer.usedContext = usedContext();

        AnswerTrace trace;
        traceRetrieval(trace);
        tracePrompt(trace);
        traceModel(trace);
        traceCitations(trace, answer.sources);
        const int searchMs = EngineText::millis(secondsSince(searchStart_) - embedSeconds_ - modelSeconds_);
        trace.searchMs = searchMs < 1 ? 0 : searchMs;

        // Made only for a debug log that is on: its text holds the whole prompt.
        if (CoreLog::wanted())
            CoreLog::write("RAG TRACE", (confidential_ ? withoutTexts(trace) : trace).jsonString(true));

        // The reasoning some models write first stays in the trace's raw text only.
        answer.text = trimmedWhiteSpace(ModelReply::withoutReasoning(reply_.text));
        answer.imageDescription = photoText_;
        answer.trace = std::move(trace);
        return answer;
    }

private:
    std::string sized(std::string_view text) const { return std::to_string(chars(text)) + " characters"; }

    const std::string& question() const { return trimmedQuestion_ ? *trimmedQuestion_ : request_.question; }
    const std::string& searchQuestion() const { return rewrittenQuestion_ ? *rewrittenQuestion_ : question(); }
    const std::string& queryText() const { return photoQuery_ ? *photoQuery_ : searchQuestion(); }

    std::optional<std::string> projectFilter() const {
        return allStores_ ? std::nullopt : std::optional<std::string>(request_.projectId);
    }

    std::set<std::string> insideScope(const std::set<std::string>& ids) const {
        if (everyDatabase_) return ids;
        std::set<std::string> inScope;
        for (const auto& id : ids) {
            const auto info = store_.documentInfo(id);
            if (info && std::find(scope_.begin(), scope_.end(), info->projectId) != scope_.end()) inScope.insert(id);
        }
        return inScope;
    }

    // One document named alone is read whole when it fits the budget.
    void readWholeDocument(const std::string& docId) {
        std::vector<KBRetrievedChunk> chunks;
        try {
            chunks = store_.allChunks(docId);
        } catch (const std::exception&) {
            chunks.clear();  // searched normally instead
        }
        std::int64_t total = 0;
        for (const auto& c : chunks) total += chars(c.text);
        if (!chunks.empty() && total <= budget_) {
            CoreLog::write("RAG FOCUS",
                           "full document instead of retrieval (" + std::to_string(chunks.size()) + " chunks)");
            hits_ = std::move(chunks);
            fullDocument_ = true;
        }
    }

    std::vector<RAGEngine::UsedContextEntry> usedContext() const {
        std::vector<RAGEngine::UsedContextEntry> entries;
        if (rewrittenQuestion_ && *rewrittenQuestion_ != question())
            entries.push_back({"Rewritten search question", std::nullopt, *rewrittenQuestion_, 1.0f});
        if (photoText_ && !photoText_->empty())
            entries.push_back({strings_.chatImageContextIntro, std::nullopt, *photoText_, 1.0f});
        for (const auto& e : excerpts_) {
            RAGEngine::UsedContextEntry entry;
            entry.document = e.projectName ? *e.projectName + " \xE2\x80\xBA " + e.filename : e.filename;
            if (e.page) entry.page = static_cast<int>(*e.page);
            entry.text = e.text;
            entry.score = e.score;
            entries.push_back(std::move(entry));
        }
        return entries;
    }

    void traceRetrieval(AnswerTrace& trace) const {
        trace.question = question();
        trace.retrievalQuestion = searchQuestion();
        trace.historyTurnsUsed = assembled_.historyTurns;
        trace.tagFilterCount = request_.tagFilterIds ? static_cast<int>(request_.tagFilterIds->size()) : 0;
        trace.docFilterCount = request_.docFilterIds ? static_cast<int>(request_.docFilterIds->size()) : 0;
        trace.usedFullDocument = fullDocument_;
        trace.imageDescription = photoText_;
        // A keyword-only search turned nothing into a vector: no model to name.
        trace.embeddingModel = keywordSearch_ ? std::string() : embeddingModel_;
        trace.embedMs = EngineText::millis(embedSeconds_);
        trace.requestedK = requestedK_;
        trace.fetchedK = fetchedK_;
        trace.minSimilarity = threshold_;
        trace.neighborChars = neighborChars_;
        trace.rankingEnabled =
            overrides_ && overrides_->rankingEnabled ? *overrides_->rankingEnabled : KBSearchPriority::rankingEnabled();
        trace.companionsEnabled = overrides_ && overrides_->companions
                                      ? *overrides_->companions
                                      : KnowledgeBaseStore::companionsDefault(environment_.settings);

        std::set<std::int64_t> finalIds;
        for (const auto& e : excerpts_) finalIds.insert(e.chunkId);
        for (std::size_t i = 0; i < hits_.size(); ++i) {
            const auto& h = hits_[i];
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
    }

    void tracePrompt(AnswerTrace& trace) {
        bool anyEstimated = false;
        int partTokens = 0;
        auto addPart = [&](std::string name, std::string text) {
            const auto counted = CoreServices::countTokens(text);
            anyEstimated = anyEstimated || counted.estimated;
            partTokens += counted.count;
            const int length = static_cast<int>(chars(text));
            trace.promptParts.push_back({std::move(name), length, counted.count, std::move(text)});
        };
        addPart("system", systemBase_);
        if (!customPrompt_.empty()) addPart("instructions", customPrompt_);
        if (hasExtra_) addPart("extraInstructions", *request_.extraInstructions);
        for (auto& part : assembled_.parts) addPart(part.name, std::move(part.text));
        trace.excerpts = assembled_.excerpts;
        trace.contextBudgetChars = budget_;
        trace.promptChars = static_cast<int>(chars(finalSystem_) + promptChars_);
        trace.promptTokens = reply_.tokensIn ? *reply_.tokensIn : partTokens;
        trace.promptTokensEstimated = !reply_.tokensIn && anyEstimated;
        if (window_) {
            trace.contextWindowTokens = window_->tokens;
            trace.contextWindowSource = window_->source;
        }
        trace.historyTurns = assembled_.turns;
        for (std::size_t i = 0; i < trace.historyTurns.size(); ++i) {
            if (i < selection_.tokens.size()) trace.historyTurns[i].tokens = selection_.tokens[i];
            if (i < selection_.truncated.size()) trace.historyTurns[i].truncated = selection_.truncated[i];
        }
        trace.answerReserveTokens = RAGEngine::answerReserveTokens;
        trace.historyBudgetTokens = selection_.budgetTokens;
        trace.historyAvailable = static_cast<int>(request_.history.size());
        trace.historyDropped = selection_.dropped;
    }

    void traceModel(AnswerTrace& trace) const {
        trace.model.provider = reply_.provider ? *reply_.provider : std::string(rawValue(provider_));
        trace.model.model = reply_.model;
        trace.model.streaming = static_cast<bool>(request_.onToken);
        trace.model.totalMs = EngineText::millis(modelSeconds_);
        trace.model.firstTokenMs = reply_.firstTokenMs;
        trace.model.tokensIn = reply_.tokensIn;
        trace.model.tokensOut = reply_.tokensOut;
        trace.model.tokensEstimated = !reply_.tokensIn.has_value();
        trace.model.stopReason = reply_.stopReason;
        trace.model.queueMs = reply_.queueMs;
        trace.model.rawText = reply_.text;
    }

    void traceCitations(AnswerTrace& trace, const std::vector<RAGSource>& sources) const {
        const auto cited = AnswerTrace::citedNumbers(reply_.text);
        for (std::size_t i = 0; i < sources.size(); ++i) {
            const auto& s = sources[i];
            AnswerTrace::Citation citation;
            citation.number = static_cast<int>(i) + 1;
            citation.docId = s.docId;
            citation.filename = s.document;
            citation.page = s.page;
            citation.heading = s.heading;
            citation.cited = cited.count(citation.number) > 0;
            trace.citations.push_back(std::move(citation));
        }
        trace.answerChars = static_cast<int>(chars(reply_.text));
    }

    const RAGEngine::AnswerRequest& request_;
    const RAGEngine::Environment& environment_;
    KnowledgeBaseStore& store_;
    const std::optional<RAGEngine::RetrievalOverrides>& overrides_;

    std::optional<std::string> trimmedQuestion_;  // only when the trim changed the question
    bool mediaPresent_ = false;
    std::string embeddingModel_;
    bool keywordSearch_ = false;
    CoreAnswerSettings settings_;
    CoreLLMProvider provider_{};
    bool onDevice_ = false;
    LocalizedDefaultsTable strings_;
    int budget_ = 0;
    bool allStores_ = false;
    bool everyDatabase_ = false;      // searches every open database, vaults included
    std::vector<std::string> scope_;  // else these stores
    std::set<std::string> leftOut_;   // the vaults it may not read
    bool confidential_ = false;

    std::optional<std::string> photoText_;
    std::optional<std::string> rewrittenQuestion_;
    std::optional<std::string> photoQuery_;
    Clock::time_point searchStart_;
    std::optional<KBProject> record_;
    std::vector<float> queryVector_;
    double embedSeconds_ = 0.0;

    int requestedK_ = 0;
    int neighborChars_ = KnowledgeBaseStore::defaultNeighborChars;
    float threshold_ = 0;
    std::optional<std::set<std::string>> allowed_;
    bool fullDocument_ = false;
    int fetchedK_ = 0;
    std::vector<KBRetrievedChunk> hits_;
    std::set<std::int64_t> annotationIds_;
    std::vector<KBRetrievedChunk> excerpts_;

    std::string systemBase_;
    std::string customPrompt_;
    std::string countedSystem_;
    std::optional<ContextWindowInfo> window_;
    RAGEngine::HistorySelection selection_;
    RAGEngine::AssembledPrompt assembled_;
    std::int64_t promptChars_ = 0;
    bool hasExtra_ = false;
    std::string finalSystem_;
    CoreChatResult reply_;
    double modelSeconds_ = 0.0;
};

}  // namespace

RAGEngine::Answer RAGEngine::answer(const AnswerRequest& request, const Environment& environment) {
    AnswerRun run(request, environment);
    if (!run.takeQuestion()) return Answer{};
    run.checkIndexAndScope();
    RequestContext modelContext = run.modelContext();
    const RequestContext::Binding modelBinding(modelContext);
    run.logStart();
    run.readPhoto();
    run.rewriteQuestion(modelContext.stop);
    run.embedQuery();
    run.chooseRetrievalParameters();
    run.applyFilters();
    run.searchStore();
    run.readAnnotationsAndLogHits();
    run.filterBySimilarity();
    run.requireExcerpts();
    run.fitHistory();
    run.assemblePrompt();
    run.callModel();
    return run.cite();
}

}  // namespace kelvane
