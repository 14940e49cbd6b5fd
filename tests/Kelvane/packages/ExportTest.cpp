/*
 * Exports a project from a real store and checks the package by opening it again through the
 * import side's prepare. The fixture wires an ExportEnvironment to its own progress, notifications
 * and folders, and run performs one export while recording the status texts. Tests first fill the
 * store, then call run, then read the manifest and files from the unpacked package. They cover
 * file naming, what is counted or left out, clean-up after success and failure, the encrypted
 * layout, and a round trip of the whole project.
 */
#include "Kelvane/packages/ProjectArchive.h"
#include "tests/support/StoredNames.h"

#include "Kelvane/knowledge/KBFortschritt.h"
#include "Kelvane/shelllib/AppDelegate.h"
#include "KelvaneCore/extraction/ZipContainer.h"
#include "KelvaneCore/services/NotificationCenter.h"
#include "platform/paths/Paths.h"
#include "tests/Kelvane/knowledge/ManagerFixture.h"
#include "tests/Kelvane/packages/PackageFiles.h"
#include "tests/support/TypedValues.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <set>

namespace kelvane::ProjectArchive {
namespace {

namespace fs = std::filesystem;
using kelvane::testing::readFile;
using kelvane::testing::storeA;
using kelvane::testing::storeB;
using kelvane::testing::typed;
using kelvane::testing::writeFile;
using namespace kelvane::ProjectArchive::testing;
using Json = nlohmann::json;

// Each test gets a store with the project "Alpha" under the id storeA. The environment holds
// pointers to members of this fixture, so they stay valid for the whole test.
struct Export : kelvane::testing::ManagerFixture {
    KBFortschritt progress;
    NotificationCenter notifications;
    fs::path temp = home.path() / "tmp";
    fs::path sources = home.path() / "sources";
    fs::path destination = home.path() / "out" / "Alpha.kelvane";
    ExportEnvironment environment;
    // Status texts in the order they were shown; nullopt records that the status was cleared.
    std::vector<std::optional<std::string>> statuses;
    std::vector<std::optional<std::string>> opened;
    // Counts the documents added so far and serves as their offset in seconds.
    int added = 0;

    void SetUp() override {
        // The base fixture goes first, because the lines below use what it provides.
        ManagerFixture::SetUp();
        fs::create_directories(temp);
        fs::create_directories(destination.parent_path());
        store.createProject(storeA, kelvane::testing::storeName("Alpha"));
        environment.progress = &progress;
        environment.window = &viewChats;
        environment.notifications = &notifications;
        environment.temporaryFolder = temp;
        environment.appVersion = "2.5";
        // No project has a linked folder unless a test replaces this function, so folderPath stays
        // out of the manifest.
        environment.folderURL = [](const std::string&) { return std::optional<fs::path>(); };
        notifications.observe(AppNotifications::openProjectKnowledgeBase,
                              [this](const NotificationCenter::Object& o) { opened.push_back(o); });
    }

    //! A document added one second after the one before (listing: newest first), its file
    //! in `sourceName` below the sources folder, or none.
    std::string doc(const std::string& filename, const std::optional<std::string>& sourceName,
                    const std::string& projectId = storeA) {
        const std::string id = KnowledgeBaseStore::makeUUID();
        // A name no writer takes now ("  ", "..") is one an older store may still hold.
        const auto name = givenname::found(filename, givenname::NameKind::document);
        // The date is a fixed base of 50 times 365 days after the epoch plus the counter. Distinct
        // seconds make the listing order certain, which a clock read in quick succession would
        // not.
        store.addDocument(id, projectId, name ? *name : kelvane::testing::oldStoreName(), KBSourceType::document, 10,
                          "test-model", std::nullopt, std::nullopt,
                          Date{} + std::chrono::hours(24 * 365 * 50) + std::chrono::seconds(++added));
        // A name that was turned down above is first added under a substitute and then written by
        // this helper, since the normal way in does not accept it.
        if (!name) kelvane::testing::writeOldStoreName(store, id, filename);
        if (sourceName) {
            // The bytes name the document and not the source file, so a test can tell which
            // document an exported file came from.
            writeFile(sources / *sourceName, "bytes of " + filename);
            store.setDocumentSource(id, (sources / *sourceName).string(), std::nullopt);
        }
        return id;
    }
    // The question serves as the document's name, while the text with its answer sits in a single
    // chunk. The export has to draw the pair from both.
    std::string qaEntry(const std::string& question, const std::string& text) {
        const std::string id = KnowledgeBaseStore::makeUUID();
        store.addDocument(id, storeA, kelvane::testing::storedName(question), KBSourceType::qa, 10, "test-model",
                          std::nullopt, std::nullopt, std::chrono::system_clock::now());
        store.insertChunks(id, storeA, {{0, std::nullopt, text, {1.0f, 0.0f, 0.0f}}}, {});
        return id;
    }
    // The project must exist, as the result is dereferenced unchecked. It is a snapshot, so later
    // changes in the store need another call.
    KBProject project(const std::string& id = storeA) { return *store.project(id); }

    // Runs one export to the destination, which a second call writes again. Passing which replaces
    // the project read from the store, for example with a copy marked as a vault.
    ExportSummary run(bool includeChats, bool includeDocuments, const std::optional<ExportVault>& vault = {},
                      const KBProject* which = nullptr) {
        // The manager starts only at the first export, after the test has filled the store, and
        // later runs reuse it.
        if (!manager) startManager();
        environment.manager = manager.get();
        auto connection =
            manager->archiveStatus.changed.connect([this] { statuses.push_back(manager->archiveStatus()); });
        const KBProject p = which ? *which : project();
        auto summary =
            blocking([&] { return exportProject(p, includeChats, includeDocuments, destination, vault, environment); });
        manager->archiveStatus.changed.disconnect(connection);
        return summary;
    }
    //! The package at the destination, opened as an import would open it.
    std::shared_ptr<PreparedImport> openPackage(ImportPrompter* prompter = nullptr) {
        // Without a prompter no password can be given, so encrypted packages need one passed in.
        // Callers read from contentDir first and call cleanup last.
        return prepare(destination, {prompter, temp, {}, nullptr});
    }
    Json manifestJSON() {
        auto opened = openPackage();
        // Parses the raw text instead of using the typed manifest, because only this shows whether
        // a key is absent.
        Json j = Json::parse(readFile(opened->contentDir / "manifest.json"));
        opened->cleanup();
        return j;
    }
    std::set<std::string> exportedFiles() {
        auto opened = openPackage();
        std::set<std::string> names;
        // Looks at the top level only and needs the documents folder to exist, since the iterator
        // throws otherwise.
        for (const auto& e : fs::directory_iterator(opened->contentDir / "documents"))
            names.insert(e.path().filename().string());
        opened->cleanup();
        return names;
    }
    std::vector<fs::path> exportFolders() {
        std::vector<fs::path> out;
        // Both possible work places are searched, as a vault is exported through the private
        // folder and not through temp.
        for (const fs::path& base : {temp, platform::Paths::privateTemporaryFolder()})
            for (const auto& e : fs::directory_iterator(base))
                if (e.path().filename().string().starts_with("Kelvane-Export-")) out.push_back(e.path());
        return out;
    }
    // Returns the error's payload, or an empty string when the work succeeds. The kind of error is
    // not checked here.
    std::string failure(const std::function<void()>& work) {
        try {
            work();
        } catch (const KBStoreError& e) {
            return e.payload();
        }
        return "";
    }
};

TEST_F(Export, DocumentNamesAreCleanedGivenTheSourceExtensionAndKeptApart) {
    struct Case {
        std::string filename;
        std::optional<std::string> source;
        // The marker is needed because ids are made at random while the test runs.
        std::string expected;  // "<id>" stands for the document id's first 8 characters
    };
    // Of two documents called "Same.pdf" the first listed keeps the name and the next gets the id
    // in front, while "a.pdf" and "A.pdf" count as different. An extension already there in
    // another case is not added again. The limit is 255 bytes including the extension: 251 + 4 for
    // ".pdf". With ".md" 252 bytes remain, so after 245 x there is room for 7, which is three
    // two-byte "ä" and half of a fourth, and the result has 254.
    const std::vector<Case> cases = {
        {"a/b:c?d", "s1.pdf", "a-b-c-d.pdf"},
        {" Report. ", "s2.pdf", "Report.pdf"},
        {"X.PDF", "s3.pdf", "X.PDF"},
        {"plain", "noextension", "plain"},
        {"Same.pdf", "s4.pdf", "Same.pdf"},
        {"Same.pdf", "s5.pdf", "<id>-Same.pdf"},
        {"a.pdf", "s6.pdf", "a.pdf"},
        {"A.pdf", "s7.pdf", "A.pdf"},
        {"  ", "s8.pdf", "<id>.pdf"},
        {"..", "s9.pdf", "<id>.pdf"},
        {"tab\x01name\nx", "s10.txt", "tab-name-x.txt"},
        {std::string(300, 'x') + ".pdf", "s11.pdf", std::string(251, 'x') + ".pdf"},
        // Cut inside the fourth "ä": the whole character goes.
        {std::string(245, 'x') + "\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4", "s12.md",
         std::string(245, 'x') + "\xc3\xa4\xc3\xa4\xc3\xa4.md"},
        // The import passes over hidden files: none is written.
        {".env", "s13", "env"},
        {"..profile.txt", "s14.txt", "profile.txt"},
        {"...", "s15.txt", "<id>.txt"},
    };
    std::map<std::string, std::string> expectedById;
    // Added oldest first, listed newest first: add in reverse so the listing follows the table.
    for (auto it = cases.rbegin(); it != cases.rend(); ++it) {
        const std::string id = doc(it->filename, it->source);
        // A document without metadata gets no entry in documentMeta, so each one is given a kind
        // here to make the names visible there.
        store.setDocumentKind(id, typed("invoice"));
        std::string expected = it->expected;
        // Swaps the four characters of the marker for the first 8 of the id and keeps the rest,
        // such as "-Same.pdf".
        if (expected.starts_with("<id>")) expected = id.substr(0, 8) + expected.substr(4);
        expectedById[id] = expected;
    }
    const ExportSummary summary = run(false, true);
    EXPECT_EQ(summary.documentCount, static_cast<int>(cases.size()));
    EXPECT_EQ(summary.skippedCount, 0);
    std::set<std::string> expectedNames;
    for (const auto& [id, name] : expectedById) expectedNames.insert(name);
    EXPECT_EQ(exportedFiles(), expectedNames);
    // size() counts bytes, which is also how Linux file systems measure their limit of 255 for a
    // name.
    for (const auto& name : expectedNames) EXPECT_LE(name.size(), 255u) << name;

    // The manifest names each document by its file, in listing order.
    const Json meta = manifestJSON().at("documentMeta");
    ASSERT_EQ(meta.size(), cases.size());
    const auto listed = store.listDocuments(storeA, KBSourceType::document);
    for (std::size_t i = 0; i < listed.size(); ++i) EXPECT_EQ(meta[i].at("file"), expectedById[listed[i].id]);
    // Pins the first row of the table, which proves that adding in reverse gave the intended
    // listing order.
    EXPECT_EQ(meta[0].at("file"), "a-b-c-d.pdf");
}

TEST(SanitizedFileName, ReplacesNineCharactersAndTrimsSpacesAndTabs) {
    EXPECT_EQ(sanitizedFileName("\t a/b\\c:d*e?f\"g<h>i|j \t"), "a-b-c-d-e-f-g-h-i-j");
    // The result can be empty, so a caller needs another name to fall back on; the export uses the
    // id.
    EXPECT_EQ(sanitizedFileName(" \t "), "");
    // A line break inside the name stays at this step. The dashes for control characters in the
    // exported names above come from elsewhere in the export.
    EXPECT_EQ(sanitizedFileName("Zeile\nzwei"), "Zeile\nzwei");
}

TEST_F(Export, WithoutFilesEveryDocumentCountsUnderItsStoredName) {
    const std::string a = doc("Ordner/Rechnung: März", std::nullopt);
    doc("ohne Metadaten.pdf", std::nullopt);
    store.setDocumentKind(a, typed("invoice"));
    const ExportSummary summary = run(true, false);
    // Both documents count and neither is skipped, although they have no file, because no files
    // were asked for.
    EXPECT_EQ(summary, (ExportSummary{false, 2, 0, 0, 0}));
    EXPECT_TRUE(exportedFiles().empty());
    const Json j = manifestJSON();
    EXPECT_EQ(j.at("documentsIncluded"), false);
    // Only the document with a kind has metadata to carry, so two counted documents give one
    // entry.
    ASSERT_EQ(j.at("documentMeta").size(), 1u);
    // The slash and colon stay, as the name does not have to serve as a file name here.
    EXPECT_EQ(j.at("documentMeta")[0].at("file"), "Ordner/Rechnung: März");
}

TEST_F(Export, SkippedAndPlaceholderOnlyDocumentsAddNoEntryAndTheirTagsStayOut) {
    // Only the skipped document carries this tag, so it must be absent from the manifest. The
    // shared tag stays because an exported document has it too.
    const KBTag onlySkipped = store.createTag(kelvane::testing::tagName("Verloren"), "#111111");
    const KBTag shared = store.createTag(kelvane::testing::tagName("Bank"), "#222222");
    const KBTag second = store.createTag(kelvane::testing::tagName("Amt"), std::nullopt);
    const std::string skipped = doc("weg.pdf", std::nullopt);
    store.setTag(skipped, onlySkipped.id, true);
    store.setTag(skipped, shared.id, true);
    const std::string placeholders = doc("leer.pdf", "leer.pdf");
    // "n/a" and a blank value both count as no value. The document is left without metadata and so
    // without an entry, but its file is still exported.
    store.setDocumentAnalysis(placeholders, storeA, std::nullopt,
                              typed(std::vector<KBAttribute>{{"Betrag", "n/a"}, {"Datum", "  "}}));
    const std::string tagged = doc("konto.pdf", "konto.pdf");
    store.setTag(tagged, shared.id, true);
    store.setTag(tagged, second.id, true);
    // Only the "unknown" attribute is dropped; the one beside it with a real value stays.
    store.setDocumentAnalysis(tagged, storeA, typed("Kontoauszug"),
                              typed(std::vector<KBAttribute>{{"Bank", "Sparkasse"}, {"IBAN", "unknown"}}));
    store.setNote(tagged, storeA, "konto.pdf", "Für die Steuer", std::vector<float>{1.0f, 0.0f, 0.0f});
    // A stored original counts as the document's file when it has no source of its own.
    const std::string stored = doc("gespeichert.txt", std::nullopt);
    writeFile(files.storedFileURL(stored, "gespeichert.txt"), "stored bytes");

    // Of four documents three have a file and one has none, which gives the counts 3 and 1.
    const ExportSummary summary = run(false, true);
    // The one left out is named.
    EXPECT_EQ(summary, (ExportSummary{true, 3, 1, 0, 0, 0, 0, 0, {"weg.pdf"}}));
    EXPECT_EQ(exportedFiles(), (std::set<std::string>{"leer.pdf", "konto.pdf", "gespeichert.txt"}));
    const Json j = manifestJSON();
    // Tags come sorted by name, "Amt" before "Bank" although it was created later. A tag without a
    // colour has no color key instead of a null one.
    EXPECT_EQ(j.at("tags"), Json::parse(R"([{"name": "Amt"}, {"name": "Bank", "color": "#222222"}])"));
    EXPECT_EQ(j.at("documentMeta"), Json::parse(R"([{"file": "konto.pdf", "tags": ["Amt", "Bank"],
        "note": "Für die Steuer", "summary": "Kontoauszug",
        "attributes": [{"name": "Bank", "value": "Sparkasse"}]}])"));
}

TEST_F(Export, QuestionsChatsAndCommandsGoIntoTheManifest) {
    // Only the first "A: " separates question and answer, so the second one stays inside the
    // answer as "a\nA: b".
    qaEntry("q", "Q: q\nA: a\nA: b");
    // Text without the Q and A form is taken whole as the answer, and the document's name becomes
    // the question.
    qaEntry("frei", "nur eine Antwort");
    store.createSession("S1", storeA, "Erster Chat", std::nullopt);
    ChatMessage question;
    question.id = "M1";
    question.sessionId = "S1";
    question.role = ChatRole::user;
    question.text = "Wie hoch?";
    // The fraction is dropped and not rounded: 0.7 seconds past 09:15:00 is still written as
    // 09:15:00Z.
    question.createdAt = dateFromSeconds(1740820500.7);  // 2025-03-01T09:15:00.7Z
    // The attachment leaves no trace in the manifest; the expected message below has only role,
    // text and time.
    question.attachmentName = "bild.png";
    store.addMessage(question, false);
    ChatMessage answer = question;
    answer.id = "M2";
    answer.role = ChatRole::assistant;
    answer.text = "12 €";
    answer.createdAt = dateFromSeconds(1740820501);
    store.addMessage(answer, false);
    // A command without a project belongs to all of them and stays out of the package, unlike the
    // next one.
    store.saveCustomCommand({"C1", std::nullopt, "global", "für alle", Date{}});
    store.saveCustomCommand({"C2", storeA, "kurz", "Fasse zusammen", Date{}});

    EXPECT_EQ(run(true, true), (ExportSummary{true, 0, 0, 2, 1}));
    Json j = manifestJSON();
    // Leaves the order of the pairs open, yet a pair exported twice would still be noticed.
    std::multiset<std::pair<std::string, std::string>> pairs;
    for (const auto& p : j.at("qa"))
        pairs.insert({p.at("question").get<std::string>(), p.at("answer").get<std::string>()});
    EXPECT_EQ(pairs,
              (std::multiset<std::pair<std::string, std::string>>{{"q", "a\nA: b"}, {"frei", "nur eine Antwort"}}));
    EXPECT_EQ(j.at("chats"), Json::parse(R"([{"title": "Erster Chat", "messages": [
        {"role": "user", "text": "Wie hoch?", "createdAt": "2025-03-01T09:15:00Z"},
        {"role": "assistant", "text": "12 €", "createdAt": "2025-03-01T09:15:01Z"}]}])"));
    EXPECT_EQ(j.at("commands"), Json::parse(R"([{"name": "kurz", "prompt": "Fasse zusammen"}])"));

    // Leaving out the chats does not affect the questions, which are exported in both runs. The
    // chats key stays, as an empty array.
    EXPECT_EQ(run(false, true), (ExportSummary{true, 0, 0, 2, 0}));
    EXPECT_EQ(manifestJSON().at("chats"), Json::array());
}

TEST_F(Export, AStoreWithNothingWritesOnlyWhatIsAlwaysThere) {
    const ExportSummary summary = run(true, true);
    EXPECT_EQ(summary, (ExportSummary{true, 0, 0, 0, 0}));
    auto opened = openPackage();
    // The documents folder is there even with nothing in it, which exportedFiles also relies on.
    EXPECT_TRUE(fs::is_directory(opened->contentDir / "documents"));
    EXPECT_FALSE(fs::exists(opened->contentDir / "custom-icon.png"));
    const Json j = Json::parse(readFile(opened->contentDir / "manifest.json"));
    opened->cleanup();
    // Optional parts are left out entirely when empty, while qa, chats and settings are written
    // even then.
    for (const char* key : {"tags", "documentMeta", "commands", "docTemplates", "parentProjectNames", "fieldDefs",
                            "canBeParent", "folderPath", "icon", "color"})
        EXPECT_FALSE(j.contains(key)) << key;
    EXPECT_EQ(j.at("qa"), Json::array());
    EXPECT_EQ(j.at("chats"), Json::array());
    EXPECT_EQ(j.at("app"), "Kelvane");
    EXPECT_EQ(j.at("format"), 1);
    EXPECT_EQ(j.at("platform"), "linux");
    EXPECT_EQ(j.at("appVersion"), "2.5");
    EXPECT_EQ(j.at("hasCustomIcon"), false);
    EXPECT_EQ(j.at("settings"), Json::object());
    // The time differs on each run, so it is only checked to be a readable date.
    EXPECT_TRUE(isoFormatter::date(j.at("exportedAt").get<std::string>()));
    // No document, so no per-document status: only the packing text, then nothing.
    EXPECT_EQ(statuses,
              (std::vector<std::optional<std::string>>{"Exporting \"Alpha\" – packing archive …", std::nullopt}));
}

TEST_F(Export, StatusProgressTabAndTheOpenedKnowledgeBase) {
    doc("eins.txt", "eins.txt");
    doc("zwei.txt", "zwei.txt");
    std::vector<std::optional<double>> fractions;
    progress.archiveChanged.connect([&] { fractions.push_back(progress.archive()); });
    // Starts on another tab, since the switch to the chat tab after the export could not be seen
    // otherwise.
    view.setSelectedTab(MainTab::processing);
    run(false, true);
    EXPECT_EQ(statuses, (std::vector<std::optional<std::string>>{
                            "Exporting \"Alpha\" – document 1 of 2 …", "Exporting \"Alpha\" – document 2 of 2 …",
                            "Exporting \"Alpha\" – packing archive …", std::nullopt}));
    // The number of steps is left open. What counts is that progress starts at 0 and is cleared
    // again at the end.
    ASSERT_FALSE(fractions.empty());
    EXPECT_EQ(fractions.front(), 0.0);
    EXPECT_EQ(progress.archive(), std::nullopt);
    EXPECT_EQ(manager->archiveStatus(), std::nullopt);
    EXPECT_EQ(view.selectedTab(), MainTab::chat);
    EXPECT_EQ(opened, (std::vector<std::optional<std::string>>{storeA}));
    EXPECT_TRUE(exportFolders().empty());
}

TEST_F(Export, APackingFailureLeavesTheOldPackageAndNoWorkFolder) {
    doc("eins.txt", "eins.txt");
    writeFile(destination, "the old package, byte for byte");
    // The hook runs once the package folder is filled and before it is packed. The pipe placed
    // there makes pack fail at a point where the work folder already exists.
    environment.beforePacking = [](const fs::path& package) {
        ASSERT_EQ(::mkfifo((package / "documents" / "pipe").c_str(), 0600), 0);
    };
    EXPECT_EQ(failure([&] { run(false, true); }),
              "Archive operation failed: “documents/pipe” is neither a file nor a folder");
    EXPECT_EQ(readFile(destination), "the old package, byte for byte");
    // Only the old package may be in the folder, so no half-written file is left next to it.
    EXPECT_EQ(std::distance(fs::directory_iterator(destination.parent_path()), fs::directory_iterator()), 1);
    EXPECT_TRUE(exportFolders().empty());
    EXPECT_EQ(manager->archiveStatus(), std::nullopt);
    EXPECT_EQ(progress.archive(), std::nullopt);

    // Without the failure the old file is replaced, and nothing else is left beside it.
    environment.beforePacking = {};
    run(false, true);
    EXPECT_EQ(exportedFiles(), (std::set<std::string>{"eins.txt"}));
    EXPECT_EQ(std::distance(fs::directory_iterator(destination.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(Export, TheEncryptedFormHasItsExactLayoutAndOpensToTheArchive) {
    doc("brief.txt", "brief.txt");
    const SymmetricKey dek(VaultCrypto::randomBytes(32));
    const std::string code = VaultCrypto::generateRecoveryCode();
    const VaultKeyBundle bundle = VaultCrypto::makeBundle(dek, "pw", code, 1000);
    // The vault flag is set on a copy only; the project in the store stays an ordinary one.
    KBProject vaultStore = project();
    vaultStore.isVault = true;
    fs::path workFolder;
    // The hook receives the package folder, whose parent is the work folder. It is noted here
    // because it no longer exists once run returns.
    environment.beforePacking = [&](const fs::path& package) { workFolder = package.parent_path(); };
    run(false, true, ExportVault{bundle, dek}, &vaultStore);

    // A vault store's decrypted documents are worked on only in the private folder.
    EXPECT_EQ(workFolder.parent_path(), platform::Paths::privateTemporaryFolder());
    EXPECT_TRUE(workFolder.filename().string().starts_with("Kelvane-Export-"));
    EXPECT_FALSE(fs::exists(workFolder));

    const std::string bytes = readFile(destination);
    const std::string json = bundle.jsonString();
    // Guards the slicing below and makes sure at least one byte follows the key bundle.
    ASSERT_GT(bytes.size(), 12 + json.size());
    EXPECT_EQ(bytes.substr(0, 8), "KELVENC1");
    // The file starts with an 8-byte mark and a 4-byte length, lowest byte first. The bundle's
    // JSON therefore starts at byte 12, and the sealed archive follows directly after it.
    EXPECT_EQ(bytes.substr(8, 4), littleEndian32(static_cast<std::uint32_t>(json.size())));
    EXPECT_EQ(bytes.substr(12, json.size()), json);
    EXPECT_EQ(VaultKeyBundle::fromJSON(bytes.substr(12, json.size())), bundle);
    const std::string sealed = bytes.substr(12 + json.size());
    const Data archive =
        VaultCrypto::open(std::span(reinterpret_cast<const std::uint8_t*>(sealed.data()), sealed.size()), dek);
    writeFile(home.path() / "opened.zip", std::string(archive.begin(), archive.end()));
    auto container = ZipContainer::open(home.path() / "opened.zip");
    ASSERT_TRUE(container);
    EXPECT_EQ(container->fileNames(), (std::vector<std::string>{"documents/brief.txt", "manifest.json"}));

    // Takes the other way in, as an import does: the password "pw", with which the bundle was
    // made, has to lead back to the same data key.
    ScriptedPrompter prompter({"pw"});
    auto opened = openPackage(&prompter);
    EXPECT_EQ(opened->manifest.name, "Alpha");
    EXPECT_EQ(readFile(opened->contentDir / "documents" / "brief.txt"), "bytes of brief.txt");
    ASSERT_TRUE(opened->importedVault);
    EXPECT_EQ(opened->importedVault->dek, dek);
    opened->cleanup();
}

TEST_F(Export, TheStoreComesBackWholeFromItsPackage) {
    store.createProject(storeB, kelvane::testing::storeName("Eltern"));
    store.setProjectCanBeParent(storeB, true);
    // The second id belongs to no project in the store. Parents travel by name, so only "Eltern"
    // can appear in the manifest.
    store.setParentProjectIds({storeB, "F0000000-0000-4000-8000-00000000000F"}, storeA);
    store.setProjectCanBeParent(storeA, false);
    // The zero byte in the middle would cut the icon short if it were ever handled as a C string.
    const Data icon = {0x89, 'P', 'N', 'G', 0, 1, 2};
    store.setProjectAppearance(storeA, "house.fill", "#0D9488", icon);
    store.setProjectTopK(storeA, 8);
    store.setProjectMinSimilarity(storeA, 0.25);
    store.setProjectCustomPrompt(storeA, "Sei knapp");
    const std::string invoice = doc("Rechnung.pdf", "rechnung.pdf");
    const KBTag bank = store.createTag(kelvane::testing::tagName("Bank"), "#FF0000");
    store.setTag(invoice, bank.id, true);
    store.setDocumentKind(invoice, typed("invoice"));
    store.setDocumentAnalysis(invoice, storeA, typed("Strom"), typed(std::vector<KBAttribute>{{"Betrag", "12 €"}}));
    qaEntry("Wer?", "Q: Wer?\nA: Ich");
    store.createSession("S1", storeA, "Chat", std::nullopt);
    ChatMessage message;
    message.id = "M1";
    message.sessionId = "S1";
    // No role is set, and the manifest is expected to say "user", so this also relies on the
    // default of ChatMessage.
    message.text = "Hallo";
    message.createdAt = dateFromSeconds(1740820500);
    store.addMessage(message, false);
    KBDocTemplate letter;
    letter.id = KnowledgeBaseStore::makeUUID();
    letter.projectId = storeA;
    letter.name = "Brief";
    letter.kind = "letter";
    letter.structure = "Anrede\nText";
    letter.tone = DraftTone::freundlich;
    letter.citeSources = true;
    letter.position = 1;
    letter.fields = {{"Empfänger", KBFieldType::contact, "wer", std::nullopt, "Amt"}};
    // The checklist is set so that its absence after the round trip means something.
    letter.checklist = {{"K1", "Datum nennen", std::nullopt}};
    store.upsertDocTemplate(letter);
    store.upsertFieldDef({KnowledgeBaseStore::makeUUID(), storeA, "Betrag", KBFieldType::currency, 0});
    // Answers for the exported project only; any other id has no folder.
    environment.folderURL = [](const std::string& id) {
        return id == storeA ? std::optional<fs::path>("/home/u/Alpha") : std::nullopt;
    };

    const ExportSummary summary = run(true, true);
    EXPECT_EQ(summary, (ExportSummary{true, 1, 0, 1, 1}));
    auto opened = openPackage();
    // The whole manifest is compared at once, so a field filled without being expected here fails
    // the test too, such as canBeParent for a project that may not be one.
    Manifest expected;
    expected.app = "Kelvane";
    expected.format = 1;
    expected.appVersion = "2.5";
    expected.platform = "linux";
    expected.name = "Alpha";
    expected.icon = "house.fill";
    expected.color = "#0D9488";
    expected.hasCustomIcon = true;
    // Copied from the result because the time of the export cannot be known beforehand.
    expected.exportedAt = opened->manifest.exportedAt;
    expected.qa = {{"Wer?", "Ich"}};
    expected.chats = {{"Chat", {{"user", "Hallo", "2025-03-01T09:15:00Z"}}}};
    // The values not set in the store stay nullopt and are not replaced by defaults.
    expected.settings = Manifest::Settings{"Sei knapp", std::nullopt, std::nullopt, 8, 0.25, std::nullopt};
    expected.tags = {{{"Bank", "#FF0000"}}};
    expected.documentMeta = {{{"Rechnung.pdf", {{"Bank"}}, std::nullopt, "invoice", "Strom", {{{"Betrag", "12 €"}}}}}};
    expected.folderPath = "/home/u/Alpha";
    expected.documentsIncluded = true;
    expected.docTemplates = {{{"Brief",
                               "letter",
                               "Anrede\nText",
                               "freundlich",
                               true,
                               1,
                               {{"Empfänger", "contact", "wer", std::nullopt, "Amt"}}}}};
    // Just the one name, as the unknown parent id is dropped.
    expected.parentProjectNames = {{"Eltern"}};
    expected.fieldDefs = {{{"Betrag", "currency", 0}}};
    EXPECT_EQ(opened->manifest, expected);
    // Built from iterators and not from a C string, so that the zero byte is part of the
    // comparison.
    EXPECT_EQ(readFile(opened->contentDir / "custom-icon.png"), std::string(icon.begin(), icon.end()));
    EXPECT_EQ(readFile(opened->contentDir / "documents" / "Rechnung.pdf"), "bytes of Rechnung.pdf");
    // The template comes back as the store had it, without its checklist.
    const KBDocTemplate back = vorlage(opened->manifest.docTemplates->front(), storeB);
    EXPECT_EQ(back.fields, letter.fields);
    // The tone travels as the text "freundlich" and has to turn back into the same enum value.
    EXPECT_EQ(back.tone, letter.tone);
    EXPECT_TRUE(back.checklist.empty());
    opened->cleanup();

    // A store that may be a parent says so (the one above, which may not, left it out).
    store.setProjectCanBeParent(storeA, true);
    // Read again after the change, since an earlier snapshot would still hold the old flag.
    KBProject parent = project();
    run(true, true, {}, &parent);
    EXPECT_EQ(manifestJSON().at("canBeParent"), true);
}

}  // namespace
}  // namespace kelvane::ProjectArchive
