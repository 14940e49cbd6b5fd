// Every admin route that writes, on a database that takes no write (a full disk): the answer
// is a failure whose sentence says the disk is full, and every row, and the calendar entry of
// the document's deadline, stay as they were.
#include "Kelvane/knowledge/DeadlineService.h"
#include "tests/Kelvane/api/AdminFixture.h"

#include <gmock/gmock.h>

#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <set>

namespace kelvane {
namespace {

using namespace kelvane::testing;

//! A calendar that keeps its entries in memory.
class KeptCalendar final : public DeadlineService {
public:
    // Taken by save, remove and held alike, so the calendar may be written from one thread while
    // the test reads it from another.
    std::mutex mutex;
    // Keyed by document id, so a second save for the same document leaves one entry. Kind and date
    // are not kept: the set tells which documents have an entry, not what it says.
    std::set<std::string> entries;
    // The entry id is derived from the document id alone, so saving "A" twice returns "entry-A"
    // both times.
    std::string save(const KBDeadline& deadline, const std::string&, const std::optional<std::string>&) override {
        std::lock_guard lock(mutex);
        entries.insert(deadline.docId);
        return "entry-" + deadline.docId;
    }
    void remove(const KBDeadline& deadline) override {
        std::lock_guard lock(mutex);
        entries.erase(deadline.docId);
    }
    // Returns a copy made under the lock, so the caller can compare it without holding the mutex.
    std::set<std::string> held() {
        std::lock_guard lock(mutex);
        return entries;
    }
};

// The length comes from size(), not from a terminator, so text with zero bytes is encoded whole.
std::string base64(const std::string& bytes) {
    return base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// The tests share one pattern: build real rows through the admin routes, keep a copy of the state,
// make writes fail, send requests and compare with the copy.
class FullDiskTest : public AdminFixture {
protected:
    // Handed to the manager by address in SetUp, so the tests read the same object that the routes
    // write to.
    KeptCalendar calendar;

    void SetUp() override {
        AdminFixture::SetUp();
        KnowledgeBaseManager::DocumentServices services;
        services.deadlines = &calendar;
        manager->useDocumentServices(services);
    }

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failed
    // request the test therefore goes on, with an empty id if the answer holds none.
    std::string idOf(const Response& response) {
        EXPECT_EQ(response.status, 200) << response.body;
        return json(response).value("id", "");
    }

    std::vector<std::string> tables() {
        auto db = sql::Db::open(store.dataFolder() / "KnowledgeBase.sqlite");
        std::vector<std::string> names;
        // Virtual tables are left out because their SQL starts with CREATE VIRTUAL TABLE and
        // SQLite allows no triggers on them; the kb_fts_ tables go by name. Leaving out
        // api_requests means that it stays writable and that its rows are not compared. The fixed
        // order makes two results of rows() comparable as plain strings.
        sql::Statement query(db.get(),
                             "SELECT name FROM sqlite_master WHERE type = 'table' AND sql LIKE 'CREATE TABLE%' "
                             "AND name NOT LIKE 'sqlite_%' AND name NOT LIKE 'kb_fts_%' AND name != 'api_requests' "
                             "ORDER BY name");
        while (query.step()) names.push_back(query.text(0));
        return names;
    }

    //! Every row of every table, as text.
    std::string rows() {
        // A connection of its own sees committed data only, so a change that a route rolled back
        // does not show up here.
        auto db = sql::Db::open(store.dataFolder() / "KnowledgeBase.sqlite");
        // Waits up to 30 seconds for a lock held by another connection instead of failing at once
        // as busy.
        db.exec("PRAGMA busy_timeout = 30000");
        std::string out;
        for (const auto& table : tables()) {
            // Builds one SQL expression per table: columns id and name become quote("id") || ','
            // || quote("name"). quote() keeps NULL, 1 and '1' apart; without it a single NULL
            // would turn the whole joined row into NULL and hide the other columns.
            std::string columns;
            sql::Statement info(db.get(), "SELECT name FROM pragma_table_info('" + table + "')");
            while (info.step())
                columns += (columns.empty() ? "quote(\"" : " || ',' || quote(\"") + info.text(0) + "\")";
            // Sorting by the joined text makes the result independent of the order in which SQLite
            // stores or finds the rows.
            sql::Statement all(db.get(), "SELECT " + columns + " FROM \"" + table + "\" ORDER BY 1");
            // The table's name is written even when it has no rows, so each row in the text can be
            // told to belong to its table.
            out += table + ":\n";
            while (all.step()) out += all.text(0) + "\n";
        }
        return out;
    }

    //! Every write to the database from now on fails as on a full disk.
    void fillTheDisk() {
        // RAISE reports a constraint error that carries SQLite's own wording for a full disk, so a
        // route can recognise the case by the text alone. The triggers fire once per affected row:
        // a statement that matches no row still succeeds, which is why the targets must exist
        // beforehand. Call this after the set-up, as the listed tables take no more changes from
        // here on.
        for (const auto& table : tables())
            for (const char* change : {"INSERT", "UPDATE", "DELETE"})
                execSQL(std::string("CREATE TRIGGER \"full_") + change + "_" + table + "\" BEFORE " + change +
                        " ON \"" + table + "\" BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
    }
};

TEST_F(FullDiskTest, EveryWriteSaysTheDiskIsFullAndChangesNothing) {
    const std::string project = makeStore("Full", false);
    const auto document = [&](const std::string& name, const std::string& text) {
        return idOf(admin(
            "POST", "/admin/documents",
            nlohmann::json{{"filename", name}, {"mimeType", "text/plain"}, {"data", base64(text)}, {"project", project}}
                .dump()));
    };
    // The first document gets versions, a tag, a deadline and a note. The second stays bare: it is
    // the target of a delete, of a replacement by name and of a first deadline.
    const std::string doc = document("letter.txt", "The kvfirst words of the letter.");
    const std::string other = document("other.txt", "The kvother words.");
    ASSERT_EQ(admin("POST", "/admin/documents/" + doc + "/versions",
                    nlohmann::json{{"data", base64("The kvsecond words of the letter.")}}.dump())
                  .status,
              200);
    // Uploading the second version made the first one inactive; its id is what the activate and
    // delete routes for versions need.
    std::string earlier;
    for (const auto& version : store.versions(doc))
        if (!version.isActive) earlier = version.id;
    // With an empty id the targets below would read "/versions//activate" and test a different
    // path.
    ASSERT_FALSE(earlier.empty());
    const std::string folder =
        idOf(admin("POST", "/admin/folders", nlohmann::json{{"name", "Letters"}, {"project", project}}.dump()));
    const std::string chat = idOf(admin("POST", "/admin/chats", nlohmann::json{{"project", project}}.dump()));
    const std::string qa = idOf(admin(
        "POST", "/admin/qa", nlohmann::json{{"question", "Who?"}, {"answer", "Us."}, {"project", project}}.dump()));
    const std::string smart =
        idOf(admin("POST", "/admin/smart-searches",
                   nlohmann::json{{"name", "Words"}, {"query", "words"}, {"project", project}}.dump()));
    ASSERT_EQ(admin("POST", "/admin/documents/" + doc + "/tags", R"({"tags":["Kept"]})").status, 200);
    ASSERT_EQ(admin("PUT", "/admin/documents/" + doc + "/deadline", R"({"kind":"event","date":"2027-03-01"})").status,
              200);
    ASSERT_EQ(admin("PUT", "/admin/documents/" + doc + "/note", R"({"text":"A note."})").status, 200);
    // Taken after the last set-up request and before the triggers, so it is the one state that all
    // requests below are measured against.
    const std::string held = rows();
    // The second document has no entry yet, so a deadline wrongly passed on for it would show as a
    // second id.
    ASSERT_EQ(calendar.held(), std::set<std::string>{doc});
    fillTheDisk();

    struct Row {
        std::string method;
        std::string target;
        std::string body;
    };
    const std::string d = "/admin/documents/" + doc;
    // The requests do not build on each other. Since each must leave everything as it was, the
    // project deleted in the third row still exists for the rows after it.
    const std::vector<Row> writes = {
        {"POST", "/admin/projects", R"({"name":"Another"})"},
        {"PATCH", "/admin/projects/" + project, R"({"name":"Renamed"})"},
        {"DELETE", "/admin/projects/" + project, ""},
        {"POST", "/admin/documents",
         nlohmann::json{
             {"filename", "new.txt"}, {"mimeType", "text/plain"}, {"data", base64("kvnew")}, {"project", project}}
             .dump()},
        {"POST", "/admin/documents",
         nlohmann::json{{"filename", "other.txt"},
                        {"mimeType", "text/plain"},
                        {"data", base64("kvreplaced")},
                        {"project", project},
                        {"onDuplicateName", "replace"}}
             .dump()},
        {"PATCH", d, R"({"filename":"renamed.txt"})"},
        {"PATCH", d, nlohmann::json{{"folderId", folder}}.dump()},
        {"DELETE", "/admin/documents/" + other, ""},
        {"POST", d + "/versions", nlohmann::json{{"data", base64("The kvthird words.")}}.dump()},
        {"POST", d + "/versions/" + earlier + "/activate", ""},
        {"DELETE", d + "/versions/" + earlier, ""},
        {"POST", d + "/tags", R"({"tags":["New"]})"},
        {"DELETE", d + "/tags/Kept", ""},
        {"DELETE", "/admin/tags/Kept", ""},
        {"PUT", d + "/deadline", R"({"kind":"event","date":"2027-04-01"})"},
        {"POST", "/admin/documents/" + other + "/deadline", R"({"kind":"reminder","date":"2027-04-01"})"},
        {"DELETE", d + "/deadline", ""},
        {"PUT", d + "/note", R"({"text":"Another note."})"},
        {"POST", d + "/note", R"({"text":"More."})"},
        {"DELETE", d + "/note", ""},
        {"POST", "/admin/folders", nlohmann::json{{"name", "Bills"}, {"project", project}}.dump()},
        {"PATCH", "/admin/folders/" + folder, R"({"name":"Post"})"},
        {"POST", "/admin/folders/" + folder + "/tags", R"({"tags":["Kept"]})"},
        {"DELETE", "/admin/folders/" + folder, ""},
        {"POST", "/admin/chats", nlohmann::json{{"project", project}}.dump()},
        {"PATCH", "/admin/chats/" + chat, R"({"title":"Renamed"})"},
        {"DELETE", "/admin/chats/" + chat, ""},
        {"POST", "/admin/qa", nlohmann::json{{"question", "Why?"}, {"answer", "So."}, {"project", project}}.dump()},
        {"DELETE", "/admin/qa/" + qa, ""},
        {"POST", "/admin/smart-searches",
         nlohmann::json{{"name", "More"}, {"query", "x"}, {"project", project}}.dump()},
        {"PATCH", "/admin/smart-searches/" + smart, R"({"name":"Less"})"},
        {"DELETE", "/admin/smart-searches/" + smart, ""},
    };
    // EXPECT lets the whole list run. The snapshot is not renewed, so after one request that does
    // change a row, the later ones report a difference too; the first reported target is the one
    // to look at.
    for (const auto& [method, target, body] : writes) {
        const auto response = admin(method, target, body);
        const std::string error = json(response).value("error", "");
        EXPECT_EQ(response.status, 507) << method << " " << target << ": " << response.body;
        EXPECT_THAT(error, ::testing::HasSubstr("disk is full")) << method << " " << target;
        EXPECT_EQ(rows(), held) << method << " " << target;
        // Catches both directions: an entry removed although its row stayed, and an entry added
        // although its row was refused.
        EXPECT_EQ(calendar.held(), std::set<std::string>{doc}) << method << " " << target;
    }
}

// Tags of one request whose links the disk no longer takes: none of them is made either.
TEST_F(FullDiskTest, TheTagsOfARequestAreSavedWholeOrNotAtAll) {
    const std::string project = makeStore("Tagged", false);
    const std::string doc = idOf(admin("POST", "/admin/documents",
                                       nlohmann::json{{"filename", "letter.txt"},
                                                      {"mimeType", "text/plain"},
                                                      {"data", base64("The kvtagged words.")},
                                                      {"project", project}}
                                           .dump()));
    // Counted rather than assumed to be zero, so the test does not depend on tags the store may
    // already hold.
    const auto before = store.listTags().size();
    // Only the links are refused; new tags can still be inserted. ABORT undoes just the failing
    // statement, so tags inserted earlier in the request disappear only if the route rolls them
    // back as well.
    execSQL(
        "CREATE TRIGGER full_links BEFORE INSERT ON document_tags BEGIN SELECT RAISE(ABORT, 'database or disk "
        "is full'); END");
    const auto response = admin("POST", "/admin/documents/" + doc + "/tags", R"({"tags":["One","Two","Three"]})");
    EXPECT_NE(response.status, 200) << response.body;
    EXPECT_EQ(store.listTags().size(), before);
    EXPECT_TRUE(store.tagsByDocument(project).empty());
}

// New content that the file system refuses to take (here: beyond the largest file the process
// may write, as a full disk refuses it) is answered with the reason, and the document keeps
// its content.
TEST_F(FullDiskTest, ContentTheFileSystemRefusesIsAnsweredWithTheReason) {
    const std::string project = makeStore("Limited", false);
    const std::string doc = idOf(admin("POST", "/admin/documents",
                                       nlohmann::json{{"filename", "letter.txt"},
                                                      {"mimeType", "text/plain"},
                                                      {"data", base64("The kvfirst words.")},
                                                      {"project", project}}
                                           .dump()));
    const std::string held = rows();
    // 64 KiB of content against the 16 KiB limit set below, so the write must cross the limit. The
    // body is built before the limit is in force.
    const std::string body = nlohmann::json{{"data", base64(std::string(64 * 1024, 'x'))}}.dump();
    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    // By default SIGXFSZ ends the process. Ignored, it lets the write that crosses the limit fail
    // with EFBIG, which the route can report. This has to happen before the limit is lowered.
    const auto signal = std::signal(SIGXFSZ, SIG_IGN);
    // The copy keeps the hard limit and lowers the soft one only, because a process without
    // privileges could not raise a hard limit again.
    struct rlimit small = before;
    small.rlim_cur = 16 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The limit holds for the whole process, whichever thread writes. It is therefore lifted right
    // after this one request and before any check, so a failing check cannot leave it in place.
    const auto response = admin("POST", "/admin/documents/" + doc + "/versions", body);
    ::setrlimit(RLIMIT_FSIZE, &before);
    // Restored after the limit: the other way round, a large write in between could end the
    // process.
    std::signal(SIGXFSZ, signal);
    EXPECT_EQ(response.status, 500) << response.body;
    // The reason is taken from strerror because its wording depends on the platform.
    EXPECT_EQ(json(response).value("error", ""),
              std::string("The new content could not be written: ") + std::strerror(EFBIG) + ".");
    EXPECT_EQ(rows(), held);
    // The rows do not show what is in the file, so the content is also read back through its
    // route.
    EXPECT_EQ(admin("GET", "/admin/documents/" + doc + "/content").body, "The kvfirst words.");
}

}  // namespace
}  // namespace kelvane
