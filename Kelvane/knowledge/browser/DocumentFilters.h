// The documents a store window lists after its filters, and the decisions of the tag filter
// row: the smart folder's matches, the deadline filter, the tag filter (all selected tags
// at once) and, over all stores, one entry per duplicate key; then which chips the row
// shows, and whether it offers the tag menu and the clear button.
//
// Each call is one pass over the lists handed in, so the window can ask on every redraw.
#pragma once

#include "KelvaneCore/store/KBRecords.h"

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace kelvane::KBBrowser {

struct DocumentFilterInput {
    const std::vector<KBDocument>& documents;
    const std::map<std::string, std::vector<KBTag>>& tagsByDoc;
    const std::map<std::string, KBDeadline>& deadlinesByDoc;
    //! Whether the window shows a smart folder; its matches are `smartScopeIds`.
    bool smartFolder = false;
    const std::vector<std::string>& smartScopeIds;
    bool deadlineFilterActive = false;
    const std::set<std::string>& selectedTagIds;
    //! The window over all stores.
    bool allStores = false;
};

//! In the documents' order: a smart folder keeps its matches (none while it has none), the
//! deadline filter documents with any deadline entry, the tag filter documents carrying every
//! selected tag; over all stores one document of each duplicate key stays, at its place: one
//! whose file is there, else one not flagged a duplicate, else the one added first, else the first.
//! The places in `in.documents` of those `filteredDocuments` keeps, in their order.
std::vector<std::size_t> filteredPlaces(const DocumentFilterInput& in);
std::vector<KBDocument> filteredDocuments(const DocumentFilterInput& input);

//! The filtered documents in the order of the smart folder's matches; ids it does not list
//! are skipped.
std::vector<KBDocument> smartScopeDocuments(const std::vector<KBDocument>& filtered,
                                            const std::vector<std::string>& smartScopeIds);

//! The row shows while the documents carry tags, or else deadlines.
bool showsFilterRow(bool hasProjectTags, bool hasDeadlines);

//! From this many tags on the row offers a tag menu instead of a chip per tag.
inline constexpr std::size_t tagMenuThreshold = 7;
bool tagFilterUsesMenu(std::size_t tagCount);
//! The chips of the row: every tag under the threshold, else only the selected ones, in the
//! tags' order.
std::vector<KBTag> tagFilterChips(const std::vector<KBTag>& projectTags, const std::set<std::string>& selectedTagIds);
//! "Clear Tag Filter" shows while a tag or the deadline filter is on.
bool showsClearTagFilter(const std::set<std::string>& selectedTagIds, bool deadlineFilterActive);

}  // namespace kelvane::KBBrowser
