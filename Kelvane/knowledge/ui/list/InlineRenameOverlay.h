// The inline rename field over a view that paints or rebuilds its items (the list's rows, the
// icon view's tiles): one DocumentNameLabel at a time, a child of a host that outlives the
// items, opened and closed with the window's rename state and moved along as the view
// scrolls, resizes or rebuilds. A document the shown view no longer lists leaves the field,
// which commits as a focus loss does, so no rename stays open without a field.
#pragma once

#include "Kelvane/knowledge/ui/list/DocumentNameLabel.h"
#include "KelvaneCore/store/KBRecords.h"

#include <QFont>
#include <QObject>
#include <QPointer>
#include <QRect>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace kelvane {

class DocumentCommands;
class KnowledgeBaseState;

class InlineRenameOverlay final : public QObject {
    Q_OBJECT
public:
    //! Where a document's name shows, in the host's coordinates.
    struct Place {
        KBDocument document;
        //! The name's first line.
        QRect name;
        //! Widgets whose moves and resizes move the name (an item and its name label).
        std::vector<QWidget*> anchors;
    };
    //! The place of a listed document; none when the view does not show it.
    using Locate = std::function<std::optional<Place>(const std::string& docId)>;

    InlineRenameOverlay(KnowledgeBaseState& state, QWidget* host, QFont font, int lineLimit, bool centered,
                        Locate locate);
    ~InlineRenameOverlay() override;
    Q_DISABLE_COPY_MOVE(InlineRenameOverlay)

    //! The commands the field renames through; null closes the field and opens none.
    void setCommands(DocumentCommands* commands);
    //! Whether the host's view is the one on screen; an inactive overlay shows no field.
    void setActive(bool active);
    bool isActive() const { return active_; }
    //! Opens, moves or closes the field as the state and the view now are.
    void follow();
    //! The open field's label; null while none is open here.
    DocumentNameLabel* editor() const { return editor_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void followOnce();
    void close();
    void watch(const std::vector<QWidget*>& anchors);

    KnowledgeBaseState& state_;
    QWidget* host_;
    QFont font_;
    int lineLimit_;
    bool centered_;
    Locate locate_;
    DocumentCommands* commands_ = nullptr;
    bool active_ = true;
    bool following_ = false;
    bool again_ = false;
    QPointer<DocumentNameLabel> editor_;
    std::string editorDocId_;
    std::vector<QPointer<QWidget>> anchors_;
};

}  // namespace kelvane
