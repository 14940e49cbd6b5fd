/*
 * Checks the example cards of the admin pages, from the curl and FileMaker texts they show to the
 * requests their buttons send. A test builds a state, derives an example context from it or takes
 * the fixed one, passes both to a page's card builder and picks a card out by id. The builders
 * return fresh cards, so after a change to the state the cards have to be built again. Examples
 * name a store by its display name, whereas the requests behind the buttons use its id, and many
 * checks here hold those two apart.
 */
#include "Kelvane/apidocs/AdminCards.h"

#include "Kelvane/apidocs/ExampleText.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

using namespace kelvane;
using namespace kelvane::apidocs;

namespace {

// Used where the chosen store does not matter. Its admin key and address match what running()
// leads to, so examples built from either source show the same X-API-Key header and host. The
// admin examples are expected to show admin-1 and not key-1.
const ExampleContext kontext{"http://localhost:8787", "key-1", "admin-1", "Office", "curl"};

// Splits at line feeds and keeps empty pieces. Even an empty text gives one piece, so front() and
// back() on the result have an element to return.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const auto end = text.find('\n', start);
        // On the last piece end is npos, and npos minus start is still far larger than the rest of
        // the text. substr cuts such a count down to what is left.
        out.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

// Counts matches that do not overlap. The piece must not be empty: the search moves on by its
// length, so a length of zero would find the same place forever.
std::size_t occurrences(const std::string& text, const std::string& piece) {
    std::size_t count = 0;
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++count;
    return count;
}

bool contains(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
}

// Returns a copy, because callers often pass a vector that is gone by the end of the statement.
// The copy also stays valid when a test assigns a new list to its cards variable. An unknown id
// throws, which fails the test with the id in the message.
DocCard card(const std::vector<DocCard>& cards, const std::string& id) {
    const auto found = std::find_if(cards.begin(), cards.end(), [&](const DocCard& c) { return c.id == id; });
    if (found == cards.end()) throw std::runtime_error("no card " + id);
    return *found;
}

// The run button is taken to be the last control of a card. The card must have controls, since
// back() on an empty list is undefined, and the returned reference lives no longer than the card.
const ControlRow& run(const DocCard& c) {
    return c.controls.back();
}

// Starting point for the button checks: the server is up and an admin key is set, so a disabled
// button comes from what the test itself changes.
APIDocumentationState running() {
    APIDocumentationState state;
    state.apiServer.isRunning = true;
    state.adminKey = "admin-1";
    return state;
}

// The chosen id is stored as given and need not belong to one of the stores. The tests use that to
// model a selection whose store has gone.
APIDocumentationState withStores(std::vector<StoreEntry> stores, std::string chosen) {
    auto state = running();
    state.kbManager = std::move(stores);
    state.selectedProjectId = std::move(chosen);
    return state;
}

// Sets the two fields the pickers need, the id that goes into the path and the name shown for it.
// Questions use the same type, with the question text as filename.
KBDocument entry(std::string id, std::string filename) {
    KBDocument d;
    d.id = std::move(id);
    d.filename = std::move(filename);
    return d;
}

TEST(AdminCards, ReferenceCurlLayout) {
    struct Case {
        Method method;
        std::string path;
        std::optional<std::string> json;
        std::string adminKey;
        std::vector<std::string> expected;
    };
    // Without a body the command has two lines, address and key; a body adds a content type line
    // and a data line. Each line but the last ends in a backslash, which joins it to the next in
    // the shell. GET is left unnamed, as curl sends it by default when there is no data option.
    const std::vector<Case> cases{
        {Method::get,
         "/admin/stats",
         std::nullopt,
         "admin-1",
         {"curl \"http://localhost:8787/admin/stats\" \\", "  -H \"X-API-Key: admin-1\""}},
        {Method::del,
         "/admin/tags/<name>",
         std::nullopt,
         "admin-1",
         {"curl -X DELETE \"http://localhost:8787/admin/tags/<name>\" \\", "  -H \"X-API-Key: admin-1\""}},
        {Method::post,
         "/admin/documents/<id>/versions/<versionId>/activate",
         std::nullopt,
         "admin-1",
         {"curl -X POST \"http://localhost:8787/admin/documents/<id>/versions/<versionId>/activate\" \\",
          "  -H \"X-API-Key: admin-1\""}},
        {Method::patch,
         "/admin/settings",
         R"({"provider":"localMLX","topK":8,"minSimilarity":0.3})",
         "admin-1",
         {"curl -X PATCH \"http://localhost:8787/admin/settings\" \\", "  -H \"X-API-Key: admin-1\" \\",
          "  -H \"Content-Type: application/json\" \\",
          R"(  -d '{"provider":"localMLX","topK":8,"minSimilarity":0.3}')"}},
        // A body goes whatever the method; a query stays inside the quoted URL.
        {Method::get,
         "/admin/search?q=\u2026&project=<name>&k=5",
         "{}",
         "admin-1",
         {"curl \"http://localhost:8787/admin/search?q=\u2026&project=<name>&k=5\" \\",
          "  -H \"X-API-Key: admin-1\" \\", "  -H \"Content-Type: application/json\" \\", "  -d '{}'"}},
        {Method::get,
         "/admin/tags",
         std::nullopt,
         "",
         {"curl \"http://localhost:8787/admin/tags\" \\", "  -H \"X-API-Key: \""}},
        // A key that would run in double quotes is written so that it does not.
        {Method::get,
         "/admin/tags",
         std::nullopt,
         "k$(x)",
         {"curl \"http://localhost:8787/admin/tags\" \\", "  -H \"X-API-Key: \"'k$(x)'\"\""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto k = kontext;
        k.adminKey = c.adminKey;
        // For the key k$(x) the double quotes are closed, the key stands in single quotes, and an
        // empty pair of double quotes ends the word. The shell joins the touching pieces into one
        // argument and does not run what is inside the single quotes.
        EXPECT_EQ(lines(AdminCards::referenceCurl(c.method, c.path, c.json, k)), c.expected);
    }
}

TEST(AdminCards, ReferenceCardsHaveNoControlsAndNoFileMakerBody) {
    auto state = running();
    // A body is passed in on purpose: the FileMaker text must still show address, method, key and
    // result variable, but no JSONSetElement call that would build that body.
    const auto c = AdminCards::referenceCard("doc-patch", Method::patch, "/admin/documents/<id>", "Renames.",
                                             R"({"filename":"a"})", kontext);
    EXPECT_TRUE(c.controls.empty());
    EXPECT_EQ(c.method, Method::patch);
    EXPECT_TRUE(contains(c.fm.displayText, "http://localhost:8787/admin/documents/<id>"));
    EXPECT_TRUE(contains(c.fm.displayText, "PATCH"));
    EXPECT_TRUE(contains(c.fm.displayText, "X-API-Key: admin-1"));
    EXPECT_TRUE(contains(c.fm.displayText, "$result"));
    EXPECT_FALSE(contains(c.fm.displayText, "JSONSetElement"));
}

TEST(AdminCards, PagesListTheirCardsInOrder) {
    const auto state = running();
    using Builder = std::vector<DocCard> (*)(const APIDocumentationState&, const ExampleContext&);
    struct Case {
        Builder builder;
        std::vector<std::string> ids;
    };
    // One row for each of the fifteen admin builders. A new, removed or moved card has to be
    // changed here too, because the ids are compared in order.
    const std::vector<Case> cases{
        {AdminCards::projectsCards,
         {"proj-get", "proj-post", "project-get", "project-patch", "proj-patch", "proj-delete"}},
        {AdminCards::documentsCards, {"doc-get", "doc-post", "doc-detail", "doc-content", "doc-patch", "doc-delete"}},
        {AdminCards::tagsCards, {"doc-tags-get", "doc-tags-post", "doc-tags-delete", "tags-get", "tags-delete"}},
        {AdminCards::deadlinesCards, {"doc-deadline-get", "doc-deadline-post", "doc-deadline-delete"}},
        {AdminCards::rowsCards, {"doc-rows-get", "doc-rows-put", "project-rows-csv"}},
        {AdminCards::notesCards, {"note-put"}},
        {AdminCards::versionsCards, {"versions-get", "versions-post", "versions-activate", "versions-delete"}},
        {AdminCards::foldersCards,
         {"folders-get", "folders-post", "folders-patch", "folders-tags", "folders-tag-delete", "folders-delete"}},
        {AdminCards::chatsCards,
         {"chats-get", "chats-post", "chats-messages-get", "chats-messages-post", "chats-docs-post", "chats-doc-delete",
          "chats-delete"}},
        {AdminCards::qaCards, {"qa-get", "qa-post", "qa-delete"}},
        {AdminCards::smartFoldersCards, {"smart-post", "smart-patch", "smart-delete"}},
        {AdminCards::documentTypesCards, {"doctypes-get", "doctypes-post", "doctypes-patch"}},
        {AdminCards::searchCards, {"search-get"}},
        {AdminCards::settingsCards, {"settings-get", "settings-patch"}},
        {AdminCards::statsCards, {"stats-get"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> ids;
        for (const auto& card : c.builder(state, kontext)) ids.push_back(card.id);
        EXPECT_EQ(ids, c.ids);
    }
}

TEST(AdminCards, ReferencePagesShowPlaceholdersAndTheirBodies) {
    const auto state = running();
    struct Case {
        std::vector<DocCard> cards;
        std::string id;
        std::size_t lineCount;
        std::string firstLine;
    };
    const std::string b = "http://localhost:8787";
    // These examples keep placeholders such as <id> and <name> in the address, even though the
    // state has a running server and a key. Cards with a body are listed with 4 lines, the others
    // with 2.
    const std::vector<Case> cases{
        {AdminCards::tagsCards(state, kontext), "doc-tags-get", 2, "curl \"" + b + "/admin/documents/<id>/tags\" \\"},
        {AdminCards::tagsCards(state, kontext), "doc-tags-post", 4,
         "curl -X POST \"" + b + "/admin/documents/<id>/tags\" \\"},
        {AdminCards::tagsCards(state, kontext), "doc-tags-delete", 2,
         "curl -X DELETE \"" + b + "/admin/documents/<id>/tags/<name>\" \\"},
        {AdminCards::tagsCards(state, kontext), "tags-get", 2, "curl \"" + b + "/admin/tags\" \\"},
        {AdminCards::tagsCards(state, kontext), "tags-delete", 2, "curl -X DELETE \"" + b + "/admin/tags/<name>\" \\"},
        {AdminCards::rowsCards(state, kontext), "project-rows-csv", 2,
         "curl \"" + b + "/admin/projects/<id>/rows.csv\" \\"},
        {AdminCards::rowsCards(state, kontext), "doc-rows-put", 4,
         "curl -X PUT \"" + b + "/admin/documents/<id>/rows\" \\"},
        {AdminCards::notesCards(state, kontext), "note-put", 4,
         "curl -X PUT \"" + b + "/admin/documents/<id>/note\" \\"},
        {AdminCards::versionsCards(state, kontext), "versions-activate", 2,
         "curl -X POST \"" + b + "/admin/documents/<id>/versions/<versionId>/activate\" \\"},
        {AdminCards::foldersCards(state, kontext), "folders-delete", 2,
         "curl -X DELETE \"" + b + "/admin/folders/<id>?recursive=false\" \\"},
        {AdminCards::smartFoldersCards(state, kontext), "smart-delete", 2,
         "curl -X DELETE \"" + b + "/admin/smart-searches/<id>\" \\"},
        {AdminCards::documentTypesCards(state, kontext), "doctypes-get", 2,
         "curl \"" + b + "/admin/documenttypes\" \\"},
        {AdminCards::searchCards(state, kontext), "search-get", 2,
         "curl \"" + b + "/admin/search?q=\u2026&project=<name>&k=5\" \\"},
        {AdminCards::settingsCards(state, kontext), "settings-get", 2, "curl \"" + b + "/admin/settings\" \\"},
        {AdminCards::settingsCards(state, kontext), "settings-patch", 4,
         "curl -X PATCH \"" + b + "/admin/settings\" \\"},
        {AdminCards::statsCards(state, kontext), "stats-get", 2, "curl \"" + b + "/admin/stats\" \\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const auto& found = card(c.cards, c.id);
        const auto curl = lines(found.curl);
        EXPECT_EQ(curl.size(), c.lineCount);
        EXPECT_EQ(curl.front(), c.firstLine);
        // Ties the two facts together in both directions: four lines without a content type fail,
        // and so does a content type in a two-line command.
        EXPECT_EQ(curl.size() == 4, contains(found.curl, "Content-Type"));
        EXPECT_TRUE(found.controls.empty());
        EXPECT_FALSE(contains(found.fm.displayText, "JSONSetElement"));
    }
    // The search query is named as written, in FileMaker too.
    EXPECT_TRUE(contains(AdminCards::searchCards(state, kontext)[0].fm.displayText,
                         b + "/admin/search?q=\u2026&project=<name>&k=5"));
}

TEST(AdminCards, FixedBodiesAreValidJSON) {
    const auto state = running();
    for (const auto& [cards, id] : std::vector<std::pair<std::vector<DocCard>, std::string>>{
             {AdminCards::documentTypesCards(state, kontext), "doctypes-post"},
             {AdminCards::settingsCards(state, kontext), "settings-patch"},
             {AdminCards::projectsCards(state, kontext), "project-patch"},
             {AdminCards::documentsCards(state, kontext), "doc-patch"},
             {AdminCards::chatsCards(state, kontext), "chats-messages-post"},
             {AdminCards::rowsCards(state, kontext), "doc-rows-put"},
         }) {
        SCOPED_TRACE(id);
        // The whole JSON body sits on the last line of the command, so that line alone is enough
        // to get it back.
        const std::string last = lines(card(cards, id).curl).back();
        ASSERT_TRUE(last.starts_with("  -d '") && last.ends_with("'"));
        // The opening "  -d '" is 6 characters and the closing quote is 1, so the body is the
        // line's length less 7. For "  -d '{}'" that is 9 - 7 = 2 characters from position 6. This
        // works for bodies without a single quote, which the shell form would spell differently.
        // With exceptions switched off, a bad body comes back as discarded and the loop goes on to
        // the next card.
        const auto body = nlohmann::json::parse(last.substr(6, last.size() - 7), nullptr, false);
        EXPECT_FALSE(body.is_discarded());
    }
    const std::string doctype =
        lines(card(AdminCards::documentTypesCards(state, kontext), "doctypes-post").curl).back();
    const auto body = nlohmann::json::parse(doctype.substr(6, doctype.size() - 7));
    // The expected text holds real line feeds and plain quotes. They match after parsing, which
    // shows that the command carried them as JSON escapes.
    EXPECT_EQ(body["extractionPrompt"],
              "Return ONLY JSON: {\"rows\":[{\"part\":\"\",\"total\":0,\"ok\":0,\"nok\":0}]}\n\n{{DOKUMENTTEXT}}");
    EXPECT_EQ(body["displayName"], "Sorting protocol");
    const std::string settings = lines(card(AdminCards::settingsCards(state, kontext), "settings-patch").curl).back();
    // Compared as text and not as parsed JSON, since nlohmann::json sorts its keys by default and
    // a changed order in the example would go unnoticed.
    EXPECT_EQ(settings, R"(  -d '{"provider":"localMLX","topK":8,"minSimilarity":0.3}')");
}

TEST(AdminCards, StoreNamesFollowThePickerEncodedForTheShell) {
    struct Case {
        std::vector<StoreEntry> stores;
        std::string chosen;
        std::string name;
    };
    // With no stores the name is General, and an id that matches no store falls back to the first
    // one. The name with an umlaut, blanks and "&" makes encoding mistakes visible.
    const std::vector<Case> cases{
        {{}, "", "General"},
        {{{"s1", "Office"}, {"s2", "L\u00e4den & Co"}}, "s2", "L\u00e4den & Co"},
        {{{"s1", "Office"}, {"s2", "Home"}}, "gone", "Office"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto state = withStores(c.stores, c.chosen);
        // The context has to come from this state, because the store name in the examples is read
        // from it and not from the fixed context above.
        const auto k = ExampleContext::of(state);
        // The same name is needed in two spellings. In a query, blanks and "&" are
        // percent-encoded; in a body, the characters that JSON reserves are escaped, and the
        // surrounding quotes are added by the expected text below.
        const std::string query = "?project=" + ExampleText::queryValue(c.name);
        const std::string json = ExampleText::jsonString(c.name);
        struct Named {
            std::vector<DocCard> cards;
            std::string id;
            std::string inCurl;
            std::string inFileMaker;
        };
        // Both examples send the same address: a raw "&" or blank in the query would end the name.
        const std::vector<Named> named{
            {AdminCards::documentsCards(state, k), "doc-get", "/admin/documents" + query, "/admin/documents" + query},
            {AdminCards::foldersCards(state, k), "folders-get", "/admin/folders" + query, "/admin/folders" + query},
            {AdminCards::chatsCards(state, k), "chats-get", "/admin/chats" + query, "/admin/chats" + query},
            {AdminCards::qaCards(state, k), "qa-get", "/admin/qa" + query, "/admin/qa" + query},
            {AdminCards::documentsCards(state, k), "doc-post", "{\"project\":\"" + json + "\"", c.name},
            {AdminCards::foldersCards(state, k), "folders-post", "{\"project\":\"" + json + "\"", ""},
            {AdminCards::chatsCards(state, k), "chats-post", "{\"project\":\"" + json + "\"", ""},
            {AdminCards::qaCards(state, k), "qa-post", "{\"project\":\"" + json + "\"", c.name},
            {AdminCards::smartFoldersCards(state, k), "smart-post", "{\"project\":\"" + json + "\"", ""},
        };
        for (const auto& n : named) {
            SCOPED_TRACE(n.id);
            const auto& found = card(n.cards, n.id);
            EXPECT_TRUE(contains(found.curl, n.inCurl)) << found.curl;
            EXPECT_TRUE(contains(found.fm.displayText, n.inFileMaker)) << found.fm.displayText;
        }
    }
    const auto state = withStores({{"s1", "L\u00e4den & Co"}}, "s1");
    // Only the blanks and the "&" are encoded, to %20 and %26. The umlaut stays as it is.
    EXPECT_TRUE(contains(AdminCards::foldersCards(state, ExampleContext::of(state))[0].curl,
                         "?project=L\u00e4den%20%26%20Co\""));
    // A quote in the name keeps the bodies valid JSON.
    const auto quoted = withStores({{"s1", "say \"hi\""}}, "s1");
    const std::string last = lines(AdminCards::smartFoldersCards(quoted, ExampleContext::of(quoted))[0].curl).back();
    // Parsing gives back the plain name, so the inner quotes must have been escaped in the
    // command. An unescaped quote would end the string after "say " and make parse throw.
    EXPECT_EQ(nlohmann::json::parse(last.substr(6, last.size() - 7))["project"], "say \"hi\"");
}

TEST(AdminCards, OnlyTheStoreCardsChangeWithThePicker) {
    // The two states differ in the chosen id alone, so a card that differs between them depends on
    // the picker.
    const auto a = withStores({{"s1", "Office"}, {"s2", "Home"}}, "s1");
    const auto b = withStores({{"s1", "Office"}, {"s2", "Home"}}, "s2");
    using Builder = std::vector<DocCard> (*)(const APIDocumentationState&, const ExampleContext&);
    std::vector<std::string> changed;
    // The projects, documents and Q&A builders are left out of this list; their use of the chosen
    // store is checked in tests of their own.
    for (Builder builder :
         {AdminCards::tagsCards, AdminCards::deadlinesCards, AdminCards::rowsCards, AdminCards::notesCards,
          AdminCards::versionsCards, AdminCards::foldersCards, AdminCards::chatsCards, AdminCards::smartFoldersCards,
          AdminCards::documentTypesCards, AdminCards::searchCards, AdminCards::settingsCards, AdminCards::statsCards}) {
        const auto before = builder(a, ExampleContext::of(a));
        const auto after = builder(b, ExampleContext::of(b));
        // Stops the test on a length mismatch, because the loop below uses one index for both
        // lists.
        ASSERT_EQ(before.size(), after.size());
        for (std::size_t i = 0; i < before.size(); ++i)
            if (!(before[i] == after[i])) changed.push_back(before[i].id);
    }
    EXPECT_EQ(changed,
              (std::vector<std::string>{"folders-get", "folders-post", "chats-get", "chats-post", "smart-post"}));
}

TEST(AdminCards, StoreCardsFollowChoiceAndDrafts) {
    struct Case {
        const char* name;
        std::vector<StoreEntry> stores;
        std::string chosen;
        bool patchEnabled;
        bool deleteEnabled;
        std::string idInExamples;
    };
    // Changing a store needs a chosen id, even one that is no longer listed. Deleting asks for
    // more: the id must be listed and another store must remain. So with a single store the first
    // button is enabled and the second is not, and the stale id gives the same pair.
    const std::vector<Case> cases{
        {"no store", {}, "", false, false, "<id>"},
        {"one store", {{"s1", "Office"}}, "s1", true, false, "s1"},
        {"two stores", {{"s1", "Office"}, {"s2", "Home"}}, "s2", true, true, "s2"},
        {"stale id", {{"s1", "Office"}, {"s2", "Home"}}, "gone", true, false, "gone"},
        {"an id of spaces and slashes", {{"a b/c", "Office"}, {"s2", "Home"}}, "a b/c", true, true, "a b/c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto state = withStores(c.stores, c.chosen);
        const auto cards = AdminCards::projectsCards(state, ExampleContext::of(state));
        const auto& patch = card(cards, "proj-patch");
        const auto& remove = card(cards, "proj-delete");
        EXPECT_EQ(run(patch).enabled, c.patchEnabled);
        EXPECT_EQ(run(remove).enabled, c.deleteEnabled);
        // The curl address carries the id as one encoded path segment, since a raw slash in "a
        // b/c" would split it in two. The FileMaker text is expected to show the id unencoded,
        // which is why the table holds it separately.
        const std::string segment = c.chosen.empty() ? "<id>" : ExampleText::pathSegment(c.chosen);
        EXPECT_EQ(lines(patch.curl).front(), "curl -X PATCH http://localhost:8787/admin/projects/" + segment + " \\");
        EXPECT_EQ(remove.curl,
                  "curl -X DELETE http://localhost:8787/admin/projects/" + segment + " -H \"X-API-Key: admin-1\"");
        EXPECT_TRUE(contains(patch.fm.displayText, "/admin/projects/" + c.idInExamples));
        EXPECT_TRUE(contains(remove.fm.displayText, "/admin/projects/" + c.idInExamples));
        EXPECT_EQ(lines(patch.curl).back(), "  -d '{\"customPrompt\":\"\u2026\"}'");
        // The button and the rule must agree, so a change to one without the other fails here.
        EXPECT_EQ(AdminCards::canDeleteProject(state), c.deleteEnabled);
    }
    auto state = withStores({{"s1", "Office"}}, "s1");
    // The typed prompt goes into the request body, while the curl example keeps its ellipsis.
    state.patchPromptDraft = "Be brief";
    EXPECT_EQ(lines(card(AdminCards::projectsCards(state, ExampleContext::of(state)), "proj-patch").curl).back(),
              "  -d '{\"customPrompt\":\"\u2026\"}'");
    EXPECT_EQ(AdminCards::projectPatchBody(state), R"({"customPrompt":"Be brief"})");
    state.patchPromptDraft.clear();
    EXPECT_TRUE(contains(card(AdminCards::projectsCards(state, ExampleContext::of(state)), "proj-patch").fm.displayText,
                         "\u2026"));
    // A cleared draft is sent as an empty prompt. The ellipsis belongs to the examples and must
    // not reach the request.
    EXPECT_EQ(AdminCards::projectPatchBody(state), R"({"customPrompt":""})");
    // The path is built from the chosen id without looking for it among the stores: the blank
    // becomes %20 and the slash %2F.
    EXPECT_EQ(AdminCards::projectPatchPath(withStores({}, "a b/c")), "/admin/projects/a%20b%2Fc");
}

TEST(AdminCards, CreateStoreNeedsANameAndSendsItAsTyped) {
    struct Case {
        std::string name;
        bool enabled;
        std::string inCurl;
    };
    // A name of blanks or tabs disables the button, but the text is not trimmed in the example or
    // the request, so " A " keeps its blanks. The last row shows both layers of escaping: JSON
    // first turns each double quote into \", then the shell form turns the single quote into '\'',
    // which closes the quoted part, adds a literal quote and opens it again.
    const std::vector<Case> cases{
        {"", false, "{\"name\":\"\u2026\"}"},
        {"   ", false, "{\"name\":\"   \"}"},
        {"\t \t", false, "{\"name\":\"\\t \\t\"}"},
        {" A ", true, "{\"name\":\" A \"}"},
        {"it's \"x\"", true, "{\"name\":\"it'\\''s \\\"x\\\"\"}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto state = running();
        state.newProjectName = c.name;
        const auto& create = card(AdminCards::projectsCards(state, kontext), "proj-post");
        EXPECT_EQ(run(create).enabled, c.enabled);
        const auto curl = lines(create.curl);
        ASSERT_EQ(curl.size(), 4u);
        // The server takes a JSON body only when it is said to be one.
        EXPECT_EQ(curl[2], "  -H \"Content-Type: application/json\" \\");
        EXPECT_EQ(curl[3], "  -d '" + c.inCurl + "'");
        // The request holds the name as plain data, with none of the shell quoting seen in the
        // example.
        EXPECT_EQ(AdminCards::projectCreateBody(state), nlohmann::json({{"name", c.name}}));
    }
    // The server being stopped or a run in flight disables it too.
    auto state = running();
    state.newProjectName = "A";
    // This flag marks a run in flight and is separate from apiServer.isRunning, which running()
    // has already set to true.
    state.isRunning = true;
    EXPECT_FALSE(run(card(AdminCards::projectsCards(state, kontext), "proj-post")).enabled);
}

TEST(AdminCards, DocumentCards) {
    auto state = withStores({{"s 1", "Office"}}, "s 1");
    const auto k = ExampleContext::of(state);
    auto cards = AdminCards::documentsCards(state, k);
    const auto& remove = card(cards, "doc-delete");
    // No document has been chosen yet, so the button is off, the picker has no options and both
    // examples show <id>.
    EXPECT_FALSE(run(remove).enabled);
    EXPECT_EQ(remove.curl, "curl -X DELETE http://localhost:8787/admin/documents/<id> -H \"X-API-Key: admin-1\"");
    EXPECT_TRUE(contains(remove.fm.displayText, "/admin/documents/<id>"));
    EXPECT_TRUE(remove.controls.front().options.empty());
    // The real request filters by the store's id, with its blank encoded, while the example cards
    // name the store as Office.
    EXPECT_EQ(AdminCards::documentListPath(state), "/admin/documents?project=s%201");

    const auto& post = card(cards, "doc-post");
    EXPECT_TRUE(contains(post.curl, "\"onDuplicateName\":\"version\""));
    // The body is put together on standard output: one printf writes the JSON up to the data,
    // base64 adds the file, a second printf closes the string and the object. Without -w0 the
    // encoder would wrap its output, and a raw line break is not allowed inside a JSON string.
    // curl then reads the result from standard input through @-.
    EXPECT_TRUE(contains(post.curl, "\"data\":\"'; base64 -w0 doc.pdf; printf '\"}'; } |\n"));
    EXPECT_TRUE(post.curl.ends_with("--data-binary @-"));
    EXPECT_TRUE(contains(post.fm.displayText, "onDuplicateName"));
    EXPECT_TRUE(contains(post.fm.displayText, "Base64Encode ( YourTable::Container )"));
    // The file button is the sole control, so choosing a file and starting the run are one step.
    EXPECT_EQ(post.controls.size(), 1u);
    EXPECT_EQ(post.controls[0].kind, ControlKind::fileButton);
    EXPECT_EQ(post.controls[0].title, "Choose File & Run\u2026");

    // The second entry is the one chosen, so a card that took the first by mistake would fail. Its
    // id has a slash, which must appear as %2F in both the example and the request path.
    state.docsInProject = {entry("d2", "new.pdf"), entry("d/1", "old name.pdf")};
    state.deleteDocSelection = "d/1";
    cards = AdminCards::documentsCards(state, k);
    const auto& chosen = card(cards, "doc-delete");
    EXPECT_TRUE(run(chosen).enabled);
    EXPECT_EQ(chosen.controls.front().options,
              (std::vector<std::pair<std::string, std::string>>{{"d2", "new.pdf"}, {"d/1", "old name.pdf"}}));
    EXPECT_EQ(chosen.curl, "curl -X DELETE http://localhost:8787/admin/documents/d%2F1 -H \"X-API-Key: admin-1\"");
    // The label names the file, while the path uses its id. The final flag is false here and true
    // when a whole store is deleted.
    EXPECT_EQ(AdminCards::documentDeletion(state),
              (PendingDeletion{"/admin/documents/d%2F1",
                               "\"old name.pdf\" and its index entries will be removed. The original file is not "
                               "affected.",
                               false}));
}

TEST(AdminCards, UploadBodyByExtension) {
    struct Case {
        std::string path;
        std::string filename;
        std::string mime;
    };
    // The extension is matched without regard to case, and the last one decides: a.pdf.txt is
    // plain text. A file without an extension is sent as text/plain too. The filename is the last
    // part of the path, with its own spelling kept.
    const std::vector<Case> cases{
        {"/tmp/X.PDF", "X.PDF", "application/pdf"},    {"/tmp/a.pdf", "a.pdf", "application/pdf"},
        {"/tmp/notes.txt", "notes.txt", "text/plain"}, {"/tmp/no extension", "no extension", "text/plain"},
        {"/tmp/a.pdf.txt", "a.pdf.txt", "text/plain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto request = AdminCards::addDocumentRequest("s1", c.path, "QUJD");
        EXPECT_EQ(request.path, "/admin/documents");
        EXPECT_EQ(
            request.json,
            nlohmann::json({{"project", "s1"}, {"filename", c.filename}, {"mimeType", c.mime}, {"data", "QUJD"}}));
        // The upload example sets onDuplicateName, but the request made by the button leaves it
        // out.
        EXPECT_FALSE(request.json->contains("onDuplicateName"));
    }
}

TEST(AdminCards, QACards) {
    auto state = withStores({{"s&1", "Office"}}, "s&1");
    auto k = ExampleContext::of(state);
    auto cards = AdminCards::qaCards(state, k);
    EXPECT_FALSE(run(card(cards, "qa-delete")).enabled);
    EXPECT_EQ(card(cards, "qa-delete").curl,
              "curl -X DELETE http://localhost:8787/admin/qa/<id> -H \"X-API-Key: admin-1\"");
    EXPECT_EQ(card(cards, "qa-get").curl,
              "curl \"http://localhost:8787/admin/qa?project=Office\" -H \"X-API-Key: admin-1\"");
    // The id "s&1" must be encoded as s%261, since a raw "&" would end the project value at "s".
    // The example above shows the name Office instead.
    EXPECT_EQ(AdminCards::qaListPath(state), "/admin/qa?project=s%261");
    EXPECT_EQ(lines(card(cards, "qa-post").curl).back(),
              "  -d '{\"project\":\"Office\",\"question\":\"\u2026\",\"answer\":\"\u2026\"}'");
    // Question and answer: an ellipsis each until typed.
    EXPECT_EQ(occurrences(card(cards, "qa-post").fm.displayText, "\u2026"), 2u);

    struct Drafts {
        std::string question;
        std::string answer;
        bool enabled;
    };
    // Both texts must hold something other than blanks before the button is enabled. Blanks around
    // a real question are accepted and kept.
    for (const auto& d : std::vector<Drafts>{
             {"", "", false}, {"  ", "a", false}, {"q", "\t", false}, {" q ", "a", true}, {"q", "a", true}}) {
        SCOPED_TRACE(d.question + "|" + d.answer);
        state.qaQuestionDraft = d.question;
        state.qaAnswerDraft = d.answer;
        const auto& add = card(AdminCards::qaCards(state, k), "qa-post");
        EXPECT_EQ(run(add).enabled, d.enabled);
        // Typing changes the FileMaker text but not the curl example, which keeps an ellipsis for
        // question and answer.
        EXPECT_EQ(lines(add.curl).back(),
                  "  -d '{\"project\":\"Office\",\"question\":\"\u2026\",\"answer\":\"\u2026\"}'");
        // An empty piece is found in any text, so the check would prove nothing for an empty
        // question.
        if (!d.question.empty()) {
            EXPECT_TRUE(contains(add.fm.displayText, d.question));
        }
        // The request sends the store's id and both drafts untrimmed, even for drafts that leave
        // the button disabled. The button, not the body, enforces the blank rule.
        EXPECT_EQ(AdminCards::qaAddBody(state),
                  nlohmann::json({{"project", "s&1"}, {"question", d.question}, {"answer", d.answer}}));
    }

    // The chosen entry is again the second, and its id has a blank, so the path must end in q%202
    // while the label shows the question.
    state.qaInProject = {entry("q1", "When?"), entry("q 2", "Where?")};
    state.deleteQASelection = "q 2";
    cards = AdminCards::qaCards(state, k);
    EXPECT_TRUE(run(card(cards, "qa-delete")).enabled);
    EXPECT_EQ(AdminCards::qaDeletion(state).path, "/admin/qa/q%202");
    EXPECT_EQ(AdminCards::qaDeletion(state).label,
              "\"Where?\" and its index entries will be removed. The original file is not affected.");
    // A selection no longer listed: an empty name, the id kept.
    state.deleteQASelection = "gone";
    EXPECT_EQ(
        AdminCards::qaDeletion(state),
        (PendingDeletion{"/admin/qa/gone",
                         "\"\" and its index entries will be removed. The original file is not affected.", false}));
}

TEST(AdminCards, StoreDeletionNamesTheChosenStore) {
    const auto state = withStores({{"s1", "Office"}, {"s 2", "Home"}}, "s 2");
    // The id "s 2" goes into the path as s%202, and the label gives the store's name. The label
    // also warns that documents and chats go with the store, unlike the text for a single entry.
    EXPECT_EQ(AdminCards::projectDeletion(state),
              (PendingDeletion{"/admin/projects/s%202",
                               "\"Home\" will be deleted along with all of its documents and chats. Original files are "
                               "not affected.",
                               true}));
    EXPECT_EQ(AdminCards::deletionTitle(AdminCards::projectDeletion(state)), "Delete knowledge store?");
    // A deletion without the store flag gets the title for removing an entry, so both wordings are
    // covered.
    EXPECT_EQ(AdminCards::deletionTitle(PendingDeletion{"/admin/qa/x", "", false}), "Remove from document store?");
}

TEST(AdminCards, BuiltInRegistrationCoversEveryAdminPage) {
    // Registration has to come first, because the loop looks the builders up in the registry and
    // does not call AdminCards directly.
    registerBuiltInCards();
    for (auto page : Pages::allEndpoints()) {
        // The section of a known admin page is the filter, so a page added to that section is
        // covered here without a change to this test. It must then have a registered builder that
        // returns at least one card.
        if (Pages::bereich(page) != Pages::bereich(Endpoint::adminProjects)) continue;
        SCOPED_TRACE(std::string(Pages::rawValue(page)));
        EXPECT_TRUE(DocCards::hasBuilder(page));
        EXPECT_FALSE(DocCards::build(page, running(), kontext).empty());
    }
}

}  // namespace
