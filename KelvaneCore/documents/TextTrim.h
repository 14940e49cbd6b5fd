// Trimming and character classes shared by the document readers: the three kinds of
// "white space" their rules distinguish, and the dates they build in the current time zone.
#pragma once

#include "KelvaneCore/services/Foundation.h"

#include <optional>
#include <string>
#include <string_view>

namespace kelvane::textTrim {

//! Without spaces and tabs (ASCII) at both ends.
std::string trimmedBlanks(std::string_view text);
//! Without white space (space separators and tab), not line breaks, at both ends.
std::string trimmedSpaces(std::string_view text);
//! Unicode default lower case.
std::string small(std::string_view text);
//! A decimal integer: an optional sign and ASCII digits only, within the range of int.
std::optional<long long> integer(std::string_view text);

//! Calendar units of the date arithmetic.
enum class Einheit { tag, week, monat, jahr };

//! The start of the given Gregorian day in the current time zone; nothing for a day that
//! the month does not have (no roll-over into the next month).
std::optional<Date> startOfDay(int jahr, int monat, int tag);
//! The date `anzahl` units later (negative: earlier); a day that the target month lacks
//! becomes its last day.
std::optional<Date> verschoben(Date datum, Einheit einheit, int anzahl);
//! Year, month and day of the date in the current time zone.
struct Tag {
    int jahr = 0;
    int monat = 0;
    int tag = 0;
};
std::optional<Tag> tagVon(Date datum);
//! The date in the current locale's numeric form without time ("1.3.2024", "3/1/2024").
std::string numericDate(Date datum);

}  // namespace kelvane::textTrim
