// The sheet that opens one locked vault: password or recovery code, the failure message,
// the lock-out countdown in place of the field, Cancel and Unlock. Everything it shows
// comes from VaultUnlockModel; the sheet's one-second timer is the model's tick().
#pragma once

#include "Kelvane/knowledge/VaultUnlockModel.h"
#include "Kelvane/ui/ScopedConnection.h"

#include <QDialog>

#include <functional>

class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace kelvane {

class SymbolLabel;

class VaultUnlockSheet final : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 420;

    VaultUnlockSheet(const KBProject& project, VaultUnlockModel::Environment environment, QWidget* parent = nullptr,
                     std::function<void()> onUnlocked = {});
    ~VaultUnlockSheet() override;
    Q_DISABLE_COPY_MOVE(VaultUnlockSheet)

    VaultUnlockModel& model() { return model_; }

private:
    void follow();
    void finish();
    void focusField();

    VaultUnlockModel model_;
    ScopedConnection changed_;
    bool finished_ = false;
    SymbolLabel* lockOut_;
    QLineEdit* password_;
    QLineEdit* recoveryCode_;
    SymbolLabel* error_;
    QPushButton* mode_;
    QPushButton* cancel_;
    QPushButton* unlock_;
    QProgressBar* progress_;
    QTimer* timer_;
};

}  // namespace kelvane
