// The answer engine: a namespace of static operations and the value records they take
// and return. The engine keeps no state; every record is a plain value.
#pragma once

#include "KelvaneCore/answers/AnswerTrace.h"
#include "KelvaneCore/chatrecords/ChatRole.h"
#include "KelvaneCore/answers/RAGSource.h"
#include "KelvaneCore/services/CoreServices.h"
#include "KelvaneCore/services/Error.h"
#include "KelvaneCore/services/RequestContext.h"
#include "KelvaneCore/store/KBRecords.h"
#include "content/defaults/AppLanguage.h"
#include "content/defaults/LocalizedDefaultsTable.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvane {

class KnowledgeBaseStore;
class SettingsStore;

class RAGError : public Error {
public:
    enum class Case {
        indexStale,
        emptyKnowledgeBase,
        nothingRelevant,
        imagesNotSupported,
        vaultLocked,
        vaultsLeftOut,  // the scope's only documents are in vaults this answer may not read
    };
    explicit RAGError(Case c) : Error(std::string(description(c))), case_(c) {}
    Case kind() const { return case_; }
    static std::string_view description(Case c);
    bool operator==(const RAGError& other) const { return case_ == other.case_; }

private:
    Case case_;
};

struct RAGEngine {
    //! One earlier turn of a conversation, handed in by the caller.
    struct HistoryTurn {
        ChatRole role = ChatRole::user;
        std::string text;
        bool pinned = false;
        std::optional<std::string> kind;
        std::optional<std::string> date;
        std::optional<std::string> channel;
        std::optional<std::string> subject;

        //! "Internal note", "Internal summary" or "Case description" for the known kinds.
        std::optional<std::string> internalLabel() const;
        bool isInternalNote() const { return internalLabel().has_value(); }
        bool operator==(const HistoryTurn&) const = default;
    };

    //! Per-request retrieval settings; nothing means "not overridden".
    struct RetrievalOverrides {
        std::optional<int> topK;  // clamped to 1...20 where used
        std::optional<float> minSimilarity;
        std::optional<int> neighborChars;
        std::optional<bool> rankingEnabled;
        std::optional<bool> companions;
        bool operator==(const RetrievalOverrides&) const = default;
    };

    //! One piece of context shown under an answer.
    struct UsedContextEntry {
        std::string document;
        std::optional<int> page;
        std::string text;
        float score = 1.0f;  // 1.0 for synthetic entries
        bool operator==(const UsedContextEntry&) const = default;

        //! A JSON array of objects with "document", "page", "text", "score" in this
        //! order, "page" left out when absent.
        static std::string encodeList(const std::vector<UsedContextEntry>& entries);
        //! "document", "text" and "score" are required. Throws AnswerRecordError.
        static std::vector<UsedContextEntry> decodeList(std::string_view json);
    };

    struct Answer {
        std::string text;                // trimmed
        std::vector<RAGSource> sources;  // [1] is the first
        std::vector<UsedContextEntry> usedContext;
        std::optional<std::string> imageDescription;
        std::optional<AnswerTrace> trace;  // absent only for the empty answer to an empty question
        bool operator==(const Answer&) const = default;
    };

    struct HistorySelection {
        std::vector<HistoryTurn> turns;
        std::vector<int> indices;
        std::vector<int> tokens;
        std::vector<bool> truncated;
        std::optional<int> budgetTokens;
        int dropped = 0;
        bool operator==(const HistorySelection&) const = default;
    };

    struct ReplyDrafts {
        std::vector<std::string> suggestions;
        std::vector<RAGSource> sources;
        int historySent = 0;
        int historyDropped = 0;
        std::optional<int> historyBudgetTokens;
        std::optional<int> contextWindowTokens;
        bool contextClipped = false;
        std::optional<std::string> result;
        bool operator==(const ReplyDrafts&) const = default;
    };

    //! The store id that stands for every store at once.
    static constexpr std::string_view allProjectsID = "all-projects";
    //! Tokens kept free for the model's answer when the prompt is sized.
    static constexpr int answerReserveTokens = 1024;

    //! Character budget for excerpts: 3000 on the on-device model, else 6000.
    static int contextCharBudget(CoreLLMProvider provider);
    static bool providerSupportsImages(const CoreAnswerSettings& settings);

    // ---- What a call works with ----

    //! Everything a call reaches besides the hooks. Store and settings are not owned and
    //! must outlive the call; the engine itself keeps nothing between calls.
    struct Environment {
        KnowledgeBaseStore& store;
        SettingsStore& settings;
        //! The request's own values (its ranking override is replaced for the store search).
        RequestContext context{};
        //! The content language of the prompts; none: AppLanguage::current().
        std::optional<AppLanguage> language{};
        //! When given, receives the sources of the answer before the model is asked, so that
        //! a caller can show them under the model's error.
        std::vector<RAGSource>* sourcesBeforeModel = nullptr;
    };

    // ---- Answering a question (RAGEngineAnswer.cpp) ----

    struct AnswerRequest {
        std::string question;
        std::string projectId;             // a store id or allProjectsID
        std::vector<HistoryTurn> history;  // oldest first
        std::optional<int> topK;
        std::optional<RetrievalOverrides> overrides;
        std::optional<Data> imageData;
        std::string imageMimeType = "image/jpeg";
        std::optional<std::string> attachmentName;
        std::optional<std::string> attachmentText;
        std::optional<std::set<std::string>> tagFilterIds;
        std::optional<std::set<std::string>> docFilterIds;
        std::optional<std::string> extraInstructions;
        bool writing = false;
        //! Whether unlocked vaults outside the asking store's own file are read too. A chat, a
        //! draft or a re-run beside its chat lives in that file, which outside a vault is not
        //! encrypted, and a share's visitors are not its owner: only the owner's API routes,
        //! which keep no answer, set this.
        bool readsEveryUnlockedVault = false;
        //! Receives "" first, then the reply piece by piece, on whatever thread the model streams.
        TokenCallback onToken{};
    };

    //! Answers one question from the stores: photo, follow-up rewrite, retrieval, prompt,
    //! streamed model call, sources, used context and trace. Blocks the calling thread.
    //! Throws RAGError, CoreServiceError and whatever the store or a hook throws.
    static Answer answer(const AnswerRequest& request, const Environment& environment);

    // ---- Retrieval settings and stand-alone retrieval (RAGEngineRetrieval.cpp) ----

    //! Excerpts per question: "kbTopK" (0 or absent: 6) clamped to 1...20, at most 3 on
    //! the on-device model.
    static int topK(CoreLLMProvider provider, const SettingsStore& settings);
    //! "kbMinSimilarity" unclamped; 0.3 when absent or not a number.
    static float minSimilarity(const SettingsStore& settings);

    struct Retrieval {
        std::vector<KBRetrievedChunk> hits;  // not filtered by similarity
        float minSimilarity = 0;             // the threshold that applies to them
    };
    //! Embeds `question` unchanged and searches one store with its parents, or every
    //! store. Throws CoreServiceError without the embedding hook, RAGError for an index of
    //! another model, and store errors.
    //! Without a usable embedding model it searches by keyword alone.
    static Retrieval retrieve(const std::string& question, const std::string& projectId, int k,
                              const std::optional<RetrievalOverrides>& overrides, const Environment& environment);

    //! The id of the embedding model now configured, once the store's index is its own: an
    //! index of another model fails with `indexStale` (its scores would mean nothing). The
    //! answers, the reply drafts, `retrieve` and the admin search ask this first. Throws
    //! CoreServiceError without the hook.
    static std::string currentModelOfIndex(KnowledgeBaseStore& store);
    //! Whether the store's index is the current model's, by the rule of `currentModelOfIndex`.
    //! Without the hook nothing tells another model, so it is. The store window searches an
    //! index of another model by words rather than refusing.
    static bool indexIsOfCurrentModel(KnowledgeBaseStore& store);
    //! Whether a search may use vectors: the embedding model is there to embed the query.
    //! Every search path asks this; without it, it searches by keyword alone.
    static bool vectorsUsable();
    //! The query's vector when vectors are usable, else an empty one (keyword search).
    //! Throws what the embedding throws.
    static std::vector<float> queryVector(const std::string& text, const std::optional<std::string>& instruction);
    //! The vaults an answer asked in `projectId` may read whose file would not keep it
    //! sealed: every vault for all stores, a plain store's vault parents, none for a vault
    //! (its answers stay in its own file). Throws store errors.
    static std::set<std::string> vaultsOutsideHome(KnowledgeBaseStore& store, const std::string& projectId);
    //! The stores an answer asked in `projectId` searches: every open database (`every`),
    //! or `stores`, the asking store first. Unless `everyUnlockedVault`, it leaves out
    //! `vaultsOutsideHome`.
    struct SearchScope {
        bool every = false;
        std::vector<std::string> stores;
        bool readsVault = false;        // a vault's texts can reach the answer
        std::set<std::string> leftOut;  // the vaults of the scope it does not read
        //! The stores as the store's retrieval takes them: none for every open database.
        std::optional<std::set<std::string>> projectIds() const {
            if (every) return std::nullopt;
            return std::set<std::string>(stores.begin(), stores.end());
        }
    };
    static SearchScope searchScope(KnowledgeBaseStore& store, const std::string& projectId, bool everyUnlockedVault);
    //! Whether a store of the scope (every open store for all stores) holds a document.
    static bool scopeHasContent(KnowledgeBaseStore& store, bool allStores, const std::vector<std::string>& scope);
    //! Why a scope gave nothing to search: a locked vault in it (for all stores, any locked
    //! vault) rather than an empty store, as its documents cannot be known.
    static RAGError::Case emptyScope(KnowledgeBaseStore& store, bool allStores, const std::vector<std::string>& scope);

    // ---- Prompt assembly and excerpts (PromptAssembly.cpp) ----

    //! The terms that pick the window of a long excerpt: 4-letter prefixes of words of
    //! 4 and more letters, character pairs of space-free words; each once.
    static std::vector<std::string> queryTerms(std::string_view question);
    //! Runs of identical non-empty lines reduced to one line.
    static std::string collapseRepeatedLines(std::string_view text);
    //! The window of `cap` characters that holds most terms (the earlier one on ties);
    //! positions in characters, end exclusive.
    static std::pair<int, int> focusedWindow(const std::vector<std::string_view>& characters, int cap,
                                             const std::vector<std::string>& terms);
    //! Document id, "|", page (-1 without), "|", heading path.
    static std::string sourceKey(const KBRetrievedChunk& chunk);
    //! One number per chunk, from 1 in order of each key's first occurrence.
    static std::vector<int> sourceNumbers(const std::vector<KBRetrievedChunk>& chunks);
    static std::pair<std::string, std::vector<AnswerTrace::ExcerptInfo>> excerptsBlockDetailed(
        const std::vector<KBRetrievedChunk>& chunks, const LocalizedDefaultsTable& strings, int contextBudget,
        const std::set<std::int64_t>& annotationChunkIds, const std::vector<std::string>& queryTerms);

    struct AssembledPrompt {
        std::string prompt;
        std::vector<AnswerTrace::PromptPart> parts;
        std::vector<AnswerTrace::ExcerptInfo> excerpts;
        int historyTurns = 0;
        std::vector<AnswerTrace::HistoryTurn> turns;
    };
    static AssembledPrompt buildPromptDetailed(const std::string& question, const std::vector<HistoryTurn>& history,
                                               const std::vector<KBRetrievedChunk>& chunks,
                                               const LocalizedDefaultsTable& strings, int contextBudget,
                                               const std::optional<std::string>& imageDescription,
                                               const std::optional<std::string>& attachmentName,
                                               const std::optional<std::string>& attachmentText,
                                               const std::set<std::int64_t>& annotationChunkIds,
                                               const std::vector<std::string>& queryTerms);
    //! One source per distinct source key, in chunk order; store fields only when asked.
    static std::vector<RAGSource> sources(const std::vector<KBRetrievedChunk>& chunks, bool mitProjekt);

    // ---- History selection (HistorySelection.cpp) ----

    using TokenCounter = std::function<int(const std::string&)>;
    //! Pinned turns, then the newest that fit the window; without a usable window the last
    //! 6 turns cut to 600 characters. Without `count`: the token hook or characters / 4.
    static HistorySelection selectHistory(const std::vector<HistoryTurn>& turns, std::optional<int> windowTokens,
                                          int reservedTokens, const TokenCounter& count = {});
    //! "Customer (E-Mail, 2024-05-02, Invoice 17): text", "Internal note: text" …
    static std::string draftTranscriptLine(const HistoryTurn& turn);

    // ---- Support-reply drafting (SupportReplies.cpp) ----

    struct ReplyRequest {
        std::string message;
        std::string projectId;
        std::vector<HistoryTurn> history;
        int count = 3;
        std::optional<std::string> extraInstructions;
        std::optional<std::string> businessContext;
        std::optional<std::string> schema;
        //! Read the vaults of the store's scope that are open even where their texts would
        //! leave the vault's own file (as an answer's `readsEveryUnlockedVault`).
        bool readsEveryUnlockedVault = false;
    };
    //! Up to three distinct reply drafts (or one object following `schema`), from the excerpts
    //! of the store's search scope (`searchScope`: the store and those it reads along). Blocks.
    //! Throws RAGError, CoreServiceError and store errors; drafts so far are lost on failure.
    static ReplyDrafts draftReplies(const ReplyRequest& request, const Environment& environment);
    static std::vector<std::string> parseDrafts(const std::string& reply, int limit);
    static std::string unfenced(std::string_view text);
    static bool looksLikeJSONObject(std::string_view text);
    static void appendIfDistinct(const std::string& draft, std::vector<std::string>& drafts);
};

}  // namespace kelvane
