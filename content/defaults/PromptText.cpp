/*
 * Fills prompt templates by copying them from left to right into a new string; inserted values go
 * straight to the output and are not scanned.
 */
#include "content/defaults/PromptText.h"

#include "content/defaults/LocalizedDefaultsTable.h"

namespace kelvane {

std::string PromptText::replacing(std::string_view text,
                                  const std::vector<std::pair<std::string_view, std::string_view>>& values) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        bool replaced = false;
        for (const auto& [name, value] : values) {
            // Names are tried in the given order and the first match wins, so a name that is a
            // prefix of another must come after it. An empty name is skipped because it would
            // match without advancing i, and the loop would never end.
            if (!name.empty() && name[0] == text[i] && text.compare(i, name.size(), name) == 0) {
                out += value;
                i += name.size();
                replaced = true;
                break;
            }
        }
        if (!replaced) out += text[i++];
    }
    return out;
}

std::string PromptText::withDocumentText(std::string_view prompt, std::string_view documentText,
                                         std::string_view fallbackLabel) {
    if (prompt.find(documentTextPlaceholderToken) != std::string_view::npos)
        return replacing(prompt, {{documentTextPlaceholderToken, documentText}});
    std::string out(prompt);
    out += "\n\n";
    out += fallbackLabel;
    out += "\n";
    out += documentText;
    return out;
}

}  // namespace kelvane
