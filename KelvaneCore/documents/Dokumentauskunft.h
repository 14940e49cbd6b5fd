// A handful of facts about one document asked of a language model (sender, dates, amount
// and currency, numbers, IBAN, contract end, notice period, warranty, kind), each kept only
// when the document's own text bears it out. The caller hands in the model function; the
// service itself reaches no model, network or database. All members are pure apart from
// that one call.
#pragma once

#include "KelvaneCore/documents/ExtractedField.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

struct Dokumentauskunft {
    static constexpr int version = 100;
    static const std::string system;
    static const std::string schluessel;
    static const std::string regeln;

    //! Sends the system text and the prompt to a model and returns its reply; may throw.
    using Modell = std::function<std::string(const std::string& system, const std::string& prompt)>;

    struct Ergebnis {
        std::optional<std::string> art;
        std::vector<ExtractedField> felder;
        bool istLeer() const { return !art && felder.empty(); }
        bool operator==(const Ergebnis&) const = default;
    };

    //! What a text offers as evidence: its numbers, digit runs and compact form.
    struct Beleg {
        std::string text;     //!< digits made ASCII, lower case
        std::string kompakt;  //!< `text` without white space
        std::vector<double> betraege;
        std::set<long long> zahlen;

        explicit Beleg(std::string_view source);
        //! Whether the text names the sender (its first word of three or more characters).
        bool nenntNamen(std::string_view name) const;
        //! Whether the text holds the date's day number and its year in some calendar.
        bool nenntDatum(Date date) const;
    };

    //! The facts of the document; nothing for a text under 40 characters (no call), a
    //! failing call, an unreadable reply or a reply without any kept fact.
    static std::optional<Ergebnis> hole(std::string_view text, std::string_view anzeigesprache, const Modell& modell);
    static std::string auftrag(std::string_view text, std::string_view anzeigesprache);
    //! Head and tail of the text within the budget of its dominant script.
    static std::string ausschnitt(std::string_view text);
    static std::optional<Ergebnis> valuesFromAnswer(std::string_view antwort, std::string_view text);
    static Ergebnis werte(const nlohmann::json& objekt, std::string_view text);
    static std::optional<Date> isoDatum(std::string_view text);
    static std::optional<std::string> waehrung(const std::optional<std::string>& waehrung, std::string_view text);
    //! The model's fields plus the first IBAN of the pattern fields when the model had none.
    static std::vector<ExtractedField> zusammengefuehrt(const std::vector<ExtractedField>& modell,
                                                        const std::vector<ExtractedField>& regeln);
};

}  // namespace kelvane
