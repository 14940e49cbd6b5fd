// The note sheet's state: the document, the note as stored when the sheet opened, the text
// being edited and the save, which hands the text on untrimmed (the manager trims and
// indexes it) and asks to close. QtCore only.
#pragma once

#include "KelvaneCore/store/KBRecords.h"

#include <QObject>
#include <QString>

#include <functional>
#include <string>

namespace kelvane {

class DocumentNoteSheetModel final : public QObject {
    Q_OBJECT
public:
    using Save = std::function<void(const KBDocument& document, const std::string& text)>;

    DocumentNoteSheetModel(KBDocument document, std::string initialText, Save save, QObject* parent = nullptr);

    const KBDocument& document() const { return document_; }
    const std::string& initialText() const { return initialText_; }
    const std::string& text() const { return text_; }
    bool isSaving() const { return isSaving_; }
    //! "Note for "<file name>"".
    QString title() const;

    //! The sheet was shown: the editor starts from the stored note.
    void shown();
    void setText(const std::string& text);
    //! Always through the manager, also for an unchanged note; once.
    void save();

Q_SIGNALS:
    void changed();
    void close();

private:
    KBDocument document_;
    std::string initialText_;
    Save save_;
    std::string text_;
    bool isSaving_ = false;
};

}  // namespace kelvane
