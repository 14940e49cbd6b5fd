// POST "/extract": fields of a text or a photographed form read by the configured model,
// with a custom prompt, with a document type's prompt, or schema-free by the form's own
// labels; answered as JSON (with a ready document type for a schema-free reading) or as
// a CSV file.
#include "Kelvane/api/APIRequestBodies.h"
#include "Kelvane/api/APIServer.h"
#include "KelvaneCore/services/ModelReply.h"
#include "Kelvane/models/LLMClient.h"
#include "Kelvane/processing/FileProcessor.h"
#include "KelvaneCore/documents/DocumentExtractor.h"
#include "KelvaneCore/documents/Dokumenttypvorschlag.h"
#include "KelvaneCore/drafts/DraftText.h"
#include "KelvaneCore/extraction/OCRService.h"
#include "KelvaneCore/services/CoreJSON.h"
#include "KelvaneCore/services/JudgedFields.h"
#include "KelvaneCore/services/RequestContext.h"
#include "KelvaneCore/services/TextEnds.h"
#include "content/defaults/AppLanguage.h"
#include "content/defaults/LocalizedContent.h"
#include "content/defaults/PromptText.h"
#include "content/defaults/TagRulesStore.h"

namespace kelvane {
namespace {

constexpr std::string_view csvFilename = "extraktion.csv";

struct Outcome {
    std::optional<JudgedFields> extraction;
    std::optional<std::string> typeName;
};

//! The suggestion for a reading no document type prompt stood behind, or none.
std::optional<nlohmann::json> suggestion(const nlohmann::json& extraction, const std::optional<std::string>& typeName,
                                         SettingsStore& settings) {
    auto rule = TagRulesStore::matchRule(typeName ? std::optional<std::string_view>(*typeName) : std::nullopt,
                                         TagRulesStore(settings).load());
    if (rule && rule->extractionPrompt && !rule->extractionPrompt->empty()) return std::nullopt;
    auto rows = Dokumenttypvorschlag::zeilenfelder(extraction);
    auto header = Dokumenttypvorschlag::kopffelder(extraction);
    if (!rows && header.size() < 3) return std::nullopt;
    nlohmann::json object = {{"fields", header}, {"extractionPrompt", Dokumenttypvorschlag::prompt(extraction, "")}};
    if (rows) object["rowFields"] = *rows;
    return object;
}

}  // namespace

void APIServer::handleExtract(const Data& body, const Headers& headers, const ConnectionPtr& connection) {
    auto request = ExtractRequest::decode(body);
    if (!request || (trimmedWhiteSpace(request->text).empty() && !request->data && !request->image)) {
        protokolliere(connection, "/extract", protokollFrageUnlesbar(body, {"text"}), headers, std::nullopt,
                      std::nullopt, std::nullopt);
        sendJSON(connection, 400, "Bad Request", {{"error", ExtractRequest::failureMessage}});
        return;
    }
    std::vector<std::string> parts;
    if (request->documentType) parts.push_back(*request->documentType);
    parts.push_back(trimmedWhiteSpace(request->text).empty() ? "(image)" : protokollFrage(request->text));
    std::optional<Data> photo = imageDataOf(*request);
    std::optional<Anhang> anhang;
    if (photo) anhang = Anhang{*photo, std::nullopt, std::nullopt};
    auto registered = protokolliere(connection, "/extract", drafttext::joined(parts, " \xC2\xB7 "), headers,
                                    std::nullopt, std::nullopt, anhang);

    adminDetached(connection, [connection, request = std::move(*request), photo = std::move(photo),
                               stop = registered.stop](APIServer&) {
        // The request's own counter: every model call of this request adds to it, and
        // nothing of another request does.
        RequestContext context;
        context.stop = stop;
        RequestContext::Binding binding(context);
        SettingsStore& settings = *APIRequestLog::environment().settings;
        const std::string photoType = imageTypeOf(request, photo);
        Outcome outcome;

        if (request.prompt && !drafttext::trimmedSpacesAndTabs(*request.prompt).empty()) {
            const std::string text = drafttext::prefix(request.text, maximumExtractChars);
            const auto table = LocalizedContent::table(AppLanguage::current());
            const std::string user =
                PromptText::withDocumentText(*request.prompt, text, table.documentTextFallbackLabel);
            protokollErgaenzung(*connection, std::string("Custom prompt from the request"), user);
            CoreChatResult result;
            try {
                result =
                    LLMClient::shared().chatDetailed(context, table.extractionSystemMessage, user, photo, photoType);
                LLMClient::TokenZaehler::zaehle(context, result);
            } catch (const std::exception& error) {
                const auto failure = modelFailureOf(error);
                sendJSON(connection, failure.status, failure.reason, {{"error", errorText(error)}}, failure.headers);
                return;
            }
            nlohmann::json parsed;
            if (auto object = CoreJSON::firstBalancedJSONObject(result.text)) parsed = CoreJSON::readOutside(*object);
            if (!parsed.is_object()) {
                sendJSON(connection, 502, "Bad Gateway",
                         {{"error", "The model did not return valid JSON."}, {"raw", result.text}});
                return;
            }
            // The caller's own prompt goes through the same judge as the built-in reading: a
            // cut-off reply fails, each field is judged against the text by itself, refusals,
            // placeholders and echoes of the prompt the text does not hold become null.
            try {
                ModelReply::requireWhole(result.stopReason);
                outcome.extraction = JudgedFields::judge(std::move(parsed), *request.prompt, ReplyGround(request.text));
            } catch (const std::exception& error) {
                const auto failure = modelFailureOf(error);
                sendJSON(connection, failure.status, failure.reason, {{"error", errorText(error)}}, failure.headers);
                return;
            }
        } else {
            std::optional<std::string> typeName;
            if (request.documentType && !request.documentType->empty()) {
                typeName = request.documentType;
            } else {
                std::string classification = request.text;
                if (classification.empty() && photo) {
                    try {
                        classification = OCRService::recognizeTextString(*photo, OCRService::defaultLanguages(), false);
                    } catch (const std::exception&) {
                        classification.clear();
                    }
                }
                // Without a type from the model the extraction goes on with the general form reading.
                if (!classification.empty()) {
                    try {
                        typeName =
                            judgedText(FileProcessor::shared()->requestDocumentInfo(context, classification).type);
                    } catch (const std::exception&) {
                        typeName.reset();
                    }
                }
            }
            try {
                outcome.extraction = DocumentExtractor::extract(
                    typeName, request.text, {}, photo, photoType, std::nullopt, true,
                    [connection](const DocumentExtractor::Protokoll& protokoll) {
                        protokollErgaenzung(*connection, protokoll);
                    },
                    settings);
            } catch (const std::exception& error) {
                const auto failure = modelFailureOf(error);
                sendJSON(connection, failure.status, failure.reason, {{"error", errorText(error)}}, failure.headers);
                return;
            }
            if (!outcome.extraction) {
                sendJSON(connection, 422, "Unprocessable Entity",
                         {{"error", "Neither text nor image contained anything readable."}});
                return;
            }
            if (typeName && !typeName->empty()) outcome.typeName = typeName;
        }

        if (request.format && drafttext::lowercased(*request.format) == "csv") {
            // Through sendRaw, so the row is finished and the kept request forgotten.
            const std::string csv = DocumentExtractor::csv(*outcome.extraction);
            sendData(connection, 200, "OK", "text/csv; charset=utf-8", std::string(csvFilename),
                     Data(csv.begin(), csv.end()));
            return;
        }
        nlohmann::json answer = {{"extraction", outcome.extraction->json()}};
        if (outcome.typeName) answer["documentType"] = *outcome.typeName;
        // A type the caller named that names none of the types is said, not passed over.
        if (!request.prompt || drafttext::trimmedSpacesAndTabs(*request.prompt).empty())
            if (auto unknown = unknownDocumentType(request.documentType, settings))
                answer["documentTypeUnknown"] = std::move(*unknown);
        if (auto proposed = suggestion(outcome.extraction->json(), outcome.typeName, settings))
            answer["documentTypeSuggestion"] = std::move(*proposed);
        if (auto stand = LLMClient::TokenZaehler::stand(context); stand.gesehen)
            protokollErgaenzung(*connection, std::make_pair<std::int64_t, std::int64_t>(stand.rein, stand.raus));
        sendJSON(connection, 200, "OK", answer);
    });
}

}  // namespace kelvane
