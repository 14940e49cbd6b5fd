// One row of the prompt field editor: indentation by depth, the kind symbol, the frameless
// name field, the kind picker, the hint field of a text field (else a filler), the add
// button of a group, the "Move or remove" menu and the remove button. The row holds no
// state: names and hints go into the view-model's drafts, every other action writes back.
#pragma once

#include "KelvaneCore/documents/Promptfelder.h"

#include <QWidget>

class QComboBox;
class QLineEdit;
class QMenu;
class QToolButton;

namespace kelvane {

class PromptfeldEditorViewModel;

class PromptfeldRow final : public QWidget {
    Q_OBJECT
public:
    static constexpr int symbolBreite = 14;
    static constexpr int artBreite = 150;
    static constexpr int nameMinBreite = 110;

    PromptfeldRow(PromptfeldEditorViewModel& vm, Promptfelder::Feld feld, QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(PromptfeldRow)

    const Promptfelder::Feld& feld() const { return feld_; }
    QLineEdit* nameFeld() const { return name_; }
    QLineEdit* hintField() const { return hinweis_; }
    QComboBox* artWahl() const { return art_; }
    QToolButton* addButton() const { return hinzufuegen_; }
    QToolButton* menuButton() const { return menuButton_; }
    QToolButton* removeButton() const { return entfernen_; }
    //! The "Move or remove" menu as it is now.
    QMenu* popupMenu() const { return popupMenu_; }
    //! The text field behind a focus value, if it is this row's.
    QLineEdit* fieldFor(const QString& fokus) const;
    //! Shows the drafts or stored values again in the fields that do not have the focus.
    void refreshTexts();

Q_SIGNALS:
    void focusGained(const QString& fokus);
    void fokusLost(const QString& fokus);

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void buildMenu();

    PromptfeldEditorViewModel& vm_;
    Promptfelder::Feld feld_;
    QLineEdit* name_ = nullptr;
    QLineEdit* hinweis_ = nullptr;
    QComboBox* art_ = nullptr;
    QToolButton* hinzufuegen_ = nullptr;
    QToolButton* menuButton_ = nullptr;
    QToolButton* entfernen_ = nullptr;
    QMenu* popupMenu_ = nullptr;
};

}  // namespace kelvane
