// Dates stored as seconds since 2001, as the platform's coders write them.
#pragma once

#include "KelvaneCore/services/Foundation.h"

#include <chrono>
#include <cmath>
#include <optional>

namespace kelvane {

//! Seconds from 1970 to 2001-01-01 00:00 UTC, where stored "since 2001" dates count from.
inline constexpr long long secondsFrom1970To2001 = 978'307'200;

//! Seconds since 2001. Whole seconds and the fraction are converted apart, so a stored
//! fraction such as .25 comes back exactly.
inline double secondsSince2001(Date date) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(date.time_since_epoch()).count();
    long long whole = ns / 1'000'000'000;
    long long rest = ns % 1'000'000'000;
    if (rest < 0) {
        rest += 1'000'000'000;
        --whole;
    }
    return static_cast<double>(whole - secondsFrom1970To2001) + static_cast<double>(rest) / 1e9;
}

//! The date of seconds since 2001, or nothing for a number outside what the clock holds (about
//! 1677 to 2262). The checked conversion decides the range, with the next whole second too (the
//! fraction may round up to it); the sum keeps whole nanoseconds.
inline std::optional<Date> dateFrom2001(double seconds) {
    if (!std::isfinite(seconds)) return std::nullopt;
    const double whole = std::floor(seconds);
    const double since1970 = whole + static_cast<double>(secondsFrom1970To2001);
    if (!representableDate(since1970) || !representableDate(since1970 + 1)) return std::nullopt;
    const auto fraction = std::chrono::nanoseconds(std::llround((seconds - whole) * 1e9));
    return Date(std::chrono::duration_cast<Date::duration>(
        std::chrono::seconds(static_cast<long long>(whole) + secondsFrom1970To2001) + fraction));
}

}  // namespace kelvane
