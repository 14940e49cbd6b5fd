/*
 * Pins the fixed tables and text rules behind the API documentation pages: which raw strings name
 * a page, which pages a section holds, what the sidebar shows and how closed sections are stored
 * as text. The lookups get their whole input as arguments, so these tests need no set-up. The last
 * test instead changes one state object step by step and checks what is derived from it.
 */
#include "Kelvane/apidocs/APIDocsPages.h"
#include "Kelvane/apidocs/APIDocumentationState.h"
#include "Kelvane/apidocs/ResponseDisplay.h"

#include <gtest/gtest.h>

using namespace kelvane;
using namespace kelvane::apidocs;

namespace {

TEST(APIDocsPages, RawValuesParseExactly) {
    EXPECT_EQ(Pages::endpoint("openAI"), Endpoint::openAI);
    // The number is pinned as well as the name. It agrees with the section lists in the next test:
    // one recipes page, one system page, four document pages and six ai pages come before openAI,
    // so counting from zero gives 12.
    EXPECT_EQ(static_cast<int>(*Pages::endpoint("openAI")), 12);
    // Parsing neither trims nor folds case, so a blank at either end or a changed capital gives no
    // page.
    for (const char* raw : {"openai", "OpenAI", "", " ping", "ping ", "adminstats"}) {
        SCOPED_TRACE(raw);
        EXPECT_FALSE(Pages::endpoint(raw));
    }
    // Going out to text and back must return the same page, so two pages sharing a raw value would
    // fail here.
    for (const auto page : Pages::allEndpoints()) EXPECT_EQ(Pages::endpoint(Pages::rawValue(page)), page);
    EXPECT_EQ(Pages::bereich("ai"), Bereich::ai);
    EXPECT_FALSE(Pages::bereich("AI"));
    EXPECT_EQ(Pages::processKind("json"), ProcessKind::json);
    EXPECT_FALSE(Pages::processKind("PDF"));
}

TEST(APIDocsPages, SectionsHoldTheirPagesInOrder) {
    struct Case {
        Bereich section;
        std::vector<Endpoint> pages;
    };
    for (const auto& c : std::vector<Case>{
             {Bereich::recipes, {Endpoint::recipes}},
             {Bereich::system, {Endpoint::ping}},
             {Bereich::documents, {Endpoint::process, Endpoint::ocr, Endpoint::metadata, Endpoint::extract}},
             {Bereich::ai,
              {Endpoint::ask, Endpoint::draftReply, Endpoint::prompt, Endpoint::summarize, Endpoint::translate,
               Endpoint::workflow, Endpoint::openAI}},
             {Bereich::integration,
              {Endpoint::clip, Endpoint::mailDraft, Endpoint::shortcuts, Endpoint::web, Endpoint::openapi}},
         })
        EXPECT_EQ(Pages::pages(c.section), c.pages) << Pages::rawValue(c.section);
    const auto admin = Pages::pages(Bereich::admin);
    // A wrong size has to stop the test, because front() and back() on an empty list are
    // undefined.
    ASSERT_EQ(admin.size(), 15u);
    EXPECT_EQ(admin.front(), Endpoint::adminProjects);
    EXPECT_EQ(admin.back(), Endpoint::adminStats);
}

TEST(APIDocsPages, SidebarPathDropsOnlyALeadingGetOrPost) {
    struct Case {
        Endpoint page;
        std::string_view summary;
        std::string_view sidebar;
    };
    // A summary that starts with GET or POST loses that word, so "POST /mail-draft" shows as
    // "/mail-draft". Path lists and command lines start with neither and come through unchanged.
    for (const auto& c : std::vector<Case>{
             {Endpoint::recipes, "", ""},
             {Endpoint::ping, "GET /ping", "/ping"},
             {Endpoint::mailDraft, "POST /mail-draft", "/mail-draft"},
             {Endpoint::workflow, "/extract \u2192 \u2026 \u2192 /draft-reply",
              "/extract \u2192 \u2026 \u2192 /draft-reply"},
             {Endpoint::openAI, "/v1/models, /v1/chat/completions, /v1/embeddings",
              "/v1/models, /v1/chat/completions, /v1/embeddings"},
             {Endpoint::adminRows, "/admin/documents/<id>/rows, \u2026/rows.csv",
              "/admin/documents/<id>/rows, \u2026/rows.csv"},
             {Endpoint::shortcuts, "kelvane analyze \u2026, kelvane ask \u2026",
              "kelvane analyze \u2026, kelvane ask \u2026"},
             {Endpoint::openapi, "GET /openapi.json", "/openapi.json"},
         }) {
        EXPECT_EQ(Pages::pathSummary(c.page), c.summary);
        EXPECT_EQ(Pages::sidebarPath(c.page), c.sidebar);
    }
    EXPECT_EQ(Pages::rawValue(Endpoint::shortcuts), "shortcuts");
    EXPECT_EQ(Pages::title(Endpoint::shortcuts), "Command Line");
    EXPECT_EQ(Pages::title(Endpoint::recipes), "Recipes \u2013 common tasks");
}

TEST(APIDocsPages, TheStorePickerStandsOnSixteenPages) {
    std::vector<Endpoint> with;
    for (const auto page : Pages::allEndpoints())
        if (Pages::hasProjectPicker(page)) with.push_back(page);
    EXPECT_EQ(with.size(), 16u);
    EXPECT_TRUE(Pages::hasProjectPicker(Endpoint::clip));
    EXPECT_FALSE(Pages::hasProjectPicker(Endpoint::adminProjects));
    EXPECT_FALSE(Pages::hasProjectPicker(Endpoint::adminDocumentTypes));
    EXPECT_FALSE(Pages::hasProjectPicker(Endpoint::mailDraft));
}

TEST(CollapsedSections, ReadAsASetOfExactPieces) {
    struct Case {
        std::string stored;
        std::set<std::string> collapsed;
        std::vector<Bereich> closed;
    };
    // In ",admin,,admin," the empty pieces fall away and the repeat merges into one. Pieces are
    // kept as spelled, so "AI" and " ai" enter the set but close no section.
    for (const auto& c : std::vector<Case>{
             {"", {}, {}},
             {"admin,ai", {"admin", "ai"}, {Bereich::admin, Bereich::ai}},
             {",admin,,admin,", {"admin"}, {Bereich::admin}},
             {",,ai,", {"ai"}, {Bereich::ai}},
             {"AI", {"AI"}, {}},
             {"ai,zeta", {"ai", "zeta"}, {Bereich::ai}},
             {" ai", {" ai"}, {}},
         }) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(CollapsedSections::read(c.stored), c.collapsed);
        for (const auto section : Pages::allSections()) {
            const bool closed = std::find(c.closed.begin(), c.closed.end(), section) != c.closed.end();
            EXPECT_EQ(CollapsedSections::isOpen(c.stored, section), !closed) << Pages::rawValue(section);
        }
    }
}

TEST(CollapsedSections, WritesTheSortedSetOnEveryToggle) {
    struct Step {
        Bereich section;
        bool open;
        std::string stored;
    };
    struct Case {
        std::string name;
        std::string start;
        std::vector<Step> steps;
    };
    // Opening ai in the first case leaves the set as it was, yet the text is still rewritten to
    // "admin". A piece that names no section, such as zeta, is carried along.
    for (const auto& c : std::vector<Case>{
             {"rewritten", ",admin,,admin,", {{Bereich::ai, true, "admin"}}},
             {"system then ai",
              "",
              {{Bereich::system, false, "system"},
               {Bereich::ai, false, "ai,system"},
               {Bereich::ai, true, "system"},
               {Bereich::system, true, ""}}},
             {"three",
              "",
              {{Bereich::admin, false, "admin"},
               {Bereich::ai, false, "admin,ai"},
               {Bereich::documents, false, "admin,ai,documents"},
               {Bereich::ai, true, "admin,documents"}}},
             {"unknown survives", "zeta,", {{Bereich::ai, false, "ai,zeta"}, {Bereich::ai, true, "zeta"}}},
             {"closing twice", "ai", {{Bereich::ai, false, "ai"}}},
         }) {
        SCOPED_TRACE(c.name);
        std::string stored = c.start;
        for (const auto& step : c.steps) {
            stored = CollapsedSections::written(stored, step.section, step.open);
            EXPECT_EQ(stored, step.stored);
        }
    }
}

TEST(APIDocumentationState, DefaultsAndStoreName) {
    APIDocumentationState state;
    EXPECT_EQ(state.base(), "http://localhost:8787");
    EXPECT_EQ(state.selection, Endpoint::process);
    EXPECT_EQ(state.draftSuggestions, 2);
    EXPECT_TRUE(state.assistantShown);
    EXPECT_EQ(state.exampleMode, "curl");
    EXPECT_FALSE(state.responseText);
    // The default prompt is pinned by its length in graphemes, so editing that text means changing
    // this count.
    EXPECT_EQ(ResponseDisplay::graphemeCount(state.extractPromptDraft), 124u);
    EXPECT_EQ(state.selectedProjectName(), "General");

    // Two stores share a name, so the lookup has to go by id. "c" finds Home, while "gone" matches
    // no store and falls back to the first one.
    state.kbManager = {{"a", "Office"}, {"b", "Office"}, {"c", "Home"}};
    EXPECT_EQ(state.selectedProjectName(), "Office");
    state.selectedProjectId = "c";
    EXPECT_EQ(state.selectedProjectName(), "Home");
    state.selectedProjectId = "gone";
    EXPECT_EQ(state.selectedProjectName(), "Office");
    state.port = 9001;
    EXPECT_EQ(state.base(), "http://localhost:9001");

    // The pointer leads into the state itself, which is why the write shows up in questionDraft.
    // Null must be ruled out before writing through it.
    ASSERT_NE(state.draft("questionDraft"), nullptr);
    *state.draft("questionDraft") = "why";
    EXPECT_EQ(state.questionDraft, "why");
    EXPECT_EQ(state.draft("apiKey"), nullptr);
    EXPECT_FALSE(APIDocumentationState{}.fileMakerMode());
    // The mode must match the lower-case spelling exactly.
    state.exampleMode = "FileMaker";
    EXPECT_FALSE(state.fileMakerMode());
    state.exampleMode = "filemaker";
    EXPECT_TRUE(state.fileMakerMode());
}

}  // namespace
