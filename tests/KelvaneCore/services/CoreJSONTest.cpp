/*
 * These tests check how a typed value is read from a language model's free-form reply. Reasoning
 * is set aside, the first balanced object is looked for, a cut-off object is closed where
 * possible, and the result is decoded into the requested type. The two text helpers are tested
 * alone first and then through extractJSON, which reports failure as a CoreServiceError and writes
 * a log line when a repair succeeds. The fixture collects those log lines, so silence can be
 * checked as well as output.
 */
#include "KelvaneCore/services/CoreJSON.h"

#include <gtest/gtest.h>

#include <chrono>

namespace kelvane {
namespace {

struct Reply {
    std::string title;
    std::optional<std::string> note;
};

// A missing or mistyped title makes nlohmann::json throw, which extractJSON turns into its own
// error. The note may be absent or null, and both leave the optional empty.
void from_json(const nlohmann::json& j, Reply& r) {
    j.at("title").get_to(r.title);
    if (auto it = j.find("note"); it != j.end() && !it->is_null()) r.note = it->get<std::string>();
}

struct Numbers {
    std::vector<int> values;
};

void from_json(const nlohmann::json& j, Numbers& n) {
    j.at("values").get_to(n.values);
}

class CoreJSONTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The reset comes first so that nothing it clears can take away the sink installed next.
        CoreServices::reset();
        CoreLog::sink = [this](const std::string& tag, const std::string& message) {
            logged.push_back(tag + ": " + message);
        };
    }
    void TearDown() override { CoreServices::reset(); }
    std::vector<std::string> logged;
};

TEST_F(CoreJSONTest, FirstBalancedObject) {
    struct Case {
        std::string name, text;
        std::optional<std::string> expected;
    };
    // The scan runs from an opening brace to its partner and skips braces inside strings, where an
    // escaped quote does not end the string. In the second case the braces in both values are
    // therefore passed over. An object that never closes gives no value, not a partial one.
    // Matching works on whole characters: a brace joined with a combining accent is a different
    // character, so the scan starts at the next brace.
    const std::vector<Case> cases = {
        {"fenced", "Here you go:\n```json\n{\"title\": \"A\"}\n```\nHope it helps.", "{\"title\": \"A\"}"},
        {"braces in strings", R"(x {"a": "}", "b": "\"}"} y)", R"({"a": "}", "b": "\"}"})"},
        {"two objects", R"({"a":1} {"b":2})", R"({"a":1})"},
        {"nested", R"(pre {"a":{"b":{}}} post)", R"({"a":{"b":{}}})"},
        {"array of objects", R"([{"a":1},{"a":2}])", R"({"a":1})"},
        {"no brace", "no json here", std::nullopt},
        {"unclosed", R"({"a": 1)", std::nullopt},
        {"brace with combining mark is not a brace", "{\xCC\x81 {\"a\":1}", R"({"a":1})"},
    };
    for (const auto& c : cases) EXPECT_EQ(CoreJSON::firstBalancedJSONObject(c.text), c.expected) << c.name;
}

TEST_F(CoreJSONTest, RepairOfCutOffReplies) {
    struct Case {
        std::string name, text;
        std::optional<std::string> expected;
    };
    // Repair first removes what cannot stand alone, then adds the closers that are open. For {"a":
    // 1, "b": the name, its colon and the comma before it go, leaving {"a": 1}. A half-written
    // string is kept as a member's value, but as the last entry of the list of names it is
    // dropped, since "Bo" would pass for a full name. Text that needs no closing gives no value,
    // even with stray closers behind it.
    const std::vector<Case> cases = {
        {"inside a string value", R"({"title": "Half a sent)", R"({"title": "Half a sent"})"},
        {"after a member name", R"({"a": 1, "b")", R"({"a": 1})"},
        {"after a member name and colon", R"({"a": 1, "b": )", R"({"a": 1})"},
        {"after a comma in an array", R"({"values": [1, 2, )", R"({"values": [1, 2]})"},
        {"inside an escape", "{\"title\": \"ends in \\", R"({"title": "ends in "})"},
        {"cut-off list of names loses the last", R"({"names": ["Ann", "Bo)", R"({"names": ["Ann"]})"},
        {"complete object with stray closers", R"({"a": 1}]]})", std::nullopt},
        {"no opening brace", "just text", std::nullopt},
        {"prose before", R"(Sure! {"a": [{"b": 2)", R"({"a": [{"b": 2}]})"},
    };
    for (const auto& c : cases) EXPECT_EQ(CoreJSON::repairTruncatedJSON(c.text), c.expected) << c.name;
}

TEST_F(CoreJSONTest, ExtractDecodesObjectsAndRepairsWithOneLogLine) {
    auto fenced = CoreJSON::extractJSON<Reply>("Intro\n```json\n{\"title\": \"Invoice\"}\n```\nBye");
    EXPECT_EQ(fenced.title, "Invoice");
    EXPECT_TRUE(logged.empty());

    auto cut = CoreJSON::extractJSON<Reply>(R"({"title": "Received so f)");
    EXPECT_EQ(cut.title, "Received so f");
    // One line in total: the fenced reply before it was complete and added none.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], "LLM JSON: response was cut off mid-JSON \xE2\x80\x93 missing closing characters repaired");

    // The reply ends inside a member name. The fragment is removed, so decoding succeeds and the
    // note stays empty.
    auto dangling = CoreJSON::extractJSON<Reply>(R"({"title": "T", "note)");
    EXPECT_EQ(dangling.title, "T");
    EXPECT_FALSE(dangling.note);

    auto numbers = CoreJSON::extractJSON<Numbers>(R"({"values": [1, 2,)");
    EXPECT_EQ(numbers.values, (std::vector<int>{1, 2}));
}

TEST_F(CoreJSONTest, JSONInTheModelsReasoningIsNoAnswer) {
    struct Case {
        const char* name;
        std::string reply;
        std::optional<std::string> title;
    };
    // The third reply holds a complete object, but its reasoning block is never closed, so all of
    // it counts as reasoning and there is no answer to decode.
    const Case cases[] = {
        {"an object guessed while thinking",
         "<think>Maybe {\"title\": \"Wrong guess\"}? No.</think>\n{\"title\": \"Invoice\"}", "Invoice"},
        {"a cut-off object after the reasoning", "<think>{\"title\": \"Guess\"}</think>{\"title\": \"Recei", "Recei"},
        {"still thinking when the reply ended", "<think>{\"title\": \"Guess\"} and then", std::nullopt},
    };
    // Readers that take the object themselves get the answer's too.
    EXPECT_EQ(CoreJSON::firstBalancedJSONObject("<think>{\"a\": 1}</think>\n{\"b\": 2}"), "{\"b\": 2}");
    EXPECT_EQ(CoreJSON::repairTruncatedJSON("<think>{\"a\": 1}</think>{\"b\": \"x"), "{\"b\": \"x\"}");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.title) {
            EXPECT_EQ(CoreJSON::extractJSON<Reply>(c.reply).title, *c.title);
        } else {
            EXPECT_THROW(CoreJSON::extractJSON<Reply>(c.reply), CoreServiceError);
        }
    }
}

TEST_F(CoreJSONTest, ListTargets) {
    // An array of objects yields its first object, which is no list: invalid.
    const std::string objects = R"([{"title":"a"},{"title":"b"}])";
    try {
        CoreJSON::extractJSON<std::vector<Reply>>(objects);
        FAIL() << "expected invalidJSON";
    } catch (const CoreServiceError& e) {
        EXPECT_EQ(e.kind(), CoreServiceError::Case::invalidJSON);
        // The payload is the whole reply, not the first object that was cut out of it, so a caller
        // can still show or store what the model said.
        EXPECT_EQ(e.payload(), objects);
        EXPECT_STREQ(e.what(), "The model's answer was not valid JSON.");
    }
    // There is no brace to look for here, so the array itself is decoded, with the blanks around
    // it ignored.
    EXPECT_EQ(CoreJSON::extractJSON<std::vector<int>>("  [1,2]\n"), (std::vector<int>{1, 2}));
}

TEST_F(CoreJSONTest, UndecodableRepliesFailWithoutLogging) {
    // The last reply can be closed to {"title": 5}, but 5 is not a string. The empty log checked
    // below shows that the repair line is written only once the repaired text has also decoded.
    for (std::string reply : {"", "no json", R"({"other": 1})", R"({"title": 5)"}) {
        EXPECT_THROW(CoreJSON::extractJSON<Reply>(reply), CoreServiceError) << reply;
    }
    EXPECT_TRUE(logged.empty());
}

TEST_F(CoreJSONTest, HugeGarbageRepliesDoNotCrash) {
    // About a million characters: deep enough to exhaust the stack of a reader that recurses per
    // bracket, and long enough to make repeated rescans from the start very slow.
    const std::size_t size = 1 << 20;
    std::vector<std::string> replies = {
        std::string(size, '{'),
        std::string(size, '['),
        "{\"a\":" + std::string(size, '['),
        std::string(size, ','),
        [&] {
            std::string s;
            while (s.size() < size) s += ",\"x\\\"{[";
            return s;
        }(),
    };
    for (const auto& reply : replies) {
        EXPECT_THROW(CoreJSON::extractJSON<Reply>(reply), CoreServiceError);
    }
}

TEST_F(CoreJSONTest, NestingDeeperThanTheLimitIsNoJSON) {
    // With 3 levels, closed, this builds {"a":[[]]}. Levels must be at least 1, because the
    // unsigned subtraction would wrap around at 0.
    const auto nested = [](std::size_t levels, bool closed) {
        // `levels` open containers in all: the object and levels - 1 arrays.
        std::string text = "{\"a\":" + std::string(levels - 1, '[');
        if (closed) text += std::string(levels - 1, ']') + "}";
        return text;
    };
    const std::size_t cutOff = 100 * 1024;
    // One level above the limit is refused just like a hundred thousand, whether the text is
    // complete or cut off.
    for (const auto& reply : {nested(cutOff, false), nested(cutOff, true), nested(10 * 1024, false),
                              nested(CoreJSON::maxNesting + 1, true), nested(CoreJSON::maxNesting + 1, false)}) {
        try {
            CoreJSON::extractJSON<nlohmann::json>(reply);
            FAIL() << "expected invalidJSON for " << reply.size() << " bytes";
        } catch (const CoreServiceError& e) {
            EXPECT_EQ(e.kind(), CoreServiceError::Case::invalidJSON);
        }
    }
    EXPECT_FALSE(CoreJSON::repairTruncatedJSON(nested(cutOff, false)));
    // Checked before the readings at the limit, because the cut-off one among them is repaired and
    // would add a line.
    EXPECT_TRUE(logged.empty());

    // At the limit the value is still read, closed or cut off; brackets inside strings do not count.
    EXPECT_EQ(CoreJSON::extractJSON<nlohmann::json>(nested(CoreJSON::maxNesting, true))["a"].size(), 1u);
    EXPECT_EQ(CoreJSON::extractJSON<nlohmann::json>(nested(CoreJSON::maxNesting, false))["a"].size(), 1u);
    // The value is the run of brackets plus one escaped quote, hence the length cutOff + 1 below.
    const std::string bracketsInString = "{\"a\": \"" + std::string(cutOff, '[') + "\\\"\"}";
    EXPECT_EQ(CoreJSON::extractJSON<nlohmann::json>(bracketsInString)["a"].get<std::string>().size(), cutOff + 1);
}

}  // namespace
}  // namespace kelvane
