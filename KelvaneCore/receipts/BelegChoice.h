// The rules of the three pickers that choose dimensions and value columns for pivot tables
// and charts: the summary on the button, the search, and the rows of the pop-over's list
// (frequent entries, a collapsible section of rarely used ones, "No matching field.").
#pragma once

#include "KelvaneCore/receipts/BelegBlatt.h"
#include "KelvaneCore/receipts/BelegPivot.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kelvane::BelegChoice {

//! "None": the summary of an empty choice and the row that chooses nothing.
const std::string& none();
//! "Rarely used fields (%1)".
std::string seltenHeader(std::size_t anzahl);
const std::string& noHit();

//! Case-insensitive containment after ICU case folding; an empty search matches everything.
bool passt(const std::string& text, const std::string& suche);

//! One row of a pop-over's list.
struct Zeile {
    enum class Art {
        none,          //!< the "None" row of a single choice
        eintrag,       //!< a dimension, a column or an element
        seltenHeader,  //!< the header of the rarely used entries; `an` = expanded
        noHit,         //!< "No matching field."
    };
    Art art = Art::eintrag;
    //! The entry's identity (dimension id, column id, element id).
    std::string id;
    std::string text;
    //! Chosen (checkbox on, checkmark shown); for the section header: expanded.
    bool an = false;
    bool active = true;
    //! 1-based position among the chosen dimensions, 0 when none is shown.
    int nummer = 0;
    //! The row lies in the section of rarely used entries.
    bool selten = false;

    bool operator==(const Zeile&) const = default;
};

//! An element of a single choice.
struct Element {
    std::string id;
    std::string name;
    bool haeufig = true;
};

// Summaries on the buttons.
std::string summaryText(const std::vector<BelegDimension>& gewaehlt);
std::string summaryText(const std::vector<std::string>& gewaehlt, const std::vector<BelegBlatt::Spalte>& alle);
std::string summaryText(const std::optional<std::string>& gewaehlt, const std::vector<Element>& alle);

// The rows of the lists. The rare section is expanded while `seltenOffen` or a search is present.
std::vector<Zeile> zeilen(const std::vector<BelegDimension>& alle, const std::vector<BelegDimension>& gewaehlt,
                          std::size_t hoechstens, const std::string& suche, bool seltenOffen);
std::vector<Zeile> zeilen(const std::vector<BelegBlatt::Spalte>& alle, const std::set<std::string>& selten,
                          const std::vector<std::string>& gewaehlt, const std::string& suche, bool seltenOffen);
std::vector<Zeile> zeilen(const std::vector<Element>& alle, const std::optional<std::string>& gewaehlt,
                          bool keineErlaubt, const std::string& suche, bool seltenOffen);

// Switching checkboxes.
//! Appends `d` only while fewer than `hoechstens` are chosen.
void turnOn(std::vector<BelegDimension>& gewaehlt, const BelegDimension& d, std::size_t hoechstens);
//! Removes every entry equal to `d`.
void turnOff(std::vector<BelegDimension>& gewaehlt, const BelegDimension& d);
void turnOn(std::vector<std::string>& gewaehlt, const std::string& id);
void turnOff(std::vector<std::string>& gewaehlt, const std::string& id);

}  // namespace kelvane::BelegChoice
