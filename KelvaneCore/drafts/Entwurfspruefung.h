// Checking a finished draft against its template's checklist: points with a required text
// by text search, the others by one model call answered in JSON, and a basic check for
// placeholders left in the text.
#pragma once

#include "KelvaneCore/store/KBDraftRecords.h"

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

struct Entwurfspruefung {
    //! The caller's model: (system prompt, user prompt) to the answer; may throw.
    using Modell = std::function<std::string(const std::string& system, const std::string& user)>;
    //! The caller's message line: (message, isError).
    using Protokoll = std::function<void(const std::string& message, bool isError)>;

    //! One result per point in the list's order, then the basic checks by id. Never throws;
    //! blocks while the model answers.
    static std::vector<KBChecklistResult> pruefe(const std::vector<KBChecklistItem>& punkte, std::string_view text,
                                                 const Modell& modell, const Protokoll& protokoll);
    static std::map<std::string, KBChecklistResult> grundpruefungen(std::string_view text);
    static std::map<std::string, KBChecklistResult> frageModell(const std::vector<KBChecklistItem>& punkte,
                                                                std::string_view text, const Modell& modell,
                                                                const Protokoll& protokoll);
};

}  // namespace kelvane
