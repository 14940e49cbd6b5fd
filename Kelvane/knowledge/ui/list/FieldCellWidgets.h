// The field table's widgets around the list: a field column's header cell with its sort
// click and menu, the menu of a field cell, and the two prompts, "Edit value" and "Rename
// Column", window-modal dialogs shown while their slot in the window's state is set.
#pragma once

#include "KelvaneCore/receipts/BelegBlatt.h"
#include "KelvaneCore/store/KBRecords.h"

#include <QDialog>
#include <QObject>
#include <QPointer>

#include <functional>

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QWidget;

namespace kelvane {

class FieldCellEditing;
class KnowledgeBaseState;

//! The title (semibold with a chevron while the list is sorted by it); a click sorts, its
//! menu offers "Rename Column “%1”…" and "Hide Column".
QWidget* belegHeaderCell(FieldCellEditing& editing, const BelegBlatt::Spalte& spalte, QWidget* parent);
QMenu* belegHeaderMenu(FieldCellEditing& editing, const BelegBlatt::Spalte& spalte, QWidget* parent);
//! "Edit value" (disabled where the cell cannot be edited) and "Rename Column “%1”…".
QMenu* belegCellMenu(FieldCellEditing& editing, const KBDocument& document, const BelegBlatt::Spalte& spalte,
                     QWidget* parent);

//! One line of text with a message, Cancel and OK; Return presses OK.
class FieldPrompt final : public QDialog {
    Q_OBJECT
public:
    FieldPrompt(const QString& title, const QString& message, const QString& placeholder, const QString& text,
                QWidget* parent);
    QLineEdit* field() const { return field_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }
    QString message() const;
    //! OK, before the dialog closes.
    std::function<void()> onOk;

private:
    QLabel* message_;
    QLineEdit* field_;
    QPushButton* ok_;
    QPushButton* cancel_;
};

//! Opens and closes the two prompts as the window's slots ask; any closing clears the slot.
//! The prompts belong to `host`; this object to whoever makes it.
class FieldPrompts final : public QObject {
    Q_OBJECT
public:
    FieldPrompts(FieldCellEditing& editing, KnowledgeBaseState& state, QWidget* host);
    FieldPrompt* editPrompt() const { return edit_; }
    FieldPrompt* renamePrompt() const { return rename_; }
    void follow();

private:
    FieldCellEditing& editing_;
    KnowledgeBaseState& state_;
    QWidget* host_;
    QPointer<FieldPrompt> edit_;
    QPointer<FieldPrompt> rename_;
};

}  // namespace kelvane
