/*
 * Builds a row that holds the caller's content and up to two icon buttons, and shows those buttons
 * while the pointer is inside. Enter and leave events both end in setHovered(), the one place that
 * changes hovered_ and the buttons' visibility, so the two stay in step. The constructor calls it
 * too, once the buttons exist, so a new row starts without them.
 */
#include "Kelvane/window/ui/HoverActionRow.h"

#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"

#include <QHBoxLayout>
#include <QToolButton>

namespace kelvane {

namespace {

QToolButton* actionButton(QWidget* parent, const char* symbol, const QString& id, const QString& name,
                          std::function<void()> action) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(Symbols::icon(symbol, Style::color(SemanticColor::secondaryLabel), 10));
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; }"));
    Style::identifyIconOnly(button, id, name);
    // The row is the context object, so the connection ends with it. action is called unchecked
    // and must hold a callable.
    QObject::connect(button, &QToolButton::clicked, parent, [action = std::move(action)] { action(); });
    return button;
}

}  // namespace

HoverActionRow::HoverActionRow(const QString& id, QWidget* content, std::function<void()> onRename,
                               std::function<void()> onDelete, QWidget* parent)
    : QWidget(parent) {
    setObjectName(id + QStringLiteral("-actions"));
    layout_ = new QHBoxLayout(this);
    layout_->setContentsMargins(0, 0, 4, 0);
    layout_->setSpacing(4);
    if (content) {
        // The row takes over the content and deletes it as its child.
        content->setParent(this);
        layout_->addWidget(content, 1);
    }
    layout_->addStretch();
    rename_ = actionButton(this, "pencil", id + QStringLiteral("-rename"), tr("Rename…"), std::move(onRename));
    layout_->addWidget(rename_);
    // An empty onDelete leaves delete_ null, which setHovered() tests for.
    if (onDelete) {
        delete_ = actionButton(this, "trash", id + QStringLiteral("-delete"), tr("Delete"), std::move(onDelete));
        layout_->addWidget(delete_);
    }
    setHovered(false);
}

void HoverActionRow::setHovered(bool hovered) {
    hovered_ = hovered;
    // Hidden widgets take no room in a box layout, so unhovered the buttons are out of it.
    rename_->setVisible(hovered);
    if (delete_) delete_->setVisible(hovered);
}

void HoverActionRow::enterEvent(QEnterEvent*) {
    setHovered(true);
}

void HoverActionRow::leaveEvent(QEvent*) {
    setHovered(false);
}

}  // namespace kelvane
