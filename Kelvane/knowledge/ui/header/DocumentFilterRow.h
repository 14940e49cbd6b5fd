// The second row of the documents header: the tag filter row ("Filter:", the tag chips or,
// from seven tags on, the tag menu and the selected tags' chips, and the clear button), the
// progress line of a running website crawl, and the view-mode and sort menus while adding is
// allowed and the store is not empty. The "Delete Tag" alert stands between "Delete tag
// everywhere …" and the deletion.
#pragma once

#include "Kelvane/knowledge/ui/KnowledgeBaseViewModel.h"
#include "Kelvane/ui/ScopedConnection.h"
#include "KelvaneCore/store/KBRecords.h"

#include <QAbstractButton>
#include <QColor>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QHBoxLayout;
class QMenu;
class QMessageBox;
class QToolButton;

namespace kelvane {

class DocumentListModel;

//! A tag of the filter: its colour as a dot while unselected, filled once selected.
class TagFilterChip final : public QAbstractButton {
    Q_OBJECT
public:
    TagFilterChip(KBTag tag, QColor color, bool isSelected, std::function<void()> onToggle,
                  std::function<void()> onDelete, QWidget* parent = nullptr);
    const KBTag& tag() const { return tag_; }
    QColor color() const { return color_; }
    bool isSelected() const { return isSelected_; }
    //! The background and text colours as painted.
    QColor background() const;
    QColor foreground() const;
    bool showsDot() const { return !isSelected_; }
    //! The context menu: "Delete tag everywhere …".
    QMenu* makeContextMenu();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    KBTag tag_;
    QColor color_;
    bool isSelected_;
    std::function<void()> onDelete_;
};

class DocumentFilterRow final : public QWidget {
    Q_OBJECT
public:
    using CrawlProgress = KnowledgeBaseViewModel::CrawlProgress;

    DocumentFilterRow(DocumentListModel& list, QWidget* parent = nullptr);
    //! With a list view-model of its own (the "filter-row" piece).
    DocumentFilterRow(std::unique_ptr<DocumentListModel> list, QWidget* parent = nullptr);
    ~DocumentFilterRow() override;
    //! Registers the "filter-row" piece of the store window.
    static void registerPart();

    //! Rebuilds the row from the window's state now.
    void rebuild();
    //! Whether the row has anything to show (the filter row or the two menus).
    bool hasContent() const;
    //! Answers in place of the window's crawler.
    std::function<CrawlProgress()> crawlProgress;

    QToolButton* viewModeButton() const { return viewMode_; }
    QToolButton* sortButton() const { return sort_; }
    QToolButton* tagMenuButton() const { return tagMenu_; }
    QMessageBox* deleteTagAlert() const { return alert_; }
    std::vector<TagFilterChip*> chips() const;
    //! The stored view mode's icon name.
    static const char* viewModeSymbol(const std::string& raw);

    //! The menus' entries, filled as they open.
    void fillViewModeMenu(QMenu* menu);
    void fillSortMenu(QMenu* menu);
    void fillTagMenu(QMenu* menu);

private:
    void queueRebuild();
    void followAlert();
    void confirmDelete();
    QWidget* makeTagFilterRow(const std::vector<KBTag>& tags);
    //! `tagRow`: the store has tags or deadlines to filter by.
    bool hasContent(bool tagRow) const;

    std::unique_ptr<DocumentListModel> ownList_;
    DocumentListModel& list_;
    KnowledgeBaseViewModel& window_;
    QHBoxLayout* row_;
    QToolButton* viewMode_ = nullptr;
    QToolButton* sort_ = nullptr;
    QToolButton* tagMenu_ = nullptr;
    QPointer<QMessageBox> alert_;
    std::vector<ScopedConnection> watches_;
    bool queued_ = false;
};

}  // namespace kelvane
