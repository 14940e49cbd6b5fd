/*
 * Sets draft fields on an APIDocumentationState and checks what TaskBodies makes of them: an
 * ordered JSON body and a query string for the same prompt request. The small readers for
 * decimals, integers and text-or-JSON are tested directly and again through those two outputs,
 * because a draft they reject has to vanish from both. Key order matters in most comparisons, so
 * bodies are compared as dumped text where order is the point. The last tests cover the FileMaker
 * pairs and the sorted JSON text.
 */
#include "Kelvane/apidocs/TaskBodies.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kelvane;
using namespace kelvane::apidocs;

namespace {

using Ordered = nlohmann::ordered_json;

// With no store the project is "General". An empty prompt stays empty in the body, whereas the
// query shows an ellipsis, percent-encoded as its three UTF-8 bytes.
TEST(TaskBodies, EmptyPromptFieldsGiveProjectAndPromptOnly) {
    APIDocumentationState state;
    EXPECT_EQ(TaskBodies::promptBody(state).dump(), R"({"project":"General","prompt":""})");
    EXPECT_EQ(TaskBodies::promptAbfrage(state), "prompt=%E2%80%A6&project=General");
    state.kbManager = {{"s1", "Büro & Co"}};
    // The umlaut stays as it is, but the space and the ampersand are encoded; a bare ampersand
    // would end the project value early.
    EXPECT_EQ(TaskBodies::promptAbfrage(state), "prompt=%E2%80%A6&project=Büro%20%26%20Co");
    // Drafts made of blanks count as empty: system and session get no key at all, while prompt
    // keeps its key with an empty value.
    state.promptDraft = "  \n";
    state.promptSystemDraft = " \t";
    state.promptSessionDraft = "\n";
    EXPECT_EQ(TaskBodies::promptBody(state).dump(), R"({"project":"Büro & Co","prompt":""})") << "blank is empty";
}

// A comma is read as the decimal point, and the whole text must form one number, so surrounding
// blanks, a unit or a second comma reject it. Exponents and hexadecimal are accepted ("0x10" gives
// 16), but a result that is not finite is not: "1e999" overflows and counts as no number.
TEST(TaskBodies, TemperatureIsReadAsADecimalNumber) {
    struct Case {
        std::string typed;
        std::optional<double> number;
        std::string query;
    };
    for (const auto& c : std::vector<Case>{
             {"0,7", 0.7, "&temperature=0.7"},
             {"0.7", 0.7, "&temperature=0.7"},
             {"1", 1.0, "&temperature=1.0"},
             {"-2", -2.0, "&temperature=-2.0"},
             {"5", 5.0, "&temperature=5.0"},
             {"1e3", 1000.0, "&temperature=1000.0"},
             {"0x10", 16.0, "&temperature=16.0"},
             {" 0.7", std::nullopt, ""},
             {"0.7 ", std::nullopt, ""},
             {"0.7 °C", std::nullopt, ""},
             {"abc", std::nullopt, ""},
             {"", std::nullopt, ""},
             {"1,2,3", std::nullopt, ""},
             {"inf", std::nullopt, ""},
             {"nan", std::nullopt, ""},
             {"1e999", std::nullopt, ""},
         }) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(TaskBodies::decimal(c.typed), c.number);
        APIDocumentationState state;
        // The same text now travels through the state. When it is rejected, the temperature key is
        // missing from the body and the query ends after the project, instead of carrying a zero
        // or the raw text.
        state.promptTemperaturDraft = c.typed;
        const auto body = TaskBodies::promptBody(state);
        if (c.number)
            EXPECT_EQ(body.at("temperature").get<double>(), *c.number);
        else
            EXPECT_FALSE(body.contains("temperature"));
        EXPECT_EQ(TaskBodies::promptAbfrage(state), "prompt=%E2%80%A6&project=General" + c.query);
    }
}

// The text has as many digits as are needed to read back the same double, and whole numbers gain
// ".0".
TEST(TaskBodies, NumberTextIsShortestWithAFractionForWholeNumbers) {
    EXPECT_EQ(TaskBodies::numberText(0.7), "0.7");
    EXPECT_EQ(TaskBodies::numberText(29.97), "29.97");
    EXPECT_EQ(TaskBodies::numberText(1.0), "1.0");
    EXPECT_EQ(TaskBodies::numberText(0.0), "0.0");
    // This sum is not the double nearest to 0.3, so shortening it to "0.3" would change the value.
    EXPECT_EQ(TaskBodies::numberText(0.1 + 0.2), "0.30000000000000004");
    // Exponent forms stay readable by the server's number parser.
    for (const double value : {1e300, 1e-300, 1e22}) {
        // Reading the text back checks the value without fixing how the exponent is spelled.
        const auto text = TaskBodies::numberText(value);
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
    }
}

// The reader does no trimming: a leading space, a trailing line break or a fraction rejects the
// text, and so do digits outside ASCII. Both ends of the 64-bit range are accepted, and one more
// than the maximum gives no value instead of wrapping round.
TEST(TaskBodies, IntegerReadingTakesASignAndDigitsOnly) {
    struct Case {
        std::string typed;
        std::optional<std::int64_t> value;
    };
    for (const auto& c : std::vector<Case>{
             {"12", 12},
             {"+12", 12},
             {"-3", -3},
             {"0", 0},
             {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
             {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
             {"9223372036854775808", std::nullopt},
             {"12.5", std::nullopt},
             {"12\n", std::nullopt},
             {" 12", std::nullopt},
             {"+", std::nullopt},
             {"", std::nullopt},
             {"1e3", std::nullopt},
             {"١٢", std::nullopt},
         }) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(TaskBodies::integer(c.typed), c.value);
    }
}

// The prefix "video/" in lower case decides whether frames and fps are sent, with or without an
// attachment. Spaces and tabs around the frames draft are dropped, but a line break is not, so
// "12\\n" is no integer. A rejected value removes just its own key: frames "12.5" with fps "1"
// leaves "&fps=1.0".
TEST(TaskBodies, VideoFramesAndRateFollowTheMediaTypeAlone) {
    struct Case {
        const char* name;
        std::string mime;
        std::string frames;
        std::string fps;
        bool attached;
        std::string tail;
    };
    for (const auto& c : std::vector<Case>{
             {"video without attachment", "video/mp4", " 12 ", "29,97", false, "&frames=12&fps=29.97"},
             {"video with attachment", "video/mp4", "\t16", "0,5", true, "&frames=16&fps=0.5"},
             {"fractional frames", "video/mp4", "12.5", "1", false, "&fps=1.0"},
             {"frames with a line break", "video/mp4", "12\n", "", false, ""},
             {"an image", "image/png", "12", "1", true, ""},
             {"upper case is no video", "Video/mp4", "12", "1", false, ""},
         }) {
        SCOPED_TRACE(c.name);
        APIDocumentationState state;
        state.promptImageMime = c.mime;
        state.promptFramesDraft = c.frames;
        state.promptFPSDraft = c.fps;
        if (c.attached) state.promptImageData = std::string("ABC");
        EXPECT_EQ(TaskBodies::promptAbfrage(state), "prompt=%E2%80%A6&project=General" + c.tail);
        const auto body = TaskBodies::promptBody(state);
        // The expected query tail also says which keys the body must have, so both outputs have to
        // agree on what is left out.
        EXPECT_EQ(body.contains("frames"), c.tail.find("frames") != std::string::npos);
        EXPECT_EQ(body.contains("fps"), c.tail.find("fps") != std::string::npos);
        EXPECT_EQ(body.contains("data"), c.attached);
    }
    APIDocumentationState state;
    state.promptImageMime = "video/mp4";
    state.promptFramesDraft = " 12 ";
    state.promptFPSDraft = "29,97";
    const auto body = TaskBodies::promptBody(state);
    // Frames must stay an integer in JSON; a double would be written as 12.0.
    EXPECT_TRUE(body.at("frames").is_number_integer());
    EXPECT_EQ(body.at("frames").get<std::int64_t>(), 12);
    EXPECT_EQ(body.at("fps").get<double>(), 29.97);
}

// The attachment decides whether both keys appear: a media type without data is ignored. The
// image/jpeg default replaces an empty media type but not a blank one.
TEST(TaskBodies, AttachmentAddsDataAndMediaType) {
    APIDocumentationState state;
    state.promptImageData = std::string("hello");
    EXPECT_EQ(TaskBodies::promptBody(state).at("mimeType"), "image/jpeg") << "an empty media type";
    EXPECT_EQ(TaskBodies::promptBody(state).at("data"), "aGVsbG8=");
    state.promptImageMime = " ";
    EXPECT_EQ(TaskBodies::promptBody(state).at("mimeType"), " ") << "spaces are a media type";
    APIDocumentationState none;
    none.promptImageMime = "image/png";
    EXPECT_FALSE(TaskBodies::promptBody(none).contains("mimeType"));
    EXPECT_FALSE(TaskBodies::promptBody(none).contains("data"));
}

// Letters, combining marks and digits of any script pass through, as do the four signs "-._~".
// Other characters become percent codes, and blanks around the prompt are trimmed first.
TEST(TaskBodies, QueryValuesKeepLettersAndEncodeTheRest) {
    struct Case {
        std::string prompt;
        std::string encoded;
    };
    for (const auto& c : std::vector<Case>{
             {"Wie geht's?", "Wie%20geht%27s%3F"},
             {"Grüße", "Grüße"},
             {"a&b=c", "a%26b%3Dc"},
             {"-._~", "-._~"},
             {"e\u0301", "e\u0301"},  // a combining mark stays with its letter
             {"\u0663", "\u0663"},    // digits of other scripts are numbers
             {"a/b+c", "a%2Fb%2Bc"},
             {"  padded  ", "padded"},
         }) {
        SCOPED_TRACE(c.prompt);
        APIDocumentationState state;
        state.promptDraft = c.prompt;
        const auto query = TaskBodies::promptAbfrage(state);
        // Cutting at the first ampersand is sound because one inside the prompt is already "%26".
        EXPECT_EQ(query.substr(0, query.find('&')), "prompt=" + c.encoded);
    }
    APIDocumentationState state;
    state.promptDraft = "p";
    state.promptSystemDraft = " sys ";
    state.promptSessionDraft = "case 7";
    state.promptTemperaturDraft = "0,2";
    // The two outputs order their fields differently: the query puts system before project, while
    // the body starts with project and prompt.
    EXPECT_EQ(TaskBodies::promptAbfrage(state), "prompt=p&system=sys&project=General&session=case%207&temperature=0.2");
    EXPECT_EQ(TaskBodies::promptBody(state).dump(),
              R"({"project":"General","prompt":"p","system":"sys","session":"case 7","temperature":0.2})");
}

// Text is trimmed first, then becomes JSON only if it parses as an object or array. Numbers,
// quoted strings and broken JSON stay plain text, so "42" is the string "42", and blank input
// gives no reading.
TEST(TaskBodies, TextOrJSONReading) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<Ordered> reading;
    };
    for (const auto& c : std::vector<Case>{
             {"trimmed text", " hello \n", Ordered("hello")},
             {"an object in typed order", " {\"b\":1,\"a\":[true,null]} ",
              Ordered::parse(R"({"b":1,"a":[true,null]})")},
             {"an array", "[1,\"x\"]", Ordered::parse(R"([1,"x"])")},
             {"broken", "{broken", Ordered("{broken")},
             {"three spaces", "   ", std::nullopt},
             {"empty", "", std::nullopt},
             {"a number stays text", "42", Ordered("42")},
             {"a bare string literal", "\"x\"", Ordered("\"x\"")},
         }) {
        SCOPED_TRACE(c.name);
        const auto reading = TaskBodies::textOderJSON(c.text);
        // This has to be an ASSERT, since the expected reading is dereferenced below on the
        // strength of it.
        ASSERT_EQ(reading.has_value(), c.reading.has_value());
        if (reading) {
            // Comparing dumps also checks that "b" stays before "a", as typed.
            EXPECT_EQ(reading->dump(), c.reading->dump());
        }
    }
}

// Objects and arrays are dumped and then wrapped as a quoted text literal, so a backslash is
// escaped twice: the value a\\b, one character between the letters, is two backslashes in JSON and
// four in the pair. Numbers stay bare, and a string is handed over as it is, without quotes or
// escapes.
TEST(TaskBodies, PairsForFileMaker) {
    struct Case {
        const char* name;
        Ordered value;
        std::string pairValue;
        std::string type;
    };
    for (const auto& c : std::vector<Case>{
             {"an object", Ordered::parse(R"({"z":"x","a":1})"), R"("{\"z\":\"x\",\"a\":1}")", "JSONObject"},
             {"an array", Ordered::parse("[1,2]"), "\"[1,2]\"", "JSONArray"},
             {"an integer", Ordered(3), "3", "JSONNumber"},
             {"a string", Ordered("it's \"x\""), "it's \"x\"", "JSONString"},
             {"a backslash", Ordered::parse(R"({"p":"a\\b"})"), R"("{\"p\":\"a\\\\b\"}")", "JSONObject"},
         }) {
        SCOPED_TRACE(c.name);
        const auto pair = TaskBodies::paar("k", c.value);
        EXPECT_EQ(pair.key, "k");
        EXPECT_EQ(pair.value, c.pairValue);
        EXPECT_EQ(pair.type, c.type);
        EXPECT_FALSE(pair.istAusdruck);
    }
}

// Keys are sorted at every level and slashes are written as "\\/", while non-ASCII letters stay
// readable. A string that is not valid UTF-8 yields "{}" instead of an exception.
TEST(TaskBodies, SortedJSONEscapesSlashesAndKeepsOtherText) {
    const auto body = Ordered::parse(R"({"b":{"y":1,"x":"a/b"},"a":"Grüße"})");
    EXPECT_EQ(TaskBodies::sortedJSON(body), R"({"a":"Grüße","b":{"x":"a\/b","y":1}})");
    EXPECT_EQ(TaskBodies::sortedJSON(Ordered("\xff")), "{}") << "not UTF-8";
    EXPECT_EQ(TaskBodies::forRunner(body), nlohmann::json::parse(body.dump()));
}

}  // namespace
