// The check area of the settings column's Status section: the check log's header with "Check
// again", the note when only the basics were checked, one row per result, "Fix N point(s)" and
// the time of the check. Empty while there are no results; rebuilt when they change.
#pragma once

#include "Kelvane/drafts/ui/DocumentDraftViewModel.h"

#include <QFrame>

#include <string>

class QVBoxLayout;

namespace kelvane {

class DraftCheckArea final : public QFrame {
    Q_OBJECT
public:
    explicit DraftCheckArea(DocumentDraftViewModel& model, QWidget* parent = nullptr);
    ~DraftCheckArea() override;
    Q_DISABLE_COPY_MOVE(DraftCheckArea)

    void follow();

private:
    void build();
    std::string shape() const;

    DocumentDraftViewModel& model_;
    QVBoxLayout* stack_ = nullptr;
    std::string shown_;
    bool built_ = false;
};

}  // namespace kelvane
