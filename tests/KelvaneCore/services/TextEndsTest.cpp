/*
 * Checks trimming at both ends of UTF-8 and UTF-16 text, where the caller supplies the test for
 * what may go. One table feeds the view and the string form, and its plain white space rows also
 * go through the shorthands that take no such test. Broken encoding counts as content: it ends the
 * trimming and is kept.
 */
#include "KelvaneCore/services/TextEnds.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

using textends::asciiWhiteSpace;
using textends::spacesAndTabs;
using textends::spaceSeparatorsAndTab;
using textends::whiteSpace;

// The emoji takes four bytes in UTF-8 and two units in UTF-16, so trimming that stepped by single
// bytes or units would miss it.
bool spaceOrEmoji(UChar32 c) {
    return c == ' ' || c == 0x1F600;
}

struct Case {
    const char* name;
    std::string_view text;
    TrimmedCharacter trim;
    std::string_view expected;
};

TEST(TextEndsTest, TrimsBothEndsByTheCallersClass) {
    const Case cases[] = {
        {"empty", "", whiteSpace, ""},
        {"all trimmed", " \t\n\r\u3000\u00A0", whiteSpace, ""},
        {"inner spaces kept", "  a  b \n", whiteSpace, "a  b"},
        {"nothing to trim", "abc", whiteSpace, "abc"},
        {"no-break space and ideographic space", "\u00A0\u3000x\u3000\u00A0", whiteSpace, "x"},
        {"line breaks kept by spaces and tabs", "\t \nx\n \t", spacesAndTabs, "\nx\n"},
        {"no-break space kept by spaces and tabs", "\u00A0x ", spacesAndTabs, "\u00A0x"},
        {"space separators without line breaks", "\u2003\tx\u202F\n", spaceSeparatorsAndTab, "x\u202F\n"},
        {"line breaks and form feeds by ASCII white space", "\v\f\r\n\t x \t\n\r\f\v", asciiWhiteSpace, "x"},
        {"no-break space kept by ASCII white space", "\u00A0 x \u2028", asciiWhiteSpace, "\u00A0 x \u2028"},
        {"next line and separators are Unicode white space", "\u0085\u2028x\u2029\v", whiteSpace, "x"},
        {"four-byte code points", " \U0001F600a\U0001F600 ", spaceOrEmoji, "a"},
        {"ill-formed lead stops at the front", " \xFF a ", whiteSpace, "\xFF a"},
        {"ill-formed byte stops at the back", " a \xFF ", whiteSpace, "a \xFF"},
        {"truncated sequence at the end is kept", "a \xE3\x80", whiteSpace, "a \xE3\x80"},
        {"stray continuation after a trimmed space", "\u3000\x80", whiteSpace, "\x80"},
        {"only ill-formed bytes", "\x80\x80", whiteSpace, "\x80\x80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trimmedEndsView(c.text, c.trim), c.expected) << c.name;
        EXPECT_EQ(trimmedEnds(c.text, c.trim), std::string(c.expected)) << c.name;
        // The shorthands have white space built in, so rows with another class would not apply to
        // them.
        if (c.trim == whiteSpace) {
            EXPECT_EQ(trimmedWhiteSpaceView(c.text), c.expected) << c.name;
            EXPECT_EQ(trimmedWhiteSpace(c.text), std::string(c.expected)) << c.name;
        }
    }
}

TEST(TextEndsTest, TrimsUTF16Text) {
    struct Utf16Case {
        const char* name;
        icu::UnicodeString text;
        TrimmedCharacter trim;
        icu::UnicodeString expected;
    };
    // Half a surrogate pair cannot be written as a universal character name, so the text is given
    // as single units. The closing 0 marks where it ends.
    const char16_t loneHigh[] = {u' ', 0xD83D, u'a', u' ', 0};
    const char16_t loneHighKept[] = {0xD83D, u'a', 0};
    const Utf16Case cases[] = {
        {"empty", icu::UnicodeString(), whiteSpace, icu::UnicodeString()},
        {"all trimmed", icu::UnicodeString(u" \u3000\n\u00A0"), whiteSpace, icu::UnicodeString()},
        {"inner spaces kept", icu::UnicodeString(u"\u3000a \u00A0b\t"), whiteSpace, icu::UnicodeString(u"a \u00A0b")},
        {"by the caller's class", icu::UnicodeString(u"\n x \n"), spacesAndTabs, icu::UnicodeString(u"\n x \n")},
        {"surrogate pairs", icu::UnicodeString(u"\U0001F600 b \U0001F600"), spaceOrEmoji, icu::UnicodeString(u"b")},
        {"unpaired surrogate is content", icu::UnicodeString(loneHigh), whiteSpace, icu::UnicodeString(loneHighKept)},
    };
    // In the emoji row both units of a pair have to go together; dropping one would leave an
    // unpaired surrogate in the result.
    for (const auto& c : cases) EXPECT_EQ(trimmedEnds(c.text, c.trim), c.expected) << c.name;
}

}  // namespace
}  // namespace kelvane
