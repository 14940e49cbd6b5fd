// How much text one document gives: its sections and their keyword rows cost about eight
// times as much memory to build, so the text of any file (Office, OpenDocument, plain text,
// HTML) is cut at one budget, with one warning in the log.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace kelvane::textbudget {

//! The text of one document is at most this many bytes (a few thousand pages).
inline constexpr std::uint64_t maximumTextBytes = 8ULL << 20;

//! Shortens `text` to at most `limit` bytes without splitting a UTF-8 sequence; true when
//! anything was cut.
bool cut(std::string& text, std::uint64_t limit = maximumTextBytes);

//! The log's warning that the text of `file` was cut after `bytes`.
void logCut(const std::filesystem::path& file, std::uint64_t bytes);

}  // namespace kelvane::textbudget
