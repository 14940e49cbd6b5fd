// Cuts the text of one document into the chunks the knowledge store embeds and searches.
// The pages are normalised and joined; the piece size follows the writing script of the
// first 4000 characters. Text with at least three headings is chunked along its section
// tree (heading paths such as "§ 3 Haftung › (2)"); other text gets overlapping fixed
// windows. Cuts prefer a paragraph break, then a sentence end.
//
// All lengths and offsets count user-perceived characters (grapheme clusters); the text
// is held as a list of their byte ranges so that every offset is reached in constant time.
// Pure functions apart from reading one setting; safe on any thread at once.
#pragma once

#include "KelvaneCore/services/SettingsStore.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

class TextChunker {
public:
    static constexpr int targetSize = 1800;
    static constexpr int overlap = 200;
    static constexpr int minimumHeadings = 3;
    static constexpr int maxPathLevels = 3;
    static constexpr int maxPathChars = 120;
    static constexpr int paragraphLength = 80;

    struct Page {
        //! Nothing when the page came without a number.
        std::optional<int> page;
        std::string text;
    };

    struct Chunk {
        int seq = 0;
        std::optional<int> page;
        //! Trimmed, never empty; in structured chunking it may open with a heading path.
        std::string text;
        std::optional<std::string> headingPath;
        bool operator==(const Chunk&) const = default;
    };

    struct Heading {
        int level = 0;
        std::string title;
        bool isLegal = false;
        bool operator==(const Heading&) const = default;
    };

    struct Section {
        //! 0 only for the preamble before the first heading.
        int level = 0;
        std::string path;
        std::string parentPath;
        std::size_t start = 0;
        //! Exclusive: where the next section starts, or the text's length.
        std::size_t end = 0;
        bool isNumbered = false;
        bool operator==(const Section&) const = default;
    };

    //! UTF-8 text split into grapheme clusters.
    class Characters {
    public:
        explicit Characters(std::string text);
        std::size_t size() const { return bounds_.size() - 1; }
        bool empty() const { return size() == 0; }
        //! Character `index` as its UTF-8 bytes.
        std::string_view at(std::size_t index) const {
            return std::string_view(text_).substr(bounds_[index], bounds_[index + 1] - bounds_[index]);
        }
        //! Characters [from, to) as UTF-8.
        std::string_view slice(std::size_t from, std::size_t to) const {
            return std::string_view(text_).substr(bounds_[from], bounds_[to] - bounds_[from]);
        }
        bool isLineBreak(std::size_t index) const {
            return bounds_[index + 1] - bounds_[index] == 1 && text_[bounds_[index]] == '\n';
        }
        //! The index of the character that starts at byte `offset` (or the next one).
        std::size_t indexOfByte(std::size_t offset) const;
        const std::string& text() const { return text_; }
        //! The image blocks of the text as character ranges [first, end), in order: each is
        //! one piece of a chunk, never cut by a heading and cut by size only when it is
        //! longer than a chunk.
        const std::vector<std::pair<std::size_t, std::size_t>>& imageBlocks() const;

    private:
        std::string text_;
        std::vector<std::uint32_t> bounds_;
        mutable std::optional<std::vector<std::pair<std::size_t, std::size_t>>> imageBlocks_;
    };

    //! Chunks of the pages in order; empty when there is no text. Reads
    //! "kbStructuredChunking" from `settings` on every call.
    static std::vector<Chunk> chunk(const std::vector<Page>& pages, const SettingsStore& settings);

    //! "kbStructuredChunking": a stored Boolean or number decides; anything else means true.
    static bool structuredChunkingEnabled(const SettingsStore& settings);

    //! No-break spaces to spaces, blanks around line breaks removed, runs of three or
    //! more line breaks to one empty line, short list lines pulled together. Not trimmed.
    static std::string normalizedWhitespace(std::string_view text);
    //! Drops an empty line between two short (< 80 characters) lines.
    static std::string squeezedListBreaks(std::string_view text);

    //! The heading a single line makes, or nothing. `legalContext`: a legal level-1
    //! heading was seen earlier, so "(1)" and "Abs. 2" lines count as subsections.
    static std::optional<Heading> heading(std::string_view line, bool legalContext);
    //! The section list of the text, or nothing when fewer than three headings remain.
    //! Only U+000A breaks lines: text with CR LF endings is one line here.
    static std::optional<std::vector<Section>> sections(const Characters& characters);
    //! The titles of the innermost three headings joined by " › ", at most 120 characters.
    static std::string path(const std::vector<Heading>& headings);

    struct Groesse {
        int ziel = targetSize;
        int ueberlappung = overlap;
    };
    //! The size pair of the script of `text` (the caller passes the first 4000 characters).
    static Groesse groesse(std::string_view text);

private:
    struct Node;
    struct Piece {
        std::size_t start = 0;
        std::string text;
    };
    struct PageStart {
        std::size_t offset = 0;
        std::optional<int> page;
    };

    static std::vector<Node> tree(const std::vector<Section>& sections);
    static std::string clipped(std::string_view title);
    static std::vector<Piece> split(const Characters& characters, std::size_t from, std::size_t to, Groesse groesse);
    static std::size_t bestBreak(const Characters& characters, std::size_t pos, std::size_t hardEnd, int targetSize);
    static std::vector<Chunk> structuredChunks(const std::vector<Section>& sections, const Characters& characters,
                                               const std::vector<PageStart>& pageStarts, Groesse groesse);
};

}  // namespace kelvane
