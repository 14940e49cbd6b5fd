/*
 * Turns the hits of a trace into flat table rows and orders them by a list of column keys.
 * compare() walks that list and asks compareColumn() for one key after another until two rows
 * differ, sorted() runs a stable sort on it, and clicked() derives the next list from a header
 * click. The keys and their positions are shared, so columns(), compareColumn() and the indexes in
 * cell() have to agree.
 */
#include "Kelvane/trace/TraceHitRows.h"

#include "Kelvane/trace/TraceValues.h"

#include <algorithm>
#include <compare>

namespace kelvane {

namespace {

template <typename T>
int order(const T& a, const T& b) {
    if (a < b) return -1;
    if (b < a) return 1;
    return 0;
}

// "kind" compares the stored word, not the label, so a "note" row comes after an "image" row
// although it reads "Add. knowledge". Ascending, a missing page (-1) precedes page 1 and a missing
// rank (9999) follows rank 50.
int compareColumn(const HitRow& a, const HitRow& b, const std::string& column) {
    if (column == "rank") return order(a.rank, b.rank);
    if (column == "kind") return order(a.kind, b.kind);
    if (column == "filename") return order(a.filename, b.filename);
    if (column == "pageSort") return order(a.pageSort(), b.pageSort());
    if (column == "score") return order(a.score, b.score);
    if (column == "denseSort") return order(a.denseSort(), b.denseSort());
    if (column == "keywordSort") return order(a.keywordSort(), b.keywordSort());
    if (column == "fusedSort") return order(a.fusedSort(), b.fusedSort());
    if (column == "priority") return order(a.priority, b.priority);
    if (column == "flags") return order(a.flags, b.flags);
    return 0;
}

}  // namespace

std::string HitRow::kindLabel() const {
    return TraceHitRows::kindLabel(kind);
}

const std::vector<std::string>& TraceHitRows::columns() {
    static const std::vector<std::string> all{"rank",      "kind",        "filename",  "pageSort", "score",
                                              "denseSort", "keywordSort", "fusedSort", "priority", "flags"};
    return all;
}

// The flags are added in a fixed order, so equal sets give equal text and sort together: a
// filtered keyword hit reads "KW FILTERED".
std::string TraceHitRows::flags(const AnswerTrace::Hit& hit) {
    std::string out;
    const auto add = [&out](const char* flag) {
        if (!out.empty()) out += ' ';
        out += flag;
    };
    if (hit.keywordMatch) add("KW");
    if (hit.companion) add("COMP");
    if (hit.filtered) add("FILTERED");
    return out;
}

std::string TraceHitRows::kindLabel(std::string_view kind) {
    if (kind == "note") return "Add. knowledge";
    if (kind == "summary") return "Summary";
    if (kind == "annotation") return "Annotation";
    if (kind == "image") return "Image";
    return "Content";
}

std::vector<HitRow> TraceHitRows::rows(const AnswerTrace& trace) {
    std::vector<HitRow> out;
    out.reserve(trace.hits.size());
    for (const auto& hit : trace.hits) {
        // Filled by position in the order of HitRow's fields. The two ranks have the same type, so
        // swapping them would still compile.
        out.push_back({hit.rank, hit.docId, hit.filename, hit.kind, hit.page, hit.score, hit.denseRank, hit.keywordRank,
                       hit.fusedScore, hit.priority, hit.factor, hit.filtered, flags(hit), hit.chars});
    }
    return out;
}

int TraceHitRows::compare(const HitRow& a, const HitRow& b, const std::vector<TraceHitSort>& sortOrder) {
    for (const auto& by : sortOrder) {
        const int result = compareColumn(a, b, by.column);
        // Only the deciding column's direction applies: with score descending, then rank
        // ascending, two rows scoring 0.8 at ranks 2 and 5 give -1.
        if (result != 0) return by.ascending ? result : -result;
    }
    return 0;
}

std::vector<HitRow> TraceHitRows::sorted(std::vector<HitRow> rows, const std::vector<TraceHitSort>& sortOrder) {
    std::stable_sort(rows.begin(), rows.end(),
                     [&sortOrder](const HitRow& a, const HitRow& b) { return compare(a, b, sortOrder) < 0; });
    return rows;
}

// From score descending, rank ascending, a click on "score" gives score ascending, rank ascending;
// a click on "kind" gives kind ascending, score descending, rank ascending.
std::vector<TraceHitSort> TraceHitRows::clicked(const std::vector<TraceHitSort>& sortOrder, const std::string& column) {
    bool ascending = true;
    if (!sortOrder.empty() && sortOrder.front().column == column) ascending = !sortOrder.front().ascending;
    std::vector<TraceHitSort> out{{column, ascending}};
    for (const auto& by : sortOrder)
        if (by.column != column) out.push_back(by);
    return out;
}

std::string TraceHitRows::cell(const HitRow& row, std::size_t column) {
    switch (column) {
        case 0: return TraceValues::integer(row.rank);
        case 1: return row.kindLabel();
        case 2: return row.filename;
        case 3: return TraceValues::integer(row.page);
        case 4: return TraceValues::fixed(row.score, 3);
        case 5: return TraceValues::integer(row.denseRank);
        case 6: return TraceValues::integer(row.keywordRank);
        case 7: return row.fusedScore ? TraceValues::fixed(*row.fusedScore, 4) : TraceValues::missing;
        case 8: return row.priority + " \u00D7" + TraceValues::fixed(row.factor, 1);
        case 9: return row.flags;
        default: return {};
    }
}

}  // namespace kelvane
