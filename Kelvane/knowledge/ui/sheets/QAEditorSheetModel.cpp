#include "Kelvane/knowledge/ui/sheets/QAEditorSheetModel.h"

namespace kelvane {

namespace {

bool blank(const std::string& text) {
    return text.find_first_not_of(" \t") == std::string::npos;
}

}  // namespace

QAEditorSheetModel::QAEditorSheetModel(OnSave onSave, QObject* parent) : QObject(parent), onSave_(std::move(onSave)) {}

bool QAEditorSheetModel::canSave() const {
    return !saved_ && !blank(question_) && !blank(answer_);
}

void QAEditorSheetModel::setQuestion(const std::string& question) {
    if (question == question_) return;
    question_ = question;
    Q_EMIT changed();
}

void QAEditorSheetModel::setAnswer(const std::string& answer) {
    if (answer == answer_) return;
    answer_ = answer;
    Q_EMIT changed();
}

bool QAEditorSheetModel::save() {
    if (!canSave()) return false;
    saved_ = true;
    if (onSave_) onSave_(question_, answer_);
    Q_EMIT changed();
    Q_EMIT close();
    return true;
}

}  // namespace kelvane
