// The selection and keyboard commands of a store window's files area (QtCore and the key
// events it is handed): moving the selection through a folder's documents or the list's rows,
// expanding and collapsing folder rows, the file commands behind Return and Ctrl (Ctrl for the
// other platform's Command key), the files area's own clear, Select All and move hooks, and
// an open preview following the selection. Fills the key handler's operations while it lives.
#pragma once

#include "Kelvane/knowledge/browser/DocumentListRules.h"
#include "Kelvane/knowledge/browser/FieldTableModel.h"
#include "KelvaneCore/store/KBRecords.h"

#include <QObject>
#include <Qt>

#include <functional>
#include <optional>
#include <vector>

class QKeyEvent;
class QWidget;

namespace kelvane {

class DocumentCommands;
class DocumentKeyHandler;
class DocumentListModel;
class KnowledgeBaseViewModel;
class PreviewController;

class DocumentKeyCommands final : public QObject {
    Q_OBJECT
public:
    //! `preview` null: the shared one.
    DocumentKeyCommands(DocumentListModel& list, DocumentCommands& commands, DocumentKeyHandler& keys,
                        PreviewController* preview = nullptr, QObject* parent = nullptr);
    ~DocumentKeyCommands() override;

    //! The modifiers held now; unset: the keyboard's (tests set their own).
    std::function<Qt::KeyboardModifiers()> heldModifiers;

    //! The documents of the current document's folder (else the folder shown), one step on;
    //! with Shift held the document joins the selection.
    void moveSelection(int step);
    //! The list view's rows, one row at a time; the other views move the selection.
    void moveRowSelection(int step);
    void expandSelectedRow();
    void collapseSelectedRow();
    //! True: handled (swallowed); none: not handled.
    std::optional<bool> handleFileShortcut(const QKeyEvent& event);

    //! One document row selects that document, a folder row that folder; placeholders nothing.
    void select(const KBBrowser::FlatListRow& row, const std::vector<KBFolder>& folders,
                const std::vector<KBDocument>& documents);
    //! Only while the preview is shown: it follows the selection; it never opens.
    void syncPreviewWithSelection();

    // ---- The files area's own hooks ----
    //! A click on empty space, or Escape: no document, anchor or folder selected.
    void clearSelection();
    //! The documents the list shows, the first as anchor.
    void selectAll();
    //! The documents the list shows, in display order.
    std::vector<KBDocument> belegDokumente() const;
    //! Makes `area` the files area: a click on it or Escape clears, Select All selects, the
    //! arrows move; its keyboard focus and the window's `filesAreaFocused` follow each other.
    void attachFilesArea(QWidget* area);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    //! Where the shown documents come from, read in place.
    KBBrowser::BelegDocumentsSource belegSource() const;
    std::optional<std::string> currentDocumentId() const;
    bool gateOpen() const;

    DocumentListModel& list_;
    KnowledgeBaseViewModel& window_;
    DocumentCommands& commands_;
    DocumentKeyHandler& keys_;
    PreviewController& preview_;
    QWidget* area_ = nullptr;
};

}  // namespace kelvane
