/*
 * Builds the small dialog that asks for a smart folder's name and wires it to its model. Typing
 * goes to the model through setName(), the model answers with changed(), and refresh() copies
 * name, refusal and button state back into the widgets. Return and the Save button both end in the
 * model's save(), whose close() accepts the dialog. registerSheet() decides what a commit does:
 * rename a given smart folder or save the window's current search.
 */
#include "Kelvane/knowledge/ui/sheets/SmartSearchNameSheet.h"
#include "Kelvane/knowledge/ui/sheets/SheetButtons.h"

#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/ui/header/DocumentHeaderModel.h"
#include "Kelvane/knowledge/ui/DocumentIcons.h"
#include "Kelvane/knowledge/ui/DocumentListModel.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseParts.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseViewModel.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/RefusalLine.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace kelvane {

SmartSearchNameSheet::SmartSearchNameSheet(std::string initialName, SmartSearchNameSheetModel::OnSave onSave,
                                           QWidget* parent)
    : QDialog(parent), model_(std::move(initialName), std::move(onSave)) {
    setObjectName("save-search");
    setModal(true);
    setFixedWidth(sheetWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    // Read once: the title depends only on the initial name, which is already in model_ and does
    // not change.
    column->addWidget(Style::sheetTitle(model_.title(), "kb-smart-search-title", this));

    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    auto* frame = new QWidget(this);
    frame->setFixedSize(42, 36);
    auto* frameLayout = new QHBoxLayout(frame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    frameLayout->setAlignment(Qt::AlignCenter);
    auto* glyph =
        new FolderGlyph(std::string("gearshape.fill"), Style::color(SemanticColor::systemPurple), 32, Qt::white, frame);
    glyph->setObjectName("kb-smart-search-glyph");
    frameLayout->addWidget(glyph);
    row->addWidget(frame);
    name_ = new QLineEdit(this);
    name_->setObjectName("kb-smart-search-name");
    name_->setPlaceholderText(tr("Name"));
    row->addWidget(name_, 1);
    column->addLayout(row);
    refusal_ = addRefusalLine(column, "kb-smart-search-refusal", this);

    const auto buttons = addSheetButtons(column, this, tr("Save"), "kb-smart-search-cancel", "kb-smart-search-save");
    auto* cancel = buttons.cancel;
    save_ = buttons.confirm;

    // textEdited fires for the user's typing but not for setText(), so refresh() can write the
    // field without calling back into the model.
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) { model_.setName(text.toStdString()); });
    // A Return may also trigger the default button; the model commits at most once, so the name is
    // not handed on twice.
    connect(name_, &QLineEdit::returnPressed, this, [this] { model_.save(); });
    connect(save_, &QPushButton::clicked, this, [this] { model_.save(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(&model_, &SmartSearchNameSheetModel::changed, this, &SmartSearchNameSheet::refresh);
    connect(&model_, &SmartSearchNameSheetModel::close, this, &QDialog::accept);
    // Needs name_, refusal_ and save_ to be set, so it comes last. The field is still empty here;
    // the initial name arrives with shown().
    refresh();
}

void SmartSearchNameSheet::registerSheet(KnowledgeBaseParts& parts) {
    parts.addSheet(QStringLiteral("save-search"),
                   [](KnowledgeBaseViewModel& window, const std::any& record, QWidget* parent) -> QDialog* {
                       // The commit runs long after this factory has returned, and the window may
                       // be gone by then; the pointer turns null in that case and the commit does
                       // nothing.
                       QPointer<KnowledgeBaseViewModel> owner(&window);
                       // The pointer form of any_cast yields null for another type or an empty
                       // record instead of throwing, which selects the new-folder sheet below.
                       if (const auto* search = std::any_cast<KBSmartSearch>(&record)) {
                           return new SmartSearchNameSheet(
                               search->name,
                               [owner, search = *search](const std::string& name) mutable {
                                   // The lambda owns a copy of the record and changes only its
                                   // name, hence mutable; the other fields are as they were when
                                   // the sheet was opened.
                                   if (!owner) return;
                                   search.name = name;
                                   owner->manager().updateSmartSearch(search);
                               },
                               parent);
                       }
                       return new SmartSearchNameSheet(
                           std::string(),
                           [owner](const std::string& name) {
                               if (!owner) return;
                               // The header's rule: the window's search text as it is now.
                               DocumentListModel list(*owner);
                               DocumentHeaderModel(list).saveSearch(name);
                           },
                           parent);
                   });
}

void SmartSearchNameSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for instance on restoring a minimised
    // window. Acting on them would replace a half-typed name with the initial one.
    if (!event->spontaneous()) model_.shown();
}

void SmartSearchNameSheet::refresh() {
    // Written only on a difference, because setText() moves the cursor to the end and would
    // disturb typing in the middle of the name.
    if (name_->text().toStdString() != model_.name()) name_->setText(QString::fromStdString(model_.name()));
    showRefusal(refusal_, model_.refusal());
    save_->setEnabled(model_.canSave());
}

}  // namespace kelvane
