// The demo content: the library per language and audience, and the stored sources of its chats.
// Pure functions of their arguments; nothing is cached or stored.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "content/demo/DemoRecords.h"

namespace kelvane::DemoContent {

//! German when the lower-cased code begins with "de", else the vocabulary the code names, else
//! English; narrowed to the stores of `audiences` and the tags their documents use.
DemoLibrary library(std::string_view languageCode, const std::set<DemoAudience>& audiences, Date now);

//! The stores of one audience.
std::vector<DemoProject> projects(DemoAudience audience, std::string_view languageCode, Date now);

//! Compact JSON of the citations whose file the map knows, in the shape of a list of RAG sources;
//! none when nothing is left to write.
std::optional<std::string> sourcesJSON(const std::vector<DemoCitation>& citations,
                                       const std::map<std::string, std::string>& docIds);

}  // namespace kelvane::DemoContent
