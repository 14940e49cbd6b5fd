/*
 * Builds the rename dialog over a RenameDocumentSheetModel and keeps the two in step. Typing, the
 * suggestion button and Save call the model, and each changed signal runs refresh, which updates
 * the field, spinner, message and sheet height. Unlike typed text, a suggested name travels from
 * the model into the field. The first show event loads the current file name, so the field is
 * empty until the dialog is shown.
 */
#include "Kelvane/knowledge/ui/sheets/RenameDocumentSheet.h"
#include "Kelvane/knowledge/ui/sheets/SheetButtons.h"

#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseParts.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseViewModel.h"
#include "Kelvane/ui/BusyIndicator.h"
#include "Kelvane/ui/RefusalLine.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace kelvane {

RenameDocumentSheet::RenameDocumentSheet(KBDocument document, KnowledgeBaseManager& manager, Executor& worker,
                                         QWidget* parent)
    : QDialog(parent), model_(std::move(document), manager, worker) {
    setObjectName("rename-document");
    setModal(true);
    setFixedWidth(sheetWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    // The title is read through the model because the document parameter has already been moved
    // from.
    auto* title = Style::sheetTitle(model_.title(), "kb-rename-title", this);
    title->setWordWrap(false);
    column->addWidget(title);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    name_ = new QLineEdit(this);
    name_->setObjectName("kb-rename-field");
    row->addWidget(name_, 1);
    suggest_ = new QToolButton(this);
    suggest_->setIcon(Symbols::icon("wand.and.stars", Style::color(SemanticColor::label), 14));
    suggest_->setAutoRaise(true);
    Style::identifyIconOnly(suggest_, "kb-rename-suggest", tr("Suggest a name"));
    suggest_->setToolTip(tr("Suggest a name automatically \u2013 the same analysis as document processing."));
    row->addWidget(suggest_);
    spinner_ = new BusyIndicator(14, this);
    spinner_->setObjectName("kb-rename-progress");
    row->addWidget(spinner_);
    column->addLayout(row);

    column->addWidget(
        Style::label(tr("The file extension is kept automatically."), 11, SemanticColor::secondaryLabel, this));

    // Icon and text share one container, so refresh hides both with a single call and leaves no
    // gap in the column.
    errorRow_ = new QWidget(this);
    errorRow_->setObjectName("kb-rename-error");
    auto* errorLayout = new QHBoxLayout(errorRow_);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    errorLayout->setSpacing(4);
    const QColor red = Style::color(SemanticColor::systemRed);
    auto* warning = new QLabel(errorRow_);
    warning->setPixmap(Symbols::pixmap("exclamationmark.triangle.fill", red, 11));
    // Aligned to the top so the icon stays beside the first line when the message wraps.
    errorLayout->addWidget(warning, 0, Qt::AlignTop);
    errorText_ = Style::label(QString(), 11, SemanticColor::systemRed, errorRow_);
    errorText_->setObjectName("kb-rename-error-text");
    errorLayout->addWidget(errorText_, 1);
    column->addWidget(errorRow_);

    const auto buttons = addSheetButtons(column, this, tr("Save"), "kb-rename-cancel", "kb-rename-save");
    auto* cancel = buttons.cancel;
    save_ = buttons.confirm;

    // textEdited fires for user input only, so the setText in refresh does not come back as an
    // edit.
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) { model_.setName(text.toStdString()); });
    // Return in the field saves whatever it holds, also while Save is disabled.
    connect(name_, &QLineEdit::returnPressed, this, [this] { model_.save(); });
    connect(suggest_, &QToolButton::clicked, this, [this] { model_.suggest(); });
    connect(save_, &QPushButton::clicked, this, [this] { model_.save(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(&model_, &RenameDocumentSheetModel::changed, this, &RenameDocumentSheet::refresh);
    connect(&model_, &RenameDocumentSheetModel::close, this, &QDialog::accept);
    refresh();
}

void RenameDocumentSheet::registerSheet(KnowledgeBaseParts& parts) {
    parts.addSheet(QStringLiteral("rename-document"),
                   [](KnowledgeBaseViewModel& window, const std::any& record, QWidget* parent) -> QDialog* {
                       // A record of any other type gives null here and no sheet is made.
                       const auto* document = std::any_cast<KBDocument>(&record);
                       if (!document) return nullptr;
                       // The document is copied, but the manager is kept by reference and must
                       // outlive the sheet.
                       return new RenameDocumentSheet(*document, window.manager(), window.worker(), parent);
                   });
}

void RenameDocumentSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. Calling shown() for those would replace what the user has typed with the stored
    // file name.
    if (!event->spontaneous()) model_.shown();
}

void RenameDocumentSheet::refresh() {
    // Written only when the texts differ, because setText moves the cursor to the end and clears
    // the undo history. While the user types they are already equal; they differ after shown() or
    // a suggestion.
    if (name_->text().toStdString() != model_.name()) name_->setText(QString::fromStdString(model_.name()));
    // The button and the spinner take turns, so a second suggestion cannot be started from here
    // while one runs.
    suggest_->setVisible(!model_.isSuggesting());
    spinner_->setVisible(model_.isSuggesting());
    const QString refusal = model_.refusal();
    errorRow_->setVisible(model_.errorText().has_value() || !refusal.isEmpty());
    // A refusal of the current name goes before a failed suggestion's message. That message stays
    // in the model, so it reappears once the name is acceptable, until the next suggestion clears
    // it.
    errorText_->setText(refusal.isEmpty() ? model_.errorText().value_or(QString()) : refusal);
    save_->setEnabled(model_.canSave());
    // The message wraps: the sheet takes the height it needs.
    fitHeightToContent(*this);
}

}  // namespace kelvane
