/*
 * Exercises opening a package from file to unpacked work folder, for plain and encrypted packages.
 * Tests lay out a folder, pack it, optionally seal it in an encrypted container, and hand the file
 * to prepare with an environment whose prompter plays back scripted answers. A success returns a
 * prepared import that owns a work folder until cleanup is called; a refusal must carry the exact
 * reason and leave no work folder behind. Two tests also measure peak memory, so that neither a
 * large package nor a hostile one can be held in memory whole.
 */
#include "Kelvane/packages/ProjectArchive.h"

#include "KelvaneCore/storeerrors/KBStoreError.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "platform/paths/Paths.h"
#include "tests/Kelvane/packages/PackageFiles.h"
#include "tests/support/PeakMemory.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>

#include <sys/stat.h>
#include <unistd.h>

namespace kelvane::ProjectArchive {
namespace {

namespace fs = std::filesystem;
using kelvane::testing::readFile;
using kelvane::testing::TempHome;
using kelvane::testing::writeFile;
using namespace kelvane::ProjectArchive::testing;
using Json = nlohmann::json;

// A new instance is made for each test. The members are initialised in the order they stand, so
// home has to come first: the two paths are derived from it.
struct Opening : ::testing::Test {
    TempHome home;
    fs::path temp = home.path() / "tmp";
    fs::path layout = home.path() / "layout";
    ScriptedPrompter prompter;
    // Holds the address of prompter. Tests may assign a new script to prompter at any time, since
    // assignment leaves the object where it is.
    OpenEnvironment environment{&prompter, temp, {}, nullptr};

    // The temporary folder must exist even when a test opens nothing, because workFolders iterates
    // over it and would throw otherwise.
    void SetUp() override { fs::create_directories(temp); }

    //! The package file of the folder `layout` as it stands.
    fs::path plainPackage() {
        const fs::path file = home.path() / "Store.kelvane";
        packed(layout, file);
        return file;
    }
    // Looks in both places an import may work in: the environment's folder for plain packages and
    // the private one for decrypted content. A refusal test that checked just one could miss a
    // leftover.
    std::vector<fs::path> workFolders() {
        std::vector<fs::path> out;
        for (const fs::path& base : {temp, platform::Paths::privateTemporaryFolder()})
            for (const auto& e : fs::directory_iterator(base))
                if (e.path().filename().string().starts_with("Kelvane-Import-")) out.push_back(e.path());
        return out;
    }
    // Returns the text of the store error that opening raises. If the package opens after all, the
    // work folder is removed first, so that a later check for leftovers reports only its own
    // problem, and the empty result then fails the comparison. Other exception types pass through
    // and fail the test.
    std::string failure(const fs::path& file) {
        try {
            auto opened = prepare(file, environment);
            opened->cleanup();
            ADD_FAILURE() << "opened";
        } catch (const KBStoreError& e) {
            EXPECT_EQ(e.kind(), KBStoreError::Case::sqlError);
            return e.payload();
        }
        return "";
    }
};

TEST_F(Opening, AManifestAtTheRootOrInOneTopFolderOpens) {
    struct Case {
        const char* label;
        fs::path folder;  // below the layout
    };
    for (const Case& c : {Case{"root", ""}, Case{"top folder", "Verträge"}}) {
        SCOPED_TRACE(c.label);
        // Without this the root manifest of the first round would still be there in the second and
        // be found before the one in the folder.
        fs::remove_all(layout);
        writeFile(layout / c.folder / "manifest.json", minimalManifest().dump());
        writeFile(layout / c.folder / "documents" / "a.txt", "A");
        auto opened = prepare(plainPackage(), environment);
        EXPECT_EQ(opened->projectName, "Verträge");
        EXPECT_EQ(opened->manifest.name, "Verträge");
        EXPECT_FALSE(opened->importedVault);
        EXPECT_EQ(opened->workDir.parent_path(), temp);
        // The folder name is the prefix, the process id, a dash and a valid store id.
        const std::string own = "Kelvane-Import-" + std::to_string(::getpid()) + "-";
        EXPECT_TRUE(opened->workDir.filename().string().starts_with(own));
        EXPECT_TRUE(KnowledgeBaseStore::isValidStoreId(opened->workDir.filename().string().substr(own.size())));
        // The empty folder needs its own branch: appending an empty path adds a trailing
        // separator, and the result would not compare equal.
        EXPECT_EQ(opened->contentDir,
                  c.folder.empty() ? opened->workDir / "unpacked" : opened->workDir / "unpacked" / c.folder);
        EXPECT_EQ(readFile(opened->contentDir / "documents" / "a.txt"), "A");
        // The mask drops special bits such as the sticky bit, leaving the nine access bits, which
        // must be 0700.
        EXPECT_EQ(fs::status(opened->workDir).permissions() & fs::perms::all, fs::perms::owner_all);
        opened->cleanup();
        EXPECT_FALSE(fs::exists(opened->workDir));
    }
}

TEST_F(Opening, RefusedPackagesSayWhyAndLeaveNoWorkFolder) {
    struct Case {
        const char* label;
        std::function<void(const fs::path& layout)> make;
        std::string reason;
    };
    // Wraps a change to the manifest into a function that writes the layout. The change is
    // captured by value because the returned function outlives this call.
    auto manifestWith = [](std::function<void(Json&)> change) {
        return [change](const fs::path& root) {
            Json j = minimalManifest();
            change(j);
            writeFile(root / "manifest.json", j.dump());
        };
    };
    // The application name is compared with its letter case and quoted back as the package states
    // it. The manifest two levels down is never parsed, so its empty object does not matter.
    const std::vector<Case> cases = {
        {"two levels down", [](const fs::path& root) { writeFile(root / "a" / "b" / "manifest.json", "{}"); },
         std::string(notAPackageText)},
        {"no manifest at all", [](const fs::path& root) { writeFile(root / "documents" / "x.pdf", "x"); },
         std::string(notAPackageText)},
        {"other application", manifestWith([](Json& j) { j["app"] = "Pramwick"; }),
         "This package is a Pramwick knowledge store. Open it there – it carries folders, deadlines, fields and "
         "versions that Kelvane does not show."},
        {"other letter case", manifestWith([](Json& j) { j["app"] = "kelvane"; }),
         "This package is a kelvane knowledge store. Open it there – it carries folders, deadlines, fields and "
         "versions that Kelvane does not show."},
        {"newer format", manifestWith([](Json& j) { j["format"] = 2; }), std::string(newerFormatText)},
        {"format as text", manifestWith([](Json& j) { j["format"] = "1"; }),
         "The package manifest cannot be read: \"format\" is not an integer."},
        {"number past a double",
         [](const fs::path& root) {
             // Inserted as text directly after the opening brace. Built through the library, the
             // number would become infinity and be written as null.
             std::string text = minimalManifest().dump();
             text.insert(1, "\"topK\": 1e400, ");
             writeFile(root / "manifest.json", text);
         },
         "The package manifest cannot be read: it is not valid JSON."},
        // A megabyte or two packed (within the ratio an entry may unpack to), but its parsed
        // form would take many times its size.
        {"manifest past its size limit", manifestWith([](Json& j) {
             // The note alone is as long as the limit, so the manifest around it pushes the total
             // past it.
             std::string note(maximumManifestBytes, 'n');
             std::minstd_rand letters(7);
             // One varying letter in every 64 keeps the text from packing too well; all equal
             // letters would trip the ratio check first and give another reason. The fixed seed
             // makes each run the same.
             for (std::size_t at = 0; at < note.size(); at += 64) note[at] = static_cast<char>('a' + letters() % 26);
             j["note"] = std::move(note);
         }),
         std::string(manifestTooLargeText)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(layout);
        fs::create_directories(layout);
        c.make(layout);
        EXPECT_EQ(failure(plainPackage()), c.reason);
        EXPECT_TRUE(workFolders().empty());
    }
}

TEST_F(Opening, OlderFormatsOpen) {
    // Only a format above the supported one is refused. There is no lower bound, so zero and a
    // negative number open as well.
    for (int format : {0, 1, -3}) {
        Json j = minimalManifest();
        j["format"] = format;
        writeFile(layout / "manifest.json", j.dump());
        auto opened = prepare(plainPackage(), environment);
        EXPECT_EQ(opened->manifest.format, format);
        opened->cleanup();
    }
}

TEST_F(Opening, AFileThatIsNoZipFailsInTheArchiveTool) {
    // Begins with the two letters of a ZIP signature, so a check of those alone would let it
    // through.
    writeFile(home.path() / "Store.kelvane", "PK but not really a ZIP archive at all");
    const std::string reason = failure(home.path() / "Store.kelvane");
    EXPECT_TRUE(reason.starts_with("Archive operation failed: the file is no ZIP archive")) << reason;
    EXPECT_TRUE(workFolders().empty());
    EXPECT_THROW(prepare(home.path() / "missing.kelvane", environment), KBStoreError);
    EXPECT_TRUE(workFolders().empty());
}

// A member of zeros packs to a thousandth of its size: refused from what it declares before
// any of it is unpacked, and one that declares less than it holds is unpacked only that far.
// Either way the work takes no more memory than the limits state, and leaves no work folder.
TEST_F(Opening, ABombPackageIsRefusedWithoutUnpackingItAndInBoundedMemory) {
    // 512 MiB are 536,870,912 bytes, which the message rounds to 536.9 MB in decimal units.
    constexpr std::uint64_t zeros = 512ULL << 20;
    struct Case {
        const char* label;
        // The unpacked size to write into the archive in place of the true one; empty leaves the
        // true size.
        std::optional<std::uint32_t> declared;
        std::string failure;
    };
    // The expected texts are regular expressions matched against the whole reason, hence the
    // escaped parentheses and the open pattern for the packed size. Declaring 1 MiB keeps the
    // stated ratio low, so the refusal has to come from the reading itself.
    const Case cases[] = {
        {"declared as it is", std::nullopt,
         "Archive operation failed: the entry “documents/zeros.txt” unpacks to 536.9 MB from [0-9.]+ [KM]B, more than "
         "200 times its packed size"},
        {"declared smaller", 1U << 20,
         "Archive operation failed: the entry “documents/zeros.txt” cannot be read in full \\(it is damaged or larger "
         "than the archive declares\\)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path file = home.path() / "Bomb.kelvane";
        zeroBombPackage(file, minimalManifest(), "documents/zeros.txt", zeros, c.declared);
        ASSERT_LT(fs::file_size(file), 2u << 20);
        std::string reason;
        const std::uint64_t growth = kelvane::testing::peakMemoryGrowth([&] { reason = failure(file); });
        EXPECT_TRUE(std::regex_match(reason, std::regex(c.failure))) << reason;
        // The bound is an eighth of the unpacked entry, so unpacking it into memory even once
        // would exceed it.
        EXPECT_LT(growth, 64u << 20);
        EXPECT_TRUE(workFolders().empty());
    }
}

TEST_F(Opening, AnArchiveWithAnEntryOutsideItsFolderIsRefusedAndNothingLandsOutside) {
    writeFile(layout / "manifest.json", minimalManifest().dump());
    const fs::path file = plainPackage();
    // Rename "manifest.json" in place to a name of the same length that climbs out.
    std::string bytes = readFile(file);
    // A ZIP archive stores each name twice, in the entry's header and in the central directory, so
    // every occurrence is replaced. Both names have 13 characters, which keeps all offsets valid.
    for (std::size_t at = bytes.find("manifest.json"); at != std::string::npos; at = bytes.find("manifest.json", at))
        bytes.replace(at, 13, "../../../evil");
    writeFile(file, bytes);
    EXPECT_EQ(failure(file),
              "Archive operation failed: the entry “../../../evil” would lie outside the archive's folder");
    EXPECT_TRUE(workFolders().empty());
    // Three steps up from the "unpacked" folder pass the work folder and the temporary folder and
    // end in home, which is where the file would land.
    EXPECT_FALSE(fs::exists(home.path() / "evil"));
    EXPECT_FALSE(fs::exists(temp / "evil"));
}

// Adds a sealed package to the fixture. The bundle is built from the key and the recovery code, so
// it must stay declared after both.
struct EncryptedOpening : Opening {
    SymmetricKey dek{VaultCrypto::randomBytes(32)};
    std::string recoveryCode = VaultCrypto::generateRecoveryCode();
    // The password ends in a space, and several tests depend on it: "geheim" without the space is
    // a wrong secret.
    VaultKeyBundle bundle = VaultCrypto::makeBundle(dek, "geheim ", recoveryCode, 1000);

    fs::path encryptedPackage() {
        writeFile(layout / "manifest.json", minimalManifest("Tresor").dump());
        writeFile(layout / "documents" / "brief.txt", "vertraulich");
        // The unsealed archive stays in home under its own name, so a test can compare it with
        // what decryption yields.
        const std::string archive = packed(layout, home.path() / "plain.zip");
        const fs::path file = home.path() / "Tresor.kelvane";
        writeFile(file, container(bundle, dek, archive));
        return file;
    }
};

TEST_F(EncryptedOpening, WrongSecretsAreAskedAgainUntilTheRecoveryCodeOpens) {
    // Two wrong secrets give two alerts, and the third request is answered with the recovery code.
    prompter = ScriptedPrompter({"falsch", "geheim", recoveryCode});
    auto opened = prepare(encryptedPackage(), environment);
    EXPECT_EQ(prompter.alerts, (std::vector<std::string>(2, std::string(wrongSecretText))));
    ASSERT_EQ(prompter.requests.size(), 3u);
    EXPECT_EQ(prompter.requests[0].message, "Encrypted knowledge store package");
    EXPECT_EQ(prompter.requests[0].informativeText,
              "Enter the vault's password (or its recovery code) to import this package.");
    EXPECT_EQ(prompter.requests[0].confirmButton, "Unlock");
    EXPECT_EQ(prompter.requests[0].cancelButton, "Cancel");
    ASSERT_TRUE(opened->importedVault);
    EXPECT_EQ(opened->importedVault->bundle, bundle);
    // The recovery code has to yield the same key that the password protects, and the import hands
    // it on with the bundle.
    EXPECT_EQ(opened->importedVault->dek, dek);
    EXPECT_EQ(opened->projectName, "Tresor");
    EXPECT_EQ(readFile(opened->contentDir / "documents" / "brief.txt"), "vertraulich");
    // Decrypted content lies only in the private folder.
    EXPECT_EQ(opened->workDir.parent_path(), platform::Paths::privateTemporaryFolder());
    EXPECT_EQ(fs::status(opened->workDir).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(readFile(opened->workDir / "package.zip"), readFile(home.path() / "plain.zip"));
    opened->cleanup();
}

// Opened a piece at a time into the work folder, a wrong secret and the right one alike: the
// package's size costs no memory.
TEST_F(EncryptedOpening, ALargePackageOpensInBoundedMemory) {
    // Larger than the 64 MiB allowed below, so holding the package in memory even once would show.
    constexpr std::size_t size = 96u << 20;
    fs::path file;
    // Only a hash outlives the block. The picture itself is freed before the measurement begins.
    std::size_t expected = 0;
    {
        std::string picture(size, '\0');
        std::minstd_rand bytes(11);
        // Pseudo-random bytes hardly compress, so the package stays about as large as the picture.
        for (auto& byte : picture) byte = static_cast<char>(bytes());
        writeFile(layout / "manifest.json", minimalManifest("Tresor").dump());
        writeFile(layout / "documents" / "scan.jpg", picture);
        expected = std::hash<std::string>{}(picture);
        file = home.path() / "Tresor.kelvane";
        writeFile(file, container(bundle, dek, packed(layout, home.path() / "plain.zip")));
        // With the sources gone, the content checked later can come only from the sealed package.
        fs::remove_all(layout);
        fs::remove(home.path() / "plain.zip");
    }
    prompter = ScriptedPrompter({"falsch", "geheim "});
    std::shared_ptr<PreparedImport> opened;
    const std::uint64_t growth = kelvane::testing::peakMemoryGrowth([&] { opened = prepare(file, environment); });
    ASSERT_TRUE(opened);
    EXPECT_EQ(prompter.alerts.size(), 1u);
    EXPECT_LT(growth, 64u << 20);
    EXPECT_EQ(std::hash<std::string>{}(readFile(opened->contentDir / "documents" / "scan.jpg")), expected);
    // The intermediate file of the decryption must not remain beside the finished archive.
    EXPECT_FALSE(fs::exists(opened->workDir / "package.opened.zip"));
    opened->cleanup();
}

TEST_F(EncryptedOpening, ThePasswordIsTriedAsTyped) {
    // The first answer lacks the trailing space and is refused, which shows that input is neither
    // trimmed nor compared loosely.
    prompter = ScriptedPrompter({"geheim", "geheim "});
    auto opened = prepare(encryptedPackage(), environment);
    EXPECT_EQ(prompter.alerts.size(), 1u);
    EXPECT_EQ(prompter.requests.size(), 2u);
    opened->cleanup();
}

TEST_F(EncryptedOpening, CancelAtAnyPromptEndsTheImportWithoutAWorkFolder) {
    for (std::size_t wrongFirst : {0u, 2u}) {
        SCOPED_TRACE(wrongFirst);
        std::vector<std::optional<std::string>> answers(wrongFirst, std::string("falsch"));
        // An empty optional stands for pressing Cancel. The scripts are thus a cancel at the first
        // prompt, and two wrong answers followed by a cancel at the third.
        answers.push_back(std::nullopt);
        prompter = ScriptedPrompter(answers);
        EXPECT_EQ(failure(encryptedPackage()), cancelledText);
        EXPECT_EQ(prompter.alerts.size(), wrongFirst);
        EXPECT_TRUE(workFolders().empty());
    }
}

TEST_F(EncryptedOpening, DamagedContainersFailBeforeAnyQuestion) {
    const std::string good = readFile(encryptedPackage());
    const std::string json = bundle.jsonString();
    const std::string magic(encryptedMagic);
    VaultKeyBundle hostile = bundle;
    hostile.passwordIterations = 1'000'000'000;
    VaultKeyBundle none = bundle;
    none.passwordIterations = 0;
    // Puts another bundle in front of the sealed part of the good container. The 12 bytes skipped
    // are the magic and the four-byte length, which is computed anew so that a bundle of another
    // size is still framed correctly.
    auto withBundle = [&](const std::string& bundleJSON) {
        return magic + littleEndian32(static_cast<std::uint32_t>(bundleJSON.size())) + bundleJSON +
               good.substr(12 + json.size());
    };
    struct Case {
        const char* label;
        std::string bytes;
    };
    // The first three cases break the framing: a bundle of length zero, a bundle with nothing
    // sealed after it, and a length of 4,294,967,295 in a short file. The other three are framed
    // correctly and fail on the bundle's content.
    const std::vector<Case> cases = {
        {"only the header", magic + littleEndian32(0)},
        {"bundle reaches the end", magic + littleEndian32(static_cast<std::uint32_t>(json.size())) + json},
        {"length past the end", magic + littleEndian32(0xFFFFFFFFu) + json + "sealed"},
        {"bundle no JSON", withBundle(std::string(json.size(), 'x'))},
        {"iterations far too many", withBundle(hostile.jsonString())},
        {"no iterations", withBundle(none.jsonString())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Offers the right password, so an empty request list proves the container was rejected
        // before anyone was asked.
        prompter = ScriptedPrompter({"geheim "});
        writeFile(home.path() / "damaged.kelvane", c.bytes);
        EXPECT_EQ(failure(home.path() / "damaged.kelvane"), damagedText);
        EXPECT_TRUE(prompter.requests.empty());
        EXPECT_TRUE(workFolders().empty());
    }
    // The highest allowed count is still a bundle (it is only asked for, not derived here).
    VaultKeyBundle highest = bundle;
    // The limit itself is allowed. With no scripted answer the prompter acts as cancelled, so the
    // cancel text and the single request show that the bundle was accepted.
    highest.passwordIterations = maximumPasswordIterations;
    prompter = ScriptedPrompter();
    writeFile(home.path() / "damaged.kelvane", withBundle(highest.jsonString()));
    EXPECT_EQ(failure(home.path() / "damaged.kelvane"), cancelledText);
    EXPECT_EQ(prompter.requests.size(), 1u);
}

TEST(FindManifestDirectory, LooksInTheFolderAndOneLevelBelow) {
    TempHome home;
    const fs::path root = home.path() / "unpacked";
    fs::create_directories(root / "empty");
    EXPECT_EQ(findManifestDirectory(root), std::nullopt);
    // Two levels below the root, which is one too deep, so the result stays empty.
    writeFile(root / "deeper" / "inner" / "manifest.json", "{}");
    EXPECT_EQ(findManifestDirectory(root), std::nullopt);
    // A folder whose name begins with a dot is searched like any other.
    writeFile(root / ".hidden" / "manifest.json", "{}");
    EXPECT_EQ(findManifestDirectory(root), root / ".hidden");
    // Now both places have a manifest, and the root wins.
    writeFile(root / "manifest.json", "{}");
    EXPECT_EQ(findManifestDirectory(root), root);
    // A folder that does not exist gives an empty result rather than an exception.
    EXPECT_EQ(findManifestDirectory(home.path() / "missing"), std::nullopt);
}

}  // namespace
}  // namespace kelvane::ProjectArchive
