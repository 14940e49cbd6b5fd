/*
 * Holds the state of a rename: the name, a running suggestion, its error and the one-time save.
 * suggest() reads the document's text and asks for a name in a worker task, and the outcome sets
 * either name_ or errorText_. save() drops a running suggestion, turns the field's text back into
 * a file name and passes it to the manager. Every step that changes state ends in changed, which
 * the sheet redraws from.
 */
#include "Kelvane/knowledge/ui/sheets/RenameDocumentSheetModel.h"

#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/ProjectFolderWatcher.h"
#include "Kelvane/knowledge/ui/sheets/NewTagSheetModel.h"
#include "KelvaneCore/services/GivenName.h"
#include "Kelvane/processing/FileProcessor.h"
#include "KelvaneCore/services/RequestContext.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "Kelvane/ui/ShownName.h"

namespace kelvane {

namespace {

// What a suggestion ended with: a name, the model's failure, or no text to name by.
struct Suggestion {
    // At most one of the two is set; both empty means the document gave no text.
    std::optional<std::string> name;
    std::optional<std::string> error;
};

}  // namespace

RenameDocumentSheetModel::RenameDocumentSheetModel(KBDocument document, KnowledgeBaseManager& manager, Executor& worker,
                                                   QObject* parent)
    : QObject(parent), document_(std::move(document)), manager_(manager), task_(worker) {}

std::string RenameDocumentSheetModel::fileExtension(const std::string& filename) {
    // "report.tar.gz" gives "gz", "notes." gives an empty string and ".env" gives "env".
    const auto dot = filename.rfind('.');
    return dot == std::string::npos ? std::string() : filename.substr(dot + 1);
}

QString RenameDocumentSheetModel::title() const {
    return tr("Rename \"%1\"").arg(shownName(document_.filename));
}

bool RenameDocumentSheetModel::canSave() const {
    return !saved_ && !isSuggesting_ && !givenname::isBlank(name_) && refusal().isEmpty();
}

QString RenameDocumentSheetModel::refusal() const {
    // The name it has is no new name: nothing to judge.
    if (givenname::typedName(name_, document_.filename) == document_.filename) return {};
    // For a question-and-answer entry the filename is judged as a question, not as a document
    // name.
    const auto kind =
        document_.sourceType == KBSourceType::qa ? givenname::NameKind::question : givenname::NameKind::document;
    const bool bound = manager_.projectFolders().folderURL(document_.projectId).has_value();
    return QString::fromStdString(givenname::refusalShown(name_, "filename", kind, bound));
}

void RenameDocumentSheetModel::shown() {
    // The field shows a display form that may differ from the stored name, so comparing or saving
    // it must go through typedName with the stored name.
    name_ = givenname::shownForm(document_.filename);
    Q_EMIT changed();
}

void RenameDocumentSheetModel::setName(const std::string& name) {
    if (name == name_) return;
    name_ = name;
    Q_EMIT changed();
}

void RenameDocumentSheetModel::save() {
    // Only saved_ is checked, not canSave(), so Return also gets through with a blank or refused
    // name or during a suggestion; the manager receives whatever typedName makes of it.
    if (saved_) return;
    saved_ = true;
    task_.cancel();  // a suggestion still running is dropped with the sheet
    // The field holds the shown form: left as it was, the stored name stays byte for byte.
    manager_.renameDocument(document_, givenname::typedName(name_, document_.filename));
    Q_EMIT changed();
    Q_EMIT close();
}

void RenameDocumentSheetModel::suggest() {
    if (saved_) return;
    isSuggesting_ = true;
    errorText_.reset();
    Q_EMIT changed();
    // The worker lambda takes the manager by reference and the document by copy but never this, so
    // it does not touch the model from another thread.
    KnowledgeBaseManager& manager = manager_;
    const KBDocument document = document_;
    task_.run(
        std::to_string(++suggestions_),
        [&manager, document]() -> Suggestion {
            const std::string text = manager.documentTextForNaming(document);
            // An empty result skips the model call and leads to the "No readable text" message
            // below.
            if (text.empty()) return {};
            RequestContext context;
            try {
                // Must be settled before the text goes to suggestFilename, which receives it with
                // this context.
                context.confidential = manager.store().vaultProjectIds().count(document.projectId) > 0;
            } catch (const std::exception&) {
                context.confidential = true;  // unknown: keep the text out of the logs
            }
            try {
                auto processor = FileProcessor::shared();
                return {processor->suggestFilename(context, text, fileExtension(document.filename)), std::nullopt};
            } catch (const std::exception& error) {
                // The failure is returned as data, so the handler below can show it under the
                // field.
                return {std::nullopt, std::string(error.what())};
            }
        },
        [this](Suggestion outcome) {
            isSuggesting_ = false;
            // A suggested name replaces even text typed while the suggestion ran. In the other two
            // cases the name stays and only the message changes.
            if (outcome.name)
                name_ = *outcome.name;
            else if (outcome.error)
                errorText_ = QString::fromStdString(*outcome.error);
            else
                errorText_ = tr("No readable text found in the document.");
            Q_EMIT changed();
        });
}

}  // namespace kelvane
