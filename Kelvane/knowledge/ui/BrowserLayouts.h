// The widths the user drags in the store window: the info panel, each column of the
// columns view and each column of the list. One object each for the whole program, so a
// width set in one store window applies at once to every other; each reads its stored
// value on first use, changes live in memory during a drag and is written only when the
// drag ends. Stored numbers are read without regard to the locale, and stored widths are
// whole numbers, cut toward zero.
//
// Main executor only.
#pragma once

#include "Kelvane/knowledge/browser/KnowledgeBaseEnums.h"
#include "KelvaneCore/receipts/BelegBlatt.h"

#include <QObject>

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kelvane {

class SettingsStore;

//! A decimal number as stored in a settings text: digits with an optional sign, "."
//! and exponent, nothing else around it; never the locale's separators. None for
//! anything else, also for infinities and NaN.
std::optional<double> storedDecimal(std::string_view text);

class InfoPanelLayout final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* key = "kbInfoPanelWidth";
    static constexpr double defaultWidth = 250, minimumWidth = 200, maximumWidth = 480;

    //! On the standard settings, made on first use.
    static InfoPanelLayout& shared();
    //! Reads the stored width: one of at least 200 (lowered to 480), else 250.
    explicit InfoPanelLayout(SettingsStore& settings, QObject* parent = nullptr);

    double width() const { return width_; }
    //! Sets the width as given; the handle keeps it within its bounds.
    void setWidth(double width);

    //! The width when the running drag began; none while no drag runs.
    std::optional<double> dragStartWidth;

    //! A drag of the handle at the panel's left edge moved by `translation` (to the
    //! right positive): dragging left widens the panel, within 200 to 480.
    void dragChanged(double translation);
    //! Ends the drag and stores the width.
    void dragEnded();
    //! Stores the current width as a real number.
    void persist();

Q_SIGNALS:
    void widthChanged();

private:
    SettingsStore& settings_;
    double width_ = defaultWidth;
};

class ColumnLayout final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* key = "kbColumnWidths";
    static constexpr double defaultWidth = 230, minimumWidth = 140, maximumWidth = 520;

    static ColumnLayout& shared();
    //! Reads the stored text: numbered pieces (empty ones dropped first); a piece that is
    //! no number or below 140 leaves its depth without an entry, others are lowered to 520.
    explicit ColumnLayout(SettingsStore& settings, QObject* parent = nullptr);

    //! Width by depth (0 = the store's top level).
    const std::map<int, double>& widths() const { return widths_; }
    //! The entry, else 230.
    double width(int depth) const;
    //! Sets the width at a depth (not below 0), within 140 to 520.
    void set(double width, int depth);

    std::optional<double> dragStartWidth;
    void dragChanged(int depth, double translation);
    void dragEnded();
    //! Writes the whole numbers for depths 0 to the deepest entry (230 where there is
    //! none), joined with ","; nothing while there is no entry.
    void persist();

Q_SIGNALS:
    void widthsChanged();

private:
    SettingsStore& settings_;
    std::map<int, double> widths_;
};

class ListColumnLayout final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* key = "kbListColumnWidths";
    static constexpr const char* nameKey = "name";
    static constexpr double nameDefaultWidth = 300, nameMinimumWidth = 120, nameMaximumWidth = 600;
    static constexpr double minimumWidth = 60, maximumWidth = 400;

    static ListColumnLayout& shared();
    //! Reads "key=width" pieces; a piece without exactly two non-empty parts or without a
    //! number is skipped; "name" within 120 to 600, other keys within 60 to 400; a later
    //! piece replaces an earlier one of the same key.
    explicit ListColumnLayout(SettingsStore& settings, QObject* parent = nullptr);
    //! Reads the stored text again in place of the widths in memory, as on first use (a
    //! test's fresh start: the window reads it once).
    void reload();

    //! By column key: "name", a list column's raw value, or "beleg:" + a field id.
    const std::map<std::string, double>& widths() const { return widths_; }
    //! The entry under the column's raw value, else the column's default.
    double width(KBBrowser::ListColumn column) const;
    //! The "name" entry, else 300.
    double nameWidth() const;
    static double defaultWidth(KBBrowser::ListColumn column);

    void set(double width, KBBrowser::ListColumn column);
    void set(double width, const std::string& columnKey);
    void setNameWidth(double width);

    //! One drag start for every handle of the list: only one drag runs at a time.
    std::optional<double> dragStartWidth;
    void dragName(double translation);
    void dragColumn(KBBrowser::ListColumn column, double translation);
    void dragField(const BelegBlatt::Spalte& spalte, double translation);
    void dragEnded();
    //! Writes "key=whole width" entries in ascending text order joined with ","; also
    //! when there is none.
    void persist();

Q_SIGNALS:
    void widthsChanged();

private:
    void store(const std::string& columnKey, double width);
    SettingsStore& settings_;
    std::map<std::string, double> widths_;
};

}  // namespace kelvane
