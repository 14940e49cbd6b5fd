/*
 * Checks how DraftEngine::suggestFacts turns stored excerpts into values for empty draft fields,
 * and how DraftEngine::occurrences locates a value in a text. The fixture runs on a real store in
 * a temporary directory, while hooks on CoreServices stand in for the embedding and chat models. A
 * test stores chunks with hand-picked vectors, sets the reply in `answer`, calls suggest and
 * compares the result with what the hooks recorded. The hooks are global and capture the fixture,
 * so they are cleared before and after each test.
 */
#include "KelvaneCore/drafts/DraftEngine.h"
#include "tests/support/StoredNames.h"
#include "KelvaneCore/services/CoreServices.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "content/defaults/LocalizedContent.h"
#include "tests/support/ReplyTable.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <iostream>
#include <map>
#include <memory>
#include <mutex>

namespace kelvane {
namespace {

const std::string storeId = "A1000000-0000-4000-8000-000000000001";

// A real store; the embedding hook points a query that names "Amount" along (1, 0) and
// every other query along (0, 1), so each field can have its own first hit.
class DraftFactSuggestions : public ::testing::Test {
protected:
    void SetUp() override {
        CoreServices::reset();
        // The store is handed the address of `settings`, so a test that swaps in a new store has
        // to repeat this call and create the project again.
        store->useSettings(&settings);
        store->createProject(storeId, kelvane::testing::storeName("Alpha"));
        CoreServices::embeddingModelId = [] { return std::string("m"); };
        CoreServices::embedHandler = [this](const std::vector<std::string>& texts, KBEmbeddingKind,
                                            const std::optional<std::string>&) {
            std::lock_guard lock(mutex);
            std::vector<std::vector<float>> out;
            for (const auto& text : texts) {
                // Recording the text shows a test both how a query is worded and whether one was
                // made at all.
                queries.push_back(text);
                out.push_back(text.find("Amount") != std::string::npos ? std::vector<float>{1, 0}
                                                                       : std::vector<float>{0, 1});
            }
            return out;
        };
        CoreServices::chatHandler = [this](const std::optional<std::string>& system, const std::string& user,
                                           const std::optional<Data>&, const std::string&, const TokenCallback&) {
            std::lock_guard lock(mutex);
            users.push_back(user);
            // A missing system prompt is stored as an empty string, which keeps systems[i] and
            // users[i] from the same call.
            systems.push_back(system.value_or(""));
            return answer;
        };
        CoreLog::sink = [this](const std::string& tag, const std::string& message) {
            std::lock_guard lock(mutex);
            // Tag and message are joined with a bar, so one string comparison covers both.
            log.push_back(tag + "|" + message);
        };
    }
    // The hooks hold `this`; leaving them set would let later code call into a destroyed fixture.
    void TearDown() override { CoreServices::reset(); }

    // Stores one document with a single chunk whose vector is given directly, so `queries` holds
    // the texts of suggestFacts and not those of the documents. The model name "m" is the one the
    // embeddingModelId hook reports.
    void document(const std::string& id, const std::string& text, std::vector<float> vector) {
        store->addDocument(id, storeId, kelvane::testing::storedName(id + ".pdf"), KBSourceType::document, 1, "m",
                           std::nullopt, std::nullopt, Date{});
        store->insertChunks(id, storeId, {{0, std::nullopt, text, std::move(vector)}}, {});
    }

    // Asks for facts in the fixture's project. With the default empty kind a query is the bare
    // field name; with "Invoice" it becomes "Invoice Amount".
    std::vector<DraftEngine::FactSuggestion> suggest(const std::vector<KBDraftField>& fields,
                                                     const std::string& kind = "") {
        RAGEngine::Environment environment{.store = *store, .settings = settings, .language = AppLanguage::en};
        return DraftEngine::suggestFacts(fields, storeId, kind, AppLanguage::en, environment);
    }

    // Builds an unconfirmed-free text field of draft "d"; leaving out the value makes it a field
    // that still needs a fact.
    static KBDraftField field(std::string id, std::string name, std::string value = "") {
        return {std::move(id), "d", 0, std::move(name), std::move(value), KBFieldType::string, false, {}, {}};
    }

    // Declaration order matters here: `settings` and `store` build their paths from `home`, and
    // members are destroyed in reverse, so the store goes before the settings it points to and the
    // directory goes last.
    testing::TempHome home;
    SettingsStore settings{home.path() / "settings.json", nullptr};
    std::unique_ptr<KnowledgeBaseStore> store = std::make_unique<KnowledgeBaseStore>(home.path() / "kb");
    std::mutex mutex;
    std::vector<std::string> queries, users, systems, log;
    std::string answer;
    LocalizedDefaultsTable table = LocalizedContent::table(AppLanguage::en);
};

// Two reasons to skip a field: the first already has a value, the second has no value but a blank
// name. Neither may cost an embedding or a chat call, even though a matching document exists.
TEST_F(DraftFactSuggestions, FilledFieldsAskNothing) {
    document("amount", "The amount is 1,200 EUR.", {1, 0});
    EXPECT_TRUE(suggest({field("1", "Amount", "100"), field("2", "   ")}).empty());
    EXPECT_TRUE(queries.empty());
    EXPECT_TRUE(users.empty());
}

// The search runs and finds nothing, and the chat model is then left alone. The single query
// proves that the field itself was not skipped.
TEST_F(DraftFactSuggestions, NoExcerptsNoModelCall) {
    EXPECT_TRUE(suggest({field("1", "Amount")}).empty());
    EXPECT_EQ(queries, std::vector<std::string>{"Amount"});
    EXPECT_TRUE(users.empty());
}

TEST_F(DraftFactSuggestions, SharedExcerptOnceAndEachFieldItsOwnSource) {
    document("amount", "The amount is 1,200 EUR.", {1, 0});
    // This vector lies halfway between both query directions, so the chunk is a hit for the amount
    // as well as for the date, yet its text may appear in the prompt once.
    document("shared", "Shared text.", {0.7f, 0.7f});
    document("date", "Due on 1 May.", {0, 1});
    // The reply mixes the cases to handle: prose and a code fence around the JSON, a key in other
    // case, a number instead of a string, padding, a key nobody asked for and a null.
    answer =
        "Here you are:\n```json\n{\"amount\": 1200, \"Due date\": \" 1 May \", \"Other\": \"x\", \"City\": null}\n```";
    auto got = suggest({field("1", "Amount"), field("2", "Due date"), field("3", "City"), field("4", "Filled", "v")},
                       "Invoice");
    // The filled fourth field gets no query, and the kind is put in front of each remaining name.
    EXPECT_EQ(queries, (std::vector<std::string>{"Invoice Amount", "Invoice Due date", "Invoice City"}));
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(systems[0], table.draftFactsSystem);
    const std::string excerpts =
        "[amount.pdf]\nThe amount is 1,200 EUR.\n\n[shared.pdf]\nShared text.\n\n[date.pdf]\nDue on 1 May.\n\n";
    // The expected prompt is built from the real template. 10 and 12 are the lengths of the two
    // markers; if one were absent, find would give npos and replace would throw.
    std::string expectedUser = table.draftFactsUser;
    expectedUser.replace(expectedUser.find("{{FIELDS}}"), 10, "- Amount\n- Due date\n- City");
    expectedUser.replace(expectedUser.find("{{EXCERPTS}}"), 12, excerpts);
    EXPECT_EQ(users[0], expectedUser);
    // Each row is field id, value, document id and title. The source is the field's own best hit:
    // "Amount" points along (1, 0) to amount.pdf, "Due date" along (0, 1) to date.pdf. "Other" and
    // the null City yield nothing.
    EXPECT_EQ(got, (std::vector<DraftEngine::FactSuggestion>{{"1", "1200", "amount", "amount.pdf"},
                                                             {"2", "1 May", "date", "date.pdf"}}));
}

// Pins the excerpt budget to the exact character for several context windows. From 4000 to 8192
// tokens the budget grows by 16768 characters, four for each of the 4192 tokens. Carried down to
// 3000 that line would fall below zero, so the 2000 there is a floor. No hook and a hook without
// an answer both give the budget of 8192.
TEST_F(DraftFactSuggestions, CharacterBudgetFromTheContextWindow) {
    struct Case {
        std::optional<int> window;  // nothing: no hook
        bool hookAnswers;
        std::int64_t budget;
    };
    for (const auto& c : std::vector<Case>{{std::nullopt, false, 20272},
                                           {8192, true, 20272},
                                           {0, false, 20272},
                                           {4000, true, 3504},
                                           {3000, true, 2000}}) {
        SCOPED_TRACE(c.budget);
        if (c.window) {
            // Copied into locals because the lambda is stored in a global hook and must not refer
            // to the loop variable.
            const int tokens = *c.window;
            const bool answers = c.hookAnswers;
            CoreServices::contextWindow = [tokens, answers]() -> std::optional<ContextWindowInfo> {
                if (!answers) return std::nullopt;
                return ContextWindowInfo{tokens, "test"};
            };
        } else {
            CoreServices::contextWindow = nullptr;
        }
        // With 0 the excerpt fills the budget exactly, with 1 it is one character over.
        for (int extra : {0, 1}) {
            // "[x.pdf]\n" and "\n\n" add 10 characters to the text.
            store = std::make_unique<KnowledgeBaseStore>(
                home.path() /
                ("kb" + std::to_string(c.budget) + std::to_string(extra) + std::to_string(c.window.value_or(-1))));
            // Each round has its own directory, so no chunk of an earlier round can be found. The
            // window is part of the name because three rows share the budget 20272.
            store->useSettings(&settings);
            store->createProject(storeId, kelvane::testing::storeName("Alpha"));
            const std::string text(static_cast<std::size_t>(c.budget - 10 + extra), 'x');
            document("x", text, {1, 0});
            users.clear();
            // An empty object is a valid reply without facts, so the result is empty in both
            // rounds and the prompt alone decides.
            answer = "{}";
            EXPECT_TRUE(suggest({field("1", "Amount")}).empty());
            ASSERT_EQ(users.size(), 1u);
            // At the budget the whole text is in the prompt; one character more and it no longer
            // is, though the model is still asked.
            EXPECT_EQ(users[0].find(text) != std::string::npos, extra == 0);
        }
    }
}

// A reply without a JSON object yields no facts and no exception, just one log line. The log
// quotes the first 200 of the 250 letters, which keeps a long reply from flooding it. "[1, 2]"
// parses as JSON but is an array, and is treated the same way.
TEST_F(DraftFactSuggestions, ProseAnswerIsLoggedAndGivesNothing) {
    document("amount", "The amount is 1,200 EUR.", {1, 0});
    answer = std::string(250, 'p') + " no JSON here";
    EXPECT_TRUE(suggest({field("1", "Amount")}).empty());
    EXPECT_EQ(log, std::vector<std::string>{"DRAFT FACTS|unbrauchbare Antwort: " + std::string(200, 'p')});
    log.clear();
    answer = "[1, 2]";
    EXPECT_TRUE(suggest({field("1", "Amount")}).empty());
    EXPECT_EQ(log.size(), 1u);
}

// Shows which JSON values become text: 42 turns into "42" and true into "1", while a blank string,
// a list, a null and a missing key give no suggestion. Names match in any case, both "AMOUNT" to
// "Amount" and "Flag" to "flag". The 42 is offered although the excerpt does not contain it, so
// absence alone does not rule a value out.
TEST_F(DraftFactSuggestions, ValuesOfTheAnswer) {
    document("amount", "The amount is 1,200 EUR.", {1, 0});
    answer = "{\"AMOUNT\": 42, \"Flag\": true, \"Empty\": \"  \", \"List\": [1], \"None\": null}";
    auto got = suggest({field("1", "Amount"), field("2", "flag"), field("3", "Empty"), field("4", "List"),
                        field("5", "None"), field("6", "Missing")});
    EXPECT_EQ(got, (std::vector<DraftEngine::FactSuggestion>{{"1", "42", "amount", "amount.pdf"},
                                                             {"2", "1", "amount", "amount.pdf"}}));
}

// Each fact by itself, against the excerpts it was read from: a refusal, a hedge or a stand-in
// as one fact leaves the others, and a value the excerpts hold is offered whatever it looks like.
TEST_F(DraftFactSuggestions, EachFactIsJudgedByItselfAgainstItsExcerpts) {
    int stores = 0;
    // The facts offered for a reply of "Vendor" and "Amount", on a store of its own holding `text`.
    const auto offered = [&](const std::string& vendor, const std::string& text) {
        // Adding the counter to a twelve-digit base keeps the last group of the id at full length:
        // the first call ends in 100000000001. A project per call means a reply is judged against
        // its own text and not against that of an earlier case.
        const std::string projectId = "B1000000-0000-4000-8000-" + std::to_string(100000000000 + ++stores);
        store->createProject(projectId, kelvane::testing::storeName("Facts " + std::to_string(stores)));
        const std::string id = "doc" + std::to_string(stores);
        store->addDocument(id, projectId, kelvane::testing::storedName(id + ".pdf"), KBSourceType::document, 1, "m",
                           std::nullopt, std::nullopt, Date{});
        store->insertChunks(id, projectId, {{0, std::nullopt, text, {0, 1}}}, {});
        // The amount is the control: it stays "120" while the vendor varies, so a lost amount
        // shows that one bad fact took its neighbour along.
        answer = nlohmann::json{{"Vendor", vendor}, {"Amount", "120"}}.dump();
        RAGEngine::Environment environment{.store = *store, .settings = settings, .language = AppLanguage::en};
        std::map<std::string, std::string> facts;
        for (const auto& fact : DraftEngine::suggestFacts({field("1", "Vendor"), field("2", "Amount")}, projectId, "",
                                                          AppLanguage::en, environment))
            facts[fact.fieldId] = fact.value;
        return facts;
    };
    std::size_t keptOut = 0, kept = 0;
    for (const auto& bad : kelvane::testing::badReplies()) {
        const auto facts = offered(bad.text, kelvane::testing::documentWithout(bad.language, bad.text));
        // An absent amount is compared as an empty string, because at() would throw and end the
        // whole loop.
        EXPECT_EQ(facts.count("2") ? facts.at("2") : "", "120") << "the amount went with " << bad.text;
        if (!facts.count("1"))
            ++keptOut;
        else
            ADD_FAILURE() << "offered " << bad.language << " " << bad.kind << ": " << bad.text;
    }
    for (const auto& real : kelvane::testing::realValues()) {
        const auto facts = offered(real.value, real.document);
        // The value must come back unchanged; a trimmed or rewritten one counts as lost too.
        if (facts.count("1") && facts.at("1") == real.value)
            ++kept;
        else
            ADD_FAILURE() << "lost " << real.language << ": " << real.value;
    }
    // The tally is for the reader of the test output; the checks inside the loops decide pass or
    // fail.
    std::cout << "draft facts: bad kept out " << keptOut << "/" << kelvane::testing::badReplies().size()
              << ", real kept " << kept << "/" << kelvane::testing::realValues().size() << "\n";
}

// The document is needed here: without an excerpt suggestFacts returns before it reaches the chat
// hook, and nothing would be thrown.
TEST_F(DraftFactSuggestions, MissingChatHookFails) {
    document("amount", "The amount is 1,200 EUR.", {1, 0});
    CoreServices::chatHandler = nullptr;
    EXPECT_THROW(suggest({field("1", "Amount")}), CoreServiceError);
}

using Range = DraftEngine::TextRange;

// Ranges are start and length in UTF-16 units: the emoji takes two and the space one, so "Anna"
// starts at 3, not at 5 as in bytes. A hit needs a word boundary on both sides, which rules out
// "Johanna", "Annabel", "A1200" and "12000". Case is ignored but accents are not, so "cafe" skips
// "Café". A value of one character finds nothing.
TEST(DraftFactOccurrences, WholeWordsInAnyCase) {
    struct Case {
        std::string value, text;
        std::vector<Range> ranges;
    };
    for (const auto& c : std::vector<Case>{
             {"a", "a b a", {}},
             {"  ", "text", {}},
             {"anna", "", {}},
             {"anna", "Anna met ANNA. Johanna and Annabel not.", {{0, 4}, {9, 4}}},
             {"Anna", "Anna", {{0, 4}}},
             {"Anna", "It was anna", {{7, 4}}},
             {"cafe", "Café and cafe", {{9, 4}}},
             {"1200", "A1200 and 12000 and 1200.", {{20, 4}}},
             {"Anna", "\xF0\x9F\x98\x80 Anna", {{3, 4}}},
         }) {
        std::vector<Range> ranges;
        for (const auto& o : DraftEngine::occurrences(c.value, c.text)) ranges.push_back(o.range);
        EXPECT_EQ(ranges, c.ranges) << c.value << " in " << c.text;
    }
}

// A hit also carries the sentence around it. "Then Anna came!" starts at 11, after the blank, and
// is 15 long with its end mark.
TEST(DraftFactOccurrences, SentenceAroundAHit) {
    const std::string text = "First one. Then Anna came! Last part";
    auto hits = DraftEngine::occurrences("anna", text);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].sentence, "Then Anna came!");
    EXPECT_EQ(hits[0].sentenceRange, (Range{11, 15}));
    auto last = DraftEngine::occurrences("part", text);
    ASSERT_EQ(last.size(), 1u);
    // Without a closing mark the sentence runs to the end of the text.
    EXPECT_EQ(last[0].sentence, "Last part");
    auto lines = DraftEngine::occurrences("Anna", "Title\n  Anna here\nNext");
    ASSERT_EQ(lines.size(), 1u);
    // A line break ends a sentence as well; it stays part of it, while the indent in front is
    // dropped.
    EXPECT_EQ(lines[0].sentence, "Anna here\n");
    auto emoji = DraftEngine::occurrences("Anna", "\xF0\x9F\x98\x80 x. \xF0\x9F\x98\x80 Anna!");
    ASSERT_EQ(emoji.size(), 1u);
    // Both ranges count from the start of the text: the first emoji, " x. " and so on put the
    // second emoji at 6 and "Anna" at 9. The sentence is 8 long: two for the emoji, one blank,
    // five for "Anna!".
    EXPECT_EQ(emoji[0].range, (Range{9, 4}));
    EXPECT_EQ(emoji[0].sentenceRange, (Range{6, 8}));
    EXPECT_EQ(emoji[0].sentence, "\xF0\x9F\x98\x80 Anna!");
}

}  // namespace
}  // namespace kelvane
