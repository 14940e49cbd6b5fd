// Compaction: which messages are condensed, the summary message, its failure message,
// the reset without an unread mark, and the stop reaching the model call.
#include "tests/Kelvane/chat/ChatFixture.h"

#include "Kelvane/localmodels/MLXClientError.h"
#include "KelvaneCore/answers/ChatKontext.h"
#include "KelvaneCore/services/ModelReply.h"

namespace kelvane::testing {
namespace {

using Change = CloudSyncService::PendingChange;

// The handler runs off the test's thread, since the stop test blocks inside it while the test goes
// on, so both lists are filled under the mutex. They are read after settle(), when the run is
// over. Each call adds one entry to both lists, which keeps systems[i] and transcripts[i] from the
// same call.
struct ChatCompaction : ChatFixture {
    std::mutex hookMutex;
    std::vector<std::string> transcripts;
    std::vector<std::optional<std::string>> systems;
    // The blanks and the newline around the text are there to be trimmed: the stored summary is
    // expected as "Short summary.", without them.
    std::string reply = "  Short summary.\n";

    // The handler captures the fixture and reads reply when it is called, so a test can change the
    // text between two compactions without installing the handler again.
    void installModel() {
        CoreServices::chatHandler = [this](const std::optional<std::string>& system, const std::string& user,
                                           const std::optional<Data>&, const std::string&, const TokenCallback&) {
            std::lock_guard lock(hookMutex);
            systems.push_back(system);
            transcripts.push_back(user);
            return reply;
        };
    }
    // compact() works on the messages held in memory, so a session written straight to the store
    // must appear and settle first. Without this step it counts as having nothing to condense.
    std::string loaded(const std::string& id) {
        chat->chatAppeared(id);
        settle();
        return id;
    }
};

TEST_F(ChatCompaction, NothingToCondenseChangesNothing) {
    installModel();
    const std::string one = session(storeA, false);
    // Three messages but a single candidate: the pinned and the excluded one do not count, and one
    // turn is not enough for a summary.
    stored(one, ChatRole::user, "Only one");
    stored(one, ChatRole::assistant, "Pinned", true);
    stored(one, ChatRole::user, "Excluded", false, true);
    loaded(one);
    // Two ordinary turns would be enough, but this session never appears, so compact() finds none
    // of them in memory.
    const std::string notLoaded = session(storeA, false);
    stored(notLoaded, ChatRole::user, "A");
    stored(notLoaded, ChatRole::assistant, "B");

    int stateChanges = 0;
    // Connected after the loading above, so the counter sees signals from the compact() calls and
    // not from the setup.
    chat->answerStateChanged.connect([&] { ++stateChanges; });
    for (const std::string& id : {one, notLoaded, std::string("no-such-session")}) {
        chat->compact(id);
        // Asked before settle(), because the refusal has to happen inside the call and not in a
        // task that starts and ends later.
        EXPECT_FALSE(chat->isAnswering());
    }
    settle();
    EXPECT_EQ(stateChanges, 0);
    EXPECT_TRUE(transcripts.empty());
    EXPECT_EQ(store.listMessages(one).size(), 3u);
}

TEST_F(ChatCompaction, SummaryStandsInForTheUnpinnedTurns) {
    installModel();
    settings.set(SettingsKeys::debugLogEnabled, true);
    const std::string id = session(storeA, false);
    stored(id, ChatRole::user, "First question");
    stored(id, ChatRole::assistant, "Keep this", true);
    stored(id, ChatRole::assistant, "First answer");
    stored(id, ChatRole::user, "Secret aside", false, true);
    loaded(id);
    chat->chatDisappeared(id);          // not on screen: still no unread mark afterwards
    chat->setPinned(true, "none", id);  // loads the session again without a view
    settle();

    std::vector<Change> reports;
    // Set after the setup, so the list holds what the compaction itself queues.
    sync.onQueued = [&](const Change& change) { reports.push_back(change); };
    chat->compact(id);
    EXPECT_TRUE(chat->isAnswering());
    EXPECT_EQ(chat->answeringSessionId(), id);
    settle();

    ASSERT_EQ(transcripts.size(), 1u);
    // The pinned and the excluded message are left out. The two others follow in stored order,
    // each with its role in front and a blank line between them.
    EXPECT_EQ(transcripts[0], "User: First question\n\nAssistant: First answer");
    EXPECT_EQ(systems[0], ChatKontext::compactSystemPrompt);
    const auto list = store.listMessages(id);
    // Four stored messages plus the summary: compaction appends and deletes nothing, so the
    // condensed turns stay readable in the chat.
    ASSERT_EQ(list.size(), 5u);
    const ChatMessage& summary = list.back();
    EXPECT_EQ(summary.text, "Short summary.");
    EXPECT_EQ(summary.kind, "compact");
    EXPECT_EQ(summary.role, ChatRole::assistant);
    // One report, for the summary message. The session is not reported, in line with its unchanged
    // title.
    EXPECT_EQ(reports, (std::vector<Change>{{Change::Kind::chatMessage, storeA, summary.id, false}}));
    EXPECT_EQ(messages(id).size(), 5u);
    EXPECT_EQ(title(id), "New Chat");
    EXPECT_FALSE(chat->isAnswering());
    EXPECT_FALSE(chat->isGenerating());
    EXPECT_FALSE(chat->answeringSessionId().has_value());
    EXPECT_TRUE(chat->unreadSessionIds().empty());
    debugLog.sync();
    // The 2 counts the turns given to the model, not the four in the session, and 14 is the length
    // of "Short summary." after trimming.
    EXPECT_NE(readFile(debugLog.file()).find("2 turns condensed into 14 characters"), std::string::npos);

    // The next question's history starts with the pinned turn and the summary.
    chat->send("Go on", id);
    settle();
    const auto history = lastRequest().history;
    // The two condensed turns are replaced by the summary, and the excluded aside stays out. The
    // bracketed prefix is added when the history is built, as the stored text does not have it.
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0].text, "Keep this");
    EXPECT_EQ(history[1].text, "[Summary of the earlier conversation] Short summary.");

    // A second compaction condenses the summary with what followed it.
    reply = "Second summary.";
    chat->compact(id);
    settle();
    EXPECT_EQ(
        transcripts.back(),
        "Assistant: [Summary of the earlier conversation] Short summary.\n\nUser: Go on\n\nAssistant: The answer.");
    EXPECT_EQ(store.listMessages(id).back().kind, "compact");
}

TEST_F(ChatCompaction, FailureIsPostedAndLogged) {
    // No chat hook at all; the debug log is off, so no entry is written either.
    const std::string id = session(storeA, false);
    stored(id, ChatRole::user, "Q");
    stored(id, ChatRole::assistant, "A");
    loaded(id);
    chat->compact(id);
    settle();
    // Taken from the error itself, so the test checks that its sentence is passed on and does not
    // depend on the wording.
    const std::string sentence = CoreServiceError::notConfigured("LLM").what();
    const auto list = store.listMessages(id);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list.back().text, "\xE2\x9D\x8C " + sentence);
    // Without a kind the failure is not marked as a summary, so it cannot stand in for the turns
    // above it.
    EXPECT_FALSE(list.back().kind.has_value());
    EXPECT_EQ(logLines(LogLevel::error), std::vector<std::string>{"Chat answer failed: " + sentence});
    EXPECT_EQ(sync.pending().size(), 1u);  // only the session's creation
    EXPECT_FALSE(chat->isAnswering());
    debugLog.sync();
    EXPECT_FALSE(std::filesystem::exists(debugLog.file()));
}

TEST_F(ChatCompaction, StopReachesTheModelCall) {
    std::atomic<bool> entered{false};
    CoreServices::chatHandler = [&](const std::optional<std::string>&, const std::string&, const std::optional<Data>&,
                                    const std::string&, const TokenCallback&) -> std::string {
        waitForBoundStop(entered);
        throw CancellationError();
    };
    const std::string id = session(storeA, false);
    stored(id, ChatRole::user, "Q");
    stored(id, ChatRole::assistant, "A");
    loaded(id);
    chat->compact(id);
    // The second condition ends the wait if the compaction finishes without reaching the model.
    // The assertion below then prints the last message instead of the test hanging.
    drainUntil([&] { return entered.load() || !chat->isAnswering(); });
    ASSERT_TRUE(entered.load()) << store.listMessages(id).back().text;
    EXPECT_TRUE(chat->isGenerating());
    chat->stopAnswer();
    settle();
    // A stopped compaction is posted like a failure, with the cross mark and the error's sentence.
    // A stopped question gets a plain text of its own instead.
    EXPECT_EQ(store.listMessages(id).back().text, std::string("\xE2\x9D\x8C ") + CancellationError().what());
    EXPECT_FALSE(chat->isAnswering());
    EXPECT_FALSE(chat->isGenerating());
}

TEST_F(ChatCompaction, ACutOffOrRefusedSummaryKeepsTheConversation) {
    const std::string cut = ModelReplyError::cutOff().what();
    const std::string refused = ModelReplyError::refusal().what();
    // The detailed handler is used here because its result carries a stop reason beside the text.
    // The first case is told apart by "length" alone, as its text is not empty; the others end
    // with "stop" and are judged by their text.
    struct Case {
        std::string name;
        CoreChatResult reply;
        std::string sentence;
    };
    auto reply = [](std::string text, std::string stopReason) {
        CoreChatResult r;
        r.text = std::move(text);
        r.stopReason = std::move(stopReason);
        return r;
    };
    const std::vector<Case> cases = {
        {"length", reply("Plain answer to: Assistant: [Summary of the earl", "length"), cut},
        {"refusal", reply("I am sorry, I cannot help with that.", "stop"), refused},
        {"empty", reply("  \n", "stop"), ModelReplyError::empty().what()},
        {"only reasoning", reply("<think>The user wants a summary of the lease talk.</think>\n", "stop"),
         ModelReplyError::empty().what()},
        {"placeholder", reply("N/A", "stop"), ModelReplyError::noValue().what()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The handler refers to the current case, so each run must settle before the loop moves
        // on, and the handler is removed before the table goes out of scope.
        CoreServices::detailedChatHandler = [&c](const std::optional<std::string>&, const std::string&,
                                                 const std::optional<Data>&, const std::string&,
                                                 const TokenCallback&) { return c.reply; };
        const std::string id = session(storeA, false);
        stored(id, ChatRole::user, "First question");
        stored(id, ChatRole::assistant, "First answer");
        loaded(id);
        chat->compact(id);
        settle();
        const auto list = store.listMessages(id);
        // Two turns and the failure message. Had one of these replies been stored as a summary,
        // later questions would be built on it in place of the real turns.
        ASSERT_EQ(list.size(), 3u);
        for (const auto& m : list) EXPECT_FALSE(ChatKontext::isSummary(m));
        EXPECT_EQ(list.back().text, "\xE2\x9D\x8C " + c.sentence);
        // The next question still carries the whole conversation.
        const auto kept = ChatKontext::kandidaten(list);
        // A lower bound, so the test leaves open whether the failure message is itself a
        // candidate. It also guards the index below.
        ASSERT_GE(kept.size(), 2u);
        EXPECT_EQ(kept[0].text, "First question");
    }
    CoreServices::detailedChatHandler = nullptr;
}

}  // namespace
}  // namespace kelvane::testing
