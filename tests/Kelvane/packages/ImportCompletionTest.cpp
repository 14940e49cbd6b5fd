/*
 * Builds packages by hand or exports them from a store, imports them, and checks the state left
 * once the completion callback has come. The tests share one order: package contents, queued
 * passwords and any fault are set first, nextFolder() names the folder to import into, runImport()
 * creates the store, and secondsToCallback() waits for the follow-up work. What the package says
 * about its documents, and sealing a store again, are checked after that wait. The round-trip
 * tests fill the source store directly, export it to packageFile and read the result back from a
 * second store, so export and import are checked against each other.
 */
#include "tests/Kelvane/packages/ImportFixture.h"
#include "tests/support/StoredNames.h"

#include "Kelvane/knowledge/KBFortschritt.h"
#include "Kelvane/knowledge/VaultSession.h"
#include "KelvaneCore/receipts/Belegfelder.h"
#include "KelvaneCore/receipts/FeldsatzStore.h"
#include "tests/support/ByteScan.h"
#include "tests/support/TypedValues.h"

#include <gtest/gtest.h>

#include <set>

namespace kelvane::ProjectArchive {
namespace {

namespace fs = std::filesystem;
using namespace kelvane::ProjectArchive::testing;
using Json = nlohmann::json;
using kelvane::testing::storeA;
using kelvane::testing::typed;

// Adds to the shared fixture the look-ups that the tests below repeat. The manifest, the package
// folder and the dialog answers live in the fixture for the whole test, so a test that imports
// several times must reset what the round before left there.
struct ImportCompletion : ImportFixture {
    // Returns the first document whose name matches byte for byte, so "C.TXT" does not find
    // "c.txt". Where one name occurs in several folders the result depends on the list's order;
    // such a test has to compare the folder as well. The result is a copy and does not follow
    // later changes: look the document up again after the callback.
    std::optional<KBDocument> documentNamed(const std::string& projectId, const std::string& name) {
        for (const auto& d : store.listDocuments(projectId, KBSourceType::document))
            if (d.filename == name) return d;
        return std::nullopt;
    }
    //! The package sealed into the encrypted container, opened with its password.
    std::shared_ptr<PreparedImport> openEncrypted() {
        // The container is built from the outside in: the bundle ties the password to a data key,
        // the manifest is written into the package folder, the folder is zipped to a plain
        // archive, and that archive goes into the container under the same key. The manifest must
        // be complete by now, because changes made after this call no longer reach the package.
        const auto created = VaultCrypto::createBundle("sender's password");
        kelvane::testing::writeFile(packageDir / "manifest.json", manifest.dump(2));
        const fs::path plain = home.path() / "plain.zip";
        const std::string archive = packed(packageDir, plain);
        kelvane::testing::writeFile(packageFile, container(created.bundle, created.dek, archive));
        {
            // The inner block frees the mutex before prepare() runs with this same object as its
            // prompter. A prompt that waited for the lock would otherwise never get it. The
            // password must be queued before opening, since the prompt is answered from this list.
            std::lock_guard lock(dialogs.mutex);
            dialogs.secrets.push_back("sender's password");
        }
        // A copy of the fixture's environment, so the prompter is set for this one opening and
        // env.opening stays as it was for other calls.
        OpenEnvironment opening = env.opening;
        opening.prompter = &dialogs;
        return prepare(packageFile, opening);
    }
    // Flushes first, so that entries still on their way are in the list before it is searched.
    // Level and text must both match exactly: a message with other wording, or the right words at
    // another level, counts as not logged.
    bool logged(LogLevel level, const std::string& text) {
        log.flush();
        for (const auto& e : log.entries())
            if (e.level == level && e.message == text) return true;
        return false;
    }
};

// Measures how long the import waits before it calls back. An import that has nothing left to wait
// for ends after 3 seconds, one that misses an expected file after 8, and one that sees indexing
// going on without end after 180.
TEST_F(ImportCompletion, WaitEndsAtTheFirstLookOnceIdleOrAtTheDeadline) {
    struct Case {
        std::string label;
        std::vector<std::string> files;
        // Names listed in documentMeta. They are what the import expects to see indexed, whether
        // or not the package holds such a file.
        std::vector<std::string> meta;
        // Keeps the manager's indexing flag set during the wait, as if some other store were busy.
        bool indexingElsewhere;
        int seconds;
        // The counts handed to the callback; the first is 1 in the cases where a.txt is packaged
        // and indexed.
        std::array<int, 3> counts;
    };
    // In the third case "absent.txt" is named in the metadata but never packaged. The wait
    // therefore goes on past 3 seconds although a.txt is there, and ends at 8 with the count still
    // at 1.
    const std::vector<Case> cases = {
        {"nothing expected", {}, {}, false, 3, {0, 0, 0}},
        {"every expected file indexed", {"a.txt"}, {"a.txt"}, false, 3, {1, 0, 0}},
        {"an expected file never comes", {"a.txt"}, {"a.txt", "absent.txt"}, false, 8, {1, 0, 0}},
        {"another store keeps indexing", {}, {}, true, 180, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The package folder outlives the round. Without this, the a.txt of an earlier case would
        // be packaged again in the last one, which expects a count of 0.
        fs::remove_all(packageDir / "documents");
        for (const auto& f : c.files) packageDocument(f, "Text of " + f + ".");
        // Starts as an explicit array, so a case without entries writes an empty list and not
        // null. It also replaces the list of the round before.
        Json meta = Json::array();
        for (const auto& f : c.meta) meta.push_back({{"file", f}});
        manifest["documentMeta"] = meta;
        nextFolder();
        auto package = open();
        runImport(ImportMode::newStore(""), package);
        // Set only after runImport() has returned, so it holds up the wait for the callback and
        // not the import itself.
        if (c.indexingElsewhere) manager->isIndexing.set(true);
        EXPECT_EQ(secondsToCallback(), c.seconds);
        // Cleared before the next round; a flag left set would drive the following waits to the
        // deadline too.
        manager->isIndexing.set(false);
        // The list grows by one entry per import, so the last entry belongs to this case.
        EXPECT_EQ(finished.back(), c.counts);
        EXPECT_FALSE(fs::exists(package->workDir));
    }
}

// Metadata is applied to documents that already have rows, and only after runImport() has
// returned. The test uses that gap to change two documents by hand and then checks, field by
// field, whether the package or the local value wins.
TEST_F(ImportCompletion, DocumentMetadataIsCarriedOverByExactFileName) {
    manifest["tags"] = {{{"name", " Paid "}, {"color", "#00FF00"}}, {{"name", "urgent"}, {"color", "#FF0000"}}};
    // Each entry tries a different rule. The one for a.txt has a tag with spaces around it, one in
    // other case than the known tag, and one of spaces only. The one for b.txt meets a note the
    // user has written. The one for "C.TXT" differs from the packaged c.txt in case alone and must
    // match nothing.
    manifest["documentMeta"] = {
        {{"file", "a.txt"},
         {"tags", {" Paid ", "URGENT", "   "}},
         {"note", "From the package"},
         {"kind", "invoice"},
         {"summary", ""},
         {"attributes", {{{"name", "Total"}, {"value", "5"}}}}},
        {{"file", "b.txt"}, {"note", "Not over mine"}, {"summary", "New summary"}},
        {{"file", "C.TXT"}, {"note", "No such file"}},
    };
    packageDocument("a.txt", "Text of a.");
    packageDocument("b.txt", "Text of b.");
    packageDocument("c.txt", "Text of c.");
    // The tag exists here before the import with a colour of its own. The package brings "urgent"
    // with #FF0000, and the local #123456 has to survive.
    store.createTag(kelvane::testing::tagName("urgent"), "#123456");
    nextFolder();
    const std::string id = runImport(ImportMode::newStore("")).projectId;
    const auto a = documentNamed(id, "a.txt");
    const auto b = documentNamed(id, "b.txt");
    const auto c = documentNamed(id, "c.txt");
    ASSERT_TRUE(a && b && c);
    store.setDocumentAnalysis(a->id, id, typed("Old summary"), std::nullopt);
    // Written between import and callback, so the note is in place when the package's note for
    // b.txt is applied. The package may fill an absent note but must not replace this one.
    blocking([&] {
        manager->setNoteNow(*b, "Mine");
        return 0;
    });

    secondsToCallback();
    std::map<std::string, std::optional<std::string>> colours;
    for (const auto& t : store.listTags()) colours[t.name] = t.colorHex;
    std::map<std::string, std::optional<std::string>> tags;
    // The loop below reads a reference into this map, so the map has a name. Before C++23, a
    // temporary in the range expression would be gone before the loop body ran.
    const auto byDocument = store.tagsByDocument(id);
    for (const auto& t : byDocument.at(a->id)) tags[t.name] = colours[t.name];
    // Three tag names in the package become two tags: " Paid " is trimmed, "URGENT" joins the
    // existing "urgent", and the blank one is dropped. A tag missing from listTags() would show up
    // here without a colour and fail the comparison.
    EXPECT_EQ(tags, (std::map<std::string, std::optional<std::string>>{{"Paid", "#00FF00"}, {"urgent", "#123456"}}));
    const auto notes = store.notesByDocument(id);
    EXPECT_EQ(notes.at(a->id), "From the package");
    EXPECT_EQ(notes.at(b->id), "Mine");
    EXPECT_FALSE(notes.count(c->id));
    const auto a2 = documentNamed(id, "a.txt");
    EXPECT_EQ(a2->summary, std::nullopt);
    EXPECT_EQ(a2->autoAttributes, (std::vector<KBAttribute>{{"Total", "5"}}));
    // The kind given in the package is not taken over, unlike the attributes beside it.
    EXPECT_NE(a2->kind, std::optional<std::string>("invoice"));
    EXPECT_EQ(documentNamed(id, "b.txt")->summary, "New summary");
}

// Exported with its documents and imported as a new store, a store keeps its read fields and
// its field set, which comes along where this installation no longer has it: nothing has to
// be read with the model again. A record read from other content than its file stays behind.
TEST_F(ImportCompletion, ReadFieldsAndTheFieldSetComeBackFromTheStoresOwnPackage) {
    const std::filesystem::path sources = home.path() / "sources";
    // Creates a document with a source file on disk and a stored record of its read fields. The
    // hash says which content the record was read from; with no hash there is nothing to
    // contradict the file.
    const auto document = [&](const std::string& name, const std::optional<std::string>& hash) {
        const std::string id = KnowledgeBaseStore::makeUUID();
        store.addDocument(id, storeA, kelvane::testing::storedName(name), KBSourceType::document, 10, "test-model",
                          std::nullopt, std::nullopt, std::chrono::system_clock::now());
        kelvane::testing::writeFile(sources / name, "Invoice " + name + " over 12.50 EUR.");
        store.setDocumentSource(id, (sources / name).string(), std::nullopt);
        Belegdatensatz satz;
        satz.docId = id;
        satz.projectId = storeA;
        satz.filename = name;
        satz.contentHash = hash;
        satz.dokumenttyp = "Invoice";
        satz.felderJSON = R"({"currency":"EUR","grossAmount":12.5})";
        satz.erfasst = std::chrono::system_clock::now();
        satz.feldsatz = "mine";
        store.setBelegdaten(id, satz.json());
        return satz;
    };
    const Belegdatensatz read = document("read.txt", std::nullopt);
    // This hash does not belong to the text just written for stale.txt. It is the one difference
    // from read.txt, so it alone decides that the record is left behind while the document itself
    // still arrives.
    document("stale.txt", "0123456789abcdef");
    Feldsatz mine{"mine",
                  "Mine",
                  "household invoices",
                  {Feldsatzfeld("grossAmount", "Gross", Feldsatzfeld::Art::zahl, "", true)},
                  false};
    // Field sets are kept through static calls and not in the fixture's store. The set and its
    // assignment to the store are separate entries, and both have to come back from the package.
    FeldsatzStore::speichern(mine);
    FeldsatzStore::setzeZuordnung(mine.id, storeA);

    KBFortschritt progress;
    ExportEnvironment exporting;
    exporting.manager = manager.get();
    exporting.progress = &progress;
    exporting.window = &viewChats;
    exporting.notifications = &notifications;
    exporting.temporaryFolder = temp;
    // Answers that the store has no folder, so the exported files come from the source paths
    // recorded with setDocumentSource().
    exporting.folderURL = [](const std::string&) { return std::optional<std::filesystem::path>(); };
    const auto project = *store.project(storeA);
    // The third argument, true here, asks for the document files to go into the package. With
    // false the package holds only what is known about them.
    both([&] { return exportProject(project, false, true, packageFile, std::nullopt, exporting); });
    // Gone from this installation before the package comes back.
    FeldsatzStore::loeschen(mine.id);
    // Guards the test itself: if the set were still here, finding it after the import would say
    // nothing about the package.
    ASSERT_FALSE(FeldsatzStore::feldsatz(mine.id));

    nextFolder();
    const std::string id = runImport(ImportMode::newStore("Back"), prepare(packageFile, env.opening)).projectId;
    secondsToCallback();
    const auto back = documentNamed(id, "read.txt");
    ASSERT_TRUE(back);
    const auto satz = Belegfelder::gespeichert(*back);
    ASSERT_TRUE(satz) << back->belegJSON.value_or("no record");
    // The record was written with the source document's id and storeA. Both must now name the new
    // rows, or the record would point back to the store it was exported from.
    EXPECT_EQ(satz->docId, back->id);
    EXPECT_EQ(satz->projectId, id);
    EXPECT_EQ(satz->felder(), read.felder());
    EXPECT_EQ(satz->dokumenttyp, read.dokumenttyp);
    EXPECT_EQ(satz->feldsatz, "mine");
    const auto stale = documentNamed(id, "stale.txt");
    ASSERT_TRUE(stale);
    // The document is there but holds no record at all, not one marked as old.
    EXPECT_FALSE(stale->belegJSON);
    EXPECT_EQ(FeldsatzStore::zugeordnet(id), "mine");
    const auto taken = FeldsatzStore::feldsatz("mine");
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->felder.size(), 1u);
}

// The store's own package keeps its drafts (sections, key facts, template) and the deadlines
// of its documents beside the documents, their read fields and the field set; the new store
// shows the read fields at once.
TEST_F(ImportCompletion, DraftsAndDeadlinesComeBackFromTheStoresOwnPackage) {
    const std::filesystem::path sources = home.path() / "sources";
    // Like the helper in the test above but without a record, because only invoice.txt gets one
    // here. The returned id is what the record and the deadline are attached to.
    const auto document = [&](const std::string& name) {
        const std::string id = KnowledgeBaseStore::makeUUID();
        store.addDocument(id, storeA, kelvane::testing::storedName(name), KBSourceType::document, 10, "test-model",
                          std::nullopt, std::nullopt, std::chrono::system_clock::now());
        kelvane::testing::writeFile(sources / name, "Invoice " + name + " over 12.50 EUR.");
        store.setDocumentSource(id, (sources / name).string(), std::nullopt);
        return id;
    };
    const std::string invoice = document("invoice.txt");
    document("other.txt");
    Belegdatensatz satz;
    satz.docId = invoice;
    satz.projectId = storeA;
    satz.filename = "invoice.txt";
    satz.felderJSON = R"({"currency":"EUR","grossAmount":12.5})";
    satz.erfasst = std::chrono::system_clock::now();
    satz.feldsatz = "belege";
    store.setBelegdaten(invoice, satz.json());
    // No field set is saved under "belege" in this test; only the record and this assignment name
    // it. The assignment has to come back by name alone.
    FeldsatzStore::setzeZuordnung("belege", storeA);
    // 15 February 2027, 10:00 UTC. A fixed time on the full hour has no fraction of a second to
    // lose on the way through the package, so the dates can be compared for equality. The draft's
    // dates derive from it: 30 days earlier is 16 January, 29 days earlier 17 January.
    const Date due = std::chrono::sys_days{std::chrono::year{2027} / 2 / 15} + std::chrono::hours{10};
    KBDeadline deadline;
    deadline.docId = invoice;
    deadline.kind = KBDeadline::Kind::reminder;
    deadline.date = due;
    deadline.leadDays = 3;
    // An identifier that has meaning only on the computer that made it. The import must not carry
    // it over, which is checked below by inequality, so that the new entry may have one of its own
    // or none.
    deadline.ekIdentifier = "entry-of-this-computer";
    store.setDeadline(deadline);

    KBDocTemplate letter;
    letter.id = KnowledgeBaseStore::makeUUID();
    letter.projectId = storeA;
    letter.name = "Reminder letter";
    letter.kind = "letter";
    letter.structure = "Opening\nClaim";
    store.upsertDocTemplate(letter);
    KBDraft reminder;
    reminder.id = KnowledgeBaseStore::makeUUID();
    reminder.projectId = storeA;
    reminder.title = "Reminder to Acme GmbH";
    reminder.kind = "letter";
    reminder.templateId = letter.id;
    reminder.task = "Ask for the payment";
    reminder.tone = DraftTone::bestimmt;
    reminder.createdAt = due - std::chrono::hours{24 * 30};
    reminder.modifiedAt = due - std::chrono::hours{24 * 29};
    store.upsertDraft(reminder);
    KBDraftSection opening;
    opening.id = KnowledgeBaseStore::makeUUID();
    opening.draftId = reminder.id;
    opening.heading = "Opening";
    opening.text = "Dear Sir or Madam,";
    opening.origin = DraftOrigin::bearbeitet;
    opening.modifiedAt = reminder.modifiedAt;
    store.upsertDraftSection(opening);
    // Copying keeps the draft id, origin and date of the first section. The new id is essential,
    // since an upsert under the old one would overwrite "Opening". The order of 1 places this
    // section second in the list read back later.
    KBDraftSection claim = opening;
    claim.id = KnowledgeBaseStore::makeUUID();
    claim.order = 1;
    claim.heading = "Claim";
    claim.text = "Invoice 2024-17 over 12.50 EUR is still open.";
    store.upsertDraftSection(claim);
    KBDraftField number;
    number.id = KnowledgeBaseStore::makeUUID();
    number.draftId = reminder.id;
    number.name = "Invoice number";
    number.value = "2024-17";
    store.upsertDraftField(number);
    // A second draft that differs in id, title and the missing template. It shows that a draft
    // without a template stays without one and is not given the only template in the package.
    KBDraft note = reminder;
    note.id = KnowledgeBaseStore::makeUUID();
    note.title = "Note";
    note.templateId.reset();
    store.upsertDraft(note);

    KBFortschritt progress;
    ExportEnvironment exporting;
    exporting.manager = manager.get();
    exporting.progress = &progress;
    exporting.window = &viewChats;
    exporting.notifications = &notifications;
    exporting.temporaryFolder = temp;
    exporting.folderURL = [](const std::string&) { return std::optional<std::filesystem::path>(); };
    const auto project = *store.project(storeA);
    const ExportSummary summary =
        both([&] { return exportProject(project, false, true, packageFile, std::nullopt, exporting); });
    // Two documents, two drafts and one deadline. Sections and key facts do not raise the draft
    // count, although the reminder has two sections and one fact.
    EXPECT_EQ(summary.documentCount, 2);
    EXPECT_EQ(summary.draftCount, 2);
    EXPECT_EQ(summary.deadlineCount, 1);

    nextFolder();
    const ImportResult result = runImport(ImportMode::newStore("Back"), prepare(packageFile, env.opening));
    // These counts are part of the import's result and are checked before the wait for the
    // callback.
    EXPECT_EQ(result.draftCount, 2);
    EXPECT_EQ(result.deadlineCount, 1);
    const std::string id = result.projectId;
    // Taken before the wait, so this scope already exists while the records arrive. One created
    // afterwards could simply load the finished rows and would not show that an open window is
    // brought up to date.
    const auto scope = manager->scope(id);
    secondsToCallback();
    both([] { return 0; });

    const auto back = documentNamed(id, "invoice.txt");
    ASSERT_TRUE(back && documentNamed(id, "other.txt"));
    ASSERT_TRUE(Belegfelder::gespeichert(*back));
    EXPECT_EQ(Belegfelder::gespeichert(*back)->felder(), satz.felder());
    EXPECT_EQ(FeldsatzStore::zugeordnet(id), "belege");
    // The window's scope holds the records at once: nothing asks to read them again.
    const auto shown = scope->documents();
    const auto inScope = std::find_if(shown.begin(), shown.end(), [&](const auto& d) { return d.id == back->id; });
    ASSERT_NE(inScope, shown.end());
    EXPECT_TRUE(inScope->belegJSON);

    const auto kept = store.deadline(back->id);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->kind, KBDeadline::Kind::reminder);
    EXPECT_EQ(kept->date, due);
    EXPECT_EQ(kept->leadDays, 3);
    EXPECT_NE(kept->ekIdentifier, std::optional<std::string>("entry-of-this-computer"));

    auto drafts = store.listDrafts(id);
    ASSERT_EQ(drafts.size(), 2u);
    // Makes the positions independent of the order the store lists them in. Descending by title
    // puts "Reminder to Acme GmbH" at 0 and "Note" at 1, as 'R' sorts after 'N'.
    std::sort(drafts.begin(), drafts.end(), [](const auto& a, const auto& b) { return a.title > b.title; });
    const KBDraft& draft = drafts[0];
    EXPECT_EQ(draft.title, "Reminder to Acme GmbH");
    EXPECT_EQ(draft.task, "Ask for the payment");
    EXPECT_EQ(draft.tone, DraftTone::bestimmt);
    EXPECT_EQ(draft.createdAt, reminder.createdAt);
    const auto templates = store.listDocTemplates(id);
    ASSERT_EQ(templates.size(), 1u);
    // Compared with the template row of the new store and not with letter.id: the link between
    // draft and template must hold among the imported rows.
    EXPECT_EQ(draft.templateId, templates[0].id);
    const auto sections = store.listDraftSections(draft.id);
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0].heading, "Opening");
    EXPECT_EQ(sections[1].text, "Invoice 2024-17 over 12.50 EUR is still open.");
    EXPECT_EQ(sections[0].origin, DraftOrigin::bearbeitet);
    const auto facts = store.listDraftFields(draft.id);
    ASSERT_EQ(facts.size(), 1u);
    EXPECT_EQ(facts[0].name, "Invoice number");
    EXPECT_EQ(facts[0].value, "2024-17");
    EXPECT_EQ(drafts[1].title, "Note");
    EXPECT_FALSE(drafts[1].templateId);
}

// A store's own package gives back its shape: every document at its folder under its exact
// name (the same name in two folders, names with quotes or dots, names that are not UTF-8 and
// differ in one byte), the folder tree with an empty folder and what the user gave a folder,
// and the smart folders; plain and encrypted alike.
TEST_F(ImportCompletion, TheStoresShapeComesBackFromItsOwnPackage) {
    // One document of the source store. The label also makes its text and note unique, so a note
    // that lands on the wrong document is noticed even between two files of the same name.
    struct Row {
        std::string label;
        std::vector<std::string> folder;  // names from the top, empty: the store's top level
        std::string name;
    };
    // The bytes \xe8 and \xe9 are not valid UTF-8 here. A conversion that replaces bad bytes would
    // turn both names in "r\xe8gles" into the same one and lose a document. "up.." and
    // "notes...txt" contain two dots in a row but are no way out of a folder, so a check for ".."
    // has to look at whole path parts.
    const std::vector<Row> rows = {
        {"the same name in one folder", {"a"}, "readme.txt"},
        {"the same name in another folder", {"b"}, "readme.txt"},
        {"a name at the top", {}, "top.txt"},
        {"a name with quotes", {}, "it's a \"quoted\" name.txt"},
        {"a name that is not UTF-8", {}, "caf\xe9-latin1.txt"},
        {"Latin-1 one byte apart, first", {"r\xe8gles"}, "r\xe8gle.txt"},
        {"Latin-1 one byte apart, second", {"r\xe8gles"}, "r\xe9gle.txt"},
        {"dots that look like a way up", {"up.."}, "notes...txt"},
        {"a percent sign", {"b", "deeper"}, "50% off.txt"},
    };
    const fs::path sources = home.path() / "sources";
    // The source store: folder rows of its own (it has no folder on disk), one of them empty.
    std::map<std::vector<std::string>, std::string> folderIds;
    // Returns the id of the folder at a path, creating missing levels from the top down; an empty
    // path gives no folder, the store's top level. For {"b", "deeper"} it finds "b", made for an
    // earlier row, and creates "deeper" beneath it.
    const auto folderOf = [&](const std::vector<std::string>& path) {
        std::optional<std::string> parent;
        std::vector<std::string> prefix;
        for (const auto& name : path) {
            prefix.push_back(name);
            // Looking up a new path inserts an empty id, which marks a folder still to be created.
            // Keying by the full prefix, not the name, keeps equal names under different parents
            // apart. The map ends up holding each level, and so doubles as the expected tree later
            // on.
            auto& id = folderIds[prefix];
            if (id.empty())
                id = store
                         .createFolder(storeA, parent, kelvane::testing::folderName(name),
                                       KnowledgeBaseStore::makeUUID(), std::chrono::system_clock::now(), std::nullopt,
                                       std::nullopt, {}, std::nullopt)
                         .id;
            parent = id;
        }
        return parent;
    };
    int n = 0;
    std::map<std::string, std::string> noteOf;  // label → note
    std::vector<std::string> sourceIds;
    for (const auto& row : rows) {
        const std::string id = KnowledgeBaseStore::makeUUID();
        sourceIds.push_back(id);
        store.addDocument(id, storeA, kelvane::testing::storedName(row.name), KBSourceType::document, 10, "test-model",
                          std::nullopt, std::nullopt, std::chrono::system_clock::now());
        // Each source lies in a numbered folder of its own, 1/readme.txt and 2/readme.txt, so that
        // the second file of a name does not overwrite the first.
        const fs::path source = sources / std::to_string(++n) / row.name;
        kelvane::testing::writeFile(source, "Text of " + row.label + ".");
        store.setDocumentSource(id, source.string(), std::nullopt);
        store.moveDocumentToFolder(id, folderOf(row.folder), storeA);
        noteOf[row.label] = "Note of " + row.label + ".";
        store.setNote(id, storeA, "Note", noteOf[row.label], std::vector<float>{1.0f, 0.0f, 0.0f});
    }
    // The first document has an earlier version with its own file, and both versions a comment.
    const std::string versioned = sourceIds.front();
    // Cut to whole seconds because the date is compared for equality after the import. Package
    // dates are written like 2024-03-05T10:00:00Z, without fractions, so a finer time would not
    // come back the same.
    const Date earlier =
        std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) - std::chrono::hours(48);
    KBDocumentVersion old{"V-OLD",
                          versioned,
                          earlier,
                          9,
                          std::string("oldhash"),
                          StoredFiles::versionFileName(versioned, "V-OLD", "txt"),
                          std::string("txt"),
                          std::string("As first sent."),
                          false};
    // The row only names the file. Its content must be put into the document's shard directory
    // under exactly that name, or there would be no earlier wording to export.
    kelvane::testing::writeFile(manager->files().shardDirectory(versioned) / *old.storedName, "The first wording.");
    store.addVersion(old);
    store.addVersion({"V-NOW", versioned, earlier + std::chrono::hours(24), 10, std::nullopt, std::string(""),
                      std::string("txt"), std::string("Corrected."), true});
    const auto tag = store.createTag(kelvane::testing::tagName("Archive"), std::string("#00FF00"));
    // folderOf() creates the plain row and enters it in the expected tree. The call after it uses
    // the same id again to give that row its icon, colour, tag and notes.
    const auto empty = *folderOf({"Empty"});
    store.createFolder(storeA, std::nullopt, kelvane::testing::folderName("Empty"), empty,
                       std::chrono::system_clock::now(), std::string("tray"), std::string("#123456"), {tag.id},
                       std::string("Nothing in it yet."));
    kelvane::testing::upsertSmartSearch(store, {KnowledgeBaseStore::makeUUID(), storeA, "Rules", "r\u00e8gle",
                                                std::chrono::system_clock::now(), std::string("#ABCDEF")});

    struct Path {
        std::string label;
        bool encrypted;
    };
    for (const Path& path : {Path{"plain", false}, Path{"encrypted", true}}) {
        SCOPED_TRACE(path.label);
        KBFortschritt progress;
        ExportEnvironment exporting;
        exporting.manager = manager.get();
        exporting.progress = &progress;
        exporting.window = &viewChats;
        exporting.notifications = &notifications;
        exporting.temporaryFolder = temp;
        exporting.privateTemporaryFolder = temp / "private";
        exporting.folderURL = [](const std::string&) { return std::optional<std::filesystem::path>(); };
        // A copy on purpose. Marking it as a vault below changes only what the export is told; the
        // row of storeA and its files stay plain, so both rounds start from the same source.
        KBProject project = *store.project(storeA);
        std::optional<ExportVault> vaultKey;
        if (path.encrypted) {
            const auto created = VaultCrypto::createBundle("sender's password");
            vaultKey = ExportVault{created.bundle, created.dek};
            project.isVault = true;
            std::lock_guard lock(dialogs.mutex);
            // Opens the package further down. It must be the password the bundle was made with,
            // and the lock ends with this block, before the package is opened.
            dialogs.secrets.push_back("sender's password");
        }
        fs::create_directories(temp / "private");
        // Clears away the plain package of the first round, so the second cannot open it by
        // mistake and pass without having tested an encrypted one.
        fs::remove(packageFile);
        ExportSummary summary;
        ASSERT_NO_THROW(
            summary = both([&] { return exportProject(project, false, true, packageFile, vaultKey, exporting); }));
        EXPECT_EQ(summary.documentCount, static_cast<int>(rows.size()));

        const fs::path folder = nextFolder();
        OpenEnvironment opening = env.opening;
        opening.prompter = &dialogs;
        const std::string id =
            runImport(ImportMode::newStore("Back " + path.label), prepare(packageFile, opening)).projectId;
        ASSERT_GE(secondsToCallback(), 0);
        both([] { return 0; });

        // On disk: each file at its folder under its own name, and the empty folder.
        for (const auto& row : rows) {
            fs::path file = folder;
            for (const auto& name : row.folder) file /= name;
            // Built from the raw bytes of the row, so a file whose name was changed in any way,
            // even by one byte, is reported as missing.
            EXPECT_TRUE(fs::is_regular_file(file / row.name)) << row.label;
        }
        EXPECT_TRUE(fs::is_directory(folder / "Empty"));

        // In the store: one document per file, at its folder row, with its own note.
        const auto folders = store.listFolders(id);
        // Climbs from a folder to the top and puts each name in front, so the result reads from
        // the top down: "deeper" gives {"b", "deeper"}. The parameter is a copy because the climb
        // overwrites it. A parent that is not in the list ends the climb with the names found so
        // far.
        const auto pathOf = [&](std::optional<std::string> folderId) {
            std::vector<std::string> names;
            while (folderId) {
                auto f = std::find_if(folders.begin(), folders.end(), [&](const auto& x) { return x.id == *folderId; });
                if (f == folders.end()) break;
                names.insert(names.begin(), f->name);
                folderId = f->parentId;
            }
            return names;
        };
        const auto notes = store.notesByDocument(id);
        // Multisets, so a document imported twice appears as one entry too many; plain sets would
        // hide it. An entry joins place, name and note, for example "b/deeper/50% off.txt | Note
        // of a percent sign.", so one comparison catches a wrong folder, a changed name and a
        // swapped note.
        std::multiset<std::string> got, wanted;
        for (const auto& d : store.listDocuments(id, KBSourceType::document)) {
            std::string key;
            for (const auto& name : pathOf(d.folderId)) key += name + "/";
            key += d.filename;
            got.insert(key + " | " + (notes.count(d.id) ? notes.at(d.id) : "no note"));
        }
        for (const auto& row : rows) {
            std::string key;
            for (const auto& name : row.folder) key += name + "/";
            wanted.insert(key + row.name + " | " + noteOf[row.label]);
        }
        EXPECT_EQ(got, wanted);

        // Six folders are expected: a, b, b/deeper, "r\xe8gles", "up.." and Empty. The last holds
        // no document, so it can only come from the folder list of the package.
        std::set<std::vector<std::string>> treeGot, treeWanted;
        for (const auto& f : folders) treeGot.insert(pathOf(f.id));
        for (const auto& [p, fid] : folderIds) treeWanted.insert(p);
        EXPECT_EQ(treeGot, treeWanted);
        const auto kept = std::find_if(folders.begin(), folders.end(), [](const auto& f) { return f.name == "Empty"; });
        ASSERT_NE(kept, folders.end());
        EXPECT_EQ(kept->icon, std::string("tray"));
        EXPECT_EQ(kept->colorHex, std::string("#123456"));
        EXPECT_EQ(kept->notes, std::string("Nothing in it yet."));
        ASSERT_EQ(kept->tagIds.size(), 1u);

        // The earlier version with its file, date and comment.
        std::optional<KBDocument> carrier;
        // documentNamed() will not do here, since two documents are called readme.txt. Only the
        // one in folder "a" has the earlier version.
        for (const auto& d : store.listDocuments(id, KBSourceType::document))
            if (d.filename == "readme.txt" && pathOf(d.folderId) == std::vector<std::string>{"a"}) carrier = d;
        ASSERT_TRUE(carrier);
        std::optional<KBDocumentVersion> back, active;
        // Sorts the versions into the active one and the earlier one. The conditional picks the
        // variable that is assigned to, and either stays empty if no such version arrived, which
        // the assertions below report.
        for (const auto& v : store.versions(carrier->id)) (v.isActive ? active : back) = v;
        ASSERT_TRUE(active);
        EXPECT_EQ(active->comment, std::string("Corrected."));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->comment, std::string("As first sent."));
        EXPECT_EQ(back->createdAt, earlier);
        ASSERT_TRUE(back->storedName && !back->storedName->empty());
        const fs::path keptFile = manager->files().shardDirectory(carrier->id) / *back->storedName;
        // The store from the encrypted package has been sealed again by the time of the callback,
        // so the version's file exists only with ".enc" appended to its name. The row keeps the
        // name without it.
        if (path.encrypted) {
            EXPECT_FALSE(fs::exists(keptFile)) << "a vault keeps its versions sealed";
            EXPECT_TRUE(fs::exists(keptFile.string() + ".enc"));
        } else {
            EXPECT_EQ(kelvane::testing::readFile(keptFile), "The first wording.");
        }

        const auto smart = store.listSmartSearches(id);
        ASSERT_EQ(smart.size(), 1u);
        EXPECT_EQ(smart[0].name, "Rules");
        EXPECT_EQ(smart[0].query, "r\u00e8gle");
        EXPECT_EQ(smart[0].colorHex, std::string("#ABCDEF"));
    }
}

// A package without its files names each document by its own bytes: the note of a document
// whose name is not UTF-8 reaches the file of that name in the folder the user names.
TEST_F(ImportCompletion, APackageWithoutFilesFindsANameThatIsNotUTF8) {
    const std::string name = "caf\xe9 receipt.txt";
    const std::string id = KnowledgeBaseStore::makeUUID();
    // Only a row and its note: no source path is set and no file is written, because this export
    // leaves the files out.
    store.addDocument(id, storeA, kelvane::testing::storedName(name), KBSourceType::document, 10, "test-model",
                      std::nullopt, std::nullopt, std::chrono::system_clock::now());
    store.setNote(id, storeA, "Note", "Paid in cash.", std::vector<float>{1.0f, 0.0f, 0.0f});
    KBFortschritt progress;
    ExportEnvironment exporting;
    exporting.manager = manager.get();
    exporting.progress = &progress;
    exporting.window = &viewChats;
    exporting.notifications = &notifications;
    exporting.temporaryFolder = temp;
    exporting.folderURL = [](const std::string&) { return std::optional<std::filesystem::path>(); };
    const auto project = *store.project(storeA);
    ASSERT_NO_THROW(both([&] { return exportProject(project, false, false, packageFile, std::nullopt, exporting); }));

    const fs::path folder = nextFolder();
    // The file must lie in the folder before the import starts, as the package brings none. Its
    // name has the same bytes as the exported one, and that is the only link by which the note can
    // find it.
    kelvane::testing::writeFile(folder / name, "A receipt for one coffee.");
    const std::string back = runImport(ImportMode::newStore("Back"), prepare(packageFile, env.opening)).projectId;
    ASSERT_GE(secondsToCallback(), 0);
    const auto document = documentNamed(back, name);
    ASSERT_TRUE(document);
    const auto notes = store.notesByDocument(back);
    ASSERT_TRUE(notes.count(document->id));
    EXPECT_EQ(notes.at(document->id), "Paid in cash.");
}

TEST_F(ImportCompletion, AnEncryptedPackageBecomesAVaultWithTheSendersKey) {
    packageDocument("a.txt", "Secret text.");
    // All three pairs of braces count: the innermost is a key with its value, the next an object
    // made of that one pair, the outermost the list around it. With one pair fewer the manifest
    // would hold an object instead of a list.
    manifest["documentMeta"] = {{{"file", "a.txt"}}};
    nextFolder();
    auto package = openEncrypted();
    ASSERT_TRUE(package->importedVault);
    const std::string id = runImport(ImportMode::newStore(""), package).projectId;
    // The import fills the store in plain form first. It becomes a vault only in the follow-up
    // work, so the same question has the opposite answer after the wait.
    EXPECT_FALSE(store.project(id)->isVault);

    secondsToCallback();
    EXPECT_TRUE(store.project(id)->isVault);
    EXPECT_TRUE(vault->isUnlocked(id));
    EXPECT_TRUE(logged(LogLevel::success,
                       "Imported knowledge store encrypted again – same vault password as on the sender's side."));
    EXPECT_TRUE(documentNamed(id, "a.txt"));
    EXPECT_FALSE(fs::exists(package->workDir));
    EXPECT_TRUE(dialogs.informs.empty());
    // The sender's password opens the stored bundle.
    EXPECT_NO_THROW(VaultCrypto::unlockWithPassword(*store.vaultBundle(id), "sender's password"));
    // The backup taken while the rows were plain is gone with them.
    std::error_code ec;
    // On an error is_empty() returns false and sets the code, so a folder that cannot be read
    // fails the check and the message says why.
    EXPECT_TRUE(fs::is_empty(store.dataFolder() / "Backups", ec)) << ec.message();
    // Searches the store's data folder for the document's text as bytes. Comparing lists instead
    // of counts makes a failure name the files that still contain it.
    EXPECT_EQ(kelvane::testing::filesContaining({store.dataFolder()}, "Secret text."), std::vector<fs::path>{});
}

TEST_F(ImportCompletion, AFailedReEncryptionIsLoggedAndShownAndTheCallbackStillComes) {
    // Has to be set before the import runs, as it makes the sealing step fail. The import itself
    // goes through and leaves a usable plain store.
    env.encryptionFault = [] { throw KBStoreError::sqlError("disk full"); };
    nextFolder();
    auto package = openEncrypted();
    const std::string id = runImport(ImportMode::newStore(""), package).projectId;

    secondsToCallback();
    // The last part is the error's own message, "Document store error: " with the text given
    // above. Log and dialog must carry the identical sentence, so one string serves both checks.
    const std::string text = "The imported knowledge store could not be re-encrypted: Document store error: disk full";
    EXPECT_TRUE(logged(LogLevel::error, text));
    ASSERT_EQ(dialogs.informs.size(), 1u);
    EXPECT_EQ(dialogs.informs[0], std::make_pair(std::string("Kelvane"), text));
    // After the failure the store is neither marked as a vault nor unlocked as one. The callback
    // still comes, exactly once, and the unpacked working folder is gone as after a success.
    EXPECT_FALSE(store.project(id)->isVault);
    EXPECT_FALSE(vault->isUnlocked(id));
    EXPECT_EQ(finished.size(), 1u);
    EXPECT_FALSE(fs::exists(package->workDir));
}

// A vault's package, encrypted and plain, carries each version of a document with its
// comment and its file, which the vault keeps sealed: both come back from the import.
TEST_F(ImportCompletion, AVaultsPackageKeepsEveryVersionWithItsComment) {
    const std::string id = KnowledgeBaseStore::makeUUID();
    store.addDocument(id, storeA, kelvane::testing::storedName("top.txt"), KBSourceType::document, 10, "test-model",
                      std::nullopt, std::nullopt, std::chrono::system_clock::now());
    store.insertChunks(id, storeA, {{0, std::nullopt, "The second wording.", {1.0f, 0.0f, 0.0f}}}, {});
    StoredFiles& area = manager->files();
    // The current wording lies in the stored file area and no source path is set, unlike in the
    // tests above. The file is registered under the document's id plus its extension.
    kelvane::testing::writeFile(area.storedFileURL(id, "top.txt"), "The second wording.");
    area.registerStoredFile(id + ".txt", "txt", id);
    const Date earlier =
        std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) - std::chrono::hours(48);
    kelvane::testing::writeFile(area.shardDirectory(id) / StoredFiles::versionFileName(id, "V-OLD", "txt"),
                                "The first wording.");
    // The sizes match the texts: "The first wording." has 18 bytes, "The second wording." has 19.
    store.addVersion({"V-OLD", id, earlier, 18, std::string("oldhash"),
                      StoredFiles::versionFileName(id, "V-OLD", "txt"), std::string("txt"),
                      std::string("As first sent."), false});
    store.addVersion({"V-NOW", id, earlier + std::chrono::hours(24), 19, std::nullopt, std::string(""),
                      std::string("txt"), std::string("Corrected."), true});
    area.sync();
    const auto created = both([&] { return manager->encryptProject(storeA, "vault password", false); });
    ASSERT_FALSE(created.sealingFailure) << *created.sealingFailure;
    ASSERT_TRUE(store.project(storeA)->isVault);
    // Confirms the starting point: the earlier version now exists as a sealed file. The export has
    // to open it first, which is the case this test is about.
    ASSERT_TRUE(fs::exists(area.shardDirectory(id) / (StoredFiles::versionFileName(id, "V-OLD", "txt") + ".enc")));

    for (const bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted ? "encrypted" : "plain");
        KBFortschritt progress;
        ExportEnvironment exporting;
        exporting.manager = manager.get();
        exporting.progress = &progress;
        exporting.window = &viewChats;
        exporting.notifications = &notifications;
        exporting.temporaryFolder = temp;
        exporting.privateTemporaryFolder = temp / "private";
        exporting.folderURL = [](const std::string&) { return std::optional<std::filesystem::path>(); };
        std::optional<ExportVault> sealWith;
        // The package gets a bundle of its own, with a password other than the vault's. Without
        // one the same vault is exported as a plain package, and its versions must be readable in
        // there.
        if (encrypted) {
            const auto bundle = VaultCrypto::createBundle("sender's password");
            sealWith = ExportVault{bundle.bundle, bundle.dek};
            std::lock_guard lock(dialogs.mutex);
            dialogs.secrets.push_back("sender's password");
        }
        fs::create_directories(temp / "private");
        fs::remove(packageFile);
        const KBProject project = *store.project(storeA);
        ASSERT_NO_THROW(both([&] { return exportProject(project, false, true, packageFile, sealWith, exporting); }));

        OpenEnvironment opening = env.opening;
        opening.prompter = &dialogs;
        // Only the plain package is opened an extra time to look inside; for the encrypted one a
        // single password is queued, and the import below needs it. Inside the package the file is
        // named after the version, V-OLD.txt, and not as it is in the store.
        if (!encrypted) {
            auto opened = prepare(packageFile, opening);
            ASSERT_TRUE(opened);
            EXPECT_EQ(kelvane::testing::readFile(opened->contentDir / "versions" / "V-OLD.txt"), "The first wording.");
            // This opened package is never handed to an import, whose completion would remove its
            // working folder, so the test has to clean it up itself.
            opened->cleanup();
        }
        nextFolder();
        const std::string back =
            runImport(ImportMode::newStore(encrypted ? "Sealed" : "Plain"), prepare(packageFile, opening)).projectId;
        ASSERT_GE(secondsToCallback(), 0);
        both([] { return 0; });

        const auto arrived = documentNamed(back, "top.txt");
        ASSERT_TRUE(arrived);
        std::optional<KBDocumentVersion> old, now;
        for (const auto& v : store.versions(arrived->id)) (v.isActive ? now : old) = v;
        ASSERT_TRUE(now);
        EXPECT_EQ(now->comment, std::string("Corrected."));
        ASSERT_TRUE(old) << "the earlier version did not arrive";
        EXPECT_EQ(old->comment, std::string("As first sent."));
        EXPECT_EQ(old->createdAt, earlier);
        ASSERT_TRUE(old->storedName && !old->storedName->empty());
        const fs::path kept = area.shardDirectory(arrived->id) / *old->storedName;
        if (encrypted) {
            EXPECT_FALSE(fs::exists(kept)) << "a vault keeps its versions sealed";
            EXPECT_TRUE(fs::exists(kept.string() + ".enc"));
        } else {
            EXPECT_EQ(kelvane::testing::readFile(kept), "The first wording.");
        }
    }
}

// A package's names arrive through the rule as every name does: a version's extension that no
// file name can carry is left to its document's own, and a smart folder keeps what the rule
// keeps of a found name, "." and ".." among them.
TEST_F(ImportCompletion, APackagesVersionExtensionsAndSmartFolderNamesGoThroughTheRule) {
    // An extension as the package gives it and what the version's row should hold afterwards; no
    // value means that it was refused.
    struct Extension {
        std::string ext;
        std::optional<std::string> stored;
    };
    // Accepted extensions keep their case, so "TXT" stays "TXT". Refused are one with the
    // right-to-left override U+202E, one with the control character U+0085, one with a tab, one
    // with a slash, and one of 40 characters.
    const std::vector<Extension> extensions = {
        {"txt", std::string("txt")},          {"TXT", std::string("TXT")}, {"\u202Etxt", std::nullopt},
        {"t\u0085x", std::nullopt},           {"a\tb", std::nullopt},      {"a/b", std::nullopt},
        {std::string(40, 'x'), std::nullopt},
    };
    nlohmann::json meta = nlohmann::json::array();
    for (std::size_t i = 0; i < extensions.size(); ++i) {
        const std::string name = "d" + std::to_string(i) + ".txt";
        packageDocument(name, "Text of document " + std::to_string(i) + ".");
        const std::string file = "V" + std::to_string(i) + ".txt";
        kelvane::testing::writeFile(packageDir / "versions" / file, "The first wording.");
        // Each document gets an earlier version with a file and an active one without, both with
        // the extension under test, so the rule is checked on either kind of row. The "file" entry
        // always ends in .txt, whatever "ext" says.
        meta.push_back({{"file", name},
                        {"versions",
                         {{{"file", file},
                           {"createdAt", "2024-03-05T10:00:00Z"},
                           {"active", false},
                           {"byteSize", 18},
                           {"ext", extensions[i].ext}},
                          {{"createdAt", "2024-03-06T10:00:00Z"},
                           {"active", true},
                           {"byteSize", 20},
                           {"ext", extensions[i].ext}}}}});
    }
    manifest["documentMeta"] = meta;
    const std::vector<std::string> smartNames = {"..", ".", "a/b", "a\\b", "a\x01b", " Rules "};
    manifest["smartFolders"] = nlohmann::json::array();
    for (const auto& name : smartNames) manifest["smartFolders"].push_back({{"name", name}, {"query", "tax"}});
    nextFolder();
    const std::string id = runImport(ImportMode::newStore("")).projectId;
    ASSERT_GE(secondsToCallback(), 0);

    for (std::size_t i = 0; i < extensions.size(); ++i) {
        // Some extensions hold characters that would disturb the output of a failing test, so the
        // trace prints their shown form.
        SCOPED_TRACE(givenname::shownForm(extensions[i].ext));
        const auto document = documentNamed(id, "d" + std::to_string(i) + ".txt");
        ASSERT_TRUE(document);
        const auto versions = store.versions(document->id);
        ASSERT_EQ(versions.size(), 2u);
        for (const auto& version : versions) {
            EXPECT_EQ(version.storedExt, extensions[i].stored) << (version.isActive ? "active" : "earlier");
            // Kept as written; its file is named in lower case, as every stored file is.
            if (extensions[i].stored && !version.isActive) {
                ASSERT_TRUE(version.storedName);
                // Case matters in this comparison: for "TXT" the row says "TXT" while the file's
                // name must end in ".txt".
                EXPECT_TRUE(version.storedName->ends_with(".txt")) << *version.storedName;
                EXPECT_TRUE(fs::exists(manager->files().shardDirectory(document->id) / *version.storedName));
            }
            // For a refused extension the check is that none of it has found its way into the
            // file's name. Rows without a stored name have nothing to search.
            if (!extensions[i].stored && version.storedName && !version.storedName->empty()) {
                EXPECT_EQ(version.storedName->find(extensions[i].ext), std::string::npos) << *version.storedName;
            }
        }
    }
    std::multiset<std::string> arrived, kept;
    for (const auto& search : store.listSmartSearches(id)) arrived.insert(search.name);
    for (const auto& name : smartNames)
        if (const auto found = givenname::found(name, givenname::NameKind::smartFolder)) kept.insert(found->text());
    EXPECT_EQ(arrived, kept);
    // Pins down one result by hand. If the rule itself began to drop "..", both sets above would
    // lose it and still be equal.
    EXPECT_EQ(arrived.count(".."), 1u) << "a smart folder named \"..\" is no path: it arrives";
}

}  // namespace
}  // namespace kelvane::ProjectArchive
