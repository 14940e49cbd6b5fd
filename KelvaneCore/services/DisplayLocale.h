// The locale numbers and dates are shown in. The program's texts are English and most of its
// figures are written as plain digits ("12 bytes", "3 sections"), so every number it shows is
// written in Latin digits, whatever digits the user's locale writes; the order of a date, the
// names of months and the grouping of a number stay the locale's. Applied once at the start for
// every ICU format that takes the default locale, and by `of` for a locale named by a caller.
#pragma once

#include <string>
#include <string_view>

#include <unicode/locid.h>

namespace kelvane::displayLocale {

//! Makes the default ICU locale the user's with Latin digits. Called once at the start,
//! before any thread formats.
void install();

//! The locale of that name (the default when empty) with Latin digits.
icu::Locale of(const std::string& name = {});

//! The text with every decimal digit of another script as its Latin digit, and the Arabic
//! decimal and group separators as "." and ",": for texts a platform formatter wrote in the
//! locale's own digits.
std::string latinDigits(std::string_view text);

}  // namespace kelvane::displayLocale
