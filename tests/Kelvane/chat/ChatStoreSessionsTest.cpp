// Sessions and messages of the chat store: creation, renaming, deletion, views that show
// a session, unread marks, context flags and documents put in focus.
#include "tests/Kelvane/chat/ChatFixture.h"
#include "tests/support/PeakMemory.h"
#include "KelvaneCore/services/CoreJSON.h"
#include "KelvaneCore/store/StoredTrace.h"

#include <nlohmann/json.hpp>

namespace kelvane::testing {
namespace {

using Change = CloudSyncService::PendingChange;

// Drives the chat store through its public calls and compares what it then shows: the session
// list, the view's selection, loaded messages, unread marks and the changes queued for sync. Part
// of a call's effect is there at once and the rest only after settle(), so whether an assertion
// stands before or after settle() is part of what is checked. The last two tests need no fixture:
// they hand trace texts to the static stopReasonOf and check the reason found, agreement with the
// JSON parser and peak memory.
struct ChatSessions : ChatFixture {};

// The id comes back before the session is listed, so a caller can use it at once. Selection moves
// only together with the listing; selecting earlier would point the view at a chat that the list
// does not hold.
TEST_F(ChatSessions, NewSessionReturnsItsIdFirstAndSelectsItOnceListed) {
    const std::string id = chat->newSession(storeA, std::nullopt, true);
    EXPECT_EQ(chat->sessions().size(), 0u);
    EXPECT_EQ(view.selection(), ChatAreaSelection::overview());  // not yet the new chat
    settle();
    ASSERT_EQ(chat->sessions().size(), 1u);
    EXPECT_EQ(chat->sessions()[0].id, id);
    EXPECT_EQ(chat->sessions()[0].title, "New Chat");
    EXPECT_EQ(view.selection(), ChatAreaSelection::chat(id));
    // Compares the whole pending list, so a second report of the same creation would fail here as
    // well.
    EXPECT_EQ(sync.pending(), (std::vector<Change>{{Change::Kind::chatSession, storeA, id, false}}));
}

// Visibility is counted per view, not kept as a flag: two appearances give 2, the first
// disappearance leaves 1 and the messages stay, the second drops both. With a flag, closing one of
// two windows would empty the other.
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
    // The entry is erased at zero rather than kept with the value 0, so count(id) can stand for
    // "some view shows it".
    EXPECT_FALSE(chat->visibleSessions().count(id));
    EXPECT_FALSE(chat->messagesBySession().count(id));

    // An operation's reload of a session nobody shows is dropped by a stray disappearance.
    chat->setPinned(true, "no-such-message", id);
    // Even though no message has that id, the operation reloads the session's messages, which puts
    // back the map entry that the last disappearance had removed.
    settle();
    EXPECT_TRUE(chat->messagesBySession().count(id));
    // There is no view left to count down here. The call must not leave an entry of -1, or the
    // next appearance would bring the count to 0 while a view is open.
    chat->chatDisappeared(id);
    EXPECT_FALSE(chat->visibleSessions().count(id));
    EXPECT_FALSE(chat->messagesBySession().count(id));
}

TEST_F(ChatSessions, AReadThatLandsAfterANewerOneNeverHidesWhatTheNewerShowed) {
    // Two reads of the store in flight, the older one back on the main thread last: the
    // window keeps what the newer read found (a chat just made, a message just written).
    const std::string id = session(storeA, false);
    // The id is made up front so that the change can create the session under it and the check can
    // look for exactly that session.
    const std::string later = KnowledgeBaseStore::makeUUID();
    const struct {
        const char* name;
        // Each case is a triple: read starts a reload through the chat store, change writes new
        // data for it to find, and shown tells whether the window's data holds it. The same
        // interleaving can then run for chats and for messages.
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
        // Guards held, which the forwarder fills from whichever thread posts a task while the test
        // thread polls its size.
        std::mutex lock;
        std::vector<Task> held;
        const auto heldCount = [&] {
            std::lock_guard guard(lock);
            return held.size();
        };
        // Takes the tasks meant for the main thread and keeps them instead of running them. A
        // read's result therefore waits in held, and the test decides the order in which results
        // land.
        MainExecutor::shared().setForwarder([&](Task task) {
            std::lock_guard guard(lock);
            held.push_back(std::move(task));
        });
        c.read();
        while (heldCount() < 1) std::this_thread::yield();
        // The change comes only after the first read's task has been caught, so the older result
        // was read without it. Writing sooner could let both reads find the new row, and the test
        // would prove nothing.
        c.change();
        // Waiting for one task before starting the next read also fixes the positions: held[0]
        // belongs to the older read and held[1] to the newer.
        c.read();
        while (heldCount() < 2) std::this_thread::yield();
        std::vector<Task> tasks;
        {
            // Tasks leave held under the lock, and the forwarder is removed before they run.
            // Anything they post in turn then takes the normal way, where settle() can wait for
            // it, and no forwarder is left with references to this round's locals.
            std::lock_guard guard(lock);
            tasks = std::move(held);
        }
        MainExecutor::shared().setForwarder({});
        // Newer first, older second. A store that simply applied each result as it landed would
        // show "Later" after this line and lose it after the next.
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
    // Both sessions got an answer, and comparing the whole set shows that the visible one was left
    // out.
    EXPECT_EQ(chat->unreadSessionIds(), std::set<std::string>{hidden});
    chat->chatAppeared(hidden);
    // Checked before settle(): opening a chat clears its mark at once, without waiting for the
    // messages to load.
    EXPECT_TRUE(chat->unreadSessionIds().empty());
    settle();

    // Closing the chat while its answer runs marks it when the answer ends.
    Latch latch;
    // Holds the answer on the latch until the view is gone. Without it the answer could end while
    // the chat is still shown, and then no mark would be due.
    behaviour = [&](const RAGEngine::AnswerRequest&) {
        latch.wait();
        return answered("Late.");
    };
    chat->send("Third?", shown);
    chat->chatDisappeared(shown);
    latch.release();
    settle();
    EXPECT_TRUE(chat->unreadSessionIds().count(shown));
    // Deleting must take the unread mark along, or the set would keep the id of a session that can
    // no longer be opened to clear it.
    chat->deleteSession(shown);
    settle();
    EXPECT_FALSE(chat->unreadSessionIds().count(shown));
}

// Turning one flag on turns the other off, while turning a flag off leaves the other as it was.
// The last two rows start with both flags set, since only such a message can show that switching
// one off does not touch the other.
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
        // Writes the starting flags with the message itself, not through the setters, which would
        // clear one flag while setting the other and make the both-set rows impossible.
        const ChatMessage m = stored(id, ChatRole::user, c.name, c.pinned, c.excluded);
        if (c.pin)
            chat->setPinned(c.value, m.id, id);
        else
            chat->setExcluded(c.value, m.id, id);
        settle();
        const auto loaded = messages(id);
        // All rows add their message to the same session, so by the fourth row four are loaded and
        // the right one must be found by id.
        auto it = std::find_if(loaded.begin(), loaded.end(), [&](const ChatMessage& x) { return x.id == m.id; });
        ASSERT_NE(it, loaded.end());
        EXPECT_EQ(it->pinned, c.pinnedAfter);
        EXPECT_EQ(it->excludedFromContext, c.excludedAfter);
    }
    // Four flag changes leave the count at the one from session(), so pins and exclusions are not
    // queued for sync.
    EXPECT_TRUE(sync.pending().size() == 1u);  // only the creation of the session
}

TEST_F(ChatSessions, RenameTrimsAndIgnoresBlankTitles) {
    const std::string id = session();
    // Creating the session may already have been reported, so later counts are measured from here.
    const auto before = reported.size();
    chat->renameSession(id, " \n\t ");
    settle();
    EXPECT_EQ(title(id), "New Chat");
    EXPECT_EQ(reported.size(), before);
    chat->renameSession(id, "  Invoices 2024 \n");
    settle();
    // Only the ends are trimmed: the space inside "Invoices 2024" stays.
    EXPECT_EQ(title(id), "Invoices 2024");
    EXPECT_EQ(chat->sessions()[0].title, "Invoices 2024");
    EXPECT_EQ(sync.pending().back(), (Change{Change::Kind::chatSession, storeA, id, false}));

    // A session that is not listed gets no report.
    chat->renameSession("no-such-session", "Title");
    settle();
    // Of three calls just the real rename adds a report; the blank title and the unlisted session
    // add none.
    EXPECT_EQ(reported.size(), before + 1);
}

TEST_F(ChatSessions, DeleteNotesTheDeletionFirstAndReportsItLast) {
    const std::string id = session();
    stored(id, ChatRole::user, "Hello");
    chat->reloadCurrentMessages();
    settle();
    std::vector<std::string> seen;
    // Looks at the state from inside the callback, the one moment when order can be seen: by the
    // time the deletion is queued, the row and the list entry must already be gone.
    sync.onQueued = [&](const Change& change) {
        seen.push_back(change.recordName);
        EXPECT_TRUE(change.deleted);
        EXPECT_FALSE(store.session(id).has_value());
        EXPECT_TRUE(chat->sessions().empty());
    };
    chat->deleteSession(id);
    // Checked before settle(), so the note, keyed as store id, "|" and session id, is made within
    // the call itself and is in place while the deletion is still under way.
    EXPECT_TRUE(sync.recentLocalDeletions.count(storeA + "|" + id));
    settle();
    // Also proves that the callback ran, exactly once; otherwise its expectations would pass by
    // never being reached.
    EXPECT_EQ(seen, std::vector<std::string>{id});
    EXPECT_FALSE(chat->messagesBySession().count(id));
    EXPECT_TRUE(store.listMessages(id).empty());

    // An unknown id and a session of the all-stores id are deleted without any report.
    const std::string all = session(std::string(RAGEngine::allProjectsID));
    // Makes sure the all-stores session is really listed, so that the empty list at the end means
    // it was deleted and not that it never appeared.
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

// The target is chosen in three steps: the selected chat if it belongs to the document's store,
// else the chat of that store which last received a document, else a new one.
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
    // Still two chats: the earlier one was reused and none was created.
    EXPECT_EQ(chat->sessions().size(), 2u);

    // No chat of store B has had a document yet: a new chat is made and selected.
    view.setSelection(ChatAreaSelection::chat(a));
    chat->focusDocument("doc-3", "three.pdf", storeB);
    const auto created = chat->lastFocusSessionId();
    ASSERT_TRUE(created.has_value());
    // Chat b belongs to store B but never received a document, and merely existing is not enough
    // to be chosen.
    EXPECT_NE(*created, b);
    settle();
    EXPECT_EQ(view.selection(), ChatAreaSelection::chat(*created));
    EXPECT_EQ(chat->sessions().size(), 3u);

    // Documents collect in the order of the calls, each with its own store id, and switching chats
    // or stores drops none of them.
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
    // Only a text at exactly model, then stopReason, inside a top-level object counts. Names given
    // twice follow the last one, also for the outer name: a second model without a reason cancels
    // the first one's "length". A trace broken after the reason still yields nothing, so the
    // reading has to go on to the end.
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
    // Used three times, this makes a trace of about 48 MB, which puts the bound below at about 72
    // MB of growth.
    const std::string question(16'000'000, 'q');
    long_.traceJSON = R"({"model":{"stopReason":"length"},"promptParts":[{"text":")" + question +
                      R"("}],"question":")" + question + R"(","retrievalQuestion":")" + question + R"("})";
    std::optional<std::string> reason;
    const auto growth = peakMemoryGrowth([&] { reason = ChatStore::stopReasonOf(long_); });
    // Where the peak does not reflect the work, just the memory bound is skipped; the reason is
    // still compared.
    if (peakMeasuresTheWork) {
        EXPECT_LT(growth, long_.traceJSON->size() * 3 / 2);
    }
    EXPECT_EQ(reason, "length");
}

// The trace is read in place, so the reading must take the text as the JSON parser does: what
// it refuses is no trace, and what it reads gives the reason its object holds.
TEST(ChatStopReason, TakesTheTraceAsTheJSONParserDoes) {
    // The two verdicts are separate because an empty reason has two causes: text the parser
    // refuses (json false), and valid text that holds no usable reason or is nested too deep (json
    // true).
    struct Case {
        const char* name;
        std::string trace;
        std::optional<std::string> reason;
        bool json = true;  // the parser's verdict
    };
    // The outer object counts as one level, hence levels - 1 lists: nested(3) ends in "deep":[[]].
    // The reason stands before the nesting, so a reader that stopped at it would miss that the
    // limit is passed.
    auto nested = [](std::size_t levels) {
        return R"({"model":{"stopReason":"stop"},"deep":)" + std::string(levels - 1, '[') +
               std::string(levels - 1, ']') + "}";
    };
    // Opens two objects, so a row adds the value and two closing braces. Rows that need another
    // member first write their own opening brace and append reason.substr(1), which is the same
    // text without its brace.
    const std::string reason = R"({"model":{"stopReason":)";
    std::vector<Case> cases = {
        {"escapes in the reason", reason + R"("a\"b\\c\/d\b\f\n\r\t\u00e9\u20AC\ud83d\ude00\u0000z"}})",
         std::string("a\"b\\c/d\b\f\n\r\t\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80") + std::string(1, '\0') + "z"},
        {"raw characters in the reason", reason + "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\x7F\"}}",
         "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\x7F"},
        {"an empty reason", reason + R"(""}})", ""},
        {"escapes in the names", R"({"\u006dodel":{"stop\u0052eason":"stop"}})", "stop"},
        {"a name escaped whole", R"({"model":{"\u0073\u0074\u006f\u0070\u0052\u0065\u0061\u0073\u006f\u006e":"stop"}})",
         "stop"},
        {"a longer name beginning alike", R"({"model":{"stopReason":"stop","stopReasonToo":"x"}})", "stop"},
        {"a long name", R"({"model":{"stopReason":"stop",")" + std::string(1000, 'k') + R"(":"x"}})", "stop"},
        {"a name with a zero after it", R"({"model":{"stopReason\u0000":"x"}})", std::nullopt},
        {"a name that is a prefix", R"({"mode":{"stopReason":"x"},"model":{"stopReaso":"x"}})", std::nullopt},
        {"no reason, then a reason", reason + R"(null,"stopReason":"stop"}})", "stop"},
        {"a reason, then a list", reason + R"("stop","stopReason":["stop"]}})", std::nullopt},
        {"a reason, then an object", reason + R"("stop","stopReason":{"stopReason":"x"}}})", std::nullopt},
        {"white space everywhere", " \t\r\n{ \"model\" :\n{ \"stopReason\" :\t\"stop\" } }\n ", "stop"},
        {"a byte order mark", "\xEF\xBB\xBF" + reason + R"("stop"}})", "stop"},
        {"half a byte order mark", "\xEF\xBB" + reason + R"("stop"}})", std::nullopt, false},
        {"numbers and words",
         R"({"a":[0,-0,1.5,-2e-3,1E+2,123456789012345678901234567890,1e-400,true,false,null],)" + reason.substr(1) +
             R"("stop"}})",
         "stop"},
        {"a deep trace at the limit", nested(CoreJSON::maxNesting), "stop"},
        {"a trace deeper than the limit", nested(CoreJSON::maxNesting + 1), std::nullopt},
        {"a trace far deeper", nested(200'000), std::nullopt},
        {"a control character in the reason", reason + "\"a\tb\"}}", std::nullopt, false},
        {"a control character in a name", "{\"mo\ndel\":{}," + reason.substr(1) + R"("stop"}})", std::nullopt, false},
        {"a bad escape", reason + R"("a\x"}})", std::nullopt, false},
        {"a bad escape elsewhere", R"({"q":"\a",)" + reason.substr(1) + R"("stop"}})", std::nullopt, false},
        {"a bad hex digit", reason + R"("\u00G9"}})", std::nullopt, false},
        {"a short hex escape", reason + R"("\u00e"}})", std::nullopt, false},
        {"an escape cut off", reason + R"("\)", std::nullopt, false},
        {"a lone high surrogate", reason + R"("\ud83d"}})", std::nullopt, false},
        {"a high surrogate and a letter", reason + R"("\ud83dx"}})", std::nullopt, false},
        {"a high surrogate and no low one", reason + R"("\ud83d\u0041"}})", std::nullopt, false},
        {"a lone low surrogate", reason + R"("\ude00"}})", std::nullopt, false},
        {"reversed surrogates", reason + R"("\ude00\ud83d"}})", std::nullopt, false},
        {"an overlong sequence", reason + "\"\xC0\x80\"}}", std::nullopt, false},
        {"an overlong three bytes", reason + "\"\xE0\x80\xAF\"}}", std::nullopt, false},
        {"a surrogate in UTF-8", reason + "\"\xED\xA0\x80\"}}", std::nullopt, false},
        {"past the last code point", reason + "\"\xF4\x90\x80\x80\"}}", std::nullopt, false},
        {"no lead byte", reason + "\"\x80\"}}", std::nullopt, false},
        {"a sequence cut short", reason + "\"\xE2\x82\"}}", std::nullopt, false},
        {"a byte never in UTF-8", "{\"q\":\"\xF5\x80\x80\x80\"," + reason.substr(1) + R"("stop"}})", std::nullopt,
         false},
        {"a letter outside strings", "{\"model\":{\"stopReason\":\"stop\"}}\xC3\xA9", std::nullopt, false},
        {"a zero after the object, as its end", reason + "\"stop\"} }\n" + std::string(1, '\0') + "x", "stop"},
        {"a zero in the object", reason + "\"stop\"}" + std::string(1, '\0') + "}", std::nullopt, false},
        {"a zero first", std::string(1, '\0') + reason + "\"stop\"}}", std::nullopt, false},
        {"a form feed between values", reason + "\f\"stop\"}}", std::nullopt, false},
        {"an open string", reason + R"("stop}})", std::nullopt, false},
        {"a comma before the end", reason + R"("stop",}})", std::nullopt, false},
        {"a comma in a list", R"({"a":[1,],)" + reason.substr(1) + R"("stop"}})", std::nullopt, false},
        {"no colon", R"({"model"{"stopReason":"stop"}})", std::nullopt, false},
        {"no comma", R"({"a":1 "model":{"stopReason":"stop"}})", std::nullopt, false},
        {"a name that is no string", R"({model:{"stopReason":"stop"}})", std::nullopt, false},
        {"a name alone", R"({"a"})", std::nullopt, false},
        {"nothing", "", std::nullopt, false},
        {"white space only", "  \n", std::nullopt, false},
        {"a text at the top", R"("stop")", std::nullopt},
        {"a number at the top", "5", std::nullopt},
    };
    // Some of these break the number grammar; others, such as 1e400 or a 1 with 400 zeros, are
    // well formed but too large for a double, which the parser refuses too. Each stands in a
    // member before the model, so values that are merely skipped must be checked as strictly as
    // the reason.
    for (const auto& number :
         std::vector<std::string>{"01", "1.", ".5", "-", "+1", "1e", "1e+", "1.e5", "--1", "0x1", "1e400", "-1e400",
                                  "1" + std::string(400, '0'), "1e99999999999999999999999", "Infinity", "NaN"}) {
        cases.push_back({"a number that is not one", R"({"n":)" + number + "," + reason.substr(1) + R"("stop"}})",
                         std::nullopt, false});
    }
    // Words have to match in full and in case: "nulll" starts with a valid null, and the extra
    // letter makes the trace invalid.
    for (const auto& word : std::vector<std::string>{"tru", "True", "nul", "falsey", "nulll", "undefined"}) {
        cases.push_back({"a word that is not one", R"({"w":)" + word + "," + reason.substr(1) + R"("stop"}})",
                         std::nullopt, false});
    }
    for (const auto& c : cases) {
        // Holds the table to the real parser, so a wrong verdict in a row, or a parser that
        // changes its mind, shows here and not as a puzzling failure below. The printed trace is
        // cut because the deepest one has about 400,000 characters.
        EXPECT_EQ(nlohmann::json::accept(c.trace), c.json) << c.name << ": " << c.trace.substr(0, 200);
        ChatMessage message;
        message.role = ChatRole::assistant;
        message.traceJSON = c.trace;
        EXPECT_EQ(ChatStore::stopReasonOf(message), c.reason) << c.name << ": " << c.trace.substr(0, 200);
        // A listing reads the stored trace piece by piece, and a piece may end anywhere.
        for (std::size_t piece : {1, 2, 3, 5, 64}) {
            // Position in the trace, kept outside the callback so that each call goes on where the
            // last one stopped; it starts anew for every piece size.
            std::size_t at = 0;
            ChatMessage listed = message;
            listed.traceJSON = storedTraceReduced(
                [&](char* into, std::size_t room) {
                    // Gives no more than the buffer's room, the piece size or what is left. Twelve
                    // bytes in pieces of 5 arrive as 5, 5, 2 and then 0, which marks the end.
                    // Pieces of 1 split every escape, name and multi-byte character.
                    const std::size_t count = std::min({room, piece, c.trace.size() - at});
                    std::copy_n(c.trace.data() + at, count, into);
                    at += count;
                    return count;
                },
                true);
            // The reduced trace must give the same answer as the whole one, also for refused
            // texts: reducing may not turn a broken trace into one with a reason.
            EXPECT_EQ(ChatStore::stopReasonOf(listed), c.reason) << c.name << ", pieces of " << piece;
        }
    }

    // A question's string of 20 MB before the reason is checked in place, not copied.
    ChatMessage long_;
    long_.role = ChatRole::assistant;
    // The escapes at the end of the long string keep it from being plain characters throughout, so
    // checking them must not lead to a decoded copy either.
    long_.traceJSON =
        R"({"question":")" + std::string(20'000'000, 'q') + R"(\n\u00e9",)" + reason.substr(1) + R"("length"}})";
    std::optional<std::string> read;
    const auto growth = peakMemoryGrowth([&] { read = ChatStore::stopReasonOf(long_); });
    if (peakMeasuresTheWork) {
        // An eighth of the trace is about 2.5 MB, far less than one copy of the 20 MB string, so a
        // single copy anywhere in the reading would break the bound.
        EXPECT_LT(growth, long_.traceJSON->size() / 8);
    }
    EXPECT_EQ(read, "length");
}

}  // namespace
}  // namespace kelvane::testing
