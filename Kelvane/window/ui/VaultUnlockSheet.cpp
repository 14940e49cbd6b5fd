/*
 * Asks for a vault's password or recovery code and hands each attempt to model_. The model's
 * changed signal runs follow(), which redraws the sheet and accepts it once the model has closed
 * itself. A timer drives the model once a second. However the dialog ends, finish() stops the
 * timer, closes the model and empties both fields.
 */
#include "Kelvane/window/ui/VaultUnlockSheet.h"

#include "Kelvane/ui/Style.h"
#include "Kelvane/window/ui/SymbolLabel.h"
#include "Kelvane/ui/MonospaceFont.h"
#include "Kelvane/ui/ShownName.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace kelvane {

namespace {

QString text(std::string_view key) {
    return QCoreApplication::translate("VaultUnlockSheet", std::string(key).c_str());
}

// Overwrites the field's text before it is dropped.
void clearField(QLineEdit* field) {
    field->setText(QString(field->text().size(), QLatin1Char(' ')));
    field->clear();
}

}  // namespace

// The onUnlocked callback is handed to the model; the sheet itself never calls it.
VaultUnlockSheet::VaultUnlockSheet(const KBProject& project, VaultUnlockModel::Environment environment, QWidget* parent,
                                   std::function<void()> onUnlocked)
    : QDialog(parent), model_(project, std::move(environment), std::move(onUnlocked)) {
    setObjectName(QStringLiteral("vault-unlock-sheet"));
    setWindowTitle(tr("Unlock \"%1\"").arg(shownName(project.name, givenname::NameKind::store)));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(sheetWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    // The label colour makes the title follow the window's text colour instead of a fixed tint.
    auto* title = new SymbolLabel("lock.fill", SemanticColor::label, 13, true, this);
    title->setObjectName(QStringLiteral("vault-unlock-title"));
    title->setText(tr("Unlock \"%1\"").arg(shownName(project.name, givenname::NameKind::store)));
    column->addWidget(title);

    lockOut_ = new SymbolLabel("hourglass", SemanticColor::systemRed, 11, false, this);
    lockOut_->setObjectName(QStringLiteral("vault-unlock-lockout"));
    column->addWidget(lockOut_);
    recoveryCode_ = new QLineEdit(this);
    recoveryCode_->setObjectName(QStringLiteral("vault-unlock-recovery-code"));
    recoveryCode_->setPlaceholderText(text(VaultUnlockModel::recoveryPlaceholder));
    recoveryCode_->setAccessibleName(text(VaultUnlockModel::recoveryPlaceholder));
    QFont mono = monospaceFont();
    mono.setPixelSize(13);
    recoveryCode_->setFont(mono);
    column->addWidget(recoveryCode_);
    password_ = new QLineEdit(this);
    password_->setObjectName(QStringLiteral("vault-unlock-password"));
    password_->setEchoMode(QLineEdit::Password);
    password_->setPlaceholderText(text(VaultUnlockModel::passwordPlaceholder));
    password_->setAccessibleName(text(VaultUnlockModel::passwordPlaceholder));
    column->addWidget(password_);

    error_ = new SymbolLabel("exclamationmark.triangle.fill", SemanticColor::systemRed, 11, false, this);
    error_->setObjectName(QStringLiteral("vault-unlock-error"));
    column->addWidget(error_);

    auto* buttons = new QHBoxLayout;
    mode_ = new QPushButton(this);
    mode_->setObjectName(QStringLiteral("vault-unlock-mode"));
    mode_->setFlat(true);
    // Neither this button nor Cancel may become the default through focus, so Return stays with
    // Unlock.
    mode_->setAutoDefault(false);
    mode_->setCursor(Qt::PointingHandCursor);
    mode_->setFont(Style::font(11));
    QPalette link = mode_->palette();
    link.setColor(QPalette::ButtonText, Style::color(SemanticColor::accent, palette()));
    mode_->setPalette(link);
    // Drawn as a link, without a button's frame and padding: with them the link, Cancel and
    // Unlock are wider than the sheet's row.
    mode_->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 2px 0px; color: %1; text-align: left; }")
                             .arg(Style::color(SemanticColor::accent, palette()).name()));
    buttons->addWidget(mode_);
    buttons->addStretch(1);
    cancel_ = new QPushButton(text(VaultUnlockModel::cancelTitle), this);
    cancel_->setObjectName(QStringLiteral("vault-unlock-cancel"));
    cancel_->setAutoDefault(false);
    buttons->addWidget(cancel_);
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("vault-unlock-progress"));
    // No minimum or maximum, so the bar only signals that work is going on.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedSize(60, 10);
    progress_->setAccessibleName(tr("Unlocking"));
    buttons->addWidget(progress_);
    unlock_ = new QPushButton(text(VaultUnlockModel::unlockTitle), this);
    unlock_->setObjectName(QStringLiteral("vault-unlock-button"));
    // Return reaches the attempt through the default button only, so one key press is
    // one attempt (and one counted failure).
    unlock_->setDefault(true);
    buttons->addWidget(unlock_);
    column->addLayout(buttons);

    // Only typed changes are reported, so emptying the fields in finish() does not send blanks to
    // the model.
    connect(password_, &QLineEdit::textEdited, this,
            [this](const QString& typed) { model_.setPassword(typed.toStdString()); });
    connect(recoveryCode_, &QLineEdit::textEdited, this,
            [this](const QString& typed) { model_.setRecoveryCode(typed.toStdString()); });
    // The mode changes first because focusField() goes by which field is visible, and follow()
    // decides that from the model's mode.
    connect(mode_, &QPushButton::clicked, this, [this] {
        model_.toggleMode();
        focusField();
    });
    // Cancel stays enabled during an attempt; rejecting then closes the model through finish().
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(unlock_, &QPushButton::clicked, this, [this] { model_.unlock(); });
    connect(this, &QDialog::finished, this, &VaultUnlockSheet::finish);

    timer_ = new QTimer(this);
    // Ticks from the opening of the sheet until finish(), not just during a lock-out.
    timer_->setInterval(1000);
    connect(timer_, &QTimer::timeout, this, [this] { model_.tick(); });
    timer_->start();

    // Connected after all widgets and the timer exist, because a change may lead through follow()
    // and accept() to finish(), which uses them.
    changed_ = ScopedConnection(model_.changed, [this] { follow(); });
    follow();
    focusField();
}

// Drops the connection first, so follow() cannot run while the sheet is being destroyed. The
// fields are still alive here, as QObject deletes children only after this body.
VaultUnlockSheet::~VaultUnlockSheet() {
    changed_.reset();
    clearField(password_);
    clearField(recoveryCode_);
}

void VaultUnlockSheet::follow() {
    if (model_.isClosed()) {
        // A successful attempt ends the sheet; Cancel already did.
        if (!finished_) accept();
        return;
    }
    // A lock-out text hides both fields. Without one exactly one field shows: recoveryCode_ when
    // useRecoveryCode() is true, password_ when it is false.
    const auto lockOut = model_.lockOutText();
    lockOut_->setVisible(lockOut.has_value());
    if (lockOut) lockOut_->setText(QString::fromStdString(*lockOut));
    recoveryCode_->setVisible(!lockOut && model_.useRecoveryCode());
    password_->setVisible(!lockOut && !model_.useRecoveryCode());
    const auto& error = model_.errorText();
    error_->setVisible(error.has_value());
    if (error) error_->setText(text(*error));
    const QString modeTitle = text(model_.modeButtonTitle());
    // follow() can run often, so the title is set and measured only when it differs. The minimum
    // width is the text's width plus 2 px: a title 120 px wide gets 122, which keeps the layout
    // from squeezing the link.
    if (mode_->text() != modeTitle) {
        mode_->setText(modeTitle);
        mode_->setMinimumWidth(mode_->fontMetrics().horizontalAdvance(modeTitle) + 2);
    }
    // The bar stands in for Unlock during an attempt, and hiding the button also takes away a
    // second click.
    progress_->setVisible(model_.isWorking());
    unlock_->setVisible(!model_.isWorking());
    unlock_->setEnabled(model_.unlockEnabled());
    fitHeightToWidth(this);
}

// During a lock-out neither field is visible, so the focus stays where it is.
void VaultUnlockSheet::focusField() {
    if (recoveryCode_->isVisible())
        recoveryCode_->setFocus();
    else if (password_->isVisible())
        password_->setFocus();
}

void VaultUnlockSheet::finish() {
    // finished_ is set before model_.close() because follow() reads it: a closed model with
    // finished_ still false means a successful attempt and calls accept(). In this order a
    // cancelled sheet is not accepted as well.
    if (finished_) return;
    finished_ = true;
    // Stopped before closing, so no further tick reaches a closed model.
    timer_->stop();
    model_.close();
    clearField(password_);
    clearField(recoveryCode_);
}

}  // namespace kelvane
