// What the chunk inspector shows of a document's sections, without Qt: the cleaned text, the
// overlap between neighbours, the badge and priority texts, the display order and the image
// blocks' titles and documents. Every count is in user-perceived characters, and two
// characters are equal when their NFC forms are.
#pragma once

#include "KelvaneCore/searchpriority/KBSearchPriority.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/store/KBRecords.h"
#include "KelvaneCore/store/KBRetrievalRecords.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::ChunkInspectorRules {

//! Longest and shortest overlap that counts between neighbouring sections.
inline constexpr std::size_t maximumShared = 1200;
inline constexpr std::size_t minimumShared = 21;

//! Runs of blank lines become one empty line; the ends lose white space and line ends.
std::string cleaned(std::string_view text);

//! How many characters the end of `first` shares with the start of `second`: 0, or the
//! longest length from min(n, 1200) down to 21 that matches.
std::size_t sharedBoundary(std::string_view first, std::string_view second);

//! Head and tail of the section at `index` of the cleaned texts in list order.
struct SharedSpan {
    std::size_t head = 0;
    std::size_t tail = 0;
    bool operator==(const SharedSpan&) const = default;
};
SharedSpan sharedSpan(const std::vector<std::string>& cleanedTexts, std::size_t index);

//! Byte ranges of the marked start and end of a text: the first min(head, n) and the last
//! min(tail, n) characters. An empty range when nothing is marked.
struct MarkedBytes {
    std::size_t headEnd = 0;    //!< [0, headEnd)
    std::size_t tailStart = 0;  //!< [tailStart, size); equals the size when unmarked
    bool operator==(const MarkedBytes&) const = default;
};
MarkedBytes markedBytes(std::string_view text, std::size_t head, std::size_t tail);

//! The badge: the three extra sections by name, content sections counted from 1.
std::string sectionLabel(long long seq);
std::string priorityLabel(KBSearchPriority priority);
//! The factor as the tooltip shows it: one decimal.
std::string factorText(double factor);

//! The display order: the higher priority class first, then ascending `seq`, stable.
std::vector<KBChunkPreview> ordered(std::vector<KBChunkPreview> chunks, std::string_view filename);

//! The characters of all sections' cleaned texts.
std::size_t totalCharacters(const std::vector<KBChunkPreview>& chunks);

//! What a card shows of the section at `index` of the list in display order.
struct CardFacts {
    std::string cleanedText;
    std::string badge;
    bool extraSection = false;  //!< a negative `seq`: the badge is orange
    std::optional<std::int64_t> page;
    std::optional<std::string> headingPath;  //!< only when not empty
    KBSearchPriority priority = KBSearchPriority::normal;
    bool priorityStressed = false;  //!< the annotations: semibold orange
    double factor = 1.0;            //!< shown whether or not ranking by priority is on
    std::size_t characters = 0;
    SharedSpan span;
    std::size_t shared() const { return span.head + span.tail; }
};
CardFacts cardFacts(const std::vector<KBChunkPreview>& chunks, std::size_t index, std::string_view filename,
                    const SettingsStore& settings);

//! The text after the name's last ".", lower-cased; "" without one.
std::string lowerExtension(std::string_view filename);
bool isMarkdownExtension(std::string_view lowerExt);

//! The address when it is a web address (http or https in any letter case) that parses;
//! other schemes would open local files or programs through the desktop's opener.
std::optional<std::string> webAddress(const std::optional<std::string>& sourceURL);

//! `name`, or `alt`, two spaces, a middle dot, two spaces and `name`.
std::string imageBlockTitle(std::string_view name, std::string_view alt);

//! The first document of the list in the inspected store with exactly that file name.
std::optional<KBDocument> imageDocument(const std::vector<KBDocument>& documents, const std::string& projectId,
                                        const std::string& name);

}  // namespace kelvane::ChunkInspectorRules
