/*
 * Checks the record kept of how an answer came about: writing it as JSON, reading it back
 * strictly, and two small helpers that find cited numbers and classify chunks. Writing exists in
 * two forms, one that leaves the trace intact and one that consumes it to save memory, and both
 * must give the same text. Most tests start from one richly filled trace and change a copy of it.
 * A trace with a number JSON cannot express is written as an empty object, which the reader then
 * rejects.
 */
#include "KelvaneCore/answers/AnswerTrace.h"
#include "KelvaneCore/answers/AntwortJSON.h"
#include "KelvaneCore/store/StoredTrace.h"

#include "tests/support/PeakMemory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace kelvane {
namespace {

using nlohmann::json;

// Collects the names into a sorted set, so a comparison ignores the order in which the keys were
// written.
std::set<std::string> keysOf(const json& object) {
    std::set<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) keys.insert(it.key());
    return keys;
}

// Each list holds an entry with its optional fields set and one with most of them absent, so a
// round trip covers both forms. A new field of the trace should be given a value other than its
// default here, or losing it on the way would go unnoticed.
AnswerTrace filledTrace() {
    AnswerTrace t;
    // The fraction is deliberate: it shows whether writing cuts it off or rounds it up to the next
    // second.
    t.createdAt = dateFromSeconds(1714566896.75);  // 2024-05-01T12:34:56.75Z
    t.question = "Wann läuft der Vertrag aus?";
    t.retrievalQuestion = "Vertrag Laufzeit Ende";
    t.historyTurnsUsed = 2;
    t.tagFilterCount = 1;
    t.docFilterCount = 3;
    t.usedFullDocument = true;
    t.imageDescription = "A scanned contract";
    t.embeddingModel = "e5-small";
    t.embedMs = 12;
    t.searchMs = 30;
    t.requestedK = 5;
    t.fetchedK = 15;
    // 0.3 has no exact binary form. Widened to double, this float would print as
    // 0.30000001192092896, so it shows whether the writer keeps floats short.
    t.minSimilarity = 0.3f;
    t.neighborChars = 300;
    t.rankingEnabled = true;
    t.companionsEnabled = false;
    // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold. Passing through a
    // double anywhere would turn it into ...992 and break the equality.
    t.hits.push_back({1, 9007199254740993LL, "d1", "Vertrag.pdf", "Verträge", 4, 7, "content", 0.8125f, 1, 2, 0.032,
                      "high", 1.25, false, true, false, 812});
    t.hits.push_back({2, 42, "d2", "Scan.JPG", std::nullopt, std::nullopt, 0, "image", 0.1f, std::nullopt, std::nullopt,
                      std::nullopt, "normal", 1.0, true, false, true, 0, true});
    t.filteredCount = 1;
    t.companionCount = 1;
    t.promptParts.push_back({"system", 10, 3, "You answer."});
    t.promptParts.push_back({"question", 5, std::nullopt, "Wann?"});
    t.excerpts.push_back({1, "Vertrag.pdf", 4, 2000, 1201, true, 300, 1500, "…text…"});
    t.excerpts.push_back({2, "b.txt", std::nullopt, 10, 10, false, 0, 10, std::nullopt});
    t.contextBudgetChars = 6000;
    t.promptChars = 4321;
    t.promptTokens = 1100;
    t.promptTokensEstimated = false;
    t.contextWindowTokens = 8192;
    t.contextWindowSource = "server";
    t.historyTurns.push_back({"user", 20, 5, false, true, "Hallo"});
    t.historyTurns.push_back({"assistant", 30, std::nullopt, true, std::nullopt, std::nullopt});
    t.answerReserveTokens = 1024;
    t.historyBudgetTokens = 2000;
    t.historyAvailable = 4;
    t.historyDropped = 2;
    // The leading blanks and the final line break belong to the raw text and must survive the
    // round trip untrimmed.
    t.model = {"openai", "gpt-x", true, 2300, 400, 1100, 80, false, "stop", "  Am 31. Mai [1].\n", 15};
    t.citations.push_back({1, "d1", "Vertrag.pdf", 4, true, "Laufzeit › Ende"});
    t.citations.push_back({2, "d2", "Scan.JPG", std::nullopt, false, std::nullopt});
    t.answerChars = 18;
    return t;
}

TEST(AnswerTraceTest, EmptyTraceWritesExactlyTheNonOptionalKeys) {
    AnswerTrace trace;
    std::string text = trace.jsonString(false);
    // All texts of an empty trace are free of blanks, so a blank or line break found here could
    // come only from formatting.
    EXPECT_EQ(text.find_first_of(" \n"), std::string::npos) << text;
    json j = json::parse(text);
    const std::set<std::string> expected = {"version",
                                            "createdAt",
                                            "question",
                                            "retrievalQuestion",
                                            "historyTurnsUsed",
                                            "tagFilterCount",
                                            "docFilterCount",
                                            "usedFullDocument",
                                            "embeddingModel",
                                            "embedMs",
                                            "searchMs",
                                            "requestedK",
                                            "fetchedK",
                                            "minSimilarity",
                                            "neighborChars",
                                            "hits",
                                            "filteredCount",
                                            "companionCount",
                                            "promptParts",
                                            "excerpts",
                                            "contextBudgetChars",
                                            "promptChars",
                                            "promptTokensEstimated",
                                            "historyTurns",
                                            "model",
                                            "citations",
                                            "answerChars"};
    // Guards the list above: a std::set silently swallows a name entered twice, and then the count
    // would no longer be 27.
    ASSERT_EQ(expected.size(), 27u);
    EXPECT_EQ(keysOf(j), expected);
    EXPECT_EQ(j["version"], 1);
    EXPECT_EQ(j["question"], "");
    EXPECT_EQ(j["usedFullDocument"], false);
    EXPECT_EQ(j["promptTokensEstimated"], true);
    EXPECT_EQ(j["hits"], json::array());
    EXPECT_EQ(j["minSimilarity"], 0);
    // The nested object follows the same rule: its unset optional fields, such as the stop reason,
    // are left out and not written as null.
    EXPECT_EQ(
        j["model"],
        (json{{"provider", ""}, {"streaming", false}, {"totalMs", 0}, {"tokensEstimated", true}, {"rawText", ""}}));
    auto created = j["createdAt"].get<std::string>();
    // The form 2024-05-01T12:34:56Z has 20 characters with the T at index 10, so this length
    // leaves no room for fractions or a numeric offset.
    ASSERT_EQ(created.size(), 20u);
    EXPECT_EQ(created.back(), 'Z');
    EXPECT_EQ(created[10], 'T');
}

TEST(AnswerTraceTest, WrittenTraceReadsBackEqualButForFractionsOfASecond) {
    AnswerTrace written = filledTrace();
    AnswerTrace expected = written;
    // The written second is cut off, not rounded: .75 becomes ...896 and not ...897. All other
    // fields must come back unchanged.
    expected.createdAt = dateFromSeconds(1714566896);

    std::string compact = written.jsonString(false);
    EXPECT_NE(compact.find("\"createdAt\":\"2024-05-01T12:34:56Z\""), std::string::npos);
    EXPECT_NE(compact.find("\"minSimilarity\":0.3,"), std::string::npos) << "floats keep their short form";
    EXPECT_EQ(AnswerTrace::fromJSON(compact), expected);
    const json hits = json::parse(compact)["hits"];
    EXPECT_FALSE(hits[0].contains("keywordOnly"));  // optional: only a keyword-only hit carries it
    EXPECT_EQ(hits[1]["keywordOnly"], true);

    std::string pretty = written.jsonString(true);
    EXPECT_NE(pretty.find('\n'), std::string::npos);
    EXPECT_EQ(AnswerTrace::fromJSON(pretty), expected);
    // Compared as parsed values, so the two forms may differ in white space and key order but not
    // in content.
    EXPECT_EQ(json::parse(pretty), json::parse(compact));
}

// The trace an answer spends is written byte for byte as its whole object writes it: the chat
// and the request log store that text, which the trace window and older readers read back.
TEST(AnswerTraceTest, ASpentTraceIsWrittenAsItsObjectWritesIt) {
    struct Case {
        const char* name;
        AnswerTrace trace;
    };
    AnswerTrace empty;
    empty.createdAt = dateFromSeconds(1714566896);
    AnswerTrace awkward = filledTrace();
    // The zero byte is appended as a string of its own, because inside a literal it would end the
    // text when converted to std::string. The last byte can never occur in valid UTF-8, so the
    // writer has to replace it, not merely escape it.
    awkward.question = std::string("quote \" backslash \\ tab \t zero ") + std::string(1, '\0') + " bell \x07 \xFF";
    // One broken and one complete multi-byte sequence stand side by side: only the first may be
    // replaced.
    awkward.retrievalQuestion = "\xC3\x28 broken, \xF0\x9F\x98\x80 whole";
    // This sequence breaks off at the end of the text, where a writer that looks ahead for the
    // missing byte must stop.
    awkward.promptParts.push_back({"attachment", 3, 1, "line\nbreak \xE2\x82"});
    AnswerTrace noParts = filledTrace();
    noParts.promptParts.clear();
    // The infinity sits in a hit, inside the object. The consuming writer must still end with the
    // same text as the other one, with no half-written remainder.
    AnswerTrace infinite = filledTrace();
    infinite.hits[0].factor = std::numeric_limits<double>::infinity();
    const std::vector<Case> cases = {
        {"a filled trace", filledTrace()},           {"an empty trace", empty},
        {"texts to escape and to replace", awkward}, {"no prompt parts", noParts},
        {"a number JSON cannot hold", infinite},
    };
    for (const auto& c : cases) {
        for (bool pretty : {false, true}) {
            // A copy is spent, because the original is needed for the other side of the comparison
            // and for the second form.
            AnswerTrace spent = c.trace;
            EXPECT_EQ(AnswerTrace::jsonStringOf(std::move(spent), pretty), c.trace.jsonString(pretty))
                << c.name << (pretty ? ", pretty" : "");
        }
    }
}

// Writing a spent trace lets each long text go once it is written: the text and every text it
// was written from were held at once, twice the trace of a long question.
TEST(AnswerTraceTest, ASpentTraceIsWrittenInTheMemoryOfAboutItsText) {
    // Three texts of 16 million bytes make the trace about 48 million, large enough for other
    // allocations to hardly matter.
    const std::size_t size = 16'000'000;
    AnswerTrace trace = filledTrace();
    trace.question.assign(size, 'q');
    trace.retrievalQuestion.assign(size, 'r');
    trace.promptParts.push_back({"question", static_cast<int>(size), std::nullopt, std::string(size, 'p')});
    std::string text;
    const auto growth = testing::peakMemoryGrowth([&] { text = AnswerTrace::jsonStringOf(std::move(trace), false); });
    if (testing::peakMeasuresTheWork) {
        // The bound is 24 million bytes. The output alone needs about 48 million, so it can be met
        // only if the memory of texts already written is given back during the work. Where the
        // measurement does not reflect the work, only the content is checked.
        EXPECT_LT(growth, size * 3 / 2);
    }
    EXPECT_GT(text.size(), size * 3);
    const auto read = AnswerTrace::fromJSON(text);
    // Freeing texts early must not lose them: each has a letter of its own, so a missing, cut or
    // swapped text would show.
    EXPECT_EQ(read.question, std::string(size, 'q'));
    EXPECT_EQ(read.retrievalQuestion, std::string(size, 'r'));
    EXPECT_EQ(read.promptParts.back().text, std::string(size, 'p'));
}

// A chat keeps of a stored trace its stop reason and excerpts: a cited excerpt is read from that
// as from the whole trace.
TEST(AnswerTraceTest, TheExcerptsOfWhatAChatKeepsAreTheTracesOwn) {
    const AnswerTrace trace = filledTrace();
    const std::string whole = trace.jsonString(false);
    std::size_t at = 0;
    // The source is pulled in pieces: the callback copies at most room bytes, moves at forward and
    // returns the count. At the end of the text it returns 0.
    const std::string kept = storedTraceReduced(
        [&](char* into, std::size_t room) {
            const std::size_t count = std::min(room, whole.size() - at);
            std::copy_n(whole.data() + at, count, into);
            at += count;
            return count;
        },
        true);
    EXPECT_LT(kept.size(), whole.size());
    EXPECT_EQ(AnswerTrace::excerptsOf(kept), trace.excerpts);
    EXPECT_EQ(AnswerTrace::excerptsOf(whole), trace.excerpts);
    // The short way is as strict as reading a whole trace: an excerpt with only its number is
    // refused, and so is an object without any excerpts.
    EXPECT_THROW(AnswerTrace::excerptsOf(R"({"excerpts":[{"number":1}]})"), std::exception);
    EXPECT_THROW(AnswerTrace::excerptsOf("{}"), std::exception);
}

TEST(AnswerTraceTest, PrettyFormSortsTheKeysOfEveryObject) {
    std::string pretty = filledTrace().jsonString(true);
    // Keys of the model object, in the order they appear in the text.
    auto start = pretty.find("\"model\": {");
    ASSERT_NE(start, std::string::npos);
    // The first closing brace ends the model object, because it holds only plain values and no
    // text in it contains a brace.
    auto end = pretty.find('}', start);
    std::vector<std::string> keys;
    // Each line inside the object starts with its key, so the first quote after a line break opens
    // the name. The line break within the raw text is written escaped and does not start a line of
    // its own.
    for (auto at = pretty.find("\n", start); at < end; at = pretty.find("\n", at + 1)) {
        auto quote = pretty.find('"', at);
        // After the last entry the next quote lies beyond the closing brace and belongs to another
        // key.
        if (quote >= end) break;
        keys.push_back(pretty.substr(quote + 1, pretty.find('"', quote + 1) - quote - 1));
    }
    // All 11 fields of the model are set in the filled trace. The count also keeps the sort check
    // from passing on an empty list.
    ASSERT_EQ(keys.size(), 11u);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    EXPECT_LT(pretty.find("\"answerChars\""), pretty.find("\"citations\""));
}

TEST(AnswerTraceTest, ReadingIsStrictAboutRequiredKeysAndTypes) {
    const json base = json::parse(filledTrace().jsonString(false));
    struct Case {
        const char* name;
        std::function<void(json&)> edit;
        bool reads;
    };
    // An optional key may be missing or null, a required one neither. Unknown keys and a higher
    // version are accepted, so a trace written with additions still reads. Types are not
    // converted, except that a whole number serves as a float. 4294967296 is 2^32, which would
    // become 0 if it were simply cut to 32 bits. A date may carry an offset, and 14:34:56+02:00 is
    // the same instant as 12:34:56Z, but fractions of a second are refused.
    const std::vector<Case> cases = {
        {"unchanged", [](json&) {}, true},
        {"answerChars missing", [](json& j) { j.erase("answerChars"); }, false},
        {"model.rawText missing", [](json& j) { j["model"].erase("rawText"); }, false},
        {"a hit's chars missing", [](json& j) { j["hits"][0].erase("chars"); }, false},
        {"a citation's cited missing", [](json& j) { j["citations"][1].erase("cited"); }, false},
        {"model missing", [](json& j) { j.erase("model"); }, false},
        {"historyDropped missing", [](json& j) { j.erase("historyDropped"); }, true},
        {"optional null", [](json& j) { j["imageDescription"] = nullptr; }, true},
        {"nested optional null", [](json& j) { j["hits"][0]["fusedScore"] = nullptr; }, true},
        {"required null", [](json& j) { j["question"] = nullptr; }, false},
        {"unknown key",
         [](json& j) {
             j["somethingNew"] = {1, 2};
         },
         true},
        {"version 2", [](json& j) { j["version"] = 2; }, true},
        {"Int as text", [](json& j) { j["answerChars"] = "18"; }, false},
        {"Int as fraction", [](json& j) { j["answerChars"] = 1.5; }, false},
        {"Bool as number", [](json& j) { j["usedFullDocument"] = 1; }, false},
        {"Float as integer", [](json& j) { j["minSimilarity"] = 1; }, true},
        {"date with fractions", [](json& j) { j["createdAt"] = "2024-05-01T12:34:56.750Z"; }, false},
        {"date with offset", [](json& j) { j["createdAt"] = "2024-05-01T14:34:56+02:00"; }, true},
        {"date not a date", [](json& j) { j["createdAt"] = "yesterday"; }, false},
        {"hits not an array", [](json& j) { j["hits"] = json::object(); }, false},
        {"Int out of range", [](json& j) { j["embedMs"] = 4294967296LL; }, false},
    };
    for (const auto& c : cases) {
        // Each case edits a fresh copy, so no edit adds to an earlier one.
        json edited = base;
        c.edit(edited);
        bool reads = true;
        try {
            // Only AnswerRecordError counts as a refusal. Any other exception leaves the test and
            // fails it, so the reader has to turn errors of the JSON library into its own type.
            auto trace = AnswerTrace::fromJSON(edited.dump());
            const std::string name = c.name;
            if (name == "historyDropped missing") {
                EXPECT_FALSE(trace.historyDropped);
            } else if (name == "version 2") {
                EXPECT_EQ(trace.version, 2);
            } else if (name == "date with offset") {
                EXPECT_EQ(trace.createdAt, dateFromSeconds(1714566896));
            }
        } catch (const AnswerRecordError&) {
            reads = false;
        }
        EXPECT_EQ(reads, c.reads) << c.name;
    }
    // Text that breaks off and a top-level value that is not an object lead to the same exception
    // as a missing key, so callers need a single handler.
    EXPECT_THROW(AnswerTrace::fromJSON("{\"version\":1"), AnswerRecordError);
    EXPECT_THROW(AnswerTrace::fromJSON("[]"), AnswerRecordError);
    EXPECT_THROW(AnswerTrace::fromJSON("{}"), AnswerRecordError) << "the text written for a broken trace";
}

TEST(AnswerTraceTest, NumbersJSONCannotHoldGiveAnEmptyObject) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The bad number is placed in the trace itself, in plain hit fields and in an optional one,
    // since each is written at a different place. The optional one has no value in the filled
    // trace and is set here.
    std::vector<std::function<void(AnswerTrace&)>> edits = {
        [&](AnswerTrace& t) { t.hits[0].score = nan; },
        [&](AnswerTrace& t) { t.hits[1].fusedScore = -inf; },
        [&](AnswerTrace& t) { t.hits[0].factor = inf; },
        [&](AnswerTrace& t) { t.minSimilarity = static_cast<float>(inf); },
    };
    for (std::size_t i = 0; i < edits.size(); ++i) {
        AnswerTrace t = filledTrace();
        edits[i](t);
        // The whole trace is given up instead of writing null for the one number: a null in a
        // required field would be refused on reading anyway.
        EXPECT_EQ(t.jsonString(false), "{}") << i;
        EXPECT_EQ(t.jsonString(true), "{}") << i;
    }
}

TEST(AnswerTraceTest, CitedNumbers) {
    using S = std::set<std::int64_t>;
    struct Case {
        std::string text;
        S expected;
    };
    // Blanks are allowed around a comma but not next to the brackets, and a line break is not
    // allowed at all: "[4 ,\t5]" gives 4 and 5, "[4,\n5]" gives nothing. One malformed part voids
    // the whole bracket, as in "[1,]". A well-formed number that cannot be used, such as one of 20
    // digits, is skipped instead. The result is a set, so repeated citations count once.
    const std::vector<Case> cases = {
        {"See [1] and [2, 3].", {1, 2, 3}},
        {"[12]", {12}},
        {"twice [2][2]", {2}},
        {"[0]", {0}},
        {"[ 1]", {}},
        {"[1 ]", {}},
        {"[1-3]", {}},
        {"[1,]", {}},
        {"[a]", {}},
        {"[[4]]", {4}},
        {"[4,\n5]", {4}},
        {"[4 ,\t5]", {4, 5}},
        {"[\xD9\xA1]", {}},              // Arabic-Indic one
        {"[\xD9\xA1, 7]", {7}},          // other digits skipped, ASCII ones kept
        {"[99999999999999999999]", {}},  // beyond 64 bits
        {"no brackets at all", {}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(AnswerTrace::citedNumbers(c.text), c.expected) << c.text;
}

TEST(AnswerTraceTest, KindOfAChunk) {
    struct Case {
        int seq;
        const char* filename;
        const char* kind;
    };
    // Sequence numbers -1, -2 and -3 decide first, whatever the file name says: -1 with x.png is a
    // note, not an image. For other numbers, -4 included, the extension decides without regard to
    // case. It is taken from the last path component, so "dir.png/readme" is content, and so is an
    // empty name.
    const std::vector<Case> cases = {
        {-3, "Report.pdf", "annotation"}, {-1, "x.png", "note"},
        {-2, "a.png", "summary"},         {0, "Scan.JPG", "image"},
        {-4, "photo.heic", "image"},      {7, "notes", "content"},
        {7, "archive.tar.gz", "content"}, {1, "dir.png/readme", "content"},
        {1, "folder/pic.WebP", "image"},  {1, "", "content"},
    };
    for (const auto& c : cases) EXPECT_EQ(AnswerTrace::kind(c.seq, c.filename), c.kind) << c.seq << " " << c.filename;
}

}  // namespace
}  // namespace kelvane
