// What pivot tables and charts of the receipt sheet share: grouping dimensions with their
// date granularity and bucket keys, the aggregates, the data basis built from the sheet
// (rarely filled columns set apart), number texts and the order of bucket keys.
#pragma once

#include "KelvaneCore/receipts/BelegBlatt.h"

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelvane {

using BelegCells = std::map<std::string, nlohmann::json>;

struct BelegDimension {
    enum class Koernung { tag, monat, quartal, jahr };
    static constexpr std::array<Koernung, 4> allKoernungen = {Koernung::tag, Koernung::monat, Koernung::quartal,
                                                              Koernung::jahr};
    static std::string_view rawValue(Koernung k);
    static std::optional<Koernung> koernungFrom(std::string_view raw);
    static std::string titel(Koernung k);

    std::string spalte;
    std::string spaltenTitel;
    //! Present for a date dimension, which groups by calendar period.
    std::optional<Koernung> koernung = std::nullopt;
    bool haeufig = true;

    //! "key" or "key›monat".
    std::string id() const;
    //! "Title" or "Title › Month".
    std::string titel() const;
    bool zeitlich() const { return koernung.has_value(); }

    //! Bucket of rows without a readable date.
    static const std::string& ohneDatum();
    //! Bucket of rows without a value.
    static const std::string& ohneAngabe();

    //! The row's bucket: the trimmed text, or "2024-02-29", "2024-02", "2024 Q1", "2024".
    std::string schluessel(const BelegCells& zeile) const;

    bool operator==(const BelegDimension&) const = default;
};

enum class BelegAggregat { summe, durchschnitt, median, minimum, maximum, anzahl };

inline constexpr std::array<BelegAggregat, 6> allBelegAggregates = {BelegAggregat::summe,   BelegAggregat::durchschnitt,
                                                                    BelegAggregat::median,  BelegAggregat::minimum,
                                                                    BelegAggregat::maximum, BelegAggregat::anzahl};
std::string_view rawValue(BelegAggregat a);
std::string titel(BelegAggregat a);
//! The aggregate of the group's numbers; `anzahl` is the group's row count.
std::optional<double> wert(BelegAggregat a, const std::vector<double>& zahlen, std::size_t anzahlZeilen);

struct BelegDatenbasis {
    //! A column counts as frequent from this share of rows.
    static constexpr double haeufigAb = 0.25;

    std::vector<BelegCells> zeilen;
    std::vector<BelegDimension> dimensionen;
    std::vector<BelegBlatt::Spalte> zahlenSpalten;
    std::set<std::string> selten;

    static BelegDatenbasis aus(const std::vector<BelegBlatt::Zeile>& zeilen,
                               const std::vector<BelegBlatt::Spalte>& spalten,
                               const std::set<std::string>& immerHaeufig = {});
    //! The readable numbers of a column, in row order.
    static std::vector<double> zahlen(const std::vector<BelegCells>& zeilen, const std::string& spalte);
};

namespace BelegPivot {

//! "–" for none; with `ganz` rounded half away from zero without grouping; else two
//! decimals in the current locale.
std::string zahlText(std::optional<double> zahl, bool ganz = false);
//! Temporal keys ascending with "no date" last; others by descending total, NaN last. Stable.
std::vector<std::string> sortiert(std::vector<std::string> schluessel, bool zeitlich,
                                  const std::function<double(const std::string&)>& summe);

}  // namespace BelegPivot

}  // namespace kelvane

template <>
struct std::hash<kelvane::BelegDimension> {
    std::size_t operator()(const kelvane::BelegDimension& d) const noexcept {
        std::size_t h = std::hash<std::string>()(d.spalte);
        h = h * 31 + std::hash<std::string>()(d.spaltenTitel);
        h = h * 31 + (d.koernung ? static_cast<std::size_t>(*d.koernung) + 1 : 0);
        return h * 2 + (d.haeufig ? 1 : 0);
    }
};
