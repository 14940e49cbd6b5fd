/*
 * Builds a window-modal dialog around one text field and keeps its Save button and refusal line in
 * step with the draft. Each edit runs follow(), which puts the text to the givenname rules; Return
 * and Save both lead to save(), which works the name out again from the field, hands it to the
 * callback and accepts. Cancel rejects without calling back.
 */
#include "Kelvane/window/ui/NameEditorSheet.h"

#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/RefusalLine.h"
#include "KelvaneCore/services/GivenName.h"
#include "KelvaneCore/services/TextEnds.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace kelvane {

namespace {

// A chat's title gets the verdict of every name; a refused one is none.
QString trimmedName(const QString& text) {
    // Uses the same "title" and chat kind as the refusal text in follow(), so that button and line
    // judge a draft by one rule.
    return QString::fromStdString(givenname::keptName(text.toStdString(), "title", givenname::NameKind::chat));
}

}  // namespace

NameEditorSheet::NameEditorSheet(const QString& title, const QString& initial,
                                 std::function<void(const QString&)> onSave, QWidget* parent)
    : QDialog(parent), onSave_(std::move(onSave)) {
    setObjectName(QStringLiteral("name-editor-sheet"));
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("name-editor-title"));
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(Style::font(13, true));
    layout->addWidget(heading);

    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("name-editor-field"));
    field_->setPlaceholderText(tr("Name"));
    field_->setMinimumWidth(280);
    field_->setText(initial);
    layout->addWidget(field_);
    refusal_ = addRefusalLine(layout, QStringLiteral("name-editor-refusal"), this);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName(QStringLiteral("name-editor-cancel"));
    // An auto-default button becomes the default once it has the focus, and Return would then
    // cancel.
    cancel->setAutoDefault(false);
    saveButton_ = new QPushButton(tr("Save"), this);
    saveButton_->setObjectName(QStringLiteral("name-editor-save"));
    saveButton_->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(saveButton_);
    layout->addLayout(buttons);

    // Return goes to save() even while Save is disabled, so a blank draft leaves the sheet open.
    connect(field_, &QLineEdit::returnPressed, this, &NameEditorSheet::save);
    connect(field_, &QLineEdit::textChanged, this, &NameEditorSheet::follow);
    connect(saveButton_, &QPushButton::clicked, this, &NameEditorSheet::save);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The initial text was set before the signals were connected, so the first state of button and
    // refusal line has to be worked out here.
    follow();
}

QString NameEditorSheet::draft() const {
    return field_->text();
}

void NameEditorSheet::follow() {
    showRefusal(refusal_, QString::fromStdString(givenname::refusalShown(field_->text().toStdString(), "title",
                                                                         givenname::NameKind::chat)));
    saveButton_->setEnabled(!trimmedName(field_->text()).isEmpty());
}

void NameEditorSheet::save() {
    const QString name = trimmedName(field_->text());
    // Return in the field and the default button may both arrive for one key press.
    if (name.isEmpty() || saved_) return;
    // Set before the callback, so that a second call arriving while it runs returns early. It is
    // never cleared: one sheet saves once.
    saved_ = true;
    if (onSave_) onSave_(name);
    accept();
}

}  // namespace kelvane
