// Fills the document actions' hooks from what this version has: "Ask This Document …" puts
// the document in focus for a chat, "Use as Document Template …" makes a template through
// the draft store, and loading an original says in one sentence that there is no cloud to
// load it from; "Show in File Manager …" and "Open URL in Browser" go to the desktop.
// "Rename … from document fields" is the list view's, which holds the window's rename commands.
#pragma once

#include "KelvaneCore/store/KBRecords.h"

#include <QString>

#include <functional>
#include <string>

namespace kelvane {

class DocumentActions;
class DraftStore;
class KnowledgeBaseViewModel;

struct DocumentActionServices {
    //! Makes templates, asked for at the first template; unset: the template entry shows disabled.
    std::function<DraftStore&()> drafts;
    //! Puts a document in focus for the next question of a chat of its store.
    std::function<void(const KBDocument&)> focusChat;
    //! Opens a web address in the desktop's browser.
    std::function<void(const std::string& url)> openAddress;
    //! Shows the document's file in the file manager; unset: the window's manager does, off the
    //! main thread.
    std::function<void(const KBDocument&)> reveal;

    //! The application's: the shared draft store and chat store.
    static DocumentActionServices application();
};

void installDocumentActionHooks(DocumentActions& actions, KnowledgeBaseViewModel& window,
                                DocumentActionServices services);

}  // namespace kelvane
