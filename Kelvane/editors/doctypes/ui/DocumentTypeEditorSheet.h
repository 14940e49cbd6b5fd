// The sheet that edits one document type: name, recognition keywords and file tags as
// pill editors, the extraction prompt as text or as its fields, and the fallback role.
// Edits stay in the sheet until Save hands the type to the caller; Cancel and Escape
// discard them.
#pragma once

#include "Kelvane/editors/doctypes/ui/DocumentTypeEditorViewModel.h"

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QSize>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QToolButton;

namespace kelvane {

class PillEditorView;
class PromptfeldEditorViewModel;
class PromptfeldEditorView;

//! The small title above a field, also the document-type list's column titles: the title
//! looked up, upper-cased, 10 px semibold, secondary.
QLabel* feldTitel(const QString& titel, QWidget* parent = nullptr);
//! The same, under the name the settings window's list uses.
inline QLabel* tagsColumnHeader(const QString& titel, QWidget* parent = nullptr) {
    return feldTitel(titel, parent);
}

class DocumentTypeEditorSheet final : public QDialog {
    Q_OBJECT
public:
    static constexpr QSize mindest{580, 620};
    static constexpr QSize ideal{680, 760};

    DocumentTypeEditorSheet(DocumentTypeEditTarget target, const std::vector<TagRule>& regeln,
                            std::function<void(const TagRule&)> onSave, QWidget* parent = nullptr);
    ~DocumentTypeEditorSheet() override;
    Q_DISABLE_COPY_MOVE(DocumentTypeEditorSheet)

    //! The pill editor's frame: 8 px inset, at least 30 px high, the text background, a
    //! 1 px border in the secondary colour at 30 %, radius 6.
    static QFrame* feldRahmen(QWidget* inhalt, const QString& identifier, QWidget* parent);

    DocumentTypeEditorViewModel& model() { return vm_; }
    QLabel* ueberschrift() const { return ueberschrift_; }
    QLineEdit* nameFeld() const { return name_; }
    PillEditorView* keywordEditor() const { return keywords_; }
    PillEditorView* tagEditor() const { return tags_; }
    QLabel* keywordHelp() const { return keywordHelp_; }
    QTabBar* tabs() const { return tabs_; }
    QToolButton* templatesMenu() const { return vorlagen_; }
    QPlainTextEdit* promptEditor() const { return prompt_; }
    PromptfeldEditorView* felderEditor() const { return felder_; }
    QLabel* promptHelp() const { return promptHelp_; }
    QCheckBox* fallbackBox() const { return fallback_; }
    QLabel* fallbackWarning() const { return warning_; }
    QPushButton* saveButton() const { return speichern_; }
    //! The template confirmation while it is open.
    QMessageBox* confirmationBox() const { return confirmationBox_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void visible();
    void showConfirmation();

    DocumentTypeEditorViewModel vm_;
    PromptfeldEditorViewModel* fieldModel_ = nullptr;
    QLabel* ueberschrift_ = nullptr;
    QLineEdit* name_ = nullptr;
    PillEditorView* keywords_ = nullptr;
    PillEditorView* tags_ = nullptr;
    QLabel* keywordHelp_ = nullptr;
    QTabBar* tabs_ = nullptr;
    QToolButton* vorlagen_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QPlainTextEdit* prompt_ = nullptr;
    PromptfeldEditorView* felder_ = nullptr;
    QLabel* promptHelp_ = nullptr;
    QCheckBox* fallback_ = nullptr;
    QLabel* warning_ = nullptr;
    QPushButton* speichern_ = nullptr;
    QPointer<QMessageBox> confirmationBox_;
};

}  // namespace kelvane
