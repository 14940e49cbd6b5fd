// The demo content: the library per language and audience, the stored sources of its chats and
// the PDF of each demo document.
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

//! The document as the bytes of a PDF: one A4 letter page, and a page of terms when it has a
//! second page. German when the lower-cased code begins with "de", else the frame texts of the
//! vocabulary the code names, else English. Empty only when no PDF could be made.
Data pdf(const DemoDocument& document, std::string_view languageCode);

}  // namespace kelvane::DemoContent
