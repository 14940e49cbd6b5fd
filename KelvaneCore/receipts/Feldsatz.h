// Field sets: a named list of fields that a model reads from every document of a store
// into one table row. Plain values; the stored JSON form keeps the German field names.
// The fingerprint covers only what the model is told (purpose, keys, kinds, hints and
// their order), so renaming a column or changing a required flag never makes records
// read with the set look outdated.
#pragma once

#include "content/defaults/LocalizedDefaultsTable.h"
#include "KelvaneCore/services/ReplySchema.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelvane {

//! The names of a dotted key's levels: "fahrer.name" is "name" inside "fahrer"; empty parts are none.
std::vector<std::string> keyLevels(std::string_view key);

struct Feldsatzfeld {
    //! The kind of a field's value.
    enum class Art { text, zahl, datum, janein };
    static constexpr std::array<Art, 4> allKinds = {Art::text, Art::zahl, Art::datum, Art::janein};
    //! "text", "zahl", "datum", "janein": the stored form.
    static std::string_view rawValue(Art art);
    //! Exactly one of the four raw values (case-sensitive), else nothing.
    static std::optional<Art> artAusRaw(std::string_view raw);
    //! "Text", "Number", "Date", "Yes/No".
    static std::string artTitel(Art art);
    //! "text", "number", "date", "yes/no": the kind as the prompt names it.
    static std::string_view promptWort(Art art);

    std::string schluessel;
    std::string titel;
    Art art = Art::text;
    std::string hinweis;
    bool pflicht = false;

    Feldsatzfeld() = default;
    Feldsatzfeld(std::string schluessel, std::string titel, Art art, std::string hinweis, bool pflicht)
        : schluessel(std::move(schluessel)),
          titel(std::move(titel)),
          art(art),
          hinweis(std::move(hinweis)),
          pflicht(pflicht) {}

    const std::string& id() const { return schluessel; }
    //! The trimmed title, else the user's own column title, else the key's standard title.
    std::string anzeigetitel() const;
    //! The key derived from a typed title ("Invoice date" → "invoiceDate").
    static std::string keyFrom(std::string_view titel);

    nlohmann::json toJSON() const;
    //! Nothing when "schluessel" is missing, a value has the wrong type or "art" is
    //! not one of the four raw values.
    static std::optional<Feldsatzfeld> fromJSON(const nlohmann::json& json);

    bool operator==(const Feldsatzfeld&) const = default;
};

struct Feldsatz {
    //! Version of the prompt format; part of the fingerprint.
    static constexpr int promptFassung = 2;
    static constexpr std::string_view belegeId = "belege";
    static constexpr std::string_view fahrzeugId = "fahrzeug";
    static constexpr std::string_view gesundheitId = "gesundheit";

    std::string id;
    std::string name;
    std::string zweck;
    std::vector<Feldsatzfeld> felder;
    bool eingebaut = false;

    std::vector<std::string> schluessel() const;
    //! The required keys; all keys when none is required.
    std::vector<std::string> pflichtSchluessel() const;
    //! The first field with exactly this key.
    std::optional<Feldsatzfeld> feld(std::string_view schluessel) const;
    //! 24 lower-case hex digits: the first 12 bytes of SHA-256 over version, purpose and
    //! key|kind|hint of every field.
    std::string fingerabdruck() const;
    //! "fs:" + fingerabdruck().
    std::string vorlage() const;
    //! The extraction prompt, ending with the document-text placeholder.
    std::string prompt(const LocalizedDefaultsTable& strings) const;
    //! The JSON skeleton of the expected answer, every value null.
    std::string geruest() const;
    //! The reply's shape as the skeleton gives it: each field's value or null, a key with
    //! dots nested as in the skeleton.
    ReplySchema replySchema() const;

    nlohmann::json toJSON() const;
    //! Nothing when "id" or "name" is missing, a value has the wrong type or a field
    //! does not read.
    static std::optional<Feldsatz> fromJSON(const nlohmann::json& json);

    // The built-in sets, built afresh on every call.
    static Feldsatz belege();
    static Feldsatz fahrzeug();
    static Feldsatz gesundheit();
    //! Receipts, vehicle, health.
    static std::vector<Feldsatz> eingebaute();

    bool operator==(const Feldsatz&) const = default;
};

}  // namespace kelvane
