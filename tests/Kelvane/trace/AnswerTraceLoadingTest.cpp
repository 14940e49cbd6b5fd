// Which trace a target names and how it is read from a real store.
#include "Kelvane/trace/AnswerTraceLoading.h"
#include "Kelvane/targets/WindowCoding.h"
#include "tests/Kelvane/trace/TraceStoreFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <unordered_set>

namespace kelvane::testing {
namespace {

using nlohmann::json;

TEST(AnswerTraceTarget, StoredFormLeavesAbsentKeysOutAndReadsNullAsAbsent) {
    AnswerTraceTarget request{std::nullopt, std::nullopt, "r"};
    EXPECT_EQ(encodeTraceTarget(request).dump(), R"({"requestId":"r"})");
    EXPECT_EQ(decodeTraceTarget(json::parse(R"({"requestId":"r"})")), request);

    AnswerTraceTarget chat{"s", "m", std::nullopt};
    // nlohmann::json sorts the keys of an object, so messageId comes out before sessionId although
    // the struct has the session first.
    EXPECT_EQ(encodeTraceTarget(chat).dump(), R"({"messageId":"m","sessionId":"s"})");
    EXPECT_EQ(decodeTraceTarget(encodeTraceTarget(chat)), chat);

    // A null reads like a missing key, and the unknown key "other" is skipped without an error.
    EXPECT_EQ(decodeTraceTarget(json::parse(R"({"sessionId":null,"requestId":"r","other":3})")), request);
    EXPECT_EQ(decodeTraceTarget(json::object()), AnswerTraceTarget{});
}

TEST(AnswerTraceTarget, ValuesOfAnotherTypeFailTheRead) {
    // The last text is valid JSON but a bare string, not an object. It too has to end in
    // WindowCodingError and not in an exception of the JSON library.
    for (const char* text : {R"({"sessionId":1})", R"({"messageId":true})", R"({"requestId":["r"]})", R"("r")"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(decodeTraceTarget(json::parse(text)), WindowCodingError);
    }
}

TEST(AnswerTraceTarget, AbsentAndEmptyTextsDiffer) {
    AnswerTraceTarget absent{std::nullopt, std::nullopt, "r"};
    AnswerTraceTarget empty{"", std::nullopt, "r"};
    EXPECT_NE(absent, empty);
    // Three values go in and two remain, as the second absent is a duplicate. This needs equality
    // and hash to agree on what tells a missing text from an empty one.
    std::unordered_set<AnswerTraceTarget> set{absent, empty, absent};
    EXPECT_EQ(set.size(), 2u);
    EXPECT_EQ(std::hash<AnswerTraceTarget>{}(absent), std::hash<AnswerTraceTarget>{}(AnswerTraceTarget{{}, {}, "r"}));
}

TEST(AnswerTraceTarget, NamesATraceWithARequestIdOrBothChatIds) {
    EXPECT_TRUE(namesTrace({std::nullopt, std::nullopt, "r"}));
    EXPECT_TRUE(namesTrace({"s", "m", std::nullopt}));
    // Half of the chat pair names nothing, whichever half it is.
    EXPECT_FALSE(namesTrace({"s", std::nullopt, std::nullopt}));
    EXPECT_FALSE(namesTrace({std::nullopt, "m", std::nullopt}));
    EXPECT_FALSE(namesTrace({}));
}

// The Test base makes the type usable with TEST_F, and TraceStoreFixture brings the store and the
// helpers that fill it. GoogleTest builds a new object for each test, so rows do not carry over.
struct AnswerTraceLoadingTest : ::testing::Test, TraceStoreFixture {};

TEST_F(AnswerTraceLoadingTest, ARequestIdWinsOverTheChatIds) {
    addRequest("R1", "Due on Friday.", sampleTrace("What is due?").jsonString(false));
    addMessage("M1", "From the chat.", sampleTrace("Chat question").jsonString(false));
    // Both ways lead to a readable trace, so the result shows which one was taken. Question and
    // answer text must come from the same source.
    auto loaded = loadAnswerTrace(store, {traceSession, "M1", "R1"});
    ASSERT_TRUE(loaded.trace);
    EXPECT_EQ(loaded.trace->question, "What is due?");
    EXPECT_EQ(loaded.answerText, "Due on Friday.");
    EXPECT_EQ(loaded.projectId, traceStore);
}

TEST_F(AnswerTraceLoadingTest, ARequestWithoutAnswerShowsItsTraceWithAnEmptyText) {
    addRequest("R1", std::nullopt, sampleTrace("What is due?").jsonString(false));
    // A missing answer is no failure; only the text is empty.
    auto loaded = loadAnswerTrace(store, {std::nullopt, std::nullopt, "R1"});
    ASSERT_TRUE(loaded.trace);
    EXPECT_EQ(loaded.answerText, "");
}

TEST_F(AnswerTraceLoadingTest, RequestsWithoutAReadableTraceFail) {
    // The rows fail in different ways: no trace, JSON that is cut off, a question of the wrong
    // type, and bytes that are not UTF-8. "missing" has no row at all.
    addRequest("none", "a", std::nullopt);
    addRequest("broken", "a", std::string("{\"version\":1"));
    addRequest("wrong", "a", std::string(R"({"question":3})"));
    addRequest("bytes", "a", std::string("{\"question\":\"\xff\xfe\"}"));
    for (const char* id : {"none", "broken", "wrong", "bytes", "missing"}) {
        SCOPED_TRACE(id);
        auto loaded = loadAnswerTrace(store, {std::nullopt, std::nullopt, std::string(id)});
        EXPECT_TRUE(loaded.failed());
        // Four of these requests exist, yet a failed one gives no project id.
        EXPECT_FALSE(loaded.projectId);
    }
}

TEST_F(AnswerTraceLoadingTest, AChatAnswerTakesItsTextAndTheSessionsStore) {
    // A second answer in the same session, so the message id has to select the right one.
    addMessage("M0", "Earlier.", sampleTrace("Earlier question").jsonString(false));
    addMessage("M1", "It is 1,284.60 EUR [1].", sampleTrace("Heating costs?").jsonString(false));
    auto loaded = loadAnswerTrace(store, {traceSession, "M1", std::nullopt});
    ASSERT_TRUE(loaded.trace);
    EXPECT_EQ(*loaded.trace, sampleTrace("Heating costs?"));
    EXPECT_EQ(loaded.answerText, "It is 1,284.60 EUR [1].");
    EXPECT_EQ(loaded.projectId, traceStore);
}

TEST_F(AnswerTraceLoadingTest, AFailedChatTraceKeepsTheSessionsStore) {
    addMessage("old", "Answered before traces.", std::nullopt);
    for (const char* id : {"old", "missing"}) {
        SCOPED_TRACE(id);
        auto loaded = loadAnswerTrace(store, {traceSession, std::string(id), std::nullopt});
        EXPECT_TRUE(loaded.failed());
        // The store comes from the session and does not depend on the trace, so it survives the
        // failure, unlike for a request. The text does not: "old" has one, but the result leaves
        // it empty.
        EXPECT_EQ(loaded.projectId, traceStore);
        EXPECT_EQ(loaded.answerText, "");
    }
}

TEST_F(AnswerTraceLoadingTest, ATargetWithoutEnoughIdsFails) {
    addMessage("M1", "Text.", sampleTrace("Q").jsonString(false));
    // M1 has a readable trace, so the failure comes from the target alone. The first target does
    // name a session, but without a message id its store is not reported.
    for (const AnswerTraceTarget& target : {AnswerTraceTarget{traceSession, std::nullopt, std::nullopt},
                                            AnswerTraceTarget{std::nullopt, "M1", std::nullopt}, AnswerTraceTarget{}}) {
        auto loaded = loadAnswerTrace(store, target);
        EXPECT_TRUE(loaded.failed());
        EXPECT_FALSE(loaded.projectId);
    }
}

}  // namespace
}  // namespace kelvane::testing
