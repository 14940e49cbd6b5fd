// POST "/translate": a text, or the text read from a photo, translated piece by piece
// with the configured model; no store is searched.
#include "Kelvane/api/APIRequestBodies.h"
#include "Kelvane/api/APIServer.h"
#include "KelvaneCore/documents/Formularraster.h"
#include "KelvaneCore/drafts/DraftText.h"
#include "KelvaneCore/extraction/OCRService.h"
#include "KelvaneCore/extraction/Uebersetzung.h"
#include "KelvaneCore/services/RequestContext.h"
#include "KelvaneCore/services/TextEnds.h"
#include "content/defaults/AppLanguage.h"

namespace kelvane {
namespace {

//! The text of a photo: rows of a form or table when it has two or more, else the plain
//! recognised text. A photo that cannot be read has no text.
std::string photoText(const Data& photo) {
    const auto languages = OCRService::defaultLanguages();
    try {
        auto rows = Formularraster::zeilen(photo, languages);
        if (rows.size() >= 2) return Formularraster::alsText(rows, false);
    } catch (const std::exception&) {
        // falls back to plain recognition, which reports nothing either
    }
    try {
        return OCRService::recognizeTextString(photo, languages, false);
    } catch (const std::exception&) {
        return "";
    }
}

}  // namespace

void APIServer::handleTranslate(const Data& body, const Headers& headers, const ConnectionPtr& connection) {
    auto request = TranslateRequest::decode(body);
    std::optional<Data> photo;
    std::string text;
    if (request) {
        photo = imageDataOf(*request);
        text = trimmedWhiteSpace(request->text.value_or(""));
    }
    if (!request || (text.empty() && !photo)) {
        protokolliere(connection, "/translate", protokollFrageUnlesbar(body, {}), headers, std::nullopt, std::nullopt,
                      std::nullopt);
        sendJSON(connection, 400, "Bad Request", {{"error", TranslateRequest::failureMessage}});
        return;
    }
    std::optional<Anhang> anhang;
    if (photo) anhang = Anhang{*photo, std::nullopt, std::nullopt};
    auto registered = protokolliere(connection, "/translate", text.empty() ? "(image)" : protokollFrage(text), headers,
                                    std::nullopt, std::nullopt, anhang);
    adminDetached(connection, [connection, text = std::move(text), photo = std::move(photo),
                               target = request->targetLanguage, stop = registered.stop](APIServer&) {
        // The translation's model calls end with the request (its client gone, the user's stop).
        RequestContext context;
        context.stop = stop;
        RequestContext::Binding binding(context);
        std::string source = text.empty() && photo ? photoText(*photo) : text;
        if (trimmedWhiteSpace(source).empty()) {
            sendJSON(connection, 422, "Unprocessable Entity",
                     {{"error", "Neither text nor image contained anything readable."}});
            return;
        }
        const std::string language =
            target ? Uebersetzung::name(*target) : Uebersetzung::vorgabe(source, AppLanguage::current().rawValue());
        const auto sections = Uebersetzung::zerlege(source).size();
        try {
            std::string translation = Uebersetzung::uebersetze(source, language);
            sendJSON(connection, 200, "OK",
                     {{"text", translation}, {"targetLanguage", language}, {"sections", sections}});
        } catch (const std::exception& error) {
            const auto failure = modelFailureOf(error);
            sendJSON(connection, failure.status, failure.reason, {{"error", errorText(error)}}, failure.headers);
        }
    });
}

}  // namespace kelvane
