/*
 * Turns raw search output and the window's document list into what the result list shows. Excerpts
 * are filtered after retrieval, while documents found by tag or by file name become hits with
 * negative ids; both kinds go through the same tag and deadline checks. Hits are then gathered
 * into groups, and a snippet is cut for one hit at a time. Marking relies on a folded copy of the
 * text that remembers where each unit came from, so a match found without case or diacritics can
 * be drawn on the original. The functions keep no state between calls.
 */
#include "Kelvane/knowledge/browser/SearchResults.h"

#include "KelvaneCore/extraction/Stichwortform.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <unordered_map>

namespace kelvane::KBBrowser {

namespace {

// With no tags required, a document passes even when it has no entry in the tag map. Otherwise a
// missing entry fails, and tags are compared by id, so extra tags on the document do no harm.
bool carriesAll(const std::string& docId, const std::set<std::string>& tagIds, const SearchScope& scope) {
    if (tagIds.empty()) return true;
    const auto found = scope.tagsByDoc.find(docId);
    if (found == scope.tagsByDoc.end()) return false;
    std::set<std::string> carried;
    for (const auto& tag : found->second) carried.insert(tag.id);
    return std::all_of(tagIds.begin(), tagIds.end(), [&](const std::string& id) { return carried.count(id) > 0; });
}

// Tests only that a deadline entry exists; its contents play no part.
bool passesDeadline(const std::string& docId, const SearchScope& scope) {
    return !scope.deadlineFilterActive || scope.deadlinesByDoc.count(docId) > 0;
}

KBRetrievedChunk hitOf(const KBDocument& document, std::int64_t chunkId, KBSourceType sourceType,
                       const SearchScope& scope) {
    KBRetrievedChunk hit;
    hit.chunkId = chunkId;
    hit.docId = document.id;
    hit.filename = document.filename;
    hit.sourceType = sourceType;
    // The store's id and name are filled in only for the window over all stores. If the project
    // list is null or holds no such id, the hit keeps its project id and the name stays unset.
    if (scope.allProjects) {
        hit.projectId = document.projectId;
        if (scope.projects)
            for (const auto& p : *scope.projects)
                if (p.id == document.projectId) {
                    hit.projectName = p.name;
                    break;
                }
    }
    return hit;
}

//! The text folded as SearchText::folded does, code point by code point, with the original
//! UTF-16 span each folded unit came from.
struct FoldedText {
    std::u16string folded;
    std::vector<int32_t> from;  // original start of each folded unit
    std::vector<int32_t> to;    // original end of the code point it came from
};

// Folds one code point at a time, because folding can change the length and the way back to the
// original would be lost. "Ä" becomes "a" plus a combining mark, which is dropped, leaving one
// unit. "ß" becomes "ss", two units that both carry the span of the single "ß". The three vectors
// grow together, so one index fits all of them.
FoldedText foldWithOffsets(const icu::UnicodeString& text) {
    FoldedText out;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    for (int32_t i = 0; i < text.length();) {
        const int32_t next = text.moveIndex32(i, 1);
        icu::UnicodeString piece = text.tempSubStringBetween(i, next);
        piece.foldCase(U_FOLD_CASE_DEFAULT);
        // Without a usable normalizer the piece stays case-folded but not decomposed, so
        // precomposed letters keep their diacritics.
        if (U_SUCCESS(status)) {
            UErrorCode s = U_ZERO_ERROR;
            auto decomposed = nfd->normalize(piece, s);
            if (U_SUCCESS(s)) piece = std::move(decomposed);
        }
        for (int32_t k = 0; k < piece.length();) {
            const UChar32 c = piece.char32At(k);
            const int32_t after = piece.moveIndex32(k, 1);
            if (u_charType(c) != U_NON_SPACING_MARK)
                for (int32_t j = k; j < after; ++j) {
                    out.folded.push_back(static_cast<char16_t>(piece.charAt(j)));
                    out.from.push_back(i);
                    out.to.push_back(next);
                }
            k = after;
        }
        i = next;
    }
    return out;
}

//! UTF-16 offsets of the grapheme boundaries, 0 and the length included.
std::vector<int32_t> graphemeBoundaries(const icu::UnicodeString& text) {
    // The result holds at least one entry, even for empty text, which gives just 0. Callers depend
    // on this when they take size() - 1 as the number of graphemes.
    std::vector<int32_t> bounds;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) {
        // Without a break iterator, code points stand in for graphemes, so surrogate pairs still
        // stay whole.
        for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) bounds.push_back(i);
        bounds.push_back(text.length());
        return bounds;
    }
    it->setText(text);
    for (int32_t b = it->first(); b != icu::BreakIterator::DONE; b = it->next()) bounds.push_back(b);
    if (bounds.empty() || bounds.back() != text.length()) bounds.push_back(text.length());
    return bounds;
}

// Tests against the block U+3040 to U+309F. An empty word gives true.
bool hiraganaOnly(const icu::UnicodeString& word) {
    for (int32_t i = 0; i < word.length(); i = word.moveIndex32(i, 1)) {
        const UChar32 c = word.char32At(i);
        if (c < 0x3040 || c > 0x309F) return false;
    }
    return true;
}

}  // namespace

std::optional<std::set<std::string>> resolveTagNames(const std::vector<std::string>& names,
                                                     const std::vector<KBTag>& tags) {
    std::set<std::string> ids;
    // Runs parallel to `tags`, so a position found here is also the position of the tag.
    std::vector<std::u16string> folded;
    folded.reserve(tags.size());
    for (const auto& tag : tags) folded.push_back(SearchText::folded(tag.name));
    for (const auto& name : names) {
        const auto wanted = SearchText::folded(name);
        const auto at = std::find(folded.begin(), folded.end(), wanted);
        // One unknown name voids the whole result. Callers must keep this apart from an empty set,
        // which comes from an empty name list and which carriesAll treats as no restriction.
        if (at == folded.end()) return std::nullopt;
        ids.insert(tags[static_cast<std::size_t>(at - folded.begin())].id);
    }
    return ids;
}

int excerptsRequested(const ParsedSearchQuery& q) {
    // The plain words are not looked at, so a query without any terms also counts as plain and
    // gives 60.
    const bool plain = q.must.empty() && q.mustNot.empty() && q.prefixes.empty() && q.phrases.empty() && q.tags.empty();
    return plain ? 60 : 120;
}

std::vector<KBRetrievedChunk> filterExcerpts(const std::vector<KBRetrievedChunk>& raw, const ParsedSearchQuery& query,
                                             const std::set<std::string>& allTagIds, const SearchScope& scope) {
    std::vector<KBRetrievedChunk> hits;
    for (const auto& hit : raw) {
        if (!query.matches(hit.text)) continue;
        if (!carriesAll(hit.docId, allTagIds, scope)) continue;
        if (!passesDeadline(hit.docId, scope)) continue;
        hits.push_back(hit);
    }
    return hits;
}

std::vector<KBRetrievedChunk> tagOnlyResults(const std::set<std::string>& requiredTagIds, const SearchScope& scope) {
    std::vector<KBRetrievedChunk> out;
    for (std::size_t i = 0; i < scope.documents.size(); ++i) {
        const auto& d = scope.documents[i];
        if (!carriesAll(d.id, requiredTagIds, scope) || !passesDeadline(d.id, scope)) continue;
        // The id comes from the place in scope.documents, not in the result: if the first two
        // documents are filtered out, the third still gets -3. The ids therefore hold only as long
        // as the document list keeps its order.
        out.push_back(hitOf(d, -(1 + static_cast<std::int64_t>(i)), d.sourceType, scope));
    }
    return out;
}

std::vector<KBRetrievedChunk> filenameOnlyResults(const std::string& text, const std::set<std::string>& requiredTagIds,
                                                  const std::set<std::string>& excluding, const SearchScope& scope) {
    // Lower-cased without a locale: letter case does not count, diacritics do.
    const auto lowered = icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot());
    std::vector<icu::UnicodeString> words;
    // The loop runs up to and including the length so that the last word is taken; `start` then
    // moves past the length and ends it. Runs of spaces yield no empty words.
    for (int32_t start = 0; start <= lowered.length();) {
        int32_t end = lowered.indexOf(u' ', start);
        if (end < 0) end = lowered.length();
        // The substring may refer to the buffer of `lowered` instead of copying it, so `lowered`
        // must stay alive and unchanged while `words` is in use.
        if (end > start) words.push_back(lowered.tempSubStringBetween(start, end));
        start = end + 1;
    }
    if (words.empty()) return {};
    std::vector<KBRetrievedChunk> out;
    for (std::size_t i = 0; i < scope.documents.size(); ++i) {
        const auto& d = scope.documents[i];
        if (d.chunkCount != 0 || d.sourceType != KBSourceType::document || excluding.count(d.id)) continue;
        const auto name = icu::UnicodeString::fromUTF8(d.filename).toLower(icu::Locale::getRoot());
        // Words match anywhere in the name and in any order: "report 2024" finds
        // "2024-report.pdf".
        if (!std::all_of(words.begin(), words.end(), [&](const icu::UnicodeString& w) { return name.indexOf(w) >= 0; }))
            continue;
        if (!carriesAll(d.id, requiredTagIds, scope) || !passesDeadline(d.id, scope)) continue;
        out.push_back(hitOf(d, -(1000 + static_cast<std::int64_t>(i)), KBSourceType::document, scope));
    }
    return out;
}

std::vector<SearchGroup> groupedSearchResults(const std::vector<KBRetrievedChunk>& results) {
    std::vector<SearchGroup> groups;
    // Holds positions rather than pointers, since `groups` may reallocate as it grows.
    std::unordered_map<std::string, std::size_t> index;
    for (const auto& hit : results) {
        std::string key =
            hit.sourceType == KBSourceType::document ? "doc:" + hit.docId : "chunk:" + std::to_string(hit.chunkId);
        auto [at, inserted] = index.emplace(key, groups.size());
        // emplace received a copy of the key, so the string can be moved into the group here.
        if (inserted) groups.push_back({std::move(key), {}});
        groups[at->second].hits.push_back(hit);
    }
    return groups;
}

std::vector<std::int64_t> groupPages(const std::vector<KBRetrievedChunk>& hits) {
    // The set both sorts and removes duplicates: pages 4, none, 2, 4 give 2, 4.
    std::set<std::int64_t> pages;
    for (const auto& hit : hits)
        if (hit.page) pages.insert(*hit.page);
    return {pages.begin(), pages.end()};
}

Snippet snippet(const std::string& hitText, const std::string& searchQuery) {
    std::string flat = hitText;
    // One byte replaces one byte, and a line feed never occurs inside a multi-byte UTF-8
    // character, so the text stays valid.
    std::replace(flat.begin(), flat.end(), '\n', ' ');
    const auto parsed = ParsedSearchQuery::parse(searchQuery);
    std::vector<std::u16string> terms;
    bool byIndexWords = false;
    // Excluded terms and tags are left out, as they are not expected in the hit's text.
    for (const auto* list : {&parsed.words, &parsed.must, &parsed.prefixes})
        for (const auto& term : *list) {
            if (Stichwortform::betrifft(term)) {
                // A term in a script written without spaces is marked by the index words its
                // sections were found by; lone characters and words of hiragana alone
                // (particles, endings) would mark nearly everything.
                for (const auto& word : Stichwortform::woerter(term)) {
                    const auto u = icu::UnicodeString::fromUTF8(word);
                    if (!Stichwortform::betrifft(word) || graphemeBoundaries(u).size() - 1 < 2 || hiraganaOnly(u))
                        continue;
                    terms.push_back(SearchText::folded(word));
                    byIndexWords = true;
                }
                continue;
            }
            const auto u = icu::UnicodeString::fromUTF8(term);
            // Counts graphemes, not bytes or units: a term needs at least three. Phrases below
            // have no minimum length.
            if (graphemeBoundaries(u).size() - 1 > 2) terms.push_back(SearchText::folded(term));
        }
    for (const auto& phrase : parsed.phrases) terms.push_back(SearchText::folded(phrase));
    // An empty term must not remain: find would report it at position 0, and the marking loop,
    // which advances by the term's size, would never end.
    terms.erase(std::remove_if(terms.begin(), terms.end(), [](const std::u16string& t) { return t.empty(); }),
                terms.end());

    const auto text = icu::UnicodeString::fromUTF8(flat);
    const auto bounds = graphemeBoundaries(text);
    std::size_t startGrapheme = 0;
    std::size_t matchGrapheme = 0;
    if (!terms.empty()) {
        const auto folded = foldWithOffsets(text);
        std::optional<std::size_t> earliest;
        for (const auto& term : terms) {
            const auto at = folded.folded.find(term);
            // The match that comes first in the text decides the window, whatever the order of the
            // terms.
            if (at != std::u16string::npos && (!earliest || at < *earliest)) earliest = at;
        }
        if (earliest) {
            // Leads from the folded position back to a UTF-16 offset, then to the last boundary
            // not above it. With boundaries 0, 2, 3, an offset of 1 lies in grapheme 0 and an
            // offset of 2 in grapheme 1.
            const int32_t offset = folded.from[*earliest];
            // The grapheme that holds the match.
            const auto g =
                static_cast<std::size_t>(std::upper_bound(bounds.begin(), bounds.end(), offset) - bounds.begin() - 1);
            // Leaves up to 60 graphemes of lead-in: a match at grapheme 100 starts the window at
            // 40, one at 45 starts it at 0.
            startGrapheme = g > 60 ? g - 60 : 0;
            matchGrapheme = g;
        }
    }
    const std::size_t graphemes = bounds.size() - 1;
    const auto blank = [&](std::size_t g) { return u_isUWhiteSpace(text.char32At(bounds[g])) != 0; };
    // A cut inside a word moves to the word's edge: forward at the front, never past the
    // match, back at the end, never before it; text without blanks is cut where it is.
    if (startGrapheme > 0 && !blank(startGrapheme - 1)) {
        // With the start at 40 and the first blank at 43, the excerpt begins at 44.
        for (std::size_t g = startGrapheme; g < matchGrapheme; ++g)
            if (blank(g)) {
                startGrapheme = g + 1;
                break;
            }
    }
    // Measured from the adjusted start, so moving the front forward moves the end as well: a start
    // of 44 ends at 284 if the text is long enough.
    std::size_t endGrapheme = std::min(graphemes, startGrapheme + 240);
    const bool cutAtEnd = endGrapheme < graphemes;
    if (cutAtEnd && !blank(endGrapheme)) {
        // The bound keeps at least the grapheme in which the match begins, even when the nearest
        // blank lies before it.
        for (std::size_t g = endGrapheme; g > std::max(startGrapheme, matchGrapheme) + 1; --g)
            if (blank(g - 1)) {
                endGrapheme = g - 1;
                break;
            }
    }
    while (cutAtEnd && endGrapheme > startGrapheme && blank(endGrapheme - 1)) --endGrapheme;
    const auto excerpt = text.tempSubStringBetween(bounds[startGrapheme], bounds[endGrapheme]);

    Snippet out;
    out.ellipsis = startGrapheme > 0;
    out.trailingEllipsis = cutAtEnd;
    icu::UnicodeString shown = out.ellipsis ? icu::UnicodeString(u"\u2026") + excerpt : icu::UnicodeString(excerpt);
    if (cutAtEnd) shown += u"\u2026";
    shown.toUTF8String(out.text);
    // The leading ellipsis is one UTF-16 unit, so all marks move by one when it is present.
    const int shift = out.ellipsis ? 1 : 0;
    // The excerpt is folded anew so that offsets count from its own start; a match cut off by the
    // window's edge is not marked.
    const auto folded = foldWithOffsets(excerpt);
    for (const auto& term : terms) {
        std::size_t from = 0;
        for (;;) {
            const auto at = folded.folded.find(term, from);
            if (at == std::u16string::npos) break;
            const std::size_t last = at + term.size() - 1;
            // Continues after the match, so occurrences of the same term don't overlap.
            from = at + term.size();
            if (last >= folded.to.size()) continue;
            // Start and end come from the original spans: "strasse" found in "Straße" covers seven
            // folded units but gives a mark of length 6.
            const int32_t start = folded.from[at];
            const int32_t end = folded.to[last];
            if (end <= start || end > excerpt.length()) continue;
            out.marks.push_back({start + shift, end - start});
        }
    }
    if (byIndexWords) {
        // Character pairs overlap ("東京", "京タ", "タワ"): one mark per stretch.
        std::sort(out.marks.begin(), out.marks.end(),
                  [](const Snippet::Range& a, const Snippet::Range& b) { return a.start < b.start; });
        std::vector<Snippet::Range> merged;
        for (const auto& m : out.marks) {
            // Marks that merely touch are joined too. Starts 0, 1 and 2 with length 2 become one
            // mark from 0 with length 4. The sort by start is what makes comparing with the last
            // merged mark enough.
            if (!merged.empty() && m.start <= merged.back().start + merged.back().length)
                merged.back().length = std::max(merged.back().length, m.start + m.length - merged.back().start);
            else
                merged.push_back(m);
        }
        out.marks = std::move(merged);
    }
    return out;
}

}  // namespace kelvane::KBBrowser
