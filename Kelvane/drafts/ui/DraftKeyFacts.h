// The draft editor's key facts: the kind suggestions, the rows of facts, values suggested from the store, and the offer
// to update a changed value where the text still has the old one. A part the view-model owns: it works on the
// view-model's state, and the view reaches it through the view-model.
#pragma once

#include "Kelvane/drafts/ui/DocumentDraftViewModel.h"

namespace kelvane {

class DraftKeyFacts {
    using Zug = DocumentDraftViewModel::Zug;
    using Nachzug = DocumentDraftViewModel::Nachzug;
    using FactFinder = DocumentDraftViewModel::FactFinder;
    struct NachzugRun;

public:
    explicit DraftKeyFacts(DocumentDraftViewModel& m) : m_(m) {}

    void ladeArtVorschlaege();
    void uebernimm(const std::vector<KBTemplateField>& felder);
    void noKindSuggestions();
    KBDraftField* feld(const std::string& id);
    void discardNachzug();
    void nachziehenStarten(const Nachzug& nachzug);
    void carryForward(std::shared_ptr<NachzugRun> lauf);
    void pruefeAufNachzug(const KBDraftField& feld);
    void changeField(const KBDraftField& neu, bool typing = false);
    void valueEditFinished(const std::string& id);
    void setType(const std::string& id, KBFieldType typ);
    void confirm(const std::string& id);
    void discardField(const std::string& id);
    void removeField(const std::string& id);
    void newField();
    int factTokens() const;
    std::optional<QString> tokenZeile() const;
    void vorschlagen();

private:
    DocumentDraftViewModel& m_;
};

}  // namespace kelvane
