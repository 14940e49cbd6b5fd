// The page a PDF citation opens: the page of the file's text layer where the cited excerpt's
// own text begins (below its heading lines), looked for from the page its section starts on.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kelvane::CitedPage {

//! The first words of the excerpt's text once the heading lines above it are left out,
//! lower-cased with white space folded; empty when the excerpt has no text of its own.
std::string needle(const std::string& excerpt, const std::optional<std::string>& headingPath);

//! The page (from 1) of `pdf` whose text holds `needle`, looked for from `recorded` on; the
//! recorded page when the file cannot be read or no page holds it.
std::optional<int> find(const std::filesystem::path& pdf, std::optional<int> recorded, const std::string& needle);

}  // namespace kelvane::CitedPage
