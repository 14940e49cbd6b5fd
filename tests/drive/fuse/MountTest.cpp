/*
 * Runs the real kelvane-drive program against a temporary store and checks it from outside, with
 * ordinary command-line tools and plain system calls. The fixture fills the database and the
 * stored files first. Mount then starts the program as a child process and waits for the mount to
 * appear, and run() executes a tool and hands back its exit status and text for comparison. Tests
 * that mount skip themselves where FUSE is not usable, and end with unmount(), so that the
 * program's own exit status is checked too.
 */
#include "drive/BridgeWriter.h"
#include "tests/support/StoredNames.h"
#include "drive/FileProviderStore.h"
#include "tests/drive/DriveFixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <chrono>
#include <fstream>
#include <thread>

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;
using drive::BridgeRequest;

// The status is the exit code, or -1 when the program was ended by a signal. 127 is what run()
// yields when the program could not be started.
struct Outcome {
    int status = -1;
    std::string output;
};

//! Runs a program with an argument list and collects what it prints.
Outcome run(const std::vector<std::string>& argv, const fs::path& scratch) {
    // One log per scratch folder, emptied by each call: calls must follow one another, and the
    // text has to be copied into the Outcome before the next one.
    const fs::path log = scratch / "output.txt";
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Both streams are duplicates of one descriptor and so share one file offset. Error text
        // lands after normal output instead of overwriting it.
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, 1);
        ::dup2(out, 2);
        // execvp() wants a null-terminated array of pointers; these borrow the strings of argv,
        // which live on in the child. It returns only on failure, and _exit() then leaves without
        // running the test process's exit handlers or flushing its copied buffers.
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    Outcome outcome;
    int status = 0;
    ::waitpid(pid, &status, 0);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.output = readFile(log);
    return outcome;
}

// Reads the kernel's table afresh on each call. The blanks around the path keep "/tmp/a/mnt" from
// matching "/tmp/a/mnt2". The path must be spelled as the kernel lists it: absolute, with links
// resolved, and without blanks, which the table writes as \040.
bool mounted(const fs::path& point) {
    std::ifstream table("/proc/self/mountinfo");
    for (std::string line; std::getline(table, line);)
        if (line.find(" " + point.string() + " ") != std::string::npos) return true;
    return false;
}

// Needs the device to open for reading and writing, and then either root or an executable
// fusermount3. This only decides whether to skip: a mount that still fails afterwards is a test
// failure.
bool mountingAllowed() {
    const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return ::geteuid() == 0 || ::access("/usr/bin/fusermount3", X_OK) == 0;
}

//! The program mounted at `point`; unmounted again however the test ends.
class Mount {
public:
    // Returns once the mount is there, the program has ended, or about 10 seconds (200 × 50 ms)
    // have passed. It reports none of these, so the caller must check isMounted(). The -f flag
    // asks for the foreground: a program that moved to the background would leave pid_ naming a
    // process that is already gone.
    Mount(const fs::path& point, fs::path scratch) : point_(point), scratch_(std::move(scratch)) {
        pid_ = ::fork();
        if (pid_ == 0) {
            const int out = ::open((scratch_ / "drive.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(out, 1);
            ::dup2(out, 2);
            ::execl(KELVANE_DRIVE_PROGRAM, "kelvane-drive", point.c_str(), "-f", nullptr);
            ::_exit(127);
        }
        for (int i = 0; i < 200 && !mounted(point_) && !exited(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ~Mount() {
        // The lazy -z detaches the mount even while a file on it is open, as when a failed
        // assertion left a test early. After a successful unmount() nothing is left to do here.
        if (mounted(point_)) run({"fusermount3", "-u", "-z", point_.string()}, scratch_);
        if (!exited()) {
            // Grants about 5 seconds for an orderly end before killing. The signal is sent only
            // while the child has not been reaped, since a reaped pid may already belong to
            // another process.
            for (int i = 0; i < 100 && !exited(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (!exited()) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status_, 0);
                done_ = true;
            }
        }
    }
    bool isMounted() const { return mounted(point_); }
    //! Unmounts and waits for the program's exit status.
    int unmount() {
        // The kernel hands a closed file's release to the drive after close() returned: while it
        // is in flight the mount is busy, and the unmount is asked for again.
        for (int i = 0; i < 200 && !exited(); ++i) {
            // Without -z a busy mount is refused, which is why this repeats. Once the mount is
            // gone, the remaining passes only wait for the process to end.
            if (mounted(point_)) run({"fusermount3", "-u", point_.string()}, scratch_);
            if (!exited()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // -1 stands for a program still running after the last pass or ended by a signal; the
        // destructor deals with one that still runs.
        return exited() && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }
    // Kept apart from the log of run(), which is truncated with each tool started.
    std::string output() const { return readFile(scratch_ / "drive.txt"); }

private:
    // Polls without blocking: waitpid() gives 0 while the child runs. A child can be reaped only
    // once, so done_ remembers it and later calls leave status_ alone.
    bool exited() {
        if (!done_ && ::waitpid(pid_, &status_, WNOHANG) == pid_) done_ = true;
        return done_;
    }

    fs::path point_, scratch_;
    pid_t pid_ = -1;
    // Raw wait status, meaningful only once done_ is set.
    int status_ = 0;
    bool done_ = false;
};

class MountTest : public DriveFixture {
protected:
    fs::path requests = data / "FileProvider" / "requests";
    fs::path inbox = data / "FileProvider" / "inbox";
    fs::path scratch = home.path() / "scratch";

    void SetUp() override {
        fs::create_directories(scratch);
        {
            // The block ends the store object's life before the SQL below changes the same
            // database.
            KnowledgeBaseStore kb(data);
            kb.upsertProject(storeA, kelvane::testing::storeName("Akten"), at(1), std::nullopt);
            kb.upsertProject(storeB, kelvane::testing::storeName("Beta"), at(2), std::nullopt);
            kb.createFolder(storeA, std::nullopt, kelvane::testing::folderName("Eingang"), "in", at(3), std::nullopt,
                            std::nullopt, {}, std::nullopt);
            kb.createFolder(storeA, std::nullopt, kelvane::testing::folderName("Archiv"), "arch", at(4), std::nullopt,
                            std::nullopt, {}, std::nullopt);
            // The recorded size, 9, is the length of the "%PDF-1.4\n" written below.
            addDocument(kb, "v1", storeA, "Vertrag.pdf", 10, "5f2c.pdf", KBSourceType::document, 9);
        }
        // Moves the document into the first folder, so it appears as Akten/Eingang/Vertrag.pdf.
        // The other folder stays empty, so a refused rmdir there cannot be blamed on its contents.
        execSQL(database, "UPDATE kb_documents SET folder_id = 'in' WHERE id = 'v1'");
        writeFile(*drive::FileProviderStore(data).storedFileURL("v1", "5f2c.pdf"), "%PDF-1.4\n");
    }

    // Reads the requests currently in the exchange folder. A missing folder sets the error code
    // and gives an empty list, not an exception.
    std::vector<BridgeRequest> written() {
        std::vector<BridgeRequest> out;
        std::error_code error;
        for (fs::directory_iterator it(requests, error), end; !error && it != end; it.increment(error))
            if (it->path().filename().string().starts_with("request-"))
                out.push_back(*BridgeRequest::fromJSON(readFile(it->path())));
        return out;
    }
};

TEST_F(MountTest, WithoutAMountPointTheProgramPrintsItsUsage) {
    const auto outcome = run({KELVANE_DRIVE_PROGRAM}, scratch);
    EXPECT_NE(outcome.status, 0);
    // The text matters as well as the status: a program that could not be started would also end
    // non-zero, with 127, but print no usage.
    EXPECT_NE(outcome.output.find("usage: kelvane-drive MOUNTPOINT"), std::string::npos) << outcome.output;
}

TEST_F(MountTest, TheMountedDriveAnswersTheUsualTools) {
    if (!mountingAllowed()) GTEST_SKIP() << "FUSE mounts are not possible here (no /dev/fuse or no right to mount)";
    const fs::path point = home.path() / "mnt";
    fs::create_directories(point);
    Mount mount(point, scratch);
    ASSERT_TRUE(mount.isMounted()) << mount.output();

    const auto listing = run({"ls", point.string()}, scratch);
    // Writing to a file, ls prints one name per line.
    EXPECT_EQ(listing.output, "Akten\nBeta\n");
    const fs::path folder = point / "Akten" / "Eingang";
    EXPECT_EQ(run({"cat", (folder / "Vertrag.pdf").string()}, scratch).output, "%PDF-1.4\n");

    // Nothing applies a change made through the drive: each one fails as on a read-only
    // file system, and nothing reaches the exchange folder or the store.
    writeFile(scratch / "notiz.txt", "eine Notiz\n");
    const fs::path document = folder / "Vertrag.pdf";
    // Sources and target folders exist, so a refusal comes from the drive and not from a wrong
    // path. The list covers new files, overwriting, renaming, removal, attributes and links.
    const std::vector<std::vector<std::string>> changes = {
        {"cp", (scratch / "notiz.txt").string(), folder.string()},
        {"cp", (scratch / "notiz.txt").string(), document.string()},
        {"mv", document.string(), (folder / "Neu.pdf").string()},
        {"mv", document.string(), (point / "Akten" / "Archiv").string()},
        {"mv", (scratch / "notiz.txt").string(), folder.string()},
        {"rm", document.string()},
        {"rm", "-r", folder.string()},
        {"mkdir", (point / "Akten" / "Neu").string()},
        {"rmdir", (point / "Akten" / "Archiv").string()},
        {"truncate", "-s", "0", document.string()},
        {"touch", document.string()},
        {"chmod", "600", document.string()},
        {"ln", document.string(), (folder / "Verweis.pdf").string()},
        {"ln", "-s", document.string(), (folder / "Verweis.pdf").string()},
        {"setfattr", "-n", "user.xdg.tags", "-v", "Blue", document.string()},
    };
    for (const auto& change : changes) {
        const auto outcome = run(change, scratch);
        std::string line;
        for (const auto& word : change) line += word + " ";
        if (outcome.status == 127) continue;  // a tool this system lacks
        EXPECT_NE(outcome.status, 0) << line;
        // A non-zero status alone could have another cause, such as a missing file. The wording is
        // that of an untranslated system message, so the tools must run under a locale that keeps
        // it.
        EXPECT_NE(outcome.output.find("Read-only file system"), std::string::npos) << line << outcome.output;
    }
    EXPECT_TRUE(written().empty());
    EXPECT_TRUE(drive::BridgeWriter(drive::FileProviderStore(data)).inboxEntries(storeA, "in").empty());
    EXPECT_EQ(run({"ls", folder.string()}, scratch).output, "Vertrag.pdf\n");
    EXPECT_EQ(run({"cat", document.string()}, scratch).output, "%PDF-1.4\n");

    // Nothing is compared here; the recursive listing is saved as a file to look at.
    const auto la = run({"ls", "-laR", point.string()}, scratch);
    fs::create_directories(KELVANE_SCREENS_FOLDER);
    std::ofstream(fs::path(KELVANE_SCREENS_FOLDER) / "drive-listing.txt") << la.output;

    EXPECT_EQ(mount.unmount(), 0) << mount.output();
}

// A reader that opened a document keeps reading its bytes after the document is deleted, as
// from any file removed while open, also once the kernel asks the drive about it again.
TEST_F(MountTest, AnOpenDocumentStaysReadableAfterItIsDeleted) {
    if (!mountingAllowed()) GTEST_SKIP() << "FUSE mounts are not possible here (no /dev/fuse or no right to mount)";
    const fs::path point = home.path() / "mnt";
    fs::create_directories(point);
    Mount mount(point, scratch);
    ASSERT_TRUE(mount.isMounted()) << mount.output();
    const fs::path document = point / "Akten" / "Eingang" / "Vertrag.pdf";
    const int fd = ::open(document.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << std::strerror(errno);

    // Row and file are removed behind the mount, which itself refuses deletions, so the running
    // drive has to notice the change by itself.
    execSQL(database, "DELETE FROM kb_documents WHERE id = 'v1'");
    fs::remove(*drive::FileProviderStore(data).storedFileURL("v1", "5f2c.pdf"));
    // The listing no longer holds it, and once the second the kernel keeps what it was told
    // (the drive's attribute timeout) has passed, the kernel asks the drive again.
    const auto listed = [&] {
        std::error_code error;
        for (fs::directory_iterator it(document.parent_path(), error), end; !error && it != end; it.increment(error))
            if (it->path().filename() == document.filename()) return true;
        return false;
    };
    for (int i = 0; i < 200 && listed(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_FALSE(listed());
    // Longer than the one-second timeout, so the fstat() below cannot be answered from what the
    // kernel remembered.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));

    // As cat does: the size first, then the bytes.
    struct stat info {};
    EXPECT_EQ(::fstat(fd, &info), 0) << std::strerror(errno);
    EXPECT_EQ(info.st_size, 9);
    EXPECT_EQ(info.st_nlink, 0u) << "a file removed while open has no name left";
    char bytes[64] = {};
    const ssize_t got = ::pread(fd, bytes, sizeof bytes, 0);
    // Saved at once, since later calls may overwrite errno.
    const int readError = got < 0 ? errno : 0;
    EXPECT_EQ(got, 9) << std::strerror(readError);
    // A failed read gives -1, which as a size would be enormous; it becomes an empty string
    // instead.
    EXPECT_EQ(std::string(bytes, got > 0 ? size_t(got) : 0), "%PDF-1.4\n");
    ::close(fd);
    // The descriptor had to be closed first: while it is open the mount stays busy and each
    // unmount is refused.
    EXPECT_EQ(mount.unmount(), 0) << mount.output();
}

// Every document of a store shows and opens with its bytes: one with an older version beside
// its original, one whose recorded name is older than its file, one whose active version kept
// its version name, and one that lives only in the store's own folder.
TEST_F(MountTest, TheMountedDriveListsAndOpensEveryDocumentOfAStore) {
    if (!mountingAllowed()) GTEST_SKIP() << "FUSE mounts are not possible here (no /dev/fuse or no right to mount)";
    const drive::FileProviderStore files(data);
    const fs::path boundFolder = home.path() / "Beta folder";
    {
        KnowledgeBaseStore kb(data);
        // Its recorded size is older than its file.
        addDocument(kb, "w1", storeB, "Quote.pdf", 20, "w1.pdf", KBSourceType::document, 5);
        // Recorded as w2.pdf while the file written below is w2.docx; the drive still has to find
        // it and show it as Invoice.pdf.
        addDocument(kb, "w2", storeB, "Invoice.pdf", 21, "w2.pdf");
        addDocument(kb, "w3", storeB, "Offer.pdf", 22, "w3.pdf");
        addDocument(kb, "w4", storeB, "Letter.txt", 23, std::nullopt);
    }
    // These 27 bytes stand against a recorded size of 5, so cat must return the whole file and not
    // its first 5 bytes. The older version beside it also starts with the id and must not be
    // picked.
    writeFile(*files.storedFileURL("w1", "w1.pdf"), "%PDF quote, second version\n");
    writeFile(*files.storedFileURL("w1", "w1_vold.pdf"), "%PDF quote, first version\n");
    writeFile(*files.storedFileURL("w2", "w2.docx"), "invoice as renamed\n");
    writeFile(*files.storedFileURL("w3", "w3_vnew.pdf"), "%PDF offer, active version\n");
    writeFile(boundFolder / "Letter.txt", "a letter in the store's folder\n");
    // The active version of w1 has no stored name, so the document's own w1.pdf counts. The active
    // one of w3 names w3_vnew.pdf, the only file that document has. w4 is reachable only through
    // its source path.
    execSQL(database,
            "INSERT INTO kb_document_versions (id, doc_id, created_at, byte_size, stored_name, is_active) VALUES "
            "('old', 'w1', 1, 10, 'w1_vold.pdf', 0), ('cur', 'w1', 2, 10, NULL, 1), "
            "('new', 'w3', 3, 10, 'w3_vnew.pdf', 1);"
            "UPDATE kb_documents SET source_path = '" +
                (boundFolder / "Letter.txt").string() + "' WHERE id = 'w4';");

    const fs::path point = home.path() / "mnt";
    fs::create_directories(point);
    Mount mount(point, scratch);
    ASSERT_TRUE(mount.isMounted()) << mount.output();
    const fs::path store = point / "Beta";
    EXPECT_EQ(run({"ls", store.string()}, scratch).output, "Invoice.pdf\nLetter.txt\nOffer.pdf\nQuote.pdf\n");
    const std::pair<const char*, const char*> opened[] = {
        {"Quote.pdf", "%PDF quote, second version\n"},
        {"Invoice.pdf", "invoice as renamed\n"},
        {"Offer.pdf", "%PDF offer, active version\n"},
        {"Letter.txt", "a letter in the store's folder\n"},
    };
    for (const auto& [name, bytes] : opened) {
        // Names the document in a failure message, as the checks are the same for all four.
        SCOPED_TRACE(name);
        const auto shown = run({"cat", (store / name).string()}, scratch);
        EXPECT_EQ(shown.status, 0) << shown.output;
        EXPECT_EQ(shown.output, bytes);
    }
    EXPECT_EQ(mount.unmount(), 0) << mount.output();
}

}  // namespace
}  // namespace kelvane::testing
