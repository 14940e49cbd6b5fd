/*
 * Tracks the edited note text and passes it to the save callback once, emitting close()
 * afterwards; shown() loads the stored note through setText(), so an empty note emits no change.
 */
#include "Kelvane/knowledge/ui/sheets/DocumentNoteSheetModel.h"
#include "Kelvane/ui/ShownName.h"

namespace kelvane {

DocumentNoteSheetModel::DocumentNoteSheetModel(KBDocument document, std::string initialText, Save save, QObject* parent)
    : QObject(parent), document_(std::move(document)), initialText_(std::move(initialText)), save_(std::move(save)) {}

QString DocumentNoteSheetModel::title() const {
    return tr("Note for \"%1\"").arg(shownName(document_.filename));
}

void DocumentNoteSheetModel::shown() {
    setText(initialText_);
}

void DocumentNoteSheetModel::setText(const std::string& text) {
    // Stops the cycle of editor, model and refresh once both sides hold the same text.
    if (text == text_) return;
    text_ = text;
    Q_EMIT changed();
}

void DocumentNoteSheetModel::save() {
    if (isSaving_) return;
    // Set before the callback, so a repeated call returns early.
    isSaving_ = true;
    Q_EMIT changed();
    // The manager's call returns once the note is handed over; its failures go to lastError.
    if (save_) save_(document_, text_);
    Q_EMIT close();
}

}  // namespace kelvane
