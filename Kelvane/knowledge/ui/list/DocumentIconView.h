// The icon view of a store window's file area: one folder at a time as a grid of tiles, its
// subfolders first and then its documents, under a header row with the path back to the
// store root and the tile size slider. A double click opens a folder here or a document in
// its program; a click selects. Only the tiles in and near the scrolled-to part are made: the
// grid's height comes from the tiles' heights, which follow from what each shows, not from
// widgets, so a folder of tens of thousands of documents costs the tiles on screen.
#pragma once

#include "Kelvane/knowledge/ui/list/ClickableTile.h"
#include "Kelvane/knowledge/ui/list/DocumentDrag.h"
#include "Kelvane/knowledge/ui/list/DocumentListContent.h"
#include "Kelvane/knowledge/ui/DocumentIcons.h"
#include "KelvaneCore/store/KBRecords.h"

#include <QRect>
#include <QWidget>

#include <functional>
#include <map>
#include <unordered_map>
#include <optional>
#include <string>
#include <vector>

class QHBoxLayout;
class QLabel;
class QMenu;
class QSlider;

namespace kelvane {

class DocumentActions;
class InlineRenameOverlay;

//! One tile: a folder or a document, with its background painted behind.
class IconTile final : public ClickableTile {
    Q_OBJECT
public:
    IconTile(QColor background, QWidget* parent = nullptr) : ClickableTile(background, 8, parent) {}
};

class DocumentIconView final : public QWidget {
    Q_OBJECT
public:
    DocumentIconView(DocumentListContent& content, DocumentActions& actions, QWidget* parent = nullptr);

    //! The shown folder; none at the store root or when it no longer exists.
    std::optional<KBFolder> iconViewFolder() const;
    //! The folders from the top level down to the shown folder.
    std::vector<KBFolder> iconViewPath() const;

    //! Rebuilds the header and the tiles from the window's state.
    void refresh();
    //! The tiles made now in order, folders first; each named "kb-tile-<id>". Tiles far from
    //! the scrolled-to part are not made.
    std::vector<IconTile*> tiles() const;
    //! The folders and documents the grid holds, whether their tiles are made or not.
    int entryCount() const { return static_cast<int>(shownFolders_.size() + shownDocuments_.size()); }
    //! Where the tile of that folder or document sits in the view, made or not.
    std::optional<QRect> tileRect(const std::string& id) const;
    //! A folder tile's menu: "Open", and by role "Rename / Appearance …" and the destructive
    //! "Delete folder and all contents …".
    QMenu* folderMenu(const KBFolder& folder);
    //! Where the tiles' previews read files; unset: the shared manager's.
    std::optional<DocumentSource> iconSource;
    //! A document tile's menu (the list's document menu).
    std::function<QMenu*(const KBDocument&)> documentMenu;
    //! The rename field over a tile's name.
    InlineRenameOverlay& inlineRename() const { return *rename_; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    friend class IconGrid;
    //! The rows of the grid at one width: the first row's entries and each row's top.
    struct Rows {
        int width = -1;
        int columns = 1;
        double columnWidth = 0;
        std::vector<int> tops;
        int height = 0;
    };
    const Rows& rowsFor(int width) const;
    //! Makes, keeps or drops tiles so that those in and near the scrolled-to part are there.
    void placeTiles();
    //! The height a tile takes: one of a few shapes (one or two name lines, which chip).
    int tileHeight(int lines, const std::optional<DocumentListContent::StatusChip>& chip);
    void setShownFolder(const std::optional<std::string>& folderId);
    IconTile* folderTile(const KBFolder& folder, double size);
    IconTile* documentTile(const KBDocument& document, double size);
    //! Everything a tile shows but its background: a refresh keeps a tile whose look is the
    //! same, so a click or double click during refreshes lands on the tile it was aimed at.
    std::string folderLook(const KBFolder& folder, double size) const;
    std::string documentLook(const KBDocument& document, double size) const;
    QColor folderBackground(const KBFolder& folder) const;
    QColor documentBackground(const KBDocument& document) const;
    //! The shown folder or document of that id now; none once it is gone.
    std::optional<KBFolder> shownFolder(const std::string& id) const;
    std::optional<KBDocument> shownDocument(const std::string& id) const;

    struct Kept {
        std::string look;
        IconTile* tile;
        //! The refresh whose look and background the tile has.
        int generation = 0;
        int index = -1;
    };

    DocumentListContent& content_;
    DocumentActions& actions_;
    QHBoxLayout* path_;
    QSlider* slider_;
    QWidget* gridHost_;
    QLabel* emptyNote_;
    InlineRenameOverlay* rename_;
    std::vector<KBFolder> shownFolders_;
    std::vector<KBDocument> shownDocuments_;
    //! The tiles made by "f"/"d" and their id.
    std::map<std::string, Kept> kept_;
    //! Each entry's position by its key, and its tile's height.
    std::unordered_map<std::string, int> indexOf_;
    std::vector<int> heights_;
    double size_ = 104;
    int generation_ = 0;
    mutable Rows rows_;
    //! Tile heights by shape at `size_`.
    std::map<std::string, int> shapeHeights_;
    bool placing_ = false;
};

}  // namespace kelvane
