// The draft editor's review of proposals: taking one over, undoing it, deciding it, the lines of its change view, and
// the history page. A part the view-model owns: it works on the view-model's state, and the view reaches it through the
// view-model.
#pragma once

#include "Kelvane/drafts/ui/DocumentDraftViewModel.h"

namespace kelvane {

class DraftProposalReview {
    using Zug = DocumentDraftViewModel::Zug;
    using Ersetzung = DocumentDraftViewModel::Ersetzung;

public:
    explicit DraftProposalReview(DocumentDraftViewModel& m) : m_(m) {}

    void uebernehmen(const Zug& zug);
    void zuruecknehmen(const Zug& zug);
    void erledige(const Zug& zug, std::optional<Zug::Erledigt> erledigt);
    void clearHistory();
    QString laufend() const;
    std::optional<QString> templateLine() const;
    QString emptyHint() const;

private:
    DocumentDraftViewModel& m_;
};

}  // namespace kelvane
