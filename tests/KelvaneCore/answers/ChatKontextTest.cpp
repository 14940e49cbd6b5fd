/*
 * Tests how a chat history is narrowed for the model and condensed into a summary message. Small
 * builders make messages whose ids are single letters, so a selection can be compared as a short
 * string such as "ASC". The later tests install a stub chat hook in the global CoreServices, call
 * verdichte and look at both what the hook received and the message that came back. Since that
 * hook is shared state, the fixture resets it around every test.
 */
#include "KelvaneCore/answers/ChatKontext.h"

#include "KelvaneCore/services/CoreServices.h"

#include <gtest/gtest.h>

#include <regex>

namespace kelvane {
namespace {

// Stands in for the store's chat message, with its fields in their order.
struct Nachricht {
    std::string id;
    std::string sessionId;
    ChatRole role = ChatRole::user;
    std::string text;
    std::optional<std::string> sourcesJSON;
    Date createdAt{};
    std::optional<std::string> device;
    std::optional<Data> imageData;
    std::optional<std::string> attachmentName;
    std::optional<std::string> contextJSON;
    std::optional<std::string> attachmentText;
    std::optional<std::string> attachmentDocId;
    std::optional<std::string> attachmentProjectId;
    std::optional<std::string> traceJSON;
    bool pinned = false;
    bool excludedFromContext = false;
    std::optional<std::string> kind;
};

// The text is derived from the id ("text A"), so a transcript shows which messages went into it.
Nachricht msg(std::string id, ChatRole role = ChatRole::user, bool pinned = false) {
    Nachricht m;
    m.id = id;
    m.sessionId = "s";
    m.role = role;
    m.text = "text " + id;
    m.pinned = pinned;
    return m;
}

// The kind "compact" on an assistant message is what makes it a summary and thereby a boundary in
// the history.
Nachricht summary(std::string id, bool pinned = false) {
    Nachricht m = msg(id, ChatRole::assistant, pinned);
    m.kind = "compact";
    return m;
}

// An answer the chat store wrote for a failure.
Nachricht failed(std::string id, bool pinned = false) {
    // A failure is recognised by the assistant role together with the leading cross mark. No field
    // records it, so changing the mark here would turn the message into an ordinary answer.
    Nachricht m = msg(id, ChatRole::assistant, pinned);
    m.text = "\u274C The model hub cannot be reached: Could not resolve host.";
    return m;
}

// Takes a copy, so it can wrap any of the builders above, as in excluded(summary("S")).
Nachricht excluded(Nachricht m) {
    m.excludedFromContext = true;
    return m;
}

// Joins without a separator, which stays unambiguous as long as the ids in a case are one
// character long.
std::string ids(const std::vector<Nachricht>& messages) {
    std::string out;
    for (const auto& m : messages) out += m.id;
    return out;
}

class ChatKontextTest : public ::testing::Test {
protected:
    // Resetting before the test as well means a hook left by an earlier test cannot reach this
    // one; the test without a hook depends on that.
    void SetUp() override { CoreServices::reset(); }
    void TearDown() override { CoreServices::reset(); }
};

TEST_F(ChatKontextTest, CandidatesAndWhatToCondense) {
    struct Case {
        const char* name;
        std::vector<Nachricht> messages;
        std::string candidates;
        std::string toCondense;
    };
    // The last summary that is not excluded is the boundary: unpinned messages before it drop out,
    // pinned ones stay. For A (pinned), B, S, C the candidates are A, S, C. Condensing then leaves
    // out the pinned ones and needs at least two messages, so S and C are condensed, while a lone
    // S gives an empty list. Failure reports drop out even when pinned.
    const std::vector<Case> cases = {
        {"no messages", {}, "", ""},
        {"no summary", {msg("A", ChatRole::user, true), msg("B"), excluded(msg("X")), msg("C")}, "ABC", "BC"},
        {"pinned before the summary stays",
         {msg("A", ChatRole::user, true), msg("B"), summary("S"), msg("C")},
         "ASC",
         "SC"},
        {"summary taken out",
         {msg("A", ChatRole::user, true), msg("B"), excluded(summary("S")), msg("C")},
         "ABC",
         "BC"},
        {"only the last summary is the boundary", {summary("1"), msg("B"), summary("2"), msg("C")}, "2C", "2C"},
        {"a pinned older summary still reaches the model",
         {summary("1", true), msg("B"), summary("2"), msg("C")},
         "12C",
         "2C"},
        {"a single unpinned candidate", {msg("A", ChatRole::user, true), summary("S")}, "AS", ""},
        {"failure reports never reach the model",
         {msg("A"), failed("F"), msg("B"), failed("P", true), msg("C", ChatRole::assistant)},
         "ABC",
         "ABC"},
        {"a user's text may begin with the mark",
         {[] {
             Nachricht m = failed("U");
             m.role = ChatRole::user;
             return m;
         }()},
         "U",
         ""},
        {"pinned summary is a boundary but not condensed",
         {msg("A"), summary("S", true), msg("B"), msg("C")},
         "SBC",
         "BC"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ids(ChatKontext::kandidaten(c.messages)), c.candidates) << c.name;
        EXPECT_EQ(ids(ChatKontext::zuVerdichten(c.messages)), c.toCondense) << c.name;
    }
}

TEST_F(ChatKontextTest, TurnsAndTranscript) {
    Nachricht question = msg("Q");
    question.pinned = true;
    auto turn = ChatKontext::historyTurn(question);
    EXPECT_EQ(turn.role, ChatRole::user);
    EXPECT_EQ(turn.text, "text Q");
    EXPECT_TRUE(turn.pinned);
    // One check covers four optional fields; a failure does not tell which of them was set.
    EXPECT_FALSE(turn.kind || turn.date || turn.channel || turn.subject);

    auto summaryTurn = ChatKontext::historyTurn(summary("S"));
    EXPECT_EQ(summaryTurn.role, ChatRole::assistant);
    // The prefix tells the model that this text is a summary. The turn's kind stays empty, so the
    // text is the sole carrier of that fact.
    EXPECT_EQ(summaryTurn.text, "[Summary of the earlier conversation] text S");
    EXPECT_FALSE(summaryTurn.kind);

    EXPECT_EQ(ChatKontext::mitschrift(std::vector<Nachricht>{}), "");
    EXPECT_EQ(ChatKontext::mitschrift(std::vector<Nachricht>{msg("1"), msg("2", ChatRole::assistant)}),
              "User: text 1\n\nAssistant: text 2");
    EXPECT_EQ(ChatKontext::mitschrift(std::vector<Nachricht>{summary("S"), msg("C")}),
              "Assistant: [Summary of the earlier conversation] text S\n\nUser: text C");
}

TEST_F(ChatKontextTest, CondensingAsksTheChatHookOnce) {
    // Pins the prompt's length in bytes; an edit that changes the length has to change this number
    // too.
    EXPECT_EQ(ChatKontext::compactSystemPrompt.size(), 463u);
    int calls = 0;
    std::optional<std::string> seenSystem;
    std::string seenUser, seenMime;
    // Both start as true, so the EXPECT_FALSE checks below pass only if the hook ran and really
    // saw neither an image nor a callback.
    bool sawImage = true, sawCallback = true;
    // Captures locals of this test by reference, so the hook must not be called once the test body
    // has ended.
    CoreServices::chatHandler = [&](const std::optional<std::string>& system, const std::string& user,
                                    const std::optional<Data>& image, const std::string& mime,
                                    const TokenCallback& onToken) {
        ++calls;
        seenSystem = system;
        seenUser = user;
        seenMime = mime;
        sawImage = image.has_value();
        sawCallback = static_cast<bool>(onToken);
        return std::string("\n  The user asked about the lease; it ends 31 May.  \n");
    };
    std::vector<Nachricht> messages = {summary("S"), msg("C")};
    // Taken before the call as the lower bound for the new message's creation time.
    auto before = std::chrono::system_clock::now();
    Nachricht result = ChatKontext::verdichte(messages, "session-7");

    // Must stand before the second verdichte call further down, which runs the hook again and
    // raises the count to 2.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seenSystem, ChatKontext::compactSystemPrompt);
    EXPECT_EQ(seenUser, ChatKontext::mitschrift(messages));
    EXPECT_EQ(seenMime, "image/jpeg");
    EXPECT_FALSE(sawImage);
    EXPECT_FALSE(sawCallback);

    // Expects a version 4 UUID in upper case: the third group starts with 4 and the fourth with 8,
    // 9, A or B.
    EXPECT_TRUE(
        std::regex_match(result.id, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
        << result.id;
    // Same messages and session, yet a different id: the id is not derived from the content.
    EXPECT_NE(ChatKontext::verdichte(messages, "session-7").id, result.id);
    EXPECT_EQ(result.sessionId, "session-7");
    EXPECT_EQ(result.role, ChatRole::assistant);
    // The stub's reply had blanks and line breaks at both ends; they must be gone from the stored
    // text.
    EXPECT_EQ(result.text, "The user asked about the lease; it ends 31 May.");
    EXPECT_EQ(result.kind, std::optional<std::string>("compact"));
    EXPECT_FALSE(result.pinned);
    EXPECT_FALSE(result.excludedFromContext);
    EXPECT_FALSE(result.sourcesJSON || result.traceJSON || result.imageData || result.device);
    EXPECT_GE(result.createdAt, before);

    // The new summary opens the history from now on.
    messages.push_back(result);
    // S and C now lie before the newest boundary and neither is pinned, so the new summary is the
    // one candidate left.
    EXPECT_EQ(ids(ChatKontext::kandidaten(messages)), result.id);
}

TEST_F(ChatKontextTest, TheSummaryIsTheReplyWithoutTheModelsReasoning) {
    CoreServices::chatHandler = [](const std::optional<std::string>&, const std::string&, const std::optional<Data>&,
                                   const std::string&, const TokenCallback&) {
        // The reasoning block comes before the real answer, with an empty line between; both must
        // be missing from the summary.
        return std::string("<think>The user asked about the lease. I summarise.</think>\n\nThe lease ends 31 May.");
    };
    EXPECT_EQ(ChatKontext::verdichte(std::vector<Nachricht>{msg("A"), msg("B")}, "s").text, "The lease ends 31 May.");
}

TEST_F(ChatKontextTest, CondensingFailsWithoutAHookOrWithTheHooksError) {
    std::vector<Nachricht> messages = {msg("A"), msg("B")};
    try {
        ChatKontext::verdichte(messages, "s");
        // Reached only if no exception came. Without it, a call that returned normally would pass
        // unnoticed.
        FAIL() << "no error without a chat hook";
    } catch (const CoreServiceError& e) {
        EXPECT_EQ(e.kind(), CoreServiceError::Case::notConfigured);
        EXPECT_STREQ(e.what(), "LLM is not configured in the core.");
    }

    // A type known to this test alone: catching it below shows that the hook's exception passes
    // through verdichte unchanged, not wrapped in a CoreServiceError.
    struct HostError : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    CoreServices::chatHandler = [](const std::optional<std::string>&, const std::string&, const std::optional<Data>&,
                                   const std::string&,
                                   const TokenCallback&) -> std::string { throw HostError("The request timed out."); };
    try {
        ChatKontext::verdichte(messages, "s");
        FAIL() << "the hook's error was swallowed";
    } catch (const HostError& e) {
        EXPECT_STREQ(e.what(), "The request timed out.");
    }
}

}  // namespace
}  // namespace kelvane
