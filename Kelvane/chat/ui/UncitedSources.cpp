/*
 * Shows a small button with a chevron that opens and closes a content widget below it. Each click
 * flips one flag, and refresh() then brings the icon and the content's visibility into line with
 * it. The content comes from the caller's function when the row is first expanded; once built it
 * is kept, and later clicks only show or hide it.
 */
#include "Kelvane/chat/ui/UncitedSources.h"
#include "Kelvane/ui/Plural.h"

#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace kelvane {

UncitedSources::UncitedSources(int count, std::function<QWidget*(QWidget*)> content, QWidget* parent)
    : QWidget(parent), count_(count), make_(std::move(content)) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);
    button_ = new QPushButton(this);
    button_->setObjectName(QStringLiteral("chat-uncited-sources"));
    button_->setFlat(true);
    button_->setFont(Style::font(11));
    button_->setCursor(Qt::PointingHandCursor);
    QPalette p = button_->palette();
    p.setColor(QPalette::ButtonText, Style::color(SemanticColor::secondaryLabel));
    button_->setPalette(p);
    connect(button_, &QPushButton::clicked, this, &UncitedSources::toggle);
    v->addWidget(button_, 0, Qt::AlignLeft);
    refresh();
}

void UncitedSources::toggle() {
    expanded_ = !expanded_;
    // When the function returns null, content_ stays null and the next expansion calls it again.
    if (expanded_ && !content_ && make_) {
        content_ = make_(this);
        // The cast holds because the constructor installs a QVBoxLayout.
        if (content_) static_cast<QVBoxLayout*>(layout())->addWidget(content_);
    }
    refresh();
}

void UncitedSources::refresh() {
    button_->setIcon(Symbols::icon(chevron(), Style::color(SemanticColor::secondaryLabel), 9));
    button_->setText(
        pluralForm(count_, tr("%1 excerpt searched, not cited"), tr("%1 excerpts searched, none cited")).arg(count_));
    if (content_) content_->setVisible(expanded_);
}

}  // namespace kelvane
