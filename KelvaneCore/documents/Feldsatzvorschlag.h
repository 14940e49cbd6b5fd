// A field set designed by the model: short excerpts of a few sample documents go to the
// model, which answers with the columns as JSON; the answer becomes a complete, unsaved
// field set (new id, not built in). No state; the chat hook is the only thing touched.
#pragma once

#include "KelvaneCore/receipts/Feldsatz.h"
#include "KelvaneCore/services/Error.h"
#include "content/defaults/AppLanguage.h"
#include "content/defaults/LocalizedDefaultsTable.h"

#include <string>
#include <vector>

namespace kelvane {

struct Feldsatzvorschlag {
    //! At most this many documents become excerpts.
    static constexpr int stichprobe = 10;
    //! Length of one excerpt, in user-perceived characters.
    static constexpr std::size_t auszugLaenge = 1500;

    class Fehler : public Error {
    public:
        enum class Case { unlesbar, keineTexte };
        static Fehler unlesbar(std::string antwort) {
            return Fehler(Case::unlesbar, "The model did not answer with a usable field list.", std::move(antwort));
        }
        static Fehler keineTexte() { return Fehler(Case::keineTexte, "No readable documents for a proposal.", {}); }
        Case kind() const { return case_; }
        //! The model's whole reply for unlesbar; never shown.
        const std::string& antwort() const { return antwort_; }

    private:
        Fehler(Case c, std::string sentence, std::string antwort)
            : Error(std::move(sentence)), case_(c), antwort_(std::move(antwort)) {}
        Case case_;
        std::string antwort_;
    };

    //! Blocking. Throws Fehler, CoreServiceError::notConfigured("LLM") without a chat
    //! hook, or whatever the hook throws.
    static Feldsatz vorschlagen(const std::string& zweck, const std::vector<std::string>& texte, AppLanguage sprache,
                                const LocalizedDefaultsTable& strings);
};

}  // namespace kelvane
