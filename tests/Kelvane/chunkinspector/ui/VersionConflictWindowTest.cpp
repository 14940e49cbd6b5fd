// The conflict sheet in a real store window: the answers advance the window's pending drop,
// the registered sheet follows it, and the last answer hands the drop to the manager's import.
#include "Kelvane/chunkinspector/ui/VersionConflictSheet.h"
#include "Kelvane/knowledge/ui/DocumentListModel.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseParts.h"
#include "tests/Kelvane/knowledge/ui/KnowledgeBaseFixture.h"

#include <QPushButton>

#include <gtest/gtest.h>

#include <set>

namespace kelvane::testing {
namespace {

// Runs the conflict sheet inside a real store window, from a pending drop to the documents in the
// store. A drop is either placed in the window's dialog state by hold() or produced by dropping
// files on a document list. The sheet is then made by name through the registered parts, and its
// buttons are clicked. After each answer the queues have to settle before the drop, the sheet's
// content or the store is read.
struct VersionConflictWindowTest : KnowledgeBaseFixture {
    // Returns a copy, so a value taken before an answer still shows the question as it was asked.
    std::optional<PendingVersionConflictDrop> pending(KnowledgeBaseViewModel& window) {
        const auto& stored = window.state().dialogs().pendingConflictDrop;
        if (!stored) return std::nullopt;
        // The dialog state keeps the drop as std::any. The pointer form of the cast gives null for
        // another type where the reference form would throw.
        const auto* drop = std::any_cast<PendingVersionConflictDrop>(&*stored);
        return drop ? std::optional<PendingVersionConflictDrop>(*drop) : std::nullopt;
    }
    // Places the drop without consulting the store, so a question can be asked about names that
    // are not taken. The files themselves matter only if the answers lead to an import.
    void hold(KnowledgeBaseViewModel& window, std::vector<std::filesystem::path> urls, std::vector<std::string> names) {
        PendingVersionConflictDrop drop;
        drop.id = "drop";
        drop.urls = std::move(urls);
        drop.projectId = storeA;
        for (auto& name : names) drop.conflicts.push_back({name, 10, Date{}, 20, std::nullopt});
        window.state().updateDialogs([&drop](auto& dialogs) { dialogs.pendingConflictDrop = std::any(drop); });
    }
    std::vector<std::string> filenames() {
        std::vector<std::string> out;
        for (const auto& d : store.listDocuments(storeA, KBSourceType::document)) out.push_back(d.filename);
        // Sorted so that comparisons do not depend on the order of the store's list. Equal names
        // stay in, so two documents of one name show up as two entries.
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(VersionConflictWindowTest, TheLastAnswerClearsTheDropAndImportsIt) {
    project(storeA, "Household", false);
    auto& window = open(storeA);
    const auto first = home.path() / "drop" / "first.txt";
    const auto second = home.path() / "drop" / "second.txt";
    writeFile(first, "The first dropped file.");
    writeFile(second, "The second dropped file.");
    hold(window, {first, second}, {"first.txt", "second.txt"});

    KnowledgeBaseParts parts;
    // Registration has to come first, as makeSheet finds the sheet by the name it was registered
    // under.
    VersionConflictDropSheet::registerSheet(parts);
    // Made without a parent, so the unique pointer is its only owner.
    std::unique_ptr<QDialog> sheet(parts.makeSheet("version-conflict", window, {}, nullptr));
    auto* drop = qobject_cast<VersionConflictDropSheet*>(sheet.get());
    ASSERT_NE(drop, nullptr);
    ASSERT_NE(drop->content(), nullptr);
    EXPECT_EQ(drop->content()->conflict().filename, "first.txt");

    drop->content()->findChild<QPushButton*>("kb-conflict-replace")->click();
    settleAll();
    ASSERT_TRUE(pending(window));
    // The first answer only moves the index from 0 to 1; the drop stays pending with both
    // conflicts in it.
    EXPECT_EQ(pending(window)->index, 1u);
    ASSERT_NE(drop->content(), nullptr);
    EXPECT_EQ(drop->content()->conflict().filename, "second.txt");
    // Nothing is imported while a question is open, not even the file that has its answer.
    EXPECT_TRUE(filenames().empty());

    drop->content()->findChild<QPushButton*>("kb-conflict-version")->click();
    settleAll();
    EXPECT_FALSE(pending(window));
    EXPECT_EQ(drop->content(), nullptr);
    // Neither name was in the store, so "replace" and "version" both end in a plain new document.
    EXPECT_EQ(filenames(), (std::vector<std::string>{"first.txt", "second.txt"}));
}

// A scanner that always writes "scan.txt": the second drop of another content asks, and
// "Save as New Version" keeps both as versions of one document; the same content again asks
// nothing.
TEST_F(VersionConflictWindowTest, ADropWhoseNameIsTakenAsksAndKeepsAVersion) {
    project(storeA, "Household", false);
    auto& window = open(storeA);
    KnowledgeBaseParts parts;
    VersionConflictDropSheet::registerSheet(parts);
    DocumentListModel list(window);
    const auto first = home.path() / "monday" / "scan.txt";
    const auto second = home.path() / "tuesday" / "scan.txt";
    writeFile(first, "The scan of Monday.");
    writeFile(second, "The scan of Tuesday, another page.");
    // An import passes through several queues, so one settling is not enough. The loop goes on
    // while the list reports running tasks, and the last settleAll() picks up what the final task
    // left behind.
    const auto settleList = [&] {
        do {
            settleAll();
            MainExecutor::shared().drain();
        } while (list.runningTasks() > 0);
        settleAll();
    };
    list.ingestDropped({first}, std::nullopt);
    settleList();
    ASSERT_FALSE(pending(window)) << "a free name asks nothing";
    ASSERT_EQ(filenames(), std::vector<std::string>{"scan.txt"});

    list.ingestDropped({second}, std::nullopt);
    settleList();
    // Held as a copy, because the answer below clears the window's own value.
    const auto asked = pending(window);
    ASSERT_TRUE(asked) << "a taken name with other content asks";
    ASSERT_EQ(asked->conflicts.size(), 1u);
    EXPECT_EQ(asked->conflicts[0].filename, "scan.txt");
    // The size in bytes of the second text: its 34 characters are all ASCII.
    EXPECT_EQ(asked->conflicts[0].newSize, 34);
    EXPECT_TRUE(asked->conflicts[0].newDate);
    // Made only after the drop is pending, as the sheet takes its question from the window.
    std::unique_ptr<QDialog> sheet(parts.makeSheet("version-conflict", window, {}, nullptr));
    auto* drop = qobject_cast<VersionConflictDropSheet*>(sheet.get());
    ASSERT_NE(drop, nullptr);
    ASSERT_NE(drop->content(), nullptr);
    drop->content()->findChild<QPushButton*>("kb-conflict-version")->click();
    settleList();
    EXPECT_FALSE(pending(window));
    // Still one document: the second scan went in as a version of it and not as a second document
    // of the same name.
    ASSERT_EQ(filenames(), std::vector<std::string>{"scan.txt"});
    const auto documents = store.listDocuments(storeA, KBSourceType::document);
    EXPECT_EQ(store.versions(documents.front().id).size(), 2u) << "both scans are kept";

    list.ingestDropped({second}, std::nullopt);
    settleList();
    EXPECT_FALSE(pending(window)) << "the same content again asks nothing";
    // The repeated drop is recognised by its content and adds no third version.
    EXPECT_EQ(store.versions(documents.front().id).size(), 2u);
}

// A dropped folder comes in as a folder: a folder of the same name dropped again asks about
// the names taken inside it, and files of one name in two folders are two documents.
TEST_F(VersionConflictWindowTest, ADroppedFolderAsksAboutTheNamesTakenInItsOwnFolder) {
    project(storeA, "Household", false);
    auto& window = open(storeA);
    KnowledgeBaseParts parts;
    VersionConflictDropSheet::registerSheet(parts);
    DocumentListModel list(window);
    const auto settleList = [&] {
        do {
            settleAll();
            MainExecutor::shared().drain();
        } while (list.runningTasks() > 0);
        settleAll();
    };
    // The parent folders "first" and "again" let two different folders on disk carry the same
    // name, "Letters".
    writeFile(home.path() / "first" / "Letters" / "lease.txt", "The lease runs until May.");
    writeFile(home.path() / "first" / "Letters" / "a" / "readme.txt", "Part a names the boiler.");
    writeFile(home.path() / "first" / "Letters" / "b" / "readme.txt", "Part b names the roof.");
    list.ingestDropped({home.path() / "first" / "Letters"}, std::nullopt);
    settleList();
    ASSERT_FALSE(pending(window)) << "free names ask nothing";
    EXPECT_EQ(filenames(), (std::vector<std::string>{"lease.txt", "readme.txt", "readme.txt"}));
    // Collects the folder ids as optionals, so a document without a folder would count as a place
    // of its own. Letters, a and b make three.
    std::set<std::optional<std::string>> places;
    for (const auto& d : store.listDocuments(storeA, KBSourceType::document)) places.insert(d.folderId);
    EXPECT_EQ(places.size(), 3u) << "each file in its own folder";

    writeFile(home.path() / "again" / "Letters" / "lease.txt", "The lease now runs until June.");
    list.ingestDropped({home.path() / "again" / "Letters"}, std::nullopt);
    settleList();
    const auto asked = pending(window);
    ASSERT_TRUE(asked) << "the name taken in the folder of the same name asks";
    // The second folder holds only lease.txt, so the readme files already stored raise no
    // question.
    ASSERT_EQ(asked->conflicts.size(), 1u);
    EXPECT_EQ(asked->conflicts[0].filename, "lease.txt");
}

TEST_F(VersionConflictWindowTest, CancelClearsTheDropAndImportsNothing) {
    project(storeA, "Household", false);
    auto& window = open(storeA);
    const auto file = home.path() / "drop" / "kept-out.txt";
    writeFile(file, "Never imported.");
    // The file exists and could be imported, so an empty store at the end is due to the cancelling
    // alone.
    hold(window, {file}, {"kept-out.txt"});
    KnowledgeBaseParts parts;
    VersionConflictDropSheet::registerSheet(parts);
    std::unique_ptr<QDialog> sheet(parts.makeSheet("version-conflict", window, {}, nullptr));
    auto* drop = qobject_cast<VersionConflictDropSheet*>(sheet.get());
    drop->content()->findChild<QPushButton*>("kb-conflict-cancel")->click();
    settleAll();
    EXPECT_FALSE(pending(window));
    EXPECT_TRUE(filenames().empty());
}

TEST_F(VersionConflictWindowTest, AnAnswerWithoutDropDoesNothing) {
    project(storeA, "Household", false);
    auto& window = open(storeA);
    // Calls the handler directly, as a late click might after the drop is gone. With nothing
    // pending, even an answer for all must leave the window and the store alone.
    VersionConflictDropSheet::resolveInWindow(window, VersionConflictChoice::skip, true);
    settleAll();
    EXPECT_FALSE(pending(window));
    EXPECT_TRUE(filenames().empty());
}

}  // namespace
}  // namespace kelvane::testing
