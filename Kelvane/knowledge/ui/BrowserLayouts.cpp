/*
 * Holds the dragged widths of the info panel, the columns view and the list in three objects that
 * work alike: stored settings are parsed at construction, widths live in memory, and the end of a
 * drag writes them back. The first call of a drag records the starting width, and every call
 * applies its translation to that start rather than to the current width, so steps do not add up.
 * dragEnded has to close each drag, or the next one would begin from the old start. A width equal
 * to the one already held causes no signal.
 */
#include "Kelvane/knowledge/ui/BrowserLayouts.h"

#include "Kelvane/knowledge/browser/FieldColumns.h"
#include "KelvaneCore/services/SettingsStore.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

namespace kelvane {

namespace {

// Empty parts are dropped, so "200,,300" gives "200" and "300". The parts are views into `text`,
// whose characters must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        // Without a further separator find returns npos, which min turns into the text's end;
        // start then lies one past it and the loop stops.
        const std::size_t end = std::min(text.find(separator, start), text.size());
        if (end > start) parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

double clamped(double width, double lowest, double highest) {
    return std::min(std::max(width, lowest), highest);
}

//! The whole-number part in decimal, as the stored forms hold widths.
std::string wholeText(double width) {
    return std::to_string(static_cast<long long>(std::trunc(width)));
}

}  // namespace

std::optional<double> storedDecimal(std::string_view text) {
    // from_chars accepts a leading minus but no plus, so one plus is removed by hand. The second
    // check keeps "+-5" from being read as -5.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-') || text.starts_with('+')) return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Parsing has to reach the end of the text: "12px" stops after 12 and is refused. from_chars
    // also accepts "inf" and "nan", which isfinite turns away.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// ---- Info panel ----

InfoPanelLayout& InfoPanelLayout::shared() {
    static InfoPanelLayout instance(SettingsStore::standard());
    return instance;
}

InfoPanelLayout::InfoPanelLayout(SettingsStore& settings, QObject* parent) : QObject(parent), settings_(settings) {
    double stored = 0;  // an absent key reads as 0
    // A number, a numeric text and a boolean are all accepted; another JSON type, or a text that
    // is no number, leaves 0 and so leads to the default width.
    if (const std::optional<nlohmann::json> value = settings.object(key)) {
        if (value->is_number())
            stored = value->get<double>();
        else if (value->is_string())
            stored = storedDecimal(value->get<std::string>()).value_or(0);
        else if (value->is_boolean())
            stored = value->get<bool>() ? 1 : 0;
    }
    // Too small a value is replaced by the default, not raised to the minimum: 150 gives 250,
    // while 900 gives 480.
    width_ = stored >= minimumWidth ? std::min(stored, maximumWidth) : defaultWidth;
}

void InfoPanelLayout::setWidth(double width) {
    if (width == width_) return;
    width_ = width;
    Q_EMIT widthChanged();
}

void InfoPanelLayout::dragChanged(double translation) {
    if (!dragStartWidth) dragStartWidth = width_;
    // The translation is subtracted because the handle sits at the left edge: from 250, a move of
    // -30 gives 280.
    setWidth(clamped(*dragStartWidth - translation, minimumWidth, maximumWidth));
}

void InfoPanelLayout::dragEnded() {
    dragStartWidth.reset();
    persist();
}

void InfoPanelLayout::persist() {
    settings_.set(key, width_);
}

// ---- Columns view ----

ColumnLayout& ColumnLayout::shared() {
    static ColumnLayout instance(SettingsStore::standard());
    return instance;
}

ColumnLayout::ColumnLayout(SettingsStore& settings, QObject* parent) : QObject(parent), settings_(settings) {
    const std::optional<std::string> text = settings.string(key);
    if (!text) return;
    const std::vector<std::string_view> pieces = split(*text, ',');
    // The depth is the position among the non-empty pieces, and a refused piece still uses up its
    // depth. "300,abc,260" sets depths 0 and 2, whereas "300,,260" sets depths 0 and 1.
    for (std::size_t depth = 0; depth < pieces.size(); ++depth) {
        const std::optional<double> width = storedDecimal(pieces[depth]);
        if (!width || *width < minimumWidth) continue;
        widths_[static_cast<int>(depth)] = std::min(*width, maximumWidth);
    }
}

double ColumnLayout::width(int depth) const {
    const auto entry = widths_.find(depth);
    return entry == widths_.end() ? defaultWidth : entry->second;
}

void ColumnLayout::set(double width, int depth) {
    if (depth < 0) return;
    const double bounded = clamped(width, minimumWidth, maximumWidth);
    const auto entry = widths_.find(depth);
    // The test looks at the entry, not at width(depth): setting 230 at a depth without an entry
    // still creates one and emits the signal.
    if (entry != widths_.end() && entry->second == bounded) return;
    widths_[depth] = bounded;
    Q_EMIT widthsChanged();
}

void ColumnLayout::dragChanged(int depth, double translation) {
    if (!dragStartWidth) dragStartWidth = width(depth);
    set(*dragStartWidth + translation, depth);
}

void ColumnLayout::dragEnded() {
    dragStartWidth.reset();
    persist();
}

void ColumnLayout::persist() {
    if (widths_.empty()) return;  // the stored text stays
    const int deepest = widths_.rbegin()->first;
    std::string text;
    // Position stands for depth in the stored text, so gaps must be filled: entries of 300.7 at
    // depth 0 and 260 at depth 2 are written as "300,230,260". Read back, depth 1 then has an
    // entry of its own.
    for (int depth = 0; depth <= deepest; ++depth) {
        if (depth > 0) text += ',';
        text += wholeText(width(depth));
    }
    settings_.set(key, text);
}

// ---- List ----

ListColumnLayout& ListColumnLayout::shared() {
    static ListColumnLayout instance(SettingsStore::standard());
    return instance;
}

ListColumnLayout::ListColumnLayout(SettingsStore& settings, QObject* parent) : QObject(parent), settings_(settings) {
    reload();
}

void ListColumnLayout::reload() {
    widths_.clear();
    dragStartWidth.reset();
    // The text needs a named variable, because the pieces below are views into it.
    const std::string text = settings_.string(key).value_or("");
    for (std::string_view piece : split(text, ',')) {
        const std::vector<std::string_view> parts = split(piece, '=');
        // As split drops empty parts, "size=" has one part and "a=b=c" has three, and both are
        // skipped, while "size==80" still counts as two.
        if (parts.size() != 2) continue;
        const std::optional<double> width = storedDecimal(parts[1]);
        if (!width) continue;
        const std::string columnKey(parts[0]);
        widths_[columnKey] = columnKey == nameKey ? clamped(*width, nameMinimumWidth, nameMaximumWidth)
                                                  : clamped(*width, minimumWidth, maximumWidth);
    }
    Q_EMIT widthsChanged();
}

double ListColumnLayout::defaultWidth(KBBrowser::ListColumn column) {
    using KBBrowser::ListColumn;
    switch (column) {
        case ListColumn::added: return 118;
        case ListColumn::size: return 76;
        case ListColumn::kind: return 130;
        case ListColumn::created: return 118;
        case ListColumn::modified: return 118;
        case ListColumn::tags: return 150;
        case ListColumn::deadline: return 100;
        case ListColumn::project: return 120;
        case ListColumn::versions: return 70;
        case ListColumn::subfolder: return 160;
        case ListColumn::chunks: return 78;
    }
    // Reached only by a value that matches none of the cases above.
    return 100;
}

double ListColumnLayout::width(KBBrowser::ListColumn column) const {
    const auto entry = widths_.find(std::string(KBBrowser::rawValue(column)));
    return entry == widths_.end() ? defaultWidth(column) : entry->second;
}

double ListColumnLayout::nameWidth() const {
    const auto entry = widths_.find(nameKey);
    return entry == widths_.end() ? nameDefaultWidth : entry->second;
}

// Expects a width already brought within its bounds; the public setters clamp before they call it,
// with a wider range for the name column.
void ListColumnLayout::store(const std::string& columnKey, double width) {
    const auto entry = widths_.find(columnKey);
    if (entry != widths_.end() && entry->second == width) return;
    widths_[columnKey] = width;
    Q_EMIT widthsChanged();
}

void ListColumnLayout::set(double width, KBBrowser::ListColumn column) {
    store(std::string(KBBrowser::rawValue(column)), clamped(width, minimumWidth, maximumWidth));
}

void ListColumnLayout::set(double width, const std::string& columnKey) {
    store(columnKey, clamped(width, minimumWidth, maximumWidth));
}

void ListColumnLayout::setNameWidth(double width) {
    store(nameKey, clamped(width, nameMinimumWidth, nameMaximumWidth));
}

void ListColumnLayout::dragName(double translation) {
    if (!dragStartWidth) dragStartWidth = nameWidth();
    setNameWidth(*dragStartWidth + translation);
}

void ListColumnLayout::dragColumn(KBBrowser::ListColumn column, double translation) {
    if (!dragStartWidth) dragStartWidth = width(column);
    set(*dragStartWidth + translation, column);
}

void ListColumnLayout::dragField(const BelegBlatt::Spalte& spalte, double translation) {
    // A field column has no ListColumn value, so its start comes from belegBreite over the same
    // widths_, and the result goes through the overload that takes a text key.
    if (!dragStartWidth) dragStartWidth = KBBrowser::belegBreite(spalte, widths_);
    set(*dragStartWidth + translation, KBBrowser::belegWidthKey(spalte));
}

void ListColumnLayout::dragEnded() {
    dragStartWidth.reset();
    persist();
}

void ListColumnLayout::persist() {
    std::vector<std::string> entries;
    entries.reserve(widths_.size());
    // Only the stored form is cut: 118.9 is written as 118 but stays 118.9 in memory until a
    // reload.
    for (const auto& [columnKey, width] : widths_) entries.push_back(columnKey + "=" + wholeText(width));
    // The map's key order is not always the order of the finished entries: the key "a" precedes
    // "a-b", yet "a-b=70" sorts before "a=70" because "-" comes before "=".
    std::sort(entries.begin(), entries.end());
    std::string text;
    for (const std::string& entry : entries) {
        if (!text.empty()) text += ',';
        text += entry;
    }
    settings_.set(key, text);
}

}  // namespace kelvane
