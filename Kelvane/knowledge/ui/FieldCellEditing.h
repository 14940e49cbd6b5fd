// The field table's cells in action (QtCore): the header click that sorts by a field column,
// hiding a column, starting and applying the edit of one cell, starting and applying a
// column's rename, and the texts of the two prompts. It works on the window's slots
// `belegBearbeitung` and `belegUmbenennen`; the prompts and cells only show them.
#pragma once

#include "KelvaneCore/receipts/BelegBlatt.h"
#include "KelvaneCore/store/KBRecords.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <string>

namespace kelvane {

class FieldRecordSaver;
class Executor;
class KnowledgeBaseViewModel;

class FieldCellEditing final : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        //! A rejected entry; unset: the system beep.
        std::function<void()> beep;
        //! Recomputes the window's columns after a rename; unset: nothing.
        std::function<void()> attributSpaltenNeu;
        //! The locale numbers are read in; empty: the user's.
        std::string gebiet;
    };

    //! `belegdaten` null: the program's saving through the window's manager and index, with
    //! its database write on `worker` (null: the shared thread pool).
    explicit FieldCellEditing(KnowledgeBaseViewModel& window, FieldRecordSaver* belegdaten = nullptr,
                              Executor* worker = nullptr, QObject* parent = nullptr);
    ~FieldCellEditing() override;
    Hooks& hooks() { return hooks_; }
    KnowledgeBaseViewModel& window() const { return window_; }

    // ---- Header ----
    //! Whether the list is sorted by this column.
    bool isSortColumn(const BelegBlatt::Spalte& spalte) const;
    bool ascending() const;
    //! Another column sorts ascending; the sort column flips its direction.
    void headerClick(const BelegBlatt::Spalte& spalte);
    //! Takes the column out of the visible field columns.
    void hideColumn(const BelegBlatt::Spalte& spalte);

    // ---- Editing a cell ----
    //! An attribute column always; a field column only with a record in the index.
    bool editable(const KBDocument& document, const BelegBlatt::Spalte& spalte) const;
    //! Fills the prompt's text from the current value and opens it; a field column of a
    //! document without a record does nothing.
    void beginEdit(const KBDocument& document, const BelegBlatt::Spalte& spalte);
    //! Checks the prompt's text and stores it; a rejected text beeps, says why in the
    //! window's status row (the manager's `lastError`) and stores nothing.
    //! The slot is cleared either way, before the save has finished.
    void applyEdit();
    void setEditText(const std::string& text);
    //! The prompt closed: the slot is cleared.
    void closeEdit();

    //! Why an entry of a number or date column was refused, in one sentence.
    static QString rejectionMessage(const BelegBlatt::Spalte& spalte, const std::string& text);

    // ---- Renaming a column ----
    //! The rename prompt's text from the user's title (or empty), then the prompt.
    void beginRename(const BelegBlatt::Spalte& spalte);
    void setUmbenennenText(const std::string& text);
    //! Stores the trimmed text as the column's own title, or removes the title when the text
    //! is empty or the standard title; the index and the window retitle their columns.
    void applyRename();
    void closeRename();

    // ---- The prompts' texts ----
    //! "%1 – %2…" by the column's kind with its title and the document's file name.
    static QString editMessage(const BelegBlatt::Spalte& spalte, const std::string& filename);
    static QString renameMessage(const BelegBlatt::Spalte& spalte);
    //! The placeholder of the rename prompt: the column's standard title.
    static QString renamePlaceholder(const BelegBlatt::Spalte& spalte);
    //! "Rename Column “%1”…".
    static QString renameMenuEntry(const BelegBlatt::Spalte& spalte);

private:
    KnowledgeBaseViewModel& window_;
    Hooks hooks_;
    std::unique_ptr<FieldRecordSaver> eigene_;
    FieldRecordSaver* belegdaten_ = nullptr;
};

}  // namespace kelvane
