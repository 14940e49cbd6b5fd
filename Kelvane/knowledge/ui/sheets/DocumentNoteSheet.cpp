/*
 * Shows a modal editor for a document's note and keeps it in step with the model. Typing goes to
 * the model, whose changed signal calls refresh(), and refresh() writes back to the editor only if
 * the two texts differ. The stored note arrives when the dialog is first shown, through
 * model_.shown(). Saving runs the callback built in registerSheet() and then accepts the dialog.
 */
#include "Kelvane/knowledge/ui/sheets/DocumentNoteSheet.h"
#include "Kelvane/knowledge/ui/sheets/SheetButtons.h"

#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseParts.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseViewModel.h"
#include "Kelvane/ui/Style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace kelvane {

DocumentNoteSheet::DocumentNoteSheet(KBDocument document, std::string initialText, DocumentNoteSheetModel::Save save,
                                     QWidget* parent)
    : QDialog(parent), model_(std::move(document), std::move(initialText), std::move(save)) {
    setObjectName("document-note");
    setModal(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(10);
    column->addWidget(Style::sheetTitle(model_.title(), "note-editor-title", this));
    auto* explanation = Style::label(tr("The note is indexed with the document \u2013 chat and search will find it."),
                                     12, SemanticColor::secondaryLabel, this);
    explanation->setObjectName("note-editor-explanation");
    column->addWidget(explanation);

    editor_ = new QPlainTextEdit(this);
    editor_->setObjectName("note-editor-text");
    editor_->setFont(Style::font(13));
    editor_->setMinimumSize(editorMinimumWidth, editorMinimumHeight);
    QColor border = Style::color(SemanticColor::secondaryLabel);
    border.setAlphaF(0.3);
    editor_->setStyleSheet(
        QStringLiteral("QPlainTextEdit#note-editor-text { border: 1px solid %1; border-radius: 6px; }")
            .arg(Style::css(border)));
    column->addWidget(editor_, 1);

    const auto buttons = addSheetButtons(column, this, tr("Save"), "note-editor-cancel", "note-editor-save");
    auto* cancel = buttons.cancel;
    save_ = buttons.confirm;

    // The model answers with changed, so refresh() runs during typing; it finds equal texts there
    // and leaves the editor alone.
    connect(editor_, &QPlainTextEdit::textChanged, this,
            [this] { model_.setText(editor_->toPlainText().toStdString()); });
    connect(save_, &QPushButton::clicked, this, [this] { model_.save(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(&model_, &DocumentNoteSheetModel::changed, this, &DocumentNoteSheet::refresh);
    connect(&model_, &DocumentNoteSheetModel::close, this, &QDialog::accept);
    // The model's text is still empty here; this call only brings the widgets to their starting
    // state.
    refresh();
}

void DocumentNoteSheet::registerSheet(KnowledgeBaseParts& parts) {
    parts.addSheet(QStringLiteral("document-note"),
                   [](KnowledgeBaseViewModel& window, const std::any& record, QWidget* parent) -> QDialog* {
                       // The pointer form of any_cast gives null instead of throwing when the
                       // record holds another type, and no sheet is made then.
                       const auto* document = std::any_cast<KBDocument>(&record);
                       if (!document) return nullptr;
                       const auto& notes = window.scope().notesByDoc.get();
                       auto found = notes.find(document->id);
                       // The callback is kept in the sheet's model, so it holds the window weakly:
                       // if the view model is gone by the time of saving, the pointer is null and
                       // the note is not passed on.
                       QPointer<KnowledgeBaseViewModel> owner(&window);
                       return new DocumentNoteSheet(
                           *document, found == notes.end() ? std::string() : found->second,
                           [owner](const KBDocument& d, const std::string& text) {
                               if (owner) owner->manager().setNote(d, text);
                           },
                           parent);
                   });
}

void DocumentNoteSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimized window is
    // restored. Calling shown() for those would replace the text being typed with the stored note.
    if (!event->spontaneous()) model_.shown();
}

void DocumentNoteSheet::refresh() {
    const QString text = QString::fromStdString(model_.text());
    // setPlainText resets the cursor and the undo history, so it must not run on a keystroke whose
    // text the model already has.
    if (editor_->toPlainText() != text) {
        // Keeps textChanged from sending the text just taken from the model back into it.
        QSignalBlocker block(editor_);
        editor_->setPlainText(text);
    }
    save_->setEnabled(!model_.isSaving());
}

}  // namespace kelvane
