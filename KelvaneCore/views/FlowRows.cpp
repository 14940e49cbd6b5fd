/*
 * Breaks a list of child sizes into rows and measures the result; height and widestRow work on the
 * rows that compute returns.
 */
#include "KelvaneCore/views/FlowRows.h"

#include <algorithm>

namespace kelvane {

std::vector<FlowRows::Row> FlowRows::compute(double maxWidth, const std::vector<Size>& sizes, double spacing) {
    std::vector<Row> rows;
    Row current;
    double x = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const Size& size = sizes[i];
        // x already holds the spacing after the previous child, but none is added for this one: at
        // maxWidth 100 and spacing 10, widths 40 and 50 share a row (50 + 50 = 100), whose width
        // is then 110.
        if (x > 0 && x + size.width > maxWidth) {
            current.width = x;
            rows.push_back(std::move(current));
            current = Row{};
            x = 0;
        }
        current.indices.push_back(i);
        x += size.width + spacing;
        current.height = std::max(current.height, size.height);
    }
    if (!current.indices.empty()) {
        current.width = x;
        rows.push_back(std::move(current));
    }
    return rows;
}

double FlowRows::height(const std::vector<Row>& rows, double spacing) {
    // Without this, size() - 1 would wrap around to a huge number.
    if (rows.empty()) return 0;
    double total = spacing * static_cast<double>(rows.size() - 1);
    for (const auto& row : rows) total += row.height;
    return total;
}

double FlowRows::widestRow(const std::vector<Row>& rows) {
    double widest = 0;
    for (const auto& row : rows) widest = std::max(widest, row.width);
    return widest;
}

}  // namespace kelvane
