// Facts of a German or English business document read from its plain text with fixed
// patterns and no model: document date, sender, amount, invoice and customer numbers,
// IBAN, due date, contract end, notice period, last day to give notice, end of warranty;
// and the readers of dates, labelled dates, notice periods and number words they build on.
//
// Positions and distances are UTF-16 code units, as the regular expressions report them.
// Dates are the start of their day in the current time zone (Gregorian calendar). All
// members are pure; any thread may call them.
#pragma once

#include "KelvaneCore/documents/ExtractedField.h"
#include "KelvaneCore/documents/TextTrim.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvane {

struct FieldExtractor {
    //! The generation of the rules.
    static constexpr int version = 1;

    //! A range of a text in UTF-16 code units.
    struct TextRange {
        std::int32_t location = 0;
        std::int32_t length = 0;
        bool operator==(const TextRange&) const = default;
    };

    //! One date found in a text and the whole match that gave it.
    struct FoundDate {
        Date date;
        TextRange range;
    };

    //! A notice period: count, unit (day, week or month) and the display text ("3 months").
    struct Period {
        int count = 0;
        textTrim::Einheit unit = textTrim::Einheit::tag;
        std::string text;
    };

    //! The facts of the text, at most one of each kind, in kind order; empty for a text of
    //! fewer than 20 characters. `kind` is accepted and not consulted.
    static std::vector<ExtractedField> extract(std::string_view text,
                                               const std::optional<std::string>& kind = std::nullopt);

    //! The sender: a "Von:"/"From:" line, else an early short line naming a company.
    static std::optional<std::string> sender(std::string_view text);
    //! The amount (after a total label, else the largest), formatted as euros.
    static std::optional<std::string> amount(std::string_view text);
    //! The first IBAN whose check digits hold, in groups of four.
    static std::optional<std::string> iban(std::string_view text);
    //! The ISO 13616 check of a compact IBAN.
    static bool isValidIBAN(std::string_view compact);

    //! Every date of the text (numeric, day and month name, ISO), ordered by position.
    static std::vector<FoundDate> dates(std::string_view text);
    //! The first date at most 40 code units after a match of the label pattern.
    static std::optional<std::pair<Date, TextRange>> dateAfter(std::string_view labels, std::string_view text,
                                                               const std::vector<FoundDate>& dates);
    //! The notice period after "Kündigungsfrist" or "notice period".
    static std::optional<Period> noticePeriod(std::string_view text);
    //! A date from three decimal texts; nothing out of range (years 1990 to 2100) or for
    //! a day the month does not have.
    static std::optional<Date> make(std::string_view day, std::string_view month, std::string_view year);
    //! A decimal integer or one of the small number words ("drei", "six").
    static std::optional<int> number(std::string_view text);
    //! The date in the current locale's numeric style, without time.
    static std::string format(Date date);
};

}  // namespace kelvane
