// A draft, given as its title and sections, as a Word, PDF or Markdown file, as formatted
// text for copying, and its title as a file name. One formatted value (`attributed`) is the
// source of the preview, the clipboard, Word and PDF, so all carry the same text and
// formatting: title 20 pt bold, headings 15 pt (semibold, written bold: neither the font nor
// Word or RTF has that weight), texts 12 pt with line height 1.15, all in one family.
// A text's Markdown headings, list items and inline emphasis are read. Stateless; PDF needs the renderer the GUI
// installs (Kelvane/drafts/ui).
#pragma once

#include "KelvaneCore/services/Error.h"
#include "KelvaneCore/store/KBDraftRecords.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

namespace platform {
class Clipboard;
}

class DraftExportError : public Error {
public:
    enum class Case { pdfNotWritten, fileNotWritten };
    static DraftExportError pdfNotWritten() {
        return DraftExportError(Case::pdfNotWritten, "The PDF could not be written.");
    }
    static DraftExportError fileNotWritten() {
        return DraftExportError(Case::fileNotWritten, "The file could not be written.");
    }
    Case kind() const { return case_; }

private:
    DraftExportError(Case c, std::string sentence) : Error(std::move(sentence)), case_(c) {}
    Case case_;
};

struct DraftExport {
    enum class Format { docx, pdf, markdown };
    static std::string_view rawValue(Format format);
    //! Exact raw values only ("md" is none).
    static std::optional<Format> formatFromRaw(std::string_view text);
    static const std::vector<Format>& allFormats();
    //! The MIME type (the save dialog's type).
    static std::string contentType(Format format);
    //! The save dialog's name filter, "Word document (*.docx)".
    static std::string nameFilter(Format format);
    //! "docx", "pdf", "md".
    static std::string fileExtension(Format format);

    static constexpr const char* fontFamily = "DejaVu Sans";

    enum class Weight { regular, semibold, bold };
    //! A piece of a line with its inline emphasis.
    struct Run {
        std::string text;
        bool bold = false;
        bool italic = false;
        bool code = false;
        bool operator==(const Run&) const = default;
    };
    //! A line's inline Markdown as the editor shows it: "**bold**" or "__bold__", "*italic*" or
    //! "_italic_" (underscores only at word edges), "`code`" taken literally, and "\*" a plain
    //! mark. Marks without their partner stay as typed.
    static std::vector<Run> runs(std::string_view line);
    static constexpr const char* codeFontFamily = "DejaVu Sans Mono";

    //! One line of the formatted text with its style; sizes and spacing in points.
    struct Paragraph {
        std::string text;
        double size = 12;
        Weight weight = Weight::regular;
        double spaceBefore = 0;
        double spaceAfter = 0;
        double lineHeight = 1;
        //! 1 for the title, 2 for a section heading, 0 for text: Word's "Heading 1" and
        //! "Heading 2", and a heading never ends a PDF page.
        int level = 0;
        enum class List { none, bullet, number };
        //! A list item ("- ", "* ", "+ " or "1. " in the text): Word's "List Bullet" and
        //! "List Number"; `text` is the item without its marker.
        List list = List::none;
        //! The item's marker as the PDF, RTF and HTML show it: "•" or the number as written ("2.").
        std::string marker = {};
        //! `text` (its emphasis marks read) after its marker, as it is shown where no list
        //! style numbers it.
        std::string shownText() const;
        //! The same as runs: the marker first, then the text's own.
        std::vector<Run> shownRuns() const;
        bool operator==(const Paragraph&) const = default;
    };
    struct Formatted {
        //! The draft's title: the document title of every file made from it.
        std::string title;
        std::vector<Paragraph> paragraphs;
        //! Every paragraph's text followed by "\n".
        std::string plainText() const;
        bool operator==(const Formatted&) const = default;
    };

    //! "# title", then "## heading" and the trimmed text of each section, an empty line between. A
    //! first heading (or first line) the title was taken from is the title, printed once.
    static std::string markdown(const std::string& title, const std::vector<KBDraftSection>& sections);
    //! Title, non-empty headings and non-blank (trimmed) texts, one paragraph per line; blank
    //! lines only separate paragraphs and give none. Invalid UTF-8 becomes U+FFFD. The title is
    //! printed once, as in markdown().
    static Formatted attributed(const std::string& title, const std::vector<KBDraftSection>& sections);

    //! The file's bytes. Throws DraftExportError (PDF without a renderer or when rendering failed).
    static std::string data(const std::string& title, const std::vector<KBDraftSection>& sections, Format format);
    //! The bytes written with an atomic save, so a failed export leaves an existing file whole.
    static void write(const std::string& title, const std::vector<KBDraftSection>& sections, Format format,
                      const std::filesystem::path& file);
    //! Renders the formatted text as PDF into `file` (atomic save). Throws DraftExportError.
    static void writePDF(const Formatted& text, const std::filesystem::path& file);

    //! An Office Open XML word-processing document; title and headings in the styles
    //! "Heading 1" and "Heading 2", so outlines and tables of contents find them.
    static std::string docx(const Formatted& text);
    static std::string rtf(const Formatted& text);
    //! A whole HTML document, for programs that take formatted text as HTML.
    static std::string html(const Formatted& text);

    //! Renders the formatted text as PDF bytes in memory; throws on failure.
    using PdfRenderer = std::function<std::string(const Formatted& text)>;
    //! The GUI installs its renderer at start (main thread, before the first export).
    static void installPdfRenderer(PdfRenderer renderer);

    //! The title with each of / \ : ? % * | " < > as "-", trimmed, without dots at its end (its
    //! extension's point follows); "Document" when empty.
    static std::string dateiname(std::string_view title);

    //! Clears the clipboard, then puts RTF ("text/rtf"), HTML ("text/html") and the plain text.
    static void copyToClipboard(const std::string& title, const std::vector<KBDraftSection>& sections,
                                platform::Clipboard& clipboard);

    DraftExport() = delete;
};

}  // namespace kelvane
