#include "Kelvane/knowledge/browser/DocumentFilters.h"

#include "Kelvane/knowledge/browser/WindowRules.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace kelvane::KBBrowser {

namespace {

bool carriesAll(const std::set<std::string>& selected, const std::vector<KBTag>* tags) {
    if (!tags || tags->size() < selected.size()) return false;  // too few tags fail at once
    std::unordered_set<std::string_view> carried;
    for (const KBTag& tag : *tags) carried.insert(tag.id);
    for (const std::string& id : selected)
        if (!carried.contains(id)) return false;
    return true;
}

}  // namespace

std::vector<KBDocument> filteredDocuments(const DocumentFilterInput& in) {
    std::vector<KBDocument> out;
    for (const std::size_t i : filteredPlaces(in)) out.push_back(in.documents[i]);
    return out;
}

std::vector<std::size_t> filteredPlaces(const DocumentFilterInput& in) {
    std::unordered_set<std::string_view> matches;
    if (in.smartFolder)
        for (const std::string& id : in.smartScopeIds) matches.insert(id);
    std::unordered_set<std::string> keys;
    // Over all stores a copy whose file is there stands for its content, not one whose file
    // went missing, wherever either comes in the list.
    std::unordered_set<std::string> present;
    if (in.allStores && std::any_of(in.documents.begin(), in.documents.end(),
                                    [](const KBDocument& d) { return d.missingSince.has_value(); }))
        for (const KBDocument& d : in.documents)
            if (!d.missingSince) present.insert(duplicateKey(d));
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < in.documents.size(); ++i) {
        const KBDocument& d = in.documents[i];
        if (in.smartFolder && !matches.contains(d.id)) continue;
        if (in.deadlineFilterActive && !in.deadlinesByDoc.contains(d.id)) continue;
        if (!in.selectedTagIds.empty()) {
            const auto found = in.tagsByDoc.find(d.id);
            if (!carriesAll(in.selectedTagIds, found == in.tagsByDoc.end() ? nullptr : &found->second)) continue;
        }
        if (in.allStores) {
            auto key = duplicateKey(d);
            if (d.missingSince && present.contains(key)) continue;
            if (!keys.insert(std::move(key)).second) continue;
        }
        out.push_back(i);
    }
    return out;
}

std::vector<KBDocument> smartScopeDocuments(const std::vector<KBDocument>& filtered,
                                            const std::vector<std::string>& smartScopeIds) {
    std::unordered_map<std::string_view, const KBDocument*> byId;
    for (const KBDocument& d : filtered) byId.emplace(d.id, &d);
    std::vector<KBDocument> out;
    for (const std::string& id : smartScopeIds)
        if (auto found = byId.find(id); found != byId.end()) out.push_back(*found->second);
    return out;
}

bool showsFilterRow(bool hasProjectTags, bool hasDeadlines) {
    return hasProjectTags || hasDeadlines;
}

bool tagFilterUsesMenu(std::size_t tagCount) {
    return tagCount >= tagMenuThreshold;
}

std::vector<KBTag> tagFilterChips(const std::vector<KBTag>& projectTags, const std::set<std::string>& selectedTagIds) {
    if (!tagFilterUsesMenu(projectTags.size())) return projectTags;
    std::vector<KBTag> chips;
    for (const KBTag& tag : projectTags)
        if (selectedTagIds.contains(tag.id)) chips.push_back(tag);
    return chips;
}

bool showsClearTagFilter(const std::set<std::string>& selectedTagIds, bool deadlineFilterActive) {
    return !selectedTagIds.empty() || deadlineFilterActive;
}

}  // namespace kelvane::KBBrowser
