// The icon view of a store window's file area: one folder at a time as a grid of tiles, its
// subfolders first and then its documents, under a header row with the path back to the
// store root and the tile size slider. A double click opens a folder here or a document in
// its program; a click selects.
#pragma once

#include "Kelvane/knowledge/ui/list/ClickableTile.h"
#include "Kelvane/knowledge/ui/list/DocumentDrag.h"
#include "Kelvane/knowledge/ui/DocumentIcons.h"
#include "KelvaneCore/store/KBRecords.h"

#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QHBoxLayout;
class QLabel;
class QMenu;
class QSlider;

namespace kelvane {

class AdaptiveGrid;
class DocumentActions;
class DocumentListContent;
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
    //! The tiles in order, folders first; each named "kb-tile-<id>".
    std::vector<IconTile*> tiles() const;
    //! A folder tile's menu: "Open", and by role "Rename / Appearance …" and the destructive
    //! "Delete folder and all contents …".
    QMenu* folderMenu(const KBFolder& folder);
    //! Where the tiles' previews read files; unset: the shared manager's.
    std::optional<DocumentSource> iconSource;
    //! A document tile's menu (the list's document menu).
    std::function<QMenu*(const KBDocument&)> documentMenu;
    //! The rename field over a tile's name.
    InlineRenameOverlay& inlineRename() const { return *rename_; }

private:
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
    };

    DocumentListContent& content_;
    DocumentActions& actions_;
    QHBoxLayout* path_;
    QSlider* slider_;
    QWidget* gridHost_;
    AdaptiveGrid* grid_;
    QLabel* emptyNote_;
    InlineRenameOverlay* rename_;
    std::vector<KBFolder> shownFolders_;
    std::vector<KBDocument> shownDocuments_;
    //! The tiles in the grid by "f"/"d" and their id.
    std::map<std::string, Kept> kept_;
};

}  // namespace kelvane
