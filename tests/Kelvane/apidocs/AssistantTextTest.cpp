/*
 * Tests the system prompt built for the documentation assistant and the splitting of its answers
 * into page links, text and code. The prompt tests build a state from keys and an example mode,
 * render the prompt and search it for sentences; two of them also cut it at its headings to look
 * at the sections. The segment tests flatten a parsed answer into one short string, so that order,
 * kind and text are compared at once.
 */
#include "Kelvane/apidocs/AssistantText.h"

#include <gtest/gtest.h>

using namespace kelvane;
using namespace kelvane::apidocs;

namespace {

// Counts matches that don't overlap, since the search resumes behind each match: "aa" is found
// once in "aaa". The part must not be empty, or the search would resume at the same place for
// ever.
std::size_t count(const std::string& text, const std::string& part) {
    std::size_t found = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++found;
    return found;
}

// The expected addresses in the tests rely on the fixed port 9123, so a change here has to be made
// there too.
APIDocumentationState withKeys(std::string apiKey, std::string adminKey, std::string mode = "curl") {
    APIDocumentationState state;
    state.apiKey = std::move(apiKey);
    state.adminKey = std::move(adminKey);
    state.exampleMode = std::move(mode);
    state.port = 9123;
    return state;
}

//! The page sections in order, each as its heading line and the rest.
std::vector<std::pair<std::string, std::string>> sections(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> found;
    std::size_t at = text.find("\n\n### ");
    while (at != std::string::npos) {
        // Skips the six characters of the separator: two line feeds, three hash signs and a blank.
        // The body therefore starts with the heading itself.
        const std::size_t start = at + 6;
        const std::size_t next = text.find("\n\n### ", start);
        // Without a next heading the section runs to the end of the text, so the last one also
        // takes in the example block that closes the prompt.
        const std::string body = text.substr(start, next == std::string::npos ? std::string::npos : next - start);
        const auto eol = body.find('\n');
        found.emplace_back(body.substr(0, eol), body.substr(eol + 1));
        at = next;
    }
    return found;
}

// Writes each segment as a letter and its text in brackets: T for text, C for curl code, F for
// other code. No segments give an empty string, which differs from one empty segment, C[]. The
// pages are left out and need their own comparison.
std::string segmentTexts(const AnswerParts& parts) {
    std::string out;
    for (const auto& s : parts.segments) {
        out += s.art == AnswerSegment::Art::text ? "T[" : (s.sprache == CodeColouring::Sprache::curl ? "C[" : "F[");
        out += s.text + "]";
    }
    return out;
}

TEST(AssistantText, HeadNamesTheApplicationLanguageAndMode) {
    const auto state = withKeys("k", "a");
    const std::string text = AssistantText::systemPrompt(state, "en_US");
    EXPECT_EQ(text.rfind("You are the assistant inside the REST API documentation of Kelvane. The user", 0), 0u);
    EXPECT_NE(text.find("\n\nRules:\n- Answer in English. Be brief:"), std::string::npos);
    EXPECT_NE(text.find("- Base URL: http://localhost:9123. API key for the public routes: <key> (header "
                        "\"Authorization: Bearer <key>\"). Admin key for /admin routes: <admin key> (header "
                        "\"X-API-Key\")."),
              std::string::npos);
    // The option -w0 keeps base64 from wrapping its output; raw line breaks inside a JSON string
    // would make the body invalid.
    EXPECT_NE(text.find("\"data\":\"'; base64 -w0 photo.jpg; printf '\"}'; } | curl \u2026 --data-binary @-"),
              std::string::npos);
    EXPECT_EQ(text.find("base64 -i"), std::string::npos);
    EXPECT_NE(text.find("informally (\"du\")."), std::string::npos);
}

// The language is named in its own words and the region is dropped, so de_DE gives Deutsch.
TEST(AssistantText, LanguageFollowsTheLocale) {
    const auto state = withKeys("k", "a");
    const struct {
        const char* locale;
        const char* sentence;
    } rows[] = {
        {"de_DE", "- Answer in Deutsch."},
        {"fr", "- Answer in fran\u00e7ais."},
        // No language: English, named in the locale's terms; the root locale names none, so the code stays.
        {"_US", "- Answer in English."},
        {"", "- Answer in en."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.locale);
        EXPECT_NE(AssistantText::systemPrompt(state, row.locale).find(row.sentence), std::string::npos);
    }
}

// Of these spellings only the exact filemaker selects script steps; an empty mode or other
// capitals fall back to curl.
TEST(AssistantText, ModesAndTheirExamples) {
    const struct {
        const char* mode;
        bool fileMaker;
    } rows[] = {{"curl", false}, {"", false}, {"FileMaker", false}, {"filemaker", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mode);
        const std::string text = AssistantText::systemPrompt(withKeys("k", "a", row.mode), "en");
        EXPECT_NE(text.find(row.fileMaker ? "- Example mode: FileMaker. The example is FileMaker script steps"
                                          : "- Example mode: curl. The example is a complete curl command in a "
                                            "fenced block ```bash \u2026 ```."),
                  std::string::npos);
        const auto all = sections(text);
        ASSERT_EQ(all.size(), 33u);
        std::vector<std::string> withExample;
        // The name is the heading up to its first blank. A section counts only if "Example:" fills
        // a line of its own, so the closing block that lands in the last section isn't taken for
        // that page's example.
        for (const auto& [heading, body] : all)
            if (body.find("\nExample:\n") != std::string::npos)
                withExample.push_back(heading.substr(0, heading.find(' ')));
        if (row.fileMaker) {
            EXPECT_TRUE(withExample.empty());
            const auto tail = text.find("\n\nFileMaker example format (adapt url, json and key):\n");
            ASSERT_NE(tail, std::string::npos);
            // Searching from tail on ties the address to the closing format block; a hit in an
            // earlier section doesn't count.
            EXPECT_NE(text.find("http://localhost:9123/process", tail), std::string::npos);
            EXPECT_NE(text.find("Bearer <key>", tail), std::string::npos);
            EXPECT_NE(text.find("Base64Encode ( YourTable::Container )", tail), std::string::npos);
            EXPECT_EQ(text.find("Admin example"), std::string::npos);
        } else {
            EXPECT_EQ(withExample,
                      (std::vector<std::string>{"ping", "process", "ocr", "metadata", "extract", "ask", "draftReply",
                                                "prompt", "summarize", "translate", "openAI", "clip", "mailDraft"}));
            const std::string closing =
                "\n\nAdmin example (same shape for every /admin route):\ncurl -X POST "
                "\"http://localhost:9123/admin/documents/<id>/tags\" \\\n  -H \"X-API-Key: <admin key>\" \\\n  -H "
                "\"Content-Type: application/json\" \\\n  -d '{\"tags\":[\"todo\"]}'";
            // Asserted first because the unsigned subtraction below would wrap for a shorter text
            // and substr would throw.
            ASSERT_GE(text.size(), closing.size());
            EXPECT_EQ(text.substr(text.size() - closing.size()), closing);
            EXPECT_NE(text.find("\nExample:\ncurl http://localhost:9123/ping\n"), std::string::npos);
        }
    }
}

// Ties the prompt to the page list: one section for each page, in the same order. The heading has
// the shape that a page link in an answer may repeat, as the ocr row in PageLinks does.
TEST(AssistantText, SectionsHeadEveryPageInOrder) {
    const auto all = sections(AssistantText::systemPrompt(withKeys("k", "a"), "en"));
    ASSERT_EQ(all.size(), Pages::allEndpoints().size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Endpoint page = Pages::allEndpoints()[i];
        SCOPED_TRACE(std::string(Pages::rawValue(page)));
        EXPECT_EQ(all[i].first, std::string(Pages::rawValue(page)) + " \u2014 " + std::string(Pages::title(page)) +
                                    " \u2014 " + std::string(Pages::pathSummary(page)));
        EXPECT_FALSE(all[i].second.empty());
    }
}

TEST(AssistantText, NoStoredKeyAppears) {
    for (const auto& mode : {"curl", "filemaker"}) {
        SCOPED_TRACE(mode);
        const std::string text = AssistantText::systemPrompt(withKeys("apikey-zq81x", "adminkey-vv73w", mode), "en");
        EXPECT_EQ(text.find("apikey-zq81x"), std::string::npos);
        EXPECT_EQ(text.find("adminkey-vv73w"), std::string::npos);
        // Empty keys still give the placeholders, never an empty bearer.
        const std::string empty = AssistantText::systemPrompt(withKeys("", "", mode), "en");
        // Catches a header whose closing quote follows "Bearer" and its blank directly; the next
        // line catches the same with an escaped quote.
        EXPECT_EQ(empty.find("Bearer \""), std::string::npos);
        EXPECT_EQ(empty.find("Bearer \\"), std::string::npos);
        // The admin placeholder doesn't raise this count, as <admin key> doesn't contain <key>.
        EXPECT_GE(count(empty, "<key>"), 2u);
    }
}

TEST(AssistantText, FourSuggestionsInOrder) {
    const auto& list = AssistantText::suggestions();
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].symbol, "\U0001F4F7");
    EXPECT_EQ(list[0].text, "I want to turn a photo into text");
    EXPECT_EQ(list[1].symbol, "\u270D\uFE0F");
    EXPECT_EQ(list[1].text, "I want to turn a handwritten form into JSON data");
    EXPECT_EQ(list[2].symbol, "\U0001F4C4");
    EXPECT_EQ(list[2].text, "I want to add a new document to the knowledge store");
    EXPECT_EQ(list[3].symbol, "\u2753");
    EXPECT_EQ(list[3].text, "I want to ask questions about my documents");
}

// Links are taken out of the text and collected as pages in order, a repeated one once. Blanks
// around the name, capitals and a title behind it don't matter. An unknown name adds no page, but
// its link still vanishes, which leaves two blanks between a and b. An answer made of links alone
// gives no text segment.
TEST(AssistantSegments, PageLinks) {
    const struct {
        const char* answer;
        std::vector<Endpoint> pages;
        const char* shown;
    } rows[] = {
        {"See [[page: ocr ]]", {Endpoint::ocr}, "T[See]"},
        {"[[page:OCR]]", {Endpoint::ocr}, ""},
        {"[[page:ocr \u2014 Read Text (no AI) \u2014 POST /ocr]]", {Endpoint::ocr}, ""},
        {"[[page:ocr]]\n[[page:ocr]]", {Endpoint::ocr}, ""},
        {"[[page:adminDocumentsX]] done", {Endpoint::adminDocuments}, "T[done]"},
        {"a [[page:nothing-like-it]] b", {}, "T[a  b]"},
        {"[[page:ping]] [[page:web]]", {Endpoint::ping, Endpoint::web}, ""},
        {"", {}, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.answer);
        const auto parts = AssistantText::segments(row.answer);
        EXPECT_EQ(parts.pages, row.pages);
        EXPECT_EQ(segmentTexts(parts), row.shown);
    }
}

// The tags fm and those starting with filemaker, whatever their capitals, give FileMaker code;
// json, bash or no tag gives curl. A digit, a hyphen or a carriage return in the tag line leaves
// the fence as text, and so does a missing closing fence.
TEST(AssistantSegments, CodeBlocks) {
    const struct {
        const char* answer;
        const char* shown;
    } rows[] = {
        {"Use ocr.\n```bash\ncurl x\n```", "T[Use ocr.]C[curl x]"},
        {"```FileMaker\nSet Variable [ $a ]\n```", "F[Set Variable [ $a ]]"},
        {"```fm \t\nx\n```", "F[x]"},
        {"```filemakerScript\nx\n```", "F[x]"},
        {"```json\n{}\n```", "C[{}]"},
        {"```\n```", "C[]"},
        {"a\n```-x\ncode\n```", "T[a\n```-x\ncode\n```]"},
        {"```sh2\ncode\n```", "T[```sh2\ncode\n```]"},
        {"```bash\r\ncode\n```", "T[```bash\r\ncode\n```]"},
        {"one\n```bash\nx\n```\ntwo\n```bash\nnever closed", "T[one]C[x]T[two\n```bash\nnever closed]"},
        // Positions count UTF-16 units: text outside the BMP before a block stays whole.
        {"\U0001F4F7 photo\n```bash\nx\n```\n\u00e4", "T[\U0001F4F7 photo]C[x]T[\u00e4]"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.answer);
        EXPECT_EQ(segmentTexts(AssistantText::segments(row.answer)), row.shown);
    }
}

// Parses the same answer twice. Ids differ within one answer and between the two parses, so they
// can't be used to recognise a segment after parsing again.
TEST(AssistantSegments, NewIdentitiesEachTime) {
    const auto first = AssistantText::segments("a\n```bash\nx\n```");
    const auto second = AssistantText::segments("a\n```bash\nx\n```");
    ASSERT_EQ(first.segments.size(), 2u);
    ASSERT_EQ(second.segments.size(), 2u);
    EXPECT_NE(first.segments[0].id, first.segments[1].id);
    EXPECT_NE(first.segments[0].id, second.segments[0].id);
}

}  // namespace
