// The info panel's tag sections: the shown document's tags (on the "Tags" tab) and the
// selected folder's. Chips in an adaptive grid, each with its remove button while hovered and,
// for a document, the menu of tag colours; then the input "Add tag …" and the suggestions.
// Every change is a request to the manager; the chips change when its refreshed state arrives.
// With the role `read` only the chips show.
#pragma once

#include "Kelvane/knowledge/inspector/TagSections.h"
#include "Kelvane/ui/ScopedConnection.h"

#include <QAbstractButton>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QLineEdit;
class QMenu;
class QToolButton;

namespace kelvane {

class AdaptiveGrid;
class InfoPanelViewModel;

//! The tag's name in its colour on a faint capsule of that colour.
class PanelTagChip final : public QAbstractButton {
    Q_OBJECT
public:
    explicit PanelTagChip(KBTag tag, QWidget* parent = nullptr);
    const KBTag& tag() const { return tag_; }
    QColor textColor() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    KBTag tag_;
};

class PanelTagsSection final : public QWidget {
    Q_OBJECT
public:
    //! The tags of the document or of the folder with this id.
    enum class Owner { document, folder };
    PanelTagsSection(InfoPanelViewModel& panel, Owner owner, std::string ownerId, QWidget* parent = nullptr);
    ~PanelTagsSection() override;

    //! The chips as they stand, and the suggestions for the input.
    std::vector<KBTag> tags() const;
    std::vector<KBTag> suggestions() const;
    bool editable() const;

    // What the controls do.
    void commit();
    void chooseSuggestion(const KBTag& tag);
    void remove(const KBTag& tag);
    //! Gives the tag or takes it off, as chosen (the manager's state may lag behind the chips).
    void setAssigned(const KBTag& tag, bool assigned);
    //! Writes the colour (none: no colour) to the tag, refreshes in any case and reports the
    //! tag to sync.
    void chooseColor(const KBTag& tag, const std::optional<std::string>& colorHex);
    void hoverEntered(const std::string& tagId);
    void hoverLeft(const std::string& tagId);
    //! The chip's menu: the "Tag Color" section, a divider and "Remove tag"; none for a
    //! folder's chip or with the role `read`.
    QMenu* makeMenu(const KBTag& tag, QWidget* parent);

    //! Colour writes handed to the worker and not yet back.
    int runningTasks() const { return *running_; }

    void follow();

private:
    std::optional<KBFolder> folder() const;
    void rebuildChips(const std::vector<KBTag>& tags, bool editable);
    void rebuildSuggestions(const std::vector<KBTag>& suggestions);

    InfoPanelViewModel& panel_;
    Owner owner_;
    std::string ownerId_;
    QWidget* chips_ = nullptr;
    AdaptiveGrid* chipGrid_ = nullptr;
    QLineEdit* input_ = nullptr;
    QWidget* suggestions_ = nullptr;
    AdaptiveGrid* suggestionGrid_ = nullptr;
    std::vector<std::pair<std::string, QToolButton*>> removeButtons_;
    std::vector<KBTag> shownTags_;
    std::vector<KBTag> shownSuggestions_;
    std::optional<bool> shownEditable_;
    std::shared_ptr<int> running_ = std::make_shared<int>(0);
    std::vector<ScopedConnection> watches_;
};

}  // namespace kelvane
