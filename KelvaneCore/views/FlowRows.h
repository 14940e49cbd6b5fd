// The row rule of the flow layout: children one after another in rows, a new row only when
// the next child would overflow the width. Qt-free, so the rule is tested without widgets.
#pragma once

#include <cstddef>
#include <limits>
#include <vector>

namespace kelvane {

struct FlowRows {
    struct Size {
        double width = 0;
        double height = 0;
    };
    struct Row {
        //! Positions of the row's children, ascending.
        std::vector<std::size_t> indices;
        //! The children's widths plus one spacing per child, the last one's included.
        double width = 0;
        //! The tallest child of the row.
        double height = 0;
        bool operator==(const Row&) const = default;
    };

    static constexpr double unbounded = std::numeric_limits<double>::infinity();

    //! A child wraps only when it is not the first of its row and would end beyond
    //! `maxWidth`: one ending exactly there stays, one wider than it stands alone.
    static std::vector<Row> compute(double maxWidth, const std::vector<Size>& sizes, double spacing);
    //! The rows' heights plus one spacing between neighbouring rows; 0 without rows.
    static double height(const std::vector<Row>& rows, double spacing);
    //! The widest row (trailing spacing included), or 0 without rows.
    static double widestRow(const std::vector<Row>& rows);

    FlowRows() = delete;
};

}  // namespace kelvane
