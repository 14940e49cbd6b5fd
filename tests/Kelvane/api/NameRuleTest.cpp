// Every route that takes a name, tried with the one table of names: each name is refused with
// the same sentence or kept as the same name at every route; a shortened name still takes
// versions, and names one byte apart download under different names.
#include "KelvaneCore/services/GivenName.h"
#include "KelvaneCore/services/TextFolding.h"
#include "tests/support/StoredNames.h"
#include "KelvaneCore/services/TextEnds.h"
#include "platform/paths/AtomicFile.h"
#include "tests/Kelvane/api/AdminFixture.h"
#include "tests/support/NameInputs.h"
#include "tests/Kelvane/knowledge/BoundFolders.h"

#include <gmock/gmock.h>

#include <regex>
#include <set>

namespace kelvane {
namespace {

using testing::AdminFixture;
using testing::NameInput;
using testing::nameInputs;
using testing::writeFile;

// Fixture for tests that send names to the admin routes. Its two helpers build request text by
// hand: body() can place bytes in a member that the JSON library would not write, and base64()
// encodes the file content that an upload carries in its "data" member.
class NameRuleTest : public AdminFixture {
protected:
    //! The body `{member: given, ...rest}`; written by hand where JSON cannot carry the name.
    static std::string body(const std::string& member, const NameInput& input,
                            nlohmann::json rest = nlohmann::json::object()) {
        // A name that is valid UTF-8 goes through the library, which does the escaping. dump()
        // throws on a string that is not valid UTF-8, so such a name must not reach it.
        if (input.inJSON) {
            rest[member] = input.given;
            return rest.dump();
        }
        // The closing brace is taken off, the raw member appended and the brace put back. An empty
        // rest gives "{" and then the member with no comma; {"project":"S"} becomes
        // {"project":"S","filename":"..."}. The name is inserted without escaping, so a quote or
        // backslash in it would change the shape of the body.
        std::string text = rest.dump();
        text.pop_back();
        return text + (rest.empty() ? "" : ",") + "\"" + member + "\":\"" + input.given + "\"}";
    }
    // Takes three bytes at a time into a 24-bit number and reads four 6-bit digits from the top. A
    // last group of n bytes gives n + 1 digits, and the rest is "=". For "k" (0x6B) the digits are
    // 26 and 48, so the result is "aw==".
    static std::string base64(const std::string& text) {
        static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        for (std::size_t i = 0; i < text.size(); i += 3) {
            const std::size_t n = std::min<std::size_t>(3, text.size() - i);
            unsigned v = 0;
            // The cast to unsigned char matters: where char is signed, a byte above 0x7F would be
            // widened with ones and overwrite the bytes already in v. Missing bytes count as zero.
            for (std::size_t j = 0; j < 3; ++j) v = (v << 8) | (j < n ? static_cast<unsigned char>(text[i + j]) : 0u);
            for (std::size_t j = 0; j < 4; ++j) out += j <= n ? alphabet[(v >> (18 - 6 * j)) & 63] : '=';
        }
        return out;
    }
};

// Runs each route of the table against each name input, every time in a fresh store. The
// expectation comes from two sides: the input table says what is kept for the kind of name, and
// the rule itself is asked for its verdict. The route's answer and what the database then holds
// must agree with both.
TEST_F(NameRuleTest, EveryRouteGivesANameTheVerdictOfTheOneRule) {
    using givenname::NameKind;
    // What each route stores, read back from the database.
    struct Route {
        std::string name;
        // The JSON member that carries the name. It is also handed to the rule, whose refusal is
        // compared word for word with the route's error.
        std::string member;
        NameKind kind;
        // Prepares whatever the route needs in the given store, such as a document to rename, and
        // then sends the one request under test.
        std::function<testing::Response(const NameInput&, const std::string& store)> send;
        // Reads the name back after send. An empty optional means that nothing was stored, which
        // is what a refusal must lead to.
        std::function<std::optional<std::string>(const testing::Response&, const std::string& store)> stored;
        //! What a blank name does here instead of being refused (a note: it is removed).
        std::optional<std::optional<std::string>> blank = std::nullopt;
        //! Whether it may lie in a store kept in a folder on disk.
        bool onDisk = false;
        //! Whether a name without extension takes the document's (".txt" here).
        bool extended = false;
    };
    // Ignores the response, because the store starts empty: a refused upload leaves no document,
    // and one left by mistake would show up here. Zero or several documents both read as nothing
    // stored.
    auto onlyDocument = [this](const testing::Response&, const std::string& store) -> std::optional<std::string> {
        const auto documents = this->store.listDocuments(store, std::nullopt);
        if (documents.size() != 1) return std::nullopt;
        return documents[0].filename;
    };
    auto onlyFolder = [this](const testing::Response&, const std::string& store) -> std::optional<std::string> {
        const auto folders = this->store.listFolders(store);
        if (folders.size() != 1) return std::nullopt;
        return folders[0].name;
    };
    // Resolves tag ids through the list of all tags. If two of the ids match, the result is the
    // text "two tags", which then fails the comparison instead of hiding the second tag.
    auto tagsOf = [this](const std::vector<std::string>& ids) -> std::optional<std::string> {
        std::optional<std::string> out;
        for (const auto& tag : this->store.listTags())
            if (std::find(ids.begin(), ids.end(), tag.id) != ids.end()) {
                if (out) return std::string("two tags");
                out = tag.name;
            }
        return out;
    };
    // Gives each upload content of its own ("upload 1", "upload 2" and so on), so the outcome
    // depends on the name and not on bytes an earlier round already sent.
    int uploads = 0;
    // The lambdas capture locals of this test by reference, among them the counter and the readers
    // above, so the table must not outlive the test body.
    const std::vector<Route> routes = {
        {"upload", "filename", NameKind::document,
         [&](const NameInput& input, const std::string& store) {
             return admin("POST", "/admin/documents",
                          body("filename", input,
                               {{"mimeType", "text/plain"},
                                {"data", base64("upload " + std::to_string(++uploads))},
                                {"project", store}}));
         },
         onlyDocument, std::nullopt, true, true},
        {"document rename", "filename", NameKind::document,
         [&](const NameInput& input, const std::string& store) {
             // The document starts with a ".txt" name, which is why a new name without an
             // extension is expected to end in ".txt" as well.
             const std::string doc = addDocument(store, "start.txt");
             return admin("PATCH", "/admin/documents/" + doc, body("filename", input));
         },
         [this](const testing::Response& response, const std::string& store) -> std::optional<std::string> {
             const auto documents = this->store.listDocuments(store, std::nullopt);
             // The status has to be checked here, unlike for an upload: after a refused rename the
             // document is still there under "start.txt", and that would be read as a stored name.
             if (documents.size() != 1 || response.status != 200) return std::nullopt;
             return documents[0].filename;
         },
         std::nullopt, true, true},
        {"folder create", "name", NameKind::folder,
         [&](const NameInput& input, const std::string& store) {
             return admin("POST", "/admin/folders", body("name", input, {{"project", store}}));
         },
         onlyFolder, std::nullopt, true},
        {"folder rename", "name", NameKind::folder,
         [&](const NameInput& input, const std::string& store) {
             // The folder's id is built from the store's id, so it is new in every round and send
             // can address it without looking it up.
             this->store.createFolder(store, std::nullopt, kelvane::testing::folderName("Start"), "F-" + store,
                                      std::chrono::system_clock::now(), std::nullopt, std::nullopt, {}, std::nullopt);
             return admin("PATCH", "/admin/folders/F-" + store, body("name", input));
         },
         [this](const testing::Response& response, const std::string& store) -> std::optional<std::string> {
             const auto folders = this->store.listFolders(store);
             // A refused rename leaves the folder "Start" behind, so only a 200 counts as a stored
             // name.
             if (folders.size() != 1 || response.status != 200) return std::nullopt;
             return folders[0].name;
         },
         std::nullopt, true},
        {"store create", "name", NameKind::store,
         [&](const NameInput& input, const std::string&) {
             // Does not use the store prepared for the round, since this route makes one itself.
             // The reader therefore takes the new store's id from the response.
             return admin("POST", "/admin/projects", body("name", input));
         },
         [this](const testing::Response& response, const std::string&) -> std::optional<std::string> {
             if (response.status != 200) return std::nullopt;
             auto project = this->store.project(json(response)["id"].get<std::string>());
             if (!project) return std::nullopt;
             return project->name;
         }},
        {"store rename", "name", NameKind::store,
         [&](const NameInput& input, const std::string& store) {
             return admin("PATCH", "/admin/projects/" + store, body("name", input));
         },
         [this](const testing::Response& response, const std::string& store) -> std::optional<std::string> {
             // The store exists before the request and has a name either way, so the status alone
             // tells a kept name from a refused one.
             if (response.status != 200) return std::nullopt;
             return this->store.project(store)->name;
         }},
        {"document tags", "tags", NameKind::tag,
         [&](const NameInput& input, const std::string& store) {
             const std::string doc = addDocument(store, "tagged.txt");
             // No further members are passed, so the first colon in the text is the one after
             // "tags", even if the name holds colons too.
             std::string text = body("tags", input);
             // One tag in a list: the member's value in brackets.
             const auto colon = text.find(':');
             // Wraps the value in brackets without parsing it, so that raw bytes survive.
             // {"tags":"Rent"} is 15 characters with the colon at 7; the 6 characters from
             // position 8 are the quoted value, the old closing brace is dropped, and the result
             // is {"tags":["Rent"]}.
             text = text.substr(0, colon + 1) + "[" + text.substr(colon + 1, text.size() - colon - 2) + "]}";
             return admin("POST", "/admin/documents/" + doc + "/tags", text);
         },
         [&, this](const testing::Response& response, const std::string& store) -> std::optional<std::string> {
             if (response.status != 200) return std::nullopt;
             const auto documents = this->store.listDocuments(store, std::nullopt);
             const auto tags = this->store.tagsByDocument(store);
             const auto it = tags.find(documents.at(0).id);
             if (it == tags.end() || it->second.empty()) return std::nullopt;
             // One tag was sent, so a second on the document is an error. It is returned as a text
             // that matches no expected name.
             if (it->second.size() > 1) return std::string("two tags");
             return it->second[0].name;
         }},
        {"folder tags", "tags", NameKind::tag,
         [&](const NameInput& input, const std::string& store) {
             this->store.createFolder(store, std::nullopt, kelvane::testing::folderName("Tagged"), "T-" + store,
                                      std::chrono::system_clock::now(), std::nullopt, std::nullopt, {}, std::nullopt);
             std::string text = body("tags", input);
             const auto colon = text.find(':');
             text = text.substr(0, colon + 1) + "[" + text.substr(colon + 1, text.size() - colon - 2) + "]}";
             return admin("POST", "/admin/folders/T-" + store + "/tags", text);
         },
         [&, this](const testing::Response& response, const std::string& store) -> std::optional<std::string> {
             if (response.status != 200) return std::nullopt;
             // A folder carries only the ids of its tags, so their names are looked up in the list
             // of all tags.
             return tagsOf(this->store.listFolders(store).at(0).tagIds);
         }},
        {"question", "question", NameKind::question,
         [&](const NameInput& input, const std::string& store) {
             // The question is read back as the filename of the single document that the entry
             // makes in the store, which is why the document reader serves this route too.
             return admin("POST", "/admin/qa", body("question", input, {{"answer", "Yes."}, {"project", store}}));
         },
         onlyDocument},
        {"answer", "answer", NameKind::answer,
         [&](const NameInput& input, const std::string& store) {
             return admin("POST", "/admin/qa", body("answer", input, {{"question", "Who?"}, {"project", store}}));
         },
         [this](const testing::Response& response, const std::string& store) -> std::optional<std::string> {
             if (response.status != 200) return std::nullopt;
             const auto documents = this->store.listDocuments(store, std::nullopt);
             if (documents.size() != 1) return std::nullopt;
             // The stored text holds the question first and the answer behind a line that starts
             // with "A: ". The fixed question "Who?" cannot contain that marker, so the first
             // match is the right one, and the 4 skips the newline, the letter, the colon and the
             // space.
             const std::string text = this->store.qaChunkText(documents[0].id).value_or("");
             return text.substr(text.find("\nA: ") + 4);
         }},
        {"note", "text", NameKind::note,
         [&](const NameInput& input, const std::string& store) {
             const std::string doc = addDocument(store, "noted.txt");
             return admin("POST", "/admin/documents/" + doc + "/note", body("text", input));
         },
         [this](const testing::Response& response, const std::string& store) -> std::optional<std::string> {
             if (response.status != 200) return std::nullopt;
             const auto documents = this->store.listDocuments(store, std::nullopt);
             const auto notes = this->store.notesByDocument(store);
             const auto it = notes.find(documents.at(0).id);
             // No entry for the document means it has no note. That is the expected result for a
             // blank text, which is accepted with 200, as well as for a refused one.
             if (it == notes.end()) return std::nullopt;
             return it->second;
         },
         std::optional<std::string>()},
        {"smart folder", "name", NameKind::smartFolder,
         [&](const NameInput& input, const std::string& store) {
             return admin("POST", "/admin/smart-searches", body("name", input, {{"query", "tax"}, {"project", store}}));
         },
         [this](const testing::Response&, const std::string& store) -> std::optional<std::string> {
             const auto searches = this->store.listSmartSearches(store);
             if (searches.size() != 1) return std::nullopt;
             return searches[0].name;
         }},
        {"chat create", "title", NameKind::chat,
         [&](const NameInput& input, const std::string& store) {
             return admin("POST", "/admin/chats", body("title", input, {{"project", store}}));
         },
         [this](const testing::Response& response, const std::string& store) -> std::optional<std::string> {
             const auto sessions = this->store.listSessions(store);
             if (sessions.size() != 1 || response.status != 200) return std::nullopt;
             return sessions[0].title;
         },
         std::optional<std::string>("New Chat")},
        {"chat rename", "title", NameKind::chat,
         [&](const NameInput& input, const std::string& store) {
             // The chat is put in the store directly under a known id, so the rename is the only
             // request of the round. A refusal leaves the title "Start", hence the status check in
             // the reader.
             this->store.createSession("C-" + store, store, "Start", std::nullopt);
             return admin("PATCH", "/admin/chats/C-" + store, body("title", input));
         },
         [this](const testing::Response& response, const std::string& store) -> std::optional<std::string> {
             const auto sessions = this->store.listSessions(store);
             if (sessions.size() != 1 || response.status != 200) return std::nullopt;
             return sessions[0].title;
         }},
    };
    // This hook and the folder watcher below are static, so they apply to the whole process and
    // not to one server object. Both are set back to null at the end; the watcher is a local, and
    // a pointer to it would outlive it.
    APIServer::useAdminChatStore(chat.get());
    // Stores whose id is in it are kept in a folder on disk.
    testing::BoundFolders watcher;
    APIServer::useAdminFolderWatcher(&watcher);

    int stores = 0;
    // The second pass repeats the table for stores bound to a folder on disk, where the rule is
    // stricter. Only the upload, the document rename and the two folder routes take part in it.
    for (const bool bound : {false, true}) {
        for (const auto& route : routes) {
            if (bound && !route.onDisk) continue;
            for (const auto& input : nameInputs()) {
                SCOPED_TRACE(route.name + (bound ? " in a bound store" : "") + " \xC2\xB7 " + input.label);
                // A new store for every combination is what lets the readers demand exactly one
                // row. The running number keeps the store names apart.
                const std::string projectId = makeStore("Store " + std::to_string(++stores));
                if (bound) {
                    // The store is bound, and its folder made, before the request goes out, so
                    // that the route already sees a bound store when it judges the name.
                    watcher.bound[projectId] = home.path() / ("bound " + std::to_string(stores));
                    std::filesystem::create_directories(watcher.bound[projectId]);
                }
                const auto response = route.send(input, projectId);
                const auto stored = route.stored(response, projectId);
                // A tag is one entry of a list: the route names a blank one as such.
                const auto verdict = route.kind == NameKind::tag
                                         ? APIServer::judgeListedName(input.given, route.member, route.kind)
                                         : givenname::judge(input.given, route.member, route.kind, bound);
                // The expected name comes from the input table, not from the verdict, so a mistake
                // in the rule cannot confirm itself. An empty optional means the name is refused.
                std::optional<std::string> kept = input.keptAs(route.kind);
                // A name marked as hidden on disk is kept in an ordinary store but refused in a
                // bound one.
                if (bound && input.hiddenOnDisk) kept.reset();
                // The search starts at position 1, so a leading dot does not count as the start of
                // an extension: "Rent" becomes "Rent.txt" and ".env" becomes ".env.txt", while
                // "a.b" stays as it is.
                if (kept && route.extended && kept->find('.', 1) == std::string::npos) *kept += ".txt";
                if (!input.inJSON) {
                    // No JSON carries it: the body is refused as one, and nothing is written.
                    EXPECT_EQ(response.status, 400) << response.body;
                    EXPECT_NE(stored, input.kept);
                } else if (!kept && route.blank && givenname::isBlank(input.given)) {
                    // This branch has to come before the general refusal, because a blank name has
                    // no kept form either and would be expected to fail there.
                    EXPECT_EQ(response.status, 200) << response.body;
                    // The field is an optional inside an optional: the outer one says that the
                    // route accepts a blank name, the inner one what is stored then. For a note
                    // that is nothing, for a new chat the title "New Chat".
                    EXPECT_EQ(stored, *route.blank);
                } else if (!kept) {
                    EXPECT_TRUE(verdict.refused());
                    EXPECT_EQ(response.status, 400) << response.body;
                    // The sentence must be exactly the rule's own, which is what shows that the
                    // route has no wording of its own.
                    EXPECT_EQ(json(response)["error"], verdict.refusal);
                    EXPECT_EQ(stored, std::nullopt) << "nothing is written";
                } else if (route.kind == NameKind::tag && stored &&
                           verdict.outcome == givenname::Verdict::Outcome::shortened) {
                    // A tag past the limit: its start, whole characters, and the mark of its
                    // whole text that keeps it apart from tags differing further on.
                    EXPECT_EQ(response.status, 200) << response.body.substr(0, 300);
                    EXPECT_LE(stored->size(), givenname::maximumBytes);
                    // An assertion and not an expectation, because the next line subtracts 8 from
                    // the length and would wrap around on a shorter name. Those 8 bytes are the
                    // space, the tilde and six hexadecimal digits.
                    ASSERT_TRUE(std::regex_search(*stored, std::regex(" ~[0-9a-f]{6}$"))) << *stored;
                    const std::string stem = stored->substr(0, stored->size() - 8);
                    // rfind with position 0 can match only at the very start, so this is a test
                    // for a prefix.
                    EXPECT_EQ(kept->rfind(stem, 0), 0u) << "a start the cut of the other names shares";
                    // Keeps the cut from taking too much: with its 8 bytes of mark, the stored tag
                    // must come within 16 bytes of the limit. That leaves room to step back to the
                    // start of a character.
                    EXPECT_GE(stem.size() + 16, givenname::maximumBytes - 8);
                    EXPECT_EQ(*stored, verdict.name);
                } else if (route.kind == NameKind::tag && stored) {
                    // The tags are one list: a tag one with an earlier input's by canonical
                    // equivalence or by case is that tag, under its first spelling.
                    EXPECT_EQ(response.status, 200) << response.body.substr(0, 300);
                    // Both sides go through the same two foldings, the conflict key first and then
                    // lower case. If "Miete" was stored by an earlier round, the input "miete" is
                    // satisfied by it.
                    EXPECT_EQ(textFolding::lowercased(givenname::conflictKey(*stored)),
                              textFolding::lowercased(givenname::conflictKey(*kept)));
                } else {
                    // A tag of which nothing was stored also ends up here, since both tag branches
                    // need a stored value, and it fails the comparison below.
                    EXPECT_EQ(response.status, 200) << response.body.substr(0, 300);
                    EXPECT_EQ(stored, kept);
                }
            }
        }
    }
    APIServer::useAdminFolderWatcher(nullptr);
    APIServer::useAdminChatStore(nullptr);
}

// Two canonically equivalent spellings of one name are one name in a folder, in either order:
// an upload meets the document of the other spelling, a rename and a sibling folder are
// refused, a store is found by either; each is stored as given, in a store kept in a folder
// too.
TEST_F(NameRuleTest, CanonicallyEquivalentNamesAreOneNameInAFolder) {
    // Each pair of spellings runs four times: either spelling first, in an ordinary store and in a
    // bound one. Every run has its own store, so one pair cannot meet the names of another.
    testing::BoundFolders watcher;
    APIServer::useAdminFolderWatcher(&watcher);
    int stores = 0;
    for (const auto& row : testing::equivalentSpellings()) {
        for (const bool swapped : {false, true}) {
            for (const bool bound : {false, true}) {
                const std::string& first = swapped ? row.other : row.one;
                const std::string& second = swapped ? row.one : row.other;
                SCOPED_TRACE(row.label + (swapped ? ", the other first" : "") + (bound ? " in a bound store" : ""));
                const std::string projectId = makeStore("Spellings " + std::to_string(++stores));
                if (bound) {
                    watcher.bound[projectId] = home.path() / ("spellings " + std::to_string(stores));
                    std::filesystem::create_directories(watcher.bound[projectId]);
                }
                // The content differs at each call, so an upload that is recognised as a duplicate
                // can only have been recognised by its name.
                auto upload = [&](const std::string& name, const std::string& data, const std::string& onName) {
                    return admin("POST", "/admin/documents",
                                 nlohmann::json{{"filename", name},
                                                {"mimeType", "text/plain"},
                                                {"data", base64(data)},
                                                {"project", projectId},
                                                {"onDuplicateName", onName}}
                                     .dump());
                };
                auto response = upload(first, "The first one.", "skip");
                ASSERT_EQ(response.status, 200) << response.body;
                response = upload(second, "The second one.", "skip");
                ASSERT_EQ(response.status, 200) << response.body;
                // The answer is still 200 when the upload is skipped, so the outcome member is
                // what tells a skip from a stored document.
                EXPECT_EQ(json(response)["outcome"], "skippedName");
                response = upload(second, "The third one.", "replace");
                ASSERT_EQ(response.status, 200) << response.body;
                EXPECT_EQ(json(response)["outcome"], "replaced");
                const auto documents = store.listDocuments(projectId, std::nullopt);
                ASSERT_EQ(documents.size(), 1u);
                // Either spelling is accepted after the replacement, but it must match one of them
                // byte for byte. A normalised third form would fail.
                EXPECT_TRUE(documents[0].filename == first || documents[0].filename == second)
                    << "stored as given: " << documents[0].filename;

                const std::string other = addDocument(projectId, "other.txt");
                // Tries to rename a second document to a name whose other spelling may already be
                // in the folder. The refusal must also leave the old name in place, which the
                // check after it reads from the database.
                response = admin("PATCH", "/admin/documents/" + other, nlohmann::json{{"filename", second}}.dump());
                EXPECT_NE(response.status, 200) << response.body;
                EXPECT_EQ(store.document(other)->filename, "other.txt");

                // Drops the last four bytes, the length of an extension such as ".txt", to get
                // folder names from the document names. Both spellings in the table therefore have
                // to end in one of that length.
                const std::string folderFirst = first.substr(0, first.size() - 4);
                const std::string folderSecond = second.substr(0, second.size() - 4);
                response = admin("POST", "/admin/folders",
                                 nlohmann::json{{"name", folderFirst}, {"project", projectId}}.dump());
                ASSERT_EQ(response.status, 200) << response.body;
                response = admin("POST", "/admin/folders",
                                 nlohmann::json{{"name", folderSecond}, {"project", projectId}}.dump());
                EXPECT_NE(response.status, 200) << response.body;
                // The refused folder must not have been written, and the existing one keeps the
                // spelling it was made with.
                EXPECT_EQ(store.listFolders(projectId).size(), 1u);
                EXPECT_EQ(store.listFolders(projectId).at(0).name, folderFirst);
            }
        }
    }
    // A store is named by any spelling of its name.
    const std::string named = makeStore("\u212Aelvin");
    // The store's name starts with U+212A, the Kelvin sign, which Unicode defines as canonically
    // equivalent to the plain letter K. The request writes it with the plain K, so a comparison
    // byte by byte would not find the store.
    auto response = admin(
        "POST", "/admin/documents",
        nlohmann::json{{"filename", "k.txt"}, {"mimeType", "text/plain"}, {"data", base64("k")}, {"project", "Kelvin"}}
            .dump());
    ASSERT_EQ(response.status, 200) << response.body;
    EXPECT_EQ(store.listDocuments(named, std::nullopt).size(), 1u);
    APIServer::useAdminFolderWatcher(nullptr);
}

// Two tags that differ only past the cut are two tags, on a document and on a folder; the same
// long tag given again, in another case too, is its one tag.
TEST_F(NameRuleTest, TagsOneOnlyAfterTheCutStayTwo) {
    // The stem is 308 bytes long, 8 for "Projekt " and 300 for the letters, which is past the
    // limit. The endings that tell the tags apart are therefore cut off entirely.
    const std::string stem = "Projekt " + std::string(300, 't');
    const std::string projectId = makeStore("Cut tags");
    const std::string doc = addDocument(projectId, "tagged.txt");
    const std::string other = addDocument(projectId, "other.txt");
    store.createFolder(projectId, std::nullopt, kelvane::testing::folderName("Tagged"), "F-cut",
                       std::chrono::system_clock::now(), std::nullopt, std::nullopt, {}, std::nullopt);
    // The three targets share one list of tags. The first creates both tags, and the folder and
    // the second document must then find those two again, not add their own.
    const std::vector<std::string> paths = {"/admin/documents/" + doc + "/tags", "/admin/folders/F-cut/tags",
                                            "/admin/documents/" + other + "/tags"};
    for (const auto& path : paths) {
        SCOPED_TRACE(path);
        // Three tags are sent, but " ALPHA" differs from " Alpha" only in case and has to lead to
        // the same tag, so two remain.
        for (const char* tail : {" Alpha", " Beta", " ALPHA"}) {
            const auto response = admin("POST", path, nlohmann::json{{"tags", {stem + tail}}}.dump());
            ASSERT_EQ(response.status, 200) << response.body.substr(0, 300);
        }
        const auto tags = store.listTags();
        // Must stop the test on failure, since both entries are accessed by index below.
        ASSERT_EQ(tags.size(), 2u) << "Alpha and Beta, whatever took them";
        for (const auto& tag : tags) {
            EXPECT_LE(tag.name.size(), givenname::maximumBytes);
            EXPECT_EQ(tag.name.rfind(stem.substr(0, 200), 0), 0u) << tag.name;
        }
        EXPECT_NE(tags[0].name, tags[1].name);
    }
    // Asks the route as well as the database: the document that was given three tags must list
    // two.
    const auto tagged = admin("GET", "/admin/documents/" + other + "/tags");
    ASSERT_EQ(tagged.status, 200);
    EXPECT_EQ(json(tagged)["tags"].size(), 2u) << tagged.body.substr(0, 300);
}

// Follows one document through a rename that is cut, a new version and a return to the old one.
// Each step has to find the stored file under the shortened name.
TEST_F(NameRuleTest, AShortenedRenameStillTakesAVersionAndAnActivation) {
    const std::string projectId = makeStore("Default");
    const std::string doc = addDocument(projectId, "Notes.txt", KBSourceType::document, "old content");
    // Puts a file with the same content as the document at its storage path, so that there are
    // bytes to go back to when the first version is activated.
    writeFile(files.storedFileURL(doc, "Notes.txt"), "old content");

    auto response =
        admin("PATCH", "/admin/documents/" + doc, nlohmann::json{{"filename", std::string(300, 'N') + ".txt"}}.dump());
    ASSERT_EQ(response.status, 200) << response.body.substr(0, 300);
    const std::string name = json(response)["filename"];
    // The cut is taken from the stem and the extension stays: 304 bytes come in, and 251 letters
    // plus the 4 of ".txt" make 255.
    EXPECT_EQ(name, std::string(251, 'N') + ".txt");

    response = admin("POST", "/admin/documents/" + doc + "/versions", R"({"data":"bmV3IGNvbnRlbnQ="})");
    ASSERT_EQ(response.status, 200) << response.body.substr(0, 300);
    auto rows = store.versions(doc);
    ASSERT_EQ(rows.size(), 2u);
    // The order of the rows is not relied on. The upload has made the new version active, so the
    // older one is the row that is not.
    const std::string older = rows[0].isActive ? rows[1].id : rows[0].id;
    // The path is built from the name the server returned, not from the one that was sent, so this
    // shows that the version was written where the shortened name points.
    EXPECT_EQ(platform::AtomicFile::read(files.storedFileURL(doc, name)), "new content");

    response = admin("POST", "/admin/documents/" + doc + "/versions/" + older + "/activate");
    ASSERT_EQ(response.status, 200) << response.body.substr(0, 300);
    response = admin("GET", "/admin/documents/" + doc + "/content");
    ASSERT_EQ(response.status, 200);
    // The old bytes must come back through the download route, which proves that activation
    // changed the content served and not just a flag.
    EXPECT_EQ(response.body, "old content");
    EXPECT_LE(response.headers["content-disposition"].size(), 1024u);
}

TEST_F(NameRuleTest, NamesOneByteApartDownloadUnderTwoNamesAndALongOneInASmallHeader) {
    const std::string projectId = makeStore("Default");
    std::map<std::string, std::string> disposition;
    // The last one was stored before names were shortened.
    for (const std::string& name :
         std::vector<std::string>{"r\xE8gle.txt", "r\xE9gle.txt", std::string(150000, 'N') + ".txt"}) {
        const std::string doc = addDocument(projectId, name);
        // The file is written at the path for "x.txt" and not for the document's own name, which
        // in the last round is 150004 bytes long. The download still has to find it.
        writeFile(files.storedFileURL(doc, "x.txt"), "text");
        auto response = admin("GET", "/admin/documents/" + doc + "/content");
        ASSERT_EQ(response.status, 200) << response.body;
        disposition[name] = response.headers["content-disposition"];
        // The bound holds for the long name too, so the header must carry a shortened form of it,
        // not the 150004 bytes.
        EXPECT_LE(disposition[name].size(), 1024u);
    }
    // What curl -OJ saves under: the plain name; what a browser saves under: the UTF-8 one.
    EXPECT_THAT(disposition["r\xE8gle.txt"], ::testing::HasSubstr("filename=\"r_E8gle.txt\""));
    // The byte that is not valid UTF-8 is written as an underscore and its two hexadecimal digits,
    // so 0xE8 and 0xE9 stay distinct. A single replacement character for both would make the two
    // files overwrite each other.
    EXPECT_THAT(disposition["r\xE9gle.txt"], ::testing::HasSubstr("filename=\"r_E9gle.txt\""));
    // The byte is first shown as "%E8", and then the percent sign is itself encoded as "%25". A
    // browser that decodes the header once saves the file as "r%E8gle.txt", the same form the
    // listing uses.
    EXPECT_THAT(disposition["r\xE8gle.txt"], ::testing::HasSubstr("filename*=UTF-8''r%25E8gle.txt"));
    EXPECT_THAT(disposition["r\xE9gle.txt"], ::testing::HasSubstr("filename*=UTF-8''r%25E9gle.txt"));
    // The listing shows them apart too.
    const auto listed = json(admin("GET", "/admin/documents?project=" + projectId));
    // Collected in a set, because the check concerns only which names are listed and not their
    // order.
    std::set<std::string> names;
    for (const auto& row : listed["documents"]) names.insert(row["filename"].get<std::string>());
    EXPECT_TRUE(names.count("r%E8gle.txt") && names.count("r%E9gle.txt")) << listed.dump();
}

// Checks how a download gets its type and its saved name from three sources: the document's name,
// the extension of the stored file and the first bytes. Each case sets all three, so that they can
// contradict each other.
TEST_F(NameRuleTest, ADownloadIsTypedByItsNameItsStoredFileAndItsBytes) {
    const std::string projectId = makeStore("Default");
    struct Case {
        std::string name, stored, bytes, type, savedAs;
    };
    // A known extension in the name wins: "letter.txt" stays text although its bytes begin like a
    // PDF. Without one, the stored file and the bytes decide, so "NOTES" in an "x.pdf" that holds
    // text is saved as "NOTES.txt", while "scan" with PDF bytes becomes "scan.pdf". A leading dot
    // is no extension, hence ".txt.txt". Bytes that fit no type keep the bare name.
    const std::vector<Case> cases = {
        // A stored copy of a name without extension is kept as ".pdf" whatever it holds.
        {"NOTES", "x.pdf", "Shopping: bread, milk.", "text/plain; charset=utf-8", "NOTES.txt"},
        {" x ", "x.pdf", "plain text", "text/plain; charset=utf-8", " x .txt"},
        {".txt", "x.pdf", "dot text", "text/plain; charset=utf-8", ".txt.txt"},
        {"scan", "x.pdf", "%PDF-1.4\n%\xE2\xE3\n", "application/pdf", "scan.pdf"},
        {"blob", "x.pdf", std::string("\x00\x01\x02", 3), "application/octet-stream", "blob"},
        {"Parking closed", "x.eml", "Subject: Parking closed\r\n\r\nHello", "message/rfc822", "Parking closed.eml"},
        // An extension no type knows is bytes, whatever they hold.
        {"report.v2", "x.v2", "version two", "application/octet-stream", "report.v2"},
        {"letter.txt", "x.txt", "%PDF-1.4 in a text", "text/plain; charset=utf-8", "letter.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string doc = addDocument(projectId, c.name);
        writeFile(files.storedFileURL(doc, c.stored), c.bytes);
        auto response = admin("GET", "/admin/documents/" + doc + "/content");
        ASSERT_EQ(response.status, 200) << response.body;
        EXPECT_EQ(response.headers["content-type"], c.type);
        // The expected header is built with the program's own function, so this compares only the
        // name that was chosen. The form of the header is checked in the test before.
        EXPECT_EQ(response.headers["content-disposition"], givenname::attachmentDisposition(c.savedAs));
        // The content is sent unchanged whatever type was found. One case starts with a zero byte,
        // which is why its string is built with an explicit length.
        EXPECT_EQ(response.body, c.bytes);
    }
}

}  // namespace
}  // namespace kelvane
