// The rename sheet's state: the name typed (the file name when shown), whether a suggestion
// runs and the message under the field. Saving hands the name as typed to the manager, which
// keeps the extension; a suggestion reads the document's text and asks the naming model on the
// worker, and its answer replaces the field. QtCore only.
#pragma once

#include "Kelvane/ui/KeyedTask.h"
#include "KelvaneCore/store/KBRecords.h"

#include <QObject>
#include <QString>

#include <optional>
#include <string>

namespace kelvane {

class Executor;
class KnowledgeBaseManager;

class RenameDocumentSheetModel final : public QObject {
    Q_OBJECT
public:
    //! `worker` runs the text read and the model call.
    RenameDocumentSheetModel(KBDocument document, KnowledgeBaseManager& manager, Executor& worker,
                             QObject* parent = nullptr);

    //! The part after the last dot; empty without a dot.
    static std::string fileExtension(const std::string& filename);

    const KBDocument& document() const { return document_; }
    QString title() const;
    //! The field's text: the name as shown, then as typed.
    const std::string& name() const { return name_; }
    bool isSuggesting() const { return isSuggesting_; }
    const std::optional<QString>& errorText() const { return errorText_; }
    //! Not while blank after trimming spaces and tabs, nor while suggesting.
    bool canSave() const;
    //! Why the name typed cannot be the document's; empty while it can or is blank.
    QString refusal() const;

    //! The sheet was shown: the field holds the current file name.
    void shown();
    void setName(const std::string& name);
    //! Starts the rename with the name as typed and asks to close; once.
    void save();
    void suggest();

Q_SIGNALS:
    void changed();
    void close();

private:
    KBDocument document_;
    KnowledgeBaseManager& manager_;
    std::string name_;
    bool isSuggesting_ = false;
    std::optional<QString> errorText_;
    bool saved_ = false;
    int suggestions_ = 0;
    KeyedTask task_;
};

}  // namespace kelvane
