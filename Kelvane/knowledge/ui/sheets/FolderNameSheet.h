// The folder name sheet of the store window's "folder-name" slot: a live folder preview beside
// the name field, the grid of stock symbols, the palette swatches with an outline on the chosen
// one, Cancel and Create (or Rename). Confirming hands name, symbol and colour to the window.
#pragma once

#include "Kelvane/knowledge/ui/sheets/FolderNameSheetModel.h"

#include <QDialog>
#include <QList>

class QLabel;
class QLineEdit;
class QPushButton;
class QShowEvent;
class QToolButton;

namespace kelvane {

class FolderGlyph;
class KnowledgeBaseParts;

class FolderNameSheet final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FolderNameSheet)

public:
    static constexpr int sheetWidth = 400;
    static constexpr int previewSize = 40;
    static constexpr int symbolCell = 30;
    static constexpr int swatchSize = 20;

    FolderNameSheet(std::string initialName, std::optional<std::string> initialIcon,
                    std::optional<std::string> initialColor, FolderNameSheetModel::OnSave onSave,
                    QWidget* parent = nullptr);
    //! The sheet for the window's folder target: the window creates or renames the folder.
    static void registerSheet(KnowledgeBaseParts& parts);

    FolderNameSheetModel& model() { return model_; }
    QLineEdit* nameField() const { return name_; }
    const QList<QToolButton*>& symbols() const { return symbols_; }
    const QList<QToolButton*>& swatches() const { return swatches_; }
    QPushButton* confirmButton() const { return confirm_; }
    QLabel* refusalLine() const { return refusal_; }
    FolderGlyph* preview() const { return preview_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    FolderNameSheetModel model_;
    QWidget* previewFrame_;
    FolderGlyph* preview_ = nullptr;
    QLineEdit* name_;
    QLabel* refusal_;
    QList<QToolButton*> symbols_;
    QList<QToolButton*> swatches_;
    QPushButton* confirm_;
};

}  // namespace kelvane
