// Fixture of the answer-engine tests: a real store on a fresh KELVANE_HOME with its own
// settings file, and stub hooks that record every call. Section vectors are chosen by
// hand; the query vector is (1, 0), so a section's score is its first component.
#pragma once

#include "KelvaneCore/answers/RAGEngine.h"
#include "tests/support/StoredNames.h"
#include "KelvaneCore/services/CoreServices.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace kelvane::testing {

// Fixed ids let a test name a project without looking it up. The fixture creates projects for
// storeA and storeB; parentP gets none in SetUp.
inline const std::string storeA = "A1000000-0000-4000-8000-000000000001";
inline const std::string storeB = "B2000000-0000-4000-8000-000000000002";
inline const std::string parentP = "C3000000-0000-4000-8000-000000000003";

//! A vector of length 1 whose cosine with (1, 0) is `score`.
inline std::vector<float> scored(float score) {
    // The second component follows from x² + y² = 1: a score of 0.6 gives (0.6, 0.8). The max
    // keeps the root's argument from going negative for a score beyond 1 in size, where the length
    // is then no longer 1.
    return {score, std::sqrt(std::max(0.0f, 1.0f - score * score))};
}

//! A history turn with only role, text and pin.
inline RAGEngine::HistoryTurn turn(ChatRole role, std::string text, bool pinned = false) {
    RAGEngine::HistoryTurn t;
    t.role = role;
    t.text = std::move(text);
    t.pinned = pinned;
    return t;
}

// The model name is fixed, and the input token count stays empty unless a test passes one.
inline CoreChatResult reply(std::string text, std::optional<int> tokensIn = std::nullopt) {
    CoreChatResult r;
    r.text = std::move(text);
    r.model = "stub-model";
    r.tokensIn = tokensIn;
    return r;
}

//! Overrides that only switch neighbour widening off, so hits keep their own text.
inline RAGEngine::RetrievalOverrides noWidening() {
    RAGEngine::RetrievalOverrides o;
    o.neighborChars = 0;
    return o;
}

// What a stub chat hook keeps of one call. For the image just its presence is recorded, not its
// data.
struct ChatCall {
    std::optional<std::string> system;
    std::string user;
    bool withImage = false;
};

// Members are destroyed in reverse order, so the declaration order matters: the store goes before
// the settings it points to, and the home directory, whose path both use, goes last.
struct EngineFixture : ::testing::Test {
    TempHome home;
    SettingsStore settings{home.path() / "settings.json", nullptr};
    std::unique_ptr<KnowledgeBaseStore> store = std::make_unique<KnowledgeBaseStore>(home.path() / "kb");

    // Guards the records below, since hooks may be called from several threads. It is not
    // recursive, so a helper that locks it must not be called while it is held.
    std::mutex mutex;
    std::vector<ChatCall> chatCalls;      // plain chat hook
    std::vector<ChatCall> detailedCalls;  // detailed chat hook
    std::vector<std::string> embedded;
    std::vector<std::optional<std::string>> embedInstructions;
    std::vector<std::pair<std::string, std::string>> log;
    std::vector<std::string> chatReplies;  // handed out in order; "" once used up
    // Tests can replace this before asking. The streamed pieces in SetUp are fixed and match just
    // this default text.
    CoreChatResult detailedReply = reply("The answer [1].");

    void SetUp() override {
        // Comes first, because it would otherwise clear the hooks installed below.
        CoreServices::reset();
        store->useSettings(&settings);
        store->createProject(storeA, kelvane::testing::storeName("Alpha"));
        store->createProject(storeB, kelvane::testing::storeName("Beta"));
        // The same model id that document() stores with its documents, so stored sections and the
        // query belong to one embedding model.
        CoreServices::embeddingModelId = [] { return std::string("m"); };
        CoreServices::embedHandler = [this](const std::vector<std::string>& texts, KBEmbeddingKind,
                                            const std::optional<std::string>& instruction) {
            std::lock_guard lock(mutex);
            embedded.insert(embedded.end(), texts.begin(), texts.end());
            embedInstructions.push_back(instruction);
            // One vector per text, each (1, 0). Every query thus points the same way, and the
            // ranking depends on the section vectors alone.
            return std::vector<std::vector<float>>(texts.size(), std::vector<float>{1.0f, 0.0f});
        };
        CoreServices::chatHandler = [this](const std::optional<std::string>& system, const std::string& user,
                                           const std::optional<Data>& image, const std::string&, const TokenCallback&) {
            std::lock_guard lock(mutex);
            chatCalls.push_back({system, user, image.has_value()});
            if (chatReplies.empty()) return std::string();
            // Copied before the erase, which would leave a reference to the first element
            // dangling.
            auto reply = chatReplies.front();
            chatReplies.erase(chatReplies.begin());
            return reply;
        };
        CoreServices::detailedChatHandler = [this](const std::optional<std::string>& system, const std::string& user,
                                                   const std::optional<Data>& image, const std::string&,
                                                   const TokenCallback& onToken) {
            {
                // The lock ends with this inner block, before the callback runs. A callback that
                // logs would reach the sink below, which takes the same mutex, and would block
                // forever if it were still held.
                std::lock_guard lock(mutex);
                detailedCalls.push_back({system, user, image.has_value()});
            }
            if (onToken) {
                onToken("The answer ");
                onToken("[1].");
            }
            return detailedReply;
        };
        CoreLog::sink = [this](const std::string& tag, const std::string& message) {
            std::lock_guard lock(mutex);
            log.emplace_back(tag, message);
        };
    }
    void TearDown() override { CoreServices::reset(); }

    RAGEngine::Environment environment() {
        return RAGEngine::Environment{.store = *store, .settings = settings, .language = AppLanguage::en};
    }

    //! One document with one section per (text, score), seq 0, 1, …, pages as given.
    void document(const std::string& id, const std::string& project,
                  const std::vector<std::pair<std::string, float>>& sections,
                  std::vector<std::optional<std::int64_t>> pages = {}) {
        // The document is added before its sections, which refer to it by id. Its stored name
        // derives from the id plus ".pdf".
        store->addDocument(id, project, kelvane::testing::storedName(id + ".pdf"), KBSourceType::document, 1, "m",
                           std::nullopt, std::nullopt, Date{});
        std::vector<KnowledgeBaseStore::ChunkInput> input;
        std::int64_t seq = 0;
        for (const auto& [text, score] : sections) {
            // The page list may be shorter than the sections: with three sections and pages {4},
            // the first gets page 4 and the others none. The page must be read before the next
            // line raises seq.
            auto page = seq < static_cast<std::int64_t>(pages.size()) ? pages[seq] : std::nullopt;
            // Braced initialisers are evaluated from left to right, and seq++ yields the old
            // value, so the first section gets 0.
            input.push_back({seq++, page, text, scored(score)});
        }
        store->insertChunks(id, project, input, {});
    }

    // Asks in storeA unless another project is given. A test that needs other overrides sets them
    // on the returned request.
    RAGEngine::AnswerRequest ask(std::string question, std::string projectId = storeA) {
        RAGEngine::AnswerRequest request;
        request.question = std::move(question);
        request.projectId = std::move(projectId);
        // No widening: each hit keeps exactly its own section text.
        request.overrides = noWidening();
        return request;
    }

    // Compares the whole tag, whereas logMentions looks for a part of the message. Both take the
    // mutex because the sink may be writing.
    bool logged(const std::string& tag) {
        std::lock_guard lock(mutex);
        for (const auto& [t, m] : log)
            if (t == tag) return true;
        return false;
    }
    bool logMentions(const std::string& text) {
        std::lock_guard lock(mutex);
        for (const auto& [t, m] : log)
            if (m.find(text) != std::string::npos) return true;
        return false;
    }
};

//! A retrieved chunk built by hand, for the pure prompt functions.
inline KBRetrievedChunk chunk(std::int64_t id, std::string docId, std::string text,
                              std::optional<std::int64_t> page = std::nullopt,
                              std::optional<std::string> heading = std::nullopt) {
    KBRetrievedChunk c;
    c.chunkId = id;
    c.docId = docId;
    // Built from the parameter, which is why docId is copied above and not moved.
    c.filename = docId + ".pdf";
    c.page = page;
    c.text = std::move(text);
    c.headingPath = std::move(heading);
    // The same score for each chunk built here; a test that depends on ranking has to set its own.
    c.score = 0.9f;
    return c;
}

}  // namespace kelvane::testing
