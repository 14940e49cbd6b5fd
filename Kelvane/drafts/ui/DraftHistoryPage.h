// The draft editor's history page: the header with "Clear Conversation", then the
// conversation oldest first (questions on the right, answers with their sources on the
// left, proposals in a box), the empty state before the first turn and the running row
// while the model works. It follows the newest turn and every streamed piece, but does not
// move when it is first shown. It keeps no state of its own beyond what it shows.
#pragma once

#include "Kelvane/drafts/ui/DocumentDraftViewModel.h"

#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace kelvane {

class DraftHistoryPage final : public QWidget {
    Q_OBJECT
public:
    explicit DraftHistoryPage(DocumentDraftViewModel& model, QWidget* parent = nullptr);
    ~DraftHistoryPage() override;
    Q_DISABLE_COPY_MOVE(DraftHistoryPage)

    void follow();

    QScrollArea* liste() const { return scroll_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildEmptyState();
    QWidget* zugAnsicht(const DocumentDraftViewModel::Zug& zug);
    void showTurns();
    void followBottom();

    DocumentDraftViewModel& model_;
    QToolButton* menu_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* leer_ = nullptr;
    QLabel* vorlage_ = nullptr;
    QLabel* hinweis_ = nullptr;
    QWidget* turns_ = nullptr;
    QVBoxLayout* turnsLayout_ = nullptr;
    QWidget* laufend_ = nullptr;
    QLabel* laufendText_ = nullptr;
    std::vector<DocumentDraftViewModel::Zug> shown_;
    //! What the page followed last: the number of turns and the streamed text.
    std::size_t anzahl_ = 0;
    std::optional<std::string> strom_;
    //! The bottom is kept in view as the list grows, from a new turn or piece until the user scrolls.
    bool following_ = false;
};

}  // namespace kelvane
