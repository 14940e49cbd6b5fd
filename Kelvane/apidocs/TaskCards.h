// The cards of the text task pages (extract, ask, draft reply, summarize, translate, prompt,
// clip, mail draft) and of the OpenAI-compatible page: examples that carry what is typed,
// escaped through `ExampleText`, and the JSON bodies their runs send as typed. Pure: any thread.
#pragma once

#include "Kelvane/apidocs/DocCards.h"

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelvane::apidocs {

struct TaskCards {
    static std::string curlExtract(const APIDocumentationState& state, const ExampleContext& kontext);
    static std::string curlAsk(const APIDocumentationState& state, const ExampleContext& kontext);
    static std::vector<DocCard> extractCards(const APIDocumentationState& state, const ExampleContext& kontext);
    static std::vector<DocCard> askCards(const APIDocumentationState& state, const ExampleContext& kontext);
    static std::vector<DocCard> draftReplyCards(const APIDocumentationState& state, const ExampleContext& kontext);
    static std::vector<DocCard> summarizeCards(const APIDocumentationState& state, const ExampleContext& kontext);
    static std::vector<DocCard> translateCards(const APIDocumentationState& state, const ExampleContext& kontext);
    static std::vector<DocCard> promptCards(const APIDocumentationState& state, const ExampleContext& kontext);
    static std::vector<DocCard> clipCards(const APIDocumentationState& state, const ExampleContext& kontext);
    static std::vector<DocCard> mailDraftCards(const APIDocumentationState& state, const ExampleContext& kontext);
    static std::vector<DocCard> openAICards(const APIDocumentationState& state, const ExampleContext& kontext);

    static std::string curlDraftReply(const APIDocumentationState& state, const ExampleContext& kontext);
    static std::vector<FMScriptSnippet::JSONPair> draftReplyFMPairs(const APIDocumentationState& state);
    static std::string curlSummarize(const ExampleContext& kontext);
    static std::string curlTranslate(const ExampleContext& kontext);
    static std::string curlPrompt(const APIDocumentationState& state, const ExampleContext& kontext);
    static std::vector<FMScriptSnippet::JSONPair> promptFMPairs(const APIDocumentationState& state);
    static std::string curlClip(const ExampleContext& kontext);
    static std::string curlMailDraft(const ExampleContext& kontext);
    static std::string curlOpenAIModels(const ExampleContext& kontext);
    static std::string curlOpenAIChat(const APIDocumentationState& state, const ExampleContext& kontext);
    static std::string fmOpenAIMessages(const APIDocumentationState& state);
    static std::string curlOpenAIEmbeddings(const APIDocumentationState& state, const ExampleContext& kontext);

    //! The chooser's filters of the prompt card: images, PDF and videos.
    static std::vector<std::string> promptFilters();
    //! The attachment's media type: "video/quicktime" for ".mov", else what the system's
    //! database gives for the extension, "image/jpeg" when it knows none.
    static std::string promptMediaType(std::string_view fileName, std::string_view systemType);
    //! The try-it bodies, from the drafts as typed.
    static nlohmann::json extractBody(const APIDocumentationState& state);
    static nlohmann::json askBody(const APIDocumentationState& state);
    static nlohmann::json summarizeBody(const APIDocumentationState& state);
    static nlohmann::json translateBody(const APIDocumentationState& state);
    static nlohmann::json clipBody(const APIDocumentationState& state);
    static nlohmann::json openAIChatBody(const APIDocumentationState& state);
    static nlohmann::json openAIEmbeddingsBody(const APIDocumentationState& state);
};

//! The task pages' and the OpenAI-compatible page's builders.
void registerTaskCards();

}  // namespace kelvane::apidocs
