// What a dragged document or folder carries. Inside the program: the private reference
// ("doc:", "docs:" or "folder:"), which every drop target of a store window reads. For other
// programs: the dragged document's file, or a list-view folder's tree, written only when a
// receiver first asks for the file URL and then only as a copy in a private drag-out folder,
// so a file manager that moves what it gets never moves the store's own files. The copies,
// a vault's plaintext among them, lie only below the private temporary folder. With Alt or Ctrl held when the
// receiver asks, the drag moves out: once the drag has ended with an accepted drop, what the
// receiver got leaves the store. GUI thread.
#pragma once

#include "Kelvane/knowledge/browser/FolderExport.h"
#include "KelvaneCore/store/KBRecords.h"

#include <QMimeData>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace kelvane {

class DocumentListModel;

//! The folders the drag-out copies are made in: "drag-out-" work folders
//! (platform::TemporaryWork) of the private temporary folder.
class DragOutFolder {
public:
    //! Where they lie: the private temporary folder; empty when it cannot be made private.
    static std::filesystem::path root();
    //! A new empty 0700 folder; none when it cannot be made.
    static std::optional<std::filesystem::path> fresh();
    //! Removes this run's folders with everything in them (at quit; the start sweeps what
    //! ended runs left).
    static void clear();
};

//! A drag's data: the private reference at once, the file for other programs on request.
class DragOutData final : public QMimeData {
    Q_OBJECT
public:
    static QString referenceType();
    static QString uriListType();

    explicit DragOutData(const std::string& reference);

    //! Makes the copy handed out: called on the first request for the file URL, at most once.
    using Produce = std::function<std::optional<std::filesystem::path>()>;
    void offerFile(Produce produce);
    bool offersFile() const { return static_cast<bool>(produce_); }
    //! Whether the copy was asked for (and made).
    bool fileProduced() const { return asked_ && file_.has_value(); }
    const std::optional<std::filesystem::path>& producedFile() const { return file_; }
    //! The receiver asked with Alt or Ctrl held and got the file.
    bool movesOut() const { return moveOut_ && file_.has_value(); }

    //! The keyboard at the moment of the request; unset: the keyboard's state then.
    std::function<Qt::KeyboardModifiers()> modifiers;
    //! What a move out removes; run by finish.
    std::function<void()> onMovedOut;
    //! The drag ended with `result`: a move out that was dropped somewhere runs onMovedOut,
    //! once.
    void finish(Qt::DropAction result);

    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    void produceOnce() const;

    Produce produce_;
    mutable bool asked_ = false;
    mutable bool moveOut_ = false;
    mutable std::optional<std::filesystem::path> file_;
    bool finished_ = false;
};

//! The drags of one store window's documents and folders.
class DocumentDrags {
public:
    explicit DocumentDrags(DocumentListModel& list) : list_(list) {}

    //! "doc:" + the document's id, or "docs:" + the ids its drag covers (two or more); the
    //! dragged document's own file for other programs when it has one at hand.
    DragOutData* documentData(const KBDocument& document) const;
    //! "folder:" + the folder's id; with `withTree` (the list's folder rows) also the folder
    //! tree for other programs while the folder holds any document.
    DragOutData* folderData(const KBFolder& folder, bool withTree) const;
    //! The folder's documents with their paths below it, by the scope's lists.
    std::vector<KBBrowser::FolderExportItem> exportEntries(const KBFolder& folder) const;

    //! A file of the document is at hand: its source file exists, or a stored copy can be
    //! opened. Decrypts nothing.
    bool fileAtHand(const KBDocument& document) const;
    //! That file: the source file, else the stored copy (decrypted for a vault). Blocks.
    std::optional<std::filesystem::path> fileOf(const KBDocument& document) const;

    //! Runs the drag from `source` (copy or move offered) and finishes the data with its end.
    static void exec(QWidget* source, DragOutData* data);

private:
    DocumentListModel& list_;
};

}  // namespace kelvane
