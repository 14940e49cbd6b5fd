// Small value types every component shares.
#pragma once

#include "platform/time/TimePoint.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace kelvane {

//! A block of bytes (image data, file contents, keys).
using Data = std::vector<std::uint8_t>;

//! A point in time. Stored as REAL seconds since 1970-01-01 00:00 UTC.
using Date = std::chrono::system_clock::time_point;

inline double secondsSince1970(Date date) {
    return std::chrono::duration<double>(date.time_since_epoch()).count();
}

inline Date dateFromSeconds(double seconds) {
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds)));
}

//! The date, or nothing when the seconds are no number or lie outside what a Date holds
//! (with nanosecond ticks, about 1677 to 2262); converting those is undefined behaviour.
//! Every number of seconds from outside goes through here.
inline std::optional<Date> representableDate(double seconds) {
    return platform::representableTime(seconds);
}

}  // namespace kelvane
