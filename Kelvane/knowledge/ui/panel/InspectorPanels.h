// The info panel's folder, several-documents and website panels, and the registration of
// every section and panel the info panel places. Each panel follows the window's state and
// keeps nothing of its own; its commands set the window's requests (sheets, confirmations)
// or go to the manager.
#pragma once

#include "Kelvane/knowledge/DropDecision.h"
#include "Kelvane/knowledge/ui/DocumentIcons.h"
#include "Kelvane/ui/ScopedConnection.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QVBoxLayout;

namespace kelvane {

class InfoPanelViewModel;
class PanelTagsSection;

//! Registers "panel-tags", "panel-fields", "panel-attributes", "panel-field-values",
//! "panel-rows", "info-panel-folder", "info-panel-multi" and "info-panel-host".
void registerInspectorParts();

//! The selected folder: glyph, name, counts, website buttons, details, tags, note, commands;
//! the whole panel takes drops into the folder.
class FolderPanel final : public QWidget {
    Q_OBJECT
public:
    struct Hooks {
        //! Takes a drop into the folder (Alt held: `copy`); whether it was taken. Unset:
        //! references move (copy) into the folder, files are imported into it.
        std::function<bool(const DropPayload&, const std::string& folderId, bool copy)> handleFolderDrop;
        //! Opens a web address; unset: the document panel's.
        std::function<void(const std::string& url)> openURL;
    };
    FolderPanel(InfoPanelViewModel& panel, std::string folderId, Hooks hooks = {}, QWidget* parent = nullptr);
    ~FolderPanel() override;

    const std::string& folderId() const { return folderId_; }
    //! The outline's colour: the folder's, else the accent at 80 %.
    QColor folderColor() const;
    bool outlined() const;
    PanelTagsSection* tags() const { return tags_; }

    // Commands.
    void openWebsite();
    void fetchAgain();
    void newSubfolder();
    void renameOrAppearance();
    void deleteFolder();

    // The drop target.
    bool dragEntered(const DropPayload& payload);
    void dragLeft();
    bool dropped(const DropPayload& payload, bool alt);

    void follow();

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    std::optional<KBFolder> folder() const;
    std::optional<std::string> host() const;
    void build();
    bool defaultDrop(const DropPayload& payload, bool copy);

    InfoPanelViewModel& panel_;
    std::string folderId_;
    Hooks hooks_;
    QVBoxLayout* layout_;
    QWidget* top_ = nullptr;  // glyph to details, rebuilt when they change
    QVBoxLayout* topLayout_ = nullptr;
    std::string shownTop_;
    PanelTagsSection* tags_ = nullptr;
    QPlainTextEdit* note_ = nullptr;
    QLabel* noteUnsaved_ = nullptr;
    QWidget* commands_ = nullptr;
    QWidget* trash_ = nullptr;
    QWidget* dropHint_ = nullptr;
    bool applying_ = false;
    std::vector<ScopedConnection> watches_;
};

//! Two or more selected documents: count and size, delete, the AI renaming or its progress,
//! the first ten files.
class MultiSelectionPanel final : public QWidget {
    Q_OBJECT
public:
    MultiSelectionPanel(InfoPanelViewModel& panel, std::optional<DocumentSource> iconSource = std::nullopt,
                        QWidget* parent = nullptr);
    ~MultiSelectionPanel() override;
    std::vector<KBDocument> selected() const;
    void deleteSelection();
    void rename();
    void stop();
    void follow();

private:
    InfoPanelViewModel& panel_;
    std::optional<DocumentSource> iconSource_;
    QVBoxLayout* layout_;
    std::string shown_;
    std::vector<ScopedConnection> watches_;
};

//! A crawled website: its host, pages and size, open, fetch again, remove, the first twelve
//! pages.
class HostPanel final : public QWidget {
    Q_OBJECT
public:
    HostPanel(InfoPanelViewModel& panel, std::string host, QWidget* parent = nullptr);
    ~HostPanel() override;
    std::vector<KBDocument> pages() const;
    void openWebsite();
    void fetchAgain();
    void removeWebsite();
    void follow();

private:
    InfoPanelViewModel& panel_;
    std::string host_;
    QVBoxLayout* layout_;
    std::string shown_;
    std::vector<ScopedConnection> watches_;
};

}  // namespace kelvane
