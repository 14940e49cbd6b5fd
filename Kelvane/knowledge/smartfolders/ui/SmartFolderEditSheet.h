// The window-modal sheet that creates a smart folder or edits one: name, colour, and either a
// list of conditions or the query text. Its state and rules are SmartFolderEditViewModel's;
// Escape and Cancel close it without handing anything over.
#pragma once

#include "Kelvane/knowledge/smartfolders/ui/SmartFolderEditViewModel.h"

#include <QDialog>

#include <vector>

class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace kelvane {

class SmartFolderEditSheet final : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 520;
    static constexpr int inset = 16;

    SmartFolderEditSheet(KBSmartSearch search, bool isNew, SmartFolderEditViewModel::OnSave onSave,
                         Published<std::vector<KBTag>>& tags, QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(SmartFolderEditSheet)

    SmartFolderEditViewModel& model() { return model_; }
    //! The colour the folder symbol is drawn in: the chosen one, else purple.
    QColor symbolColor() const;
    //! The preview text cut to at most two lines of `width` pixels, the last one elided.
    static QString twoLines(const QString& text, const QFont& font, int width);

private:
    void rebuildRows();
    void follow();
    QWidget* conditionRow(int index, const smartfolder::Condition& condition);

    SmartFolderEditViewModel model_;
    QLabel* symbol_;
    QLineEdit* nameField_;
    QLabel* nameRefusal_;
    std::vector<QAbstractButton*> swatches_;
    QAbstractButton* conditionsMode_;
    QAbstractButton* textMode_;
    QWidget* conditionsPanel_;
    QComboBox* match_;
    QWidget* rows_;
    QVBoxLayout* rowsLayout_;
    QLabel* preview_;
    QWidget* textPanel_;
    QLineEdit* queryField_;
    QPushButton* save_;
};

}  // namespace kelvane
