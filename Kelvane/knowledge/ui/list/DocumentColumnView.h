// The column view of a store window's file area: the top level of the store in the first
// column and the contents of each opened folder in a column to its right, subfolders first.
// A folder click opens it in the next column and closes those further right; a document
// click selects by the window's click rule. Every column has a resize handle on its right
// edge, and the widths belong to the column's depth for all windows.
#pragma once

#include "Kelvane/knowledge/ui/list/ClickableTile.h"
#include "Kelvane/knowledge/ui/list/DocumentDrag.h"
#include "Kelvane/knowledge/ui/DocumentIcons.h"
#include "KelvaneCore/store/KBRecords.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QHBoxLayout;
class QLabel;
class QMenu;
class QScrollArea;

namespace kelvane {

class ColumnLayout;
class DocumentActions;
class DocumentListContent;

//! The strip after a column: 9 wide with a divider; a drag of at least 1 px (in global
//! coordinates, so the moving handle does not disturb it) resizes the column's depth.
class ColumnWidthHandle final : public QWidget {
    Q_OBJECT
public:
    static constexpr int handleWidth = 9;
    ColumnWidthHandle(ColumnLayout& layout, int depth, QWidget* parent = nullptr);
    int depth() const { return depth_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    ColumnLayout& layout_;
    int depth_;
    std::optional<double> pressX_;
    bool dragging_ = false;
};

//! The columns side by side, top-aligned, without spacing: the top level, then one per
//! entry of the path, each at its depth's width and followed by its handle.
class ColumnsStack final : public QWidget {
    Q_OBJECT
public:
    //! Makes a column's content, or brings `kept` (that depth's column of the same folder, null
    //! when there is none) up to date and returns it.
    using Level = std::function<QWidget*(const std::optional<std::string>& parentId, int depth, QWidget* kept)>;
    ColumnsStack(ColumnLayout& layout, QWidget* parent = nullptr);
    //! The columns of the path: a column of the same folder at the same depth is kept whole
    //! (where it was scrolled to with it), the others are made anew.
    void setPath(const std::vector<std::string>& path, const Level& level);
    //! The columns' contents, left to right.
    std::vector<QWidget*> columns() const { return columns_; }
    std::vector<ColumnWidthHandle*> handles() const { return handles_; }

private:
    void applyWidths();
    ColumnLayout& layout_;
    QHBoxLayout* row_;
    std::vector<QWidget*> columns_;
    std::vector<ColumnWidthHandle*> handles_;
    //! The folder each column shows ("" for the store root), as `columns_`.
    std::vector<std::string> shownFolders_;
};

//! One row of a column: its background painted as a rounded rectangle 4 in from the
//! column's edges.
class ColumnRow final : public ClickableTile {
    Q_OBJECT
public:
    ColumnRow(QColor background, QWidget* parent = nullptr) : ClickableTile(background, 5, parent) {}
};

//! The rows of one column. Only the rows in and near the visible part of the column exist,
//! so a folder of tens of thousands of documents costs what a screenful does; the others are
//! made as the column scrolls to them. Every row has the height of the tallest made so far.
class ColumnRows final : public QWidget {
    Q_OBJECT
public:
    //! What the rows show, by their position in the column.
    struct Source {
        //! One per row; a row keeps its key while it shows the same folder or document.
        std::vector<std::string> keys;
        //! Everything a row shows but its background.
        std::function<std::string(std::size_t)> look;
        std::function<QColor(std::size_t)> background;
        std::function<ColumnRow*(std::size_t, QWidget* parent)> make;
    };
    static constexpr int margin = 4;
    static constexpr int spacing = 1;
    //! Rows made beyond each edge of the visible part.
    static constexpr int overscan = 30;

    explicit ColumnRows(QWidget* parent = nullptr);
    //! Shows `source`: a made row whose key and look are still there keeps its widget (its
    //! background follows), so a click or double click during refreshes lands on the row it
    //! was aimed at; the others are made when they come into view. With no rows, `emptyNote`.
    void setSource(Source source, const QString& emptyNote);
    std::size_t rowCount() const { return source_.keys.size(); }
    //! The made row of that key, if any.
    ColumnRow* madeRow(const std::string& key) const;
    //! The position of the row of that key; none when the column does not list it.
    std::optional<std::size_t> indexOf(const std::string& key) const;
    //! Where the row at `index` stands in the column.
    QRect rowRect(std::size_t index) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    //! Makes the rows now in or near view, lets go of the others.
    void fill();
    void place(std::size_t index, ColumnRow* row) const;
    int contentHeight() const;

    struct Made {
        std::size_t index;
        std::string look;
        QPointer<ColumnRow> row;
    };
    Source source_;
    std::map<std::string, std::size_t> positions_;
    std::map<std::string, Made> made_;
    QPointer<QLabel> note_;
    int rowHeight_ = 0;
    bool filling_ = false;
};

class DocumentColumnView final : public QWidget {
    Q_OBJECT
public:
    //! `layout` unset: the shared column widths.
    DocumentColumnView(DocumentListContent& content, DocumentActions& actions, QWidget* parent = nullptr,
                       ColumnLayout* layout = nullptr);

    //! What one column lists: the parent's subfolders in folder order, then its listable
    //! documents in the window's order.
    struct Level {
        std::vector<KBFolder> folders;
        std::vector<KBDocument> documents;
        bool empty() const { return folders.empty() && documents.empty(); }
    };
    Level columnLevel(const std::optional<std::string>& parentId) const;

    //! Rebuilds the columns from the window's state.
    void refresh();
    ColumnsStack& stack() const { return *stack_; }
    //! A made row by the id of its folder or document; rows are named "kb-column-row-<id>".
    ColumnRow* row(const std::string& id) const;
    //! The column at `depth` scrolled so that the row of that folder or document is made and in
    //! view; null when that column does not list it.
    ColumnRow* rowShown(const std::string& id, int depth = 0);
    //! A folder row's menu by role: "New Subfolder …", "Rename / Appearance …" and the
    //! destructive "Delete folder and all contents …".
    QMenu* folderMenu(const KBFolder& folder);
    //! Where the rows' icons read files; unset: the shared manager's.
    std::optional<DocumentSource> iconSource;
    //! A document row's menu (the list's document menu).
    std::function<QMenu*(const KBDocument&)> documentMenu;

private:
    QWidget* column(const std::optional<std::string>& parentId, int depth, QWidget* kept);
    ColumnRow* folderRow(const KBFolder& folder, int depth, QWidget* parent);
    ColumnRow* documentRow(const KBDocument& document, int depth, QWidget* parent);
    void openFolder(const KBFolder& folder, int depth);
    void clickDocument(const KBDocument& document, int depth, Qt::KeyboardModifiers modifiers);
    //! Everything a row shows but its background.
    std::string folderLook(const KBFolder& folder, int depth) const;
    std::string documentLook(const KBDocument& document, int depth) const;
    QColor folderBackground(const KBFolder& folder, int depth) const;
    QColor documentBackground(const KBDocument& document) const;
    //! The shown folder or document of that id now; none once it is gone.
    std::optional<KBFolder> shownFolder(const std::string& id) const;
    std::optional<KBDocument> shownDocument(const std::string& id) const;

    DocumentListContent& content_;
    DocumentActions& actions_;
    QScrollArea* scroll_;
    ColumnsStack* stack_;
    std::map<std::string, KBFolder> shownFolders_;
    std::map<std::string, KBDocument> shownDocuments_;
};

}  // namespace kelvane
