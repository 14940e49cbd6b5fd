// The versions sheet on the real manager: an activation whose reading fails leaves the version
// that was active as it was, and the sheet says why and lists it as the active one.
#include "Kelvane/chunkinspector/ui/DocumentVersionsSheet.h"
#include "tests/Kelvane/knowledge/ManagerFixture.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;

// Sets up a document with two versions, A active and B kept, and makes the reading that follows an
// activation fail. The test clicks B's button in the sheet, waits for the error label, and then
// compares the store, the file on disk, the chunks and the sheet's rows with the state before.
// Loading and activating finish later, so both are awaited by settling in short steps.
struct VersionsSheetActivation : ManagerFixture {};

TEST_F(VersionsSheetActivation, AReadingThatFailsLeavesThePreviousVersionActive) {
    store.createProject(storeA, storeName("Alpha"));
    const std::string doc = document(storeA, "a.pdf", "The rent is due on the first.");
    const auto t = std::chrono::system_clock::now();
    for (const std::string id : {"A", "B"}) {
        const bool active = id == "A";
        const std::string name = StoredFiles::versionFileName(doc, id, "pdf");
        // A, the active version, has an empty stored name and lies under the document's own file
        // name; B lies in the shard directory under its version name. Each file contains its
        // version's letter, so reading the document's file later tells which one is in place.
        store.addVersion({id, doc, t - std::chrono::hours(active ? 1 : 2), 1, std::nullopt, active ? "" : name, "pdf",
                          std::nullopt, active});
        writeFile(active ? files.storedFileURL(doc, "a.pdf") : files.shardDirectory(doc) / name, id);
    }
    startManager();
    KnowledgeBaseManager::DocumentServices services;
    // Fails only after the store has been prepared for the new reading, so the test covers taking
    // back a change already begun and not just an early refusal.
    services.reindexActiveFile = [this](const KBDocument& d, const std::string&, std::int64_t byteSize,
                                        const std::optional<std::string>& hash, bool) {
        store.prepareDocumentForReindex(d.id, d.projectId, d.filename, byteSize, "test-model", hash);
        throw fs::filesystem_error("reading", std::make_error_code(std::errc::no_space_on_device));
    };
    manager->useDocumentServices(services);
    manager->selectProject(storeA);
    settle();
    const auto document = store.document(doc);
    ASSERT_TRUE(document);

    DocumentVersionsSheet sheet(DocumentVersionsViewModel::Services::shared(*manager), *document);
    sheet.show();
    // Looks the row up on each call, since a reload of the list may replace the widgets.
    const auto rowOf = [&](const std::string& id) {
        return sheet.findChild<QWidget*>(QString::fromStdString("kb-version-row-" + id));
    };
    auto* error = sheet.findChild<QLabel*>("kb-version-error");
    ASSERT_NE(error, nullptr);
    for (int i = 0; i < 2000 && !rowOf("B"); ++i) {
        settle();
        QTest::qWait(1);
    }
    ASSERT_NE(rowOf("B"), nullptr);
    auto* activate = rowOf("B")->findChild<QPushButton*>("kb-version-activate");
    ASSERT_NE(activate, nullptr);
    QTest::mouseClick(activate, Qt::LeftButton);
    // isVisibleTo asks whether the label would show within the sheet, whatever the state of the
    // sheet itself.
    for (int i = 0; i < 5000 && !error->isVisibleTo(&sheet); ++i) {
        settle();
        QTest::qWait(1);
    }
    // Lets work that follows the error finish, so the checks see the final state.
    settle();
    QTest::qWait(10);
    settle();

    EXPECT_TRUE(error->isVisibleTo(&sheet));
    EXPECT_NE(error->text().indexOf("No space left on device"), -1) << error->text().toStdString();
    EXPECT_TRUE(store.version("A")->isActive);
    EXPECT_FALSE(store.version("B")->isActive);
    EXPECT_EQ(readFile(*files.storedFile(doc, false)), "A");
    const auto chunks = store.allChunks(doc);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks.front().text, "The rent is due on the first.");
    // The sheet lists what is true: A keeps its badge, B its button.
    ASSERT_NE(rowOf("A"), nullptr);
    EXPECT_NE(rowOf("A")->findChild<QWidget*>("kb-version-active"), nullptr);
    EXPECT_NE(rowOf("B")->findChild<QPushButton*>("kb-version-activate"), nullptr);
}

}  // namespace
}  // namespace kelvane::testing
