// The core's one gateway to text recognition, barcode detection and PDF pages. A PDF is
// read page by page from its own text layer or, where a page has (almost) none, from a
// 300 dpi rendering: one rule for every reader, so scanned pages between text pages are
// read too. A scanned PDF becomes searchable through an invisible text layer over its
// scanned pages that is verified against the input before it is handed back. No state: every operation is
// static and synchronous, blocks while pages are rendered and recognised, and may run
// on any thread. Pages are handled strictly one after another, one rendering at a time.
//
// Recognition failures are the recogniser's platform::TextRecognitionError, passed on
// unchanged; the cases of this component are OCRError.
#pragma once

#include "KelvaneCore/extraction/OCRError.h"
#include "KelvaneCore/services/BarcodeHit.h"
#include "KelvaneCore/services/Foundation.h"
#include "platform/ocr/OcrBitmap.h"
#include "platform/ocr/TextRecognizer.h"
#include "platform/pdf/PdfDocument.h"
#include "platform/pdf/PdfTextLayer.h"

#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

struct OCRService {
    //! The per-page work of one reading of a document (its recognition and its barcodes),
    //! bounded: each kind renders at most `pageBudget` pages, and no page is begun once
    //! `timeBudget` has passed since the reading began. The pages left out are kept, so
    //! the answer can name them.
    class PageWork {
    public:
        enum class Kind { text, barcodes };
        enum class Reason { pageBudget, timeBudget };
        static constexpr int pageBudget = 1000;
        static constexpr std::chrono::seconds timeBudget{120};

        //! 1-based first and last page of a run of pages left out.
        using Range = std::pair<int, int>;
        struct Unread {
            std::vector<Range> text;       // pages whose text was not read (or not recognised)
            std::vector<Range> barcodes;   // pages not searched for codes
            std::optional<Reason> reason;  // the budget reached first
            int pages = pageBudget;        // the page budget of the reading
            bool empty() const { return text.empty() && barcodes.empty(); }
            bool operator==(const Unread&) const = default;
        };

        PageWork();
        //! A reading that renders at most `pages` pages of each kind.
        explicit PageWork(int pages);
        //! No budget: every page is done. For an import, which its user sees go on and can stop;
        //! a scanned book left half unrecognised would lose its later pages from the store.
        static PageWork everyPage();
        //! Whether page `page` (0-based) may be done for `kind`, counting it when it is
        //! rendered; otherwise it is noted as left unread.
        bool admit(int page, Kind kind, bool renders);
        const Unread& unread() const { return unread_; }

    private:
        void leaveOut(int page, Kind kind, Reason reason);
        std::chrono::steady_clock::time_point start_;
        bool bounded_ = true;
        int pages_ = pageBudget;
        std::array<int, 2> rendered_{};
        Unread unread_;
    };

    //! Where the text of one page came from.
    enum class TextSource { pdf, vision };

    struct PageText {
        std::string text;
        TextSource source = TextSource::pdf;
        bool operator==(const PageText&) const = default;
    };

    //! A code of one image: symbology name and decoded payload.
    struct Barcode {
        std::string symbology;
        std::string text;
        bool operator==(const Barcode&) const = default;
    };

    struct SearchablePDF {
        Data data;
        std::string text;             // joinedText(pages)
        std::vector<PageText> pages;  // one entry per page, read as pageTexts reads it
    };

    struct Size {
        double width = 0;
        double height = 0;
        bool operator==(const Size&) const = default;
    };

    static constexpr double renderScale = 300.0 / 72.0;
    static constexpr Size defaultPageSize{595, 842};
    static constexpr double fontSizeFactor = 0.85;
    static constexpr std::string_view fontName = "Helvetica";
    static constexpr double pageSizeTolerance = 1.0;
    //! A page whose trimmed text layer holds no more user-perceived characters than this is
    //! read from its rendering: a scan, also one a scanner stamped with a page number.
    static constexpr std::size_t textLayerThreshold = 9;

    //! The same as Lesesprachen::vorgabe().
    static std::vector<std::string> defaultLanguages();
    //! The same as Lesesprachen::richteEin.
    static void richteEin(platform::TextRecognitionRequest& request, const std::vector<std::string>& languages,
                          bool fast);

    //! The recognised lines of one image, in reading order.
    static std::vector<platform::TextObservation> recognizeText(const platform::OcrBitmap& image,
                                                                const std::vector<std::string>& languages, bool fast);
    //! The text of the first image of a file or of image bytes: the top candidates joined
    //! with "\n", not trimmed. Throws OCRError::imageLoadFailed when no image can be read.
    static std::string recognizeTextString(const std::filesystem::path& imageFile,
                                           const std::vector<std::string>& languages, bool fast);
    static std::string recognizeTextString(const Data& imageData, const std::vector<std::string>& languages, bool fast);

    //! Whether the page is read from its rendering under the rule above; a page that cannot
    //! be fetched is not.
    static bool needsRecognition(const platform::PdfDocument& document, int page);
    //! Whether any page of the document is.
    static bool needsRecognition(const platform::PdfDocument& document);

    //! One entry per page, in page order: the trimmed text layer ("pdf"), or the text
    //! recognised in a rendering of a page without one ("vision"); where that finds nothing,
    //! the few characters of the page's layer stand ("pdf"). Asks the bound request before
    //! every page and throws OCRError::stopped once it is stopped.
    static std::vector<PageText> pageTexts(const platform::PdfDocument& document,
                                           const std::vector<std::string>& languages, bool fast);
    static std::vector<PageText> pageTexts(const platform::PdfDocument& document,
                                           const std::vector<std::string>& languages, bool fast, PageWork& work);
    //! The document text of pages: each page's text that is not empty, followed by "\n".
    static std::string joinedText(const std::vector<PageText>& pages);
    //! The joined pageTexts with the default languages at the accurate level: the text of a
    //! PDF for every reader that keeps no searchable copy.
    static std::string documentText(const platform::PdfDocument& document);
    //! The same of the recognised pages only.
    static std::string recognisedText(const std::vector<PageText>& pages);

    //! The page's media-box size as displayed (width and height swapped at 90 and 270 degrees).
    static Size displaySize(const platform::PdfDocument& document, int page);
    //! The page at 300 dpi of its display size; nothing when it cannot be rendered.
    static std::optional<platform::OcrBitmap> render(const platform::PdfDocument& document, int page);

    //! Never fails: unreadable input gives fewer (or no) hits.
    static std::vector<Barcode> detectBarcodes(const platform::OcrBitmap& image);
    static std::vector<BarcodeHit> detectBarcodes(const platform::PdfDocument& document);
    static std::vector<BarcodeHit> detectBarcodes(const platform::PdfDocument& document, PageWork& work);
    static std::vector<BarcodeHit> detectBarcodes(const Data& imageData);

    //! A copy of the document with an invisible text layer over every page that needsRecognition,
    //! recognised with the default languages at the accurate level; the other pages keep
    //! their own layer and get none. The input is never changed. Throws
    //! OCRError::pdfContextFailed, ::integrityCheckFailed or ::stopped, or a recognition error.
    static SearchablePDF makeSearchablePDF(const platform::PdfDocument& document);
    static SearchablePDF makeSearchablePDF(const platform::PdfDocument& document, PageWork& work);

    //! The invisible lines for the observations of one page of `pageSize`, each
    //! recognised line (with "\n") appended to `text` whether drawn or not.
    static std::vector<platform::PdfTextRun> textLayerRuns(const std::vector<platform::TextObservation>& observations,
                                                           Size pageSize, std::string& text);
    //! Throws OCRError::integrityCheckFailed unless `candidate` is a PDF with the same
    //! pages, each within 1 point of the original's display size.
    static void verifyIntegrity(const platform::PdfDocument& original, const Data& candidate);
};

//! "pdf" or "vision".
std::string_view rawValue(OCRService::TextSource source);
//! The sentence of the budget that left pages out (`pages`: the reading's page budget).
std::string unreadSentence(OCRService::PageWork::Reason reason, int pages = OCRService::PageWork::pageBudget);
//! "3", "5-9, 12": the runs of pages.
std::string rangesText(const std::vector<OCRService::PageWork::Range>& ranges);
//! "Left unread: text of pages 1001-1200; barcodes of pages 1001-1200. " and the sentence of
//! the budget; empty when nothing was left out.
std::string unreadText(const OCRService::PageWork::Unread& unread);

}  // namespace kelvane
