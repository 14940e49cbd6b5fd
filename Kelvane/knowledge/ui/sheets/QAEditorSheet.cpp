/*
 * Builds the question-and-answer dialog over a QAEditorSheetModel. Edits in both fields go to the
 * model, which decides whether Save is enabled and which refusal is shown, and its close signal
 * accepts the dialog. A sheet made through registerSheet posts the finished pair to the window's
 * worker, so storing goes on after the dialog has closed.
 */
#include "Kelvane/knowledge/ui/sheets/QAEditorSheet.h"
#include "Kelvane/knowledge/ui/sheets/SheetButtons.h"

#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseParts.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseViewModel.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/RefusalLine.h"
#include "KelvaneCore/services/Executors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvane {

QAEditorSheet::QAEditorSheet(QAEditorSheetModel::OnSave onSave, QWidget* parent)
    : QDialog(parent), model_(std::move(onSave)) {
    setObjectName("qa-editor");
    setModal(true);
    setMinimumSize(460, 320);
    resize(520, 360);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    column->addWidget(Style::sheetTitle(tr("Add Question & Answer"), "qa-editor-title", this));

    question_ = new QLineEdit(this);
    question_->setObjectName("qa-editor-question");
    question_->setPlaceholderText(tr("e.g. Who is our contact at company X?"));
    question_->setAccessibleName(tr("Question"));
    column->addWidget(question_);

    auto* answerLabel = Style::label(tr("Answer"), 11, SemanticColor::secondaryLabel, this);
    column->addWidget(answerLabel);
    answer_ = new QPlainTextEdit(this);
    answer_->setObjectName("qa-editor-answer");
    answer_->setFont(Style::font(12));
    answer_->setMinimumHeight(answerMinimumHeight);
    // The editor gets no accessible name of its own, unlike the question field; the buddy link
    // ties it to its visible label.
    answerLabel->setBuddy(answer_);
    QColor border = Style::color(SemanticColor::secondaryLabel);
    border.setAlphaF(0.3);
    // The selector repeats the object name set above, so the border and padding stay off the
    // editor's child widgets such as scroll bars. Renaming the object without changing the
    // selector drops the style.
    answer_->setStyleSheet(
        QStringLiteral("QPlainTextEdit#qa-editor-answer { border: 1px solid %1; border-radius: 8px; padding: 8px; }")
            .arg(Style::css(border)));
    // The stretch of 1 gives extra height to the answer when the dialog is enlarged.
    column->addWidget(answer_, 1);
    refusal_ = addRefusalLine(column, "qa-editor-refusal", this);

    const auto buttons = addSheetButtons(column, this, tr("Save"), "qa-editor-cancel", "qa-editor-save");
    auto* cancel = buttons.cancel;
    save_ = buttons.confirm;

    // textChanged also fires for text set by code, so filling either field from outside updates
    // the model too.
    connect(question_, &QLineEdit::textChanged, this,
            [this](const QString& text) { model_.setQuestion(text.toStdString()); });
    // This signal carries no text, so the whole answer is read again on each change.
    connect(answer_, &QPlainTextEdit::textChanged, this,
            [this] { model_.setAnswer(answer_->toPlainText().toStdString()); });
    connect(save_, &QPushButton::clicked, this, [this] { model_.save(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(&model_, &QAEditorSheetModel::changed, this, &QAEditorSheet::refresh);
    connect(&model_, &QAEditorSheetModel::close, this, &QDialog::accept);
    refresh();
}

void QAEditorSheet::registerSheet(KnowledgeBaseParts& parts) {
    parts.addSheet(
        QStringLiteral("qa-editor"), [](KnowledgeBaseViewModel& window, const std::any&, QWidget* parent) -> QDialog* {
            // The callback holds references to the manager and the worker but not to the window,
            // so both must outlive the sheet, and the manager any job still queued. The project id
            // is copied, which fixes the target store when the sheet opens.
            KnowledgeBaseManager& manager = window.manager();
            Executor& worker = window.worker();
            const std::string projectId = window.projectId();
            return new QAEditorSheet(
                [&manager, &worker, projectId](const std::string& question, const std::string& answer) {
                    // Embedding the pair blocks; the sheet is closed by then.
                    worker.post(
                        [&manager, projectId, question, answer] { manager.addQA(question, answer, projectId); });
                },
                parent);
        });
}

// Leaves both text fields alone: the model never changes the texts by itself, and writing them
// back would disturb the cursor.
void QAEditorSheet::refresh() {
    showRefusal(refusal_, model_.refusal());
    save_->setEnabled(model_.canSave());
}

}  // namespace kelvane
