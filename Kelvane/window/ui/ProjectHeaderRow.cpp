/*
 * Lays out one row of icon, name, badges and actions button, and redraws name and badges from the
 * model at construction and whenever the model reports a change. Hovering only shows or hides the
 * actions button. A click is put together from a press and a release, and the menu is filled anew
 * each time it opens.
 */
#include "Kelvane/window/ui/ProjectHeaderRow.h"

#include "Kelvane/ui/EllipsisLabel.h"
#include "Kelvane/ui/ProjectIconView.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"
#include "Kelvane/ui/ShownName.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>

namespace kelvane {

namespace {

QLabel* badgeLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    label->setVisible(false);
    return label;
}

// Without a badge the label is only hidden and keeps its old picture and tooltip, which the next
// badge overwrites. An empty identifier leaves the object name alone, so the vault label keeps the
// one given in the constructor.
void showBadge(QLabel* label, const std::optional<ProjectHeaderRowModel::Badge>& badge, const QPalette& palette) {
    label->setVisible(badge.has_value());
    if (!badge) return;
    const QColor tint = Style::color(badge->accent ? SemanticColor::accent : SemanticColor::secondaryLabel, palette);
    label->setPixmap(Symbols::icon(badge->symbol, tint, 12).pixmap(12, 12));
    label->setToolTip(badge->tooltip);
    label->setAccessibleName(badge->tooltip);
    if (!badge->identifier.isEmpty()) label->setObjectName(badge->identifier);
}

}  // namespace

ProjectHeaderRow::ProjectHeaderRow(ProjectHeaderRowModel* model, std::function<void()> onSelect,
                                   std::function<void(QMenu*)> menuItems, QWidget* parent)
    : QWidget(parent), model_(model), onSelect_(std::move(onSelect)) {
    // The row becomes the model's QObject parent, so the model is deleted with it and model_ stays
    // valid as long as the row lives.
    model_->setParent(this);
    const QString id = QString::fromStdString(model_->project().id);
    setObjectName(QStringLiteral("sidebar-project-") + id);
    setAttribute(Qt::WA_Hover);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 2, 0);
    layout->setSpacing(4);

    icon_ = new ProjectIconView(model_->project(), 16, this);
    layout->addWidget(icon_);
    // A long name ends in "…" at the sidebar's edge, whole in its tooltip.
    name_ = new EllipsisLabel(QString(), this);
    name_->setObjectName(QStringLiteral("sidebar-project-name-") + id);
    name_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    layout->addWidget(name_);
    vault_ = badgeLabel(this);
    vault_->setObjectName(QStringLiteral("sidebar-vault-badge"));
    share_ = badgeLabel(this);
    parentLink_ = badgeLabel(this);
    layout->addWidget(vault_);
    layout->addWidget(share_);
    layout->addWidget(parentLink_);
    layout->addStretch(1);

    actions_ = new QToolButton(this);
    actions_->setAutoRaise(true);
    actions_->setPopupMode(QToolButton::InstantPopup);
    // The button carries a menu, for which Qt would draw an arrow beside the icon; the style
    // removes it.
    actions_->setStyleSheet(
        QStringLiteral("QToolButton { border: none; } QToolButton::menu-indicator { image: none; }"));
    actions_->setIcon(Symbols::icon("ellipsis.circle", Style::color(SemanticColor::secondaryLabel, palette()), 13));
    Style::identifyIconOnly(actions_, QStringLiteral("sidebar-project-actions-") + id, tr("Knowledge Store actions"));
    actions_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Hidden but still holding its place, so nothing moves when the pointer comes.
    QSizePolicy keep = actions_->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    actions_->setSizePolicy(keep);
    auto* menu = new QMenu(actions_);
    menu->setObjectName(QStringLiteral("sidebar-project-menu-") + id);
    // The callback moves into the lambda and lives as long as the connection. Clearing first keeps
    // entries of an earlier opening from piling up; without a callback the menu stays empty.
    connect(menu, &QMenu::aboutToShow, this, [menu, menuItems = std::move(menuItems)] {
        menu->clear();
        if (menuItems) menuItems(menu);
    });
    actions_->setMenu(menu);
    actions_->setVisible(false);
    layout->addWidget(actions_);

    connect(model_, &ProjectHeaderRowModel::changed, this, &ProjectHeaderRow::redraw);
    // The signal reports later changes only, so the first content is drawn by hand.
    redraw();
}

// Reads everything from the model again instead of tracking what changed, so it may run any number
// of times. Only the text colour of the name's palette is replaced; selection decides both weight
// and colour.
void ProjectHeaderRow::redraw() {
    const bool selected = model_->isSelected();
    name_->setFullText(shownName(model_->project().name, givenname::NameKind::store));
    name_->setFont(Style::font(13, selected));
    QPalette names = name_->palette();
    names.setColor(QPalette::WindowText,
                   Style::color(selected ? SemanticColor::accent : SemanticColor::secondaryLabel, palette()));
    name_->setPalette(names);
    showBadge(vault_, model_->vaultBadge(), palette());
    showBadge(share_, model_->shareBadge(), palette());
    showBadge(parentLink_, model_->parentBadge(), palette());
}

void ProjectHeaderRow::enterEvent(QEnterEvent*) {
    hovered_ = true;
    actions_->setVisible(true);
}

void ProjectHeaderRow::leaveEvent(QEvent*) {
    hovered_ = false;
    actions_->setVisible(false);
}

// Any button but the left one clears the mark, so a left press followed by a right press no longer
// counts. Without a callback the event is refused and Qt offers it to the parent widget.
void ProjectHeaderRow::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    event->setAccepted(onSelect_ != nullptr);
}

// Selects only when the left button went down on the row and comes up inside it: pressing here,
// dragging off and letting go leaves pressed_ true but fails the rectangle test, so nothing is
// selected.
void ProjectHeaderRow::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    if (click && onSelect_) {
        event->accept();
        // Runs last, after the mark is cleared and the event accepted, so no member of the row is
        // used once the callback returns.
        onSelect_();
        return;
    }
    event->ignore();
}

}  // namespace kelvane
