/*
 * Ties a query field, a busy spinner and a help button to the window's search state. Typing and
 * the help button write only to that state; follow() runs on searchChanged and copies the state
 * back into the widgets. So a query set elsewhere, such as by the syntax popover, reaches the
 * field the same way.
 */
#include "Kelvane/knowledge/ui/header/DocumentSearchRow.h"

#include "Kelvane/knowledge/ui/KnowledgeBaseParts.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseViewModel.h"
#include "Kelvane/knowledge/ui/header/SearchSyntaxPopover.h"
#include "Kelvane/ui/BusyIndicator.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

namespace kelvane {

DocumentSearchRow::DocumentSearchRow(KnowledgeBaseViewModel& window, QWidget* parent)
    : QWidget(parent), window_(window) {
    setObjectName(QStringLiteral("search-row"));
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("kb-search"));
    field_->setPlaceholderText(tr("Search term \u2026"));
    field_->setFont(Style::font(13));
    h->addWidget(field_, 1);
    spinner_ = new BusyIndicator(12, this);
    spinner_->setObjectName(QStringLiteral("kb-search-busy"));
    h->addWidget(spinner_);
    help_ = new QToolButton(this);
    help_->setAutoRaise(true);
    help_->setIcon(Symbols::icon("questionmark.circle", Style::color(SemanticColor::secondaryLabel), 14));
    Style::identifyIconOnly(help_, QStringLiteral("kb-search-help"), tr("Search syntax"));
    help_->setToolTip(tr("Search syntax"));
    h->addWidget(help_);

    // textEdited reports typing only, not setText, so the text follow() puts into the field is not
    // sent back to the window as a new query.
    connect(field_, &QLineEdit::textEdited, this,
            [this](const QString& t) { window_.setSearchQuery(t.toStdString()); });
    connect(help_, &QToolButton::clicked, this,
            [this] { window_.state().updateSearch([](auto& s) { s.showSearchHelp = true; }); });
    connect(&window_.state(), &KnowledgeBaseState::searchChanged, this, &DocumentSearchRow::follow);
    follow();
}

void DocumentSearchRow::follow() {
    const auto& search = window_.state().search();
    const auto text = QString::fromStdString(search.searchQuery);
    // setText moves the cursor to the end even for equal text, so typing in the middle of a query
    // needs this comparison.
    if (field_->text() != text) field_->setText(text);
    spinner_->setVisible(search.isSearching);
    // popover_ turns null once the popover is deleted on closing. Until then, further search
    // changes with the flag still set open no second one.
    if (search.showSearchHelp && !popover_) {
        // Its width is the popover's own 400; it closes by itself after "Apply".
        popover_ = new SearchSyntaxPopover(window_, this);
        popover_->showBelow(help_);
    }
}

void DocumentSearchRow::registerPart() {
    KnowledgeBaseParts::shared().add(QStringLiteral("search-row"),
                                     [](KnowledgeBaseViewModel& window, QWidget* parent) -> QWidget* {
                                         return new DocumentSearchRow(window, parent);
                                     });
}

}  // namespace kelvane
