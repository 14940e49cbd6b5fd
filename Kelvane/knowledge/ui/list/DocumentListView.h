// The document list inside the content area: the status rows, the column header where it
// applies, then the main content: "No results" and the search hits' documents, a smart
// folder's rows (or its empty note), the folder list with its crawled hosts, or the icon and
// column views. The list is one QListView over the rows DocumentListContent describes, painted
// by a delegate; rows are made as they scroll in.
#pragma once

#include "Kelvane/knowledge/ui/list/DocumentActions.h"
#include "Kelvane/knowledge/ui/list/DocumentDrag.h"
#include "Kelvane/knowledge/ui/list/FolderMenu.h"
#include "Kelvane/knowledge/ui/list/DocumentListContent.h"
#include "Kelvane/ui/ScopedConnection.h"

#include <QAbstractListModel>
#include <QMessageBox>
#include <QStyledItemDelegate>
#include <QPointer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

#include <vector>

class QLabel;
class QTimer;
class QMenu;
class QUrl;
class QListView;
class QScrollArea;
class QVBoxLayout;

namespace kelvane {

class DocumentColumnView;
class DocumentCommands;
class DocumentIconView;
class InlineRenameOverlay;
class DocumentListHeader;

//! The rows of the list area, as DocumentListContent describes them. Document rows may come
//! outlined: each is completed the first time it is asked for whole, and only the last few
//! hundred completed stay so, so that what a long list holds follows what was shown.
class FlatListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    using Completion = std::function<void(DocumentListContent::Row&)>;
    explicit FlatListModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}
    //! `complete` makes a pending row whole; unset, the rows are taken as they come.
    void setRows(std::vector<DocumentListContent::Row> rows, Completion complete = {});
    //! Every row whole.
    const std::vector<DocumentListContent::Row>& rows() const;
    //! One row whole.
    const DocumentListContent::Row& row(std::size_t index) const;
    //! One row as it stands, perhaps only outlined: its kind, id, place and height are known.
    const DocumentListContent::Row& outline(std::size_t index) const { return rows_[index]; }
    const std::vector<DocumentListContent::Row>& outlines() const { return rows_; }
    std::size_t size() const { return rows_.size(); }
    //! Changes the rows in place (their number and order stay) and repaints them.
    void restyle(const std::function<void(std::vector<DocumentListContent::Row>&)>& change);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    //! The row of the document with this id, none when it is not listed.
    std::optional<int> rowOfDocument(const std::string& docId) const;
    //! How many completed rows stay whole before the longest unseen goes back to its outline.
    static constexpr std::size_t wholeRows = 400;

private:
    mutable std::vector<DocumentListContent::Row> rows_;
    //! The rows replaced last, until the next turn frees them.
    std::vector<DocumentListContent::Row> retired_;
    Completion complete_;
    //! The rows completed one by one, oldest first.
    mutable std::deque<std::size_t> completed_;
};

class DocumentRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit DocumentRowDelegate(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    //! Where a row's chevron (folders, hosts) lies within its rectangle.
    static QRect chevronRect(const DocumentListContent::Row& row, const QRect& rect);
    //! Where a host row's removal button lies.
    static QRect trashRect(const DocumentListContent::Row& row, const QRect& rect);
    //! The name line of a document row: from where the name starts to where the cells begin.
    static QRect nameRect(const DocumentListContent::Row& row, const QRect& rect);
    //! Where the page chips of a search result row lie, one per entry of its `chips`.
    static std::vector<QRect> pageChipRects(const DocumentListContent::Row& row, const QRect& rect);
    //! Where a document row's note and deadline indicators lie; none for one it does not show.
    struct Indicators {
        std::optional<QRect> note;
        std::optional<QRect> deadline;
    };
    static Indicators indicatorRects(const DocumentListContent::Row& row, const QRect& rect);
    //! A document row's name line as painted: the name, shortened so that its status chip, note
    //! and deadline keep their places after it, and where each of those stands.
    struct NameLine {
        QString name;
        QPointF at;        // the name's baseline start
        double right = 0;  // where the name part ends
        std::optional<QRectF> chip;
        QString chipText;                // as the chip shows it: shortened, or none beside its symbol
        bool chipSymbol = true;          // false: its text alone
        std::optional<QRectF> note;      // the indicator's symbol and its hit area
        std::optional<QRectF> deadline;  // symbol, then its date where `deadlineText`
        bool deadlineText = true;
        double after = 0;  // where the row's tag chips begin
    };
    static NameLine nameLine(const DocumentListContent::Row& row, const QRect& rect);
    //! The lines of a hit's excerpt as a row of that text width shows them, one entry a line.
    static QStringList excerptLines(const KBBrowser::Snippet& snippet, double width);
    //! The cell right of the name under `x` (in the row's coordinates); none over the name or a spacer.
    static const DocumentListColumns::RowCell* cellAt(const DocumentListContent::Row& row, const QRect& rect, int x);
    //! A cell's tooltip (a folder path in full).
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
    //! The row whose buttons stand over its last cells, and where they begin: its cells from
    //! there on are left out.
    void setCovered(std::optional<std::pair<int, double>> covered) { covered_ = covered; }
    const std::optional<std::pair<int, double>>& covered() const { return covered_; }

private:
    std::optional<std::pair<int, double>> covered_;
};

class DocumentListView final : public QWidget {
    Q_OBJECT
public:
    DocumentListView(DocumentListModel& list, QWidget* parent = nullptr);
    DocumentListContent& content() { return content_; }
    DocumentActions& actions() { return actions_; }
    //! The action buttons over the hovered (or fetching) document row; none when hidden.
    QWidget* overlay() const { return overlay_; }
    //! The pointer is over this row (none: over none).
    void hoverRow(std::optional<int> row);
    //! The context menu of a document row, built as the menu opens.
    QMenu* contextMenu(int row);
    //! The context menu of a document, as its row and tile show it.
    QMenu* documentMenu(const KBDocument& document);
    //! The document and field column of the field cell at `at` in the row, if it is one.
    std::optional<std::pair<KBDocument, BelegBlatt::Spalte>> fieldCellAt(const QModelIndex& index,
                                                                         const QPoint& at) const;
    FlatListModel& rows() { return model_; }
    QListView* listView() const { return view_; }
    DocumentIconView* iconView() const { return iconView_; }
    DocumentListHeader* header() const { return header_; }
    DocumentColumnView* columnView() const { return columnView_; }
    //! Rebuilds what the list shows from the window's state.
    void refresh();
    //! The commands the inline rename fields of the rows and tiles rename through; null
    //! closes them and opens none (the area's commands go first).
    void setRenameCommands(DocumentCommands* commands);
    //! The rename field over a row's name.
    InlineRenameOverlay& inlineRename() const { return *rename_; }
    //! A click at the row (with the chevron hit when `onChevron`).
    void clickRow(int row, bool onChevron, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool onTrash = false);
    enum class Indicator { note, deadline };
    //! A click on a document row's note or deadline indicator: opens its sheet.
    void clickIndicator(int row, Indicator which);
    //! A press on a search result row's chip of that page.
    void clickPageChip(int row, std::int64_t page);
    //! "Search failed: …" in place of "No results".
    QLabel* searchFailure() const { return searchFailure_; }
    QLabel* moreMatches() const { return moreMatches_; }
    //! The menu of a host row: "Open Website in Browser", "Fetch Again …".
    QMenu* hostMenu(const std::string& host);
    //! The "Remove website?" alert while a host waits for its removal.
    QMessageBox* hostAlert() const { return hostAlert_; }
    //! Opens a web address; unset: the desktop's browser.
    std::function<void(const QUrl&)> openURL;
    void doubleClickRow(int row);
    //! What a drag of the row carries (a document or a folder row; null for other rows).
    DragOutData* dragData(int row) const;
    //! Where the folder rows' menus reveal and open.
    FolderMenuHooks folderMenuHooks;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    DocumentListModel& list_;
    DocumentListContent content_;
    DocumentActions actions_;
    QWidget* overlay_ = nullptr;
    std::optional<int> hoveredRow_;
    //! The row buttons' tag menu is open; the buttons are placed again once it closes.
    bool overlayMenuOpen_ = false;
    bool overlayAfterMenu_ = false;
    void placeOverlay();
    void followHostAlert();
    QPointer<QMessageBox> hostAlert_;
    FlatListModel model_;
    QVBoxLayout* statusBox_;
    DocumentListHeader* header_;
    QScrollArea* headerScroll_;
    QLabel* noResults_;
    QLabel* searchFailure_;
    QLabel* moreMatches_;
    QLabel* noSmartMatches_;
    QScrollArea* iconScroll_;
    DocumentIconView* iconView_;
    DocumentColumnView* columnView_;
    QListView* view_;
    DocumentRowDelegate* delegate_ = nullptr;
    InlineRenameOverlay* rename_;
    DocumentCommands* renameCommands_ = nullptr;
    std::vector<ScopedConnection> watches_;
    bool refreshQueued_ = false;
    //! A selection change alone restyles the rows it built; anything else builds them anew.
    void followSelection();
    bool selectionQueued_ = false;
    std::optional<std::set<std::string>> builtExpanded_;
    //! What one listed document's name line (without its indent) and cells need, measured
    //! once while the documents, their tags and notes, the deliveries and the columns stay.
    struct DocumentNeed {
        double name = 0;
        double compactName = 0;
        //! The name's own width: estimated, until `measured`.
        double nameWidth = 0;
        bool measured = false;
        bool ready = false;
        //! Per list column: whole, least and tightest; and whether its cell shows nothing.
        std::vector<std::array<double, 3>> cells;
        std::vector<bool> blank;
        std::vector<double> fields;
    };
    struct NeedsKey {
        std::uint64_t revision = 0;
        std::uint64_t generation = 0;
        std::vector<KBBrowser::ListColumn> columns;
        std::vector<std::string> fields;
        bool tagsShown = false;
        bool operator==(const NeedsKey&) const = default;
    };
    std::optional<NeedsKey> needsKey_;
    std::unordered_map<std::string, DocumentNeed> needs_;
    //! The entries of `needs_` by place in the list the rows point into, found again without
    //! a look-up by id when only the rows' order changed.
    std::shared_ptr<const std::vector<KBDocument>> needsFrom_;
    std::vector<DocumentNeed*> needByPlace_;
    //! Each row's entry of `needs_`, for the shown rows of `rowsShown_` (0: no rows of them).
    std::vector<DocumentNeed*> needOf_;
    std::uint64_t needOfRows_ = 0;
    //! Counts the refreshes that set the shown rows (from 1).
    std::uint64_t rowsShown_ = 0;
    //! Raised by what changes a document's needs outside the documents' own revision.
    std::uint64_t needsGeneration_ = 0;
    //! Sets the columns' widths from the rows' needs.
    void fitColumns(const std::vector<DocumentListContent::Row>& rows);
    //! Fits the columns to the shown rows in a later turn (once, however often asked).
    void queueFit();
    static constexpr std::size_t measuredPerTurn = 1000;
    //! From how many rows a refresh hands the freed memory back when the window is quiet.
    static constexpr std::size_t largeList = 2000;
    QTimer* memoryBack_ = nullptr;
    //! A turn stops measuring after this long however many are left: a slow font or
    //! machine must not hold up the window.
    static constexpr qint64 measureBudgetMs = 8;
    bool measureQueued_ = false;
    //! Some widths were set since the needs were last dropped.
    bool widthsShown_ = false;
    // Drags from and onto the rows.
    bool dragEvent(QEvent* event);
    QWidget* storeDropTarget() const;
    DocumentDrags drags_{list_};
    std::optional<QPoint> pressAt_;
    std::optional<std::string> dropFolder_;
    bool storeHasDrag_ = false;
};

}  // namespace kelvane
