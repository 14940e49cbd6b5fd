/*
 * Tests how stores are exported to and imported from package files. The dialogs are replaced by
 * callbacks that return values from fixture fields and note their name in asked, so a test can
 * check which questions came and in what order. The package writer is replaced too and records its
 * arguments in written. The last test uses the real writer from ChatAreaPackages and checks the
 * file it makes.
 */
#include "Kelvane/window/ui/ChatAreaPackages.h"
#include "tests/support/StoredNames.h"
#include "tests/Kelvane/window/ui/ChatAreaFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

using namespace kelvane;
using namespace kelvane::testing;

namespace {

using ExportChoice = ChatAreaViewModel::ExportChoice;
using VaultChoice = ChatAreaViewModel::VaultChoice;

// The arguments of one successful call to the replaced writer.
struct Written {
    std::string projectId;
    bool includeDocuments;
    std::filesystem::path to;
    bool encrypted;
};

struct ChatAreaExport : ChatAreaFixture {
    // What the dialogs answer and saw.
    ExportChoice choice = ExportChoice::withDocuments;
    VaultChoice vaultChoice = VaultChoice::encrypted;
    // Empty means that the save dialog was cancelled, which is also the starting state. A test
    // that expects a file has to set it.
    std::optional<std::filesystem::path> location;
    std::optional<std::filesystem::path> importFile;
    std::vector<std::string> asked;
    std::vector<QString> proposals;
    std::vector<QString> alerts;
    std::vector<Written> written;
    // By position: documents included, 4 documents, 0 skipped, 2 Q&A pairs and 1 chat.
    ChatAreaViewModel::ExportSummary summary{true, 4, 0, 2, 1};
    // The store id that the replaced import hands back; empty stands for an import that was
    // cancelled or failed.
    std::optional<std::string> importedId;
    bool writerFails = false;

    // The callbacks read the fixture's fields when they are called and not when they are created,
    // so a test can change the answers between two exports.
    ChatAreaViewModel::Services exporting() {
        auto with = services();
        with.exportPackage = [this](const KBProject& p, bool documents, const std::filesystem::path& to,
                                    bool encrypted) {
            // Throws before anything is recorded, so a failed export leaves written unchanged.
            if (writerFails) throw std::runtime_error("The disk is full.");
            written.push_back({p.id, documents, to, encrypted});
            return summary;
        };
        with.interactiveImport = [this](const std::filesystem::path&) { return importedId; };
        return with;
    }
    // The dialogs belong to this area. A test that replaces the area has to set them again.
    void startExporting() {
        startManager();
        startArea(exporting());
        ChatAreaViewModel::Dialogs d;
        d.askExportChoice = [this] {
            asked.push_back("choice");
            return choice;
        };
        d.askVaultChoice = [this] {
            asked.push_back("vault");
            return vaultChoice;
        };
        d.askSaveLocation = [this](const QString& proposal) {
            asked.push_back("save");
            proposals.push_back(proposal);
            return location;
        };
        d.askImportFile = [this] {
            asked.push_back("open");
            return importFile;
        };
        d.alert = [this](const QString& text) { alerts.push_back(text); };
        area->setDialogs(std::move(d));
    }
    KBProject projectOf(const std::string& id) {
        for (const auto& p : manager->projects())
            if (p.id == id) return p;
        ADD_FAILURE() << "no store " << id;
        return {};
    }
};

// A slash or a NUL character becomes a dash, one for one, so "../../etc/x" with its three slashes
// turns into "..-..-etc-x". Quotes, colons and outer spaces are kept.
TEST_F(ChatAreaExport, TheProposalKeepsTheNameAndCannotLeaveTheChosenFolder) {
    struct Case {
        std::string name;
        bool withDocuments;
        const char* proposal;
    };
    // The name with the NUL is built with an explicit length of 8, because a plain literal would
    // end after "nul".
    for (const Case& c : std::vector<Case>{
             {"Name", true, "Name.kelvane"},
             {"Name", false, "Name – settings and knowledge.kelvane"},
             {"a/b", true, "a-b.kelvane"},
             {"../../etc/x", true, "..-..-etc-x.kelvane"},
             {std::string("nul\0byte", 8), true, "nul-byte.kelvane"},
             {"  Spaced: \"odd\"  ", true, "  Spaced: \"odd\"  .kelvane"},
         })
        EXPECT_EQ(ChatAreaViewModel::exportFileName(c.name, c.withDocuments), QString::fromUtf8(c.proposal));
}

// Without names the skipped sentence ends after the reason. With names, three are listed and the
// rest are counted: four skipped files give three names and "1 more". An export without documents
// uses another wording and adds a hint for the import.
TEST_F(ChatAreaExport, TheReportEndsWithTheSkippedDocumentsSentence) {
    EXPECT_EQ(ChatAreaViewModel::exportReport("Alpha", {true, 4, 3, 2, 1}),
              "Knowledge Store \"Alpha\" exported: 4 documents, 2 Q&A pairs, 1 chat, 0 drafts, 0 deadlines. 3 "
              "documents were skipped because no original file is stored.");
    // The documents left out are named, so that their files can be looked for.
    EXPECT_EQ(
        ChatAreaViewModel::exportReport("Alpha", {true, 4, 4, 2, 1, 0, 0, 0, {"a.pdf", "b.pdf", "c.txt", "d.txt"}}),
        "Knowledge Store \"Alpha\" exported: 4 documents, 2 Q&A pairs, 1 chat, 0 drafts, 0 deadlines. 4 "
        "documents were skipped because no original file is stored: \"a.pdf\", \"b.pdf\", \"c.txt\" and 1 more.");
    EXPECT_EQ(ChatAreaViewModel::exportReport("Alpha", {false, 4, 0, 2, 1}),
              "Knowledge Store \"Alpha\" exported without documents: settings and knowledge for 4 documents, 2 Q&A "
              "pairs, 1 chat, 0 drafts, 0 deadlines. On import, point to the folder that holds the documents.");
}

// The values are 6 documents, 0 skipped, 0 Q&A pairs, 1 chat, 2 drafts, 1 deadline and 1
// unreadable draft. The sentences on assistant turns and calendar entries appear here but not in
// the reports above, where drafts and deadlines are zero.
TEST_F(ChatAreaExport, TheReportCountsDraftsAndDeadlinesAndSaysWhatStaysBehind) {
    EXPECT_EQ(ChatAreaViewModel::exportReport("Alpha", {true, 6, 0, 0, 1, 2, 1, 1}),
              "Knowledge Store \"Alpha\" exported: 6 documents, 0 Q&A pairs, 1 chat, 2 drafts, 1 deadline. 1 draft "
              "was left out because it could not be read. The drafts' assistant turns and checklist results are "
              "not carried. Calendar entries are made anew on import.");
}

// Three exports of one store: a complete one, one that ends at the save dialog and one that ends
// at the first question. The size of written stays at 1 after the first.
TEST_F(ChatAreaExport, APlainStoreGoesFromTheChoiceToTheSaveDialogAndTheReport) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    startExporting();
    location = home.path() / "out.kelvane";
    // The skipped count has to travel from the writer's summary into the alert, which is checked
    // by its last sentence.
    summary.skippedCount = 3;
    area->exportProject(projectOf(storeA));
    settleArea();
    EXPECT_EQ(asked, (std::vector<std::string>{"choice", "save"})) << "no vault question";
    ASSERT_EQ(written.size(), 1u);
    EXPECT_TRUE(written[0].includeDocuments);
    EXPECT_FALSE(written[0].encrypted);
    EXPECT_EQ(written[0].to, *location);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_TRUE(alerts[0].endsWith("3 documents were skipped because no original file is stored."));
    // Flushed so that the line is in the file before it is read.
    log.flush();
    EXPECT_NE(readFile(log.logFileURL()).find("exported: 4 documents"), std::string::npos) << "logged at success";

    // Settings only, then the save dialog cancelled.
    choice = ExportChoice::settingsOnly;
    location.reset();
    area->exportProject(projectOf(storeA));
    settleArea();
    EXPECT_EQ(proposals.back(), "Alpha – settings and knowledge.kelvane");
    // The proposal was made, but with no location chosen the writer is not called a second time.
    EXPECT_EQ(written.size(), 1u);
    choice = ExportChoice::cancel;
    area->exportProject(projectOf(storeA));
    // The export before this one ended with "save", so "choice" in last place shows that the
    // question was asked and nothing followed it.
    EXPECT_EQ(asked.back(), "choice") << "a cancelled choice ends the export";
}

// The text of the writer's exception is passed on to the user behind a fixed prefix, as a single
// alert.
TEST_F(ChatAreaExport, AFailedWriteIsReportedNotLogged) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    startExporting();
    location = home.path() / "out.kelvane";
    writerFails = true;
    area->exportProject(projectOf(storeA));
    settleArea();
    EXPECT_EQ(alerts, std::vector<QString>{"Export failed: The disk is full."});
}

// While the vault is locked, an export stops after the first question and opens the unlock sheet.
// Unlocking does not resume it in this test; the export is started again and then asks all three
// questions in order.
TEST_F(ChatAreaExport, AVaultIsUnlockedFirstThenAskedHowToTravel) {
    const SymmetricKey key(VaultCrypto::randomBytes(32));
    store.createProject(storeV, kelvane::testing::storeName("Vault"));
    store.encryptProjectData(storeV,
                             VaultCrypto::makeBundle(key, "password1", VaultCrypto::generateRecoveryCode(), 1000), key);
    // Takes the key away from the store again, so the vault is locked when the export begins.
    store.setVaultKey(std::nullopt, storeV);
    startExporting();
    location = home.path() / "vault.kelvane";
    area->exportProject(projectOf(storeV));
    EXPECT_EQ(asked, (std::vector<std::string>{"choice"}));
    ASSERT_TRUE(area->vaultToUnlock().has_value()) << "a locked vault opens the unlock sheet";
    EXPECT_EQ(area->vaultToUnlock()->id, storeV);
    // Closes the sheet without unlocking, so the unlock below comes from the test alone.
    area->setVaultToUnlock(std::nullopt);

    vault->unlock(storeV, key);
    settleArea();
    // Cleared so that the order below belongs to the second attempt alone.
    asked.clear();
    area->exportProject(projectOf(storeV));
    settleArea();
    EXPECT_EQ(asked, (std::vector<std::string>{"choice", "vault", "save"}));
    ASSERT_EQ(written.size(), 1u);
    EXPECT_TRUE(written[0].encrypted);

    vaultChoice = VaultChoice::unencrypted;
    area->exportProject(projectOf(storeV));
    settleArea();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_FALSE(written[1].encrypted);
}

// The check for key data comes before the save dialog, so nobody picks a location for an encrypted
// export that cannot be made.
TEST_F(ChatAreaExport, AVaultWithoutItsKeyBundleGetsTheKeyMissingAlert) {
    const SymmetricKey key(VaultCrypto::randomBytes(32));
    store.createProject(storeV, kelvane::testing::storeName("Vault"));
    store.encryptProjectData(storeV, VaultKeyBundle{}, key);
    startExporting();
    auto with = exporting();
    with.hasVaultBundle = [](const std::string&) { return false; };
    // The replaced area loses the dialogs set by startExporting(), so they are supplied again.
    // Here just the save dialog is noted in asked, which is why an empty list means that it did
    // not open.
    area = std::make_unique<ChatAreaViewModel>(with, view);
    ChatAreaViewModel::Dialogs d;
    d.askExportChoice = [] { return ExportChoice::withDocuments; };
    d.askVaultChoice = [] { return VaultChoice::encrypted; };
    d.askSaveLocation = [this](const QString&) {
        asked.push_back("save");
        return location;
    };
    d.alert = [this](const QString& text) { alerts.push_back(text); };
    area->setDialogs(std::move(d));
    // Unlocked first, so that the missing bundle is what stops the export and not the lock.
    vault->unlock(storeV, key);
    settleArea();
    area->exportProject(projectOf(storeV));
    EXPECT_EQ(alerts, std::vector<QString>{"The vault's key data is missing."});
    EXPECT_TRUE(asked.empty()) << "no save dialog";
}

// The selection follows the id returned by the import; neither store is created in this test. In
// the last round an id is ready but no file is chosen, so a selection of storeA would show that
// the import ran anyway.
TEST_F(ChatAreaExport, ASuccessfulImportSelectsItsStoreACancelledOneChangesNothing) {
    startExporting();
    view.setSelection(ChatAreaSelection::overview());
    importFile = home.path() / "in.kelvane";
    area->importProject();
    settleArea();
    EXPECT_EQ(view.selection(), ChatAreaSelection::overview()) << "cancelled or failed";
    importedId = storeB;
    area->importProject();
    settleArea();
    EXPECT_EQ(view.selection(), ChatAreaSelection::knowledgeBase(storeB));
    importFile.reset();
    importedId = storeA;
    area->importProject();
    settleArea();
    EXPECT_EQ(view.selection(), ChatAreaSelection::knowledgeBase(storeB)) << "the open dialog was cancelled";
}

// The real writer is asked to leave out the documents. The chat is still counted, and so is the
// document, although its file is not included.
TEST_F(ChatAreaExport, ThePackageWriterAlwaysTakesTheChats) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    store.createSession("S1", storeA, "A chat", std::nullopt);
    document(storeA, "notes.txt");
    startManager();
    const auto write = ChatAreaPackages::writer(*manager, *vault);
    const auto to = home.path() / "Alpha.kelvane";
    const auto summary = blocking([&] { return write(projectOf(storeA), false, to, false); });
    EXPECT_TRUE(std::filesystem::exists(to));
    EXPECT_FALSE(summary.documentsIncluded);
    EXPECT_EQ(summary.documentCount, 1);
    EXPECT_EQ(summary.chatCount, 1);
    // Asking for an encrypted package of a plain store has to throw, and blocking() passes the
    // exception on to the test.
    EXPECT_THROW(blocking([&] { return write(projectOf(storeA), false, to, true); }), std::runtime_error)
        << "no vault, no key data";
}

}  // namespace
