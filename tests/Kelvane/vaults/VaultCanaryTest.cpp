// A vault keeps its promise on disk: one unique text goes into a vault as a text file, a
// PDF, a mail with an attachment, a note, a Q&A pair and a chat; it is asked about through
// the model client (a fake server on 127.0.0.1); its original, a version preview and the
// attachment are opened; the vault is exported encrypted, locked and the program's quit
// steps run. Afterwards no byte of any file below the system temporary folder (the test's
// own: both data folders, logs, debug logs, the private folder of decrypted copies) holds
// the text. The same after the package was imported into a second data folder, whose
// originals lie in the folder the user chose for them, by design.
#include "Kelvane/chat/CoreBridge.h"
#include "tests/support/StoredNames.h"
#include "Kelvane/knowledge/KBFortschritt.h"
#include "Kelvane/models/AppSettings.h"
#include "Kelvane/packages/ProjectArchive.h"
#include "KelvaneCore/answers/RAGEngine.h"
#include "KelvaneCore/services/CoreServices.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "tests/Kelvane/knowledge/ImportFixture.h"
#include "tests/Kelvane/models/FakeChatServer.h"
#include "tests/Kelvane/packages/ImportFixture.h"
#include "tests/platform/pdf/fixtures/OcrFixtures.h"
#include "tests/support/ByteScan.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>

namespace kelvane {
namespace {

namespace fs = std::filesystem;
using kelvane::testing::Bytes;
using kelvane::testing::filesContaining;
using kelvane::testing::FixturePage;
using kelvane::testing::FixtureText;
using kelvane::testing::makePdf;
using kelvane::testing::readFile;
using kelvane::testing::writeFile;

// The whole process works below a system temporary folder of its own (TMPDIR), set before
// any fixture makes its home there, so one scan of it covers everything the program wrote.
class SystemTemp : public ::testing::Environment {
public:
    static fs::path& folder() {
        static fs::path path;
        return path;
    }
    void SetUp() override {
        if (const char* old = std::getenv("TMPDIR")) previous_ = old;
        std::string pattern = (fs::temp_directory_path() / "kelvane-canary-XXXXXX").string();
        ASSERT_TRUE(::mkdtemp(pattern.data()));
        folder() = pattern;
        ::setenv("TMPDIR", pattern.c_str(), 1);
    }
    void TearDown() override {
        if (previous_)
            ::setenv("TMPDIR", previous_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        std::error_code ec;
        fs::remove_all(folder(), ec);
    }

private:
    std::optional<std::string> previous_;
};
const auto* const systemTemp = ::testing::AddGlobalTestEnvironment(new SystemTemp);

const std::string vaultId = "C3000000-0000-4000-8000-0000000000C3";
const std::string password = "correct horse battery";

std::string asText(const Bytes& bytes) {
    return {bytes.begin(), bytes.end()};
}

std::string modelReply(const std::string& content) {
    nlohmann::json body = {
        {"model", "served"},
        {"choices", {{{"message", {{"role", "assistant"}, {"content", content}}}, {"finish_reason", "stop"}}}}};
    return body.dump();
}

// The sending side: the first data folder, with the manager's own import of every file type.
struct Sender : kelvane::testing::ImportFixture {
    void TestBody() override {}
    void startImports() {
        startManager();
        KnowledgeBaseManager::DocumentServices services;
        services.folders = &watcher;
        manager->useDocumentServices(services);
        KnowledgeBaseManager::ImportServices import;
        import.transcribe = [](const fs::path&) { return std::string();
    };
    manager->useImportServices(import);
    settle();
} Result ingest(const fs::path& url) {
    return run([&] { return manager->ingestFile(url, vaultId, std::string("test-model"), std::nullopt); });
}
std::optional<KBDocument> named(const std::string& filename) {
    for (auto& d : store.listDocuments(vaultId, std::nullopt))
        if (d.filename == filename) return d;
    return std::nullopt;
}
};  // namespace

struct VaultCanary : ProjectArchive::testing::ImportFixture {
    //! Unique per run, and written nowhere but into the vault.
    const std::string canary = "Qx" + KnowledgeBaseStore::makeUUID().substr(0, 8) + "canary";
    testing::FakeChatServer model;

    void TearDown() override {
        CoreServices::reset();
        ProjectArchive::testing::ImportFixture::TearDown();
    }
    //! The files below the system temporary folder holding the canary, but for `except`.
    std::vector<fs::path> leaks(const std::vector<fs::path>& except = {}) {
        std::vector<fs::path> out;
        for (const auto& file : filesContaining({SystemTemp::folder()}, canary)) {
            bool excepted = false;
            for (const auto& folder : except)
                if (file.string().starts_with(folder.string() + "/")) excepted = true;
            if (excepted) continue;
            out.push_back(file);
            // Where it is, to find the path that wrote it.
            const std::string text = readFile(file);
            const std::size_t at = text.find(canary);
            ADD_FAILURE() << file << ": " << text.substr(at < 200 ? 0 : at - 200, 300);
        }
        return out;
    }
};

TEST_F(VaultCanary, NothingOfTheVaultIsReadableOnDiskAfterLockAndQuitNorAfterItsPackageIsImported) {
    ASSERT_TRUE(home.path().string().starts_with(SystemTemp::folder().string()));
    Sender sender;
    sender.SetUp();
    const fs::path sources = kelvane::testing::makeTempFolder("sources");
    fs::path package = sender.home.path() / "out" / "Diary.kelvane";
    {
        Sender& a = sender;
        a.store.createProject(vaultId, kelvane::testing::storeName("Diary"));
        a.startImports();
        a.blocking([&] { return a.manager->encryptProject(vaultId, password, false); });
        ASSERT_TRUE(a.vault->isUnlocked(vaultId));

        // Every kind of content, each carrying the canary.
        writeFile(sources / "letter.txt", "The letter mentions " + canary + " twice: " + canary + ".");
        writeFile(sources / "report.pdf",
                  asText(makePdf({FixturePage{.texts = {FixtureText{"Report on " + canary}}}})));
        writeFile(sources / "mail.eml",
                  "From: Anna <anna@example.com>\r\nTo: Ben <ben@example.com>\r\nSubject: Minutes\r\n"
                  "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"XX\"\r\n\r\n"
                  "--XX\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nThe body names " +
                      canary +
                      ".\r\n--XX\r\nContent-Type: text/plain; name=\"notes.txt\"\r\n"
                      "Content-Disposition: attachment; filename=\"notes.txt\"\r\n\r\nThe attachment holds " +
                      canary + ".\r\n--XX--\r\n");
        for (const char* name : {"letter.txt", "report.pdf", "mail.eml"})
            EXPECT_EQ(a.ingest(sources / name).outcome, KnowledgeBaseManager::IngestOutcome::added) << name;
        const auto letter = a.named("letter.txt");
        const auto attachment = a.named("notes.txt");
        ASSERT_TRUE(letter && attachment && a.named("report.pdf") && a.named("Minutes"));
        a.blocking([&] {
            a.manager->setNoteNow(*letter, "A note on " + canary);
            return 0;
        });
        a.blocking([&] { return a.manager->addQA("What is " + canary + "?", "It is " + canary + ".", vaultId); });

        // The question goes through the model client to the fake server, which quotes the canary.
        a.settings.set(SettingsKeys::debugLogEnabled, true);
        SettingsStore::standard().set(SettingsKeys::debugLogEnabled, true);
        CoreBridge::install();
        CoreServices::embeddingModelId = [] { return std::string("test-model"); };
        CoreServices::embedHandler = [](const std::vector<std::string>& texts, KBEmbeddingKind,
                                        const std::optional<std::string>&) {
            return std::vector<std::vector<float>>(texts.size(), std::vector<float>{1.0f, 0.0f, 0.0f});
        };
        a.store.setIndexedEmbeddingModel("test-model");
        model.setReply(testing::FakeChatServer::json(200, modelReply("Your documents say " + canary + " [1]")));
        AppSettings chosen;
        chosen.provider = LLMProvider::lmstudio;
        chosen.lmstudioURL = model.base();
        chosen.lmstudioModel = "served";
        RequestContext context;
        AppSettings::bind(context, chosen);
        RAGEngine::AnswerRequest request;
        request.question = "Where does " + canary + " appear?";
        request.projectId = vaultId;
        const auto answer = [&] {
            RequestContext::Binding binding(context);
            return RAGEngine::answer(request, RAGEngine::Environment{a.store, a.settings, context});
        }();
        EXPECT_NE(answer.text.find(canary), std::string::npos);
        ASSERT_FALSE(model.requests().empty());
        EXPECT_NE(model.requests().back().body.find(canary), std::string::npos) << "the excerpt reached the model";
        a.store.createSession("S1", vaultId, "Asking about " + canary, std::nullopt);
        for (const auto& [id, text] :
             std::vector<std::pair<std::string, std::string>>{{"M1", request.question}, {"M2", answer.text}}) {
            ChatMessage message;
            message.id = id;
            message.sessionId = "S1";
            message.text = text;
            message.createdAt = std::chrono::system_clock::now();
            a.store.addMessage(message, false);
        }

        // Opened: the original and the attachment as decrypted copies.
        const auto opened = a.blocking([&] { return a.manager->openableStoredFile(letter->id, vaultId); });
        const auto openedAttachment =
            a.blocking([&] { return a.manager->openableStoredFile(attachment->id, vaultId); });
        KBDocumentVersion active;
        active.id = "V1";
        active.docId = letter->id;
        active.isActive = true;
        const auto previewed = a.blocking([&] { return a.manager->previewFile(active, *letter); });
        ASSERT_TRUE(opened && openedAttachment && previewed);
        EXPECT_NE(readFile(*previewed).find(canary), std::string::npos);
        EXPECT_NE(readFile(*opened).find(canary), std::string::npos);
        EXPECT_NE(readFile(*openedAttachment).find(canary), std::string::npos);

        // Exported encrypted with the vault's own key.
        KBFortschritt progress;
        NotificationCenter exportNotices;
        ProjectArchive::ExportEnvironment exporting;
        exporting.manager = a.manager.get();
        exporting.progress = &progress;
        exporting.window = &a.viewChats;
        exporting.notifications = &exportNotices;
        exporting.temporaryFolder = a.home.path() / "tmp";
        exporting.appVersion = "2.5";
        exporting.folderURL = [](const std::string&) { return std::optional<fs::path>(); };
        fs::create_directories(exporting.temporaryFolder);
        fs::create_directories(package.parent_path());
        const KBProject project = *a.store.project(vaultId);
        const ProjectArchive::ExportVault sealing{*a.store.vaultBundle(vaultId), *a.vault->key(vaultId)};
        a.blocking([&] { return ProjectArchive::exportProject(project, true, true, package, sealing, exporting); });
        ASSERT_TRUE(fs::exists(package));

        // Locked: its decrypted copies go with the key.
        a.vault->lock(vaultId);
        a.settle();
        EXPECT_FALSE(fs::exists(*opened));
        EXPECT_FALSE(fs::exists(*openedAttachment));
        EXPECT_FALSE(fs::exists(*previewed));

        // Quit: the program's last steps, then every log written out.
        a.files.removePreviewFolders();
        a.store.beimBeenden();
        a.log.flush();
        a.debugLog.sync();
        DebugLog::shared().sync();
        LogManager::shared().flush();
        // The user's own files are not the program's.
        fs::remove_all(sources);
    }
    EXPECT_EQ(leaks(), std::vector<fs::path>{}) << "after lock and quit of the sending side";

    // The second data folder imports the encrypted package.
    const fs::path chosenFolder = nextFolder();
    {
        std::lock_guard lock(dialogs.mutex);
        dialogs.secrets.push_back(password);
    }
    ProjectArchive::OpenEnvironment opening = env.opening;
    opening.prompter = &dialogs;
    auto prepared = ProjectArchive::prepare(package, opening);
    ASSERT_TRUE(prepared && prepared->importedVault);
    const std::string imported = runImport(ProjectArchive::ImportMode::newStore(""), prepared).projectId;
    secondsToCallback();
    serve();
    ASSERT_TRUE(store.project(imported)->isVault);
    ASSERT_TRUE(vault->isUnlocked(imported));
    bool found = false;
    for (const auto& document : store.listDocuments(imported, std::nullopt))
        if (document.filename == "letter.txt") found = true;
    EXPECT_TRUE(found);
    vault->lock(imported);
    settle();
    files.removePreviewFolders();
    store.beimBeenden();
    log.flush();
    debugLog.sync();
    DebugLog::shared().sync();
    LogManager::shared().flush();
    // The originals of a folder-bound store lie in the user's folder by design.
    EXPECT_FALSE(filesContaining({chosenFolder}, canary).empty());
    EXPECT_EQ(leaks({chosenFolder}), std::vector<fs::path>{}) << "after the import into a second data folder";

    sender.TearDown();
}

}  // namespace kelvane
}  // namespace kelvane
