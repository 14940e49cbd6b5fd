/*
 * Tests the package import a user steers through dialogs, from the choice of mode to the messages
 * at its end. The first two tests build a ModeDialog from a package and a list of stores, checking
 * what it offers and which ImportMode each button gives. The rest run interactiveImport through a
 * fixture with scripted answers: a test sets dialogs.mode, writes a package, calls importFile,
 * then reads the log, the dialogs shown and the stores opened. A successful import logs and opens
 * its store at once, while the message with the document counts follows later, so the order of
 * those checks matters.
 */
#include "tests/Kelvane/packages/ImportFixture.h"

#include "Kelvane/shelllib/AppDelegate.h"
#include "Kelvane/windowstate/MainViewState.h"
#include "KelvaneCore/services/GivenName.h"

#include <gtest/gtest.h>

namespace kelvane::ProjectArchive {
namespace {

namespace fs = std::filesystem;
using namespace kelvane::ProjectArchive::testing;
using Button = ModeDialog::Button;

KBProject projectOf(const std::string& id, const std::string& name, bool vault = false) {
    KBProject p;
    p.id = id;
    p.name = name;
    p.isVault = vault;
    return p;
}

TEST(ImportModeDialog, OffersAFreeNameAndMergeOnlyWhereThePackageCanMerge) {
    const auto bundle = VaultCrypto::createBundle("pw");
    // One package set beside a list of stores, with the dialog expected for it. The vaults flag
    // applies to every store of the case, and an empty suggested name means the dialog has no name
    // to offer.
    struct Case {
        std::string label;
        std::string packageName;
        bool encrypted;
        std::vector<std::string> stores;
        std::string suggested;
        std::vector<Button> buttons;
        std::string informative;
        bool vaults = false;
    };
    // Expected only where a store has exactly the package's name and a merge is possible; those
    // cases also carry the merge button.
    const std::string conflict =
        "A knowledge store named \"Invoices\" already exists. Import as a new knowledge store, or merge into the "
        "existing one? Merging adds new documents and Q&A pairs – nothing existing is changed or deleted.";
    // Numbering takes the first free name: with "Invoices" and "Invoices (1)" present it gives
    // "Invoices (2)". The match is exact, so "invoices" beside "Invoices" counts as free. A name
    // is brought into its kept form before numbering: " Bad\tname " becomes "Bad%09name", which is
    // taken, hence "Bad%09name (1)". That clash alone brings no merge button, since the package's
    // own name differs from the store's.
    const std::vector<Case> cases = {
        {"taken twice",
         "Invoices",
         false,
         {"Invoices", "Invoices (1)"},
         "Invoices (2)",
         {Button::importAsNew, Button::merge, Button::cancel},
         conflict},
        // An encrypted package asks about a merge only where it can merge: into a vault.
        {"encrypted into a plain store",
         "Invoices",
         true,
         {"Invoices"},
         "Invoices (1)",
         {Button::importAsNew, Button::cancel},
         "A knowledge store named \"Invoices\" already exists. This package is encrypted: it is imported as a new "
         "knowledge store, since merging it into a store that is not a vault would leave its documents unencrypted."},
        {"encrypted into a vault",
         "Invoices",
         true,
         {"Invoices"},
         "Invoices (1)",
         {Button::importAsNew, Button::merge, Button::cancel},
         conflict,
         true},
        {"other case",
         "invoices",
         false,
         {"Invoices"},
         "invoices",
         {Button::importAsNew, Button::cancel},
         "Import as a new knowledge store with this name:"},
        {"only a numbered one",
         "Invoices",
         false,
         {"Invoices (1)"},
         "Invoices",
         {Button::importAsNew, Button::cancel},
         "Import as a new knowledge store with this name:"},
        // A hostile manifest's name is offered as the store name rule keeps it, never as given.
        {"refused characters",
         "\xE2\x80\xAE"
         "evil\nname\x07",
         false,
         {},
         "%E2%80%AEevil%0Aname%07",
         {Button::importAsNew, Button::cancel},
         "Import as a new knowledge store with this name:"},
        {"refused characters beside a store of the kept name",
         " Bad\tname ",
         false,
         {"Bad%09name"},
         "Bad%09name (1)",
         {Button::importAsNew, Button::cancel},
         "Import as a new knowledge store with this name:"},
        {"blank",
         " \u200B ",
         false,
         {},
         "",
         {Button::importAsNew, Button::cancel},
         "Import as a new knowledge store with this name:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<KBProject> projects;
        // Ids follow the position in the list, "ID0", "ID1" and so on, so stores of one case stay
        // distinct.
        for (std::size_t i = 0; i < c.stores.size(); ++i)
            projects.push_back(projectOf("ID" + std::to_string(i), c.stores[i], c.vaults));
        Manifest m;
        m.name = c.packageName;
        std::optional<ImportedVault> vault;
        // A package counts as encrypted through the presence of this value; without it the
        // optional stays empty and the plain rules apply.
        if (c.encrypted) vault = ImportedVault{bundle.bundle, bundle.dek};
        const PreparedImport package(c.packageName, m, "/nowhere", "/nowhere", vault);
        const ModeDialog d = ModeDialog::make(package, projects);
        EXPECT_EQ(d.message, "Import Knowledge Store");
        EXPECT_EQ(d.informativeText, c.informative);
        EXPECT_EQ(d.suggestedName, c.suggested);
        // The blank case suggests nothing, so there is no name to judge. Every other suggestion
        // has to pass the store name rule itself, or a user accepting it unchanged would be
        // refused.
        if (!d.suggestedName.empty()) {
            EXPECT_FALSE(givenname::judge(d.suggestedName, "name", givenname::NameKind::store).refused());
        }
        EXPECT_EQ(d.buttons, c.buttons);
    }
}

TEST(ImportModeDialog, ButtonsGiveTheirModeWithTheNameTrimmedOfSpacesAndTabsOnly) {
    Manifest m;
    m.name = "Invoices";
    const PreparedImport package("Invoices", m, "/nowhere", "/nowhere", std::nullopt);
    const ModeDialog d = ModeDialog::make(package, {projectOf("ID0", "Invoices")});
    // Spaces alone still give a new store mode, with an empty name, rather than no mode.
    EXPECT_EQ(d.modeFor(Button::importAsNew, "   "), ImportMode::newStore(""));
    EXPECT_EQ(d.modeFor(Button::importAsNew, " \tMine\t "), ImportMode::newStore("Mine"));
    // A line break is not trimmed here. It reaches the import as the name and is refused there, as
    // the failure test below shows.
    EXPECT_EQ(d.modeFor(Button::importAsNew, "\n"), ImportMode::newStore("\n"));
    // Merging takes its target from the store the dialog matched, so the text in the field plays
    // no part.
    EXPECT_EQ(d.modeFor(Button::merge, "ignored"), ImportMode::merge("ID0"));
    EXPECT_EQ(d.modeFor(Button::cancel, "Mine"), std::nullopt);
    EXPECT_EQ(ModeDialog::title(Button::importAsNew), "Import as New Knowledge Store");
    EXPECT_EQ(ModeDialog::title(Button::merge), "Merge into Existing");
    EXPECT_EQ(ModeDialog::title(Button::cancel), "Cancel");
    // Without a store of that name there is nothing to merge into.
    const ModeDialog fresh = ModeDialog::make(package, {});
    EXPECT_EQ(fresh.modeFor(Button::merge, ""), std::nullopt);
}

// Adds to the import fixture a record of the stores announced for opening and a count of the
// finished messages. The record is never cleared, so within one test it covers all imports run so
// far.
struct InteractiveImport : ImportFixture {
    std::vector<NotificationCenter::Object> opened;
    void SetUp() override {
        ImportFixture::SetUp();
        callbacks = [this] {
            // The list of messages is read under the dialogs' mutex because an import may add to
            // it from another thread. Only "Import finished" counts, so an error message does not
            // pass for a completion.
            std::lock_guard lock(dialogs.mutex);
            std::size_t n = 0;
            for (const auto& [message, text] : dialogs.informs) n += message == "Import finished";
            return n;
        };
        notifications.observe(AppNotifications::openProjectKnowledgeBase,
                              [this](const NotificationCenter::Object& o) { opened.push_back(o); });
    }
    std::optional<ImportResult> importFile(const fs::path& file) {
        auto result = both([&] { return interactiveImport(file, env); });
        // Only an import that gave a result has a finished message still to come; a cancelled or
        // failed one must not be counted.
        if (result) ++completions;
        serve();
        return result;
    }
    std::vector<std::string> lines(LogLevel level) {
        // Entries are read after the flush, so that lines logged just before are among them.
        log.flush();
        std::vector<std::string> out;
        for (const auto& e : log.entries())
            if (e.level == level) out.push_back(e.message);
        return out;
    }
};

TEST_F(InteractiveImport, SuccessIsLoggedOpensTheStoreAndTheCountsComeAfterIndexing) {
    manifest["qa"] = {{{"question", "Why?"}, {"answer", "Because."}}};
    packageDocument("a.txt");
    // The padding around the name checks that the trimmed "Receipts" is what the store gets.
    dialogs.mode = {Button::importAsNew, "  Receipts  "};
    nextFolder();
    const auto result = importFile(writePackage());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->projectName, "Receipts");
    std::vector<std::string> summaries;
    // Other success lines may be logged too, so only the summary of the store is compared.
    for (const auto& line : lines(LogLevel::success))
        if (line.starts_with("Knowledge Store")) summaries.push_back(line);
    EXPECT_EQ(
        summaries,
        std::vector<std::string>{
            "Knowledge Store \"Receipts\" imported: 1 document is being indexed, 1 Q&A pair, 0 chats, 0 drafts, 0 "
            "deadlines."});
    EXPECT_EQ(view.selectedTab(), MainViewState::Tab::chat);
    EXPECT_EQ(opened, std::vector<NotificationCenter::Object>{result->projectId});
    // Has to be checked before the wait below, which is what lets the message with the counts
    // appear.
    EXPECT_TRUE(dialogs.informs.empty());
    EXPECT_EQ(secondsToCallback(), 3);
    ASSERT_EQ(dialogs.informs.size(), 1u);
    EXPECT_EQ(
        dialogs.informs[0],
        std::make_pair(std::string("Import finished"),
                       std::string("1 new document imported, 0 replaced, 0 skipped because they already exist.")));
}

// All cases share one fixture and one set of stores, so each compares the store count with its own
// start and clears the messages and the log first.
TEST_F(InteractiveImport, CancelAndFailuresEndWithoutAStore) {
    struct Case {
        std::string label;
        Button pressed;
        std::string field;
        bool notAPackage;
        std::vector<std::string> errors;
    };
    const std::vector<Case> cases = {
        {"cancel", Button::cancel, "Receipts", false, {}},
        {"a line break for a name",
         Button::importAsNew,
         "\n",
         false,
         {"Import failed: Document store error: The knowledge store could not be created. The name must not be "
          "empty."}},
        {"not a package",
         Button::importAsNew,
         "Receipts",
         true,
         {"Import failed: Document store error: This file is not a Kelvane knowledge store package."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto storesBefore = store.listProjects().size();
        dialogs.informs.clear();
        log.clear();
        dialogs.mode = {c.pressed, c.field};
        fs::path file = writePackage();
        if (c.notAPackage) {
            file = home.path() / "in" / "plain.kelvane";
            // The archive is packed from a folder holding a readme but no manifest, so it can be
            // read as an archive and still is not a package.
            kelvane::testing::writeFile(home.path() / "loose" / "readme.txt", "no manifest");
            fs::remove(file);
            pack(home.path() / "loose", file);
        }
        EXPECT_FALSE(importFile(file));
        EXPECT_EQ(store.listProjects().size(), storesBefore);
        EXPECT_FALSE(workFoldersLeft());
        EXPECT_EQ(lines(LogLevel::error), c.errors);
        // No expected error means the user cancelled, which must stay silent: nothing logged as an
        // error and no message shown. A failure shows one message, with the same text as its log
        // line.
        if (c.errors.empty()) {
            EXPECT_TRUE(dialogs.informs.empty());
        } else {
            ASSERT_EQ(dialogs.informs.size(), 1u);
            EXPECT_EQ(dialogs.informs[0], std::make_pair(std::string("Kelvane"), c.errors[0]));
        }
        EXPECT_TRUE(opened.empty());
    }
}

// The package is named "Alpha" like a store the fixture already has, so the dialog must find that
// store by name and carry its id as the merge target.
TEST_F(InteractiveImport, MergeIsOfferedForTheExistingStoreAndRunsIntoIt) {
    manifest["name"] = "Alpha";
    manifest["qa"] = {{{"question", "Why?"}, {"answer", "Because."}}};
    dialogs.mode = {Button::merge, ""};
    const auto result = importFile(writePackage());
    // Alpha has no folder: the run fails before it merges anything.
    EXPECT_FALSE(result);
    ASSERT_EQ(dialogs.modeDialogs.size(), 1u);
    EXPECT_EQ(dialogs.modeDialogs[0].existingProjectId, kelvane::testing::storeA);
    // The package brings a question-answer pair, so an empty list shows that the failed run wrote
    // none of it into the existing store.
    EXPECT_TRUE(store.listDocuments(kelvane::testing::storeA, KBSourceType::qa).empty());
    EXPECT_EQ(lines(LogLevel::error),
              std::vector<std::string>{"Import failed: Document store error: " + std::string(noFolderText)});
    EXPECT_FALSE(workFoldersLeft());
}

}  // namespace
}  // namespace kelvane::ProjectArchive
