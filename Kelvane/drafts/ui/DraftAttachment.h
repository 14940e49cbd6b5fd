// The draft editor's attachment: the file dropped on the editor, read off the main thread as the model's attachment. A
// part the view-model owns: it works on the view-model's state, and the view reaches it through the view-model.
#pragma once

#include "Kelvane/drafts/ui/DocumentDraftViewModel.h"

namespace kelvane {

class DraftAttachment {
    using Anhang = DocumentDraftViewModel::Anhang;

public:
    explicit DraftAttachment(DocumentDraftViewModel& m) : m_(m) {}

    bool nimmAn(const QList<QUrl>& urls);
    void attachmentRead(const std::string& name, const std::optional<std::string>& text);
    void removeAttachment();
    void setAnhangZiel(bool ziel);

private:
    DocumentDraftViewModel& m_;
};

}  // namespace kelvane
