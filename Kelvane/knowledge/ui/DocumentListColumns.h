// The columns of the document list as the window sees them (QtCore): the visible optional
// columns and the ones the column menu offers, showing, hiding and moving them, the sort of a
// header click, the two width sums of a row, and the cells right of a row's name for a
// document and for a folder, with the kind text, tag chip colours, store names and folder
// paths they show. The header and the row delegate draw these descriptions.
#pragma once

#include "Kelvane/knowledge/browser/ListColumns.h"
#include "KelvaneCore/receipts/BelegBlatt.h"
#include "KelvaneCore/store/KBRecords.h"

#include <QColor>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kelvane {

class DocumentListModel;
class KnowledgeBaseViewModel;

class DocumentListColumns final : public QObject {
    Q_OBJECT
public:
    //! The field table's pieces; until it fills them there are no field columns.
    struct Hooks {
        //! The visible field columns in order.
        std::function<std::vector<BelegBlatt::Spalte>()> belegColumns;
        //! The field columns followed by the attribute columns (the sort's columns).
        std::function<std::vector<BelegBlatt::Spalte>()> alleBelegSpalten;
    };

    //! One piece of a row right of the name, in order.
    struct RowCell {
        enum class Kind { spacer, text, tags, field, blank };
        enum class Tone { secondary, orange, primary };
        Kind kind = Kind::spacer;
        //! The spacers' width, or the cell's width without its margins of 4.
        double width = 0;
        std::optional<KBBrowser::ListColumn> column;
        std::optional<BelegBlatt::Spalte> field;  // field cells
        KBBrowser::ColumnAlignment alignment = KBBrowser::ColumnAlignment::leading;
        QString text;
        //! Shown instead of `text` where that does not fit (a date in digits); empty: none.
        QString shortText;
        Tone tone = Tone::secondary;
        //! A path cell is cut at its start, so its end stays visible.
        bool elideStart = false;
        QString tooltip;
        //! At most three chips, then "+n" when a document has more.
        std::vector<KBTag> chips;
        QString more;
        //! The cell's full width: its width and its margins (spacers: their width).
        double span() const { return kind == Kind::spacer ? width : width + 8; }
    };

    //! How a tag chip looks: its text colour and its fill (the colour at 0.16).
    struct ChipColors {
        QColor text;
        QColor fill;
    };

    explicit DocumentListColumns(DocumentListModel& list, QObject* parent = nullptr);
    Hooks& hooks() { return hooks_; }
    KnowledgeBaseViewModel& window() const;

    std::vector<KBBrowser::ListColumn> listColumns() const;
    std::vector<KBBrowser::ListColumn> selectableListColumns() const;
    std::vector<BelegBlatt::Spalte> belegColumns() const;
    //! The field columns that fit the available width, from the first (see setAvailableWidth).
    std::vector<BelegBlatt::Spalte> shownBelegColumns() const;
    //! Writes the columns, with the "noversions" marker as `versionsOff` says (none: kept).
    void storeListColumns(const std::vector<KBBrowser::ListColumn>& columns, std::optional<bool> versionsOff);
    void toggleListColumn(KBBrowser::ListColumn column);
    void moveListColumn(KBBrowser::ListColumn dragged, KBBrowser::ListColumn target);
    //! Ends any field-column sort and chooses the key or flips its direction.
    void headerSortToggle(KBBrowser::SortKey key);
    //! The stored key, `dateAdded` when it names none.
    KBBrowser::SortKey currentSortKey() const;

    static QString title(KBBrowser::ListColumn column);
    static QString label(KBBrowser::SortKey key);

    double listCellsBlockWidth() const;
    //! The name, the cells, the row's margins and the room kept for the row's buttons.
    double listRowTotalWidth() const;

    //! The width the rows are shown in (0: unknown, the stored widths as they are). Narrower
    //! than the stored widths need, the name gives way first, down to what its names need up
    //! to `nameRoomy` (about twenty-five characters), then the other columns alike, down to
    //! what their content and title need whole, then the room kept for a hovered row's
    //! buttons, then down to their short content (dates in digits) beside a whole title, then
    //! titles end in "…" too. Where that does not fit, columns leave the view at this width
    //! only, before the name gives way further: the list columns that show nothing but
    //! dashes, then the field columns from the right, all but the first, then the other list
    //! columns from the right, all but the one the list is sorted by and, without a field
    //! column, the first. Only then does the name give way down to `nameGivesWayTo` and
    //! `nameLeast`, and then kinds and paths keep only about three letters and the name gives
    //! way down to `nameTightest`. What a column holds beyond its content whole goes to a
    //! name that needs it. A width of the column's own (stored, as a drag leaves it) takes no
    //! part in this: it is drawn as stored and its column stays in view, and the list scrolls
    //! sideways where such widths alone need more. Emits `changed` when the shown widths or
    //! columns change.
    void setAvailableWidth(double width);
    static constexpr double nameRoomy = 240;
    static constexpr double nameGivesWayTo = 180;
    static constexpr double nameLeast = 120;
    static constexpr double nameTightest = 110;
    double availableWidth() const { return available_; }
    //! What a list column's content needs, as the rows and the header measure it.
    struct ContentWidth {
        //! Its widest cell and its title, whole.
        double whole = 0;
        //! Its widest cell in short form and a title shortened to two letters and "…".
        double least = 0;
        //! Every cell shows a dash or nothing.
        bool empty = false;
        //! Where nothing else is left to give way: names, kinds and paths keep about three
        //! letters and "…" (0: as `least`).
        double tightest = 0;
        //! Its widest cell in short form and its title whole (0: as `least`).
        double titled = 0;
        bool operator==(const ContentWidth&) const = default;
    };
    //! Without them the columns give way down to their least width alone.
    void setContentWidths(std::map<KBBrowser::ListColumn, ContentWidth> widths);
    //! What the field columns' cells and titles need, by the column's id; only `whole` counts.
    //! Without it a field column gives way down to the least width a drag leaves.
    void setFieldContentWidths(std::map<std::string, ContentWidth> widths);
    //! What a field cell shows of a document: its value as the list writes it, else a dash.
    QString fieldText(const BelegBlatt::Spalte& spalte, const KBDocument& document) const;
    //! The visible list columns that fit the available width, in order.
    std::vector<KBBrowser::ListColumn> shownListColumns() const;
    //! The titles of the list and field columns switched on that this width leaves out of
    //! view, in order.
    std::vector<QString> titlesWithoutRoom() const;
    //! Whether the rows keep their room for a hovered row's buttons; without it the buttons
    //! stand over the row's last cells, which that row then leaves out.
    bool keepsActionsRoom() const;
    //! What the widest name line needs of the name column, whole (0: unknown). Where the row
    //! leaves room, the name column grows by it up to this width.
    //! `compact`: the same with the indicators after a name as their symbols alone (0: as
    //! `width`); columns leave the view for a name as wide as that, up to `nameRoomy`.
    void setNameNeed(double width, double compact = 0);
    double nameNeed() const { return nameNeed_; }
    //! Room at the row's end, counted from it, for the buttons a hovered row shows.
    void setActionsWidth(double width);
    double actionsWidth() const { return actions_; }
    //! What that room adds to a row beyond the empty end every row has.
    double extraActionsWidth() const;
    //! The widths as shown: the stored ones, fitted into the available width.
    double nameWidth() const;
    double width(KBBrowser::ListColumn column) const;
    double width(const BelegBlatt::Spalte& spalte) const;

    //! A drag of the edge right of the name, a list column or a field column, `translation`
    //! since it began. It starts from the width drawn; the width it sets is the column's own
    //! from then on, drawn as it is.
    void dragName(double translation);
    void dragColumn(KBBrowser::ListColumn column, double translation);
    void dragField(const BelegBlatt::Spalte& spalte, double translation);
    //! Stores the widths; the columns in view may have changed with them.
    void dragEnded();

    std::vector<RowCell> rowCells(const KBDocument& document) const;
    std::vector<RowCell> rowCells(const KBFolder& folder) const;
    RowCell listCell(KBBrowser::ListColumn column, const KBDocument& document) const;
    RowCell listCell(KBBrowser::ListColumn column, const KBFolder& folder) const;

    //! "Question & answer pair", the type's description for the name's extension, or "Document".
    static QString panelKindLabel(const KBDocument& document);
    //! The tag's colour (grey without a readable one) and its faint fill.
    static ChipColors tagChip(const KBTag& tag);
    //! A date as day, short month and year in the user's locale.
    static QString dateText(Date date);
    //! A date in digits, the year in two, in the user's locale.
    static QString shortDateText(Date date);
    std::optional<std::string> projectName(const KBDocument& document) const;
    std::optional<std::string> subfolderPath(const KBDocument& document) const;

Q_SIGNALS:
    void changed();

private:
    bool allStores() const;
    std::vector<RowCell> cells(const std::function<RowCell(KBBrowser::ListColumn)>& listCell, bool folder) const;

    struct Fit {
        double name = 0;
        std::vector<double> cells;  // the list columns, then the field columns
        std::vector<bool> shown;    // the list columns
        std::size_t fields = 0;     // the field columns shown, from the first
        bool actionsRoom = true;
        bool operator==(const Fit&) const = default;
    };
    Fit fit() const;

    DocumentListModel& list_;
    Hooks hooks_;
    double available_ = 0;
    double actions_ = 0;
    double nameNeed_ = 0;
    double compactNameNeed_ = 0;
    std::map<KBBrowser::ListColumn, ContentWidth> content_;
    std::map<std::string, ContentWidth> fieldContent_;
};

}  // namespace kelvane
