// The rows of the Documents tab's hit table: one per retrieved hit, with the short flags,
// the kind's label and the sort keys that stand in for missing values, and the table's
// order as a list of columns where the first decides and each later one breaks ties.
#pragma once

#include "KelvaneCore/answers/AnswerTrace.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

//! One column of the hit table's order, the first deciding.
struct TraceHitSort {
    std::string column = "rank";
    bool ascending = true;
    bool operator==(const TraceHitSort&) const = default;
};

struct HitRow {
    int rank = 0;
    std::string docId;
    std::string filename;
    std::string kind;
    std::optional<int> page;
    float score = 0;
    std::optional<int> denseRank;
    std::optional<int> keywordRank;
    std::optional<double> fusedScore;
    std::string priority;
    double factor = 1.0;
    bool filtered = false;
    std::string flags;
    int chars = 0;

    std::string kindLabel() const;
    int pageSort() const { return page.value_or(-1); }
    int denseSort() const { return denseRank.value_or(9999); }
    int keywordSort() const { return keywordRank.value_or(9999); }
    double fusedSort() const { return fusedScore.value_or(-1.0); }
    bool operator==(const HitRow&) const = default;
};

struct TraceHitRows {
    //! The table's columns in order, each named by the key it sorts by.
    static const std::vector<std::string>& columns();

    //! One row per hit, in the stored order.
    static std::vector<HitRow> rows(const AnswerTrace& trace);
    //! "KW", "COMP", "FILTERED" as they apply, joined by one space.
    static std::string flags(const AnswerTrace::Hit& hit);
    static std::string kindLabel(std::string_view kind);

    //! Negative, zero or positive as `a` goes before, ties with or goes after `b` under the
    //! order; an unknown column ties.
    static int compare(const HitRow& a, const HitRow& b, const std::vector<TraceHitSort>& order);
    //! The rows in the order, rows that tie everywhere keeping their relative place.
    static std::vector<HitRow> sorted(std::vector<HitRow> rows, const std::vector<TraceHitSort>& order);
    //! The order after a click on a column's header: the clicked column decides (a second
    //! click on the deciding column reverses it), the previous order breaks ties.
    static std::vector<TraceHitSort> clicked(const std::vector<TraceHitSort>& order, const std::string& column);

    //! The cells as the table shows them, by column.
    static std::string cell(const HitRow& row, std::size_t column);
};

}  // namespace kelvane
