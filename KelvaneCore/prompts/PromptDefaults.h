// The two prompt defaults several screens share. Kept apart from the core services
// because the prompt table lives in the content module, which builds on the services.
#pragma once

#include <string>
#include <string_view>

namespace kelvane {

struct PromptDefaults {
    //! "{{DOKUMENTTEXT}}": where a prompt template takes the document text.
    static std::string_view documentTextPlaceholder();
    //! The main prompt of the current content language, read afresh on every call.
    static std::string defaultPDFPromptTemplate();
};

}  // namespace kelvane
