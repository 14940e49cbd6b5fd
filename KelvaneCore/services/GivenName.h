// The one rule for a name a user or a client gives: a document's, a folder's, a store's, a
// Q&A entry's question and answer, a smart folder's, a draft's or a tag's. What is blank, how
// long a name may be, and how it goes out as a download name are decided here and nowhere else.
#pragma once

#include <unicode/umachine.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kelvane::givenname {

//! Longest name the file systems take, in bytes; a longer name is shortened to it.
inline constexpr std::size_t maximumBytes = 255;

//! Whether a code point counts for nothing in a name: Unicode White_Space (line and paragraph
//! separators among it) and the default-ignorable code points (U+200B, U+FEFF …).
bool isBlankCharacter(UChar32 c);
//! Whether `name` holds nothing but such characters (or nothing at all). A byte that is not
//! UTF-8 is content: a name of one invalid byte is not blank.
bool isBlank(std::string_view name);
//! The sentence refusing a blank `member` ("filename", "name", "question" …), the same at
//! every route and in the window.
std::string blankRefusal(std::string_view member);

//! `name` cut to at most `maxBytes` bytes: its base shortened, its extension kept (one too
//! long to leave a base is cut with it), never inside a UTF-8 character.
std::string shortened(std::string_view name, std::size_t maxBytes = maximumBytes);
//! The name as it is kept: none when blank, else trimmed and shortened.
std::optional<std::string> accepted(std::string_view name);

//! The name as text: UTF-8, each byte that is not UTF-8 as U+FFFD.
std::string shownForm(std::string_view name);
//! The name in printable ASCII for a download's plain `filename=`: one "_" per character
//! outside it (and per quote, backslash and ";"), an invalid byte as "_" and its two hex
//! digits, so names one byte apart download under different names. Never empty.
std::string asciiForm(std::string_view name);
//! The value of a `Content-Disposition` header that downloads `name`: the ASCII form and the
//! percent-encoded UTF-8 of the shown form, shortened so that the value stays within 1 KB.
std::string attachmentDisposition(std::string_view name);

}  // namespace kelvane::givenname
