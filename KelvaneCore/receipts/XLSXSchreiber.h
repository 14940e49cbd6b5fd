// Our own writer of one-sheet XLSX workbooks (Office Open XML, transitional): six parts,
// inline strings, five cell styles, stored in a ZIP archive by Zip. No spreadsheet
// library: the format we need is small and fixed. Everything here is a pure function.
#pragma once

#include "KelvaneCore/services/Foundation.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kelvane {

struct XLSXSchreiber {
    struct Leer {
        bool operator==(const Leer&) const = default;
    };
    struct Zelle {
        //! text, zahl (number), datum (date), leer (empty) or wahrheit (Boolean)
        std::variant<std::string, double, Date, Leer, bool> wert = Leer{};

        static Zelle text(std::string t) { return Zelle{std::move(t)}; }
        static Zelle zahl(double z) { return Zelle{z}; }
        static Zelle datum(Date d) { return Zelle{d}; }
        static Zelle leer() { return Zelle{}; }
        static Zelle wahrheit(bool b) { return Zelle{b}; }
        bool istText() const { return std::holds_alternative<std::string>(wert); }
        bool istZahl() const { return std::holds_alternative<double>(wert); }
        bool istDatum() const { return std::holds_alternative<Date>(wert); }
        bool istLeer() const { return std::holds_alternative<Leer>(wert); }
        bool istWahrheit() const { return std::holds_alternative<bool>(wert); }
        bool operator==(const Zelle&) const = default;
    };
    struct Spalte {
        std::string titel;
        //! Width in characters of the standard font; nothing: estimated from the cells.
        std::optional<double> breite;
    };

    //! The workbook file; `summen` are the bold totals lines under the rows, possibly none.
    static std::string daten(std::string_view blattname, const std::vector<Spalte>& spalten,
                             const std::vector<std::vector<Zelle>>& zeilen,
                             const std::vector<std::vector<Zelle>>& summen);
    //! A name spreadsheet programs accept: without : \ / ? * [ ], no apostrophe at either
    //! end, at most 31 characters, "Sheet1" when nothing is left.
    static std::string validSheetName(std::string_view name);
    //! Escaped for XML content and attribute values; control characters other than tab,
    //! line feed and carriage return are dropped.
    static std::string xml(std::string_view text);
    //! "A1" style reference of a column index (from 0) and a row number (from 1).
    static std::string ref(std::size_t spalte, std::size_t zeile);
    //! Whole days from 30 December 1899 to the date's local calendar day.
    static double serientag(Date datum);

    //! The fixed parts and the workbook part.
    static std::string contentTypes();
    static std::string packageRelationships();
    static std::string workbook(std::string_view blattname);
    static std::string workbookRelationships();
    static std::string styles();

    //! The worksheet part.
    static std::string blatt(const std::vector<Spalte>& spalten, const std::vector<std::vector<Zelle>>& zeilen,
                             const std::vector<std::vector<Zelle>>& summen);
    //! One cell element; nothing for an empty cell or a number that is not finite.
    static std::string zellenXML(const Zelle& zelle, std::size_t spalte, std::size_t zeile, bool fett);
    static double geschaetzteBreite(std::size_t spalte, std::string_view titel,
                                    const std::vector<std::vector<Zelle>>& zeilen);
};

}  // namespace kelvane
