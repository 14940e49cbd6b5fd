/*
 * Joins the parts of an extraction prompt, ending with the token that PromptText::withDocumentText
 * looks for; empty notes drop their separator too, leaving no double gap.
 */
#include "content/defaults/LanguageContent.h"

namespace kelvane {

std::string languageContent::prompt(std::string_view before, std::string_view skeleton, std::string_view notes,
                                    std::string_view label) {
    std::string text(before);
    text += "\n\n";
    text += skeleton;
    if (!notes.empty()) {
        text += "\n\n";
        text += notes;
    }
    text += "\n\n";
    text += label;
    text += "\n";
    text += documentTextPlaceholderToken;
    return text;
}

}  // namespace kelvane
