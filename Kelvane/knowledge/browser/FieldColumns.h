// The field table's column rules: a field column's width, switching a field column on or
// off in "kbBelegColumns", and the one display text of a field value, which the field
// table and the info panel share.
#pragma once

#include "KelvaneCore/receipts/BelegBlatt.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

namespace kelvane {
class SettingsStore;
}

namespace kelvane::KBBrowser {

//! "kbBelegColumns": the keys of the visible field columns joined with "|".
inline constexpr const char* belegColumnsKey = "kbBelegColumns";

//! The key of a field column's entry in the list widths: "beleg:" + its id.
std::string belegWidthKey(const BelegBlatt::Spalte& spalte);
//! The width of a field column: its entry "beleg:" + id in the list widths, unchanged;
//! without one 90 for a numeric column, else 140.
double belegBreite(const BelegBlatt::Spalte& spalte, const std::map<std::string, double>& listWidths);

//! The stored text with the key removed (its first occurrence) or appended, rewritten
//! without empty pieces.
std::string toggledBelegColumns(const std::string& raw, const std::string& id);
//! Rewrites "kbBelegColumns" with the column switched.
void toggleBelegColumn(SettingsStore& settings, const BelegBlatt::Spalte& spalte);

//! The display texts of field values in one locale. Formatters are made once per
//! instance; `format` may be called from any thread.
class BelegAnzeige {
public:
    //! `locale` as an ICU locale id ("de_DE"); empty: the user's locale.
    explicit BelegAnzeige(const std::string& locale = {});
    ~BelegAnzeige();
    BelegAnzeige(const BelegAnzeige&) = delete;
    BelegAnzeige& operator=(const BelegAnzeige&) = delete;

    //! A short text that is a date as "dd MM yyyy" in the locale's order and separators;
    //! a number (a numeric column, or a number value in a text column) with no fraction
    //! digits when whole, else exactly two, and always two in an amount column (`betrag`);
    //! true and false as "Yes" and "No"; anything else as plain text, null as "".
    std::string format(const nlohmann::json& wert, bool numerisch, bool betrag = false) const;

private:
    struct Formatters;
    std::unique_ptr<Formatters> formatters_;
    mutable std::mutex dateLock_;  // ICU date formats are not safe to share while formatting
};

//! The process's display rule in the user's locale (formatters made on first use).
std::string belegAnzeige(const nlohmann::json& wert, bool numerisch, bool betrag = false);
//! A numeric field column of amounts in the row's currency (not an attribute or own column).
bool istBetragSpalte(const BelegBlatt::Spalte& spalte);

}  // namespace kelvane::KBBrowser
