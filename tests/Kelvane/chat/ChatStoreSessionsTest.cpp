// Sessions and messages of the chat store: creation, renaming, deletion, views that show
// a session, unread marks, context flags and documents put in focus.
#include "tests/Kelvane/chat/ChatFixture.h"
#include "tests/support/PeakMemory.h"

namespace kelvane::testing {
namespace {

using Change = CloudSyncService::PendingChange;

struct ChatSessions : ChatFixture {};

TEST_F(ChatSessions, NewSessionReturnsItsIdFirstAndSelectsItOnceListed) {
    const std::string id = chat->newSession(storeA, std::nullopt, true);
    EXPECT_EQ(chat->sessions().size(), 0u);
    EXPECT_EQ(view.selection(), ChatAreaSelection::overview());  // not yet the new chat
    settle();
    ASSERT_EQ(chat->sessions().size(), 1u);
    EXPECT_EQ(chat->sessions()[0].id, id);
    EXPECT_EQ(chat->sessions()[0].title, "New Chat");
    EXPECT_EQ(view.selection(), ChatAreaSelection::chat(id));
    EXPECT_EQ(sync.pending(), (std::vector<Change>{{Change::Kind::chatSession, storeA, id, false}}));
}

TEST_F(ChatSessions, MessagesStayLoadedWhileAnyViewShowsTheSession) {
    const std::string id = session(storeA, false);
    stored(id, ChatRole::user, "Hello");
    chat->chatAppeared(id);
    chat->chatAppeared(id);
    settle();
    EXPECT_EQ(messages(id).size(), 1u);
    chat->chatDisappeared(id);
    EXPECT_EQ(chat->visibleSessions().at(id), 1);
    EXPECT_TRUE(chat->messagesBySession().count(id));
    chat->chatDisappeared(id);
    EXPECT_FALSE(chat->visibleSessions().count(id));
    EXPECT_FALSE(chat->messagesBySession().count(id));

    // An operation's reload of a session nobody shows is dropped by a stray disappearance.
    chat->setPinned(true, "no-such-message", id);
    settle();
    EXPECT_TRUE(chat->messagesBySession().count(id));
    chat->chatDisappeared(id);
    EXPECT_FALSE(chat->visibleSessions().count(id));
    EXPECT_FALSE(chat->messagesBySession().count(id));
}

TEST_F(ChatSessions, AReadThatLandsAfterANewerOneNeverHidesWhatTheNewerShowed) {
    // Two reads of the store in flight, the older one back on the main thread last: the
    // window keeps what the newer read found (a chat just made, a message just written).
    const std::string id = session(storeA, false);
    const std::string later = KnowledgeBaseStore::makeUUID();
    const struct {
        const char* name;
        std::function<void()> read;
        std::function<void()> change;
        std::function<bool()> shown;
    } cases[] = {
        {"the chats", [&] { chat->reloadSessions(); },
         [&] { store.createSession(later, storeA, "Later", std::nullopt); },
         [&] {
             for (const auto& s : chat->sessions())
                 if (s.id == later) return true;
             return false;
         }},
        {"a chat's messages", [&] { chat->chatAppeared(id); }, [&] { stored(id, ChatRole::user, "Later"); },
         [&] {
             for (const auto& m : messages(id))
                 if (m.text == "Later") return true;
             return false;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::mutex lock;
        std::vector<Task> held;
        const auto heldCount = [&] {
            std::lock_guard guard(lock);
            return held.size();
        };
        MainExecutor::shared().setForwarder([&](Task task) {
            std::lock_guard guard(lock);
            held.push_back(std::move(task));
        });
        c.read();
        while (heldCount() < 1) std::this_thread::yield();
        c.change();
        c.read();
        while (heldCount() < 2) std::this_thread::yield();
        std::vector<Task> tasks;
        {
            std::lock_guard guard(lock);
            tasks = std::move(held);
        }
        MainExecutor::shared().setForwarder({});
        std::move(tasks[1])();
        std::move(tasks[0])();
        settle();
        EXPECT_TRUE(c.shown()) << "the older read was shown over the newer";
    }
}

TEST_F(ChatSessions, AnswerMarksTheSessionUnreadOnlyWhenNoViewShowsIt) {
    const std::string shown = session(storeA, true);
    const std::string hidden = session(storeA, false);
    chat->send("First?", shown);
    settle();
    chat->send("Second?", hidden);
    settle();
    EXPECT_EQ(chat->unreadSessionIds(), std::set<std::string>{hidden});
    chat->chatAppeared(hidden);
    EXPECT_TRUE(chat->unreadSessionIds().empty());
    settle();

    // Closing the chat while its answer runs marks it when the answer ends.
    Latch latch;
    behaviour = [&](const RAGEngine::AnswerRequest&) {
        latch.wait();
        return answered("Late.");
    };
    chat->send("Third?", shown);
    chat->chatDisappeared(shown);
    latch.release();
    settle();
    EXPECT_TRUE(chat->unreadSessionIds().count(shown));
    chat->deleteSession(shown);
    settle();
    EXPECT_FALSE(chat->unreadSessionIds().count(shown));
}

TEST_F(ChatSessions, PinningAndExcludingKeepEachOtherConsistent) {
    struct Case {
        const char* name;
        bool pinned, excluded;  // before
        bool pin;               // true: setPinned, false: setExcluded
        bool value;
        bool pinnedAfter, excludedAfter;
    };
    const Case cases[] = {
        {"pinning an excluded message includes it", false, true, true, true, true, false},
        {"excluding a pinned message unpins it", true, false, false, true, false, true},
        {"unpinning leaves the exclusion", true, true, true, false, false, true},
        {"including leaves the pin", true, true, false, false, true, false},
    };
    const std::string id = session();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ChatMessage m = stored(id, ChatRole::user, c.name, c.pinned, c.excluded);
        if (c.pin)
            chat->setPinned(c.value, m.id, id);
        else
            chat->setExcluded(c.value, m.id, id);
        settle();
        const auto loaded = messages(id);
        auto it = std::find_if(loaded.begin(), loaded.end(), [&](const ChatMessage& x) { return x.id == m.id; });
        ASSERT_NE(it, loaded.end());
        EXPECT_EQ(it->pinned, c.pinnedAfter);
        EXPECT_EQ(it->excludedFromContext, c.excludedAfter);
    }
    EXPECT_TRUE(sync.pending().size() == 1u);  // only the creation of the session
}

TEST_F(ChatSessions, RenameTrimsAndIgnoresBlankTitles) {
    const std::string id = session();
    const auto before = reported.size();
    chat->renameSession(id, " \n\t ");
    settle();
    EXPECT_EQ(title(id), "New Chat");
    EXPECT_EQ(reported.size(), before);
    chat->renameSession(id, "  Invoices 2024 \n");
    settle();
    EXPECT_EQ(title(id), "Invoices 2024");
    EXPECT_EQ(chat->sessions()[0].title, "Invoices 2024");
    EXPECT_EQ(sync.pending().back(), (Change{Change::Kind::chatSession, storeA, id, false}));

    // A session that is not listed gets no report.
    chat->renameSession("no-such-session", "Title");
    settle();
    EXPECT_EQ(reported.size(), before + 1);
}

TEST_F(ChatSessions, DeleteNotesTheDeletionFirstAndReportsItLast) {
    const std::string id = session();
    stored(id, ChatRole::user, "Hello");
    chat->reloadCurrentMessages();
    settle();
    std::vector<std::string> seen;
    sync.onQueued = [&](const Change& change) {
        seen.push_back(change.recordName);
        EXPECT_TRUE(change.deleted);
        EXPECT_FALSE(store.session(id).has_value());
        EXPECT_TRUE(chat->sessions().empty());
    };
    chat->deleteSession(id);
    EXPECT_TRUE(sync.recentLocalDeletions.count(storeA + "|" + id));
    settle();
    EXPECT_EQ(seen, std::vector<std::string>{id});
    EXPECT_FALSE(chat->messagesBySession().count(id));
    EXPECT_TRUE(store.listMessages(id).empty());

    // An unknown id and a session of the all-stores id are deleted without any report.
    const std::string all = session(std::string(RAGEngine::allProjectsID));
    ASSERT_EQ(chat->sessions().size(), 1u);
    seen.clear();
    sync.recentLocalDeletions.clear();
    chat->deleteSession("no-such-session");
    chat->deleteSession(all);
    settle();
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(sync.recentLocalDeletions.empty());
    EXPECT_TRUE(chat->sessions().empty());
}

TEST_F(ChatSessions, FocusDocumentGoesToAChatOfTheDocumentsStore) {
    const std::string a = session(storeA);
    const std::string b = session(storeB);

    // The selected chat is of the document's store: the document goes there.
    view.setSelection(ChatAreaSelection::chat(a));
    chat->focusDocument("doc-1", "one.pdf", storeA);
    EXPECT_EQ(view.selectedTab(), MainViewState::Tab::chat);
    EXPECT_EQ(chat->lastFocusSessionId(), a);
    EXPECT_EQ(view.selection(), ChatAreaSelection::chat(a));

    // Another store's chat is selected: back to the chat that last got a document of A.
    view.setSelection(ChatAreaSelection::chat(b));
    chat->focusDocument("doc-2", "two.pdf", storeA);
    EXPECT_EQ(view.selection(), ChatAreaSelection::chat(a));
    EXPECT_EQ(chat->sessions().size(), 2u);

    // No chat of store B has had a document yet: a new chat is made and selected.
    view.setSelection(ChatAreaSelection::chat(a));
    chat->focusDocument("doc-3", "three.pdf", storeB);
    const auto created = chat->lastFocusSessionId();
    ASSERT_TRUE(created.has_value());
    EXPECT_NE(*created, b);
    settle();
    EXPECT_EQ(view.selection(), ChatAreaSelection::chat(*created));
    EXPECT_EQ(chat->sessions().size(), 3u);

    EXPECT_EQ(chat->pendingFocusDocs(),
              (std::vector<ChatFocusDoc>{
                  {"doc-1", "one.pdf", storeA}, {"doc-2", "two.pdf", storeA}, {"doc-3", "three.pdf", storeB}}));
}

// An answer's stop reason is read from its stored trace as the trace's object holds it, in
// the memory of one of its texts: the whole trace was built into values first, about its size
// again for a long question's trace, on every message shown.
TEST(ChatStopReason, ReadFromTheTraceAsItsObjectHoldsIt) {
    struct Case {
        const char* name;
        std::optional<std::string> trace;
        std::optional<std::string> reason;
        ChatRole role = ChatRole::assistant;
    };
    const std::vector<Case> cases = {
        {"the model's reason", R"({"question":"q","model":{"model":"m","stopReason":"length"}})", "length"},
        {"no trace", std::nullopt, std::nullopt},
        {"a question's trace", R"({"model":{"stopReason":"length"}})", std::nullopt, ChatRole::user},
        {"no reason", R"({"model":{"model":"m"}})", std::nullopt},
        {"a reason that is no text", R"({"model":{"stopReason":3}})", std::nullopt},
        {"a model that is no object", R"({"model":"length"})", std::nullopt},
        {"a model in a list", R"({"model":[{"stopReason":"length"}]})", std::nullopt},
        {"a reason deeper down", R"({"model":{"call":{"stopReason":"length"}}})", std::nullopt},
        {"a reason outside the model", R"({"stopReason":"length","hits":[{"model":{}}]})", std::nullopt},
        {"the later of two reasons", R"({"model":{"stopReason":"length","stopReason":"stop"}})", "stop"},
        {"the later of two models", R"({"model":{"stopReason":"length"},"model":{"model":"m"}})", std::nullopt},
        {"after the model's other members",
         R"({"a":{"model":{"stopReason":"x"}},"model":{"hits":[1,{"b":2}],"stopReason":"stop"},"z":[]})", "stop"},
        {"broken text", R"({"model":{"stopReason":"length"})", std::nullopt},
        {"text after the object", R"({"model":{"stopReason":"length"}} x)", std::nullopt},
        {"a list at the top", R"([{"model":{"stopReason":"length"}}])", std::nullopt},
    };
    for (const auto& c : cases) {
        ChatMessage message;
        message.role = c.role;
        message.traceJSON = c.trace;
        EXPECT_EQ(ChatStore::stopReasonOf(message), c.reason) << c.name;
    }

    ChatMessage long_;
    long_.role = ChatRole::assistant;
    const std::string question(16'000'000, 'q');
    long_.traceJSON = R"({"model":{"stopReason":"length"},"promptParts":[{"text":")" + question +
                      R"("}],"question":")" + question + R"(","retrievalQuestion":")" + question + R"("})";
    std::optional<std::string> reason;
    const auto growth = peakMemoryGrowth([&] { reason = ChatStore::stopReasonOf(long_); });
    if (peakMeasuresTheWork) {
        EXPECT_LT(growth, long_.traceJSON->size() * 3 / 2);
    }
    EXPECT_EQ(reason, "length");
}

}  // namespace
}  // namespace kelvane::testing
