/*
 * Turns the JSON of one form reading into a document type whose prompt asks for the same keys
 * again. The type is built from the trimmed name and the prompt, the prompt embeds the example,
 * and the example is assembled from the header and row field names. Both name lists pass through
 * the same filter of computed keys. Only key names are taken from the reading; its values do not
 * reach the prompt.
 */
#include "KelvaneCore/documents/Dokumenttypvorschlag.h"

#include "KelvaneCore/extraction/WorkingFiles.h"
#include "KelvaneCore/services/JudgedFields.h"
#include "KelvaneCore/services/TextEnds.h"
#include "content/defaults/LocalizedDefaultsTable.h"
#include "KelvaneCore/services/TextFolding.h"

#include <algorithm>

namespace kelvane {
namespace {

bool isComputedField(const std::string& key) {
    const auto& set = Dokumenttypvorschlag::rechenfelder();
    return std::find(set.begin(), set.end(), key) != set.end();
}

// The pointer refers into `daten` and is valid only while that lives unchanged. A "rows" array
// holding anything but objects is passed over in favour of "zeilen". An empty array passes the
// check and is returned, so callers must test for it.
const nlohmann::json* rowList(const nlohmann::json& daten) {
    if (!daten.is_object()) return nullptr;
    for (const char* key : {"rows", "zeilen"}) {
        auto it = daten.find(key);
        if (it == daten.end() || !it->is_array()) continue;
        if (std::all_of(it->begin(), it->end(), [](const nlohmann::json& row) { return row.is_object(); })) return &*it;
    }
    return nullptr;
}

// A name with a quote or backslash must not break the example, so every name is written
// the way a JSON writer writes a string.
std::string nullZeile(const std::string& einzug, const std::string& name) {
    // With the replace handler, invalid UTF-8 in a name becomes U+FFFD; the default handler would
    // throw. A name a"b is written as "a\"b".
    return einzug + nlohmann::json(name).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ": null";
}

// The separator goes only between entries, so the example has no trailing comma, which JSON
// forbids.
std::string joined(const std::vector<std::string>& zeilen, std::string_view trenner) {
    std::string out;
    for (std::size_t i = 0; i < zeilen.size(); ++i) {
        if (i) out += trenner;
        out += zeilen[i];
    }
    return out;
}

}  // namespace

const std::vector<std::string>& Dokumenttypvorschlag::rechenfelder() {
    // A row's own marks, and every entry the program adds to a reading.
    static const std::vector<std::string> felder = [] {
        // Built once on the first call, which C++ guards against concurrent initialisation, and
        // only read afterwards.
        std::vector<std::string> out = {"checkFailed", "computedField"};
        const auto& own = JudgedFields::ownKeys();
        out.insert(out.end(), own.begin(), own.end());
        return out;
    }();
    return felder;
}

std::vector<std::string> Dokumenttypvorschlag::kopffelder(const nlohmann::json& daten) {
    std::vector<std::string> felder;
    if (!daten.is_object()) return felder;
    // Arrays are left out under whatever key they stand; a nested object stays as a single field
    // and is not descended into.
    for (auto it = daten.begin(); it != daten.end(); ++it)
        if (!isComputedField(it.key()) && !it->is_array()) felder.push_back(it.key());
    std::sort(felder.begin(), felder.end());
    return felder;
}

std::optional<std::vector<std::string>> Dokumenttypvorschlag::zeilenfelder(const nlohmann::json& daten) {
    const nlohmann::json* zeilen = rowList(daten);
    if (!zeilen || zeilen->empty()) return std::nullopt;
    std::vector<std::string> felder;
    // Only the first row counts: [{"a":1},{"a":2,"b":3}] yields just "a".
    const nlohmann::json& first = zeilen->front();
    for (auto it = first.begin(); it != first.end(); ++it)
        if (!isComputedField(it.key())) felder.push_back(it.key());
    // A first row with nothing but computed keys counts as no table, which keeps an empty row
    // object out of the example.
    if (felder.empty()) return std::nullopt;
    std::sort(felder.begin(), felder.end());
    return felder;
}

std::string Dokumenttypvorschlag::beispiel(const nlohmann::json& daten) {
    std::vector<std::string> teile;
    for (const auto& name : kopffelder(daten)) teile.push_back(nullZeile("  ", name));
    if (auto spalten = zeilenfelder(daten)) {
        std::vector<std::string> zeilen;
        for (const auto& name : *spalten) zeilen.push_back(nullZeile("      ", name));
        // The indents of 2, 4 and 6 spaces nest the row fields inside the block. It comes last,
        // after the sorted header fields.
        teile.push_back("  \"rows\": [\n    {\n" + joined(zeilen, ",\n") + "\n    }\n  ]");
    }
    return "{\n" + joined(teile, ",\n") + "\n}";
}

std::string Dokumenttypvorschlag::prompt(const nlohmann::json& daten, const std::string& name) {
    std::vector<std::string> zeilen = {
        "Read the data from this " + (name.empty() ? std::string("form") : name) + ".",
        "Answer with JSON only, exactly in this shape, with exactly these field names:",
        "",
        beispiel(daten),
        "",
        "Where a field is empty on the sheet, write null \xE2\x80\x93 do not leave the field out and do not invent a "
        "value.",
    };
    // Same condition as for the rows block in the example, so the table instruction appears
    // exactly when the shape shows a table.
    if (zeilenfelder(daten))
        zeilen.push_back(
            "Read the table line by line: one object per filled line, in the order they appear on the "
            "sheet.");
    zeilen.push_back("");
    zeilen.push_back(std::string(documentTextPlaceholderToken));
    return joined(zeilen, "\n");
}

TagRule Dokumenttypvorschlag::typ(const nlohmann::json& daten, const std::string& name) {
    // Trimming comes first, so a name of white space only is treated like an empty one: default
    // display name, no keyword, and "form" in the prompt.
    const std::string trimmed = trimmedWhiteSpace(name);
    TagRule regel;
    regel.id = WorkingFiles::newUUID();
    regel.displayName = trimmed.empty() ? std::string("New Document Type") : trimmed;
    if (!trimmed.empty()) regel.keywords = {trimmed};
    regel.extractionPrompt = prompt(daten, trimmed);
    regel.isFallback = false;
    return regel;
}

}  // namespace kelvane
