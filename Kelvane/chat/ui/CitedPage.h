// The page a PDF citation opens: the page of the file's text layer where the cited excerpt's
// own text begins (below its heading lines, or where a window cut from a long section starts),
// looked for from the page its section starts on.
#pragma once

#include "KelvaneCore/store/KBRetrievalRecords.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kelvane::CitedPage {

//! The first words of the excerpt's text once the heading lines above it are left out,
//! lower-cased with white space folded; empty when the excerpt has no text of its own. An
//! excerpt cut from a longer text ("…" at either end) loses the words the cut may have split.
std::string needle(const std::string& excerpt, const std::optional<std::string>& headingPath);

//! The page (from 1) of `pdf` where `needle` begins, looked for from `recorded` on in the text
//! of the pages read one after the other (a needle may run on to the next page); none when
//! the file cannot be read or its text does not hold the needle.
std::optional<int> locate(const std::filesystem::path& pdf, std::optional<int> recorded, const std::string& needle);

//! The words of the answer's sentences that carry citation `number` ("[2]", "[1, 2]"),
//! lower-cased, without the markers and the punctuation around words; empty when no sentence
//! cites it.
std::vector<std::string> citingWords(const std::string& answer, std::size_t number);

//! The page (from 1) of `pdf` among those the section spans that holds `words` best: the
//! section begins on `recorded` and ends where the last words of `sectionText` stand (to the
//! end of the file when they are not found). Words found on every page weigh nothing, rare
//! ones most. None when no page holds any of the words or the file cannot be read.
std::optional<int> bestPage(const std::filesystem::path& pdf, std::optional<int> recorded,
                            const std::string& sectionText, const std::vector<std::string>& words);

//! `locate`, or the recorded page when it finds nothing.
std::optional<int> find(const std::filesystem::path& pdf, std::optional<int> recorded, const std::string& needle);

//! The page a PDF citation opens, as its chip names it. `sections` are the document's, the
//! citation's section is the first with its recorded `page` and `heading`. The citing `words`
//! decide among the pages that section spans; without them, or when no page holds any, the
//! page where the cited excerpt's own text begins (the excerpt may be a window cut from a long
//! section), else where the section's text begins, else the recorded page.
std::optional<int> ofCitation(const std::vector<KBChunkPreview>& sections, std::optional<int> page,
                              const std::optional<std::string>& heading, const std::filesystem::path& pdf,
                              const std::optional<std::string>& excerpt, const std::vector<std::string>& words);

//! The section of a document an excerpt was cut from: the first whose text holds the whole
//! excerpt, else its first words, else the first with the source's page and heading; none
//! when no section matches.
std::optional<std::size_t> section(const std::vector<KBChunkPreview>& sections, std::optional<int> page,
                                   const std::optional<std::string>& heading,
                                   const std::optional<std::string>& excerpt);

}  // namespace kelvane::CitedPage
