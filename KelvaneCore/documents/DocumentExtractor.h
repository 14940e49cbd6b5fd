// Reading one document or filled-in form into a JSON object with the configured model:
// choose the prompt (document type, field set or the generic form prompt), fill in the
// document text (a form image as a position grid), add barcodes and notes, cut a large
// image into bands, call the chat hook, read the JSON object out of the reply (mending
// unquoted values), then check the result: statement balances, quantity rows, and every
// number, date and code against the OCR text. Stateless; each call reads the document
// types, the prompt table, the hooks and the settings afresh.
#pragma once

#include "KelvaneCore/receipts/Feldsatz.h"
#include "KelvaneCore/services/BarcodeHit.h"
#include "KelvaneCore/services/Foundation.h"
#include "KelvaneCore/services/JudgedFields.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "content/defaults/LocalizedDefaultsTable.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelvane {

struct DocumentExtractor {
    //! What one extraction asked the model, handed to the caller's receiver before the call.
    struct Protokoll {
        std::optional<std::string> dokumenttyp;
        bool vordefiniert = false;
        std::optional<std::string> system;
        std::optional<std::string> prompt;
        bool operator==(const Protokoll&) const = default;
    };
    using Receiver = std::function<void(const Protokoll&)>;

    //! The fields as the judge let the model's through, the checks' entries the program's
    //! own: every step that writes them somewhere (a route's answer, a receipt's record, a
    //! sidecar, a shortcut's output) takes this type. Nothing when the matched type has no
    //! extraction prompt and the generic form prompt is not allowed. Blocking; throws
    //! CoreServiceError::notConfigured("LLM"), the hook's errors unchanged,
    //! LLMError::invalidJSON, or ModelReplyError for a refusal or a reply with no value.
    static std::optional<JudgedFields> extract(const std::optional<std::string>& documentType, const std::string& text,
                                               const std::vector<BarcodeHit>& barcodes,
                                               const std::optional<Data>& imageData, const std::string& imageMimeType,
                                               const std::optional<std::string>& ocrText, bool allgemeinErlaubt,
                                               const Receiver& protokoll = {},
                                               SettingsStore& settings = SettingsStore::standard());
    //! The extraction with a field set's prompt.
    static JudgedFields extract(const Feldsatz& feldsatz, const std::string& text,
                                const std::vector<BarcodeHit>& barcodes, const std::optional<Data>& imageData,
                                const std::string& imageMimeType, const std::optional<std::string>& ocrText,
                                const Receiver& protokoll = {}, SettingsStore& settings = SettingsStore::standard());

    //! The result as CSV: the largest table as rows, simple values repeated on each row.
    static std::string csv(const JudgedFields& ergebnis);

    //! The generic form prompt.
    static std::string generalPrompt();

    // The steps below are used by the extraction; they are public so they can be checked
    // on their own.
    static std::string barcodeSection(const std::vector<BarcodeHit>& barcodes, const LocalizedDefaultsTable& strings);
    static std::string ausschnittHinweis(int anzahl);
    //! The first JSON object of a reply, after mending unquoted values when needed.
    static std::optional<nlohmann::json> jsonObject(const std::string& antwort);
    //! Unquoted words where a JSON value belongs become null.
    static std::string repariereNackteWerte(const std::string& text);
    static std::optional<double> number(const nlohmann::json* wert);
    static void appendComputedStatementFieldsIfApplicable(nlohmann::json& ergebnis);
    static void appendComputedRowChecksIfApplicable(nlohmann::json& ergebnis);
    static void reconcileWithOCR(nlohmann::json& ergebnis, const std::string& ocrText);
    static std::vector<std::string> schreibweisen(double zahl);
    static std::vector<std::string> schreibweisenDatum(const std::string& iso);
    static std::vector<std::string> isoDaten(const std::string& text);
    static bool enthaeltTeilfolge(const std::string& a, const std::string& b);

private:
    static JudgedFields lies(const std::string& vorlage, const std::string& anzeigename, bool vordefiniert,
                             bool istFoto, const std::string& text, const std::vector<BarcodeHit>& barcodes,
                             const std::optional<Data>& imageData, const std::string& imageMimeType,
                             const std::optional<std::string>& ocrText, const Receiver& protokoll,
                             SettingsStore& settings, std::shared_ptr<const ReplySchema> shape = {});
};

}  // namespace kelvane
