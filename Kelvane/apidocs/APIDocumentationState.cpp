/*
 * Supplies the computed parts of the documentation window's state: the local server address, the
 * name of the store in use, and access to a text field by its name. All of them read the same
 * APIDocumentationState value and keep nothing of their own. A control that carries a field name,
 * such as "newProjectName", reaches the string it edits through draft().
 */
#include "Kelvane/apidocs/APIDocumentationState.h"

#include <utility>

namespace kelvane::apidocs {

std::string APIDocumentationState::base() const {
    return "http://localhost:" + std::to_string(port);
}

// The name need not belong to selectedProjectId: an id that is empty or no longer listed falls
// through to the first store. Callers that act on the id must check that it is listed, as
// AdminCards::canDeleteProject does.
std::string APIDocumentationState::selectedProjectName() const {
    for (const auto& store : kbManager)
        if (store.id == selectedProjectId) return store.name;
    if (!kbManager.empty()) return kbManager.front().name;
    return "General";
}

// std::as_const selects the const overload; without it this method would call itself forever.
// Casting const away is sound because this object is not const here.
std::string* APIDocumentationState::draft(std::string_view name) {
    return const_cast<std::string*>(std::as_const(*this).draft(name));
}

const std::string* APIDocumentationState::draft(std::string_view name) const {
    struct Field {
        std::string_view name;
        std::string APIDocumentationState::*member;
    };
    // A string member missing from this table cannot be edited by name: "assistantInput" gives
    // nullptr. "selectedProjectId" is listed because the store picker writes through the same
    // route.
    static constexpr Field fields[] = {
        {"questionDraft", &APIDocumentationState::questionDraft},
        {"embeddingInputDraft", &APIDocumentationState::embeddingInputDraft},
        {"promptDraft", &APIDocumentationState::promptDraft},
        {"processPromptDraft", &APIDocumentationState::processPromptDraft},
        {"processProjectDraft", &APIDocumentationState::processProjectDraft},
        {"promptSystemDraft", &APIDocumentationState::promptSystemDraft},
        {"promptTemperaturDraft", &APIDocumentationState::promptTemperaturDraft},
        {"promptSessionDraft", &APIDocumentationState::promptSessionDraft},
        {"promptFramesDraft", &APIDocumentationState::promptFramesDraft},
        {"promptFPSDraft", &APIDocumentationState::promptFPSDraft},
        {"summarizeDraft", &APIDocumentationState::summarizeDraft},
        {"translateDraft", &APIDocumentationState::translateDraft},
        {"translateLanguage", &APIDocumentationState::translateLanguage},
        {"clipDraft", &APIDocumentationState::clipDraft},
        {"messageDraft", &APIDocumentationState::messageDraft},
        {"draftHistoryDraft", &APIDocumentationState::draftHistoryDraft},
        {"draftContextDraft", &APIDocumentationState::draftContextDraft},
        {"draftInstructionsDraft", &APIDocumentationState::draftInstructionsDraft},
        {"draftSchemaDraft", &APIDocumentationState::draftSchemaDraft},
        {"extractTextDraft", &APIDocumentationState::extractTextDraft},
        {"extractPromptDraft", &APIDocumentationState::extractPromptDraft},
        {"newProjectName", &APIDocumentationState::newProjectName},
        {"patchPromptDraft", &APIDocumentationState::patchPromptDraft},
        {"qaQuestionDraft", &APIDocumentationState::qaQuestionDraft},
        {"qaAnswerDraft", &APIDocumentationState::qaAnswerDraft},
        {"deleteDocSelection", &APIDocumentationState::deleteDocSelection},
        {"deleteQASelection", &APIDocumentationState::deleteQASelection},
        {"selectedProjectId", &APIDocumentationState::selectedProjectId},
    };
    // Names match exactly, including case. The pointer leads into this object, so it is valid only
    // as long as the object is.
    for (const auto& field : fields)
        if (field.name == name) return &(this->*field.member);
    return nullptr;
}

}  // namespace kelvane::apidocs
