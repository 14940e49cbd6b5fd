#include "Kelvane/receipts/BelegdatenAuslesen.h"

#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/models/AppSettings.h"
#include "Kelvane/processing/FileNames.h"
#include "Kelvane/processing/FileProcessor.h"
#include "Kelvane/receipts/FieldRecordSaver.h"
#include "Kelvane/sync/CloudSyncService.h"
#include "KelvaneCore/documents/DocumentExtractor.h"
#include "KelvaneCore/documents/Textrand.h"
#include "KelvaneCore/receipts/BelegdatenIndex.h"
#include "KelvaneCore/receipts/Belegfelder.h"
#include "KelvaneCore/receipts/FeldsatzStore.h"
#include "KelvaneCore/services/TextUnits.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "content/defaults/TagRulesStore.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <utility>
#include <vector>

namespace kelvane::Belegdaten {

namespace {

constexpr std::size_t mindestZeichen = 21;
constexpr const char* bildTyp = "image/jpeg";

FieldRecordSaver& programmSpeicher() {
    static StandardFieldRecordSaver saver(KnowledgeBaseManager::shared(), BelegdatenIndex::shared(), nullptr,
                                          &CloudSyncService::shared());
    return saver;
}

std::optional<std::string> ohneLeerraum(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return textrand::ohneLeerraum(*text);
}

bool vertraulich(KnowledgeBaseManager& manager, const std::string& projectId) {
    try {
        return manager.store().vaultProjectIds().count(projectId) > 0;
    } catch (const std::exception&) {
        // Unknown: better too careful with the logs.
        return true;
    }
}

// The set's date fields, required ones first, each group in the set's order; the first
// whose value (the first one of a repeated key path) is an accepted date text.
std::optional<std::string> datumAusFeldsatz(const Feldsatz& feldsatz, const nlohmann::json& felder) {
    std::vector<const Feldsatzfeld*> datumsfelder;
    for (const auto& feld : feldsatz.felder)
        if (feld.art == Feldsatzfeld::Art::datum) datumsfelder.push_back(&feld);
    std::stable_sort(datumsfelder.begin(), datumsfelder.end(),
                     [](const Feldsatzfeld* a, const Feldsatzfeld* b) { return a->pflicht && !b->pflicht; });
    std::map<std::string, nlohmann::json> werte;
    for (auto& [pfad, wert] : Belegfelder::flach(felder, ""))
        werte.emplace(pfad, wert);  // the first value of a key path stays
    for (const Feldsatzfeld* feld : datumsfelder) {
        const auto it = werte.find(feld->schluessel);
        if (it == werte.end() || !it->second.is_string()) continue;
        if (auto datum = Belegfelder::normalizedDate(it->second.get<std::string>())) return datum;
    }
    return std::nullopt;
}

std::string alsText(const nlohmann::json& felder) {
    try {
        // nlohmann keeps object keys sorted, so equal fields give equal text.
        return felder.dump();
    } catch (const nlohmann::json::exception&) {
        return "{}";
    }
}

}  // namespace

Belegdatensatz auslesen(const KBDocument& d, const Lesedienste& dienste) {
    KnowledgeBaseManager& manager = dienste.manager ? *dienste.manager : KnowledgeBaseManager::shared();
    SettingsStore& settings = dienste.settings ? *dienste.settings : SettingsStore::standard();
    const auto processor = dienste.processor ? dienste.processor : FileProcessor::shared();

    RequestContext frisch;
    RequestContext context = RequestContext::boundOr(frisch);
    context.confidential = context.confidential || vertraulich(manager, d.projectId);
    // The extractor's model hook reads the bound context: the stop and the confidential mark.
    RequestContext::Binding bindung(context);
    if (context.stop.stop_requested()) throw Abgebrochen();

    // 1. The text, checked before any model call.
    const std::string text = textrand::ohneRand(manager.documentText(d.id));
    if (graphemeCount(text) < mindestZeichen) throw Fehler::keinText();

    // 2.–4. Type name, date and details.
    std::optional<std::string> typ = ohneLeerraum(d.kind);
    if (typ && typ->empty()) typ.reset();
    std::optional<std::string> datum;
    std::optional<std::string> details;
    const auto ausName = Belegfelder::ausDateiname(d.filename);
    if (ausName) {
        datum = ausName->datum;
        details = ausName->details;
        if (!typ) typ = ausName->typ;
    }
    if (!typ) {
        if (context.stop.stop_requested()) throw Abgebrochen();
        const LLMDocumentInfo info = processor->requestDocumentInfo(context, text);
        // An empty answer stays an empty name here.
        typ = ohneLeerraum(info.type);
        if (!datum) datum = FileNames::normalizedDate(info.date);
        if (!details) details = info.details;
    }

    // 5. Field set and document type.
    const auto feldsatz = FeldsatzStore::fuer(d.projectId, settings);
    const auto regel = TagRulesStore::matchRule(typ ? std::optional<std::string_view>(*typ) : std::nullopt,
                                                TagRulesStore(settings).load());
    const bool mitPrompt = regel && regel->extractionPrompt && !regel->extractionPrompt->empty();

    // 6. Extraction: text only, never image, barcodes or OCR text.
    if (!feldsatz && !mitPrompt && enthaelt(nurMitTypKey, d.projectId, settings)) throw Fehler::keinTyp(typ);
    if (context.stop.stop_requested()) throw Abgebrochen();
    nlohmann::json felder;
    if (feldsatz) {
        felder = DocumentExtractor::extract(*feldsatz, text, {}, std::nullopt, bildTyp, std::nullopt, {}, settings);
    } else {
        felder = DocumentExtractor::extract(typ, text, {}, std::nullopt, bildTyp, std::nullopt, true, {}, settings)
                     .value_or(nlohmann::json::object());
    }

    // 7. Date from the fields.
    if (!datum) {
        if (const auto it = felder.find("invoiceDate"); felder.is_object() && it != felder.end() && it->is_string())
            datum = Belegfelder::normalizedDate(it->get<std::string>());
        if (!datum && feldsatz) datum = datumAusFeldsatz(*feldsatz, felder);
    }

    // 8.–12. The record.
    Belegdatensatz satz;
    satz.docId = d.id;
    satz.projectId = d.projectId;
    satz.contentHash = d.contentHash;
    satz.filename = d.filename;
    satz.dokumenttyp = typ;
    satz.datum = datum;
    satz.details = details;
    satz.felderJSON = alsText(felder);
    satz.erfasst = dienste.jetzt ? dienste.jetzt() : std::chrono::system_clock::now();
    satz.modell = AppSettings::current(settings, context).displayModelName();
    if (feldsatz) {
        satz.vorlage = feldsatz->vorlage();
        satz.feldsatz = feldsatz->id;
    } else {
        satz.vorlage = Belegfelder::aktuelleVorlage(typ, settings);
    }

    // 13. The saving goes on after the caller is gone.
    (dienste.saver ? *dienste.saver : programmSpeicher()).speichern(satz);
    return satz;
}

Leser programmLeser(Lesedienste dienste) {
    return [dienste = std::move(dienste)](const KBDocument& dokument, RequestContext& context) {
        RequestContext::Binding bindung(context);
        return auslesen(dokument, dienste);
    };
}

}  // namespace kelvane::Belegdaten
