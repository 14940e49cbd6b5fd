// Chat sessions and messages across databases, and quick commands.
#include "tests/KelvaneCore/store/VaultTestSupport.h"
#include "tests/support/PeakMemory.h"
#include "tests/support/StoredNames.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>

namespace kelvane::testing {
namespace {

// Puts chat sessions, messages and quick commands through the store for two projects: a plain one
// whose rows lie in the main database file, and an encrypted vault whose sessions must not appear
// there. Tests write through the store and read back through it, or open the main file directly
// where the place of a row matters. Two tests also measure the growth of peak memory while long
// messages are written and listed. Locking the vault comes last in a test, since from then on its
// rows are hidden and writes to it fail.
const std::string storeA = "A0000000-0000-4000-8000-000000000001";
const std::string vaultB = "B0000000-0000-4000-8000-000000000002";

struct ChatsTest : ::testing::Test, StoreFixture {
    // The vault's project has to exist before it is encrypted. Afterwards it is open, so tests
    // write to it at once, until one takes the key away with setVaultKey.
    void SetUp() override {
        store->createProject(storeA, kelvane::testing::storeName("A"));
        store->createProject(vaultB, kelvane::testing::storeName("B"));
        store->encryptProjectData(vaultB, VaultKeyBundle{}, testKey());
    }
    // Role, flags, image and trace keep their defaults, so a test sets just what it checks. The
    // small second values lie far in the past and can't be mistaken for the current time.
    static ChatMessage message(std::string id, std::string session, double created) {
        ChatMessage m;
        m.id = std::move(id);
        m.sessionId = std::move(session);
        m.text = "Frage";
        m.createdAt = dateFromSeconds(created);
        return m;
    }
    static std::vector<std::string> ids(const std::vector<ChatSession>& sessions) {
        std::vector<std::string> out;
        for (const auto& s : sessions) out.push_back(s.id);
        return out;
    }
};

TEST_F(ChatsTest, AddMessageMovesTheSessionAndADuplicateFailsUntouched) {
    store->upsertSession("s", storeA, "Chat", dateFromSeconds(10), dateFromSeconds(20), std::nullopt);
    // Taken before the add, because the session must move to the time of adding and not to the
    // message's own time: 5 from the message or 20 from the upsert would both fall below it.
    const double before = secondsSince1970(std::chrono::system_clock::now());
    ChatMessage m = message("m1", "s", 5);  // created long ago
    m.role = ChatRole::assistant;
    m.imageData = Data{};  // empty reads back as none
    m.pinned = true;
    m.traceJSON = "{}";
    store->addMessage(m, false);
    auto session = store->session("s");
    ASSERT_TRUE(session);
    EXPECT_GE(secondsSince1970(session->updatedAt), before);
    EXPECT_EQ(session->createdAt, dateFromSeconds(10));
    // The stored message reads back without an image, so the expected one must drop its empty
    // image too, or the comparison of whole messages would fail.
    m.imageData.reset();
    EXPECT_EQ(store->listMessages("s"), std::vector<ChatMessage>{m});

    // Sets the session's time back to 20, which shows that an upsert takes an older time as well.
    // Without this step a wrong touch by the failing add below could not be told from the touch of
    // the first one.
    store->upsertSession("s", storeA, "Chat", dateFromSeconds(10), dateFromSeconds(20), std::nullopt);
    ChatMessage duplicate = message("m1", "s", 6);
    duplicate.text = "anders";
    // The insert and the touch of the session succeed or fail together: after the error the time
    // is still 20 and the first text stands.
    EXPECT_THROW(store->addMessage(duplicate, false), KBStoreError);
    EXPECT_EQ(store->session("s")->updatedAt, dateFromSeconds(20));
    EXPECT_EQ(store->listMessages("s").front().text, "Frage");

    // With true a known id is no error: the stored text stays \"Frage\" and \"anders\" is dropped.
    store->addMessage(duplicate, true);  // ignored, but the session is touched
    EXPECT_EQ(store->listMessages("s").front().text, "Frage");
    EXPECT_GE(secondsSince1970(store->session("s")->updatedAt), before);

    EXPECT_THROW(store->addMessage(message("m9", "no-session", 1), false), KBStoreError);  // foreign key
}

TEST_F(ChatsTest, MessagesOrderFlagsAndImages) {
    store->createSession("s", storeA, "Chat", std::nullopt);
    store->addMessage(message("b", "s", 1), false);
    // Added after b with the same time 1, yet listed before it: equal times are ordered by id.
    // Message 0 has the smallest id but time 2, so it comes last.
    store->addMessage(message("a", "s", 1), false);
    store->addMessage(message("0", "s", 2), false);
    auto list = store->listMessages("s");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].id, "a");
    EXPECT_EQ(list[1].id, "b");
    store->setMessageContextFlags("a", std::nullopt, true);
    // An absent flag means leave as it is. This call passes none at all, and the exclusion set by
    // the call before must survive it.
    store->setMessageContextFlags("a", std::nullopt, std::nullopt);
    store->setMessageImage("b", Data{1, 2, 3});
    // Setting an empty image has the same result as having none, as it does when a message is
    // added.
    store->setMessageImage("0", Data{});
    list = store->listMessages("s");
    EXPECT_FALSE(list[0].pinned);
    EXPECT_TRUE(list[0].excludedFromContext);
    EXPECT_EQ(list[1].imageData, (Data{1, 2, 3}));
    EXPECT_EQ(list[2].imageData, std::nullopt);
    // An unknown message id is passed over without an error, and an unknown session lists as
    // empty.
    EXPECT_NO_THROW(store->setMessageContextFlags("ghost", true, true));
    EXPECT_TRUE(store->listMessages("ghost").empty());
    store->deleteSession("s");
    // Counted in the file itself, since a listing by session could not show messages left behind
    // by the deleted session.
    EXPECT_EQ(RawDb(file()).rows("SELECT count(*) FROM chat_messages"), "0");
}

// A message of a long question and its answer's trace is written and read in the memory of
// about one copy of its texts: the statement copied each text before the row did, and reading
// sorted the whole rows of the chat before handing them out.
TEST_F(ChatsTest, LongMessagesAreWrittenAndReadInTheMemoryOfTheirTexts) {
    // Both projects take the same path, so the limits hold for the encrypted database as well as
    // for the plain one.
    for (const std::string& project : {storeA, vaultB}) {
        const std::string session = "long-" + project;
        store->upsertSession(session, project, "Chat", dateFromSeconds(10), dateFromSeconds(20), std::nullopt);
        ChatMessage question = message("q-" + project, session, 30);
        question.text.assign(16'000'000, 'q');
        ChatMessage answer = message("a-" + project, session, 31);
        answer.role = ChatRole::assistant;
        answer.text = "Fine.";
        answer.traceJSON =
            "{\"question\":\"" + std::string(48'000'000, 't') + "\",\"model\":{\"stopReason\":\"length\"}}";
        // About 64 million bytes: 16 million of question and 48 million of trace. The limits below
        // are then about 80 million for writing and 144 million for reading, where the listed
        // messages themselves already take up 64 million.
        const std::size_t texts = question.text.size() + answer.traceJSON->size();
        const auto written = peakMemoryGrowth([&] {
            store->addMessage(question, false);
            store->addMessage(answer, false);
        });
        // Declared outside the measured call, so the listed messages are still there to be
        // compared after the measurement.
        std::vector<ChatMessage> read;
        const auto reading = peakMemoryGrowth([&] { read = store->listMessages(session); });
        // The limits apply just where the measurement is meaningful; the comparisons of content
        // below run in either case.
        if (peakMeasuresTheWork) {
            EXPECT_LT(written, texts * 5 / 4) << project;
            EXPECT_LT(reading, texts * 9 / 4) << project;
        }
        ASSERT_EQ(read.size(), 2u) << project;
        EXPECT_EQ(read[0], question) << project;
        EXPECT_EQ(read[1], answer) << project;
        // Frees the 64 million bytes of the first listing before the next one is measured.
        read.clear();

        // A listing that shows no trace keeps of it only what it tells: the model's stop reason.
        std::vector<ChatMessage> shown;
        const auto showing = peakMemoryGrowth(
            [&] { shown = store->listMessages(session, KnowledgeBaseStore::MessageTraces::stopReasonOnly); });
        if (peakMeasuresTheWork) {
            EXPECT_LT(showing, texts * 5 / 4) << project;
        }
        ASSERT_EQ(shown.size(), 2u) << project;
        EXPECT_EQ(shown[0], question) << project;
        // The reduced trace is compared as exact text, without spaces, and the rest of the message
        // must be unchanged, the long question included.
        ChatMessage reduced = answer;
        reduced.traceJSON = R"({"model":{"stopReason":"length"}})";
        EXPECT_EQ(shown[1], reduced) << project;
    }
}

// A listing for readers that show no whole trace reads each stored trace from the file piece by
// piece and keeps what they show of it: its stop reason and, for the chat's window, its excerpts,
// equal to the whole trace's, wherever they stand in it. SQLite read each trace whole into memory
// first, three times a long question.
TEST_F(ChatsTest, ReducedListingsKeepTheStopReasonAndExcerptsOfTracesReadInPieces) {
    const std::string question(16'000'000, 'q');
    // The raw strings hand the escapes to the store as written, so an escaped letter and escaped
    // quotes have to survive the reading in pieces. The second excerpt has no page.
    const std::string excerpts =
        R"([{"number":1,"filename":"a.pdf","page":2,"originalChars":900,"usedChars":700,"trimmed":true,)"
        R"("windowStart":10,"windowEnd":710,"text":"Erster Auszug \u00e9 \"zitiert\""},)"
        R"({"number":2,"filename":"b.txt","originalChars":7,"usedChars":7,"trimmed":false,"windowStart":0,)"
        R"("windowEnd":7,"text":"Zweiter"}])";
    // Holds the question three times, so a trace with these texts exceeds 48 million bytes, while
    // the listing may grow by 8 million. Holding even one of the three texts whole would break
    // that limit.
    const std::string longTexts = R"("promptParts":[{"name":"question","chars":1,"text":")" + question +
                                  R"("}],"question":")" + question + R"(","retrievalQuestion":")" + question + R"(")";
    struct Answer {
        const char* name;
        std::optional<std::string> trace;
        // What the whole trace's object holds.
        std::optional<std::string> reason;
        std::optional<std::string> excerpts;
    };
    // The cases vary where the excerpts stand relative to the long texts, and what is absent. With
    // the key model given twice the later one counts, as in a parsed object, so the reason
    // \"stop\" of the first is gone.
    const std::vector<Answer> answers = {
        {"excerpts before the long texts",
         R"({"answerChars":5,"excerpts":)" + excerpts + R"(,"model":{"rawText":"Fine.","stopReason":"length"},)" +
             longTexts + "}",
         "length", excerpts},
        {"no trace", std::nullopt, std::nullopt, std::nullopt},
        {"excerpts after the long texts, no reason",
         "{" + longTexts + R"(,"excerpts":)" + excerpts + R"(,"model":{"provider":"p"}})", std::nullopt, excerpts},
        {"a later model without a reason", R"({"model":{"stopReason":"stop"},"excerpts":[],"model":{}})", std::nullopt,
         "[]"},
        {"no JSON", "not a trace", std::nullopt, std::nullopt},
        {"an empty trace", "", std::nullopt, std::nullopt},
    };
    // What each listing keeps: the reason, then with the excerpts.
    std::vector<std::pair<nlohmann::json, nlohmann::json>> kept;
    // Builds the expected objects from the reason and the excerpts. A missing part leaves its key
    // out, while an empty list of excerpts stays as an empty array; a trace that is no JSON gives
    // an empty object.
    for (const auto& answer : answers) {
        nlohmann::json reason = nlohmann::json::object();
        if (answer.reason) reason["model"] = {{"stopReason", *answer.reason}};
        nlohmann::json both = reason;
        if (answer.excerpts) both["excerpts"] = nlohmann::json::parse(*answer.excerpts);
        kept.emplace_back(std::move(reason), std::move(both));
    }
    for (const std::string& project : {storeA, vaultB}) {
        const std::string session = "reduced-" + project;
        store->upsertSession(session, project, "Chat", dateFromSeconds(10), dateFromSeconds(20), std::nullopt);
        for (std::size_t i = 0; i < answers.size(); ++i) {
            // Rising times from 30 on keep the listing in the order of the cases, so the index i
            // means the same in both.
            ChatMessage answer = message(project + "-" + std::to_string(i), session, 30.0 + static_cast<double>(i));
            answer.role = ChatRole::assistant;
            answer.traceJSON = answers[i].trace;
            store->addMessage(answer, false);
        }
        for (const auto traces : {KnowledgeBaseStore::MessageTraces::stopReasonOnly,
                                  KnowledgeBaseStore::MessageTraces::stopReasonAndExcerpts}) {
            const bool withExcerpts = traces == KnowledgeBaseStore::MessageTraces::stopReasonAndExcerpts;
            std::vector<ChatMessage> listed;
            const auto growth = peakMemoryGrowth([&] { listed = store->listMessages(session, traces); });
            if (peakMeasuresTheWork) {
                EXPECT_LT(growth, question.size() / 2) << project << " " << withExcerpts;
            }
            ASSERT_EQ(listed.size(), answers.size()) << project;
            for (std::size_t i = 0; i < answers.size(); ++i) {
                const std::string label =
                    std::string(answers[i].name) + ", " + project + (withExcerpts ? ", excerpts" : "");
                // No trace and an empty trace come back just as stored and are not turned into an
                // empty object.
                if (!answers[i].trace || answers[i].trace->empty()) {
                    EXPECT_EQ(listed[i].traceJSON, answers[i].trace) << label;
                    continue;
                }
                ASSERT_TRUE(listed[i].traceJSON) << label;
                // Compared as parsed JSON, so the order of keys and the spelling of escapes in the
                // reduced trace are free.
                EXPECT_EQ(nlohmann::json::parse(*listed[i].traceJSON), withExcerpts ? kept[i].second : kept[i].first)
                    << label;
            }
        }
    }
}

TEST_F(ChatsTest, ListsMergeAcrossDatabasesByUpdatedAt) {
    store->upsertSession("main-old", storeA, "a", dateFromSeconds(1), dateFromSeconds(100), std::nullopt);
    store->upsertSession("main-tie", storeA, "b", dateFromSeconds(1), dateFromSeconds(200), std::nullopt);
    store->upsertSession("vault-new", vaultB, "c", dateFromSeconds(1), dateFromSeconds(300), std::nullopt);
    store->upsertSession("vault-tie", vaultB, "d", dateFromSeconds(1), dateFromSeconds(200), std::nullopt);
    // Newest first across both databases: 300, then the two at 200, then 100. A plain joining of
    // the two lists would put main-old before the vault's sessions.
    EXPECT_EQ(ids(store->listSessions(std::nullopt)),
              (std::vector<std::string>{"vault-new", "main-tie", "vault-tie", "main-old"}));
    EXPECT_EQ(ids(store->listSessions(vaultB)), (std::vector<std::string>{"vault-new", "vault-tie"}));
    // Read past the store: the vault's sessions must leave no row in the main file.
    EXPECT_EQ(RawDb(file()).rows("SELECT count(*) FROM chat_sessions WHERE id LIKE 'vault%'"), "0");

    // A second upsert of the same id replaces title, update time and smart search id, but the
    // given creation time 9 is ignored.
    store->upsertSession("vault-new", vaultB, "neu", dateFromSeconds(9), dateFromSeconds(400), std::string("ss"));
    auto s = store->session("vault-new");
    EXPECT_EQ(s->title, "neu");
    EXPECT_EQ(s->createdAt, dateFromSeconds(1));  // the existing row keeps its creation time
    EXPECT_EQ(s->updatedAt, dateFromSeconds(400));
    EXPECT_EQ(s->smartSearchId, std::optional<std::string>("ss"));

    // Taking the key away locks the vault. Reads then act as if its sessions did not exist, and
    // the listing over all projects still returns the others; creating a session reports the lock
    // as an error.
    store->setVaultKey(std::nullopt, vaultB);
    EXPECT_TRUE(store->listSessions(vaultB).empty());
    EXPECT_EQ(ids(store->listSessions(std::nullopt)), (std::vector<std::string>{"main-tie", "main-old"}));
    EXPECT_EQ(store->session("vault-new"), std::nullopt);
    try {
        store->createSession("x", vaultB, "x", std::nullopt);
        FAIL();
    } catch (const KBStoreError& e) {
        EXPECT_STREQ(e.what(), "Document store error: This vault is locked.");
    }
}

// Spaces, slashes and punctuation are dropped and capitals lowered, while umlauts, digits,
// underscore and hyphen stay. A name of which nothing remains becomes the empty string.
TEST(CustomCommandNameTest, NormalizedNames) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {" /My Cmd! ", "mycmd"},
        {"//x", "x"},
        {"Größe_2-x", "größe_2-x"},
        {"/", ""},
        {"\xF0\x9F\x98\x80\xF0\x9F\x8E\x89", ""},
        {"   ", ""},
        {"\xE2\x85\xA0x\xC2\xBD", "\xE2\x85\xB0x\xC2\xBD"},
    };
    for (const auto& [typed, name] : cases) EXPECT_EQ(KBCustomCommand::normalizedName(typed), name) << typed;
}

TEST_F(ChatsTest, QuickCommands) {
    store->saveCustomCommand({"g1", std::nullopt, "abc", "p", dateFromSeconds(1)});
    store->saveCustomCommand({"g2", std::nullopt, "Zed", "p", dateFromSeconds(1)});
    store->saveCustomCommand({"a1", storeA, "aaa", "p", dateFromSeconds(1)});
    store->saveCustomCommand({"a2", storeA, "aaa", "p2", dateFromSeconds(1)});
    store->saveCustomCommand({"v1", vaultB, "vault", "p", dateFromSeconds(1)});
    // Returns ids in listing order, not names, so the two commands that share the name \"aaa\" can
    // be told apart.
    auto names = [&](const std::optional<std::string>& p) {
        std::vector<std::string> out;
        for (const auto& c : store->listCustomCommands(p)) out.push_back(c.id);
        return out;
    };
    EXPECT_EQ(names(std::nullopt), (std::vector<std::string>{"g2", "g1"}));  // byte order: Z before a
    // The commands without a project come first, then the project's own, each group sorted by
    // name. A name may occur twice within a project.
    EXPECT_EQ(names(storeA), (std::vector<std::string>{"g2", "g1", "a1", "a2"}));
    EXPECT_EQ(names(vaultB), (std::vector<std::string>{"g2", "g1", "v1"}));

    // Saving a known id again changes its name but neither its project nor its creation time,
    // though both are given differently here. As \"neu\" sorts after \"aaa\", a1 moves behind a2
    // to the end.
    store->saveCustomCommand({"a1", std::nullopt, "neu", "q", dateFromSeconds(9)});
    auto a = store->listCustomCommands(storeA);
    EXPECT_EQ(a.back().id, "a1");
    EXPECT_EQ(a.back().name, "neu");
    EXPECT_EQ(a.back().projectId, std::optional<std::string>(storeA));
    EXPECT_EQ(a.back().createdAt, dateFromSeconds(1));

    store->setVaultKey(std::nullopt, vaultB);
    // With the vault locked its own commands vanish from the list and the general ones remain.
    // Saving into it fails, while deleting one of its commands or an unknown id raises no error.
    EXPECT_EQ(names(vaultB), (std::vector<std::string>{"g2", "g1"}));
    EXPECT_THROW(store->saveCustomCommand({"v2", vaultB, "x", "p", {}}), KBStoreError);
    EXPECT_NO_THROW(store->deleteCustomCommand("v1"));
    EXPECT_NO_THROW(store->deleteCustomCommand("ghost"));
    store->deleteCustomCommand("g1");
    EXPECT_EQ(names(std::nullopt), (std::vector<std::string>{"g2"}));
}

}  // namespace
}  // namespace kelvane::testing
