// A store whose disk is full to the last byte: a start reads what it holds, and every
// removal works and frees its room, so that the next upload fits. The data folder is a
// small file system of its own, which needs root and a mount namespace of the program's own.
#include "tests/Kelvane/api/AdminFixture.h"

#include <cstring>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include "Kelvane/knowledge/DeadlineService.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "platform/calendar/CalendarStore.h"
#include "platform/paths/AtomicFile.h"

#include <gmock/gmock.h>

namespace kelvane {
namespace {

using namespace kelvane::testing;
namespace fs = std::filesystem;

// This runs during static initialization, before any test starts threads, because unshare moves
// only the calling thread and threads created later inherit its namespace. It yields false instead
// of failing, so the fixtures can skip when the process is not root or the namespace is refused.
const bool ownMountNamespace = [] {
    if (::geteuid() != 0) return false;
    if (::unshare(CLONE_NEWNS) != 0) return false;
    // Marks every mount in the new namespace private. Without this step a tmpfs mounted by a test
    // could propagate back to the namespace the process came from.
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}();

class FullDiskRoomTest : public AdminFixture {
protected:
    // True only once the tmpfs is in place. GoogleTest calls TearDown even after SetUp skipped or
    // failed, so TearDown needs this to know whether there is anything to undo.
    bool mounted = false;

    void SetUp() override {
        if (!ownMountNamespace) GTEST_SKIP() << "a small file system needs root and a mount namespace of its own";
        // A mount point has to exist before mount is called. The base SetUp comes only after the
        // mount, so that what it writes under this folder lands on the small file system and is
        // not hidden beneath it.
        fs::create_directories(data);
        ASSERT_EQ(::mount("tmpfs", data.c_str(), "tmpfs", 0, "size=32m"), 0) << "tmpfs cannot be mounted";
        mounted = true;
        AdminFixture::SetUp();
    }

    void TearDown() override {
        if (!mounted) return;
        // The base fixture finishes while its folder is still there. The detach that follows is
        // lazy, so it succeeds even if a file on the tmpfs is still held open.
        AdminFixture::TearDown();
        ::umount2(data.c_str(), MNT_DETACH);
    }

    // Sends the bytes as base64 inside a JSON body, as the admin route takes them. The status is
    // not checked here: each caller does that, because some uploads prepare a test and others are
    // what it examines.
    Response upload(const std::string& projectId, const std::string& filename, const std::string& bytes) {
        const nlohmann::json body = {
            {"filename", filename},
            {"mimeType", "text/plain"},
            {"project", projectId},
            {"data", base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()))}};
        return admin("POST", "/admin/documents", body.dump());
    }

    //! A text of about a megabyte, each of its sections different.
    static std::string largeText(int n) {
        // The number n keeps the texts of two cases apart and i the sections within one text. The
        // loop stops at the first section that reaches 1,000,000 characters, so the result
        // overshoots by less than one section.
        std::string text;
        for (int i = 0; text.size() < 1'000'000; ++i)
            text += "Paragraph " + std::to_string(n) + "-" + std::to_string(i) + " of the tenancy terms. ";
        return text;
    }

    //! The write-ahead log emptied into the database, then every byte of the disk taken.
    void fillTheDisk() {
        // This has to come before the filler, while there is still room for the log's pages to
        // move into the database file.
        store.beimBeenden();
        const int fd = ::open((data / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        // ASSERT macros need a function returning void, and they leave only this helper: the
        // failure is recorded, but the calling test carries on after the call.
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'x');
        // Whole blocks first, for speed. A short write counts as progress, and the loop ends when
        // a write returns -1 because nothing more fits.
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        // Single bytes take up whatever remainder was too small for a block.
        while (::write(fd, block.data(), 1) > 0) {
        }
        ::close(fd);
    }
    // Gives back all the room the filler took; every other file stays as the test left it.
    void unfill() { fs::remove(data / "filler"); }
};

TEST_F(FullDiskRoomTest, AStartReadsAndEveryRemovalFreesRoomSoTheNextUploadFits) {
    const std::string projectId = makeStore("Full");
    // This document is never removed. It is the witness that a full disk still lets the store list
    // and serve what it holds.
    const std::string keep = "The rent is due on the first of each month.";
    const auto kept = upload(projectId, "keep.txt", keep);
    ASSERT_EQ(kept.status, 200) << kept.body;
    const std::string keptId = json(kept)["id"];

    // One kind of removal. The setup and the request are kept apart so that the disk can be filled
    // between them.
    struct Case {
        std::string name;
        //! Makes what is removed and returns the request that removes it.
        std::function<std::pair<std::string, std::string>(int n)> make;
    };
    const std::vector<Case> cases = {
        {"a document",
         [&](int n) {
             // EXPECT is used in these lambdas because ASSERT cannot leave a function that returns
             // a value.
             const auto added = upload(projectId, "large-" + std::to_string(n) + ".txt", largeText(n));
             EXPECT_EQ(added.status, 200) << added.body;
             return std::pair<std::string, std::string>{"DELETE",
                                                        "/admin/documents/" + json(added)["id"].get<std::string>()};
         }},
        {"a store with its document",
         [&](int n) {
             // The document lives in a store of its own, so the request names only the store; the
             // counts at the end of the test show whether its document and original went with it.
             const std::string other = makeStore("Other " + std::to_string(n));
             const auto added = upload(other, "large-" + std::to_string(n) + ".txt", largeText(n));
             EXPECT_EQ(added.status, 200) << added.body;
             return std::pair<std::string, std::string>{"DELETE", "/admin/projects/" + other};
         }},
        {"a chat",
         [&](int) {
             // A chat without messages brings no large original with it, so unlike the other two
             // cases its removal cannot count on a megabyte coming free.
             const auto made =
                 admin("POST", "/admin/chats", nlohmann::json{{"project", projectId}, {"title", "Rent"}}.dump());
             EXPECT_EQ(made.status, 200) << made.body;
             return std::pair<std::string, std::string>{"DELETE",
                                                        "/admin/chats/" + json(made)["id"].get<std::string>()};
         }},
    };
    int n = 0;
    for (const auto& c : cases) {
        // The thing to remove is made while there is still room; n runs 1, 2, 3 and keeps the file
        // and store names of the cases distinct.
        const auto [method, target] = c.make(++n);
        fillTheDisk();

        // A start on the full disk: the stores open and show what they hold.
        {
            // A second store object on the same folder stands in for a program start. Its scope
            // ends before the requests below, so only the fixture's own store is at work during
            // the removal.
            KnowledgeBaseStore started{data};
            std::vector<KBDocument> listed;
            EXPECT_NO_THROW(listed = started.listDocuments(projectId, KBSourceType::document)) << c.name;
            EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), [&](const auto& d) { return d.id == keptId; }))
                << c.name;
        }
        // Reads the original back through the API, which shows that serving a document needs no
        // free room either.
        const auto served = admin("GET", "/admin/documents/" + keptId + "/content");
        EXPECT_EQ(served.status, 200) << c.name;
        EXPECT_EQ(served.body, keep) << c.name;

        const auto removed = admin(method, target);
        EXPECT_EQ(removed.status, 200) << c.name << ": " << removed.body;

        // The room it freed takes a new document, with the disk still as full as before.
        const auto after =
            upload(projectId, "after-" + std::to_string(n) + ".txt", "Paid in full, part " + std::to_string(n) + ".");
        EXPECT_EQ(after.status, 200) << c.name << ": " << after.body;
        // The next case has to store a large text of its own before the disk is filled again.
        unfill();
    }
    // Nothing removed stays behind: neither a row nor a stored original.
    const auto documents = store.listDocuments(std::nullopt, KBSourceType::document);
    // With three cases this is 1 + 3 = 4: the kept document and one small upload after each
    // removal.
    EXPECT_EQ(documents.size(), 1u + cases.size());
    for (const auto& d : documents) EXPECT_THAT(d.filename, ::testing::Not(::testing::StartsWith("large-")));
    std::size_t originals = 0;
    // The bool adds 1 for a regular file and 0 for a folder. Comparing the sum with the rows
    // catches an original left without its document as well as a document without its original.
    for (const auto& entry : fs::recursive_directory_iterator(data / "KnowledgeBaseFiles"))
        originals += entry.is_regular_file();
    EXPECT_EQ(originals, documents.size());
}

// A disk that filled before the store kept its reserve leaves a removal no room: it is
// refused as the full disk it is, and nothing of what it would remove is lost.
TEST_F(FullDiskRoomTest, ARemovalWithoutRoomIsRefusedAsAFullDiskAndLosesNothing) {
    const std::string projectId = makeStore("Full");
    const std::string text = "The deposit is two months' rent.";
    const auto added = upload(projectId, "deposit.txt", text);
    ASSERT_EQ(added.status, 200) << added.body;
    const std::string id = json(added)["id"];
    // The reserve has to go before the disk is filled, so that the filler takes its room as well
    // and the removal finds none.
    fs::remove(data / KnowledgeBaseStore::spaceReserveName);
    fillTheDisk();

    // The store is tried after its document, so the document has to survive both refusals.
    for (const std::string& target : {"/admin/documents/" + id, "/admin/projects/" + projectId}) {
        const auto refused = admin("DELETE", target);
        EXPECT_EQ(refused.status, 507) << target << ": " << refused.body;
        EXPECT_EQ(refused.reason, "Insufficient Storage") << target;
        EXPECT_EQ(json(refused)["error"], "Document store error: the disk is full.") << target;
    }
    // The row is checked in the store and the original through the API, since a removal touches
    // both and either could be lost alone.
    ASSERT_TRUE(store.document(id).has_value());
    const auto served = admin("GET", "/admin/documents/" + id + "/content");
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.body, text);
}

//! A calendar that writes each entry as a file beside the stores, as the program's calendar does.
class FileCalendar final : public DeadlineService {
public:
    // Set by the fixture once the small file system is mounted, so that the entries compete for
    // the same room as the stores.
    fs::path folder;
    // The file is named after the document, so each document has one entry and saving again
    // targets the same file. The document's id is also returned as the id of the entry.
    std::string save(const KBDeadline& deadline, const std::string& title, const std::optional<std::string>&) override {
        if (!platform::AtomicFile::write(folder / (deadline.docId + ".ics"), "SUMMARY:" + title + "\n", 0600)) {
            // errno is copied at once, because building the message below may allocate and change
            // it.
            const int cause = errno;
            // Carries the cause both as text and as a code. For ENOSPC the text contains "No space
            // left on device", one of the two wordings the test on refused changes accepts.
            throw platform::CalendarStoreError(
                std::string("The calendar entry could not be written: ") + std::strerror(cause) + ".",
                std::error_code(cause, std::generic_category()));
        }
        return deadline.docId;
    }
    void remove(const KBDeadline& deadline) override {
        // With the error_code overload a failed removal throws nothing, and a file that is already
        // gone counts as no error.
        std::error_code ignored;
        fs::remove(folder / (deadline.docId + ".ics"), ignored);
    }
};

// The settings file and the stores on one small file system, as in a home folder that filled:
// every change refused there is answered as the full disk it is, and changes nothing.
class FullDiskWritesTest : public AdminFixture {
protected:
    bool mounted = false;
    // The manager is handed the address of this member, so it must stay alive for as long as
    // requests can reach it.
    FileCalendar calendar;

    void SetUp() override {
        if (!ownMountNamespace) GTEST_SKIP() << "a small file system needs root and a mount namespace of its own";
        // The mount covers the whole home folder, not just the data folder, so settings, stores
        // and calendar all run out of room together.
        ASSERT_EQ(::mount("tmpfs", home.path().c_str(), "tmpfs", 0, "size=32m"), 0) << "tmpfs cannot be mounted";
        mounted = true;
        AdminFixture::SetUp();
        // This is set through a static call, so it would outlast the test; TearDown resets it to
        // null before the base fixture is taken down.
        APIServer::useAdminChatStore(chat.get());
        // Created after the mount, as a folder made earlier would be hidden under the tmpfs.
        calendar.folder = home.path() / "calendar";
        fs::create_directories(calendar.folder);
        KnowledgeBaseManager::DocumentServices services;
        services.deadlines = &calendar;
        manager->useDocumentServices(services);
    }

    void TearDown() override {
        if (!mounted) return;
        APIServer::useAdminChatStore(nullptr);
        AdminFixture::TearDown();
        ::umount2(home.path().c_str(), MNT_DETACH);
    }

    // The filler lies in the home folder here, which is the root of this fixture's file system.
    void fillTheDisk() {
        store.beimBeenden();
        const int fd = ::open((home.path() / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'x');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        while (::write(fd, block.data(), 1) > 0) {
        }
        ::close(fd);
    }
};

TEST_F(FullDiskWritesTest, AChangeOnAFullDiskIsAnswered507AndChangesNothingUntilThereIsRoom) {
    const std::string projectId = makeStore("Full");
    const std::string text = "The rent is due on the first of each month.";
    const nlohmann::json upload = {
        {"filename", "rent.txt"},
        {"mimeType", "text/plain"},
        {"project", projectId},
        {"data", base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()))}};
    const auto added = admin("POST", "/admin/documents", upload.dump());
    ASSERT_EQ(added.status, 200) << added.body;
    const std::string docId = json(added)["id"];
    const auto folder = admin("POST", "/admin/folders", nlohmann::json{{"name", "Box"}, {"project", projectId}}.dump());
    ASSERT_EQ(folder.status, 200) << folder.body;
    const std::string folderId = json(folder)["id"];
    const auto chatMade =
        admin("POST", "/admin/chats", nlohmann::json{{"project", projectId}, {"title", "Rent"}}.dump());
    ASSERT_EQ(chatMade.status, 200) << chatMade.body;
    const std::string chatId = json(chatMade)["id"];
    // A fixed answer, so that the outcome of the chat question rests on whether it can be stored.
    answerHook = [] {
        RAGEngine::Answer answer;
        answer.text = "On the first of each month.";
        return answer;
    };

    // Each case is sent twice. On the full disk it must be refused with unchanged() still true;
    // once there is room the same request must pass and turn unchanged() false, which also proves
    // that the check can notice the change.
    struct Case {
        std::string name, method, target, body;
        //! What a refused change must have left as it was.
        std::function<bool()> unchanged;
    };
    const auto doc = [&] { return store.document(docId); };
    // The order matters in the second pass: the settings case looks at the first store in the
    // list, so it has to come before the case that adds another. The deadline case checks two
    // places, the row and the calendar file, since either could be left without the other.
    const std::vector<Case> cases = {
        {"a rename", "PATCH", "/admin/documents/" + docId, R"({"filename":"lease.txt"})",
         [&] { return doc()->filename == "rent.txt"; }},
        {"a move", "PATCH", "/admin/documents/" + docId, nlohmann::json{{"folderId", folderId}}.dump(),
         [&] { return !doc()->folderId; }},
        {"a note", "PUT", "/admin/documents/" + docId + "/note", R"({"text":"Paid in full."})",
         [&] { return store.notesByDocument(projectId).count(docId) == 0; }},
        {"a deadline", "PUT", "/admin/documents/" + docId + "/deadline", R"({"kind":"event","date":"2026-12-31"})",
         [&] { return !store.deadline(docId) && !fs::exists(calendar.folder / (docId + ".ics")); }},
        {"a store's settings", "PATCH", "/admin/projects/" + projectId, R"({"customPrompt":"Be brief."})",
         [&] { return !store.listProjects().front().customPrompt; }},
        {"a new store", "POST", "/admin/projects", R"({"name":"Other"})",
         [&] { return store.listProjects().size() == 1; }},
        {"a question and answer", "POST", "/admin/qa",
         nlohmann::json{{"project", projectId}, {"question", "When?"}, {"answer", "On the first."}}.dump(),
         [&] { return store.listDocuments(projectId, KBSourceType::qa).empty(); }},
        {"a chat question", "POST", "/admin/chats/" + chatId + "/messages", R"({"text":"When is the rent due?"})",
         [&] { return store.listMessages(chatId).empty(); }},
        {"the settings", "PATCH", "/admin/settings", R"({"topK":9})",
         [&] { return !settings.persisted(SettingsKeys::kbTopK); }},
        {"a document type", "POST", "/admin/documenttypes",
         R"({"displayName":"Lease","id":"lease","keywords":["lease"]})",
         [&] { return admin("GET", "/admin/documenttypes/lease").status == 404; }},
    };
    fillTheDisk();
    for (const auto& c : cases) {
        const auto refused = admin(c.method, c.target, c.body);
        EXPECT_EQ(refused.status, 507) << c.name << ": " << refused.body;
        EXPECT_EQ(refused.reason, "Insufficient Storage") << c.name;
        // Two wordings are accepted because the refusal may come from the document store or carry
        // the system's own error text.
        EXPECT_THAT(
            json(refused)["error"].get<std::string>(),
            ::testing::AnyOf(::testing::HasSubstr("the disk is full"), ::testing::HasSubstr("No space left on device")))
            << c.name;
        EXPECT_TRUE(c.unchanged()) << c.name;
    }
    fs::remove(home.path() / "filler");
    for (const auto& c : cases) {
        const auto taken = admin(c.method, c.target, c.body);
        // Any success status will do, since the routes here change some things and create others.
        EXPECT_LT(taken.status, 300) << c.name << ": " << taken.body;
        EXPECT_FALSE(c.unchanged()) << c.name;
    }
}

// A version, rows or a note refused for room at whatever point the disk filled: 507 with
// its sentence, the document as it was, and the same request taken once there is room.
TEST_F(FullDiskWritesTest, AVersionRowsOrANoteWithoutRoomAre507AndWholeOnceThereIsRoom) {
    const std::string projectId = makeStore("Full");
    const auto encoded = [](const std::string& text) {
        return base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    };
    // The version text and the note need about 150,000 and 50,000 bytes, and the rows hold 1500
    // times 100 characters in one column alone, so the changes run out of room at different
    // points.
    std::string newContent;
    for (int i = 0; newContent.size() < 150'000; ++i)
        newContent += "Line " + std::to_string(i) + " of the new tenancy terms.\n";
    nlohmann::json manyRows = nlohmann::json::array();
    for (int i = 0; i < 1500; ++i)
        manyRows.push_back({{"values", {{"item", std::string(100, 'y')}, {"n", std::to_string(i)}}}});
    std::string longNote;
    while (longNote.size() < 50'000) longNote += "Paid in full on the first. ";

    // All that the API shows of a document. The defaulted comparison covers every member, so a
    // trace left in any one of them makes two states differ.
    struct State {
        nlohmann::json versions, rows, note;
        std::string content;
        bool operator==(const State&) const = default;
    };
    // The state is read by GET requests even while the disk is full, so reading has to work
    // without free room.
    const auto stateOf = [&](const std::string& docId) {
        return State{json(admin("GET", "/admin/documents/" + docId + "/versions"))["versions"],
                     json(admin("GET", "/admin/documents/" + docId + "/rows"))["rows"],
                     json(admin("GET", "/admin/documents/" + docId + "/note"))["note"],
                     admin("GET", "/admin/documents/" + docId + "/content").body};
    };

    // The room left decides where the disk fills: the copy taken in, the kept version, the
    // index, the database.
    for (const std::uintmax_t room : {0u, 48'000u, 128'000u, 200'000u, 320'000u, 480'000u}) {
        fs::remove(home.path() / "filler");
        // Documents of earlier rounds stay in the store, so the room in the name and in the text
        // keeps each round's document distinct.
        const std::string name = "lease-" + std::to_string(room) + ".txt";
        const auto added = admin("POST", "/admin/documents",
                                 nlohmann::json{{"filename", name},
                                                {"mimeType", "text/plain"},
                                                {"project", projectId},
                                                {"data", encoded("The rent of " + name + " is due on the first.")}}
                                     .dump());
        ASSERT_EQ(added.status, 200) << added.body;
        const std::string docId = json(added)["id"];
        // A second version leaves the first one inactive, which gives the activation below
        // something to switch to.
        const auto second =
            admin("POST", "/admin/documents/" + docId + "/versions",
                  nlohmann::json{{"data", encoded("The rent of " + name + " is due on the second.")}}.dump());
        ASSERT_EQ(second.status, 200) << second.body;
        std::string older;
        const nlohmann::json listed = json(second);
        for (const auto& version : listed["versions"])
            if (!version["isActive"].get<bool>()) older = version["id"].get<std::string>();
        ASSERT_FALSE(older.empty()) << second.body;

        // Each request is held as "METHOD target" with its body beside it. The four run in this
        // order on the same document, so a later one may start from what an earlier one changed.
        const std::vector<std::pair<std::string, std::pair<std::string, std::string>>> changes = {
            {"a new version",
             {"POST /admin/documents/" + docId + "/versions",
              nlohmann::json{{"data", encoded(newContent)}, {"filename", "lease.txt"}}.dump()}},
            {"an activation", {"POST /admin/documents/" + docId + "/versions/" + older + "/activate", ""}},
            {"rows", {"PUT /admin/documents/" + docId + "/rows", nlohmann::json{{"rows", manyRows}}.dump()}},
            {"a note", {"POST /admin/documents/" + docId + "/note", nlohmann::json{{"text", longNote}}.dump()}},
        };
        // Done before the free space is measured, because emptying the log changes how much there
        // is.
        store.beimBeenden();
        {
            const auto free = fs::space(home.path()).available;
            const int fd = ::open((home.path() / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            // The values are unsigned, so the comparison keeps the subtraction from wrapping when
            // less is free than should be left. For example, 30,000,000 bytes free and a room of
            // 48,000 give a filler of 29,952,000: 7312 full blocks and a last write of 2048.
            std::uintmax_t left = free > room ? free - room : 0;
            const std::string block(4096, 'x');
            while (left > 0) {
                const auto n = ::write(fd, block.data(), std::min<std::uintmax_t>(left, block.size()));
                if (n <= 0) break;
                left -= static_cast<std::uintmax_t>(n);
            }
            ::close(fd);
        }
        std::vector<std::string> refused;
        for (const auto& [what, request] : changes) {
            const auto space = request.first.find(' ');
            const std::string method = request.first.substr(0, space), target = request.first.substr(space + 1);
            // Taken anew before each change, because an earlier one may have been accepted and
            // have altered the document.
            const State before = stateOf(docId);
            const auto answer = admin(method, target, request.second);
            const std::string label = what + " with " + std::to_string(room) + " bytes of room";
            // A change that fitted needs no comparison here; the checks after the replay cover its
            // result.
            if (answer.status == 200) continue;
            // Kept as one string for the replay. The first newline parts the target from the body,
            // since the target holds none.
            refused.push_back(request.first + "\n" + request.second);
            EXPECT_EQ(answer.status, 507) << label << ": " << answer.body;
            EXPECT_EQ(answer.reason, "Insufficient Storage") << label;
            EXPECT_TRUE(stateOf(docId) == before) << label << ": the refused change left something behind";
        }
        fs::remove(home.path() / "filler");
        for (const auto& request : refused) {
            // For "PUT /x" followed by a newline and "{}", space is 3 and line is 6, so the target
            // is the 2 characters from position 4. The activation has an empty body: line + 1 is
            // then the string's length, for which substr returns an empty string.
            const auto space = request.find(' '), line = request.find('\n');
            const auto taken =
                admin(request.substr(0, space), request.substr(space + 1, line - space - 1), request.substr(line + 1));
            EXPECT_EQ(taken.status, 200) << request.substr(0, line) << " once there is room: " << taken.body;
        }
        const State after = stateOf(docId);
        // These results must hold however the changes were split between the full disk and the
        // replay.
        EXPECT_EQ(after.rows.size(), manyRows.size()) << room;
        // The note comes back without the space at its end: 1852 repeats of 27 characters make
        // 50,004, of which 50,003 are expected.
        EXPECT_EQ(after.note, longNote.substr(0, longNote.size() - 1)) << room;
        // The upload, the second version and the new one. The activation only switches between
        // versions, and a refused attempt must not have added a fourth.
        EXPECT_EQ(after.versions.size(), 3u) << room;
        int active = 0;
        for (const auto& version : after.versions)
            if (version["isActive"].get<bool>()) {
                ++active;
                // Which version is active depends on the round: a new version that was refused is
                // replayed after an activation that fitted. So the check is only that the active
                // version's size matches the content served.
                EXPECT_EQ(version["byteSize"].get<std::size_t>(), after.content.size()) << room;
            }
        EXPECT_EQ(active, 1) << room;
    }
}

}  // namespace
}  // namespace kelvane
