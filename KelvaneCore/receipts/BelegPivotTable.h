// A pivot table of a data basis: rows and columns keyed by their dimensions' bucket keys,
// cells that keep their numbers and row counts, so that every total is the aggregate over
// the underlying numbers, and both axes ordered by their summed weights.
#pragma once

#include "KelvaneCore/receipts/BelegPivot.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kelvane {

struct BelegPivotTable {
    struct Zelle {
        std::vector<double> zahlen;
        //! The currency of each number, "" for none; amounts of different currencies are
        //! aggregated apart.
        std::vector<std::string> waehrungen;
        std::size_t anzahl = 0;
    };

    //! The key of a row for a list of dimensions, joined by " · ".
    static std::string schluessel(const BelegCells& zeile, const std::vector<BelegDimension>& dims);

    //! Default row dimension: the month of "invoiceDate" or "_date", else the first month, else the
    //! first frequent, else the first; none without dimensions.
    static std::optional<BelegDimension> vorgabeDimension(const BelegDatenbasis& basis);
    //! Default value column: "grossAmount", else the first numeric column not rare, else the first;
    //! empty without numeric columns.
    static std::string defaultValue(const BelegDatenbasis& basis);

    static BelegPivotTable build(const BelegDatenbasis& basis, const std::vector<BelegDimension>& zeilen,
                                 const std::vector<BelegDimension>& spalten, const std::string& wert,
                                 BelegAggregat aggregat);

    BelegAggregat aggregat = BelegAggregat::summe;
    //! Whether column dimensions were given; without them the one column key is empty.
    bool hasColumns = false;
    //! The row dimensions' titles joined by " × ".
    std::string kopf;
    std::vector<std::string> rowKeys;
    std::vector<std::string> columnKeys;
    //! By row key, then by column key.
    std::map<std::string, std::map<std::string, Zelle>> cells;

    //! The aggregates; nothing where the numbers are amounts in more than one currency.
    std::optional<double> wert(const std::string& zeile, const std::string& spalte) const;
    std::optional<double> rowTotal(const std::string& zeile) const;
    std::optional<double> columnTotal(const std::string& spalte) const;
    std::optional<double> gesamt() const;
    //! The same as texts; amounts carry their currency code, and amounts in several
    //! currencies give one aggregate per currency, "1,200.00 EUR · 173.40 USD".
    std::string wertText(const std::string& zeile, const std::string& spalte) const;
    std::string rowTotalText(const std::string& zeile) const;
    std::string columnTotalText(const std::string& spalte) const;
    std::string gesamtText() const;
    //! The title of the total row and column: "Total" for a sum or a count, else the
    //! aggregate's own ("Average", "Minimum" …), which is what those cells hold.
    std::string summenTitel() const;
    //! "–" without a value; whole numbers for `anzahl`.
    std::string text(std::optional<double> wert) const;

private:
    std::optional<double> aggregiert(const std::vector<const Zelle*>& cells) const;
    std::string aggregiertText(const std::vector<const Zelle*>& cells) const;
    std::vector<const Zelle*> cellsOf(const std::string* zeile, const std::string* spalte) const;
};

}  // namespace kelvane
