// The draft editor's writing: an instruction or a question sent to the model, answered by the answer engine, a
// rewritten passage or a long document written section by section. A part the view-model owns: it works on the
// view-model's state, and the view reaches it through the view-model.
#pragma once

#include "Kelvane/drafts/ui/DocumentDraftViewModel.h"

namespace kelvane {

class DraftWriting {
    using Zug = DocumentDraftViewModel::Zug;
    using Ergebnis = DocumentDraftViewModel::Ergebnis;
    using Markierung = DocumentDraftViewModel::Markierung;
    using AnswerEngine = DocumentDraftViewModel::AnswerEngine;
    template <typename T>
    using Continuation = DocumentDraftViewModel::Continuation<T>;
    using Failure = DocumentDraftViewModel::Failure;
    struct LongRun;

public:
    explicit DraftWriting(DocumentDraftViewModel& m) : m_(m) {}

    void senden(bool fragen);
    void ausfuehren(bool fragen, const std::string& auftrag);
    void fertig(std::optional<Zug> zug, std::exception_ptr fehler);
    void setFortschritt(std::optional<std::string> fortschritt);
    std::string stilzusatz() const;
    std::string vorgabenBlock() const;
    std::vector<RAGEngine::HistoryTurn> verlaufFuerModell() const;
    void frage(const std::string& text, bool alsDokument, Continuation<Ergebnis> ok, Failure fail);
    void umschreiben(const std::string& passage, const std::string& anweisung, Continuation<std::string> ok,
                     Failure fail);
    void langesDokument(const std::string& anweisung, std::optional<std::int64_t> gewuenscht,
                        Continuation<std::string> ok, Failure fail);
    void writeSection(std::shared_ptr<LongRun> lauf);

private:
    DocumentDraftViewModel& m_;
};

}  // namespace kelvane
