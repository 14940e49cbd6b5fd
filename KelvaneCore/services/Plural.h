// Counts shown to the user in whole words: "1 file", "3 files", never "file(s)". One rule for
// every window and log line: English has one form for one and another for every other number,
// zero included; the other languages have the forms their grammar gives a number (Polish "1
// plik", "2 pliki", "5 plików").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvane {

//! The forms a language gives a count, by the common names of its grammar's number classes.
enum class PluralCategory : std::uint8_t { zero, one, two, few, many, other };

//! The class of a whole count in a language (two-letter code, "en" when unknown): the sign
//! does not count, so minus one takes the form of one.
PluralCategory pluralCategory(long long count, std::string_view language);

//! A text's forms. A language that has no form of its own for a class uses `other`.
struct PluralForms {
    std::string_view one;
    std::string_view other;
    std::string_view few = {};
    std::string_view many = {};
    std::string_view two = {};
    std::string_view zero = {};
};

//! The form of `forms` the count takes in `language`.
std::string_view pluralForm(long long count, const PluralForms& forms, std::string_view language);

//! Whether a count takes the English singular: one and minus one.
bool takesSingular(long long count);

//! `one` for a count of one (or minus one), `many` for every other count (English).
std::string_view pluralForm(long long count, std::string_view one, std::string_view many);

//! The count and the word in its form: "1 file", "0 files", "12 files" (English).
std::string counted(long long count, std::string_view one, std::string_view many);

//! The count and the word in its form in `language`: "2 pliki", "5 plików".
std::string counted(long long count, const PluralForms& forms, std::string_view language);

}  // namespace kelvane
