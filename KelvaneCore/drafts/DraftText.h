// Text rules shared by the draft functions: lengths count user-perceived characters,
// letter case goes by ICU's Unicode rules, and equality is canonical equivalence.
#pragma once

#include <cstddef>
#include "KelvaneCore/services/TextFolding.h"
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::drafttext {

//! Trimmed of spaces and tabs only.
std::string trimmedSpacesAndTabs(std::string_view text);
//! Unicode lower case (root locale).
using textFolding::lowercased;
//! Equal ignoring case (full case folding; accents count).
bool equalIgnoringCase(std::string_view a, std::string_view b);
//! The full case folding: two texts are equal ignoring case exactly when these are equal, so
//! a map keyed by it finds a name among many in one look-up.
std::string caseFolded(std::string_view text);
//! Equal under canonical equivalence (compared in NFC).
bool canonicallyEqual(std::string_view a, std::string_view b);
//! Number of grapheme clusters.
std::size_t length(std::string_view text);
//! The grapheme clusters of the text, as views into it.
std::vector<std::string_view> characters(std::string_view text);
//! The first `count` characters.
std::string prefix(std::string_view text, std::size_t count);
//! The text split at every "\n" (the line feed dropped, nothing else touched).
std::vector<std::string> splitLines(std::string_view text);
//! The text split at every line break (LF, CR, CR LF as one, VT, FF, NEL, LS, PS), as views.
std::vector<std::string_view> linesAtEveryBreak(std::string_view text);
std::string joined(const std::vector<std::string>& parts, std::string_view separator);

//! A match as UTF-8 byte offsets into the searched text.
struct Match {
    std::size_t begin = 0;
    std::size_t end = 0;
};
//! Every non-overlapping occurrence of `needle`, literal, case folded (accents exact).
std::vector<Match> findAllIgnoringCase(std::string_view text, std::string_view needle);
//! Every occurrence of `needle` (as above) replaced by `replacement`, taken literally.
std::string replacingIgnoringCase(std::string_view text, std::string_view needle, std::string_view replacement);
//! `text` with every `token` replaced by `value`, left to right; what was put in is not searched again.
std::string replacingAll(std::string_view text, std::string_view token, std::string_view value);

//! A part of a text in UTF-16 code units, as an editor counts it.
struct Utf16Range {
    std::int64_t location = 0;
    std::int64_t length = 0;
    bool operator==(const Utf16Range&) const = default;
};
//! UTF-16 code units of the text.
std::int64_t utf16Length(std::string_view text);
//! Where `needle` first stands in `text`: whole characters, canonically equivalent forms
//! match, case and accents exact. None for an empty needle.
std::optional<Utf16Range> firstOccurrence(std::string_view text, std::string_view needle);

}  // namespace kelvane::drafttext
