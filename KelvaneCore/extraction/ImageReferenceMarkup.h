// The two forms in which page text carries images: Markdown image references ("![alt](target)")
// and image blocks ("[Image: name | alt]", optionally followed by the image's text and a line
// "[/Image]"). One grammar writes, finds and splits both. The ranking of sections and the
// vector cache recognise blocks by the literals "[Image: " and "[/Image]", so those stay as
// written here. Stateless: the patterns are compiled once and shared by every thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kelvane {

struct ImageReferenceMarkup {
    //! A half-open range of byte offsets into the UTF-8 text that was searched.
    struct Range {
        std::size_t start = 0;
        std::size_t end = 0;
        std::size_t length() const { return end - start; }
        bool operator==(const Range&) const = default;
    };

    //! One Markdown image reference, from its "!" to its closing ")".
    struct Reference {
        Range range;
        std::string alt;     //!< trimmed of white space and line ends at both ends
        std::string target;  //!< exactly as written: not trimmed, not percent-decoded
        bool operator==(const Reference&) const = default;
    };

    //! A stretch of ordinary text, exactly as it stood.
    struct TextSegment {
        std::string text;
        bool operator==(const TextSegment&) const = default;
    };
    //! One image block: the header's name and alt text ("" without one), and its body
    //! (absent when the header has none).
    struct ImageSegment {
        std::string name;
        std::string alt;
        std::optional<std::string> description;
        bool operator==(const ImageSegment&) const = default;
    };
    using Segment = std::variant<TextSegment, ImageSegment>;

    //! Longest description a block keeps, in user-perceived characters.
    static constexpr std::size_t maximumDescriptionCharacters = 2000;

    //! Every Markdown image reference, in order of appearance. Callers that edit the text
    //! work from the last to the first, so that the earlier ranges stay valid.
    static std::vector<Reference> references(std::string_view text);
    //! The text split into image blocks and the non-blank text around them; never empty
    //! (a text without blocks, also an empty or blank one, is one text segment).
    static std::vector<Segment> segments(std::string_view text);
    //! Where each image block lies, in order: the ranges `segments` takes as image segments.
    static std::vector<Range> blocks(std::string_view text);
    //! "[Image: name]" or "[Image: name | alt]" from escaped values, without line feeds.
    static std::string header(std::string_view name, std::string_view alt);
    //! A complete block on lines of its own, its description trimmed and shortened to
    //! `maximumDescriptionCharacters` (then followed by " …").
    static std::string block(std::string_view name, std::string_view alt, std::string_view description);
    //! The header alone between two line feeds: the form written for an image without text.
    static std::string headerLine(std::string_view name, std::string_view alt);
    //! An alt text that cannot break a Markdown image reference: brackets, parentheses and
    //! line ends become spaces, white space runs one space, no space at either end.
    static std::string safeAlt(std::string_view alt);

    ImageReferenceMarkup() = delete;
};

}  // namespace kelvane
