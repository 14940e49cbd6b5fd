/*
 * Checks the formatter that lays out curl commands over several lines, and the helpers that split
 * text into commands and words and indent JSON. A curl command is written anew with its address on
 * the first line and the options with values on continuation lines. Other commands, and bodies
 * that can't be indented, are expected back as typed. The first two tests cover the whole layout,
 * the last two the helpers alone.
 */
#include "Kelvane/apidocs/CurlFormat.h"

#include <gtest/gtest.h>

using namespace kelvane::apidocs;

namespace {

TEST(CurlFormat, TheExampleLaidOutAndStable) {
    const std::string oneLine =
        "curl -s -X POST URL -H \"Content-Type: application/json\" -d "
        "'{\"project\":\"P\",\"question\":\"Wann endet der Wartungsvertrag?\",\"history\":[]}' | jq .";
    const std::string laidOut =
        "curl -s -X POST URL \\\n"
        "  -H \"Content-Type: application/json\" \\\n"
        "  -d '{\n"
        "    \"project\": \"P\",\n"
        "    \"question\": \"Wann endet der Wartungsvertrag?\",\n"
        "    \"history\": []\n"
        "  }' \\\n"
        "  | jq .";
    EXPECT_EQ(CurlFormat::mehrzeilig(oneLine), laidOut);
    // Formatting its own result must change nothing, so continuation lines and an already indented
    // body have to be read back as the same words and the same JSON.
    EXPECT_EQ(CurlFormat::mehrzeilig(laidOut), laidOut);
    EXPECT_EQ(CurlFormat::mehrzeilig(laidOut + "\n"), laidOut);
}

// A method given as --request comes out as -X right after curl, and the later one wins: PUT
// followed by -X PATCH leaves PATCH. In the CRLF row the line feed doesn't end the command, so
// "a", CRLF and "curl" form one word that is taken as the address, and b becomes a further
// argument.
TEST(CurlFormat, LayoutEdgeCases) {
    struct Case {
        std::string name;
        std::string in;
        std::string out;
    };
    // The limit of 40 leaves out the outer single quotes: 6 characters before the x run, 32 x and
    // 2 after it make 40, which stays as typed. With 33 it is 41 and the body is indented.
    const std::string body40 = "'{\"a\":\"" + std::string(32, 'x') + "\"}'";
    const std::string body41 = "'{\"a\":\"" + std::string(33, 'x') + "\"}'";
    for (const auto& c : std::vector<Case>{
             {"empty", "", ""},
             {"blanks", " \t ", ""},
             {"single curl", "curl", "curl"},
             {"valueless option stays a flag", "curl -d", "curl -d"},
             {"one trailing line feed lost", "curl x\n", "curl x"},
             {"two keep one", "curl x\n\n", "curl x\n"},
             {"blank lines between commands stay", "echo a\n  \ncurl b", "echo a\n  \ncurl b"},
             {"other command as typed", "echo a \\\n    b", "echo a \\\n    b"},
             {"request becomes -X, later wins", "curl --request PUT u -X PATCH", "curl -X PATCH u"},
             {"--request PUT", "curl --request PUT http://h/x", "curl -X PUT http://h/x"},
             {"address moves first", "curl -H \"A: b\" http://h/x extra",
              "curl http://h/x \\\n  -H \"A: b\" \\\n  extra"},
             {"glued pipe is a word", "curl u|jq", "curl u|jq"},
             {"pipe as a value", "curl -o | u", "curl u \\\n  -o |"},
             {"tail", "curl u > out.json", "curl u \\\n  > out.json"},
             {"and-and tail", "curl u && echo ok", "curl u \\\n  && echo ok"},
             {"substitution in a header is one word", "curl u -H \"X: $(echo a b)\"",
              "curl u \\\n  -H \"X: $(echo a b)\""},
             {"body of 40 as typed", "curl u -d " + body40, "curl u \\\n  -d " + body40},
             {"body of 41 indented", "curl u -d " + body41,
              "curl u \\\n  -d '{\n    \"a\": \"" + std::string(33, 'x') + "\"\n  }'"},
             {"body with an apostrophe kept", "curl u -d '{\"a\":\"it'\\''s a long enough body to be indented\"}'",
              "curl u \\\n  -d '{\"a\":\"it'\\''s a long enough body to be indented\"}'"},
             {"double-quoted body kept",
              "curl u -d \"{\\\"a\\\":\\\"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\\\"}\"",
              "curl u \\\n  -d \"{\\\"a\\\":\\\"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\\\"}\""},
             {"binary data kept", "curl u --data-binary '{\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\":1}'",
              "curl u \\\n  --data-binary '{\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\":1}'"},
             {"invalid json kept", "curl u -d '{\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\":}'",
              "curl u \\\n  -d '{\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\":}'"},
             {"empty containers", "curl u -d '{\"a\":[ ],\"b\":{},\"cccccccccccccccccccccccc\":1}'",
              "curl u \\\n  -d '{\n    \"a\": [],\n    \"b\": {},\n    \"cccccccccccccccccccccccc\": 1\n  }'"},
             {"string punctuation copied", "curl u -d '{\"a\":\"x, y: \\\"z\\\" and more text to pass forty\"}'",
              "curl u \\\n  -d '{\n    \"a\": \"x, y: \\\"z\\\" and more text to pass forty\"\n  }'"},
             {"assignment with curl inside kept", "R=$(curl -s \\\n  u)\ncurl -X POST v -H \"A: b\"",
              "R=$(curl -s \\\n  u)\ncurl -X POST v \\\n  -H \"A: b\""},
             {"crlf is no line end", "curl a\r\ncurl b", "curl a\r\ncurl \\\n  b"},
             {"open quote at the end", "echo x\ncurl u -d 'abc", "echo x\ncurl u \\\n  -d 'abc\n"},
             {"several commands in order", "curl a\ncurl -H \"X: y\" b", "curl a\ncurl b \\\n  -H \"X: y\""},
         })
        EXPECT_EQ(CurlFormat::mehrzeilig(c.in), c.out) << c.name;
}

// A command holds its text as typed and its words. Quotes stay part of a word, and blanks inside
// quotes or $( ) don't split it. An empty line yields a command without words.
TEST(CurlFormat, CommandsAndWords) {
    using B = CurlFormat::Befehl;
    EXPECT_EQ(CurlFormat::befehle("a 'b c' \"d\\\"e\" $(f \"g h\")\n\nx"),
              (std::vector<B>{{"a 'b c' \"d\\\"e\" $(f \"g h\")", {"a", "'b c'", "\"d\\\"e\"", "$(f \"g h\")"}},
                              {"", {}},
                              {"x", {"x"}}}));
    EXPECT_EQ(CurlFormat::befehle("a \\\n  b"), (std::vector<B>{{"a \\\n  b", {"a", "b"}}}));
    // Text that ends in the middle of a continuation gets a line feed added; the open quote row
    // above shows the same.
    EXPECT_EQ(CurlFormat::befehle("a \\"), (std::vector<B>{{"a \\\n", {"a"}}}));
    EXPECT_EQ(CurlFormat::befehle("a;b | c"), (std::vector<B>{{"a;b | c", {"a;b", "|", "c"}}}));
    EXPECT_EQ(CurlFormat::befehle("'a\nb'"), (std::vector<B>{{"'a\nb'", {"'a\nb'"}}}));
}

TEST(CurlFormat, BodiesAndIndentation) {
    // A lone quote is first and last character at once, so a look at both ends isn't enough to
    // accept a body.
    EXPECT_FALSE(CurlFormat::jsonEingerueckt("'"));
    EXPECT_FALSE(CurlFormat::jsonEingerueckt("''"));
    EXPECT_FALSE(CurlFormat::jsonEingerueckt("'abc'"));
    EXPECT_FALSE(CurlFormat::jsonEingerueckt("\"{}\""));
    EXPECT_EQ(CurlFormat::jsonEingerueckt("'{}'"), "'{}'");
    // The line feed between the braces is dropped, but the pair is still opened: 2 blanks of
    // prefix and 2 for the level give the 4 on the inner line, and the closing brace returns to 2.
    // The first line gets no prefix.
    EXPECT_EQ(CurlFormat::einruecken("{\n}", "  "), "{\n    \n  }");
    EXPECT_EQ(CurlFormat::einruecken("[1,[2]]", ""), "[\n  1,\n  [\n    2\n  ]\n]");
    // The depth doesn't fall below zero, so both closing braces stand at the prefix alone.
    EXPECT_EQ(CurlFormat::einruecken("}}", "  "), "\n  }\n  }");
}

}  // namespace
