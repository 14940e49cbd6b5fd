/*
 * Narrows a window's document list to what its filters let through and decides what the tag filter
 * row offers. filteredPlaces() does the work on indexes, first applying the filters and then, over
 * all stores, picking one document per duplicate key; filteredDocuments() copies the documents at
 * those places. The functions keep no state between calls.
 */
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
    std::vector<std::size_t> passed;
    for (std::size_t i = 0; i < in.documents.size(); ++i) {
        const KBDocument& d = in.documents[i];
        if (in.smartFolder && !matches.contains(d.id)) continue;
        if (in.deadlineFilterActive && !in.deadlinesByDoc.contains(d.id)) continue;
        if (!in.selectedTagIds.empty()) {
            // A document without an entry has no tags; the null pointer makes carriesAll() reject
            // it.
            const auto found = in.tagsByDoc.find(d.id);
            if (!carriesAll(in.selectedTagIds, found == in.tagsByDoc.end() ? nullptr : &found->second)) continue;
        }
        passed.push_back(i);
    }
    if (!in.allStores) return passed;
    // Over all stores each content is listed once, as the document that stands for it: one whose
    // file is there before one whose file went missing, the original before a copy its store
    // counts as a duplicate, the one added first before later ones, else the first in the list.
    // So the row bears the original's name, as its own store shows it, wherever the copies come.
    const auto before = [&](std::size_t a, std::size_t b) {
        const KBDocument& x = in.documents[a];
        const KBDocument& y = in.documents[b];
        // Each test decides only where the two differ, and the place in the list settles a full
        // tie, so exactly one document stands for a key.
        if (x.missingSince.has_value() != y.missingSince.has_value()) return !x.missingSince;
        if (x.duplicateOf.has_value() != y.duplicateOf.has_value()) return !x.duplicateOf;
        if (x.addedAt != y.addedAt) return x.addedAt < y.addedAt;
        return a < b;
    };
    std::vector<std::string> keys;
    keys.reserve(passed.size());
    std::unordered_map<std::string_view, std::size_t> standing;
    standing.reserve(passed.size());
    // All keys are made before the map is filled, as the map holds views into these strings. A
    // vector that grew later could move them and leave the views dangling.
    for (const std::size_t i : passed) keys.push_back(duplicateKey(in.documents[i]));
    for (std::size_t n = 0; n < passed.size(); ++n) {
        auto [it, first] = standing.emplace(keys[n], passed[n]);
        if (!first && before(passed[n], it->second)) it->second = passed[n];
    }
    std::vector<std::size_t> out;
    // A second pass keeps the list order and puts each content at the place of the document that
    // stands for it. If places 2 and 5 share a key and the file of 2 is missing, 5 replaces 2 in
    // the map and the row appears at 5.
    for (std::size_t n = 0; n < passed.size(); ++n)
        if (standing.at(keys[n]) == passed[n]) out.push_back(passed[n]);
    return out;
}

std::vector<KBDocument> smartScopeDocuments(const std::vector<KBDocument>& filtered,
                                            const std::vector<std::string>& smartScopeIds) {
    std::unordered_map<std::string_view, const KBDocument*> byId;
    // Pointers into filtered, so a document is copied only when its id is asked for. An id that
    // smartScopeIds holds twice yields its document twice.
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
    // With 6 tags all of them are chips; with 7 the menu takes over, and an empty selection leaves
    // no chips.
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
