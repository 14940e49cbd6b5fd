// Trimming text at both ends by a character class each caller chooses (white space with or
// without line breaks, spaces and tabs …), on UTF-8 and on ICU's UTF-16 strings.
#pragma once

#include <unicode/umachine.h>
#include <unicode/unistr.h>

#include <string>
#include <string_view>

namespace kelvane {

//! Whether a code point is trimmed at the ends.
using TrimmedCharacter = bool (*)(UChar32);

//! UTF-8 text without the code points at either end for which `trim` holds. An ill-formed
//! byte sequence counts as content: trimming stops at it.
std::string_view trimmedEndsView(std::string_view utf8, TrimmedCharacter trim);
//! `trimmedEndsView` as an owned string.
std::string trimmedEnds(std::string_view utf8, TrimmedCharacter trim);
//! UTF-8 text without Unicode White_Space (line and paragraph breaks among it) at either end;
//! everything between, and every byte that is not UTF-8, as given. The one trim of white space
//! for names, answers, fields and read text alike.
std::string_view trimmedWhiteSpaceView(std::string_view utf8);
std::string trimmedWhiteSpace(std::string_view utf8);
//! `trimmedWhiteSpace` in place, without a copy of a long text.
void trimWhiteSpace(std::string& utf8);
//! UTF-16 text without the code points at either end for which `trim` holds; an unpaired
//! surrogate reaches `trim` as itself.
icu::UnicodeString trimmedEnds(const icu::UnicodeString& text, TrimmedCharacter trim);

//! The character classes text is trimmed by. Where the ASCII and the Unicode sense of
//! "white space" differ, the caller's rule decides which one it names.
namespace textends {
//! Space and tab only: the blanks inside a line.
bool spacesAndTabs(UChar32 c);
//! The C locale's white space: space, tab, line feed, vertical tab, form feed, carriage return.
bool asciiWhiteSpace(UChar32 c);
//! Unicode White_Space, line breaks included.
bool whiteSpace(UChar32 c);
//! Unicode space separators and tab: white space that keeps the line.
bool spaceSeparatorsAndTab(UChar32 c);
}  // namespace textends

}  // namespace kelvane
