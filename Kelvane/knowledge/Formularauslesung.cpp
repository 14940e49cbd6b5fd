// Reading a photographed form into form data and its chat message.
#include "Kelvane/knowledge/Formularauslesung.h"

#include "Kelvane/chat/ChatStore.h"
#include "Kelvane/processing/FileProcessor.h"
#include "KelvaneCore/documents/DocumentExtractor.h"
#include "KelvaneCore/extraction/Lesesprachen.h"
#include "KelvaneCore/extraction/OCRService.h"
#include "KelvaneCore/services/RequestContext.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/services/TextEnds.h"
#include "content/defaults/TagRulesStore.h"
#include "KelvaneCore/services/TextFolding.h"

#include <memory>

namespace kelvane {

std::string FormularauslesungError::description(Case c) {
    switch (c) {
        case Case::nichtsLesbar: return "Neither text nor image contained anything readable.";
    }
    return {};
}

namespace {

// Uses the given recognizer if there is one, else the OCR service. A failure gives an empty text,
// the same as an image without text.
std::string recognizedText(const Data& bild, const Formularauslesung::Services& services) {
    try {
        if (services.textRecognition) return services.textRecognition(bild);
        return OCRService::recognizeTextString(bild, Lesesprachen::vorgabe(), false);
    } catch (const std::exception&) {
        // An unreadable image is read by the model alone.
        return {};
    }
}

// A given type wins unless it is only white space; then the model judges the text. With no text
// either, the answer is none without a model call.
std::optional<std::string> resolveType(const std::optional<std::string>& dokumenttyp, const std::string& text,
                                       const Formularauslesung::Services& services) {
    if (dokumenttyp) {
        std::string typed = trimmedWhiteSpace(*dokumenttyp);
        if (!typed.empty()) return typed;
    }
    if (text.empty()) return std::nullopt;
    // Holds the shared processor for the length of the call, since files is only a plain pointer
    // to it.
    std::shared_ptr<FileProcessor> sharedProcessor;
    FileProcessor* files = services.files;
    if (!files) {
        sharedProcessor = FileProcessor::shared();
        files = sharedProcessor.get();
    }
    // The chat's context, so its stop reaches this model call too.
    RequestContext own;
    try {
        return judgedText(files->requestDocumentInfo(RequestContext::boundOr(own), text).type);
    } catch (const std::exception&) {
        // Without a type the form is read by its own labels.
        return std::nullopt;
    }
}

}  // namespace

// Reads the text, settles the type, looks up the rule for it and has the fields extracted from
// image and text together. Throws nichtsLesbar when the extraction gives nothing; an empty text
// alone is no failure, as the image still goes along.
Formularauslesung::Ergebnis Formularauslesung::lies(const Data& bild, const std::string& mimeType,
                                                    const std::optional<std::string>& dokumenttyp,
                                                    const Services& services) {
    SettingsStore& settings = services.settings ? *services.settings : SettingsStore::standard();
    const std::string text = recognizedText(bild, services);
    const std::optional<std::string> typ = resolveType(dokumenttyp, text, services);

    TagRulesStore types(settings);
    const auto regel =
        TagRulesStore::matchRule(typ ? std::optional<std::string_view>(*typ) : std::nullopt, types.load());
    const std::string prompt =
        regel && regel->extractionPrompt ? trimmedWhiteSpace(*regel->extractionPrompt) : std::string();

    std::optional<JudgedFields> daten;
    if (services.extrahiere)
        daten = services.extrahiere(typ, text, {}, bild, mimeType, text, true);
    else
        daten = DocumentExtractor::extract(typ, text, {}, bild, mimeType, text, true, {}, settings);
    if (!daten) throw Fehler(Fehler::Case::nichtsLesbar);

    Ergebnis ergebnis;
    // A type is named only for a rule with a non-blank prompt, and then by the rule's display
    // name, not by the text it was matched with. It is set before alsNachricht(), which takes it
    // as an argument.
    if (regel && !prompt.empty()) ergebnis.dokumenttyp = regel->displayName;
    ergebnis.nachricht = alsNachricht(daten->json(), ergebnis.dokumenttyp);
    ergebnis.daten = daten->json();
    return ergebnis;
}

// The reader keeps the services for later calls, so the processor that files points to must
// outlive them. Exceptions from lies() pass through to the chat.
void Formularauslesung::install(ChatStore& chat, Services services) {
    chat.useFormReader([services = std::move(services)](const Data& bild, const std::string& mimeType,
                                                        const std::optional<std::string>& dokumenttyp) {
        Ergebnis ergebnis = lies(bild, mimeType, dokumenttyp, services);
        // The chat gets the type and the message; the form data in daten is dropped here.
        return ChatFormReadout{std::move(ergebnis.dokumenttyp), std::move(ergebnis.nachricht)};
    });
}

}  // namespace kelvane
