// Plain text of Office Open XML documents (docx, xlsx, pptx) and OpenDocument text, and
// the preview PDF that iWork documents carry. The container is read in place (no work
// folder), its XML parts go through an event-driven reader with DTDs refused, and the
// text is assembled with fixed separators. Stateless; concurrent calls share nothing.
#pragma once

#include "KelvaneCore/extraction/TextBudget.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>

namespace kelvane {

class ZipContainer;

struct OfficeTextExtractor {
    //! The text of one document is at most the text budget …
    static constexpr std::uint64_t maxTextBytes = textbudget::maximumTextBytes;
    //! … and at most this many times what its container unpacks to.
    static constexpr std::uint64_t maxTextPerUnpackedByte = 16;
    //! An iWork preview is a PDF of at most this many bytes; a larger one, or one that is
    //! no PDF, is no preview.
    static constexpr std::uint64_t maxPreviewBytes = 128ULL << 20;

    //! The document's text, never empty. The extension (any case) chooses the reader:
    //! "xlsx", "pptx", "docx", anything else OpenDocument. A text past the budget above is
    //! cut there, with one warning in the log. Throws the store error "No readable text
    //! found in the document." for an unreadable or refused container, a missing main
    //! part or an empty result, and ZipContainer::SizeCapExceeded for a container that
    //! unpacks (or says it unpacks) past the cap.
    static std::string extractText(const std::filesystem::path& file);
    //! Whether `error` is that store error of `extractText`: the file gave no text.
    static bool foundNoText(const std::exception& error);

    //! A copy of the iWork document's preview PDF, "iwork-<UUID>.pdf" in the private
    //! temporary folder; the caller owns and removes it. `document` is a single file (a
    //! ZIP container, whose preview is unpacked straight into the copy) or a package
    //! folder; inside a folder no link is followed. Throws
    //! the store error "This iWork document contains no preview – please export it as
    //! PDF and add that.", the container error above, or a file-system error.
    static std::filesystem::path embeddedPreviewPDF(const std::filesystem::path& document);

    //! The workbook's lines "Sheet!A1: value", within the budget; never fails.
    static std::string xlsxText(ZipContainer& container);
    //! The Word document's text as `document.xml` has it (line feeds not yet collapsed),
    //! within the budget; never fails.
    static std::string docxText(ZipContainer& container);
    //! The slides' texts in slide order, one empty line between them, within the
    //! budget; never fails.
    static std::string pptxText(ZipContainer& container);

    OfficeTextExtractor() = delete;
};

}  // namespace kelvane
