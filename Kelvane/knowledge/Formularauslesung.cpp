// Reading a photographed form into form data and its chat message.
#include "Kelvane/knowledge/Formularauslesung.h"

#include "Kelvane/chat/ChatStore.h"
#include "Kelvane/processing/FileProcessor.h"
#include "KelvaneCore/documents/DocumentExtractor.h"
#include "KelvaneCore/extraction/Lesesprachen.h"
#include "KelvaneCore/extraction/OCRService.h"
#include "KelvaneCore/services/RequestContext.h"
#include "KelvaneCore/services/SettingsStore.h"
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

std::string erkannterText(const Data& bild, const Formularauslesung::Dienste& dienste) {
    try {
        if (dienste.texterkennung) return dienste.texterkennung(bild);
        return OCRService::recognizeTextString(bild, Lesesprachen::vorgabe(), false);
    } catch (const std::exception&) {
        // An unreadable image is read by the model alone.
        return {};
    }
}

std::optional<std::string> typtext(const std::optional<std::string>& dokumenttyp, const std::string& text,
                                   const Formularauslesung::Dienste& dienste) {
    if (dokumenttyp) {
        std::string getippt = textFolding::trimmed(*dokumenttyp);
        if (!getippt.empty()) return getippt;
    }
    if (text.empty()) return std::nullopt;
    std::shared_ptr<FileProcessor> gemeinsam;
    FileProcessor* dateien = dienste.dateien;
    if (!dateien) {
        gemeinsam = FileProcessor::shared();
        dateien = gemeinsam.get();
    }
    // The chat's context, so its stop reaches this model call too.
    RequestContext eigener;
    try {
        return dateien->requestDocumentInfo(RequestContext::boundOr(eigener), text).type;
    } catch (const std::exception&) {
        // Without a type the form is read by its own labels.
        return std::nullopt;
    }
}

}  // namespace

Formularauslesung::Ergebnis Formularauslesung::lies(const Data& bild, const std::string& mimeType,
                                                    const std::optional<std::string>& dokumenttyp,
                                                    const Dienste& dienste) {
    SettingsStore& settings = dienste.settings ? *dienste.settings : SettingsStore::standard();
    const std::string text = erkannterText(bild, dienste);
    const std::optional<std::string> typ = typtext(dokumenttyp, text, dienste);

    TagRulesStore typen(settings);
    const auto regel =
        TagRulesStore::matchRule(typ ? std::optional<std::string_view>(*typ) : std::nullopt, typen.load());
    const std::string prompt =
        regel && regel->extractionPrompt ? textFolding::trimmed(*regel->extractionPrompt) : std::string();

    std::optional<nlohmann::json> daten;
    if (dienste.extrahiere)
        daten = dienste.extrahiere(typ, text, {}, bild, mimeType, text, true);
    else
        daten = DocumentExtractor::extract(typ, text, {}, bild, mimeType, text, true, {}, settings);
    if (!daten) throw Fehler(Fehler::Case::nichtsLesbar);

    Ergebnis ergebnis;
    if (regel && !prompt.empty()) ergebnis.dokumenttyp = regel->displayName;
    ergebnis.nachricht = alsNachricht(*daten, ergebnis.dokumenttyp);
    ergebnis.daten = std::move(*daten);
    return ergebnis;
}

void Formularauslesung::installieren(ChatStore& chat, Dienste dienste) {
    chat.useFormReader([dienste = std::move(dienste)](const Data& bild, const std::string& mimeType,
                                                      const std::optional<std::string>& dokumenttyp) {
        Ergebnis ergebnis = lies(bild, mimeType, dokumenttyp, dienste);
        return ChatFormReadout{std::move(ergebnis.dokumenttyp), std::move(ergebnis.nachricht)};
    });
}

}  // namespace kelvane
