// The keyword form of text for the full-text index. FTS5's tokenizer splits only at spaces
// and punctuation, so a clause in a script written without spaces (Han, Kana, Hangul, Thai,
// Lao, Khmer, Myanmar) would be one token that no question ever equals. Here each such run
// is cut into words first: ICU's dictionary word breaks, with Han, Kana and Hangul words of
// three or more characters (compounds, words the dictionary does not know, Korean words
// with their particles) written as their overlapping character pairs, so that a part of a
// compound still finds it. After these words come the character pairs of every Han and Kana
// run, across word ends, so that a question sharing only some characters with a document
// (a paraphrase) still ranks it; they follow the words, so a quoted phrase of words still
// matches words next to each other. Titles, texts and questions all pass through
// `fuerIndex` on their way in, which keeps both sides in agreement; the stored section text
// stays as it is.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

struct Stichwortform {
    //! The version of the form below; the index's "fts_form" marker names the form its rows
    //! are in (2 was one word per character, 3 the words without the run pairs).
    static constexpr int version = 5;

    //! `wordForm`, followed, when the text holds Han or Kana runs of two or more
    //! characters, by one space and the character pairs of each such run, one space between
    //! them. Unchanged without space-free characters. Any thread.
    static std::string fuerIndex(std::string_view utf8);
    //! Unchanged without space-free characters; otherwise each run of them is replaced by
    //! its words, one space between them and one on each side of the run; everything else
    //! stays as it is. Any thread.
    static std::string wordForm(std::string_view utf8);
    //! The words and run pairs `fuerIndex` gives the text, in order: what a question is
    //! ranked by.
    static std::vector<std::string> searchWords(std::string_view utf8);
    //! The alef written with a hamza or a madda, and the wasla alef, as the bare alef;
    //! Arabic-Indic and Extended Arabic-Indic digits as ASCII digits: "الايجار" and "2024"
    //! find "الإيجار" and "٢٠٢٤". Unchanged when none of them occurs. Any thread.
    static std::string folded(std::string_view utf8);
    //! Whether `folded` changes the text.
    static bool folds(std::string_view utf8);
    //! Whether the text holds at least one scalar of a space-free script.
    static bool betrifft(std::string_view utf8);
    //! `wordForm` with runs of U+0020 collapsed and leading/trailing ones removed.
    static std::string alsWortfolge(std::string_view utf8);
    //! The words `wordForm` gives the text, in order (split at U+0020, empty pieces
    //! dropped), without the run pairs.
    static std::vector<std::string> woerter(std::string_view utf8);
    //! An index row of an earlier version (plain text, or one word per character) back to
    //! plain text as far as it can tell: spaces next to space-free characters go, which the
    //! current form puts back. Not the inverse of `fuerIndex`.
    static std::string withoutForm(std::string_view utf8);
};

}  // namespace kelvane
