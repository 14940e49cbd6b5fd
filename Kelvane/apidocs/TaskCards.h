// The cards of the extract and ask pages: examples that carry what is typed, escaped through
// `Beispieltext`, and the JSON bodies their runs send as typed. Pure: any thread.
#pragma once

#include "Kelvane/apidocs/DocCards.h"

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelvane::apidocs {

struct TaskCards {
    static std::string curlExtract(const APIDocumentationState& state, const BeispielKontext& kontext);
    static std::string curlAsk(const APIDocumentationState& state, const BeispielKontext& kontext);
    static std::vector<DocCard> extractCards(const APIDocumentationState& state, const BeispielKontext& kontext);
    static std::vector<DocCard> askCards(const APIDocumentationState& state, const BeispielKontext& kontext);
    //! The try-it bodies, from the drafts as typed.
    static nlohmann::json extractBody(const APIDocumentationState& state);
    static nlohmann::json askBody(const APIDocumentationState& state);
};

//! The extract and ask pages' builders.
void registerTaskCards();

}  // namespace kelvane::apidocs
