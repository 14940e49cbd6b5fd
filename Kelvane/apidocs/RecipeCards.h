// The recipes page: eleven common tasks, each with one worked example as curl command lines
// or FileMaker script steps, both with the configured key as it is sent. Store
// names spliced into curl go through `ExampleText`. Pure: any thread.
#pragma once

#include "Kelvane/apidocs/DocCards.h"

#include <string_view>
#include <vector>

namespace kelvane::apidocs {

struct RecipeCards {
    //! The key header as sent: "Bearer" and the configured key.
    static std::string keyHeader(const ExampleContext& kontext);
    static constexpr std::string_view jsonHeader = "-H \"Content-Type: application/json\"";
    static constexpr std::string_view containerData = "Base64Encode ( YourTable::Container )";

    static std::vector<DocCard> recipeCards(const APIDocumentationState& state, const ExampleContext& kontext);
};

//! The recipes page's builder.
void registerRecipeCards();

}  // namespace kelvane::apidocs
