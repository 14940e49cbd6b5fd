// The draft editor's check: the text against the template's points and the basics, and the instruction that fixes what
// was flagged. A part the view-model owns: it works on the view-model's state, and the view reaches it through the
// view-model.
#pragma once

#include "Kelvane/drafts/ui/DocumentDraftViewModel.h"

namespace kelvane {

class DraftChecklistCheck {
public:
    explicit DraftChecklistCheck(DocumentDraftViewModel& m) : m_(m) {}

    std::vector<KBChecklistItem> checklistItems() const;
    void pruefeJetzt(const std::vector<KBChecklistItem>& punkte);
    int beanstandet() const;
    QString checkHeader() const;
    bool canFix() const;
    void behebeBeanstandetes();

private:
    DocumentDraftViewModel& m_;
};

}  // namespace kelvane
