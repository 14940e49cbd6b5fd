// The folder migration sheet: header, one row per store (icon, name, proposal or moved count,
// then a spinner, a check mark or the button that moves it), the orange box of documents
// that cannot move, and the footer with its close button. Everything it shows and does comes
// from FolderMigrationModel; it rebuilds itself on every change.
#pragma once

#include "Kelvane/folders/FolderMigrationModel.h"
#include "Kelvane/ui/ScopedConnection.h"

#include <QWidget>

class QPushButton;
class QVBoxLayout;

namespace kelvane {

class FolderMigrationSheet final : public QWidget {
public:
    static constexpr int sheetWidth = 620;

    explicit FolderMigrationSheet(FolderMigrationModel& model, QWidget* parent = nullptr);

private:
    void rebuild();

    FolderMigrationModel& model_;
    QVBoxLayout* rows_ = nullptr;
    QWidget* box_ = nullptr;
    QVBoxLayout* boxLayout_ = nullptr;
    QPushButton* close_ = nullptr;
    ScopedConnection changed_;
};

}  // namespace kelvane
