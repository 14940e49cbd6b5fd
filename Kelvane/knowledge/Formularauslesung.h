// Reading a photographed form: text recognition, the document type (typed, or asked of
// the model from the recognised text), the extraction of its fields, and the chat message
// that shows the data as tables and carries all of it in a closing JSON block, which
// auslesung() reads back when the form is stored.
#pragma once

#include "KelvaneCore/services/Error.h"
#include "KelvaneCore/services/Foundation.h"
#include "KelvaneCore/services/BarcodeHit.h"
#include "KelvaneCore/services/JudgedFields.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelvane {

class ChatStore;
class FileProcessor;
class SettingsStore;

//! The read-out's texts.
namespace formReadoutTexts {
inline constexpr std::string_view readAs = "Read as **%@**.";
inline constexpr std::string_view ohneTyp =
    "**No document type matched** \xE2\x80\x93 the form was read by its own labels. Setting up a document type gives "
    "better and repeatable results.";
inline constexpr std::string_view feld = "Field";
inline constexpr std::string_view wert = "Value";
inline constexpr std::string_view pruefung = "Check";
inline constexpr std::string_view computed = "\xE2\x9A\xA0\xEF\xB8\x8E %@ computed";
inline constexpr std::string_view checkMarker = "\xE2\x9A\xA0\xEF\xB8\x8E check";
inline constexpr std::string_view addsUp = "\xE2\x9C\x93";
inline constexpr std::string_view leer = "\xE2\x80\x93";
inline constexpr std::string_view ja = "yes";
inline constexpr std::string_view no = "no";
inline constexpr std::string_view checkRow = "%lld line did not add up or was incomplete \xE2\x80\x93 marked above.";
inline constexpr std::string_view checkRows = "%lld lines did not add up or were incomplete \xE2\x80\x93 marked above.";
inline constexpr std::string_view allAddUp = "All lines add up.";
inline constexpr std::string_view notFound = "Not found verbatim in the recognized text: %@";
}  // namespace formReadoutTexts

//! What a read-out works with. Unset members mean the application's own.
struct FormularauslesungServices {
    //! The image's text at the accurate level with the default languages; throws when
    //! it cannot be read.
    std::function<std::string(const Data& bild)> textRecognition;
    //! Asks the model for the document's type; the shared one when null.
    FileProcessor* files = nullptr;
    //! Where the document types live; the standard settings when null.
    SettingsStore* settings = nullptr;
    //! The field extraction (DocumentExtractor::extract by default).
    std::function<std::optional<JudgedFields>(const std::optional<std::string>& documentType, const std::string& text,
                                              const std::vector<BarcodeHit>& barcodes,
                                              const std::optional<Data>& imageData, const std::string& imageMimeType,
                                              const std::optional<std::string>& ocrText, bool allgemeinErlaubt)>
        extrahiere;
};

class FormularauslesungError : public Error {
public:
    enum class Case { nichtsLesbar };
    explicit FormularauslesungError(Case c) : Error(description(c)), case_(c) {}
    Case kind() const { return case_; }
    static std::string description(Case c);

private:
    Case case_;
};

struct Formularauslesung {
    using Fehler = FormularauslesungError;
    using Services = FormularauslesungServices;

    struct Ergebnis {
        //! The matched type's display name, only when that type has an extraction prompt.
        std::optional<std::string> dokumenttyp;
        //! The form data as the extractor returned it.
        nlohmann::json daten;
        std::string nachricht;
    };

    //! Reads one form. Blocks on the calling thread (a worker), so the model calls run under
    //! the request context bound there. Throws Fehler::nichtsLesbar when the extraction
    //! gives nothing, and the extraction's own errors unchanged.
    static Ergebnis lies(const Data& bild, const std::string& mimeType, const std::optional<std::string>& dokumenttyp,
                         const Services& services = {});

    //! The chat message of a read-out: heading, field table, row table, the check lines
    //! and the data as a JSON block, joined by line feeds. Never fails.
    static std::string alsNachricht(const nlohmann::json& daten, const std::optional<std::string>& dokumenttyp);

    struct Readout {
        nlohmann::json daten;
        std::optional<std::string> dokumenttyp;
    };
    //! The data and document type of a read-out message; none for any other text.
    static std::optional<Readout> auslesung(const std::string& text);

    //! Makes the chat's "/extract" read forms with lies().
    static void install(ChatStore& chat, Services services = {});
};

}  // namespace kelvane
