// The one checked way from seconds read from outside (files, payloads, calendars) to a
// time point: converting seconds a time point cannot hold is undefined behaviour.
#pragma once

#include <chrono>
#include <cmath>
#include <limits>
#include <optional>

namespace kelvane::platform {

//! `seconds` after 1970-01-01 00:00 UTC, or nothing when the seconds are no number or lie
//! outside what a system clock time point holds (with nanosecond ticks, about 1677 to 2262).
inline std::optional<std::chrono::system_clock::time_point> representableTime(double seconds) {
    using Clock = std::chrono::system_clock;
    // The tick count exactly as the conversion computes it, compared with the range of its type.
    const double ticks = seconds * static_cast<double>(Clock::period::den) / static_cast<double>(Clock::period::num);
    const double limit = std::ldexp(1.0, std::numeric_limits<Clock::rep>::digits);
    if (!(ticks >= -limit && ticks < limit)) return std::nullopt;
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
}

}  // namespace kelvane::platform
