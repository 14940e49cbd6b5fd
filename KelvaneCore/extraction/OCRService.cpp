/*
 * Each PDF page is first tried through its own text layer and goes through render, recognizeText
 * and recognisedOr only when layerOf finds too little there; pageTexts and makeSearchablePDF both
 * follow this path. A PageWork passed by reference decides in admit whether a page is begun and
 * whether it may be rendered, and collects the refused pages for unreadText. Handing the same
 * PageWork to the text and the barcode pass makes them share one clock, while their rendering
 * counts stay separate. makeSearchablePDF also turns the observations into text runs, overlays
 * them on the input's bytes and returns the copy only after verifyIntegrity has passed.
 */
#include "KelvaneCore/extraction/OCRService.h"

#include "KelvaneCore/extraction/Lesesprachen.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/RequestContext.h"
#include "KelvaneCore/services/Plural.h"
#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/services/TextUnits.h"
#include "platform/ocr/BarcodeReader.h"
#include "platform/ocr/OcrImageDecoder.h"

#include <unicode/uchar.h>

#include <cmath>
#include <cstdio>

namespace kelvane {

namespace {

// Each page is long work: the request it runs for is asked before every one, so a client
// that left (or a stop from the window) ends it at the next page.
void throwIfStopped() {
    // Work that runs without a bound request is not stopped here; the check simply passes.
    if (const RequestContext* context = RequestContext::bound(); context && context->stop.stop_requested())
        throw OCRError::stopped();
}

bool isWhitespaceOrNewline(UChar32 c) {
    return u_isUWhiteSpace(c) || c == 0x85;
}

// An observation without a candidate adds no line at all, not even an empty one. The flag, rather
// than a test for empty output, keeps the line break after a first candidate that is itself empty.
std::string joinedCandidates(const std::vector<platform::TextObservation>& observations) {
    std::string out;
    bool first = true;
    for (const auto& observation : observations) {
        const std::string* candidate = observation.topCandidate();
        if (!candidate) continue;
        if (!first) out += "\n";
        out += *candidate;
        first = false;
    }
    return out;
}

// The values go through C varargs, so they must match the pattern exactly and strings must be
// passed as c_str(). Output longer than 511 characters is cut off, not overrun.
std::string format(const char* pattern, auto... values) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, pattern, values...);
    return buffer;
}

// A page's trimmed text layer and whether it stands as the page's text.
struct Layer {
    std::string text;
    bool kept = false;
};

// Trimming comes before counting, so blank padding cannot lift a page over the threshold. With the
// threshold at 9, a layer of 9 characters leads to recognition and one of 10 is kept. The short
// text stays in the result because recognisedOr may still need it.
Layer layerOf(const platform::PdfDocument& document, int page) {
    Layer layer{trimmedEnds(document.pageText(page).value_or(""), isWhitespaceOrNewline)};
    layer.kept = graphemeCount(layer.text) > OCRService::textLayerThreshold;
    return layer;
}

// What recognition found on a page; where it found nothing, the few characters of its layer.
OCRService::PageText recognisedOr(std::string recognised, Layer layer) {
    // Recognised text of nothing but white space counts as nothing found, but text that is used is
    // handed on untrimmed. When both sides are empty the page is still reported as vision with
    // empty text.
    if (!trimmedEnds(recognised, isWhitespaceOrNewline).empty() || layer.text.empty())
        return {std::move(recognised), OCRService::TextSource::vision};
    return {std::move(layer.text), OCRService::TextSource::pdf};
}

void logRecognised(int page, int count, std::size_t blocks) {
    LogManager::shared().log(format("OCR page %d/%d: %s recognized.", page + 1, count,
                                    counted(static_cast<long long>(blocks), "text block", "text blocks").c_str()),
                             LogLevel::info);
}

}  // namespace

// The time budget runs from construction, not from the first page, so the object should be made
// right before the reading starts.
OCRService::PageWork::PageWork() : start_(std::chrono::steady_clock::now()) {}

// The budget is stored twice: pages_ is what admit compares against, unread_.pages travels with
// the result so that unreadText can name the same number.
OCRService::PageWork::PageWork(int pages) : PageWork() {
    pages_ = pages;
    unread_.pages = pages;
}

OCRService::PageWork OCRService::PageWork::everyPage() {
    PageWork work;
    work.bounded_ = false;
    return work;
}

// Callers that may not need a rendering ask twice for a page: first with renders false, which
// tests only the time, then with renders true once a rendering is certain. That way pages with a
// usable text layer use up none of the page budget. Time is tested only here, so a page already
// begun runs to its end.
bool OCRService::PageWork::admit(int page, Kind kind, bool renders) {
    if (!bounded_) return true;
    if (std::chrono::steady_clock::now() - start_ >= timeBudget) {
        leaveOut(page, kind, Reason::timeBudget);
        return false;
    }
    if (!renders) return true;
    // The enum value is the index, so rendered_ needs one slot for each Kind; a new Kind requires
    // a larger array.
    int& count = rendered_[static_cast<std::size_t>(kind)];
    if (count >= pages_) {
        leaveOut(page, kind, Reason::pageBudget);
        return false;
    }
    ++count;
    return true;
}

// Consecutive pages are merged into one range: leaving out the 0-based pages 4, 5, 6 and 8 gives
// {5,7} and {9,9}. This relies on pages being refused in ascending order and once per kind; a
// repeated page would open a second range. The first reason stays even if the other budget runs
// out later.
void OCRService::PageWork::leaveOut(int page, Kind kind, Reason reason) {
    if (!unread_.reason) unread_.reason = reason;
    auto& ranges = kind == Kind::text ? unread_.text : unread_.barcodes;
    const int number = page + 1;
    if (!ranges.empty() && ranges.back().second + 1 == number)
        ranges.back().second = number;
    else
        ranges.push_back({number, number});
}

std::string unreadSentence(OCRService::PageWork::Reason reason, int pages) {
    if (reason == OCRService::PageWork::Reason::timeBudget)
        return "A document's pages are read for at most " + std::to_string(OCRService::PageWork::timeBudget.count()) +
               " seconds.";
    return "A document's pages are rendered at most " + std::to_string(pages) +
           " times for its text and as often for its barcodes.";
}

// A range of one page is written as a single number, so {3,3} and {5,9} become "3, 5-9".
std::string rangesText(const std::vector<OCRService::PageWork::Range>& ranges) {
    std::string text;
    for (const auto& [first, last] : ranges) {
        if (!text.empty()) text += ", ";
        text += std::to_string(first);
        if (last != first) text += "-" + std::to_string(last);
    }
    return text;
}

std::string unreadText(const OCRService::PageWork::Unread& unread) {
    if (unread.empty()) return "";
    std::string left;
    if (!unread.text.empty()) left += "text of pages " + rangesText(unread.text);
    // The std::string conversion is needed because the conditional yields a plain character
    // pointer, and two such pointers cannot be added.
    if (!unread.barcodes.empty())
        left += (left.empty() ? "" : "; ") + std::string("barcodes of pages ") + rangesText(unread.barcodes);
    return "Left unread: " + left + ". " +
           unreadSentence(unread.reason.value_or(OCRService::PageWork::Reason::pageBudget), unread.pages);
}

std::string_view rawValue(OCRService::TextSource source) {
    return source == OCRService::TextSource::vision ? "vision" : "pdf";
}

std::vector<std::string> OCRService::defaultLanguages() {
    return Lesesprachen::vorgabe();
}

void OCRService::richteEin(platform::TextRecognitionRequest& request, const std::vector<std::string>& languages,
                           bool fast) {
    Lesesprachen::richteEin(request, languages, fast);
}

// Recognition errors are not caught here and reach the caller as they are.
std::vector<platform::TextObservation> OCRService::recognizeText(const platform::OcrBitmap& image,
                                                                 const std::vector<std::string>& languages, bool fast) {
    platform::TextRecognitionRequest request;
    Lesesprachen::richteEin(request, languages, fast);
    return platform::TextRecognizer::perform(request, image);
}

std::string OCRService::recognizeTextString(const std::filesystem::path& imageFile,
                                            const std::vector<std::string>& languages, bool fast) {
    auto image = platform::OcrImageDecoder::decodeFirstImage(imageFile);
    if (!image) throw OCRError::imageLoadFailed();
    return joinedCandidates(recognizeText(*image, languages, fast));
}

std::string OCRService::recognizeTextString(const Data& imageData, const std::vector<std::string>& languages,
                                            bool fast) {
    auto image = platform::OcrImageDecoder::decodeFirstImage(imageData);
    if (!image) throw OCRError::imageLoadFailed();
    return joinedCandidates(recognizeText(*image, languages, fast));
}

// A page without a media box gives 0 by 0. The absolute values accept boxes whose corners are
// given in reverse order.
OCRService::Size OCRService::displaySize(const platform::PdfDocument& document, int page) {
    auto box = document.mediaBox(page);
    if (!box) return {};
    Size size{std::abs(box->width), std::abs(box->height)};
    // The remainder of a negative angle is negative in C++, hence the correction: -90 becomes 270,
    // and a 595 by 842 page is reported as 842 by 595.
    int rotation = document.rotation(page) % 360;
    if (rotation < 0) rotation += 360;
    if (rotation == 90 || rotation == 270) std::swap(size.width, size.height);
    return size;
}

// The scale turns points into pixels at 300 dpi, so a page 595 points wide becomes about 2479
// pixels wide. The pixel buffer is moved, not copied.
std::optional<platform::OcrBitmap> OCRService::render(const platform::PdfDocument& document, int page) {
    auto image = document.render(page, renderScale);
    if (!image) return std::nullopt;
    return platform::OcrBitmap{image->width, image->height, std::move(image->pixels)};
}

// The page must be checked first, since a missing page would otherwise look like one with an empty
// layer and be reported as needing recognition.
bool OCRService::needsRecognition(const platform::PdfDocument& document, int page) {
    return document.hasPage(page) && !layerOf(document, page).kept;
}

bool OCRService::needsRecognition(const platform::PdfDocument& document) {
    for (int i = 0; i < document.pageCount(); ++i)
        if (needsRecognition(document, i)) return true;
    return false;
}

std::vector<OCRService::PageText> OCRService::pageTexts(const platform::PdfDocument& document,
                                                        const std::vector<std::string>& languages, bool fast) {
    PageWork work;
    return pageTexts(document, languages, fast, work);
}

std::vector<OCRService::PageText> OCRService::pageTexts(const platform::PdfDocument& document,
                                                        const std::vector<std::string>& languages, bool fast,
                                                        PageWork& work) {
    std::vector<PageText> pages;
    const int count = document.pageCount();
    for (int i = 0; i < count; ++i) {
        throwIfStopped();
        // A missing or refused page still gets an entry, so that index i in the result remains
        // page i. The order of the test matters: a missing page never reaches admit and is
        // therefore not listed as left unread.
        if (!document.hasPage(i) || !work.admit(i, PageWork::Kind::text, false)) {
            pages.push_back({"", TextSource::pdf});
            continue;
        }
        Layer layer = layerOf(document, i);
        if (layer.kept) {
            pages.push_back({std::move(layer.text), TextSource::pdf});
            continue;
        }
        // Only pages about to be rendered get this far. If the page budget is used up, the few
        // characters of the layer stand as the page's text and the page is noted as unread.
        if (!work.admit(i, PageWork::Kind::text, true)) {
            pages.push_back({std::move(layer.text), TextSource::pdf});
            continue;
        }
        auto image = render(document, i);
        // A failed rendering has already been counted by admit. Passing empty recognised text lets
        // the short layer stand if there is one.
        if (!image) {
            pages.push_back(recognisedOr("", std::move(layer)));
            continue;
        }
        const auto observations = recognizeText(*image, languages, fast);
        logRecognised(i, count, observations.size());
        pages.push_back(recognisedOr(joinedCandidates(observations), std::move(layer)));
    }
    return pages;
}

std::string OCRService::joinedText(const std::vector<PageText>& pages) {
    std::string text;
    for (const auto& page : pages)
        if (!page.text.empty()) text += page.text + "\n";
    return text;
}

std::string OCRService::documentText(const platform::PdfDocument& document) {
    return joinedText(pageTexts(document, Lesesprachen::vorgabe(), false));
}

std::string OCRService::recognisedText(const std::vector<PageText>& pages) {
    std::string text;
    for (const auto& page : pages)
        if (page.source == TextSource::vision && !page.text.empty()) text += page.text + "\n";
    return text;
}

// Codes with an empty payload are dropped. The 18 erased characters are the length of the searched
// prefix, so "VNBarcodeSymbologyQR" becomes "QR"; the two must be changed together.
std::vector<OCRService::Barcode> OCRService::detectBarcodes(const platform::OcrBitmap& image) {
    std::vector<Barcode> out;
    for (auto& code : platform::BarcodeReader::detect(image)) {
        if (code.payload.empty()) continue;
        std::string symbology = code.symbology;
        for (std::size_t at; (at = symbology.find("VNBarcodeSymbology")) != std::string::npos;) symbology.erase(at, 18);
        out.push_back({std::move(symbology), std::move(code.payload)});
    }
    return out;
}

std::vector<BarcodeHit> OCRService::detectBarcodes(const platform::PdfDocument& document) {
    PageWork work;
    return detectBarcodes(document, work);
}

std::vector<BarcodeHit> OCRService::detectBarcodes(const platform::PdfDocument& document, PageWork& work) {
    std::vector<BarcodeHit> hits;
    const int count = document.pageCount();
    for (int i = 0; i < count; ++i) {
        throwIfStopped();
        // Barcodes have no text layer to fall back on, so every page reached here asks for a
        // rendering at once, and this single call tests both time and count.
        if (!document.hasPage(i) || !work.admit(i, PageWork::Kind::barcodes, true)) continue;
        auto image = render(document, i);
        if (!image) continue;
        for (auto& code : detectBarcodes(*image))
            hits.push_back({i + 1, std::move(code.symbology), std::move(code.text)});
    }
    return hits;
}

// An image has no pages of its own, so its hits are all reported as page 1; an undecodable image
// gives an empty list.
std::vector<BarcodeHit> OCRService::detectBarcodes(const Data& imageData) {
    std::vector<BarcodeHit> hits;
    auto image = platform::OcrImageDecoder::decodeFirstImage(imageData);
    if (!image) return hits;
    for (auto& code : detectBarcodes(*image)) hits.push_back({1, std::move(code.symbology), std::move(code.text)});
    return hits;
}

// The observation boxes are fractions of the page, scaled here to points. On a page 842 points
// high, a box height of 0.02 is 16.84 points and gives a font size of about 14.3. The text is
// appended before the size checks, so a line too small to draw is still in it.
std::vector<platform::PdfTextRun> OCRService::textLayerRuns(const std::vector<platform::TextObservation>& observations,
                                                            Size pageSize, std::string& text) {
    std::vector<platform::PdfTextRun> runs;
    for (const auto& observation : observations) {
        const std::string* candidate = observation.topCandidate();
        if (!candidate) continue;
        text += *candidate + "\n";
        const auto& box = observation.boundingBox;
        const double x = box.x * pageSize.width, y = box.y * pageSize.height;
        const double width = box.width * pageSize.width, height = box.height * pageSize.height;
        const double fontSize = height * fontSizeFactor;
        // Written as a negation so that a NaN is skipped as well; a page size of 0 by 0 therefore
        // yields no runs.
        if (!(fontSize > 1)) continue;
        const double lineWidth = platform::PdfTextLayer::lineWidth(*candidate, fontSize);
        if (!(lineWidth > 0)) continue;
        // The last value stretches or squeezes the line to the width of its box: a box 300 points
        // wide over a natural line width of 250 gives 1.2. The check above keeps this division
        // away from zero.
        runs.push_back({*candidate, x, y, fontSize, width / lineWidth});
    }
    return runs;
}

OCRService::SearchablePDF OCRService::makeSearchablePDF(const platform::PdfDocument& document) {
    PageWork work;
    return makeSearchablePDF(document, work);
}

// Both vectors are sized up front and filled by index, so a page skipped with continue keeps an
// empty run list and an empty pdf entry, and the later pages do not shift. The run list must line
// up with the document's pages for the overlay.
OCRService::SearchablePDF OCRService::makeSearchablePDF(const platform::PdfDocument& document, PageWork& work) {
    const int count = document.pageCount();
    std::vector<std::vector<platform::PdfTextRun>> runsPerPage(static_cast<std::size_t>(std::max(count, 0)));
    std::vector<PageText> pages(static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        throwIfStopped();
        if (!document.hasPage(i)) continue;  // the integrity check rejects the result
        auto& page = pages[static_cast<std::size_t>(i)];
        // A page left out is copied as it is, without a layer of recognised text.
        if (!work.admit(i, PageWork::Kind::text, false)) continue;
        Layer layer = layerOf(document, i);
        // A page with its own text layer is copied as it is: an invisible copy of its text
        // would be found and selected twice.
        if (layer.kept) {
            page = {std::move(layer.text), TextSource::pdf};
            continue;
        }
        if (!work.admit(i, PageWork::Kind::text, true)) {
            page = {std::move(layer.text), TextSource::pdf};
            continue;
        }
        // The display size, with rotation applied, is what the fractional boxes are multiplied
        // with in textLayerRuns.
        const Size size = displaySize(document, i);
        auto image = render(document, i);
        if (!image) {  // the page is copied without a text layer
            page = recognisedOr("", std::move(layer));
            continue;
        }
        auto observations = recognizeText(*image, Lesesprachen::vorgabe(), false);
        // Frees the bitmap as soon as recognition is done, before the runs are built.
        image.reset();
        logRecognised(i, count, observations.size());
        std::string lines;
        runsPerPage[static_cast<std::size_t>(i)] = textLayerRuns(observations, size, lines);
        page = recognisedOr(joinedCandidates(observations), std::move(layer));
    }

    Data data;
    try {
        // The overlay works from the input's bytes and returns new data. Only its own error type
        // is translated; other exceptions pass through.
        data = platform::PdfTextLayer::overlay(document.bytes(), runsPerPage);
    } catch (const platform::PdfTextLayerError&) {
        throw OCRError::pdfContextFailed();
    }
    // Has to come before the return: a copy that fails the check is discarded by the exception and
    // never reaches the caller.
    verifyIntegrity(document, data);
    // Built before the return statement, which moves pages away.
    std::string text = joinedText(pages);
    return {std::move(data), std::move(text), std::move(pages)};
}

// The candidate is opened afresh from its bytes, so what is tested is the finished file. Page
// count, presence and display size are compared, not the content of the pages.
void OCRService::verifyIntegrity(const platform::PdfDocument& original, const Data& candidate) {
    auto result = platform::PdfDocument::open(candidate);
    if (!result || result->isLocked()) throw OCRError::integrityCheckFailed();
    const int count = original.pageCount();
    if (result->pageCount() != count) throw OCRError::integrityCheckFailed();
    for (int i = 0; i < count; ++i) {
        // A page missing from the original fails the check too, since there is no size to compare
        // with.
        if (!original.hasPage(i) || !result->hasPage(i)) throw OCRError::integrityCheckFailed();
        const Size before = displaySize(original, i), after = displaySize(*result, i);
        // A difference of exactly the tolerance still passes. For the log message the sizes are
        // cut to whole points, so 595.2 against 596.9 appears as 595 and 596.
        if (std::abs(before.width - after.width) > pageSizeTolerance ||
            std::abs(before.height - after.height) > pageSizeTolerance) {
            LogManager::shared().log(
                format("Integrity check: page %d differs (original %d\u00D7%d, result %d\u00D7%d).", i + 1,
                       static_cast<int>(before.width), static_cast<int>(before.height), static_cast<int>(after.width),
                       static_cast<int>(after.height)),
                LogLevel::error);
            throw OCRError::integrityCheckFailed();
        }
    }
}

}  // namespace kelvane
