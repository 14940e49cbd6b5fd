// A form read in the chat kept as a document: the photo imported like any image, the
// table rows, the kind, and the header fields as values of the store's custom fields
// (definitions found by name ignoring case, or created). The steps after the import write
// at once and undo nothing: a failure stops the writing, and the document stays as far as
// it got. They are written only into the document this import made: a photo the store
// holds already keeps the rows and values it was filed with.
#include "Kelvane/knowledge/KnowledgeBaseManager.h"

#include "Kelvane/sync/CloudSyncService.h"
#include "KelvaneCore/documents/Formularzeilen.h"
#include "KelvaneCore/documents/TextTrim.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/ModelReply.h"
#include "KelvaneCore/services/PositionalFormat.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "KelvaneCore/services/Plural.h"

#include <unicode/datefmt.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <tuple>

namespace kelvane {

namespace {

constexpr std::string_view formName = "Form";
constexpr std::string_view checkField = "Check";
constexpr std::string_view checkFieldOK = "OK";
constexpr std::string_view toCheck = "%@ to check";
constexpr std::string_view filedText = "Form stored as \"%@\" with %@.";
constexpr std::string_view partlyFiled = "Form stored as \"%1$@\", but saving its %2$@ failed: %3$@";
constexpr std::string_view filedBefore = "Form not stored again: its photo is already the document \"%@\".";
constexpr std::string_view nameKept = "The form was not stored: a document named \"%@\" is in the store already.";

std::string shortTime(Date when) {
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, icu::Locale::getDefault()));
    if (!format) return {};
    icu::UnicodeString text;
    format->format(std::chrono::duration<double, std::milli>(when.time_since_epoch()).count(), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

bool equalIgnoringCase(const std::string& a, const std::string& b) {
    return icu::UnicodeString::fromUTF8(a).caseCompare(icu::UnicodeString::fromUTF8(b), U_FOLD_CASE_DEFAULT) == 0;
}

}  // namespace

std::string KnowledgeBaseManager::formFileName(const std::optional<std::string>& dokumenttyp, Date when) {
    // A type read from a photo may carry a line break; the name stays one line.
    std::string typ = safeNameComponent(givenname::found(dokumenttyp.value_or(""), givenname::NameKind::document),
                                        std::string(formName));
    for (char& c : typ)
        if ((c > 0 && c < 0x20) || c == 0x7F) c = '-';
    std::string stamp = textTrim::numericDate(when) + ", " + shortTime(when);
    std::replace(stamp.begin(), stamp.end(), '/', '-');
    std::replace(stamp.begin(), stamp.end(), ':', '.');
    return typ + " " + stamp + ".jpg";
}

std::optional<KnowledgeBaseManager::FiledForm> KnowledgeBaseManager::formularAblegen(
    const nlohmann::json& daten, const Data& bild, const std::optional<std::string>& dokumenttyp,
    const std::string& projectId) {
    Formularzeilen::Auslesung auslesung = Formularzeilen::ausAuslesung(daten);
    std::string dateiname = formFileName(dokumenttyp, std::chrono::system_clock::now());

    std::string id;
    IngestOutcome outcome = IngestOutcome::added;
    try {
        // Two forms of one type kept in the same minute are two documents: the second never
        // takes the first one's place by its name.
        auto free = freeDocumentName(projectId, dateiname);
        if (!free) throw NameTaken(dateiname);
        dateiname = std::move(*free);
        const std::string bytes(bild.begin(), bild.end());
        std::tie(id, std::ignore, outcome) =
            importServices_.ingestData
                ? importServices_.ingestData(dateiname, "image/jpeg", bytes, projectId, std::nullopt, false)
                : ingestData(dateiname, "image/jpeg", bytes, projectId, std::nullopt, false);
    } catch (const std::exception& e) {
        const std::string message = e.what();
        onMain([&] { lastError.set(message); });
        return std::nullopt;
    }
    if (outcome == IngestOutcome::unchanged || outcome == IngestOutcome::skipped) {
        // Nothing was imported: the document the import named is another's record, whose
        // rows and values stay as they were.
        std::string shown = dateiname;
        try {
            if (auto existing = store_.document(id)) shown = existing->filename;
        } catch (const std::exception&) {
            // Named as the form would have been.
        }
        if (outcome == IngestOutcome::skipped) {
            const std::string message = PositionalFormat::format(nameKept, {shown});
            onMain([&] { lastError.set(message); });
            return std::nullopt;
        }
        log().log(PositionalFormat::format(filedBefore, {shown}), LogLevel::info);
        return FiledForm{id, shown, true};
    }

    // The read-out was a model's: each value is judged against the text the import read from the
    // photo, which keeps a value the form holds ("Remark: OK") and turns away a refusal or a
    // stand-in it does not ("Ismeretlen").
    std::string formText;
    try {
        formText = documentText(id);
    } catch (const std::exception&) {
        // Unreadable: the values are judged by their form alone.
    }
    const ReplyGround ground(formText);
    for (auto& zeile : auslesung.zeilen)
        for (auto& [spalte, wert] : zeile.values)
            if (!wert.empty() && !ModelReply::grounded(wert, ReplyField::value, ground, {}, spalte)) wert.clear();

    std::optional<std::pair<std::string, std::string>> fehler;  // (what, the error's sentence)
    auto step = [&](const char* was, const std::function<void()>& work) {
        if (fehler) return;
        try {
            work();
        } catch (const std::exception& e) {
            fehler.emplace(was, e.what());
        }
    };
    step("rows", [&] { store_.setRows(id, projectId, auslesung.zeilen); });
    // The type the form was read for: the user's choice, or the judge's when the model named it.
    step("kind", [&] {
        if (dokumenttyp) store_.setDocumentKind(id, JudgedValue::typedByUser(*dokumenttyp));
    });
    // The lists, sync and what search reads follow, however far the steps got.
    writeFieldValuesNow(id, projectId, [&](const FieldValueWriter& setValue) {
        step("fields", [&] {
            std::vector<KBFieldDef> definitions = store_.listFieldDefs(projectId);
            const auto offen = std::count_if(auslesung.zeilen.begin(), auslesung.zeilen.end(),
                                             [](const KBDocumentRow& zeile) { return zeile.checkFailed; });
            auslesung.kopf[std::string(checkField)] =
                offen == 0 ? std::string(checkFieldOK)
                           : PositionalFormat::format(toCheck, {counted(offen, "line", "lines")});
            for (const auto& [name, wert] : auslesung.kopf) {
                // The header was read by a model: a value the judge turns away is none.
                const std::optional<JudgedValue> judged =
                    name == checkField ? std::optional(JudgedValue::ownWords(wert))
                                       : ModelReply::grounded(wert, ReplyField::value, ground, {}, name);
                if (!judged) continue;
                auto it = std::find_if(definitions.begin(), definitions.end(),
                                       [&name = name](const KBFieldDef& d) { return equalIgnoringCase(d.name, name); });
                if (it == definitions.end()) {
                    KBFieldDef neu;
                    neu.id = KnowledgeBaseStore::makeUUID();
                    neu.projectId = projectId;
                    neu.name = name;
                    neu.type = KBFieldType::string;
                    neu.position = 0;
                    for (const auto& d : definitions) neu.position = std::max(neu.position, d.position + 1);
                    store_.upsertFieldDef(neu);
                    definitions.push_back(neu);
                    it = definitions.end() - 1;
                    onMain([&] { sync().fieldDefChanged(neu.id, projectId, false); });
                }
                setValue(it->id, *judged);
            }
        });
    });
    if (fehler) onMain([&] { lastError.set(fehler->second); });
    if (fehler)
        log().log(PositionalFormat::format(partlyFiled, {dateiname, fehler->first, fehler->second}), LogLevel::warning);
    else
        log().log(PositionalFormat::format(filedText,
                                           {dateiname, counted(std::int64_t(auslesung.zeilen.size()), "row", "rows")}),
                  LogLevel::success);
    return FiledForm{id, dateiname, false};
}

}  // namespace kelvane
