#include "Kelvane/knowledge/ui/list/InlineRenameOverlay.h"

#include "Kelvane/knowledge/ui/list/DocumentCommands.h"
#include "Kelvane/knowledge/ui/list/DocumentNameLabel.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseState.h"

#include <QEvent>
#include <QLineEdit>
#include <QWidget>

#include <algorithm>

namespace kelvane {

InlineRenameOverlay::InlineRenameOverlay(KnowledgeBaseState& state, QWidget* host, QFont font, int lineLimit,
                                         bool centered, Locate locate)
    : QObject(host),
      state_(state),
      host_(host),
      font_(std::move(font)),
      lineLimit_(lineLimit),
      centered_(centered),
      locate_(std::move(locate)) {
    connect(&state_, &KnowledgeBaseState::renameChanged, this, &InlineRenameOverlay::follow);
}

InlineRenameOverlay::~InlineRenameOverlay() {
    watch({});
    // Gone with the host, or closed here before the commands it reaches go.
    if (editor_) delete editor_.data();
}

void InlineRenameOverlay::setCommands(DocumentCommands* commands) {
    if (commands == commands_) return;
    close();
    commands_ = commands;
    // Without commands nothing opens, and while the window goes its state may be gone already.
    if (commands_) follow();
}

void InlineRenameOverlay::setActive(bool active) {
    if (active == active_) return;
    active_ = active;
    if (!active) close();
}

void InlineRenameOverlay::follow() {
    // Opening the field and committing both change the rename state, which calls back here.
    if (following_) {
        again_ = true;
        return;
    }
    following_ = true;
    do {
        again_ = false;
        followOnce();
    } while (again_);
    following_ = false;
}

void InlineRenameOverlay::followOnce() {
    const auto open = state_.rename().inlineRenameDocId;
    if (!commands_ || !active_ || !open) {
        close();
        return;
    }
    const auto place = locate_(*open);
    if (!place) {
        // The shown view no longer lists the document: that leaves the field.
        close();
        commands_->commitInlineRename();
        return;
    }
    if (!editor_ || editorDocId_ != *open) {
        close();
        editorDocId_ = *open;
        editor_ = new DocumentNameLabel(*commands_, place->document, font_, lineLimit_, centered_, host_);
    }
    watch(place->anchors);
    const int height = editor_->field()->sizeHint().height();
    const int width = std::max(place->name.width(), DocumentNameLabel::minimumFieldWidth);
    int x = place->name.left();
    if (centered_) x = std::clamp(place->name.center().x() - width / 2, 0, std::max(0, host_->width() - width));
    editor_->setGeometry(x, place->name.center().y() - height / 2, width, height);
    editor_->raise();
    if (editor_->isHidden()) editor_->show();
}

void InlineRenameOverlay::close() {
    watch({});
    editorDocId_.clear();
    if (!editor_) return;
    DocumentNameLabel* editor = editor_;
    editor_ = nullptr;
    // It hears nothing more; hiding it may commit through the focus loss, which calls back.
    disconnect(&state_, nullptr, editor, nullptr);
    editor->hide();
    // Later: this may run inside the field's own Return.
    editor->deleteLater();
}

void InlineRenameOverlay::watch(const std::vector<QWidget*>& anchors) {
    std::vector<QPointer<QWidget>> next(anchors.begin(), anchors.end());
    if (next == anchors_) return;
    for (const auto& w : anchors_)
        if (w) w->removeEventFilter(this);
    anchors_ = std::move(next);
    for (const auto& w : anchors_)
        if (w) w->installEventFilter(this);
}

bool InlineRenameOverlay::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if ((type == QEvent::Move || type == QEvent::Resize || type == QEvent::Show) &&
        std::any_of(anchors_.begin(), anchors_.end(), [watched](const auto& w) { return w == watched; }))
        follow();
    return QObject::eventFilter(watched, event);
}

}  // namespace kelvane
