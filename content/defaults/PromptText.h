// Filling the double-brace placeholders of prompt templates. Replacement is plain text in
// one pass over the template, so a value that itself contains a placeholder name (a
// document that quotes "{{DOKUMENTTEXT}}") is never replaced again.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvane {

struct PromptText {
    //! Every occurrence of each name replaced by its value.
    static std::string replacing(std::string_view templateText,
                                 const std::vector<std::pair<std::string_view, std::string_view>>& values);
    //! The prompt with the document text in place of "{{DOKUMENTTEXT}}"; a prompt without
    //! the token gets two line feeds, `fallbackLabel`, one line feed and the text appended.
    static std::string withDocumentText(std::string_view prompt, std::string_view documentText,
                                        std::string_view fallbackLabel);
};

}  // namespace kelvane
