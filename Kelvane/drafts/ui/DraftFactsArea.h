// The key-fact area of the draft editor's settings column: the kind suggestion bar while
// the draft has no facts, one row per fact (name, value, the
// source and confirm or discard while suggested, the type menu, remove), then "Add field", the
// suggest button or its spinner and the token estimate. Rows are rebuilt only when the list's
// shape changes, so typing keeps its field; every change goes to the view-model at once.
#pragma once

#include "Kelvane/drafts/ui/DocumentDraftViewModel.h"

#include <QWidget>

#include <string>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace kelvane {

class DraftFactsArea final : public QWidget {
    Q_OBJECT
public:
    explicit DraftFactsArea(DocumentDraftViewModel& model, QWidget* parent = nullptr);
    ~DraftFactsArea() override;
    Q_DISABLE_COPY_MOVE(DraftFactsArea)

    void follow();

private:
    QWidget* kindBar();
    QWidget* zeile(const KBDraftField& feld);
    //! What decides a row's make-up; a change rebuilds the rows.
    std::string shape() const;

    DocumentDraftViewModel& model_;
    QVBoxLayout* barLayout_ = nullptr;
    QWidget* kindBar_ = nullptr;
    //! The kind and the names the bar was built for.
    std::string barFor_;
    QWidget* zeilen_ = nullptr;
    QVBoxLayout* zeilenLayout_ = nullptr;
    QPushButton* hinzufuegen_ = nullptr;
    QProgressBar* laeuft_ = nullptr;
    QPushButton* vorschlagen_ = nullptr;
    QLabel* tokens_ = nullptr;
    std::string shown_;
    bool built_ = false;
};

}  // namespace kelvane
