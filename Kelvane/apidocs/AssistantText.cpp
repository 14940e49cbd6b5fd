/*
 * Writes the instructions and the question for a documentation assistant, then takes its reply
 * apart for display. `systemPrompt` joins the rules with one reference section per page, and
 * `prompt` puts the recent turns in front of a new question. On the way back, `answerText` reduces
 * the HTTP reply to an answer or an error line, `segments` splits that into prose, code and pages,
 * and `displayedCode` lays out a code block. Both directions depend on the same text formats, so
 * the wording of the prompt and the parsing must change together. No conversation state is kept
 * here; callers pass it in.
 */
#include "Kelvane/apidocs/AssistantText.h"
#include "KelvaneCore/services/CoreJSON.h"

#include "Kelvane/apidocs/AdminCards.h"
#include "Kelvane/apidocs/CurlFormat.h"
#include "Kelvane/apidocs/DocCards.h"
#include "Kelvane/apidocs/DocumentCards.h"
#include "Kelvane/apidocs/IntroTexts.h"
#include "Kelvane/apidocs/TaskCards.h"
#include "KelvaneCore/services/CoreIdentity.h"
#include "KelvaneCore/services/FMScriptSnippet.h"
#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include <algorithm>
#include <optional>

#include <nlohmann/json.hpp>
#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace kelvane::apidocs {

namespace {

// Names the language in itself: "de_DE" has the code "de", which displayed in that same locale
// gives "Deutsch". The region is dropped for the lookup, and the bare code stands in if ICU
// returns no name.
std::string languageName(const std::string& localeId) {
    const icu::Locale locale(localeId.c_str());
    std::string code = locale.getLanguage();
    if (code.empty()) code = "en";
    icu::UnicodeString name;
    icu::Locale(code.c_str()).getDisplayLanguage(locale, name);
    std::string text;
    name.toUTF8String(text);
    return text.empty() ? code : text;
}

// The admin routes' shape, laid out as the admin pages' own reference examples.
std::string adminExample(const std::string& base) {
    // Only the base and the admin key are filled in, because the admin curl uses no other key.
    // "<id>" stays literal in the path, as a slot for the reader.
    ExampleContext kontext;
    kontext.base = base;
    kontext.adminKey = std::string(AssistantText::adminKeyPlaceholder);
    return AdminCards::referenceCurl(Method::post, "/admin/documents/<id>/tags", std::string("{\"tags\":[\"todo\"]}"),
                                     kontext);
}

std::optional<std::string> pageExample(Endpoint page, const APIDocumentationState& state,
                                       const ExampleContext& kontext) {
    switch (page) {
        case Endpoint::ping: return "curl " + kontext.base + "/ping";
        case Endpoint::process: return DocumentCards::curlProcess(state, kontext);
        case Endpoint::ocr: return DocumentCards::curlOCR(kontext);
        case Endpoint::metadata: return DocumentCards::curlMetadata(kontext);
        case Endpoint::extract: return TaskCards::curlExtract(state, kontext);
        case Endpoint::ask: return TaskCards::curlAsk(state, kontext);
        case Endpoint::draftReply: return TaskCards::curlDraftReply(state, kontext);
        case Endpoint::prompt: return TaskCards::curlPrompt(state, kontext);
        case Endpoint::summarize: return TaskCards::curlSummarize(kontext);
        case Endpoint::translate: return TaskCards::curlTranslate(kontext);
        case Endpoint::clip: return TaskCards::curlClip(kontext);
        case Endpoint::mailDraft: return TaskCards::curlMailDraft(kontext);
        case Endpoint::openAI: return TaskCards::curlOpenAIChat(state, kontext);
        // A page without a case gets its description in the prompt but no example, so a new
        // endpoint that needs one has to be added here as well.
        default: return std::nullopt;
    }
}

// The Unicode characters that end a line. All of them also count as white space for ICU, which is
// why `trimmed` has to exclude them explicitly.
bool isLineBreak(UChar32 c) {
    return c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Strips both ends only. With `keepLineBreaks`, trimming stops at the first line break, so a break
// at the edge of a page label remains part of the label.
icu::UnicodeString trimmed(const icu::UnicodeString& text, bool keepLineBreaks) {
    if (keepLineBreaks) return trimmedEnds(text, [](UChar32 c) { return u_isUWhiteSpace(c) && !isLineBreak(c); });
    return trimmedEnds(text, [](UChar32 c) { return u_isUWhiteSpace(c) != 0; });
}

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// The root locale keeps the result independent of the user's language; under Turkish rules "I"
// would become a dotless i and no longer match an ASCII keyword.
icu::UnicodeString lower(icu::UnicodeString text) {
    return text.toLower(icu::Locale::getRoot());
}

// Finds the page a label means, from strict to loose, so that an exact ID is never overridden by a
// vaguer match on an earlier page. Within a pass the first page in `Pages::allEndpoints()` order
// wins.
std::optional<Endpoint> pageFor(const icu::UnicodeString& label) {
    const icu::UnicodeString separator = icu::UnicodeString::fromUTF8(" \u2014 ");
    const int32_t at = label.indexOf(separator);
    // Accepts a whole heading copied from the reference: for "ID — title" only "ID" is compared.
    // Without the separator the full label is the key.
    const icu::UnicodeString key = at < 0 ? label : trimmed(label.tempSubString(0, at), true);
    const auto& pages = Pages::allEndpoints();
    for (const Endpoint page : pages)
        if (icu::UnicodeString::fromUTF8(Pages::rawValue(page)) == key) return page;
    for (const Endpoint page : pages) {
        if (icu::UnicodeString::fromUTF8(Pages::title(page)).caseCompare(key, U_FOLD_CASE_DEFAULT) == 0) return page;
        if (icu::UnicodeString::fromUTF8(Pages::rawValue(page)).caseCompare(key, U_FOLD_CASE_DEFAULT) == 0) return page;
    }
    // The last pass uses the whole label, not the cut key, so that a title after the dash or
    // inside a longer phrase can still identify the page.
    const icu::UnicodeString lowerLabel = lower(label);
    for (const Endpoint page : pages) {
        if (lowerLabel.startsWith(lower(icu::UnicodeString::fromUTF8(Pages::rawValue(page))))) return page;
        const icu::UnicodeString title = lower(icu::UnicodeString::fromUTF8(Pages::title(page)));
        if (!title.isEmpty() && lowerLabel.indexOf(title) >= 0) return page;
    }
    return std::nullopt;
}

}  // namespace

// The answer language follows ICU's process-wide default locale; pass a locale ID to the other
// overload to choose it.
std::string AssistantText::systemPrompt(const APIDocumentationState& state) {
    return systemPrompt(state, icu::Locale::getDefault().getName());
}

std::string AssistantText::systemPrompt(const APIDocumentationState& state, const std::string& localeId) {
    const bool fileMaker = state.fileMakerMode();
    const std::string base = state.base();
    const std::string key(keyPlaceholder);
    const std::string adminKey(adminKeyPlaceholder);

    std::string text = "You are the assistant inside the REST API documentation of ";
    text += CoreIdentity::displayName();
    text +=
        ". The user describes what they want to achieve; you name the matching endpoint, show ONE ready-to-run "
        "example and point to the documentation page.";
    text += "\n\nRules:\n- Answer in ";
    text += languageName(localeId);
    text += ". Be brief: one or two sentences on why this endpoint, then the example, then the page reference.";
    text += "\n- Example mode: ";
    text += fileMaker ? "FileMaker" : "curl";
    // The fence word requested here is what `segments` later reads to choose the colouring of the
    // block.
    text += ". The example is ";
    text += fileMaker ? "FileMaker script steps (Set Variable for $url, $json and $curl, then Insert from URL), in a "
                        "fenced block ```filemaker \u2026 ```."
                      : "a complete curl command in a fenced block ```bash \u2026 ```.";
    text += "\n- Base URL: " + base + ". API key for the public routes: " + key;
    text += " (header \"Authorization: Bearer " + key + "\"). Admin key for /admin routes: " + adminKey;
    text += " (header \"X-API-Key\").";
    text +=
        "\n- Use only endpoints and fields from the reference below. Never invent endpoints, fields or response "
        "keys. Images and files are sent as Base64 in \"data\" with \"mimeType\".";
    text +=
        "\n- Every request has a JSON body and the header \"Content-Type: application/json\" \u2013 never -F, "
        "never multipart, never query parameters for data. A file goes in as Base64 under \"data\", piped into "
        "curl so that any size fits: { printf '%s' '{\"mimeType\":\"image/jpeg\",\"data\":\"'; base64 -w0 "
        "photo.jpg; printf '\"}'; } | curl \u2026 --data-binary @-. Copy the shape of the matching example below "
        "exactly and change only the values.";
    text += "\n- In German address the reader informally (\"du\").";
    text +=
        "\n- If the request fits several endpoints (for example a form with or without a configured document "
        "type), ask ONE short clarifying question instead of guessing, and give no example yet.";
    // `segments` searches for exactly this marker, and `pageFor` resolves the ID against the raw
    // values written as headings below. Changing the form on one side makes the page links
    // disappear.
    text +=
        "\n- End your answer with one line per relevant page in exactly this form: [[page:ID]] \u2013 the IDs are "
        "the headings in the reference.";
    text += "\n- Formatting: **bold** and `code` are rendered; no headings, no tables.";
    text += "\n\nReference \u2013 one section per page: \"### ID \u2014 title \u2014 paths\", then the description.";

    ExampleContext kontext = ExampleContext::of(state);
    // The placeholders replace both keys in the context, so the examples show the same keys as the
    // rules above.
    kontext.apiKey = key;
    kontext.adminKey = adminKey;
    for (const Endpoint page : Pages::allEndpoints()) {
        text += "\n\n### ";
        text += Pages::rawValue(page);
        text += " \u2014 ";
        text += Pages::title(page);
        text += " \u2014 ";
        text += Pages::pathSummary(page);
        text += "\n" + IntroTexts::introText(page);
        // The page examples are curl commands, which would contradict the FileMaker rule above;
        // that mode gets one shared example after the loop.
        if (fileMaker) continue;
        if (auto example = pageExample(page, state, kontext)) text += "\nExample:\n" + *example;
    }

    if (fileMaker) {
        const auto example = FMScriptSnippet::request(
            base + "/process", "POST", "Authorization", "Bearer " + key,
            std::vector<FMScriptSnippet::JSONPair>{
                FMScriptSnippet::JSONPair::text("mimeType", "application/pdf"),
                FMScriptSnippet::JSONPair::text("data", "Base64Encode ( YourTable::Container )")},
            std::nullopt, "$result");
        text += "\n\nFileMaker example format (adapt url, json and key):\n" + example.displayText;
    } else {
        text += "\n\nAdmin example (same shape for every /admin route):\n" + adminExample(base);
    }
    return text;
}

const std::array<AssistantSuggestion, 4>& AssistantText::suggestions() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. U+FE0F after the hand asks for its emoji form.
    static const std::array<AssistantSuggestion, 4> list{{
        {"\U0001F4F7", "I want to turn a photo into text"},
        {"\u270D\uFE0F", "I want to turn a handwritten form into JSON data"},
        {"\U0001F4C4", "I want to add a new document to the knowledge store"},
        {"\u2753", "I want to ask questions about my documents"},
    }};
    return list;
}

// The question is appended here, so `earlier` must not contain it already or it would appear
// twice. Without history it goes out bare, with no "User: " label.
std::string AssistantText::prompt(const std::vector<AssistantMessage>& earlier, std::string_view question) {
    constexpr std::size_t historyLength = 6;
    if (earlier.empty()) return std::string(question);
    std::string text = "Previous conversation:\n";
    // Keeps the last six messages: with nine, `first` is 3 and messages 3 to 8 are sent. The
    // comparison comes first because the unsigned difference would wrap for a shorter history.
    const std::size_t first = earlier.size() > historyLength ? earlier.size() - historyLength : 0;
    for (std::size_t i = first; i < earlier.size(); ++i) {
        if (i > first) text += "\n\n";
        text += earlier[i].fromUser ? "User: " : "Assistant: ";
        text += earlier[i].text;
    }
    text += "\n\nUser: ";
    text += question;
    return text;
}

std::string AssistantText::answerText(long status, std::string_view body) {
    nlohmann::json reply = CoreJSON::readOutside(body);
    // Anything but an object is treated as having no members, so a 502 with the body "[]" ends as
    // "Error: HTTP 502".
    if (!reply.is_object()) reply = nlohmann::json::object();
    const auto member = [&](const char* name) -> std::optional<std::string> {
        const auto found = reply.find(name);
        if (found == reply.end() || !found->is_string()) return std::nullopt;
        return found->get<std::string>();
    };
    // Only a string "error" is shown; an object under that name falls back to the status code.
    // With 200, a missing "text" gives an empty answer, not an error.
    if (status != 200) return failureText(member("error").value_or("HTTP " + std::to_string(status)));
    return member("text").value_or("");
}

std::string AssistantText::failureText(std::string_view description) {
    return "Error: " + std::string(description);
}

AnswerParts AssistantText::segments(std::string_view answer) {
    AnswerParts parts;
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(answer.data(), answer.size()));

    UErrorCode status = U_ZERO_ERROR;
    // The matcher refers to `text` without copying it, so `text` must stay unchanged until the
    // search is over.
    icu::RegexMatcher links(icu::UnicodeString(u"\\[\\[page:([^\\]]+)\\]\\]"), text, 0, status);
    if (U_SUCCESS(status)) {
        while (links.find(status) && U_SUCCESS(status)) {
            const icu::UnicodeString label = trimmed(links.group(1, status), true);
            if (const auto page = pageFor(label)) {
                // Pages keep the order of their first mention, and repeats are dropped. An unknown
                // label adds no page, yet its marker is still removed below.
                if (std::find(parts.pages.begin(), parts.pages.end(), *page) == parts.pages.end())
                    parts.pages.push_back(*page);
            }
        }
        status = U_ZERO_ERROR;
        // `replaceAll` starts again from the beginning, regardless of where the search ended. Once
        // `text` is assigned, `links` must not be used any more.
        text = links.replaceAll(icu::UnicodeString(), status);
        if (U_FAILURE(status)) text = icu::UnicodeString::fromUTF8(icu::StringPiece(answer.data(), answer.size()));
    }

    status = U_ZERO_ERROR;
    // The lazy body ends at the next fence, so two blocks never merge. A fence that is not closed
    // does not match and stays in the prose.
    icu::RegexMatcher blocks(icu::UnicodeString(u"```([A-Za-z]*)[ \\t]*\\n([\\s\\S]*?)```"), text, 0, status);
    if (U_FAILURE(status)) {
        parts.segments.push_back({KnowledgeBaseStore::makeUUID(), AnswerSegment::Art::text, utf8(text)});
        return parts;
    }
    // Blank stretches, such as those between two adjacent blocks, produce no segment.
    auto prose = [&](int32_t from, int32_t to) {
        const icu::UnicodeString piece = trimmed(text.tempSubStringBetween(from, to), false);
        if (!piece.isEmpty())
            parts.segments.push_back({KnowledgeBaseStore::makeUUID(), AnswerSegment::Art::text, utf8(piece)});
    };
    // End of the last block, in UTF-16 units. For "Use this.\n```bash\ncurl x\n```\nDone" the
    // block covers 10 to 28, so prose is taken from 0 to 10 and from 28 to 33.
    int32_t position = 0;
    while (blocks.find(status) && U_SUCCESS(status)) {
        prose(position, blocks.start(status));
        const icu::UnicodeString word = lower(blocks.group(1, status));
        // Any other fence word, including none, counts as curl.
        const auto sprache = (word.startsWith(u"filemaker") || word == u"fm") ? CodeColouring::Sprache::filemaker
                                                                              : CodeColouring::Sprache::curl;
        parts.segments.push_back({KnowledgeBaseStore::makeUUID(), AnswerSegment::Art::code,
                                  utf8(trimmed(blocks.group(2, status), false)), sprache});
        position = blocks.end(status);
    }
    prose(position, text.length());
    return parts;
}

// Only curl is laid out again for display; FileMaker steps are returned as they came. The segment
// itself keeps its text.
std::string AssistantText::displayedCode(const AnswerSegment& segment) {
    if (segment.sprache == CodeColouring::Sprache::filemaker) return segment.text;
    return CurlFormat::mehrzeilig(segment.text);
}

}  // namespace kelvane::apidocs
