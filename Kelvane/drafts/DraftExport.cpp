/*
 * Turns a draft's title and sections into Markdown, Word, RTF, HTML, plain text and, through an
 * installed renderer, PDF. Markdown is written straight from the sections; the other formats go
 * through attributed(), which makes a list of styled paragraphs that the writers only translate.
 * Inline marks stay in a paragraph's text until runs() splits them, so those writers agree on what
 * is bold, italic or code. Files are built completely in memory before they are written. The PDF
 * renderer is the one piece of shared changeable state: it sits behind a mutex and must be
 * installed before a PDF is requested.
 */
#include "Kelvane/drafts/DraftExport.h"

#include "Kelvane/drafts/DraftStore.h"

#include "KelvaneCore/answers/EngineText.h"
#include "KelvaneCore/extraction/Zip.h"
#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/services/XMLText.h"
#include "platform/desktop/Clipboard.h"
#include "platform/paths/AtomicFile.h"
#include "KelvaneCore/services/GivenName.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <mutex>

namespace kelvane {

namespace {

std::mutex rendererMutex;
// Hands out a reference to the one renderer slot, so callers must hold `rendererMutex` for as long
// as they use it.
DraftExport::PdfRenderer& renderer() {
    static DraftExport::PdfRenderer installed;
    return installed;
}

//! Calls `each` with every code point; an invalid sequence is one U+FFFD.
template <typename F>
void forEachCodePoint(std::string_view text, F each) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        UChar32 c = 0;
        // U8_NEXT moves `i` forward by at least one byte even on malformed input, so the loop
        // ends, and it reports such input as a negative value.
        U8_NEXT(bytes, i, length, c);
        each(c < 0 ? char32_t(0xFFFD) : static_cast<char32_t>(c));
    }
}

// Expects a code point that UTF-8 can hold; forEachCodePoint() delivers no others, as surrogates
// are rejected while decoding. U+2022 takes the three-byte branch: 0xE0 | 2, 0x80 | 0 and 0x80 |
// 0x22 give E2 80 A2.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Decodes and encodes again, so malformed bytes come out as U+FFFD and well-formed text unchanged.
// attributed() does this before any writer sees the text, because an XML reader refuses a part
// with malformed UTF-8.
std::string validUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    forEachCodePoint(text, [&](char32_t c) { appendUtf8(out, c); });
    return out;
}

// The output formats used here know only bold or not, so a semibold heading counts as bold.
bool isBold(DraftExport::Weight weight) {
    return weight != DraftExport::Weight::regular;
}

long rounded(double value) {
    return std::lround(value);
}

//! One paragraph per line; with `skipBlank` blank lines, which only separate paragraphs, give none.
void appendLines(DraftExport::Formatted& formatted, std::string_view text, DraftExport::Paragraph style,
                 bool skipBlank = true) {
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        style.text =
            std::string(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        // "a", a blank line and "b" give two paragraphs, or three with `skipBlank` off. With it
        // off, an empty text still gives one empty paragraph, which attributed() needs for an
        // empty title.
        if (!skipBlank || !trimmedWhiteSpace(style.text).empty()) formatted.paragraphs.push_back(style);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
}

// One paragraph per non-blank line of a section's text, read as Markdown: a "#" line is a
// section heading, however many "#" it has, as in the editor's own sections; "- ", "* ", "+ "
// and "1. " lines are list items.
void appendStructured(DraftExport::Formatted& formatted, std::string_view text, const DraftExport::Paragraph& body,
                      const DraftExport::Paragraph& sectionHeading) {
    using List = DraftExport::Paragraph::List;
    std::size_t start = 0;
    // The comparison includes the end, so a text that ends in a line break still has its empty
    // last line looked at and skipped. After the last line `start` is set to one past the size,
    // which is what ends the loop.
    while (start <= text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::string line =
            std::string(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        start = end == std::string_view::npos ? text.size() + 1 : end + 1;
        const std::string trimmed = trimmedWhiteSpace(line);
        if (trimmed.empty()) continue;
        const std::size_t hashes = trimmed.find_first_not_of('#');
        // "## Offer" has 2 marks and a space after them and becomes the heading "Offer"; "#tag"
        // has no space and stays text. A line of nothing but "#" gives npos, which is also above
        // 0, and becomes a heading with empty text.
        if (hashes > 0 && (hashes == std::string::npos || trimmed[hashes] == ' ')) {
            DraftExport::Paragraph heading = sectionHeading;
            heading.text = hashes == std::string::npos ? std::string() : trimmedWhiteSpace(trimmed.substr(hashes));
            formatted.paragraphs.push_back(std::move(heading));
            continue;
        }
        DraftExport::Paragraph paragraph = body;
        // Ordinary text keeps the line as written, including its indentation; only headings and
        // list items use the trimmed form.
        paragraph.text = line;
        // The test for more than 2 characters means an item needs content: "- " has been trimmed
        // to "-" by now and stays text.
        if (trimmed.size() > 2 && (trimmed[0] == '-' || trimmed[0] == '*' || trimmed[0] == '+') && trimmed[1] == ' ') {
            paragraph.list = List::bullet;
            paragraph.marker = "\u2022";
            paragraph.text = trimmedWhiteSpace(trimmed.substr(2));
        } else {
            const std::size_t digits = trimmed.find_first_not_of("0123456789");
            // In "12. Item" there are 2 digits, then the point and a space, so the marker is "12."
            // and the text starts at index 4. "1.5 kg" and "2024 was" fail these tests and stay
            // text. The size check comes before the indexing and keeps both accesses inside the
            // line.
            if (digits > 0 && digits != std::string::npos && digits <= 9 && digits + 1 < trimmed.size() &&
                (trimmed[digits] == '.' || trimmed[digits] == ')') && trimmed[digits + 1] == ' ') {
                paragraph.list = List::number;
                // The marker keeps the number as typed. RTF, HTML and plain text print it through
                // shownRuns(); the Word writer leaves it out because Word's numbering draws its
                // own.
                paragraph.marker = trimmed.substr(0, digits + 1);
                paragraph.text = trimmedWhiteSpace(trimmed.substr(digits + 2));
            }
        }
        formatted.paragraphs.push_back(std::move(paragraph));
    }
}

// ---- Word ----

const char* const contentTypesXml =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/>)"
    R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
    R"(<Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/>)"
    R"(<Override PartName="/word/numbering.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml"/>)"
    R"(<Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>)"
    R"(</Types>)";

const char* const packageRelsXml =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>)"
    R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" Target="docProps/core.xml"/>)"
    R"(</Relationships>)";

const char* const documentRelsXml =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
    R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/numbering" Target="numbering.xml"/>)"
    R"(</Relationships>)";

// Word picks the font by script, so all four slots name the family; a slot left out would fall
// back to another font for those characters.
std::string fontsXml(const std::string& family) {
    return R"(<w:rFonts w:ascii=")" + family + R"(" w:hAnsi=")" + family + R"(" w:eastAsia=")" + family +
           R"(" w:cs=")" + family + R"("/>)";
}

// Word's built-in heading styles under their built-in names, which every reader maps to its own.
std::string headingStyleXml(int level, int points) {
    const std::string n = std::to_string(level);
    // WordprocessingML gives font sizes in half points, so 20 pt is written as 40. The outline
    // level below counts from 0, so heading 1 has level 0.
    const std::string halfPoints = std::to_string(points * 2);
    return R"(<w:style w:type="paragraph" w:styleId="Heading)" + n + R"("><w:name w:val="heading )" + n +
           R"("/><w:basedOn w:val="Normal"/><w:next w:val="Normal"/><w:uiPriority w:val="9"/><w:qFormat/>)"
           R"(<w:pPr><w:keepNext/><w:keepLines/><w:outlineLvl w:val=")" +
           std::to_string(level - 1) + R"("/></w:pPr><w:rPr><w:b/><w:bCs/><w:sz w:val=")" + halfPoints +
           R"("/><w:szCs w:val=")" + halfPoints + R"("/></w:rPr></w:style>)";
}

// Numbering ids: 1 is shared by all bullets, 2 is the default of the "List Number" style, and the
// separate numbered lists follow from 3.
constexpr int bulletNumbering = 1;
constexpr int numberNumbering = 2;

std::string listStyleXml(const char* id, const char* name, int numbering) {
    return std::string(R"(<w:style w:type="paragraph" w:styleId=")") + id + R"("><w:name w:val=")" + name +
           R"("/><w:basedOn w:val="Normal"/><w:qFormat/><w:pPr><w:numPr><w:numId w:val=")" + std::to_string(numbering) +
           R"("/></w:numPr><w:ind w:left="720" w:hanging="360"/></w:pPr></w:style>)";
}

// The heading sizes 20 and 15 repeat those of the title and heading styles in attributed(), so a
// heading added later in Word matches the exported ones; change them together.
std::string stylesXml() {
    return std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)") + "\n" +
           R"(<w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
           R"(<w:docDefaults><w:rPrDefault><w:rPr>)" +
           fontsXml(DraftExport::fontFamily) +
           R"(<w:sz w:val="24"/><w:szCs w:val="24"/></w:rPr></w:rPrDefault>)"
           R"(<w:pPrDefault><w:pPr><w:spacing w:before="0" w:after="0"/></w:pPr></w:pPrDefault></w:docDefaults>)"
           R"(<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/></w:style>)" +
           headingStyleXml(1, 20) + headingStyleXml(2, 15) + headingStyleXml(3, 13) +
           listStyleXml("ListBullet", "List Bullet", bulletNumbering) +
           listStyleXml("ListNumber", "List Number", numberNumbering) + R"(</w:styles>)";
}

// A numbered list starts at 1 again: each has a numbering instance of its own, after the
// bullets' one.
std::string numberingXml(int numberedLists) {
    // Makes the single level that each list definition has. In the decimal one "%1" is Word's
    // placeholder for the current number, so "%1." prints "1.", "2." and so on.
    const auto level = [](const char* format, const char* text) {
        return std::string(R"(<w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val=")") + format +
               R"("/><w:lvlText w:val=")" + text +
               R"("/><w:lvlJc w:val="left"/><w:pPr><w:ind w:left="720" w:hanging="360"/></w:pPr></w:lvl>)";
    };
    std::string out = std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)") + "\n" +
                      R"(<w:numbering xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)" +
                      R"(<w:abstractNum w:abstractNumId="0"><w:multiLevelType w:val="singleLevel"/>)" +
                      level("bullet", "\u2022") + R"(</w:abstractNum>)" +
                      R"(<w:abstractNum w:abstractNumId="1"><w:multiLevelType w:val="singleLevel"/>)" +
                      level("decimal", "%1.") + R"(</w:abstractNum>)";
    // The schema wants every abstractNum before the first num, so the instances are appended only
    // after both definitions.
    out += R"(<w:num w:numId=")" + std::to_string(bulletNumbering) + R"("><w:abstractNumId w:val="0"/></w:num>)";
    out += R"(<w:num w:numId=")" + std::to_string(numberNumbering) + R"("><w:abstractNumId w:val="1"/></w:num>)";
    // Two lists get the ids 3 and 4. They share one definition, and the start override is what
    // makes each begin at 1 instead of continuing the one before.
    for (int i = 0; i < numberedLists; ++i)
        out += R"(<w:num w:numId=")" + std::to_string(numberNumbering + 1 + i) +
               R"("><w:abstractNumId w:val="1"/><w:lvlOverride w:ilvl="0"><w:startOverride w:val="1"/>)"
               R"(</w:lvlOverride></w:num>)";
    return out + "</w:numbering>";
}

std::string runXml(const DraftExport::Run& run, const DraftExport::Paragraph& paragraph) {
    std::string properties = "<w:rPr>" + fontsXml(run.code ? DraftExport::codeFontFamily : DraftExport::fontFamily);
    // A bold paragraph and a bold run set the same flag, so a bold word inside a heading doesn't
    // stand out, nor does it switch the bold off.
    if (isBold(paragraph.weight) || run.bold) properties += "<w:b/><w:bCs/>";
    if (run.italic) properties += "<w:i/><w:iCs/>";
    // Half points again: a size of 12 gives 24. The size is written on the run because the
    // paragraph's own value counts, not the style's.
    const std::string halfPoints = std::to_string(rounded(paragraph.size * 2));
    properties += R"(<w:sz w:val=")" + halfPoints + R"("/><w:szCs w:val=")" + halfPoints + R"("/></w:rPr>)";
    std::string out = "<w:r>" + properties;
    // Tabs are elements of their own between pieces of text.
    const std::string_view text = run.text;
    std::size_t start = 0;
    while (true) {
        const std::size_t tab = text.find('\t', start);
        const std::string_view piece =
            text.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
        // An empty piece, as before a leading tab or between two tabs, writes no text element.
        // "preserve" keeps spaces at the ends of a piece, which Word would otherwise drop where a
        // sentence is split into several runs.
        if (!piece.empty()) out += R"(<w:t xml:space="preserve">)" + xmlEscaped(piece) + "</w:t>";
        if (tab == std::string_view::npos) break;
        out += "<w:tab/>";
        start = tab + 1;
    }
    return out + "</w:r>";
}

std::string runsXml(const DraftExport::Paragraph& paragraph) {
    std::string out;
    // Splits the text directly and doesn't go through shownRuns(), as that would print the list
    // marker beside the one Word draws.
    for (const auto& run : DraftExport::runs(paragraph.text)) out += runXml(run, paragraph);
    return out;
}

// The document's own properties: readers show their title in place of the file's name.
std::string coreXml(const std::string& title) {
    return std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)") + "\n" +
           R"(<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties")"
           R"( xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title>)" +
           xmlEscaped(title) + R"(</dc:title><dc:creator>Kelvane</dc:creator></cp:coreProperties>)";
}

//! How many numbered lists the text has: runs of numbered items.
int numberedLists(const DraftExport::Formatted& text) {
    // Must count exactly as documentXml() does, since the result decides how many numbering
    // instances exist: two numbered items, a text paragraph and another numbered item make 2
    // lists. Any other paragraph, a bullet too, ends a list.
    int lists = 0;
    bool inList = false;
    for (const auto& paragraph : text.paragraphs) {
        const bool numbered = paragraph.list == DraftExport::Paragraph::List::number;
        if (numbered && !inList) ++lists;
        inList = numbered;
    }
    return lists;
}

std::string documentXml(const DraftExport::Formatted& text) {
    using List = DraftExport::Paragraph::List;
    std::string body;
    int lists = 0;
    bool inList = false;
    for (const auto& paragraph : text.paragraphs) {
        body += "<w:p><w:pPr>";
        if (paragraph.level > 0) body += R"(<w:pStyle w:val="Heading)" + std::to_string(paragraph.level) + R"("/>)";
        if (paragraph.list == List::bullet) body += R"(<w:pStyle w:val="ListBullet"/>)";
        if (paragraph.list == List::number) {
            // Only the first item of a list raises the counter, so its neighbours share the id:
            // the first list uses 2 + 1 = 3, the first instance that numberingXml() adds.
            if (!inList) ++lists;
            // The numPr on the paragraph overrides the one in the style, which would run all
            // numbered lists together under id 2.
            body += R"(<w:pStyle w:val="ListNumber"/><w:numPr><w:ilvl w:val="0"/><w:numId w:val=")" +
                    std::to_string(numberNumbering + lists) + R"("/></w:numPr>)";
        }
        inList = paragraph.list == List::number;
        // Spacing is in twentieths of a point, so 8 pt becomes 160; with lineRule "auto" the line
        // height is in 240ths of a line, so 1.15 becomes 276. The schema fixes the order of these
        // properties: style, numbering, spacing.
        body += R"(<w:spacing w:before=")" + std::to_string(rounded(paragraph.spaceBefore * 20)) + R"(" w:after=")" +
                std::to_string(rounded(paragraph.spaceAfter * 20)) + R"(" w:line=")" +
                std::to_string(rounded(paragraph.lineHeight * 240)) + R"(" w:lineRule="auto"/></w:pPr>)";
        if (!paragraph.text.empty()) body += runsXml(paragraph);
        body += "</w:p>";
    }
    return std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)") + "\n" +
           R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)" + body +
           R"(<w:sectPr/></w:body></w:document>)";
}

// ---- RTF ----

std::string rtfEscaped(std::string_view text) {
    std::string out;
    auto unicode = [&](std::uint32_t unit) {
        // \uN takes a signed 16-bit number; "?" stands in for readers without Unicode.
        out += "\\u" + std::to_string(static_cast<std::int16_t>(static_cast<std::uint16_t>(unit))) + "?";
    };
    forEachCodePoint(text, [&](char32_t c) {
        // These three characters are RTF's own syntax and would open a group or a control word if
        // written bare.
        if (c == '\\' || c == '{' || c == '}') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\t') {
            // The space ends the control word and is swallowed by the reader; without it,
            // following letters would become part of the word.
            out += "\\tab ";
        } else if (c < 0x20) {
            // Other controls have no place in a paragraph.
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x10000) {
            unicode(c);
        } else {
            // Characters above U+FFFF need two units, a surrogate pair: U+1F600 leaves 0xF600,
            // whose upper ten bits give 0xD83D and whose lower ten give 0xDE00.
            const char32_t v = c - 0x10000;
            unicode(0xD800 + (v >> 10));
            unicode(0xDC00 + (v & 0x3FF));
        }
    });
    return out;
}

}  // namespace

// ---- Formats ----

std::string_view DraftExport::rawValue(Format format) {
    switch (format) {
        case Format::docx: return "docx";
        case Format::pdf: return "pdf";
        case Format::markdown: return "markdown";
    }
    return "markdown";
}

// Compares with rawValue() exactly, upper and lower case included, so "DOCX" or "md" gives none
// and the caller has to choose a fallback.
std::optional<DraftExport::Format> DraftExport::formatFromRaw(std::string_view text) {
    for (Format format : allFormats())
        if (rawValue(format) == text) return format;
    return std::nullopt;
}

const std::vector<DraftExport::Format>& DraftExport::allFormats() {
    static const std::vector<Format> all{Format::docx, Format::pdf, Format::markdown};
    return all;
}

std::string DraftExport::contentType(Format format) {
    switch (format) {
        case Format::docx: return "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
        case Format::pdf: return "application/pdf";
        case Format::markdown: return "text/markdown";
    }
    return "application/octet-stream";
}

std::string DraftExport::nameFilter(Format format) {
    switch (format) {
        case Format::docx: return "Word document (*.docx)";
        case Format::pdf: return "PDF document (*.pdf)";
        case Format::markdown: return "Markdown (*.md)";
    }
    return "";
}

std::string DraftExport::fileExtension(Format format) {
    // Markdown is the one format whose extension differs from its raw value.
    return format == Format::markdown ? "md" : std::string(rawValue(format));
}

// ---- Text ----

namespace {

struct Titled {
    std::string title;
    std::vector<KBDraftSection> sections;
};

// A draft named after its first line holds its title twice: as the title and as that line (a
// heading or the text's first line). The export prints it once, in the title's place, and in
// full where the title is the line cut short.
Titled titledOnce(const std::string& title, std::vector<KBDraftSection> sections) {
    // The sections come by value because the first one is edited here; the caller's draft stays as
    // it is.
    Titled out{title, std::move(sections)};
    if (out.sections.empty()) return out;
    KBDraftSection& first = out.sections.front();
    if (!first.heading.empty()) {
        // Compares the title with the name this heading would produce, not with the heading
        // itself, so a title that was cut short still matches and the full heading takes its
        // place. A heading that doesn't match ends the search; the text below it is not tried.
        if (DraftStore::nameAusText(first.heading) == title) {
            out.title = trimmedWhiteSpace(first.heading);
            first.heading.clear();
        }
        return out;
    }
    const std::string text = trimmedWhiteSpace(first.text);
    // Without a line break find() returns npos, and the minimum turns that into the end of the
    // text, so a one-line text counts as its own first line.
    const std::size_t end = std::min(text.find('\n'), text.size());
    if (!text.empty() && DraftStore::nameAusText(std::string_view(text).substr(0, end)) == title) {
        std::string line = trimmedWhiteSpace(text.substr(0, end));
        // Drops leading "#" marks, spaces and tabs, so "# Offer" becomes the title "Offer". If the
        // line holds nothing else, the minimum makes the erase cover it all instead of passing
        // npos on as a count.
        line.erase(0, std::min(line.find_first_not_of("# \t"), line.size()));
        out.title = line;
        // The rest starts after the line break; where the title was the entire text, the section
        // is left empty and writes nothing.
        first.text = end < text.size() ? text.substr(end + 1) : std::string();
    }
    return out;
}

}  // namespace

std::string DraftExport::markdown(const std::string& draftTitle, const std::vector<KBDraftSection>& draftSections) {
    const auto [title, sections] = titledOnce(draftTitle, draftSections);
    // The section texts are Markdown already and go out unescaped. Title "A" with one section "B"
    // and text "c" gives "# A", "## B" and "c", each separated by a blank line; empty headings and
    // texts add no block.
    std::vector<std::string> blocks{"# " + title};
    for (const auto& section : sections) {
        if (!section.heading.empty()) blocks.push_back("## " + section.heading);
        std::string text = trimmedWhiteSpace(section.text);
        if (!text.empty()) blocks.push_back(std::move(text));
    }
    return EngineText::joined(blocks, "\n\n") + "\n";
}

namespace {

constexpr auto npos = std::string_view::npos;

bool isSpace(char c) {
    return c == ' ' || c == '\t';
}

bool isWordCharacter(char c) {
    // Bytes of multi-byte characters count as letters: "_" inside "straße_x" joins words.
    return std::isalnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80;
}

//! Where the mark `mark` at `at` may open: followed by text, and for "_" not inside a word.
bool opens(std::string_view line, std::size_t at, std::string_view mark) {
    // Looking at the following character keeps a lone star between spaces, as in "a * b", from
    // opening anything. The test for position 0 has to come before the access to the character in
    // front.
    const std::size_t after = at + mark.size();
    if (after >= line.size() || isSpace(line[after])) return false;
    return mark.front() != '_' || at == 0 || !isWordCharacter(line[at - 1]);
}

//! Where `mark` at `at` may close: after text, and for "_" not inside a word.
bool closes(std::string_view line, std::size_t at, std::string_view mark) {
    if (at == 0 || isSpace(line[at - 1])) return false;
    const std::size_t after = at + mark.size();
    return mark.front() != '_' || after >= line.size() || !isWordCharacter(line[after]);
}

//! Whether a partner that closes `mark` follows `from`.
bool closedLater(std::string_view line, std::size_t from, std::string_view mark) {
    // Demands at least one character between the marks, so an empty pair such as "____" doesn't
    // count as emphasis around nothing.
    for (std::size_t at = line.find(mark, from); at != std::string_view::npos; at = line.find(mark, at + 1))
        if (at > from && closes(line, at, mark)) return true;
    return false;
}

}  // namespace

// Reads the line once from left to right with two switches, bold and italic. Text collects in
// `current` and becomes a run whenever a switch flips or a code span starts.
std::vector<DraftExport::Run> DraftExport::runs(std::string_view line) {
    std::vector<Run> out;
    Run current;
    bool bold = false;
    bool italic = false;
    const auto flush = [&] {
        if (!current.text.empty()) out.push_back(current);
        // flush() closes the run with the style it was begun with and starts an empty one in the
        // present style. Empty runs are never stored, so neighbouring marks leave no gaps in the
        // result.
        current = Run{"", bold, italic, false};
    };
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        // Only a backslash before one of these marks is an escape and disappears; in "C:\temp" it
        // stays, as does one at the end of the line.
        if (c == '\\' && i + 1 < line.size() && std::string_view("\\`*_#[]()-+.!").find(line[i + 1]) != npos) {
            current.text += line[i + 1];
            i += 2;
            continue;
        }
        if (c == '`') {
            const std::size_t end = line.find('`', i + 1);
            // Needs a closing backtick with something in between; a lone one falls through and is
            // added as text. The content is copied as it is, so marks and backslashes inside code
            // keep their characters.
            if (end != npos && end > i + 1) {
                flush();
                out.push_back(Run{std::string(line.substr(i + 1, end - i - 1)), bold, italic, true});
                i = end + 1;
                continue;
            }
        }
        if (c == '*' || c == '_') {
            // Two equal characters are one bold mark, a single one is italic. "***x***" opens
            // bold, then italic, closes them in the same order and gives one run "x" with both
            // styles.
            const bool pair = i + 1 < line.size() && line[i + 1] == c;
            const std::string mark(pair ? 2 : 1, c);
            bool& style = pair ? bold : italic;
            // An open style needs only a valid closing position. A closed one also needs a partner
            // further on, so the star in "2*3" stays text instead of making the rest of the line
            // italic.
            if (style ? closes(line, i, mark) : opens(line, i, mark) && closedLater(line, i + mark.size(), mark)) {
                flush();
                style = !style;
                // flush() has just begun a run in the old style, so it is replaced by one that
                // carries the flipped switch.
                current = Run{"", bold, italic, false};
                i += mark.size();
                continue;
            }
            // The entire mark is added at once; advancing by one character would let the second
            // star of "**" be read again as an italic mark.
            current.text += mark;
            i += mark.size();
            continue;
        }
        current.text += c;
        ++i;
    }
    flush();
    return out;
}

std::vector<DraftExport::Run> DraftExport::Paragraph::shownRuns() const {
    std::vector<Run> out;
    // The marker goes in as a run of its own and is never parsed, so the "1." of a list item
    // cannot be taken for markup.
    if (!marker.empty()) out.push_back(Run{marker + " "});
    for (auto& run : runs(text)) out.push_back(std::move(run));
    return out;
}

std::string DraftExport::Paragraph::shownText() const {
    std::string out;
    for (const auto& run : shownRuns()) out += run.text;
    return out;
}

std::string DraftExport::Formatted::plainText() const {
    std::string out;
    for (const auto& paragraph : paragraphs) out += paragraph.shownText() + "\n";
    return out;
}

DraftExport::Formatted DraftExport::attributed(const std::string& draftTitle,
                                               const std::vector<KBDraftSection>& draftSections) {
    const auto [title, sections] = titledOnce(draftTitle, draftSections);
    // The sizes 20 and 15 belong to heading levels 1 and 2, which documentXml() turns into Word's
    // Heading1 and Heading2; level 0 marks ordinary text.
    const Paragraph titleStyle{"", 20, Weight::bold, 0, 12, 1, 1};
    const Paragraph headingStyle{"", 15, Weight::semibold, 14, 6, 1, 2};
    const Paragraph textStyle{"", 12, Weight::regular, 0, 8, 1.15, 0};
    Formatted formatted;
    formatted.title = validUtf8(title);
    // An empty title is still the (empty) first line.
    appendLines(formatted, validUtf8(title), titleStyle, false);
    for (const auto& section : sections) {
        // A heading typed over several lines gives one heading paragraph for each line that isn't
        // blank.
        if (!section.heading.empty()) appendLines(formatted, validUtf8(section.heading), headingStyle);
        const std::string text = trimmedWhiteSpace(section.text);
        // "#" lines inside the text take the section heading's style, so they look the same as
        // headings from the draft's own field.
        if (!text.empty()) appendStructured(formatted, validUtf8(text), textStyle, headingStyle);
    }
    return formatted;
}

// ---- Files ----

std::string DraftExport::docx(const Formatted& text) {
    // [Content_Types].xml first: readers that sniff the package look there.
    return Zip::archiv({{"[Content_Types].xml", contentTypesXml},
                        {"_rels/.rels", packageRelsXml},
                        {"word/document.xml", documentXml(text)},
                        {"word/styles.xml", stylesXml()},
                        {"word/numbering.xml", numberingXml(numberedLists(text))},
                        {"word/_rels/document.xml.rels", documentRelsXml},
                        {"docProps/core.xml", coreXml(text.title)}});
}

std::string DraftExport::rtf(const Formatted& text) {
    // The two fonts are referred to by number later: \f0 for text and \f1 for code runs. The title
    // is escaped like any text, as a brace in it would close the info group early.
    std::string out = "{\\rtf1\\ansi\\ansicpg1252\\uc1\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 " +
                      std::string(fontFamily) + ";}{\\f1\\fmodern\\fcharset0 " + std::string(codeFontFamily) +
                      ";}}\n{\\info{\\title " + rtfEscaped(text.title) + "}}\n";
    for (const auto& paragraph : text.paragraphs) {
        // \pard and \plain reset what the paragraph before set; otherwise its bold or spacing
        // would carry on. The units are Word's: twentieths of a point for spacing, 240ths of a
        // line for \sl with \slmult1, half points for \fs. The closing space ends the last control
        // word.
        out += "\\pard\\plain\\f0\\sb" + std::to_string(rounded(paragraph.spaceBefore * 20)) + "\\sa" +
               std::to_string(rounded(paragraph.spaceAfter * 20)) + "\\sl" +
               std::to_string(rounded(paragraph.lineHeight * 240)) + "\\slmult1\\fs" +
               std::to_string(rounded(paragraph.size * 2)) + (isBold(paragraph.weight) ? "\\b" : "") + " ";
        for (const auto& run : paragraph.shownRuns()) {
            // In a bold paragraph \b is already on, so a bold run there needs no group of its own.
            const bool bold = run.bold && !isBold(paragraph.weight);
            if (!bold && !run.italic && !run.code) {
                out += rtfEscaped(run.text);
                continue;
            }
            // The braces confine the formatting to this run; after the closing one the paragraph's
            // style applies again without any switching off.
            out += std::string("{") + (bold ? "\\b" : "") + (run.italic ? "\\i" : "") + (run.code ? "\\f1" : "") + " " +
                   rtfEscaped(run.text) + "}";
        }
        out += "\\par\n";
    }
    return out + "}";
}

std::string DraftExport::html(const Formatted& text) {
    std::string out = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + xmlEscaped(text.title) +
                      "</title></head><body style=\"font-family: '" + std::string(fontFamily) + "'\">\n";
    for (const auto& paragraph : text.paragraphs) {
        char style[200];
        // With the styles from attributed() this takes about 100 of the 200 characters, and
        // snprintf never writes beyond the buffer. "pre-wrap" keeps tabs and repeated spaces,
        // which HTML would otherwise fold into one.
        std::snprintf(style, sizeof style,
                      "margin: %gpt 0 %gpt 0; font-size: %gpt; font-weight: %s; line-height: %g; white-space: pre-wrap",
                      paragraph.spaceBefore, paragraph.spaceAfter, paragraph.size,
                      isBold(paragraph.weight) ? "bold" : "normal", paragraph.lineHeight);
        // An empty paragraph keeps its line.
        std::string shown;
        for (const auto& run : paragraph.shownRuns()) {
            // Escaping has to happen before the tags are put around the piece, or they would be
            // escaped too. Wrapping from the inside out keeps them properly nested for any mix of
            // styles.
            std::string piece = xmlEscaped(run.text);
            if (run.code) piece = "<code>" + piece + "</code>";
            if (run.italic) piece = "<em>" + piece + "</em>";
            if (run.bold) piece = "<strong>" + piece + "</strong>";
            shown += piece;
        }
        out += "<p style=\"" + std::string(style) + "\">" + (shown.empty() ? std::string("<br>") : shown) + "</p>\n";
    }
    return out + "</body></html>\n";
}

void DraftExport::installPdfRenderer(PdfRenderer installed) {
    // A later call replaces the renderer, and an empty function removes it, after which PDF export
    // fails with pdfNotWritten.
    std::lock_guard lock(rendererMutex);
    renderer() = std::move(installed);
}

namespace {

std::string renderedPdf(const DraftExport::Formatted& text) {
    DraftExport::PdfRenderer render;
    {
        std::lock_guard lock(rendererMutex);
        // Copies the renderer under the lock and runs the copy outside it, so a long rendering
        // doesn't block installPdfRenderer() and a renderer that calls it cannot deadlock.
        render = renderer();
    }
    if (!render) throw DraftExportError::pdfNotWritten();
    std::string bytes;
    try {
        bytes = render(text);
    } catch (const std::exception&) {
        throw DraftExportError::pdfNotWritten();
    }
    // No renderer, an exception from it and an empty result all reach the caller as the same
    // error, so a PDF of no bytes is never written.
    if (bytes.empty()) throw DraftExportError::pdfNotWritten();
    return bytes;
}

void savedAtomically(const std::filesystem::path& file, std::string_view bytes) {
    // Mode 0644 makes the file writable for its owner and readable for everyone else. A failed
    // write is turned into an exception here, as write() returns nothing.
    if (!platform::AtomicFile::write(file, bytes, 0644)) throw DraftExportError::fileNotWritten();
}

}  // namespace

std::string DraftExport::data(const std::string& title, const std::vector<KBDraftSection>& sections, Format format) {
    switch (format) {
        case Format::docx: return docx(attributed(title, sections));
        case Format::pdf: return renderedPdf(attributed(title, sections));
        case Format::markdown: return markdown(title, sections);
    }
    return {};
}

void DraftExport::write(const std::string& title, const std::vector<KBDraftSection>& sections, Format format,
                        const std::filesystem::path& file) {
    // The bytes are complete before the file is touched, so a failing PDF renderer leaves an
    // existing file as it was.
    savedAtomically(file, data(title, sections, format));
}

void DraftExport::writePDF(const Formatted& text, const std::filesystem::path& file) {
    const std::string bytes = renderedPdf(text);
    // Doesn't use savedAtomically(), because a failed write has to be reported as a PDF error here
    // and not as a general file error.
    if (!platform::AtomicFile::write(file, bytes, 0644)) throw DraftExportError::pdfNotWritten();
}

// ---- Names and the clipboard ----

std::string DraftExport::dateiname(std::string_view title) {
    // Gives a name without folder or extension: "Offer 3/4: draft." becomes "Offer 3-4- draft".
    const std::string trimmed = trimmedWhiteSpace(title);
    std::string out;
    out.reserve(trimmed.size());
    // A character no name holds (a line break typed into the title, another control) goes as
    // the characters of a path do.
    for (int32_t i = 0, length = static_cast<int32_t>(trimmed.size()); i < length;) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(trimmed.data(), i, length, c);
        // `c` is negative for malformed bytes; both tests exclude that, so such bytes are copied
        // unchanged. The check below 0x80 keeps a larger code point from being cut down to a char
        // that happens to be in the list.
        if ((c >= 0 && givenname::refusedInName(c)) ||
            (c >= 0 && c < 0x80 &&
             std::string_view("/\\:?%*|\"<>").find(static_cast<char>(c)) != std::string_view::npos))
            out += '-';
        else
            out.append(trimmed, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
    }
    // The extension's point follows: a title ending in "." would be named "Offer..docx".
    while (!out.empty() && out.back() == '.') {
        out.pop_back();
        // Trimming again after each point matters when spaces stand between them: "Offer. ." loses
        // the point, then the space, then the next point. A title of points alone ends up empty
        // and gets the fallback name.
        out = trimmedWhiteSpace(out);
    }
    return givenname::isBlank(out) ? "Document" : out;
}

void DraftExport::copyToClipboard(const std::string& title, const std::vector<KBDraftSection>& sections,
                                  platform::Clipboard& clipboard) {
    // All three representations come from the same paragraphs, so what is pasted has the same
    // wording whichever one the receiving program picks.
    const Formatted text = attributed(title, sections);
    clipboard.clear();
    // Announces the three types, the richest first, before their data is set; the list has to
    // match the calls below.
    clipboard.declareTypes({"text/rtf", "text/html", "text/plain"});
    clipboard.setData(rtf(text), "text/rtf");
    clipboard.setData(html(text), "text/html");
    clipboard.setText(text.plainText());
}

}  // namespace kelvane
