// The window's sheets that take a name (rename, New Folder, Rename Folder, Q&A), tried with the
// table of names the API's routes are tried with: Save is offered exactly for the names the
// routes keep, and saving keeps the same name.
#include "Kelvane/knowledge/ui/KnowledgeBaseDialogs.h"
#include "tests/support/StoredNames.h"
#include "Kelvane/knowledge/ui/sheets/FolderNameSheetModel.h"
#include "Kelvane/knowledge/ui/sheets/QAEditorSheetModel.h"
#include "Kelvane/knowledge/ui/sheets/RenameDocumentSheetModel.h"
#include "KelvaneCore/services/GivenName.h"
#include "KelvaneCore/services/TextEnds.h"
#include "tests/Kelvane/knowledge/ui/KnowledgeBaseFixture.h"
#include "tests/support/NameInputs.h"

#include <gtest/gtest.h>

namespace kelvane::testing {
namespace {

using KnowledgeBaseRecords::FolderSheetTarget;

// Runs every name input through every sheet, each pair in a store of its own. For each pair the
// test compares two things with what keptAs() gives for that kind of name: whether Save was
// offered, and what the store holds afterwards. The sheets are driven through their models,
// without widgets, and save through the manager or the window's dialogs.
struct NameSheetsTest : KnowledgeBaseFixture {
    // Numbers the stores, so their names differ: "Store 1", "Store 2" and so on.
    int stores = 0;
    // The readers below count on a store holding at most one document or folder, so a store must
    // not be used for a second case.
    std::string freshStore() {
        const std::string id = KnowledgeBaseStore::makeUUID();
        project(id, "Store " + std::to_string(++stores), false);
        return id;
    }
    // The worker's queue is finished first, then the main side is settled, so whatever the
    // finished jobs hand back is dealt with before the store is read. The other way round, those
    // results could still be waiting.
    void drainWorker() {
        blocking([&] {
            worker.sync();
            return 0;
        });
        settleAll();
    }
};

TEST_F(NameSheetsTest, EverySheetOffersSaveAndKeepsANameAsTheRoutesDo) {
    struct Sheet {
        std::string name;
        //! Types the name into the sheet; whether Save was offered. Saves when it was.
        std::function<bool(const NameInput&, const std::string& store)> type;
        // What the store kept of the name, or nothing when the sheet left the store as it was.
        std::function<std::optional<std::string>(const std::string& store)> stored;
        givenname::NameKind kind;
    };
    // Anything but exactly one document reads as no name. A refused question leaves none and so
    // matches an expected refusal; a second document by mistake would fail wherever a name is
    // expected.
    auto onlyDocument = [this](const std::string& projectId) -> std::optional<std::string> {
        const auto documents = store.listDocuments(projectId, std::nullopt);
        if (documents.size() != 1) return std::nullopt;
        return documents[0].filename;
    };
    auto onlyFolder = [this](const std::string& projectId) -> std::optional<std::string> {
        const auto folders = store.listFolders(projectId);
        if (folders.size() != 1) return std::nullopt;
        return folders[0].name;
    };
    // Shared by the question and the answer sheet, which each vary one field and hold the other at
    // a valid text, so only the field under test can withhold Save.
    auto askQA = [this](const std::string& projectId, const std::string& question, const std::string& answer) {
        auto& w = open(projectId);
        QAEditorSheetModel sheet([&](const std::string& q, const std::string& a) { w.dialogs().qaSpeichern(q, a); });
        sheet.setQuestion(question);
        sheet.setAnswer(answer);
        const bool offered = sheet.canSave();
        if (offered) sheet.save();
        drainWorker();
        return offered;
    };
    const std::vector<Sheet> sheets = {
        {"rename",
         [&](const NameInput& input, const std::string& projectId) {
             // The rename needs an existing document; the refresh afterwards lets the manager know
             // it before the sheet works on it.
             const std::string id = document(projectId, "start.txt");
             manager->refresh();
             settleAll();
             RenameDocumentSheetModel sheet(*store.document(id), *manager, worker);
             // The sheet is shown before the name is typed, the order in which a user meets it.
             sheet.shown();
             sheet.setName(input.given);
             const bool offered = sheet.canSave();
             // Return in the field saves whatever it holds: a blank name changes nothing then too.
             sheet.save();
             settleAll();
             return offered;
         },
         [&](const std::string& projectId) -> std::optional<std::string> {
             // The name the document began with means that nothing was renamed, which counts as no
             // name kept. An empty optional differs from "start.txt" and is passed on as it is.
             auto name = onlyDocument(projectId);
             if (name == "start.txt") return std::nullopt;
             return name;
         },
         givenname::NameKind::document},
        {"new folder",
         [&](const NameInput& input, const std::string& projectId) {
             auto& w = open(projectId);
             // The sheet's callback passes only name, icon and colour, so the target must be set
             // before saving. Without a folder in it the save creates one.
             w.state().updateDialogs([](auto& d) {
                 d.folderSheetTarget = FolderSheetTarget{std::nullopt, std::nullopt};
             });
             FolderNameSheetModel sheet(
                 "", std::nullopt, std::nullopt,
                 [&](const std::string& name, const std::optional<std::string>& icon,
                     const std::optional<std::string>& color) { w.dialogs().saveFolder(name, icon, color); });
             sheet.shown();
             sheet.setName(input.given);
             const bool offered = sheet.canSave();
             if (offered) sheet.save();
             drainWorker();
             return offered;
         },
         onlyFolder, givenname::NameKind::folder},
        {"rename folder",
         [&](const NameInput& input, const std::string& projectId) {
             // The id is built from the store's id, so it is different in every case.
             store.createFolder(projectId, std::nullopt, kelvane::testing::folderName("Start"), "F-" + projectId,
                                std::chrono::system_clock::now(), std::nullopt, std::nullopt, {}, std::nullopt);
             manager->refresh();
             settleAll();
             // Opened after the refresh, so that the window's scope already contains the folder
             // read from it on the next line.
             auto& w = open(projectId);
             const KBFolder folder = w.scope().folders().at(0);
             // With an existing folder in the target, the same saveFolder call renames that folder
             // and adds none.
             w.state().updateDialogs([&](auto& d) { d.folderSheetTarget = FolderSheetTarget{std::nullopt, folder}; });
             FolderNameSheetModel sheet(
                 folder.name, folder.icon, folder.colorHex,
                 [&](const std::string& name, const std::optional<std::string>& icon,
                     const std::optional<std::string>& color) { w.dialogs().saveFolder(name, icon, color); });
             sheet.shown();
             sheet.setName(input.given);
             const bool offered = sheet.canSave();
             if (offered) sheet.save();
             drainWorker();
             return offered;
         },
         [&](const std::string& projectId) -> std::optional<std::string> {
             auto name = onlyFolder(projectId);
             // As with documents, the unchanged starting name counts as nothing kept.
             if (name == "Start") return std::nullopt;
             return name;
         },
         givenname::NameKind::folder},
        {"question",
         [&](const NameInput& input, const std::string& projectId) { return askQA(projectId, input.given, "Yes."); },
         onlyDocument, givenname::NameKind::question},
        {"answer",
         [&](const NameInput& input, const std::string& projectId) { return askQA(projectId, "Who?", input.given); },
         [&](const std::string& projectId) -> std::optional<std::string> {
             const auto documents = store.listDocuments(projectId, std::nullopt);
             if (documents.size() != 1) return std::nullopt;
             const std::string text = store.qaChunkText(documents[0].id).value_or("");
             // The offset of 4 skips the newline, "A", the colon and the space: a text ending in
             // "Who?\nA: Yes." gives "Yes.". The first match is the right one, because the
             // question here is fixed and cannot contain the marker itself.
             return text.substr(text.find("\nA: ") + 4);
         },
         givenname::NameKind::answer},
    };

    for (const auto& sheet : sheets) {
        for (const auto& input : nameInputs()) {
            SCOPED_TRACE(sheet.name + " \xC2\xB7 " + input.label);
            const std::string projectId = freshStore();
            const bool offered = sheet.type(input, projectId);
            // Not const, because the rename case may add an extension below. The search for a dot
            // starts at index 1, so a leading dot does not count as one: "report" becomes
            // "report.txt" and ".notes" becomes ".notes.txt", while "a.md" stays.
            auto kept = input.keptAs(sheet.kind);
            EXPECT_EQ(offered, kept.has_value());
            // A document's name without extension keeps the document's, as the route's rename does.
            if (kept && sheet.name == "rename" && kept->find('.', 1) == std::string::npos) *kept += ".txt";
            // Compares two optionals, so for a refused name this also checks that nothing was
            // stored.
            EXPECT_EQ(sheet.stored(projectId), kept);
        }
    }
}

}  // namespace
}  // namespace kelvane::testing
