// The cards of the walkthrough pages: the support workflow's three steps (extract, look up in
// your own system, draft the reply with that data as context) and the command-line page's two
// actions with a terminal example. Store names spliced into curl go through `Beispieltext`.
// Pure: any thread.
#pragma once

#include "Kelvane/apidocs/DocCards.h"

#include <string>
#include <vector>

namespace kelvane::apidocs {

struct GuideCards {
    //! The example customer e-mail of the workflow, the same in all four places.
    static constexpr std::string_view exampleEmail = "My bike shows error 503, order 2024-1187. Best, Anna";

    static std::string curlWorkflowExtract(const BeispielKontext& kontext);
    static std::string curlWorkflowDraft(const BeispielKontext& kontext);
    static std::vector<DocCard> workflowSteps(const APIDocumentationState& state, const BeispielKontext& kontext);
    static std::vector<DocCard> shortcutsCards(const APIDocumentationState& state, const BeispielKontext& kontext);
};

//! The workflow and command-line pages' builders.
void registerGuideCards();

}  // namespace kelvane::apidocs
