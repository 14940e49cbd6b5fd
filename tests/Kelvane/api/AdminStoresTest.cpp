// Stores, documents and Q&A entries through the admin routes on a real socket and store.
#include "tests/Kelvane/api/AdminFixture.h"

#include "KelvaneCore/services/LogManager.h"

#include <gmock/gmock.h>

#include <chrono>
#include <regex>
#include <thread>

namespace kelvane {
namespace {

using namespace kelvane::testing;

// Exercises the admin routes for stores, documents and Q&A entries and checks the answers against
// the store behind them. Data goes in through the routes or through fixture helpers such as
// makeStore and addDocument, which return the ids that later requests use. Failures inside the
// database are forced with triggers, so the error text can be followed from the SQL statement to
// the JSON answer. The import test replaces the ingest step with a recording function and thereby
// checks what the route passes on and how it words the result.
class AdminStoresTest : public AdminFixture {};

TEST_F(AdminStoresTest, ListingAndCreatingStores) {
    auto listed = json(admin("GET", "/admin/projects"));
    // Later counts and positions are relative to this number, so the test does not depend on how
    // many stores exist at the start.
    const auto before = listed["projects"].size();

    auto created = admin("POST", "/admin/projects", R"({"name":"  Archive \t","customPrompt":"  "})");
    ASSERT_EQ(created.status, 200) << created.body;
    const std::string id = json(created)["id"];
    EXPECT_EQ(id.size(), 36u);
    // Creation answers with the id alone; the other fields have to be read from the list.
    EXPECT_EQ(json(created).size(), 1u);
    auto withPrompt = json(admin("POST", "/admin/projects", R"({"name":"Mail","customPrompt":"Be brief."})"));

    listed = json(admin("GET", "/admin/projects"));
    ASSERT_EQ(listed["projects"].size(), before + 2);
    // New stores are listed after the existing ones in the order of creation, so the first new one
    // sits at index "before" and the second right behind it.
    const auto& archive = listed["projects"][before];
    EXPECT_EQ(archive["id"], id);
    EXPECT_EQ(archive["name"], "Archive");
    EXPECT_FALSE(archive.contains("customPrompt")) << "blank instructions are not kept";
    // The whole text has to match: whole seconds, no fraction, and a Z for UTC.
    EXPECT_TRUE(
        std::regex_match(archive["createdAt"].get<std::string>(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
    EXPECT_EQ(listed["projects"][before + 1]["id"], withPrompt["id"]);
    EXPECT_EQ(listed["projects"][before + 1]["customPrompt"], "Be brief.");
}

// A store's name lists as typed; one an older version kept with a byte that is no character
// lists that byte escaped, so two such names never list alike.
TEST_F(AdminStoresTest, AStoresNameListsAsTypedAndTwoNeverAlike) {
    struct Case {
        std::string stored;
        std::string listed;
        bool old;
    };
    // E8 and E9 are not valid UTF-8 where they stand, so they are listed as %E8 and %E9 and the
    // two names stay apart. A percent sign that was typed, as in "100%AB", is left alone. In the
    // C++ literals the hex escape ends at the g, which is no hex digit; a letter from a to f in
    // its place would be read as part of the number.
    const std::vector<Case> cases = {
        {"R&D / Lab", "R&D / Lab", false},
        {"Obra \\ Casa 100%AB", "Obra \\ Casa 100%AB", false},
        {"r\xE8gle", "r%E8gle", true},
        {"r\xE9gle", "r%E9gle", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.listed);
        std::string id;
        // Such a name cannot be sent through the route, because dump() throws on text that is not
        // valid UTF-8. A store is therefore made first and its name overwritten in the database.
        if (c.old) {
            id = makeStore("placeholder");
            writeOldNameOfStore(store, id, c.stored);
        } else {
            const auto created = admin("POST", "/admin/projects", nlohmann::json{{"name", c.stored}}.dump());
            ASSERT_EQ(created.status, 200) << created.body;
            id = json(created)["id"];
        }
        // The old names went in past the routes, so the manager is refreshed before the list is
        // requested.
        manager->refresh();
        // Stays empty if the id is not in the list, so a store that is missing fails the
        // comparison too.
        std::string listed;
        const auto listing = json(admin("GET", "/admin/projects"));
        for (const auto& project : listing["projects"])
            if (project["id"] == id) listed = project["name"];
        EXPECT_EQ(listed, c.listed);
    }
}

TEST_F(AdminStoresTest, RefusedStoreBodies) {
    const std::string message = R"({"error":"Body must be JSON with \"name\"."})";
    // A missing, null or unreadable name shares one message, while a value of the wrong kind is
    // named. The last case shows that a valid name does not save a body with bad instructions.
    // Bodies are compared as raw text, so the exact JSON is part of the check.
    for (const auto& [body, answer] : std::vector<std::pair<std::string, std::string>>{
             {R"({"name":null})", message},
             {R"({"name":5})", R"({"error":"\"name\" must be a text."})"},
             {"", message},
             {"name=x", message},
             {R"({"name":"x","customPrompt":3})", R"({"error":"\"customPrompt\" must be a text."})"}}) {
        auto response = admin("POST", "/admin/projects", body);
        EXPECT_EQ(response.status, 400) << body;
        EXPECT_EQ(response.body, answer) << body;
    }
    // A name of line breaks is as empty as one of blanks: the client's mistake, not a failed save.
    for (const std::string body : {R"({"name":" \t "})", R"({"name":"\n\n"})"}) {
        auto response = admin("POST", "/admin/projects", body);
        EXPECT_EQ(response.status, 400);
        EXPECT_EQ(response.body, R"({"error":"\"name\" must not be empty."})");
    }
}

// Reading accepts a name or an id, but deleting insists on the id, so a name never removes a
// store.
TEST_F(AdminStoresTest, DeletingAStoreGoesByIdOnly) {
    const std::string id = makeStore("Old");
    // The answer says why the name found nothing, while GET and PATCH take it.
    auto response = admin("DELETE", "/admin/projects/Old");
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(response.body,
              R"({"error":"No knowledge store with this id; a store is deleted by its id, not its name."})");
    EXPECT_EQ(admin("GET", "/admin/projects/Old").status, 200);
    // The refused request must leave the store in place, which the 404 alone does not tell.
    EXPECT_TRUE(store.project(id));

    response = admin("DELETE", "/admin/projects/" + id);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(json(response)["deleted"], id);
    EXPECT_FALSE(store.project(id));
    // A second delete of the same id is a 404, not a repeated success.
    EXPECT_EQ(admin("DELETE", "/admin/projects/" + id).status, 404);
}

TEST_F(AdminStoresTest, ARefusedDeleteIsNeverAnsweredOK) {
    const std::string id = makeStore("Kept");
    const std::string doc = addDocument(id, "a.txt");
    // RAISE(ABORT) makes SQLite fail the DELETE and undo what that statement had changed, and its
    // text becomes the error message. Both triggers carry the same text, so the checks hold
    // whichever of them stops the store's delete.
    execSQL("CREATE TRIGGER refuse_projects BEFORE DELETE ON projects BEGIN SELECT RAISE(ABORT, 'no deleting'); END");
    execSQL(
        "CREATE TRIGGER refuse_documents BEFORE DELETE ON kb_documents BEGIN SELECT RAISE(ABORT, 'no deleting'); END");
    auto response = admin("DELETE", "/admin/projects/" + id);
    EXPECT_EQ(response.status, 500);
    // The trigger's text must reach the client; the words around it are left open.
    EXPECT_THAT(json(response)["error"].get<std::string>(), ::testing::HasSubstr("no deleting"));
    EXPECT_TRUE(store.project(id));

    response = admin("DELETE", "/admin/documents/" + doc);
    EXPECT_EQ(response.status, 500);
    EXPECT_THAT(json(response)["error"].get<std::string>(), ::testing::HasSubstr("no deleting"));
    EXPECT_TRUE(store.documentInfo(doc));
}

// Instructions the store refuses: the answer is a failure, and no store without them is left.
TEST_F(AdminStoresTest, ACreateWhoseInstructionsFailLeavesNoStore) {
    // The trigger fires on updates of custom_prompt and not on inserts, so the store's row can be
    // created before its instructions are refused. That is the halfway state the route has to
    // clear up.
    execSQL(
        "CREATE TRIGGER refuse_prompts BEFORE UPDATE OF custom_prompt ON projects BEGIN SELECT RAISE(ABORT, "
        "'no instructions'); END");
    const auto before = store.listProjects().size();
    auto response = admin("POST", "/admin/projects", R"({"name":"Letters","customPrompt":"Answer briefly."})");
    EXPECT_EQ(response.status, 500) << response.body;
    const std::string error = json(response).value("error", "");
    // rfind with position 0 can match at the start alone, so this tests for a prefix. The reason
    // from the database follows it.
    EXPECT_EQ(error.rfind("The store was not created because its instructions could not be saved: ", 0), 0u)
        << response.body;
    EXPECT_THAT(error, ::testing::HasSubstr("no instructions"));
    // The same count as before shows that no store without its instructions stays behind.
    EXPECT_EQ(store.listProjects().size(), before);

    // Without instructions nothing is refused.
    response = admin("POST", "/admin/projects", R"({"name":"Letters"})");
    EXPECT_EQ(response.status, 200) << response.body;
    EXPECT_EQ(store.listProjects().size(), before + 1);
}

TEST_F(AdminStoresTest, ListingDocumentsAndEntries) {
    const std::string first = makeStore("Default");
    const std::string other = makeStore("Other");
    const std::string doc = addDocument(other, "invoice.pdf");
    // The text has a second "A: " line. The answer begins after the first marker and keeps the
    // rest as it is, which gives "A test.\nA: more".
    const std::string qa = addDocument(first, "What is it?", KBSourceType::qa, "Q: What is it?\nA: A test.\nA: more");
    // Text without markers has nothing to split at, so the whole of it is listed as the answer.
    const std::string bare = addDocument(other, "No marker?", KBSourceType::qa, "Just the text");

    auto all = json(admin("GET", "/admin/documents"));
    // Three items were added, but the two Q&A entries belong to the other list.
    ASSERT_EQ(all["documents"].size(), 1u);
    const auto& row = all["documents"][0];
    EXPECT_EQ(row["id"], doc);
    EXPECT_EQ(row["filename"], "invoice.pdf");
    EXPECT_EQ(row["sourceType"], "document");
    EXPECT_EQ(row["project"], "Other");
    EXPECT_EQ(row["chunkCount"], 1);
    EXPECT_FALSE(row.contains("question"));

    auto entries = json(admin("GET", "/admin/qa"));
    ASSERT_EQ(entries["qa"].size(), 2u);
    // Keyed by id, so the checks do not depend on the order in which the entries are listed.
    std::map<std::string, nlohmann::json> byId;
    for (const auto& entry : entries["qa"]) byId[entry["id"]] = entry;
    EXPECT_EQ(byId[qa]["question"], "What is it?");
    EXPECT_EQ(byId[qa]["answer"], "A test.\nA: more");
    EXPECT_EQ(byId[qa]["project"], "Default");
    EXPECT_EQ(byId[bare]["answer"], "Just the text");
    EXPECT_FALSE(byId[qa].contains("filename"));

    // A store by name: matched exactly, case included.
    EXPECT_EQ(json(admin("GET", "/admin/documents?project=Default"))["documents"].size(), 0u);
    EXPECT_EQ(json(admin("GET", "/admin/qa?project=Other"))["qa"].size(), 1u);
    // The store is called "Other". A name that finds nothing is a 404 and not an empty list, so a
    // misspelled name is not mistaken for an empty store.
    auto unknown = admin("GET", "/admin/qa?project=other");
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(json(unknown)["error"], "No knowledge store with this id or name.");

    // A store named by an empty value is the default store, never every store.
    for (const std::string route : {"/admin/documents?", "/admin/qa?", "/admin/folders?", "/admin/chats?",
                                    "/admin/smart-searches?", "/admin/search?q=test&"}) {
        SCOPED_TRACE(route);
        const auto scoped = admin("GET", route + "project=");
        ASSERT_EQ(scoped.status, 200);
        EXPECT_EQ(json(scoped), json(admin("GET", route + "project=Default")));
    }
    // The numbers settle which store is meant: unscoped, the lists hold one document and two
    // entries, while the default store holds none and one.
    EXPECT_EQ(json(admin("GET", "/admin/documents?project="))["documents"].size(), 0u);
    EXPECT_EQ(json(admin("GET", "/admin/qa?project="))["qa"].size(), 1u);
}

TEST_F(AdminStoresTest, ListsComeInPagesNewestFirst) {
    const std::string id = makeStore("Paged");
    std::vector<std::string> newestFirst;
    for (int i = 0; i < 5; ++i) {
        // Inserting at the front keeps this list in the order the route is expected to answer.
        newestFirst.insert(newestFirst.begin(), addDocument(id, "doc" + std::to_string(i) + ".txt"));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));  // each added at a time of its own
    }
    auto ids = [&](const std::string& target) {
        std::vector<std::string> out;
        const auto answer = json(admin("GET", target));
        for (const auto& row : answer["documents"]) out.push_back(row["id"]);
        return out;
    };
    // Takes a half-open range: slice(2, 4) is the third and fourth newest, here doc2 and doc1.
    auto slice = [&](std::size_t from, std::size_t to) {
        return std::vector<std::string>(newestFirst.begin() + static_cast<std::ptrdiff_t>(from),
                                        newestFirst.begin() + static_cast<std::ptrdiff_t>(to));
    };
    struct Case {
        const char* query;
        std::vector<std::string> expected;
    };
    // A page past the end is empty and not an error, and the last page may be short: offset 4 of
    // five leaves one row. Without a limit everything after the offset is listed. A limit of 0 is
    // a valid request for no rows, not a way to ask for all.
    const Case cases[] = {
        {"", slice(0, 5)},
        {"&limit=2", slice(0, 2)},
        {"&limit=2&offset=2", slice(2, 4)},
        {"&limit=2&offset=4", slice(4, 5)},
        {"&limit=10&offset=5", {}},
        {"&offset=3", slice(3, 5)},
        {"&limit=0", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(ids("/admin/documents?project=Paged" + std::string(c.query)), c.expected);
    }
    // %2B is the escaped plus sign, so the server sees "+1", and a sign is refused even before a
    // valid number.
    for (const char* bad : {"limit=-1", "limit=two", "offset=1.5", "offset=%2B1"}) {
        SCOPED_TRACE(bad);
        auto refused = admin("GET", "/admin/documents?project=Paged&" + std::string(bad));
        EXPECT_EQ(refused.status, 400);
        EXPECT_EQ(json(refused)["error"], "\"limit\" and \"offset\" must be whole numbers of 0 or more.");
    }
    // The entry list takes the same paging parameters as the document list.
    addDocument(id, "Which?", KBSourceType::qa, "Q: Which?\nA: This one.");
    auto page = json(admin("GET", "/admin/qa?project=Paged&limit=1"))["qa"];
    ASSERT_EQ(page.size(), 1u);
    EXPECT_EQ(page[0]["answer"], "This one.");
}

// The bodies name no store, so the entries go to the default one, which has to exist first.
TEST_F(AdminStoresTest, AddingAndDeletingEntries) {
    const std::string id = makeStore("Default");
    auto response = admin("POST", "/admin/qa", R"({"question":"  ","answer":"x"})");
    EXPECT_EQ(response.status, 400);
    EXPECT_EQ(json(response)["error"], "\"question\" must not be empty.");
    // A missing answer is a malformed body, whereas the blank question above is told apart with
    // its own message.
    EXPECT_EQ(json(admin("POST", "/admin/qa", R"({"question":"Why?"})"))["error"],
              "Body must be JSON with \"question\" and \"answer\".");
    EXPECT_EQ(admin("POST", "/admin/qa", R"({"question":"\n","answer":"x"})").status, 400);

    response = admin("POST", "/admin/qa", R"({"question":"Why?","answer":"Because."})");
    ASSERT_EQ(response.status, 200) << response.body;
    const std::string entry = json(response)["id"];
    // The answer names the store that was chosen, since the request did not.
    EXPECT_EQ(json(response)["projectId"], id);
    // This is the form the listing splits again: the question behind "Q: ", then the answer behind
    // "A: " on a new line.
    EXPECT_EQ(store.qaChunkText(entry), "Q: Why?\nA: Because.");

    // Either path deletes either kind, each answering an id it no longer finds in its words.
    const std::string doc = addDocument(id, "a.txt");
    const std::string second = json(admin("POST", "/admin/qa", R"({"question":"Who?","answer":"Us."})"))["id"];
    const std::string kept = addDocument(id, "b.txt");
    struct Case {
        std::string path, id, notFound;
    };
    // The first two cases cross the kinds, a document through the entry path and an entry through
    // the document path; the last two use the matching path. Each item is deleted once, so a case
    // does not rely on what another left.
    for (const Case& c : {Case{"/admin/qa/", doc, "No entry with this id."},
                          Case{"/admin/documents/", entry, "No document with this id."},
                          Case{"/admin/qa/", second, "No entry with this id."},
                          Case{"/admin/documents/", kept, "No document with this id."}}) {
        response = admin("DELETE", c.path + c.id);
        EXPECT_EQ(response.status, 200) << c.path << response.body;
        EXPECT_EQ(json(response)["deleted"], c.id);
        EXPECT_FALSE(APIServer::document(c.id)) << c.path;
        // The same request again finds nothing, and the wording follows the path, not the kind of
        // item: the document deleted through /admin/qa/ is reported as a missing entry.
        response = admin("DELETE", c.path + c.id);
        EXPECT_EQ(response.status, 404) << c.path;
        EXPECT_EQ(json(response)["error"], c.notFound);
    }
}

TEST_F(AdminStoresTest, ImportChecksAndOutcomes) {
    const std::string id = makeStore("Default");
    const std::string bad = R"({"error":"Body must be JSON with \"filename\", \"mimeType\" and Base64 \"data\"."})";
    // Three different mistakes get one message: data that is no Base64, a missing "mimeType", and
    // a body that is an array.
    for (const std::string body : {R"({"filename":"a.txt","mimeType":"text/plain","data":"===="})",
                                   R"({"filename":"a.txt","data":"aGk="})", "[]"}) {
        auto response = admin("POST", "/admin/documents", body);
        EXPECT_EQ(response.status, 400) << body;
        EXPECT_EQ(response.body, bad) << body;
    }
    // A well-formed body whose file has no bytes is told so, not as a body that lacks a field.
    for (const std::string body : {R"({"filename":"empty.txt","mimeType":"text/plain","data":""})",
                                   R"({"filename":"empty.txt","mimeType":"text/plain","data":" \r\n"})"}) {
        auto response = admin("POST", "/admin/documents", body);
        EXPECT_EQ(response.status, 400) << body;
        EXPECT_EQ(json(response)["error"], "The file is empty: \"data\" holds no bytes.") << body;
    }
    // The choice is matched with its case, so "Replace" is refused. The body is otherwise
    // complete, hence 422 and not 400.
    auto response = admin("POST", "/admin/documents",
                          R"({"filename":"a.txt","mimeType":"text/plain","data":"aGk=","onDuplicateName":"Replace"})");
    EXPECT_EQ(response.status, 422);
    EXPECT_EQ(json(response)["error"], "\"onDuplicateName\" must be \"skip\", \"replace\" or \"version\".");

    // Records each ingest call, which shows what reached the import and also that a refused
    // request did not get there.
    std::vector<std::tuple<std::string, std::string, std::optional<VersionConflictChoice>>> calls;
    KnowledgeBaseManager::ImportServices services;
    // Holds a reference to calls, so that list must outlive every request that may import. The
    // returned id carries the store's id, which lets the answer prove that the right store was
    // passed on.
    services.ingestData = [&](const std::string& filename, const std::string&, const std::string& data,
                              const std::string& projectId, const std::optional<VersionConflictChoice>& choice, bool) {
        calls.emplace_back(filename, data, choice);
        return std::tuple<std::string, int, KnowledgeBaseManager::IngestOutcome>(
            "DOC-" + projectId, 3, KnowledgeBaseManager::IngestOutcome::unchanged);
    };
    manager->useImportServices(services);
    // Entries from before this point would confuse the check on the log further down.
    LogManager::shared().clear();
    // Base64 broken into lines decodes as one piece.
    response =
        admin("POST", "/admin/documents",
              R"({"filename":"a.txt","mimeType":"text/plain","data":"aGVs\r\nbG8=","onDuplicateName":"version"})");
    ASSERT_EQ(response.status, 200) << response.body;
    // The id, the 3 chunks and the store come through from the ingest function, and its outcome
    // "unchanged" is answered as "skippedIdentical".
    EXPECT_EQ(json(response), nlohmann::json::parse(R"({"id":"DOC-)" + id + R"(","chunks":3,"projectId":")" + id +
                                                    R"(","outcome":"skippedIdentical"})"));
    ASSERT_EQ(calls.size(), 1u);
    // "aGVs" is "hel" and "bG8=" is "lo"; with the line break dropped they decode to "hello".
    EXPECT_EQ(std::get<1>(calls[0]), "hello");
    EXPECT_EQ(std::get<2>(calls[0]), VersionConflictChoice::version);
    // A skipped file is not logged as indexed.
    for (const auto& entry : LogManager::shared().entries()) EXPECT_NE(entry.message, "API admin: \"a.txt\" indexed.");
    response = admin("POST", "/admin/documents",
                     R"({"filename":"a.txt","mimeType":"text/plain","data":"aGk=","project":"Nowhere"})");
    EXPECT_EQ(response.status, 404);
    // The unknown store was refused before the ingest function was called, so the count stays at
    // one.
    EXPECT_EQ(calls.size(), 1u);
}

}  // namespace
}  // namespace kelvane
