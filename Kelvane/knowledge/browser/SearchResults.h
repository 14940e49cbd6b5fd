// The store window's search apart from its waiting and its calls: tag names resolved, the
// number of excerpts asked for, the filters on excerpts, the hits made from documents by tag
// and by file name, the groups of the result list and the highlighted excerpt of a hit.
// Pure functions of what they are given: any thread.
#pragma once

#include "Kelvane/knowledge/browser/SearchQuery.h"
#include "KelvaneCore/store/KBRecords.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kelvane::KBBrowser {

//! What the passes over the window's documents read.
struct SearchScope {
    const std::vector<KBDocument>& documents;
    const std::map<std::string, std::vector<KBTag>>& tagsByDoc;
    const std::map<std::string, KBDeadline>& deadlinesByDoc;
    bool deadlineFilterActive = false;
    //! The window over all stores: hits carry their store's id and name.
    bool allProjects = false;
    const std::vector<KBProject>* projects = nullptr;
};

//! The tag ids the query's names stand for (the first tag of each name, ignoring case and
//! diacritics); none when a name matches no tag.
std::optional<std::set<std::string>> resolveTagNames(const std::vector<std::string>& names,
                                                     const std::vector<KBTag>& tags);
//! 60 for plain words, 120 once any other kind of term is present.
int excerptsRequested(const ParsedSearchQuery& query);
//! The excerpts that pass the operators, carry every tag and, with the deadline filter, have a
//! deadline; in their order.
std::vector<KBRetrievedChunk> filterExcerpts(const std::vector<KBRetrievedChunk>& raw, const ParsedSearchQuery& query,
                                             const std::set<std::string>& allTagIds, const SearchScope& scope);
//! Every document carrying all the tags (and a deadline under the filter), as hits with the
//! id -(1 + position).
std::vector<KBRetrievedChunk> tagOnlyResults(const std::set<std::string>& requiredTagIds, const SearchScope& scope);
//! Documents without sections whose lower-cased file name holds every word of `text` (split
//! at plain spaces), as hits with the id -(1000 + position).
std::vector<KBRetrievedChunk> filenameOnlyResults(const std::string& text, const std::set<std::string>& requiredTagIds,
                                                  const std::set<std::string>& excluding, const SearchScope& scope);

//! The hits of one document, or of one question-and-answer entry.
struct SearchGroup {
    std::string id;  // "doc:" + document id, or "chunk:" + the decimal chunk id
    std::vector<KBRetrievedChunk> hits;
    bool operator==(const SearchGroup&) const = default;
};
//! One pass, groups in the order of their first hit.
std::vector<SearchGroup> groupedSearchResults(const std::vector<KBRetrievedChunk>& results);
//! The distinct pages of the hits, ascending.
std::vector<std::int64_t> groupPages(const std::vector<KBRetrievedChunk>& hits);

//! An excerpt with the search terms marked.
struct Snippet {
    std::string text;  // with "…" where it is cut: at the front, at the end
    bool ellipsis = false;
    bool trailingEllipsis = false;
    //! UTF-16 offset and length of each marked occurrence in `text`.
    struct Range {
        int start = 0;
        int length = 0;
        bool operator==(const Range&) const = default;
    };
    std::vector<Range> marks;
};
//! The hit's text around the first match of the terms of `searchQuery` (words, "+" terms and
//! stems longer than 2 characters, then every phrase), at most 240 characters, both ends at a
//! word's edge where the text has blanks.
Snippet snippet(const std::string& hitText, const std::string& searchQuery);

}  // namespace kelvane::KBBrowser
