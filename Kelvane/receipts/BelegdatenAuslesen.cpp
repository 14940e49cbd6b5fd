#include "Kelvane/receipts/BelegdatenAuslesen.h"

#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/models/AppSettings.h"
#include "Kelvane/processing/FileNames.h"
#include "Kelvane/processing/FileProcessor.h"
#include "Kelvane/receipts/FieldRecordSaver.h"
#include "Kelvane/sync/CloudSyncService.h"
#include "KelvaneCore/documents/DocumentExtractor.h"
#include "KelvaneCore/documents/TextTrim.h"
#include "KelvaneCore/receipts/BelegdatenIndex.h"
#include "KelvaneCore/receipts/Belegfelder.h"
#include "KelvaneCore/receipts/FeldsatzStore.h"
#include "KelvaneCore/services/TextEnds.h"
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

constexpr std::size_t minChars = 21;
constexpr const char* imageType = "image/jpeg";

FieldRecordSaver& programSaver() {
    static StandardFieldRecordSaver saver(KnowledgeBaseManager::shared(), BelegdatenIndex::shared(), nullptr,
                                          &CloudSyncService::shared());
    return saver;
}

std::optional<std::string> trimmedSpaces(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return textTrim::trimmedSpaces(*text);
}

bool confidential(KnowledgeBaseManager& manager, const std::string& projectId) {
    try {
        return manager.store().vaultProjectIds().count(projectId) > 0;
    } catch (const std::exception&) {
        // Unknown: better too careful with the logs.
        return true;
    }
}

// The set's date fields, required ones first, each group in the set's order; the first
// whose value (the first one of a repeated key path) is an accepted date text.
std::optional<std::string> dateFromFeldsatz(const Feldsatz& feldsatz, const nlohmann::json& felder) {
    std::vector<const Feldsatzfeld*> dateFields;
    for (const auto& feld : feldsatz.felder)
        if (feld.art == Feldsatzfeld::Art::datum) dateFields.push_back(&feld);
    std::stable_sort(dateFields.begin(), dateFields.end(),
                     [](const Feldsatzfeld* a, const Feldsatzfeld* b) { return a->pflicht && !b->pflicht; });
    std::map<std::string, nlohmann::json> werte;
    for (auto& [pfad, wert] : Belegfelder::flach(felder, ""))
        werte.emplace(pfad, wert);  // the first value of a key path stays
    for (const Feldsatzfeld* feld : dateFields) {
        const auto it = werte.find(feld->schluessel);
        if (it == werte.end() || !it->second.is_string()) continue;
        if (auto datum = Belegfelder::normalizedDate(it->second.get<std::string>())) return datum;
    }
    return std::nullopt;
}

}  // namespace

Belegdatensatz auslesen(const KBDocument& d, const ReadingServices& services) {
    KnowledgeBaseManager& manager = services.manager ? *services.manager : KnowledgeBaseManager::shared();
    SettingsStore& settings = services.settings ? *services.settings : SettingsStore::standard();
    const auto processor = services.processor ? services.processor : FileProcessor::shared();

    RequestContext fresh;
    RequestContext context = RequestContext::boundOr(fresh);
    context.confidential = context.confidential || confidential(manager, d.projectId);
    // The extractor's model hook reads the bound context: the stop and the confidential mark.
    RequestContext::Binding binding(context);
    if (context.stop.stop_requested()) throw Abgebrochen();

    // 1. The text, checked before any model call.
    const std::string text = trimmedWhiteSpace(manager.documentText(d.id));
    if (graphemeCount(text) < minChars) throw Fehler::keinText();

    // 2.–4. Type name, date and details.
    std::optional<std::string> typ = trimmedSpaces(d.kind);
    if (typ && typ->empty()) typ.reset();
    std::optional<std::string> datum;
    std::optional<std::string> details;
    const auto ausName = Belegfelder::ausDateiname(d.filename);
    if (ausName) {
        // The name's parts were a model's too, most often: they pass the judge against the
        // document's text as its reply does, so that a refusal named into a file ("Ismeretlen")
        // is no stored type or details, while a name the document holds stays.
        const LLMDocumentInfo named =
            LLMDocumentInfo::judged(ausName->datum, ausName->typ, ausName->details, ReplyGround(text));
        datum = judgedText(named.date);
        details = judgedText(named.details);
        if (!typ) typ = judgedText(named.type);
    }
    if (!typ) {
        if (context.stop.stop_requested()) throw Abgebrochen();
        const LLMDocumentInfo info = processor->requestDocumentInfo(context, text);
        // An empty answer stays an empty name here.
        typ = trimmedSpaces(judgedText(info.type));
        if (!datum) datum = judgedText(info.date);
        if (!details) details = judgedText(info.details);
    }

    // 5. Field set and document type.
    const auto feldsatz = FeldsatzStore::fuer(d.projectId, settings);
    const auto regel = TagRulesStore::matchRule(typ ? std::optional<std::string_view>(*typ) : std::nullopt,
                                                TagRulesStore(settings).load());
    const bool mitPrompt = regel && regel->extractionPrompt && !regel->extractionPrompt->empty();

    // 6. Extraction: text only, never image, barcodes or OCR text.
    if (!feldsatz && !mitPrompt && contains(onlyWithTypeKey, d.projectId, settings)) throw Fehler::keinTyp(typ);
    if (context.stop.stop_requested()) throw Abgebrochen();
    const JudgedFields judged =
        feldsatz ? DocumentExtractor::extract(*feldsatz, text, {}, std::nullopt, imageType, std::nullopt, {}, settings)
                 : DocumentExtractor::extract(typ, text, {}, std::nullopt, imageType, std::nullopt, true, {}, settings)
                       .value_or(JudgedFields::none());
    const nlohmann::json& felder = judged.json();

    // 7. Date from the fields.
    if (!datum) {
        if (const auto it = felder.find("invoiceDate"); felder.is_object() && it != felder.end() && it->is_string())
            datum = Belegfelder::normalizedDate(it->get<std::string>());
        if (!datum && feldsatz) datum = dateFromFeldsatz(*feldsatz, felder);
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
    satz.setFelder(judged);
    satz.erfasst = services.jetzt ? services.jetzt() : std::chrono::system_clock::now();
    satz.modell = AppSettings::current(settings, context).displayModelName();
    if (feldsatz) {
        satz.vorlage = feldsatz->vorlage();
        satz.feldsatz = feldsatz->id;
    } else {
        satz.vorlage = Belegfelder::aktuelleVorlage(typ, settings);
    }

    // 13. The saving goes on after the caller is gone.
    (services.saver ? *services.saver : programSaver()).speichern(satz);
    return satz;
}

Leser programReader(ReadingServices services) {
    return [services = std::move(services)](const KBDocument& dokument, RequestContext& context) {
        RequestContext::Binding binding(context);
        return auslesen(dokument, services);
    };
}

}  // namespace kelvane::Belegdaten
