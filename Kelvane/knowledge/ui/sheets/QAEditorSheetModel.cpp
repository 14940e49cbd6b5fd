/*
 * Keeps the two texts and the one-time save behind the question-and-answer sheet. Setters signal
 * real changes only, and save() passes on the texts as typed, then emits changed and close.
 */
#include "Kelvane/knowledge/ui/sheets/QAEditorSheetModel.h"

#include "KelvaneCore/services/GivenName.h"

namespace kelvane {

QAEditorSheetModel::QAEditorSheetModel(OnSave onSave, QObject* parent) : QObject(parent), onSave_(std::move(onSave)) {}

// Each text is judged under its own kind, and a finished save keeps this false.
bool QAEditorSheetModel::canSave() const {
    return !saved_ && !givenname::judge(question_, "question", givenname::NameKind::question).refused() &&
           !givenname::judge(answer_, "answer", givenname::NameKind::answer).refused();
}

QString QAEditorSheetModel::refusal() const {
    // The question comes first, so when both texts are refused only its sentence is shown. The
    // tuples hold pointers to avoid copying the texts.
    for (const auto& [text, member, kind] : {std::tuple{&question_, "question", givenname::NameKind::question},
                                             std::tuple{&answer_, "answer", givenname::NameKind::answer}})
        if (auto sentence = givenname::refusalShown(*text, member, kind); !sentence.empty())
            return QString::fromStdString(sentence);
    return {};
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
    // Set before the callback, so a nested save() returns false.
    saved_ = true;
    if (onSave_) onSave_(question_, answer_);
    Q_EMIT changed();
    Q_EMIT close();
    return true;
}

}  // namespace kelvane
