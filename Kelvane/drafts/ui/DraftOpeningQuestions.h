// The draft editor's opening questions: the template's questions still unanswered, one at a time, with ready answers. A
// part the view-model owns: it works on the view-model's state, and the view reaches it through the view-model.
#pragma once

#include "Kelvane/drafts/ui/DocumentDraftViewModel.h"

namespace kelvane {

class DraftOpeningQuestions {
    using Fokusziel = DocumentDraftViewModel::Fokusziel;

public:
    explicit DraftOpeningQuestions(DocumentDraftViewModel& m) : m_(m) {}

    void starteFragen();
    void ladeVorbelegungen();
    void beantworte(const std::string& antwort);
    void skipAllQuestions();
    QString questionCounter() const;
    QString questionHint() const;

private:
    DocumentDraftViewModel& m_;
};

}  // namespace kelvane
