// The documentation assistant's fixed inputs and its answer display: the system text built
// from the page list and the current settings (placeholders instead of keys), the four
// suggested questions, and the cutting of an answer into prose, code blocks and page links.
// Pure: any thread.
#pragma once

#include "Kelvane/apidocs/APIDocsPages.h"
#include "Kelvane/apidocs/APIDocumentationState.h"
#include "Kelvane/apidocs/CodeColouring.h"

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvane::apidocs {

struct AssistantSuggestion {
    //! One emoji, never translated.
    std::string_view symbol;
    //! The question; the English text is the key the GUI translates.
    std::string_view text;
};

//! One display piece of an answer: prose in documentation markup, or one fenced block's code.
struct AnswerSegment {
    enum class Art { text, code };
    std::string id;
    Art art = Art::text;
    std::string text;
    CodeColouring::Sprache sprache = CodeColouring::Sprache::curl;
};

struct AnswerParts {
    std::vector<AnswerSegment> segments;
    //! Linked pages in order of first mention, each once.
    std::vector<Endpoint> pages;
};

struct AssistantText {
    static constexpr std::string_view keyPlaceholder = "<key>";
    static constexpr std::string_view adminKeyPlaceholder = "<admin key>";

    //! The system text for the locale `localeId` (ICU form, such as "de_DE"); the language
    //! named is the locale's own, "en" when it has none. Never holds a stored key.
    static std::string systemPrompt(const APIDocumentationState& state, const std::string& localeId);
    //! The same for the process's default locale.
    static std::string systemPrompt(const APIDocumentationState& state);
    static const std::array<AssistantSuggestion, 4>& suggestions();
    //! The question as sent: alone when nothing came before, else after "Previous conversation:"
    //! and at most the last six earlier messages, oldest first.
    static std::string prompt(const std::vector<AssistantMessage>& earlier, std::string_view question);
    //! The answer a reply gives: the "text" member on 200, "Error: " and the "error" member
    //! (or "HTTP " and the status) otherwise.
    static std::string answerText(long status, std::string_view body);
    //! "Error: " and the transport failure's description.
    static std::string failureText(std::string_view description);
    //! Takes out the "[[page:…]]" links and cuts the rest at fenced code blocks.
    static AnswerParts segments(std::string_view answer);
    //! A code segment as shown and copied: curl laid out over continued lines, FileMaker as is.
    static std::string displayedCode(const AnswerSegment& segment);
};

}  // namespace kelvane::apidocs
