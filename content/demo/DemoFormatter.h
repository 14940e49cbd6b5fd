// The one date formatter of the demo content: fixed locale, Gregorian calendar on the current
// time zone, and a pattern or a date style, so demo texts look alike on every machine.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <unicode/datefmt.h>

#include "KelvaneCore/services/Foundation.h"

namespace kelvane::DemoContent {

//! A new formatter on every call. With a pattern the style is not applied; without one only the
//! date is written, in `style`.
std::unique_ptr<icu::DateFormat> formatter(std::string_view locale, std::optional<std::string_view> pattern,
                                           icu::DateFormat::EStyle style);

//! `date` written by `formatter` as UTF-8.
std::string format(const icu::DateFormat& formatter, Date date);

}  // namespace kelvane::DemoContent
