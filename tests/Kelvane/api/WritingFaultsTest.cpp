// Writing paths under faults of the disk, the content and the id: each answer is a failure
// with a sentence naming the file and the cause, and rows, stored files, the bound folder
// and the index are exactly as before; or the change is whole. Faults of the disk need root
// (an immutable folder, a small file system in this program's own mount namespace).
#include "Kelvane/knowledge/DeadlineService.h"
#include "tests/support/StoredNames.h"
#include "KelvaneCore/extraction/Zip.h"
#include "KelvaneCore/store/VaultCrypto.h"
#include "tests/Kelvane/api/AdminFixture.h"
#include "tests/support/RefusingFolder.h"
#include "tests/Kelvane/knowledge/BoundFolders.h"
#include "platform/paths/Paths.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gmock/gmock.h>

namespace kelvane {
namespace {

using namespace kelvane::testing;
namespace fs = std::filesystem;

// As root the program runs in a mount namespace of its own from the start, so a test's
// small file system is seen by all its threads and by nothing outside.
const bool privateMounts = [] {
    // Mounting needs root, so without it this stays false and inject gives a reason instead of a
    // fault for the rows that need a full disk. The value is worked out during static
    // initialization, before main and before a test has started a thread.
    if (::geteuid() != 0) return false;
    // unshare moves the calling thread alone into the new namespace. Threads started later inherit
    // it, which is why this runs so early: a server thread begun before it would not see the tmpfs
    // a test mounts.
    if (::unshare(CLONE_NEWNS) != 0) return false;
    // A new namespace still shares mount events with its parent where "/" is mounted shared, as is
    // usual under systemd. Making the whole tree private, recursively, keeps a test's tmpfs from
    // appearing on the host.
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}();

// The calendar outside the program: its entries by identifier.
class EntryCalendar final : public DeadlineService {
public:
    // Keyed by identifier, so saving a deadline again overwrites its entry instead of adding a
    // second one. snapshot() prints the map, which is how an entry left behind by a refused
    // request shows.
    std::map<std::string, std::string> entries;
    // Counts upwards and is not lowered by remove, so a new identifier does not repeat an earlier
    // one. The numbers may have gaps, because the argument of value_or in save is evaluated even
    // when the deadline already has an identifier.
    int made = 0;
    // A deadline that carries an identifier keeps it and its entry is rewritten; one without gets
    // a new one, "entry-1" on the first call. The returned identifier is the key that remove looks
    // for.
    std::string save(const KBDeadline& deadline, const std::string& title, const std::optional<std::string>&) override {
        const std::string id = deadline.ekIdentifier.value_or("entry-" + std::to_string(++made));
        // Title, kind and the raw tick count of the date go into one text, so a change to any of
        // the three makes two snapshots differ.
        entries[id] = title + " " + std::string(rawValue(deadline.kind)) + " " +
                      std::to_string(deadline.date.time_since_epoch().count());
        return id;
    }
    // A deadline without an identifier has no entry to take away, and erasing a key that is not in
    // the map does nothing, so this can be called twice for the same deadline.
    void remove(const KBDeadline& deadline) override {
        if (deadline.ekIdentifier) entries.erase(*deadline.ekIdentifier);
    }
};

// The immutable faults go through RefusingFolder and the full ones through a small tmpfs filled to
// the end. Rows with `none` fail because of the request itself or because of a trigger set by
// refusing().
enum class Fault {
    none,
    immutableFolder,
    immutableArchive,
    immutableStoredFiles,
    fullFolder,
    fullStoredFiles,
    fullWork
};

// The span only views the string's memory, and its length comes from size(), so zero bytes inside
// binary content are encoded like the rest.
std::string base64(const std::string& bytes) {
    return base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// Two stores, one with stored files and one bound to a folder, hold a document of each sort before
// a test begins. A test takes snapshot(), brings a fault about with inject(), sends its request,
// compares a second snapshot() and then calls release(). That order matters: release() unmounts
// the small file systems, and what a request left on them goes with them.
class WritingFaultsTest : public AdminFixture {
protected:
    BoundFolders watcher;
    EntryCalendar calendar;
    std::string plain;    // a store keeping its originals in the stored-file area
    std::string bound;    // a store bound to a folder on disk
    std::string pdf;      // a document of `plain` with its stored file
    std::string tenancy;  // a document of `bound` whose original lies in its folder
    std::string rules;    // a text document of `plain` with its stored file, a note and field rows
    std::string entry;    // a Q&A entry of `plain`
    std::string archive;  // a folder of `bound`, the directory "Archive" of its folder
    fs::path folder;
    RefusingFolder immutable;
    // Paths where inject() has mounted a tmpfs. Each is added right after its mount succeeds and
    // before it is filled, so release() knows of it even if a later step of inject() gives up.
    std::vector<fs::path> mounted;

    // XDG_DATA_HOME is set before the base SetUp, so that whatever is built there, and the user's
    // Trash that the desktop standard places below this folder, lies in the test's own home and
    // not in that of the person running it.
    void SetUp() override {
        ::setenv("XDG_DATA_HOME", (home.path() / "share").c_str(), 1);
        AdminFixture::SetUp();
        KnowledgeBaseManager::DocumentServices services;
        services.folders = &watcher;
        services.deadlines = &calendar;
        manager->useDocumentServices(services);
        APIServer::useAdminFolderWatcher(&watcher);
        plain = makeStore("Plain");
        bound = makeStore("Bound");
        folder = home.path() / "Bound";
        fs::create_directories(folder);
        // This entry is what binds the store to the directory. Fault::fullFolder points it at
        // another directory for one row, and the loop over the rows sets it back.
        watcher.bound[bound] = folder;
        pdf = addDocument(plain, "lease.pdf", KBSourceType::document, "The rent is due on the first.");
        // The text is no real PDF, only bytes to compare: listInto puts a stored file's whole
        // content into the snapshot, so a single changed byte is noticed.
        writeFile(files.storedFileURL(pdf, "lease.pdf"), "%PDF-1.4 the old lease");
        tenancy = addDocument(bound, "tenancy.txt", KBSourceType::document, "Tenancy ends in May.");
        writeFile(folder / "tenancy.txt", "Tenancy ends in May.");
        // The row has to name the file in the folder as its source. The path is part of the
        // snapshot too, so a request that fails halfway and leaves another path in the row is
        // caught.
        store.setDocumentSource(tenancy, (folder / "tenancy.txt").string(), std::nullopt);
        rules = addDocument(plain, "rules.txt", KBSourceType::document, "Quiet after ten.");
        writeFile(files.storedFileURL(rules, "rules.txt"), "Quiet after ten.");
        // The note and the field row below give the refused PUT requests something to lose: after
        // such a request the earlier text has to be there still, not just the new text absent.
        store.setNote(rules, plain, "rules", "Ask about the garden.", std::vector<float>{1.0f, 0.0f, 0.0f});
        KBDocumentRow row;
        row.values = {{"Rule", "Quiet after ten"}};
        store.setRows(rules, plain, {row});
        entry = addDocument(plain, "Is parking included?", KBSourceType::qa, "Q: Is parking included?\nA: No.");
        archive = store
                      .createFolder(bound, std::nullopt, kelvane::testing::folderName("Archive"),
                                    KnowledgeBaseStore::makeUUID(), std::chrono::system_clock::now(), std::nullopt,
                                    std::nullopt, {}, std::nullopt)
                      .id;
        // The folder row was made directly in the store, so its directory is made by hand.
        // Fault::immutableArchive needs it as a target and the refused move needs it as a
        // destination.
        fs::create_directories(folder / "Archive");
        // Set through the API and not in the store, so that the calendar and the deadline's row
        // start out as the route itself leaves them. Rows that change this deadline are compared
        // with that state.
        ASSERT_EQ(
            admin("POST", "/admin/documents/" + rules + "/deadline", R"({"kind":"event","date":"2026-09-10"})").status,
            200);
    }

    // Runs also after a test that stopped at a failed ASSERT, so a fault may still be in force
    // here. It is lifted first because neither an immutable folder nor a mount point can be
    // deleted with the test's home.
    void TearDown() override {
        release();
        // The server holds a plain pointer to `watcher`, a member of this fixture, so it is
        // cleared before the fixture is destroyed.
        APIServer::useAdminFolderWatcher(nullptr);
        AdminFixture::TearDown();
        ::unsetenv("XDG_DATA_HOME");
    }

    // May be called with no fault in force, and is called again by TearDown, since the list is
    // emptied each time. Unmounting uncovers the directory that lay beneath as it was before the
    // mount.
    void release() {
        immutable.release();
        // MNT_DETACH takes the mount out of the tree at once, even if the server still has a file
        // open on it; a plain unmount would fail with EBUSY.
        for (const auto& path : mounted) ::umount2(path.c_str(), MNT_DETACH);
        mounted.clear();
    }

    //! Brings the fault about; the reason it cannot here, else "".
    std::string inject(Fault fault) {
        // A text other than "" means the fault is not in force, so the caller must leave the row
        // out: its request would succeed and the row would fail for the wrong reason.
        switch (fault) {
            case Fault::none: return "";
            case Fault::immutableFolder:
            case Fault::immutableArchive:
            case Fault::immutableStoredFiles: {
                // Three places can refuse: the bound folder, the "Archive" directory inside it, or
                // the area of stored files. Refusing "Archive" leaves the document's present
                // directory writable, so a move can fail at its destination alone.
                const fs::path target = fault == Fault::immutableFolder    ? folder
                                        : fault == Fault::immutableArchive ? folder / "Archive"
                                                                           : data / "KnowledgeBaseFiles";
                // The folders inside too: a document's own folder of stored files refuses as well.
                return immutable.refuse(target);
            }
            case Fault::fullFolder: {
                if (!privateMounts) return "a small file system needs root and a mount namespace of its own";
                // The store is bound to a new, full directory while `folder` stays untouched.
                // snapshot() lists both, so a partly written file would show up as a "full disk"
                // line.
                const fs::path full = home.path() / "Full";
                fs::create_directories(full);
                // 64 KiB is enough because the space is used up before the request comes. On a
                // full tmpfs an empty file can still be created, as names do not count towards the
                // size; it is the write of its first bytes that fails with ENOSPC.
                if (::mount("tmpfs", full.c_str(), "tmpfs", 0, "size=64k") != 0) return "tmpfs cannot be mounted";
                mounted.push_back(full);
                fill(full);
                watcher.bound[bound] = full;
                return "";
            }
            case Fault::fullWork: {
                // The tmpfs is laid over the program's private temporary folder, so a request
                // fails while its content is being put down there. What the folder held is hidden
                // until release().
                if (!privateMounts) return "a small file system needs root and a mount namespace of its own";
                // Where a request's content is written before it reaches the store.
                const fs::path work = platform::Paths::privateTemporaryFolder();
                // mount needs an existing directory as its target, and a request may not have
                // created this one yet.
                fs::create_directories(work);
                if (::mount("tmpfs", work.c_str(), "tmpfs", 0, "size=64k") != 0) return "tmpfs cannot be mounted";
                mounted.push_back(work);
                fill(work);
                return "";
            }
            // Four steps in a fixed order: copy the area aside, mount over it, copy the files
            // back, fill the rest. Mounting hides the real files, so without the copy back the
            // snapshot would differ before the request had done anything.
            case Fault::fullStoredFiles: {
                if (!privateMounts) return "a small file system needs root and a mount namespace of its own";
                // The area's files move onto the small file system, so everything looks as before.
                const fs::path area = data / "KnowledgeBaseFiles";
                const fs::path aside = home.path() / "area-aside";
                std::error_code ec;
                // A copy left by an earlier row has to go first: fs::copy without an overwrite
                // option reports an error when a file already exists at the destination.
                fs::remove_all(aside, ec);
                fs::copy(area, aside, fs::copy_options::recursive, ec);
                if (ec) return "the stored files cannot be copied aside: " + ec.message();
                // Larger than the other two because the existing stored files must fit in before
                // the filler. It is 262144 bytes, so an upload of 300000 would not fit even
                // without the filler.
                if (::mount("tmpfs", area.c_str(), "tmpfs", 0, "size=256k") != 0) return "tmpfs cannot be mounted";
                mounted.push_back(area);
                fs::copy(aside, area, fs::copy_options::recursive, ec);
                if (ec) return "the stored files cannot be copied back: " + ec.message();
                fill(area);
                return "";
            }
        }
        return "";
    }

    //! Fills the file system of `folder` to the last byte.
    static void fill(const fs::path& folder) {
        // If the file cannot be opened, fd is negative, neither loop runs and the file system is
        // left as it is.
        const int fd = ::open((folder / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        const std::string block(4096, 'x');
        while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
        }
        // When no further block of 4096 goes in, a remainder smaller than a block may be free.
        // Single bytes use it up, so that not even a very short file can be written afterwards.
        while (fd >= 0 && ::write(fd, block.data(), 1) > 0) {
        }
        if (fd >= 0) ::close(fd);
    }

    // A root that does not exist sets `ec`, the loop body never runs and nothing is added. This is
    // the case for "Full" until a row has used Fault::fullFolder.
    static void listInto(const fs::path& root, const std::string& label, std::string& out) {
        std::error_code ec;
        std::vector<std::string> lines;
        for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
            // Directories are passed over, so an empty directory that a request leaves behind does
            // not count as a change; files and their bytes do.
            if (!it->is_regular_file()) continue;
            // The filler comes with the fault, between the two snapshots, and would otherwise make
            // them differ in each row with a full disk.
            if (it->path().filename() == "filler") continue;
            lines.push_back(label + fs::relative(it->path(), root).string() + " = " + readFile(it->path()));
        }
        // Directory iteration has no set order, so the lines are sorted; the same files then give
        // the same text in both snapshots.
        std::sort(lines.begin(), lines.end());
        for (const auto& line : lines) out += line + "\n";
    }

    //! Rows, stored files, the bound folder and the index, as text.
    std::string snapshot() {
        // settle() comes before the first read, so that work the last request left queued is not
        // found half done or counted against the next request.
        settle();
        std::string out;
        auto documents = store.listDocuments(std::nullopt, std::nullopt);
        // Sorted by id, which a rename does not change, so the text does not depend on the order
        // in which the store lists its documents.
        std::sort(documents.begin(), documents.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
        for (const auto& d : documents) {
            // An absent hash, source path or folder is written as "-", so a value that appears or
            // disappears shows as clearly as one that changes.
            out += "row " + d.id + " " + d.filename + " " + std::to_string(d.byteSize) + " " +
                   d.contentHash.value_or("-") + " " + d.sourcePath.value_or("-") + " " + std::to_string(d.chunkCount) +
                   " in " + d.folderId.value_or("-") + "\n";
            for (const auto& chunk : store.allChunks(d.id)) out += "  index " + chunk.text + "\n";
            // Versions are compared by size and active flag, not by id or date. "Tenancy ends in
            // May." has 20 bytes and "Tenancy ends in June." has 21, so a switch between these two
            // is visible.
            for (const auto& version : store.versions(d.id))
                out += "  version " + std::to_string(version.byteSize) + (version.isActive ? " active" : "") + "\n";
        }
        for (const auto& [id, note] : store.notesByDocument(std::nullopt)) out += "note " + id + " " + note + "\n";
        for (const auto& [id, rows] : store.rowsByDocument(std::nullopt))
            for (const auto& row : rows) out += "field row " + id + " " + row.toJSON().dump() + "\n";
        for (const auto& d : documents)
            if (auto deadline = store.deadline(d.id))
                out += "deadline " + d.id + " " + deadline->ekIdentifier.value_or("-") + "\n";
        for (const auto& [id, text] : calendar.entries) out += "calendar " + id + " " + text + "\n";
        // The three labels keep equal file names apart: a file moved from the bound folder to the
        // stored files changes its line, although its name and content stay the same.
        listInto(data / "KnowledgeBaseFiles", "stored ", out);
        listInto(folder, "folder ", out);
        listInto(home.path() / "Full", "full disk ", out);
        return out;
    }

    //! The request while the database refuses every new row of `table`, as a failing disk would.
    Response refusing(const std::string& table, const std::function<Response()>& act) {
        // RAISE(ABORT) undoes the INSERT and hands its message to the caller, which is the cause
        // the answers are checked for. Updates and deletes on the table still go through, so a
        // path that clears old rows before inserting new ones has to bring the old ones back.
        execSQL("CREATE TRIGGER refuse_rows BEFORE INSERT ON " + table +
                " BEGIN SELECT RAISE(ABORT, 'the disk said no'); END");
        auto response = act();
        // Dropped before the answer is returned, so the caller's second snapshot and the rows
        // after it work on a database that takes rows again.
        execSQL("DROP TRIGGER refuse_rows");
        return response;
    }

    // The same request as upload() with the duplicate choice "replace", so a document of that name
    // is overwritten and not left to the default.
    Response reimport(const std::string& project, const std::string& name, const std::string& bytes) {
        const nlohmann::json body = {{"filename", name},
                                     {"mimeType", "text/plain"},
                                     {"data", base64(bytes)},
                                     {"project", project},
                                     {"onDuplicateName", "replace"}};
        return admin("POST", "/admin/documents", body.dump());
    }

    Response upload(const std::string& project, const std::string& name, const std::string& bytes) {
        const nlohmann::json body = {
            {"filename", name}, {"mimeType", "text/plain"}, {"data", base64(bytes)}, {"project", project}};
        return admin("POST", "/admin/documents", body.dump());
    }
};

// Each row: the fault, the request, the answer; and whether nothing changed.
TEST_F(WritingFaultsTest, EachWritingPathCompletesOrChangesNothing) {
    // `sentence` holds parts and not the whole text: each must occur in the answer's "error",
    // usually the file's name and the system's own reason, while the wording around them is free
    // to change.
    struct Row {
        std::string name;
        Fault fault;
        std::function<Response()> act;
        int status;
        std::vector<std::string> sentence;
    };
    // The rows share one fixture and run in this order without a new SetUp between them. Each
    // therefore relies on the rows before it having changed nothing, and a new row must leave the
    // state as it found it.
    const std::vector<Row> rows = {
        {"an upload into a bound folder that refuses the write",
         Fault::immutableFolder,
         [this] { return upload(bound, "receipt.txt", "Paid in full."); },
         500,
         {"receipt.txt", "Operation not permitted"}},
        {"an upload into a bound folder on a full disk",
         Fault::fullFolder,
         [this] { return upload(bound, "receipt.txt", std::string(200000, 'p')); },
         507,
         {"receipt.txt", "No space left on device"}},
        {"a re-import over a file in a bound folder that refuses the write",
         Fault::immutableFolder,
         [this] {
             const nlohmann::json body = {{"filename", "tenancy.txt"},
                                          {"mimeType", "text/plain"},
                                          {"data", base64("Tenancy ends in June.")},
                                          {"project", bound},
                                          {"onDuplicateName", "replace"}};
             return admin("POST", "/admin/documents", body.dump());
         },
         500,
         {"tenancy.txt", "Operation not permitted"}},
        {"an upload whose stored-file area refuses the write",
         Fault::immutableStoredFiles,
         [this] { return upload(plain, "plan.xyz", "a plan"); },
         500,
         {"plan.xyz"}},
        {"a deletion whose file cannot be moved to the Trash",
         Fault::immutableFolder,
         [this] { return admin("DELETE", "/admin/documents/" + tenancy); },
         500,
         {"tenancy.txt", "Trash", "Operation not permitted"}},
        {"a version upload whose content cannot be read",
         Fault::none,
         [this] {
             // Five bytes of header with no document behind them: the content begins like a PDF
             // but cannot be read as one.
             return admin("POST", "/admin/documents/" + pdf + "/versions",
                          nlohmann::json{{"data", base64("%PDF-")}}.dump());
         },
         422,
         {"lease.pdf", "cannot be read"}},
        {"a version upload for an id that is no document",
         Fault::none,
         [this] {
             // The id exists, but it is a store's. An id of another kind must be answered like an
             // unknown one, before anything is written.
             return admin("POST", "/admin/documents/" + plain + "/versions",
                          nlohmann::json{{"data", base64("new")}}.dump());
         },
         404,
         {"No document with this id."}},
        {"a rename of an id that is no document",
         Fault::none,
         [this] { return admin("PATCH", "/admin/documents/" + bound, R"({"filename":"renamed.txt"})"); },
         404,
         {"No document with this id."}},
        {"a deadline for an id that is no document",
         Fault::none,
         [this] {
             return admin("POST", "/admin/documents/" + plain + "/deadline", R"({"kind":"event","date":"2026-09-10"})");
         },
         404,
         {"No document with this id."}},
        {"field rows for an id that is no document",
         Fault::none,
         [this] { return admin("PUT", "/admin/documents/" + bound + "/rows", R"({"rows":[]})"); },
         404,
         {"No document with this id."}},
        {"a Q&A entry for a store that does not exist",
         Fault::none,
         [this] { return admin("POST", "/admin/qa", R"({"question":"Q?","answer":"A.","project":")" + pdf + "\"}"); },
         404,
         {"No knowledge store with this id or name."}},
        {"a version deletion naming an id of another kind",
         Fault::none,
         [this] { return admin("DELETE", "/admin/documents/" + pdf + "/versions/" + tenancy); },
         404,
         {"No version with this id."}},
        {"a deletion of an id of no entry",
         Fault::none,
         [this] { return admin("DELETE", "/admin/documents/no-such-id"); },
         404,
         {"No document with this id."}},
        {"a version upload into a bound folder whose stored files refuse the earlier content",
         Fault::immutableStoredFiles,
         [this] {
             // For a bound store the earlier content has to be kept among the stored files before
             // the new one replaces it in the folder. Here that first step fails, so the folder's
             // file must still say May.
             return admin("POST", "/admin/documents/" + tenancy + "/versions",
                          nlohmann::json{{"data", base64("Tenancy ends in June.")}}.dump());
         },
         500,
         {"tenancy.txt", "Operation not permitted"}},
        {"a version upload into a bound folder that refuses the write",
         Fault::immutableFolder,
         [this] {
             // The reverse of the row above: the stored files can take the earlier content and the
             // folder refuses the new one. A copy already kept aside must be gone again, because
             // the snapshot lists the stored files.
             return admin("POST", "/admin/documents/" + tenancy + "/versions",
                          nlohmann::json{{"data", base64("Tenancy ends in June.")}}.dump());
         },
         500,
         {"tenancy.txt", "Operation not permitted"}},
        {"a version upload whose content meets a full disk before the store",
         Fault::fullWork,
         [this] {
             // The 200000 bytes are meant for the bound folder, which is writable here. The
             // failure comes earlier, in the work area, so the sentence speaks of the writing and
             // is not checked for the document's name.
             return admin("POST", "/admin/documents/" + tenancy + "/versions",
                          nlohmann::json{{"data", base64(std::string(200000, 'v'))}}.dump());
         },
         507,
         {"could not be written", "No space left on device"}},
        {"an upload whose stored files lie on a full disk",
         Fault::fullStoredFiles,
         [this] { return upload(plain, "plan.xyz", std::string(300000, 'p')); },
         507,
         {"plan.xyz", "No space left on device"}},
        {"a re-import over a document whose stored files lie on a full disk",
         Fault::fullStoredFiles,
         [this] { return reimport(plain, "rules.txt", std::string(300000, 'q')); },
         507,
         {"rules.txt", "No space left on device"}},
        {"an upload as a new version in a bound folder whose stored files refuse the earlier content",
         Fault::immutableStoredFiles,
         [this] {
             // The same fault as in the version upload above, reached through the upload route,
             // where the document is found by its name instead of its id.
             const nlohmann::json body = {{"filename", "tenancy.txt"},
                                          {"mimeType", "text/plain"},
                                          {"data", base64("Tenancy ends in June.")},
                                          {"project", bound},
                                          {"onDuplicateName", "version"}};
             return admin("POST", "/admin/documents", body.dump());
         },
         500,
         {"tenancy.txt", "Operation not permitted"}},
        {"a rename and a move into a folder whose directory refuses the write",
         Fault::immutableArchive,
         [this] {
             // Two changes in one request, of which the directory refuses the second place. The
             // file must still be "tenancy.txt" in its old directory and the row must keep its
             // name, source path and folder.
             return admin("PATCH", "/admin/documents/" + tenancy,
                          nlohmann::json{{"filename", "tenancy-2026.txt"}, {"folderId", archive}}.dump());
         },
         500,
         {"tenancy.txt", "Operation not permitted"}},
        {"a re-import over a document whose stored files refuse the write",
         Fault::immutableStoredFiles,
         [this] { return reimport(plain, "rules.txt", "Quiet after eleven."); },
         500,
         {"rules.txt", "stored files", "Operation not permitted"}},
        {"a note whose row the database refuses",
         Fault::none,
         [this] {
             return refusing("document_notes", [this] {
                 return admin("PUT", "/admin/documents/" + rules + "/note", R"({"text":"Ask about the shed."})");
             });
         },
         500,
         {"The note could not be saved", "the disk said no"}},
        {"a note for a Q&A entry's id on a database that refuses it",
         Fault::none,
         [this] {
             // A Q&A entry's id is accepted for a note, so the request gets as far as the database
             // and answers 500. The next row sends a store's id, which is turned away with 404.
             return refusing("document_notes", [this] {
                 return admin("PUT", "/admin/documents/" + entry + "/note", R"({"text":"A note."})");
             });
         },
         500,
         {"The note could not be saved"}},
        {"a note for a store's id",
         Fault::none,
         [this] { return admin("PUT", "/admin/documents/" + plain + "/note", R"({"text":"A note."})"); },
         404,
         {"No document with this id."}},
        {"a Q&A entry whose section the database refuses",
         Fault::none,
         [this] {
             // The entry's text lives in a section, which is refused here. A document row without
             // its section must not remain; it would appear as one more "row" line in the
             // snapshot.
             return refusing("kb_chunks", [this] {
                 return admin(
                     "POST", "/admin/qa",
                     nlohmann::json{{"question", "Are pets allowed?"}, {"answer", "Cats only."}, {"project", plain}}
                         .dump());
             });
         },
         500,
         {"the disk said no"}},
        {"a Q&A deletion naming neither an entry nor a document",
         Fault::none,
         [this] { return admin("DELETE", "/admin/qa/NOWHERE"); },
         404,
         {"No entry with this id."}},
        {"a deadline whose row the database refuses",
         Fault::none,
         [this] {
             // `pdf` has no deadline yet, so the calendar may get an entry before the row is
             // refused. That entry must be taken out again, or the snapshot has one "calendar"
             // line too many.
             return refusing("document_deadlines", [this] {
                 return admin("POST", "/admin/documents/" + pdf + "/deadline",
                              R"({"kind":"event","date":"2026-10-01"})");
             });
         },
         500,
         {"the disk said no"}},
        {"a changed deadline whose row the database refuses",
         Fault::none,
         [this] {
             // `rules` already has an event on 2026-09-10. If the calendar entry was changed to a
             // reminder in October before the row was refused, its old kind and date have to come
             // back.
             return refusing("document_deadlines", [this] {
                 return admin("PUT", "/admin/documents/" + rules + "/deadline",
                              R"({"kind":"reminder","date":"2026-10-01"})");
             });
         },
         500,
         {"the disk said no"}},
        {"a deadline removal for a store's id",
         Fault::none,
         [this] { return admin("DELETE", "/admin/documents/" + plain + "/deadline"); },
         404,
         {"No document with this id."}},
        {"field rows the database refuses",
         Fault::none,
         [this] {
             // The request replaces the rows the document has, and the trigger stops inserts but
             // not deletes. The old "Quiet after ten" must therefore survive even where it is
             // cleared first.
             return refusing("kb_document_rows", [this] {
                 return admin("PUT", "/admin/documents/" + rules + "/rows",
                              R"({"rows":[{"values":{"Rule":"No pets"},"checkFailed":false}]})");
             });
         },
         500,
         {"The rows could not be saved", "the disk said no"}},
    };
    std::string skipped;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Taken before the fault, since the fault itself must not count as a change; inject() is
        // written so that what it adds stays out of the text.
        const std::string before = snapshot();
        if (const std::string reason = inject(row.fault); !reason.empty()) {
            skipped += row.name + ": " + reason + "; ";
            continue;
        }
        const auto response = row.act();
        EXPECT_EQ(response.status, row.status) << response.body;
        const std::string sentence = json(response).value("error", "");
        for (const auto& part : row.sentence) EXPECT_THAT(sentence, ::testing::HasSubstr(part));
        // Has to come before release(): unmounting throws away what the request wrote on the small
        // file system, and a leftover would go unnoticed.
        EXPECT_EQ(snapshot(), before) << "nothing changed";
        release();
        // Undoes the rebinding of Fault::fullFolder. Otherwise the next row would look for its
        // files in a directory whose file system has been unmounted.
        watcher.bound[bound] = folder;
    }
    // Called after the loop, so the rows that can run have run. A failed expectation among them
    // still makes the test fail, as GoogleTest ranks a failure above a skip.
    if (!skipped.empty()) GTEST_SKIP() << "rows left out here: " << skipped;
}

// A re-upload over an existing document that is refused (content that cannot be read, one
// that unpacks too large, stored files on a full disk, a database that refuses its sections)
// leaves that document exactly as it was, whatever the duplicate choice: its row, original,
// versions, sections and keyword hits.
TEST_F(WritingFaultsTest, ARefusedReuploadLeavesTheDocumentItWouldReplaceAsItWas) {
    const std::string terms = addDocument(plain, "terms.docx", KBSourceType::document, "Notice is three months.");
    writeFile(files.storedFileURL(terms, "terms.docx"), "an old Word file");
    // Bytes from a fixed formula, the same on each run: i = 0 gives 13, i = 1 gives 7932 % 251 =
    // 151. They have no PDF structure, though the upload is named and typed as a PDF.
    std::string noise(3000, '\0');
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 7919 + 13) % 251);
    // The sizes its archive declares say it unpacks to 2 GiB.
    std::string bomb = Zip::archiv({{"word/document.xml", "<x/>"}});
    // A ZIP archive states the unpacked size twice: 22 bytes into the local header (PK 3 4) and 24
    // bytes into the central directory entry (PK 1 2). Both are overwritten, so it does not matter
    // which one a reader goes by. 0x80000000 is stored lowest byte first, as 00 00 00 80.
    for (const char* header : {"PK\x03\x04", "PK\x01\x02"}) {
        const std::size_t offset = std::string_view(header) == "PK\x03\x04" ? 22 : 24;
        for (std::size_t at = bomb.find(header); at != std::string::npos; at = bomb.find(header, at + 4))
            for (int i = 0; i < 4; ++i) bomb[at + offset + i] = static_cast<char>((0x80000000u >> (8 * i)) & 0xFF);
    }
    // Without a choice the field is left out of the request altogether, which tests the server's
    // own default and not an empty value.
    const auto send = [this](const std::string& name, const std::string& mime, const std::string& bytes,
                             const std::optional<std::string>& choice) {
        nlohmann::json body = {{"filename", name}, {"mimeType", mime}, {"data", base64(bytes)}, {"project", plain}};
        if (choice) body["onDuplicateName"] = *choice;
        return admin("POST", "/admin/documents", body.dump());
    };
    struct Kind {
        std::string name;
        Fault fault;
        std::string table;  // a table whose new rows the database refuses, or ""
        std::string filename, mime, bytes;
        int status;
        std::string sentence;
    };
    // Each kind aims at the name of a document that already exists in the store, so there is
    // something to lose whichever choice is sent. The Office file is sent as a general byte
    // stream, so its type is not given by the request's MIME type.
    const std::vector<Kind> kinds = {
        {"a PDF that cannot be opened", Fault::none, "", "lease.pdf", "application/pdf", noise, 422, "PDF"},
        {"an Office file that unpacks too large", Fault::none, "", "terms.docx", "application/octet-stream", bomb, 413,
         "unpacks to more bytes"},
        {"stored files on a full disk", Fault::fullStoredFiles, "", "rules.txt", "text/plain", std::string(300000, 'q'),
         507, "No space left on device"},
        {"a database that refuses the new sections", Fault::none, "kb_chunks", "rules.txt", "text/plain",
         "Quiet after eleven.", 500, "the disk said no"},
    };
    std::string skipped;
    // Three choices times four kinds make twelve requests on the same documents, none of which may
    // leave a trace for the next.
    for (const std::optional<std::string>& choice :
         {std::optional<std::string>(), std::optional<std::string>("replace"), std::optional<std::string>("version")})
        for (const auto& row : kinds) {
            SCOPED_TRACE(row.name + " (" + choice.value_or("no choice") + ")");
            const std::string before = snapshot();
            // One word from each of the three documents: "rent" from the lease, "quiet" from the
            // rules, "notice" from the terms. The ranking is read from the keyword search itself,
            // so it notices a change there that the section texts in the snapshot would not show.
            const auto hitsBefore = store.keywordRanking(plain, "rent quiet notice", false);
            // Two empty rankings would be equal and prove nothing, so there must be hits before
            // the request.
            ASSERT_FALSE(hitsBefore.empty());
            if (const std::string reason = inject(row.fault); !reason.empty()) {
                skipped += row.name + ": " + reason + "; ";
                continue;
            }
            const auto act = [&] { return send(row.filename, row.mime, row.bytes, choice); };
            const auto response = row.table.empty() ? act() : refusing(row.table, act);
            EXPECT_EQ(response.status, row.status) << response.body;
            EXPECT_THAT(json(response).value("error", ""), ::testing::HasSubstr(row.sentence));
            EXPECT_EQ(snapshot(), before) << "nothing changed";
            EXPECT_EQ(store.keywordRanking(plain, "rent quiet notice", false), hitsBefore);
            release();
        }
    // And the same content, readable, still takes the document's place.
    const auto replaced = send("rules.txt", "text/plain", "Quiet after eleven.", std::string("replace"));
    // The counterpart to the refusals: the same name and text as in the row with the refused
    // sections go through once the trigger is gone, so it was the fault that stopped them and not
    // the request.
    ASSERT_EQ(replaced.status, 200) << replaced.body;
    EXPECT_EQ(json(replaced)["outcome"], "replaced");
    EXPECT_THAT(snapshot(), ::testing::HasSubstr("index Quiet after eleven."));
    if (!skipped.empty()) GTEST_SKIP() << "rows left out here: " << skipped;
}

// The window's re-import of content that cannot be read counts as failed and leaves the
// document it would replace as it was.
TEST_F(WritingFaultsTest, AWindowReimportOfUnreadableContentLeavesTheDocument) {
    const fs::path outside = home.path() / "incoming" / "lease.pdf";
    // 3000 bytes of the value 7, without a PDF header, under the name of a document the store
    // already has.
    writeFile(outside, std::string(3000, '\x07'));
    const std::string before = snapshot();
    // Stays empty until the batch reports its end, so the loop below can tell "not finished" from
    // a result of noughts.
    std::optional<std::array<int, 3>> counts;
    MainExecutor::shared().post([&] {
        // The choice for "lease.pdf" is given in advance, so the name clash is settled and the
        // batch goes on to read the content, where it fails.
        manager->ingest({outside}, plain, std::nullopt, {}, {{"lease.pdf", VersionConflictChoice::version}},
                        [&](int a, int r, int s) {
                            counts = {a, r, s};
                        });
    });
    // Waits with a limit: 20000 rounds of at least a millisecond are 20 seconds or more. settle()
    // has to be called in the loop because the posted import runs on the main executor, which this
    // thread serves.
    for (int i = 0; i < 20000 && !counts; ++i) {
        settle();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(counts.has_value());
    EXPECT_EQ((*counts)[0] + (*counts)[1], 0) << "nothing added or replaced";
    EXPECT_EQ(manager->lastIngestSummary(), std::nullopt) << "a summary of a batch whose only file failed";
    EXPECT_THAT(manager->lastError().value_or(""), ::testing::HasSubstr("lease.pdf"));
    EXPECT_EQ(snapshot(), before);
}

// In a bound store the folder's file is the original: a new version goes there, the earlier
// content is kept aside as a version, and going back brings it into the folder again.
TEST_F(WritingFaultsTest, AVersionUploadIntoABoundFolderKeepsTheEarlierContent) {
    const auto response = admin("POST", "/admin/documents/" + tenancy + "/versions",
                                nlohmann::json{{"data", base64("Tenancy ends in June.")}}.dump());
    ASSERT_EQ(response.status, 200) << response.body;
    const nlohmann::json versions = json(response)["versions"];
    // One version is the new content and the other the earlier one, so the loop below finds
    // exactly one that is not active.
    ASSERT_EQ(versions.size(), 2u) << response.body;
    EXPECT_EQ(readFile(folder / "tenancy.txt"), "Tenancy ends in June.");
    EXPECT_THAT(snapshot(), ::testing::HasSubstr("index Tenancy ends in June."));
    std::string earlier;
    for (const auto& version : versions)
        if (!version.value("isActive", false)) earlier = version.value("id", "");
    ASSERT_FALSE(earlier.empty()) << response.body;
    // Going back has to change the folder's file and the index together; the two checks after it
    // look at one each.
    const auto back = admin("POST", "/admin/documents/" + tenancy + "/versions/" + earlier + "/activate");
    ASSERT_EQ(back.status, 200) << back.body;
    EXPECT_EQ(readFile(folder / "tenancy.txt"), "Tenancy ends in May.");
    EXPECT_THAT(snapshot(), ::testing::HasSubstr("index Tenancy ends in May."));
}

// The earlier content of a bound store's file is dated by when the folder's file was last
// changed, not by when it was kept aside, whichever road the new content takes.
TEST_F(WritingFaultsTest, TheKeptContentOfABoundFolderKeepsItsOwnDate) {
    // A whole second, 1 May 2026 at 09:00 UTC, clearly apart from the time of the test run, so a
    // date taken when the content was kept aside cannot match by chance.
    const std::chrono::sys_seconds earlier =
        std::chrono::sys_days{std::chrono::year{2026} / 5 / 1} + std::chrono::hours{9};
    // A road gets both the id and the name because the upload route finds the document by its name
    // and the version route by its id; each uses one and ignores the other.
    struct Road {
        std::string name;
        std::function<Response(const std::string& docId, const std::string& filename)> send;
    };
    const std::vector<Road> roads = {
        {"a re-import asked to be a new version",
         [this](const std::string&, const std::string& filename) {
             const nlohmann::json body = {{"filename", filename},
                                          {"mimeType", "text/plain"},
                                          {"data", base64("Ends in June.")},
                                          {"project", bound},
                                          {"onDuplicateName", "version"}};
             return admin("POST", "/admin/documents", body.dump());
         }},
        {"a version upload",
         [this](const std::string& docId, const std::string&) {
             return admin("POST", "/admin/documents/" + docId + "/versions",
                          nlohmann::json{{"data", base64("Ends in July.")}}.dump());
         }},
    };
    int n = 0;
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        // Each road has a document of its own, lease1.txt and then lease2.txt, so the versions
        // made by the first do not count in the second.
        const std::string filename = "lease" + std::to_string(++n) + ".txt";
        const std::string docId = addDocument(bound, filename, KBSourceType::document, "Ends in May.");
        writeFile(folder / filename, "Ends in May.");
        store.setDocumentSource(docId, (folder / filename).string(), std::nullopt);
        // Set after the file is written, since writing sets the time to now. The file clock may
        // have another epoch than the system clock, hence the conversion.
        fs::last_write_time(folder / filename, std::chrono::file_clock::from_sys(earlier));
        const auto response = road.send(docId, filename);
        ASSERT_EQ(response.status, 200) << response.body;
        const auto versions = store.versions(docId);
        ASSERT_EQ(versions.size(), 2u);
        for (const auto& version : versions) {
            if (version.isActive) continue;
            // Both sides are compared in whole seconds, so fractions lost or added on the way
            // through the file system and the database do not matter.
            EXPECT_EQ(std::chrono::floor<std::chrono::seconds>(version.createdAt).time_since_epoch().count(),
                      earlier.time_since_epoch().count());
        }
    }
}

// Going back to an earlier version in a bound folder keeps the folder's content as a version
// and writes the earlier one into the folder: either both happen or neither.
TEST_F(WritingFaultsTest, AnActivationInABoundFolderCompletesOrChangesNothing) {
    // Gives the document two versions: June is active and in the folder, May is kept aside. The
    // rows below try to go back to May.
    const auto uploaded = admin("POST", "/admin/documents/" + tenancy + "/versions",
                                nlohmann::json{{"data", base64("Tenancy ends in June.")}}.dump());
    ASSERT_EQ(uploaded.status, 200) << uploaded.body;
    std::string earlier;
    const nlohmann::json versions = json(uploaded)["versions"];
    for (const auto& version : versions)
        if (!version.value("isActive", false)) earlier = version.value("id", "");
    ASSERT_FALSE(earlier.empty()) << uploaded.body;
    struct Row {
        std::string name;
        Fault fault;
        int status;
        std::vector<std::string> sentence;
        bool keptUnderAnotherModel = false;  // so the activation reads it again
    };
    // Two writes can fail in an activation: keeping the folder's June text among the stored files,
    // and writing May into the folder. The first three rows stop one or the other, and the last
    // one stops the reading before them.
    const std::vector<Row> rows = {
        {"a folder that refuses the earlier content",
         Fault::immutableFolder,
         500,
         {"tenancy.txt", "Operation not permitted"}},
        {"stored files that refuse the folder's content",
         Fault::immutableStoredFiles,
         500,
         {"tenancy.txt", "Operation not permitted"}},
        {"stored files on a full disk", Fault::fullStoredFiles, 507, {"tenancy.txt", "No space left on device"}},
        {"a version of another model read again in a work area on a full disk",
         Fault::fullWork,
         507,
         {"tenancy.txt", "No space left on device"},
         true},
    };
    std::string skipped;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // With another model's name on the kept version its sections cannot be used as they are,
        // and the file is read again through the work area. Without this the full work area might
        // not be touched at all.
        if (row.keptUnderAnotherModel)
            execSQL("UPDATE kb_document_versions SET snapshot_model = 'older-model' WHERE id = '" + earlier + "'");
        const std::string before = snapshot();
        if (const std::string reason = inject(row.fault); !reason.empty()) {
            skipped += row.name + ": " + reason + "; ";
            continue;
        }
        const auto response = admin("POST", "/admin/documents/" + tenancy + "/versions/" + earlier + "/activate");
        EXPECT_EQ(response.status, row.status) << response.body;
        const std::string sentence = json(response).value("error", "");
        for (const auto& part : row.sentence) EXPECT_THAT(sentence, ::testing::HasSubstr(part));
        EXPECT_EQ(snapshot(), before) << "nothing changed";
        release();
    }
    // After the refusals the same request succeeds, so they left the version usable. The model's
    // name changed for the last row is still in place, so this also covers reading the file again.
    const auto back = admin("POST", "/admin/documents/" + tenancy + "/versions/" + earlier + "/activate");
    ASSERT_EQ(back.status, 200) << back.body;
    EXPECT_EQ(readFile(folder / "tenancy.txt"), "Tenancy ends in May.");
    if (!skipped.empty()) GTEST_SKIP() << "rows left out here: " << skipped;
}

// The import runs through the manager and not the API, so the failure is seen in the callback's
// counts and in lastError instead of in a status code.
TEST_F(WritingFaultsTest, AWindowImportIntoAFolderThatRefusesItCountsAsFailed) {
    const fs::path outside = home.path() / "incoming" / "receipt.txt";
    writeFile(outside, "Paid in full.");
    const std::string before = snapshot();
    // The test has this one fault and nothing else to check, so it is skipped as a whole where the
    // fault cannot be brought about.
    if (const std::string reason = inject(Fault::immutableFolder); !reason.empty()) GTEST_SKIP() << reason;
    std::optional<int> added;
    MainExecutor::shared().post(
        [&] { manager->ingest({outside}, bound, std::nullopt, {}, {}, [&](int a, int, int) { added = a; }); });
    for (int i = 0; i < 20000 && !added; ++i) {
        settle();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(added.has_value());
    // The callback has to come even though the file failed; a batch that never reported its end
    // would stop at the assertion above.
    EXPECT_EQ(*added, 0);
    // Its only file failed: the error line says so, with no summary of noughts beside it.
    EXPECT_EQ(manager->lastIngestSummary(), std::nullopt);
    EXPECT_THAT(manager->lastError().value_or(""), ::testing::HasSubstr("receipt.txt"));
    EXPECT_EQ(snapshot(), before);
}

// The window's re-import takes the same registration: a refused stored file is a failed import.
TEST_F(WritingFaultsTest, AWindowReimportWhoseStoredFilesRefuseItCountsAsFailed) {
    // The name is that of a document already in the store, with other content, so a wrong outcome
    // could be a replaced text as well as an added document.
    const fs::path outside = home.path() / "incoming" / "rules.txt";
    writeFile(outside, "Quiet after eleven.");
    const std::string before = snapshot();
    if (const std::string reason = inject(Fault::immutableStoredFiles); !reason.empty()) GTEST_SKIP() << reason;
    std::optional<std::array<int, 3>> counts;
    MainExecutor::shared().post([&] {
        // No choice is given for the name that is taken, so the batch follows its default.
        manager->ingest({outside}, plain, std::nullopt, {}, {}, [&](int a, int r, int s) { counts = {a, r, s}; });
    });
    for (int i = 0; i < 20000 && !counts; ++i) {
        settle();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(counts.has_value());
    EXPECT_EQ((*counts)[0] + (*counts)[1], 0) << "nothing added or replaced";
    EXPECT_EQ(manager->lastIngestSummary(), std::nullopt) << "a summary of a batch whose only file failed";
    EXPECT_THAT(manager->lastError().value_or(""), ::testing::HasSubstr("rules.txt"));
    EXPECT_EQ(snapshot(), before);
}

// The window deletes through the same call and shows the manager's error in the store's list.
TEST_F(WritingFaultsTest, AWindowDeletionWhoseFileCannotGoToTheTrashSaysSo) {
    const std::string before = snapshot();
    if (const std::string reason = inject(Fault::immutableFolder); !reason.empty()) GTEST_SKIP() << reason;
    std::optional<std::string> failure;
    // The call blocks until the deletion is decided, so it runs on a second thread while this one
    // drains the main executor. Work it hands to that executor could not run if this thread were
    // waiting in the call. `failure` is read after the future is ready, so the two threads do not
    // use it at once.
    auto done = std::async(std::launch::async, [&] { failure = manager->loescheDokumentNow(tenancy, true); });
    while (done.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) MainExecutor::shared().drain();
    settle();
    ASSERT_TRUE(failure.has_value());
    EXPECT_THAT(*failure, ::testing::HasSubstr("tenancy.txt"));
    // The caller and the window must be told the same sentence, and the error must be tied to the
    // store whose list shows it, which the next line checks.
    EXPECT_EQ(manager->lastError().value_or(""), *failure);
    EXPECT_EQ(manager->lastErrorProjectId, bound);
    EXPECT_EQ(snapshot(), before);
}

// A document of a bound store has its original in the folder: that is the content served.
TEST_F(WritingFaultsTest, TheContentOfABoundDocumentIsItsFolderFile) {
    const auto response = admin("GET", "/admin/documents/" + tenancy + "/content");
    ASSERT_EQ(response.status, 200) << response.body;
    EXPECT_EQ(response.body, "Tenancy ends in May.");
    // With the file gone the answer is 404, although the index still holds the document's text:
    // the content is not made up from the sections.
    fs::remove(folder / "tenancy.txt");
    EXPECT_EQ(admin("GET", "/admin/documents/" + tenancy + "/content").status, 404);
}

// The counterpart to the refused upload of the same file: with no fault, the folder's file, the
// row and the index all have the new content.
TEST_F(WritingFaultsTest, AnUploadIntoAWritableFolderIsWhole) {
    const std::string before = snapshot();
    const auto response = upload(bound, "receipt.txt", "Paid in full.");
    ASSERT_EQ(response.status, 200) << response.body;
    EXPECT_EQ(json(response)["outcome"], "added");
    const std::string id = json(response)["id"];
    const auto info = store.documentInfo(id);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(readFile(folder / "receipt.txt"), "Paid in full.");
    // Also a check on snapshot() itself: if it did not notice a successful upload, its equality in
    // the other tests would mean nothing.
    EXPECT_NE(snapshot(), before);
    EXPECT_THAT(snapshot(), ::testing::HasSubstr("index Paid in full."));
}

}  // namespace
}  // namespace kelvane
