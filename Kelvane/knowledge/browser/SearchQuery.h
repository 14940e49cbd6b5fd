// The search field's query as a record of its six kinds of term, the free text it hands to
// the store's retrieval, and the literal test every retrieved excerpt has to pass. Terms are
// compared ignoring letter case and diacritics, without a locale and without word
// boundaries. Pure values: any thread.
#pragma once

#include <string>
#include <vector>

namespace kelvane {

struct ParsedSearchQuery {
    //! The field's text as its six kinds of term: quoted phrases first (the quotes and what
    //! they hold removed; after "tag:" a tag), then each token by the first of "tag:", "+",
    //! "-", "*" that applies. Never fails.
    static ParsedSearchQuery parse(const std::string& text);

    //! Plain terms, as typed.
    std::vector<std::string> words{};
    //! "+" terms, without the "+".
    std::vector<std::string> must{};
    //! "-" terms, without the "-".
    std::vector<std::string> mustNot{};
    //! Stems written with a trailing "*", without it.
    std::vector<std::string> prefixes{};
    //! Texts between straight double quotes, without them, trimmed of spaces and tabs.
    std::vector<std::string> phrases{};
    //! Names after "tag:", case kept: the quoted ones first.
    std::vector<std::string> tags{};

    //! Words, "+" terms, stems and phrases joined with one space, trimmed of spaces and tabs
    //! (not line breaks). "-" and "tag:" terms never contribute.
    std::string retrievalText() const;
    //! Every "+" term, phrase and stem occurs in `text` and no "-" term does.
    bool matches(const std::string& text) const;

    bool operator==(const ParsedSearchQuery&) const = default;
};

namespace SearchText {
//! `text` case-folded and decomposed, with its combining marks dropped: two texts that agree
//! here are the same ignoring case and diacritics.
std::u16string folded(const std::string& text);
//! Whether `term` occurs in `text` as one run, ignoring case and diacritics; an empty term
//! occurs everywhere.
bool contains(const std::string& text, const std::string& term);
//! The same, with `text` folded already.
bool containsFolded(const std::u16string& foldedText, const std::string& term);
}  // namespace SearchText

}  // namespace kelvane
