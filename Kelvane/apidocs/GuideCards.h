// The cards of the walkthrough pages: the support workflow's three steps (extract, look up in
// your own system, draft the reply with that data as context), the command-line page's two
// actions with a terminal example, the question page's status and examples, and the addresses
// of the OpenAPI description. Store names spliced into curl go through `ExampleText`.
// Pure: any thread.
#pragma once

#include "Kelvane/apidocs/DocCards.h"

#include <string>
#include <vector>

namespace kelvane::apidocs {

struct GuideCards {
    //! The example customer e-mail of the workflow, the same in all four places.
    static constexpr std::string_view exampleEmail = "My bike shows error 503, order 2024-1187. Best, Anna";
    //! The built-in description's version, paths and operations, as the OpenAPI page states them.
    static constexpr std::string_view openapiVersion = "1.7.48";
    static constexpr int openapiPaths = 62;
    static constexpr int openapiOperations = 94;

    static std::string curlWorkflowExtract(const ExampleContext& kontext);
    static std::string curlWorkflowDraft(const ExampleContext& kontext);
    static std::vector<DocCard> workflowSteps(const APIDocumentationState& state, const ExampleContext& kontext);
    static std::vector<DocCard> shortcutsCards(const APIDocumentationState& state, const ExampleContext& kontext);

    //! The store the question example names: the first share's slug, else the first eight
    //! characters of its store id in lower case, else a sample shop's name.
    static std::string webExampleSlug(const std::vector<WebShare>& shares);
    static std::string curlWebAsk(const ExampleContext& kontext, const std::string& slug);
    static std::vector<DocCard> webCards(const APIDocumentationState& state, const ExampleContext& kontext);
    static std::vector<DocCard> openapiCards(const APIDocumentationState& state, const ExampleContext& kontext);
};

//! The workflow and command-line pages' builders.
void registerGuideCards();

}  // namespace kelvane::apidocs
