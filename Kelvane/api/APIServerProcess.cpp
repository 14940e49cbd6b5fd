// POST "/process" (and the bare "/"): what the application reads from one PDF or image,
// its text, codes, type and tags, a proposed name, for images descriptions, and the
// document type's fields. Nothing is stored; the request is only recorded in the log.
#include "Kelvane/api/APIRequestBodies.h"
#include "Kelvane/api/APIServer.h"
#include "Kelvane/api/CaptureText.h"
#include "Kelvane/api/HTTPText.h"
#include "Kelvane/models/LLMClient.h"
#include "Kelvane/processing/DataAnalysis.h"
#include "Kelvane/processing/DocumentTexts.h"
#include "KelvaneCore/documents/DocumentExtractor.h"
#include "KelvaneCore/documents/Formularraster.h"
#include "KelvaneCore/drafts/DraftText.h"
#include "KelvaneCore/extraction/OCRService.h"
#include "KelvaneCore/services/FileSizeText.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/RequestContext.h"
#include "KelvaneCore/store/VaultCrypto.h"

namespace kelvane {
namespace {

// Reads one uploaded file and answers with what the analysis found in it. handleProcess brings a
// raw body or a decoded request record into one ProcessInput, enters it in the log and hands the
// work to adminDetached. There the PDF or image branch fills the JSON answer, and extractInto adds
// the type's fields if it can. Failures of the analysis end the request through
// sendAnalysisFailure, while a failed extraction only leaves a note. Between the long steps the
// work checks whether the client has left.
constexpr std::string_view emptyBody =
    "The body is empty \xE2\x80\x93 send the file bytes, e.g. curl --data-binary @file.pdf.";
constexpr std::string_view middleDot = " \xC2\xB7 ";

//! One request as the work needs it, whichever form it came in.
struct ProcessInput {
    std::string path;
    Data file;
    std::string mimeType;
    std::optional<std::string> filename;
    std::optional<bool> extract;
    std::optional<std::string> documentType;
    // True unless the request says otherwise; only the PDF branch reads it, as image answers carry
    // no file data.
    bool includeData = true;
    std::optional<std::string> prompt;
    std::optional<std::string> project;
};

// Settings given through the log's environment come first; the standard store stands in only when
// there are none.
SettingsStore& requestSettings() {
    SettingsStore* settings = APIRequestLog::environment().settings;
    return settings ? *settings : SettingsStore::standard();
}

void extractInto(nlohmann::json& answer, const APIServer::ConnectionPtr& connection,
                 const std::function<std::optional<JudgedFields>(const DocumentExtractor::Receiver&)>& run) {
    try {
        // The receiver copies the connection pointer, so the connection lives as long as the
        // receiver does, and the extraction's record joins this request's log entry.
        auto fields = run([connection](const DocumentExtractor::Protokoll& protokoll) {
            APIServer::protokollErgaenzung(*connection, protokoll);
        });
        // No fields is not an error: the answer then has neither "extraction" nor
        // "extractionError".
        if (fields) answer["extraction"] = fields->json();
    } catch (const std::exception& error) {
        // The text and tags already in the answer are worth sending without the fields, so the
        // failure is caught here and the reply still goes out as a success.
        const std::string text = APIServer::errorText(error);
        LogManager::shared().log("API: Detail extraction failed: " + text, LogLevel::warning);
        answer["extractionError"] = text;
    }
}

// What the readers refuse is the file's fault, as at /ocr: bytes that are no PDF, or a file
// in which no text is found. Anything else is the model's or this server's.
void sendAnalysisFailure(const APIServer::ConnectionPtr& connection, const std::exception& error) {
    // Recognition stopped between pages because its client left is answered as that leaving.
    if (const auto* ocr = dynamic_cast<const OCRError*>(&error);
        ocr && ocr->kind() == OCRError::Case::stopped && capture::answeredAsLeft(connection))
        return;
    if (const auto* reading = dynamic_cast<const ProcessingError*>(&error)) {
        // Bytes that cannot be loaded as a PDF give 400; other reading errors give 422 with their
        // own text, since the request was well formed but its file yields nothing.
        if (reading->kind() == ProcessingError::Case::pdfLoadFailed)
            return APIServer::sendJSON(connection, 400, "Bad Request", {{"error", "The PDF could not be read."}});
        return APIServer::sendJSON(connection, 422, "Unprocessable Entity", {{"error", APIServer::errorText(error)}});
    }
    // Model errors get the status the other routes use, and a busy model's Retry-After travels
    // along in the headers.
    const auto failure = APIServer::modelFailureOf(error);
    APIServer::sendJSON(connection, failure.status, failure.reason, {{"error", APIServer::errorText(error)}},
                        failure.headers);
}

}  // namespace

void APIServer::handleProcess(const ParsedRequest& request, const ConnectionPtr& connection) {
    const std::string& path = request.path;
    const Headers& headers = request.headers;
    std::string contentType;
    if (auto it = headers.find("content-type"); it != headers.end()) contentType = it->second;
    // Parameters after the semicolon are cut and the case is levelled: "Application/PDF; name=x"
    // is compared as "application/pdf". Without a semicolon the whole value is kept.
    contentType =
        drafttext::lowercased(http::trimBlanks(std::string_view(contentType).substr(0, contentType.find(';'))));

    ProcessInput input;
    input.path = path;
    std::optional<bool> includeDataKey;
    // Here the body is the file itself, so its name, type and wishes can come only from the query.
    // Any other content type, a missing one included, takes the branch below.
    if (contentType == "application/pdf" || contentType.starts_with("image/")) {
        if (request.body.empty()) {
            // The refused request is logged before it is answered, so an empty upload also leaves
            // an entry.
            protokolliere(connection, path,
                          "POST " + path + std::string(middleDot) + contentType + std::string(middleDot) + "0 Bytes",
                          headers, std::nullopt, queryValue(request.query, "project"), std::nullopt);
            sendJSON(connection, 400, "Bad Request", {{"error", emptyBody}});
            return;
        }
        input.file = request.body;
        input.mimeType = contentType;
        input.filename = queryValue(request.query, "filename");
        input.extract = boolFlag(queryValue(request.query, "extract"));
        input.documentType = queryValue(request.query, "documentType");
        input.prompt = queryValue(request.query, "prompt");
        input.project = queryValue(request.query, "project");
    } else {
        auto body = APIRequest::decode(request.body);
        std::optional<Data> bytes;
        if (body) bytes = decodeLenientBase64(body->data);
        // body and bytes are used unchecked after this, so the block rests on a refusal being
        // given whenever either is missing.
        if (const auto refusal = refusalOfFileData(bytes, body ? body->data : "", APIRequest::failureMessage)) {
            protokolliere(connection, path, protokollFrageUnlesbar(request.body, {"mimeType", "data"}), headers,
                          std::nullopt, std::nullopt, std::nullopt);
            sendJSON(connection, 400, "Bad Request", {{"error", *refusal}});
            return;
        }
        input.file = std::move(*bytes);
        input.mimeType = body->mimeType;
        input.filename = body->filename;
        input.extract = body->extract;
        input.documentType = body->documentType;
        input.prompt = body->prompt;
        input.project = body->project;
        // Kept apart from the input because the query may still overrule it.
        includeDataKey = body->includeData;
    }
    // The query wins over the body; "data" over "includeData" once it is present at all.
    const auto flag = request.query.count("data") ? boolFlag(queryValue(request.query, "data"))
                                                  : boolFlag(queryValue(request.query, "includeData"));
    // Three steps: the query's flag, then the body's key, then true. A query value that boolFlag
    // cannot read falls through to the next step.
    input.includeData = flag.value_or(includeDataKey.value_or(true));

    const std::string displayName = input.filename.value_or("(unnamed)");
    LogManager::shared().log("API request received: " + displayName + ", " + input.mimeType + ", " +
                                 std::to_string(input.file.size()) + " bytes.",
                             LogLevel::info);
    std::vector<std::string> question = {displayName, input.mimeType, fileSizeText(input.file.size())};
    if (input.documentType && !input.documentType->empty()) question.push_back(*input.documentType);
    // Must come before the work is started, because input is moved into it there. The entry
    // returned also brings the stop signal that the work needs.
    auto registered = protokolliere(connection, path, drafttext::joined(question, std::string(middleDot)), headers,
                                    std::nullopt, input.project, Anhang{input.file, input.filename, input.mimeType});

    // The work owns its input and shares the connection, so it does not depend on the caller's
    // request still being there when it runs.
    adminDetached(connection, [connection, input = std::move(input), stop = registered.stop](APIServer&) {
        // The request's own counter: only this request's model calls add to it.
        RequestContext context;
        // The stop signal must be in the context before the binding makes it the current one. The
        // binding is declared after the context and so ends before it.
        context.stop = stop;
        RequestContext::Binding binding(context);
        SettingsStore& settings = requestSettings();
        const ModelCalls::Services services{settings, LogManager::shared(), LLMClient::shared()};
        // The type in a decoded record is as the client wrote it, so it is lowered here:
        // "Image/PNG" passes as "image/png".
        const std::string mimeType = drafttext::lowercased(input.mimeType);
        const bool isPDF = mimeType == "application/pdf" || mimeType.ends_with("/pdf");
        // Reached by the record form alone, as a raw body got this far only with a PDF or image
        // type.
        if (!isPDF && !mimeType.starts_with("image/")) {
            sendJSON(connection, 415, "Unsupported Media Type",
                     {{"error", "Only application/pdf and image/* are supported."}});
            return;
        }

        // Queued behind other work, its client may be gone before it starts.
        if (capture::answeredAsLeft(connection)) return;
        nlohmann::json answer;
        std::string sentName;
        if (isPDF) {
            PDFAnalysisResult result;
            try {
                result = DataAnalysis::analyzePDF(services, context, input.file, input.documentType);
            } catch (const std::exception& error) {
                sendAnalysisFailure(connection, error);
                return;
            }
            // The type is given as "application/pdf" even when the caller wrote another that ends
            // in "/pdf", and the size is that of the file the analysis returned.
            answer = {{"text", result.text},
                      {"tags", result.tags},
                      {"barcodes", barcodesJSON(result.barcodes)},
                      {"mimeType", "application/pdf"},
                      {"bytes", result.pdfData.size()}};
            // Base64 makes 4 characters of 3 bytes, so the file adds about a third more than its
            // size; a caller can switch it off.
            if (input.includeData) answer["data"] = base64Encode(result.pdfData);
            if (result.filename) answer["filename"] = *result.filename;
            if (result.documentType) answer["documentType"] = *result.documentType;
            if (result.modelNote) answer["modelUnavailable"] = *result.modelNote;
            addUnread(answer, result.unread);
            // A naming call stopped by the client's leaving is no note to answer with.
            if (capture::answeredAsLeft(connection)) return;
            // Runs unless the caller declined it or the analysis left a note about the model.
            if (!result.modelNote && input.extract.value_or(true))
                extractInto(answer, connection, [&](const DocumentExtractor::Receiver& protokoll) {
                    // No image goes along: where the image branch passes its file, this one passes
                    // nothing, so the extraction has the text and barcodes to work with.
                    return DocumentExtractor::extract(result.documentType, result.text, result.barcodes, std::nullopt,
                                                      "image/jpeg", std::nullopt, false, protokoll, settings);
                });
            // For the closing log line only: the proposed name, else the document type, else
            // "PDF".
            sentName = result.filename.value_or(result.documentType.value_or("PDF"));
        } else {
            ImageAnalysisResult result;
            try {
                result = DataAnalysis::analyzeImage(services, context, input.file, mimeType, input.documentType,
                                                    input.extract.value_or(true), input.prompt);
            } catch (const std::exception& error) {
                sendAnalysisFailure(connection, error);
                return;
            }
            if (capture::answeredAsLeft(connection)) return;
            // "text" is the refined reading if there is one, otherwise the recognised text.
            // "textOCR" always holds the recognised text, so a client can compare the two.
            answer = {{"text", result.refinedText.value_or(result.ocrText)},
                      {"textOCR", result.ocrText},
                      {"barcodes", barcodesJSON(result.barcodes)}};
            // A name that did not come from the model is kept out of the answer, though the log
            // line below still uses it.
            if (result.namedByModel) answer["filename"] = result.filename;
            const auto raster = Formularraster::zeilen(input.file, OCRService::defaultLanguages());
            // Fewer than two rows show no arrangement worth passing on, so the key is then left
            // out.
            if (raster.size() >= 2) answer["textByPosition"] = Formularraster::alsText(raster, false);
            // The pairs point at the result's optional fields: one star reaches the optional, the
            // second its text. Empty ones give no key, so clients must expect them to be absent.
            for (auto [key, value] :
                 {std::pair{"description", &result.description},
                  std::pair{"descriptionShort", &result.descriptionShort},
                  std::pair{"descriptionLong", &result.descriptionLong},
                  std::pair{"visionUnavailable", &result.visionNote}, std::pair{"documentType", &result.documentType}})
                if (*value) answer[key] = **value;
            if (result.metadata.is_object() && !result.metadata.empty()) answer["metadata"] = result.metadata;
            if (!result.numbersNotInOCR.empty()) answer["numbersNotInOCR"] = result.numbersNotInOCR;
            if (!result.tags.empty()) answer["tags"] = result.tags;
            // Images need a name from the model as the sign to go on, where the PDF branch looks
            // for the missing note.
            if (input.extract.value_or(true) && result.namedByModel)
                extractInto(answer, connection, [&](const DocumentExtractor::Receiver& protokoll) {
                    // The extraction gets the image itself and the recognised text beside the
                    // composed one.
                    return DocumentExtractor::extract(result.documentType, extraktionsText(result), result.barcodes,
                                                      input.file, mimeType, result.ocrText, false, protokoll, settings);
                });
            sentName = result.filename;
        }

        // A type the caller named that names none of the types is said, not passed over.
        if (auto unknown = unknownDocumentType(input.documentType, settings))
            answer["documentTypeUnknown"] = std::move(*unknown);
        // Read after analysis and extraction have both ended, so what either added to this context
        // is counted; with nothing seen, the log entry gets no figures.
        if (auto stand = LLMClient::TokenZaehler::stand(context); stand.gesehen)
            protokollErgaenzung(*connection, std::make_pair<std::int64_t, std::int64_t>(stand.rein, stand.raus));
        // Success is logged only if the answer was really given to a client still there.
        if (capture::answerUnlessLeft(connection, answer))
            LogManager::shared().log("API response sent: " + sentName, LogLevel::success);
    });
}

}  // namespace kelvane
