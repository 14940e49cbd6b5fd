// POST "/ocr": the text of an image or a PDF page by page, a text layer read as it is and
// only pages without one recognised; optionally the barcodes. No language model.
#include "Kelvane/api/APIRequestBodies.h"
#include "Kelvane/api/APIServer.h"
#include "Kelvane/api/CaptureText.h"
#include "KelvaneCore/drafts/DraftText.h"
#include "KelvaneCore/extraction/OCRError.h"
#include "KelvaneCore/extraction/OCRService.h"
#include "KelvaneCore/services/FileSizeText.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/RequestContext.h"
#include "platform/ocr/TextRecognizer.h"
#include "platform/pdf/PdfDocument.h"
#include "KelvaneCore/services/Plural.h"

#include <algorithm>
#include <chrono>

namespace kelvane {
namespace {

bool startsWithPDF(const Data& bytes) {
    static constexpr std::string_view magic = "%PDF";
    return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
}

nlohmann::json hitsJSON(const std::vector<BarcodeHit>& hits) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& hit : hits) list.push_back({{"page", hit.page}, {"symbology", hit.symbology}, {"text", hit.text}});
    return list;
}

}  // namespace

void APIServer::handleOCR(const Data& body, const Headers& headers, const ConnectionPtr& connection) {
    auto request = OCRRequest::decode(body);
    std::optional<Data> bytes;
    if (request) bytes = decodeLenientBase64(request->data);
    if (const auto refusal = refusalOfFileData(bytes, request ? request->data : "", OCRRequest::failureMessage)) {
        protokolliere(connection, "/ocr", protokollFrageUnlesbar(body, {"data"}), headers, std::nullopt, std::nullopt,
                      std::nullopt);
        sendJSON(connection, 400, "Bad Request", {{"error", *refusal}});
        return;
    }
    const std::string name = request->filename.value_or("(unnamed)");
    LogManager::shared().log("API /ocr request received: " + name + ", " + std::to_string(bytes->size()) + " bytes.",
                             LogLevel::info);
    auto registered = protokolliere(connection, "/ocr", name + " \xC2\xB7 " + fileSizeText(bytes->size()), headers,
                                    std::nullopt, std::nullopt, Anhang{*bytes, request->filename, request->mimeType});
    adminDetached(connection, [connection, request = std::move(*request), bytes = std::move(*bytes),
                               stop = registered.stop](APIServer&) {
        // The recognition asks the request's stop before each page: a client that left ends it.
        RequestContext context;
        context.stop = stop;
        RequestContext::Binding binding(context);
        // Queued behind other work, its client may be gone before it starts.
        if (capture::answeredAsLeft(connection)) return;
        std::vector<std::string> languages;
        if (request.languages) {
            for (const auto& language : *request.languages)
                if (!language.empty()) languages.push_back(language);
        } else {
            languages = OCRService::defaultLanguages();
        }
        const bool fast = request.fast.value_or(false);
        const auto start = std::chrono::steady_clock::now();
        const bool pdfRoute =
            (request.mimeType && drafttext::lowercased(*request.mimeType).find("pdf") != std::string::npos) ||
            startsWithPDF(bytes);
        std::vector<OCRService::PageText> pages;
        // One budget for the document's text and its barcodes.
        OCRService::PageWork work;
        try {
            if (pdfRoute) {
                auto document = platform::PdfDocument::open(bytes);
                if (!document) {
                    sendJSON(connection, 400, "Bad Request", {{"error", "The PDF could not be read."}});
                    return;
                }
                pages = OCRService::pageTexts(*document, languages, fast, work);
            } else {
                pages.push_back(
                    {OCRService::recognizeTextString(bytes, languages, fast), OCRService::TextSource::vision});
            }
        } catch (const platform::LanguageDataMissing& error) {
            // The recogniser has nothing to read with: a service of the computer's is missing.
            sendJSON(connection, 503, "Service Unavailable", {{"error", errorText(error)}});
            return;
        } catch (const OCRError& error) {
            // Stopped between pages: answered as the leaving when the client left (recorded 499).
            if (error.kind() == OCRError::Case::stopped && capture::answeredAsLeft(connection)) return;
            // An image that cannot be decoded, or is larger than is decoded, is the file's fault.
            if (error.kind() == OCRError::Case::imageLoadFailed)
                sendJSON(connection, 422, "Unprocessable Entity", {{"error", errorText(error)}});
            else
                sendJSON(connection, 500, "Internal Server Error", {{"error", errorText(error)}});
            return;
        } catch (const std::exception& error) {
            sendJSON(connection, 500, "Internal Server Error", {{"error", errorText(error)}});
            return;
        }
        nlohmann::json pageList = nlohmann::json::array();
        std::string text;
        std::size_t characters = 0;
        for (std::size_t i = 0; i < pages.size(); ++i) {
            pageList.push_back({{"page", i + 1}, {"text", pages[i].text}, {"source", rawValue(pages[i].source)}});
            if (i) text += "\n\n";
            text += pages[i].text;
            characters += drafttext::length(pages[i].text);
        }
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        // The recognition here is Tesseract's, which is what a client sees as the engine.
        nlohmann::json answer = {{"text", text},          {"pages", pageList},      {"pageCount", pages.size()},
                                 {"engine", "tesseract"}, {"languages", languages}, {"ms", ms}};
        // The barcodes read every page once more: not for a client that is gone.
        if (capture::answeredAsLeft(connection)) return;
        if (request.barcodes.value_or(false)) {
            std::vector<BarcodeHit> hits;
            try {
                if (pdfRoute) {
                    auto document = platform::PdfDocument::open(bytes);
                    hits = document ? OCRService::detectBarcodes(*document, work) : OCRService::detectBarcodes(bytes);
                } else {
                    hits = OCRService::detectBarcodes(bytes);
                }
            } catch (const OCRError& error) {
                if (capture::answeredAsLeft(connection)) return;
                sendJSON(connection, 500, "Internal Server Error", {{"error", errorText(error)}});
                return;
            }
            answer["barcodes"] = hitsJSON(hits);
        }
        addUnread(answer, work.unread());
        if (capture::answerUnlessLeft(connection, answer))
            LogManager::shared().log(
                "API /ocr response sent: " + counted(static_cast<long long>(pages.size()), "page", "pages") + ", " +
                    counted(static_cast<long long>(characters), "character", "characters") + ".",
                LogLevel::success);
    });
}

}  // namespace kelvane
