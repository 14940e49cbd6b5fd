// One proposal of the writing assistant inside the history page: its title, the change view
// of the passage against the replacement, the warning of a replacement far longer than a
// short passage, the sources and the row that fits its outcome (Apply and Discard while it is
// open, Undo once applied). Shows the turn it was made with; the page makes a new one when
// the turn changes. Every action goes to the view-model.
#pragma once

#include "Kelvane/drafts/ui/DocumentDraftViewModel.h"

#include <QFrame>
#include <QWidget>

#include <string>
#include <vector>

namespace kelvane {

class DraftProposalView final : public QWidget {
    Q_OBJECT
public:
    //! `zug` must be a proposal.
    DraftProposalView(DocumentDraftViewModel& model, const DocumentDraftViewModel::Zug& zug, QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(DraftProposalView)

    //! The change view of a passage and its replacement.
    static QWidget* aenderungsansicht(const std::string& vorher, const std::string& nachher, QWidget* parent);
    //! The source line in 9 px type and `color`: the quote symbol and the names, two lines at most.
    static QWidget* quellenzeile(const std::vector<std::string>& quellen, const QColor& color, QWidget* parent);

private:
    QWidget* statusLine();

    DocumentDraftViewModel& model_;
    DocumentDraftViewModel::Zug zug_;
};

}  // namespace kelvane
