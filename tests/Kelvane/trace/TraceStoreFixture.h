// A real store in the test's home with one store, a chat session and a recorded request,
// and a small trace to put into them.
#pragma once

#include "KelvaneCore/answers/AnswerTrace.h"
#include "tests/support/StoredNames.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "tests/support/TempHome.h"

#include <chrono>
#include <optional>
#include <string>

namespace kelvane::testing {

// Gives trace tests a real store on disk in a temporary home, holding one project and one session
// that belongs to it. addMessage and addRequest attach records to these under the two fixed ids,
// each with an optional trace as JSON, for which sampleTrace can supply the content.
inline const std::string traceStore = "A0000000-0000-4000-8000-000000000001";
inline const std::string traceSession = "S0000000-0000-4000-8000-000000000001";

// Both questions are equal, so the trace counts as not rewritten. The copy has to come before the
// move, or the first field would receive a moved-from string.
inline AnswerTrace sampleTrace(std::string question) {
    AnswerTrace trace;
    trace.createdAt = std::chrono::sys_seconds{std::chrono::seconds{1767225600}};
    trace.question = question;
    trace.retrievalQuestion = std::move(question);
    trace.requestedK = 8;
    trace.fetchedK = 5;
    trace.minSimilarity = 0.3f;
    trace.promptChars = 1200;
    trace.model.provider = "local";
    trace.model.totalMs = 4321;
    return trace;
}

struct TraceStoreFixture {
    TempHome home;
    // Declared after home because its initializer uses home.path(); destruction runs in reverse,
    // so the store goes before its directory.
    KnowledgeBaseStore store{home.path() / "kb"};

    TraceStoreFixture() {
        store.createProject(traceStore, kelvane::testing::storeName("Household"));
        store.createSession(traceSession, traceStore, "Heating", std::nullopt);
    }

    void addMessage(const std::string& id, std::string text, std::optional<std::string> traceJSON) {
        ChatMessage m;
        m.id = id;
        m.sessionId = traceSession;
        m.role = ChatRole::assistant;
        m.text = std::move(text);
        m.createdAt = std::chrono::system_clock::now();
        m.traceJSON = std::move(traceJSON);
        store.addMessage(m, false);
    }

    void addRequest(const std::string& id, std::optional<std::string> answer, std::optional<std::string> traceJSON) {
        APIRequestRecord r;
        r.id = id;
        r.projectId = traceStore;
        r.endpoint = "/ask";
        r.question = "What is due?";
        r.answer = std::move(answer);
        r.status = 200;
        r.traceJSON = std::move(traceJSON);
        r.createdAt = std::chrono::system_clock::now();
        store.addAPIRequest(r);
    }
};

}  // namespace kelvane::testing
