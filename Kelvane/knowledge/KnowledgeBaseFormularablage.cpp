// A form read in the chat kept as a document: the photo imported like any image, the
// table rows, the kind, and the header fields as values of the store's custom fields
// (definitions found by name ignoring case, or created). The steps after the import write
// at once and undo nothing: a failure stops the writing, and the document stays as far as
// it got.
#include "Kelvane/knowledge/KnowledgeBaseManager.h"

#include "Kelvane/sync/CloudSyncService.h"
#include "KelvaneCore/documents/Formularzeilen.h"
#include "KelvaneCore/documents/Textrand.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/PositionalFormat.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include <unicode/datefmt.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

namespace kelvane {

namespace {

constexpr std::string_view formularName = "Form";
constexpr std::string_view pruefFeld = "Check";
constexpr std::string_view pruefFeldOK = "OK";
constexpr std::string_view zuPruefen = "%lld line(s) to check";
constexpr std::string_view abgelegt = "Form stored as \"%@\" with %lld row(s).";
constexpr std::string_view teilweiseAbgelegt = "Form stored as \"%1$@\", but saving its %2$@ failed: %3$@";

std::string kurzeUhrzeit(Date zeitpunkt) {
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, icu::Locale::getDefault()));
    if (!format) return {};
    icu::UnicodeString text;
    format->format(std::chrono::duration<double, std::milli>(zeitpunkt.time_since_epoch()).count(), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

bool gleichOhneFall(const std::string& a, const std::string& b) {
    return icu::UnicodeString::fromUTF8(a).caseCompare(icu::UnicodeString::fromUTF8(b), U_FOLD_CASE_DEFAULT) == 0;
}

}  // namespace

std::string KnowledgeBaseManager::formularDateiname(const std::optional<std::string>& dokumenttyp, Date zeitpunkt) {
    // A type read from a photo may carry a line break; the name stays one line.
    std::string typ = safeNameComponent(dokumenttyp.value_or(""), std::string(formularName));
    for (char& c : typ)
        if ((c > 0 && c < 0x20) || c == 0x7F) c = '-';
    std::string stempel = textrand::numerischesDatum(zeitpunkt) + ", " + kurzeUhrzeit(zeitpunkt);
    std::replace(stempel.begin(), stempel.end(), '/', '-');
    std::replace(stempel.begin(), stempel.end(), ':', '.');
    return typ + " " + stempel + ".jpg";
}

std::optional<std::string> KnowledgeBaseManager::formularAblegen(const nlohmann::json& daten, const Data& bild,
                                                                 const std::optional<std::string>& dokumenttyp,
                                                                 const std::string& projectId) {
    Formularzeilen::Auslesung auslesung = Formularzeilen::ausAuslesung(daten);
    const std::string dateiname = formularDateiname(dokumenttyp, std::chrono::system_clock::now());

    std::string id;
    try {
        const std::string bytes(bild.begin(), bild.end());
        id =
            std::get<0>(importServices_.ingestData
                            ? importServices_.ingestData(dateiname, "image/jpeg", bytes, projectId, std::nullopt, false)
                            : ingestData(dateiname, "image/jpeg", bytes, projectId, std::nullopt, false));
    } catch (const std::exception& e) {
        const std::string message = e.what();
        onMain([&] { lastError.set(message); });
        return std::nullopt;
    }

    std::optional<std::pair<std::string, std::string>> fehler;  // (what, the error's sentence)
    auto schritt = [&](const char* was, const std::function<void()>& arbeit) {
        if (fehler) return;
        try {
            arbeit();
        } catch (const std::exception& e) {
            fehler.emplace(was, e.what());
        }
    };
    schritt("rows", [&] { store_.setRows(id, projectId, auslesung.zeilen); });
    schritt("kind", [&] { store_.setDocumentKind(id, dokumenttyp); });
    schritt("fields", [&] {
        std::vector<KBFieldDef> definitionen = store_.listFieldDefs(projectId);
        const auto offen = std::count_if(auslesung.zeilen.begin(), auslesung.zeilen.end(),
                                         [](const KBDocumentRow& zeile) { return zeile.checkFailed; });
        auslesung.kopf[std::string(pruefFeld)] =
            offen == 0 ? std::string(pruefFeldOK) : PositionalFormat::format(zuPruefen, {std::int64_t(offen)});
        for (const auto& [name, wert] : auslesung.kopf) {
            if (wert.empty()) continue;
            auto it = std::find_if(definitionen.begin(), definitionen.end(),
                                   [&name = name](const KBFieldDef& d) { return gleichOhneFall(d.name, name); });
            if (it == definitionen.end()) {
                KBFieldDef neu;
                neu.id = KnowledgeBaseStore::makeUUID();
                neu.projectId = projectId;
                neu.name = name;
                neu.type = KBFieldType::string;
                neu.position = 0;
                for (const auto& d : definitionen) neu.position = std::max(neu.position, d.position + 1);
                store_.upsertFieldDef(neu);
                definitionen.push_back(neu);
                it = definitionen.end() - 1;
                onMain([&] { sync().fieldDefChanged(neu.id, projectId, false); });
            }
            store_.setFieldValue(id, projectId, it->id, wert);
        }
    });
    if (fehler) onMain([&] { lastError.set(fehler->second); });

    onMain([&] { sync().documentChanged(id, projectId); });
    refreshBody();
    if (fehler)
        log().log(PositionalFormat::format(teilweiseAbgelegt, {dateiname, fehler->first, fehler->second}),
                  LogLevel::warning);
    else
        log().log(PositionalFormat::format(abgelegt, {dateiname, std::int64_t(auslesung.zeilen.size())}),
                  LogLevel::success);
    return id;
}

}  // namespace kelvane
