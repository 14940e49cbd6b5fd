// A folder pass whose import meets a full disk: what the disk kept out is taken in by a later
// pass once there is room, not left alone as a file without content. The store's folder is a
// small file system of its own, which needs root and a mount namespace of the program's own.
#include "tests/Kelvane/folders/ReconcileFixture.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace kelvane::testing {
namespace {

const bool ownMountNamespace = [] {
    if (::geteuid() != 0) return false;
    if (::unshare(CLONE_NEWNS) != 0) return false;
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}();

struct FullDiskReconcile : ReconcileTest {
    std::filesystem::path kb = home.path() / "kb";
    bool mounted = false;

    void SetUp() override {
        if (!ownMountNamespace) GTEST_SKIP() << "a small file system needs root and a mount namespace of its own";
        std::filesystem::create_directories(kb);
        ASSERT_EQ(::mount("tmpfs", kb.c_str(), "tmpfs", 0, "size=16m"), 0) << "tmpfs cannot be mounted";
        mounted = true;
        ReconcileTest::SetUp();
    }
    void TearDown() override {
        if (!mounted) return;
        ReconcileTest::TearDown();
        ::umount2(kb.c_str(), MNT_DETACH);
    }
    void fillTheDisk() {
        store.beimBeenden();
        const int fd = ::open((kb / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'x');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        while (::write(fd, block.data(), 1) > 0) {
        }
        ::close(fd);
    }
};

TEST_F(FullDiskReconcile, AFileAFullDiskKeptOutIsTakenInOnceThereIsRoom) {
    put(docs / "lease.txt", "The rent is due on the first of each month.");
    bind();
    ASSERT_TRUE(named("lease.txt"));

    put(docs / "deposit.txt", "The deposit is two months' rent, paid before the keys are handed over.");
    fillTheDisk();
    pass();
    EXPECT_FALSE(named("deposit.txt")) << "taken in on a full disk";
    EXPECT_EQ(containing("gave no readable content"), 0);

    std::filesystem::remove(kb / "filler");
    pass();
    const auto taken = named("deposit.txt");
    ASSERT_TRUE(taken) << "left alone after the disk had room again";
    EXPECT_GT(taken->chunkCount, 0);
}

// A rename the full disk keeps out of the store leaves the folder's file under its old name:
// the window and the API say it failed, so nothing of it may have happened.
TEST_F(FullDiskReconcile, ARenameTheStoreCannotRecordLeavesTheFileAsItWas) {
    put(docs / "lease.txt", "The rent is due on the first of each month.");
    bind();
    const auto lease = named("lease.txt");
    ASSERT_TRUE(lease);
    fillTheDisk();

    const auto failure = manager->renameDocumentNow(*lease, "contract");
    ASSERT_TRUE(failure) << "a rename on a full disk was taken as done";
    EXPECT_NE(failure->find("the disk is full"), std::string::npos) << *failure;
    EXPECT_TRUE(std::filesystem::exists(docs / "lease.txt"));
    EXPECT_FALSE(std::filesystem::exists(docs / "contract.txt"));
    const auto after = store.document(lease->id);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->filename, "lease.txt");
    EXPECT_EQ(after->sourcePath, lease->sourcePath);

    std::filesystem::remove(kb / "filler");
    EXPECT_FALSE(manager->renameDocumentNow(*lease, "contract"));
    EXPECT_TRUE(std::filesystem::exists(docs / "contract.txt"));
    EXPECT_EQ(store.document(lease->id)->filename, "contract.txt");
}

}  // namespace
}  // namespace kelvane::testing
