// A vault's document removed on a disk full to the last byte: the vault's own log is given
// room as the main database's is. The folder is a small file system of its own, which needs
// root and a mount namespace of the program's own.
#include "tests/KelvaneCore/store/VaultTestSupport.h"
#include "tests/support/StoredNames.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace kelvane::testing {
namespace {

const std::string vault = "B0000000-0000-4000-8000-000000000002";

const bool ownMountNamespace = [] {
    if (::geteuid() != 0) return false;
    if (::unshare(CLONE_NEWNS) != 0) return false;
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}();

TEST(FullDiskVaultTest, AVaultsDocumentIsRemovedOnAFullDisk) {
    if (!ownMountNamespace) GTEST_SKIP() << "a small file system needs root and a mount namespace of its own";
    StoreFixture f;
    std::filesystem::create_directories(f.folder);
    ASSERT_EQ(::mount("tmpfs", f.folder.c_str(), "tmpfs", 0, "size=24m"), 0);
    f.store->createProject(vault, kelvane::testing::storeName("Vault"));
    f.store->encryptProjectData(vault, VaultKeyBundle{}, testKey());
    f.store->addDocument("d1", vault, kelvane::testing::storedName("secret.txt"), KBSourceType::document, 5, "m",
                         std::nullopt, std::nullopt, dateFromSeconds(1));
    f.store->insertChunks("d1", vault, chunks({"the safe's code", "the deposit box"}), {});
    // Both logs emptied into their files, then every byte of the disk taken.
    f.store->beimBeenden();
    const auto vaultFile = f.folder / "vaults" / (vault + ".sqlite");
    EXPECT_EQ(RawDb(vaultFile, testVaultKey).exec("PRAGMA wal_checkpoint(TRUNCATE)"), SQLITE_OK);
    const int fd = ::open((f.folder / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    while (::write(fd, block.data(), 1) > 0) {
    }
    ::close(fd);

    EXPECT_NO_THROW(f.store->deleteDocument("d1"));
    EXPECT_EQ(RawDb(vaultFile, testVaultKey).rows("SELECT count(*) FROM kb_documents"), "0");
    f.store.reset();
    ::umount2(f.folder.c_str(), MNT_DETACH);
}

// A vault locked and unlocked again while the disk is full: reading it needs no room, so it
// opens with its documents and tags; the upkeep that writes waits for the next opening.
TEST(FullDiskVaultTest, AVaultOpensWithItsDocumentsOnAFullDisk) {
    if (!ownMountNamespace) GTEST_SKIP() << "a small file system needs root and a mount namespace of its own";
    StoreFixture f;
    std::filesystem::create_directories(f.folder);
    ASSERT_EQ(::mount("tmpfs", f.folder.c_str(), "tmpfs", 0, "size=24m"), 0);
    f.store->createProject(vault, kelvane::testing::storeName("Vault"));
    f.store->encryptProjectData(vault, VaultKeyBundle{}, testKey());
    f.store->addDocument("d1", vault, kelvane::testing::storedName("secret.txt"), KBSourceType::document, 5, "m",
                         std::nullopt, std::nullopt, dateFromSeconds(1));
    f.store->insertChunks("d1", vault, chunks({"the safe's code", "the deposit box"}), {});
    f.store->createAndAssignTags("d1", {kelvane::testing::tagName("note")});
    f.store->closeVaultDatabase(vault);
    const int fd = ::open((f.folder / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    while (::write(fd, block.data(), 1) > 0) {
    }
    ::close(fd);

    EXPECT_NO_THROW(f.store->openVaultDatabase(vault, testKey()));
    EXPECT_FALSE(f.store->isVaultLocked(vault));
    const auto documents = f.store->listDocuments(vault, std::nullopt);
    ASSERT_EQ(documents.size(), 1u);
    EXPECT_EQ(f.store->tagsOfDocument("d1").size(), 1u);
    f.store.reset();
    ::umount2(f.folder.c_str(), MNT_DETACH);
}

}  // namespace
}  // namespace kelvane::testing
