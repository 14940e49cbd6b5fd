// The drive's one log: syslog under its own ident, every line prefixed "[provider] ".
// Tests put a sink in its place to read the lines.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace kelvane::drive {

enum class LogLevel { info, error };

using LogSink = std::function<void(LogLevel, const std::string&)>;

//! Writes one line (without the prefix) at `level`.
void fpLog(LogLevel level, std::string_view message);

//! Sends every later line to `sink` instead of syslog; an empty sink restores syslog.
void setLogSink(LogSink sink);

//! "true" or "false", as the lines print flags.
inline const char* logBool(bool value) {
    return value ? "true" : "false";
}

}  // namespace kelvane::drive
