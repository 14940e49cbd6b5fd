/*
 * Selects the demo library for a language, narrows it to the requested audiences and writes chat
 * citations as JSON. The full library is built first, then the matching stores are moved out of it
 * while their tags are collected, and finally the tag list is filtered by that collection. No
 * requested audience means no stores and no tags.
 */
#include "content/demo/DemoContent.h"

#include <nlohmann/json.hpp>

#include "KelvaneCore/services/JSONText.h"
#include "content/demo/DemoBuilders.h"
#include "content/demo/DemoText.h"
#include "content/demo/DemoWorte.h"

namespace kelvane::DemoContent {

DemoLibrary library(std::string_view languageCode, const std::set<DemoAudience>& audiences, Date now) {
    DemoLibrary full;
    if (lowercasedCode(languageCode).starts_with("de")) {
        full = german(now);
    } else if (const auto worte = DemoWorte::worte(languageCode)) {
        full = aus(*worte, now);
    } else {
        full = aus(DemoWorte::en(), now);
    }

    DemoLibrary result;
    std::set<std::string> used;
    for (DemoProject& store : full.projects) {
        if (!audiences.contains(store.audience)) continue;
        // The tags must be read before the store is moved into the result below. New versions
        // count as well, so a tag used only by one of them is kept.
        for (const DemoDocument& document : store.documents) used.insert(document.tags.begin(), document.tags.end());
        for (const DemoDocument& document : store.newVersions) {
            used.insert(document.tags.begin(), document.tags.end());
        }
        result.projects.push_back(std::move(store));
    }
    // Going through the full list keeps its tag order, which the sorted set of names would lose.
    for (DemoTag& tag : full.tags) {
        if (used.contains(tag.name)) result.tags.push_back(std::move(tag));
    }
    return result;
}

std::vector<DemoProject> projects(DemoAudience audience, std::string_view languageCode, Date now) {
    return library(languageCode, {audience}, now).projects;
}

std::optional<std::string> sourcesJSON(const std::vector<DemoCitation>& citations,
                                       const std::map<std::string, std::string>& docIds) {
    nlohmann::json entries = nlohmann::json::array();
    for (const DemoCitation& citation : citations) {
        const auto id = docIds.find(citation.filename);
        // A citation without a known id is left out; the rest keep their order, and repeated ones
        // stay repeated.
        if (id == docIds.end()) continue;
        entries.push_back(
            {{"document", citation.filename}, {"page", citation.page}, {"docId", id->second}, {"type", "document"}});
    }
    // Callers get no value instead of the text "[]".
    if (entries.empty()) return std::nullopt;
    try {
        return JSONText::escapeSlashes(entries.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict));
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;  // a text that is not UTF-8
    }
}

}  // namespace kelvane::DemoContent
