// The sheet that turns one store into a vault: the new password twice with its strength,
// "Encrypt …" while both agree and it is long enough, the busy state while the manager
// encrypts (Cancel and Escape wait for it), then the recovery code once, Copy, and Done
// only after the tick. Everything it shows comes from VaultSetupModel.
#pragma once

#include "Kelvane/knowledge/VaultSetupModel.h"
#include "Kelvane/ui/ScopedConnection.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace kelvane {

class SymbolLabel;

class VaultSetupSheet final : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 460;

    VaultSetupSheet(const KBProject& project, VaultSetupModel::Environment environment, QWidget* parent = nullptr);
    ~VaultSetupSheet() override;
    Q_DISABLE_COPY_MOVE(VaultSetupSheet)

    VaultSetupModel& model() { return model_; }

public Q_SLOTS:
    //! Escape and Cancel: not while the store is encrypted, nor once the code is shown.
    void reject() override;

private:
    void follow();
    void finish();

    VaultSetupModel model_;
    ScopedConnection changed_;
    bool finished_ = false;
    QWidget* passwordStep_;
    QLineEdit* password_;
    QLineEdit* repeat_;
    QLabel* strength_;
    SymbolLabel* mismatch_;
    SymbolLabel* error_;
    QPushButton* cancel_;
    QPushButton* encrypt_;
    QProgressBar* progress_;
    QWidget* recoveryStep_;
    QLineEdit* code_;
    QToolButton* copy_;
    QCheckBox* confirmed_;
    QPushButton* done_;
};

}  // namespace kelvane
