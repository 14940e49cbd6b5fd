/*
 * Leads the user through two steps in one dialog: choosing a password, then keeping the recovery
 * code. Typing and clicks go to model_, whose changed signal runs follow(), which redraws the
 * sheet from the model's state. The presence of a recovery code is what switches the steps.
 * Accepting and rejecting both end in finish(), which closes the model and empties the fields.
 */
#include "Kelvane/window/ui/VaultSetupSheet.h"

#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"
#include "Kelvane/window/ui/SymbolLabel.h"
#include "Kelvane/ui/MonospaceFont.h"
#include "Kelvane/ui/ShownName.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace kelvane {

namespace {

// The key is copied into a std::string because a string_view need not end in a null character,
// which translate() relies on. Without a translation the key itself is shown.
QString text(std::string_view key) {
    return QCoreApplication::translate("VaultSetupSheet", std::string(key).c_str());
}

QLabel* caption(std::string_view key, QWidget* parent) {
    auto* label = new QLabel(text(key), parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(Style::font(11));
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, Style::color(SemanticColor::secondaryLabel, parent->palette()));
    label->setPalette(p);
    return label;
}

QLineEdit* secureField(const QString& identifier, std::string_view placeholder, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(identifier);
    field->setEchoMode(QLineEdit::Password);
    field->setPlaceholderText(text(placeholder));
    field->setAccessibleName(text(placeholder));
    return field;
}

void clearField(QLineEdit* field) {
    field->setText(QString(field->text().size(), QLatin1Char(' ')));
    field->clear();
}

// The secondary case leaves the switch and shares the final return with any value outside the
// enum.
SemanticColor colourOf(VaultSetupModel::Colour colour) {
    switch (colour) {
        case VaultSetupModel::Colour::red: return SemanticColor::systemRed;
        case VaultSetupModel::Colour::orange: return SemanticColor::systemOrange;
        case VaultSetupModel::Colour::green: return SemanticColor::systemGreen;
        case VaultSetupModel::Colour::secondary: break;
    }
    return SemanticColor::secondaryLabel;
}

}  // namespace

// Builds both steps up front in the same outer layout; follow() then shows one and hides the
// other, so no widget is created later.
VaultSetupSheet::VaultSetupSheet(const KBProject& project, VaultSetupModel::Environment environment, QWidget* parent)
    : QDialog(parent), model_(project, environment) {
    setObjectName(QStringLiteral("vault-setup-sheet"));
    const QString title = tr("Encrypt \"%1\"").arg(shownName(project.name, givenname::NameKind::store));
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);
    setFixedWidth(sheetWidth);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 20, 20, 20);

    // ---- Password step ----
    passwordStep_ = new QWidget(this);
    passwordStep_->setObjectName(QStringLiteral("vault-setup-password-step"));
    auto* column = new QVBoxLayout(passwordStep_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    auto* heading = new QLabel(title, passwordStep_);
    heading->setObjectName(QStringLiteral("vault-setup-title"));
    // The title holds the store's name, so plain text keeps characters that look like markup from
    // being interpreted.
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(Style::font(13, true));
    column->addWidget(heading);
    column->addWidget(caption(VaultSetupModel::explanation, passwordStep_));
    if (model_.boundToFolder()) {
        auto* note = caption(VaultSetupModel::boundFolderNote, passwordStep_);
        note->setObjectName(QStringLiteral("vault-setup-folder-note"));
        column->addWidget(note);
    }
    // The two password fields start as children of the sheet, but adding them to the column moves
    // them into passwordStep_, so they hide together with that step.
    password_ = secureField(QStringLiteral("vault-setup-password"), VaultSetupModel::passwordPlaceholder, this);
    column->addWidget(password_);
    repeat_ = secureField(QStringLiteral("vault-setup-password-repeat"), VaultSetupModel::repeatPlaceholder, this);
    column->addWidget(repeat_);
    strength_ = new QLabel(passwordStep_);
    strength_->setObjectName(QStringLiteral("vault-setup-strength"));
    strength_->setTextFormat(Qt::PlainText);
    strength_->setFont(Style::font(11));
    column->addWidget(strength_);
    mismatch_ = new SymbolLabel("exclamationmark.triangle.fill", SemanticColor::systemOrange, 11, false, passwordStep_);
    mismatch_->setObjectName(QStringLiteral("vault-setup-mismatch"));
    // Its room is kept while hidden: the button below stays where it is as the entries are typed.
    QSizePolicy keepRoom = mismatch_->sizePolicy();
    keepRoom.setRetainSizeWhenHidden(true);
    mismatch_->setSizePolicy(keepRoom);
    column->addWidget(mismatch_);
    // Unlike the mismatch line, this one takes no room while hidden, so the sheet grows when an
    // error appears.
    error_ = new SymbolLabel("exclamationmark.triangle.fill", SemanticColor::systemRed, 11, false, passwordStep_);
    error_->setObjectName(QStringLiteral("vault-setup-error"));
    column->addWidget(error_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new QPushButton(text(VaultSetupModel::cancelTitle), passwordStep_);
    cancel_->setObjectName(QStringLiteral("vault-setup-cancel"));
    // In a QDialog an auto-default button becomes the default while it has focus. Turning that off
    // keeps Return from cancelling when Cancel is focused.
    cancel_->setAutoDefault(false);
    buttons->addWidget(cancel_);
    progress_ = new QProgressBar(passwordStep_);
    progress_->setObjectName(QStringLiteral("vault-setup-progress"));
    // A range of 0 to 0 makes the bar a busy indicator without a percentage.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedSize(60, 10);
    progress_->setAccessibleName(tr("Encrypting"));
    buttons->addWidget(progress_);
    encrypt_ = new QPushButton(text(VaultSetupModel::encryptTitle), passwordStep_);
    encrypt_->setObjectName(QStringLiteral("vault-setup-encrypt"));
    encrypt_->setDefault(true);
    buttons->addWidget(encrypt_);
    column->addLayout(buttons);
    outer->addWidget(passwordStep_);

    // ---- Recovery step ----
    recoveryStep_ = new QWidget(this);
    recoveryStep_->setObjectName(QStringLiteral("vault-setup-recovery-step"));
    auto* recovery = new QVBoxLayout(recoveryStep_);
    recovery->setContentsMargins(0, 0, 0, 0);
    recovery->setSpacing(14);
    auto* created = new SymbolLabel("lock.shield.fill", SemanticColor::systemGreen, 13, true, recoveryStep_);
    created->setObjectName(QStringLiteral("vault-setup-created"));
    created->setText(text(VaultSetupModel::createdTitle));
    recovery->addWidget(created);
    recovery->addWidget(caption(VaultSetupModel::recoveryExplanation, recoveryStep_));
    auto* codeRow = new QHBoxLayout;
    code_ = new QLineEdit(recoveryStep_);
    code_->setObjectName(QStringLiteral("vault-setup-recovery-code"));
    // Read-only still lets the user select the code by hand, beside the Copy button.
    code_->setReadOnly(true);
    code_->setAlignment(Qt::AlignCenter);
    code_->setAccessibleName(tr("Recovery code"));
    QFont mono = monospaceFont();
    mono.setPixelSize(15);
    mono.setWeight(QFont::DemiBold);
    code_->setFont(mono);
    QColor fill = Style::color(SemanticColor::secondaryLabel, palette());
    fill.setAlphaF(0.08F);
    code_->setStyleSheet(QStringLiteral("QLineEdit { border: none; border-radius: 8px; padding: 10px; "
                                        "background: rgba(%1, %2, %3, %4); }")
                             .arg(fill.red())
                             .arg(fill.green())
                             .arg(fill.blue())
                             .arg(fill.alphaF()));
    codeRow->addWidget(code_, 1);
    copy_ = new QToolButton(recoveryStep_);
    copy_->setIcon(Symbols::icon("doc.on.doc", palette().color(QPalette::ButtonText), 16));
    Style::identifyIconOnly(copy_, QStringLiteral("vault-setup-copy"), text(VaultSetupModel::copyHelp));
    codeRow->addWidget(copy_);
    recovery->addLayout(codeRow);
    confirmed_ = new QCheckBox(text(VaultSetupModel::confirmationTitle), recoveryStep_);
    confirmed_->setObjectName(QStringLiteral("vault-setup-confirmed"));
    recovery->addWidget(confirmed_);
    auto* doneRow = new QHBoxLayout;
    doneRow->addStretch(1);
    done_ = new QPushButton(text(VaultSetupModel::doneTitle), recoveryStep_);
    done_->setObjectName(QStringLiteral("vault-setup-done"));
    doneRow->addWidget(done_);
    recovery->addLayout(doneRow);
    outer->addWidget(recoveryStep_);

    // textEdited reports only the user's typing, not setText(). The blanks and the empty text that
    // clearField() writes therefore never reach the model as a password.
    connect(password_, &QLineEdit::textEdited, this,
            [this](const QString& typed) { model_.setPassword(typed.toStdString()); });
    connect(repeat_, &QLineEdit::textEdited, this,
            [this](const QString& typed) { model_.setPasswordRepeat(typed.toStdString()); });
    connect(cancel_, &QPushButton::clicked, this, &VaultSetupSheet::reject);
    connect(encrypt_, &QPushButton::clicked, this, [this] { model_.start(); });
    connect(copy_, &QToolButton::clicked, this, [this] { model_.copyCode(); });
    connect(confirmed_, &QCheckBox::toggled, this, [this](bool on) { model_.setCodeConfirmed(on); });
    // accept() does not pass through the guard in reject(), so the model is asked once more before
    // the sheet closes for good.
    connect(done_, &QPushButton::clicked, this, [this] {
        if (model_.doneEnabled()) accept();
    });
    // QDialog emits finished after accept() as well as reject(), so one slot covers both ends.
    connect(this, &QDialog::finished, this, &VaultSetupSheet::finish);

    // The connection is made once all widgets exist, since follow() touches nearly all of them.
    // The direct call after it draws the first state, for which no change has been signalled.
    changed_ = ScopedConnection(model_.changed, [this] { follow(); });
    follow();
    password_->setFocus();
}

// Runs before the child widgets are deleted, so the field pointers still hold. The connection goes
// first so that no change of the model can call follow() during teardown. Clearing a field that
// finish() has already emptied does nothing more.
VaultSetupSheet::~VaultSetupSheet() {
    changed_.reset();
    clearField(password_);
    clearField(repeat_);
    clearField(code_);
}

// Closing the window also lands here, since QDialog's close event calls reject(); returning early
// keeps the sheet open. Once a code exists, Done is the way out. After finish() the guard no
// longer applies.
void VaultSetupSheet::reject() {
    if (!finished_ && (model_.isWorking() || model_.recoveryCode())) return;
    QDialog::reject();
}

void VaultSetupSheet::follow() {
    // Without this, a change signalled after finish() could write the recovery code back into the
    // emptied field.
    if (finished_) return;
    const bool recovery = model_.recoveryCode().has_value();
    passwordStep_->setVisible(!recovery);
    recoveryStep_->setVisible(recovery);
    if (recovery) {
        // An empty field marks the first pass with a code. Later changes, such as ticking the box,
        // skip this block, so the focus is not pulled back to the checkbox and the passwords are
        // not cleared again.
        if (code_->text().isEmpty()) {
            code_->setText(QString::fromStdString(*model_.recoveryCode()));
            clearField(password_);
            clearField(repeat_);
            // Return now belongs to Done.
            encrypt_->setDefault(false);
            done_->setDefault(true);
            confirmed_->setFocus();
        }
        // Outside the first-pass block, because the tick changes the answer while the code is
        // already on screen.
        done_->setEnabled(model_.doneEnabled());
        fitHeightToWidth(this);
        return;
    }
    // The strength and mismatch texts are translation keys and go through text(); the error
    // further down is shown just as the model words it.
    const auto label = model_.strengthLabel();
    strength_->setText(text(label.text));
    QPalette p = strength_->palette();
    p.setColor(QPalette::WindowText, Style::color(colourOf(label.colour), palette()));
    strength_->setPalette(p);
    const auto mismatch = model_.mismatchText();
    mismatch_->setVisible(mismatch.has_value());
    if (mismatch) mismatch_->setText(text(*mismatch));
    const auto& error = model_.errorText();
    error_->setVisible(error.has_value());
    if (error) error_->setText(QString::fromStdString(*error));
    cancel_->setEnabled(model_.cancelEnabled());
    // The busy bar and Encrypt swap places: while the model works only the bar shows, otherwise
    // only the button.
    progress_->setVisible(model_.isWorking());
    encrypt_->setVisible(!model_.isWorking());
    encrypt_->setEnabled(model_.canStart());
    // Comes last, because the lines shown or hidden above decide how tall the sheet must be.
    fitHeightToWidth(this);
}

void VaultSetupSheet::finish() {
    if (finished_) return;
    // Set before the model is closed, so that a change signalled by close() finds follow() already
    // switched off.
    finished_ = true;
    model_.close();
    clearField(password_);
    clearField(repeat_);
    clearField(code_);
}

}  // namespace kelvane
