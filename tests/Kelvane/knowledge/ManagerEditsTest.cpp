// Catalogue edits of the manager on a real database: stores, notes, question-answer
// pairs, smart searches, tags and parent stores, with their reports to cloud sync.
#include "tests/Kelvane/knowledge/ManagerFixture.h"
#include "tests/support/StoredNames.h"

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;
using Kind = CloudSyncService::PendingChange::Kind;

using ManagerEdits = ManagerFixture;

// Names are trimmed before they are judged, so blanks alone count as no name and give an empty
// optional instead of an id. The calls go through blocking(), which drains the main executor on
// this thread while a helper thread waits for the result.
TEST_F(ManagerEdits, CreatingAStoreTrimsItsName) {
    startManager();
    EXPECT_FALSE(blocking([&] { return manager->createProject(" \n\t "); }).has_value());
    EXPECT_TRUE(manager->projects().empty());

    // Only the ends are trimmed: "  My Name \n" becomes "My Name", with the space between the
    // words kept.
    auto id = blocking([&] { return manager->createProject("  My Name \n"); });
    ASSERT_TRUE(id.has_value());
    EXPECT_TRUE(KnowledgeBaseStore::isValidStoreId(*id));
    ASSERT_EQ(manager->projects().size(), 1u) << "listed by the refresh before the id comes back";
    EXPECT_EQ(manager->projects()[0].name, "My Name");
    EXPECT_FALSE(manager->currentProjectId().has_value()) << "creating selects nothing";
}

// Alpha is given something in each place a deletion has to reach: two files on disk, a chat, the
// selection and a queued sync change. Beta is there to show that the other store stays listed.
TEST_F(ManagerEdits, DeletingAStoreRemovesItsFilesAndReportsIt) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    store.createProject(storeB, kelvane::testing::storeName("Beta"));
    store.setProjectSyncEnabled(storeA, true);
    const std::string doc = document(storeA, "a.pdf");
    // document() writes only the database row and one excerpt, so the test has to create the
    // original and the version itself, at the paths the stored-file area uses for this document.
    const fs::path original = files.storedFileURL(doc, "a.pdf");
    writeFile(original, "x");
    const fs::path version = files.shardDirectory(doc) / StoredFiles::versionFileName(doc, "V1", "pdf");
    writeFile(version, "v");
    store.createSession(KnowledgeBaseStore::makeUUID(), storeA, "Chat", std::nullopt);
    startManager();
    manager->selectProject(storeA);
    settle();
    chat->reloadSessions();
    settle();
    // Checked before the deletion, as is the queue below; otherwise the empty lists expected
    // afterwards could pass without anything having been removed.
    ASSERT_EQ(chat->sessions().size(), 1u);
    sync.documentChanged(doc, storeA);
    settle();
    ASSERT_EQ(sync.pending().size(), 1u);

    manager->deleteProject(storeA);
    settle();
    EXPECT_FALSE(manager->currentProjectId().has_value());
    EXPECT_TRUE(manager->documents().empty());
    ASSERT_EQ(manager->projects().size(), 1u);
    EXPECT_FALSE(fs::exists(original));
    EXPECT_FALSE(fs::exists(version));
    EXPECT_EQ(mailRemoved, (std::vector<std::string>{storeA}));
    EXPECT_TRUE(sync.pending().empty()) << "the synced store's queued changes go with its zone";
    EXPECT_TRUE(chat->sessions().empty()) << "the chat list is reloaded";

    // A store that no longer syncs leaves what it queued while it did.
    store.setProjectSyncEnabled(storeB, true);
    sync.documentChanged("kept", storeB);
    settle();
    // Sync goes off between the report and the deletion, so deleteProject meets a store that does
    // not sync but still has one entry queued. The count must stay at 1, whereas Alpha, deleted
    // with sync on, took its entry along.
    store.setProjectSyncEnabled(storeB, false);
    ASSERT_EQ(sync.pending().size(), 1u);
    manager->deleteProject(storeB);
    settle();
    EXPECT_EQ(sync.pending().size(), 1u);
}

// The database has to accept the deletion before anything outside it is touched. If files or mail
// settings went first, a refusal would leave a listed store whose originals are gone.
TEST_F(ManagerEdits, AFailingDeletionSetsOnlyTheError) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    const std::string doc = document(storeA, "a.pdf");
    const fs::path original = files.storedFileURL(doc, "a.pdf");
    writeFile(original, "x");
    startManager();
    manager->selectProject(storeA);
    settle();
    // The trigger fires once per deleted row, so it needs a folder in the store to refuse
    // anything. Creating that folder afterwards still works, because only DELETE is blocked.
    execSQL("CREATE TRIGGER refuse BEFORE DELETE ON kb_folders BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    store.createFolder(storeA, std::nullopt, kelvane::testing::folderName("F"), KnowledgeBaseStore::makeUUID(),
                       std::chrono::system_clock::now(), std::nullopt, std::nullopt, {}, std::nullopt);

    manager->deleteProject(storeA);
    settle();
    ASSERT_TRUE(manager->lastError().has_value());
    EXPECT_NE(manager->lastError()->find("refused"), std::string::npos) << *manager->lastError();
    // The selection stays too, so the user still sees the store that could not be deleted.
    EXPECT_EQ(manager->currentProjectId(), storeA);
    EXPECT_TRUE(fs::exists(original));
    EXPECT_TRUE(mailRemoved.empty());
    EXPECT_EQ(manager->projects().size(), 1u);
}

TEST_F(ManagerEdits, QuestionAnswerPairsAreOneExcerptEach) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    startManager();
    // A blank answer stores nothing and says why.
    EXPECT_FALSE(blocking([&] { return manager->addQA("Q", "  ", storeA); }).has_value());
    settle();
    ASSERT_TRUE(manager->lastError().has_value());
    EXPECT_NE(manager->lastError()->find("must not be empty"), std::string::npos) << *manager->lastError();
    // Cleared by hand, so that a line found further down can only come from a later call.
    manager->lastError.set(std::nullopt);
    // A refused pair must not fix the embedding model of a store that holds no embeddings yet; the
    // first pair that succeeds does that.
    EXPECT_FALSE(store.indexedEmbeddingModel().has_value());

    auto id = blocking([&] { return manager->addQA(" Q ", "Y", storeA); });
    ASSERT_TRUE(id.has_value());
    ASSERT_EQ(manager->scope(storeA).get() != nullptr, true);
    auto pairs = store.listDocuments(storeA, KBSourceType::qa);
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].filename, "Q");
    // The size counts the bytes of the trimmed answer alone: "Y" gives 1, whatever the length of
    // the question or of the combined excerpt.
    EXPECT_EQ(pairs[0].byteSize, 1);
    EXPECT_EQ(pairs[0].chunkCount, 1);
    EXPECT_EQ(pairs[0].embeddingModel, "test-model");
    EXPECT_EQ(store.qaChunkText(*id), "Q: Q\nA: Y");
    EXPECT_EQ(embeddedTexts().back(), "Q: Q\nA: Y") << "embedded without a file-name line";
    EXPECT_EQ(store.indexedEmbeddingModel(), "test-model") << "the first pair records the model";

    // The answer is a single character that takes two bytes in UTF-8, so a size of 2 shows that
    // bytes are counted and not characters.
    auto second = blocking([&] { return manager->addQA("Accent?", "\xC3\xA9", storeA); });
    ASSERT_TRUE(second.has_value());
    for (const auto& d : store.listDocuments(storeA, KBSourceType::qa)) {
        if (d.id == *second) {
            EXPECT_EQ(d.byteSize, 2);
        }
    }

    // A pair whose excerpt cannot be stored leaves no row behind.
    execSQL("CREATE TRIGGER refuse BEFORE INSERT ON kb_chunks BEGIN SELECT RAISE(ABORT, 'no excerpt'); END;");
    EXPECT_FALSE(blocking([&] { return manager->addQA("Third?", "No.", storeA); }).has_value());
    ASSERT_TRUE(manager->lastError().has_value());
    EXPECT_NE(manager->lastError()->find("no excerpt"), std::string::npos);
    // The two pairs stored earlier remain. The row and its excerpt stand or fall together; a row
    // without an excerpt would be listed but have no text to find.
    EXPECT_EQ(store.listDocuments(storeA, KBSourceType::qa).size(), 2u);

    // The trigger on kb_chunks is still in place, so the exact message expected below also shows
    // the order: the embedding is computed before the excerpt is inserted, or "no excerpt" would
    // be reported instead. Setting the flag without the lock works because blocking() has settled
    // and no embedding is running.
    embeddingFails = true;
    EXPECT_FALSE(blocking([&] { return manager->addQA("Fourth?", "No.", storeA); }).has_value());
    EXPECT_EQ(manager->lastError(), "Document store error: embedding failed");
}

TEST_F(ManagerEdits, NotesAreEmbeddedWithTheDocumentName) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    store.setProjectSyncEnabled(storeA, true);
    const std::string id = document(storeA, "invoice.pdf");
    startManager();
    manager->selectProject(storeA);
    settle();
    const KBDocument doc = manager->documents().at(0);

    manager->setNote(doc, "  Paid in March.\n");
    settle();
    // The text handed to the embedder is the file name without its extension, a line break and the
    // trimmed note, so the note can also be matched by what the document is called.
    EXPECT_EQ(embeddedTexts().back(), "invoice\nPaid in March.");
    EXPECT_EQ(manager->notesByDoc().at(id), "Paid in March.");
    manager->setNote(doc, "Paid in April.");
    settle();
    // A note is kept as an excerpt of its document with sequence number -1, while the document's
    // own text starts at 0. Setting a second note must replace that excerpt; a count of 2 would
    // leave the old wording searchable.
    int noteSections = 0;
    for (const auto& c : store.chunkPreviews(id))
        if (c.seq == -1) ++noteSections;
    EXPECT_EQ(noteSections, 1);

    const std::size_t before = embeddedTexts().size();
    manager->setNote(doc, " \n ");
    settle();
    EXPECT_EQ(embeddedTexts().size(), before) << "a blank note computes no embedding";
    EXPECT_EQ(manager->notesByDoc().count(id), 0u);
    // With the note gone, just the document's own excerpts may remain; a leftover -1 would keep
    // the removed note in the index.
    for (const auto& c : store.chunkPreviews(id)) EXPECT_GE(c.seq, 0);
    // Two notes set and one removed make three reports. document() adds nothing to the count,
    // since it writes to the store directly and not through the manager.
    EXPECT_EQ(pendingOf(Kind::document).size(), 3u) << "every edit is reported, the removal too";

    // The name line is added for documents that have a name. An empty name adds no blank line, and
    // a question-answer pair gets none even if a name is passed, because its text already contains
    // the question.
    EXPECT_EQ(KnowledgeBaseManager::embeddingText("", KBSourceType::document, "t"), "t");
    EXPECT_EQ(KnowledgeBaseManager::embeddingText("Q3 report.pdf", KBSourceType::document, "t"), "Q3 report\nt");
    EXPECT_EQ(KnowledgeBaseManager::embeddingText("x.pdf", KBSourceType::qa, "t"), "t");
}

TEST_F(ManagerEdits, NotesAndPairsAreTrimmedOfUnicodeWhiteSpaceAndLineBreaks) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    const std::string id = document(storeA, "invoice.pdf");
    startManager();
    manager->selectProject(storeA);
    settle();
    const KBDocument doc = manager->documents().at(0);
    // No-break, ideographic and em spaces, next line, line and paragraph separators.
    const std::string nbsp = "\u00A0", ideographic = "\u3000", em = "\u2003", nextLine = "\u0085",
                      lineSeparator = "\u2028", paragraph = "\u2029";
    struct Case {
        std::string typed;
        std::optional<std::string> stored;  // none: the note is removed
    };
    // The second case has a no-break space inside the text as well: the separators, the space and
    // the line break at the ends go, the inner one stays. The last case begins with an accented
    // letter, which must survive although it is not ASCII.
    const std::vector<Case> cases{
        {nbsp + "Paid in March." + ideographic, "Paid in March."},
        {lineSeparator + " Paid\u00A0in April.\n" + paragraph, "Paid\u00A0in April."},
        {em + nextLine + "\t", std::nullopt},
        {ideographic + nbsp + lineSeparator, std::nullopt},
        {"\u00E9t\u00E9" + em, "\u00E9t\u00E9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Each case starts from an existing note. Without it, a case that expects no note would
        // pass even if setNote had ignored the call.
        manager->setNote(doc, "Something.");
        settle();
        manager->setNote(doc, c.typed);
        settle();
        if (c.stored) {
            ASSERT_EQ(manager->notesByDoc().count(id), 1u);
            EXPECT_EQ(manager->notesByDoc().at(id), *c.stored);
            EXPECT_EQ(embeddedTexts().back(), "invoice\n" + *c.stored);
        } else {
            EXPECT_EQ(manager->notesByDoc().count(id), 0u) << "only white space removes the note";
        }
    }

    // An answer made up of a line separator and an ideographic space is blank after trimming, so
    // the pair is refused just like one with plain spaces.
    EXPECT_FALSE(blocking([&] { return manager->addQA(nbsp + "Q?", lineSeparator + ideographic, storeA); }));
    const auto pair =
        blocking([&] { return manager->addQA(paragraph + "Due when?" + nbsp, em + "May." + nextLine, storeA); });
    ASSERT_TRUE(pair.has_value());
    EXPECT_EQ(store.qaChunkText(*pair), "Q: Due when?\nA: May.");
    for (const auto& d : store.listDocuments(storeA, KBSourceType::qa))
        if (d.id == *pair) {
            EXPECT_EQ(d.filename, "Due when?");
            // "May." is 4 bytes. Untrimmed it would be 9, as the em space takes three bytes in
            // UTF-8 and the next-line character two.
            EXPECT_EQ(d.byteSize, 4);
        }
}

TEST_F(ManagerEdits, SmartSearchesAndStoreNames) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    store.setProjectSyncEnabled(storeA, true);
    startManager();
    manager->selectProject(storeA);
    settle();

    // A usable name does not save a search whose query is blank: nothing is stored, and the count
    // of reports further down shows that nothing was reported either.
    manager->addSmartSearch("Invoices", "  \t ", storeA, std::nullopt);
    settle();
    EXPECT_TRUE(manager->smartSearches().empty());
    manager->addSmartSearch("  Invoices ", " tag:invoice ", storeA, std::string("#ff0000"));
    settle();
    ASSERT_EQ(manager->smartSearches().size(), 1u);
    // A copy, which the test edits and hands back; the unchanged id tells updateSmartSearch which
    // record to write.
    KBSmartSearch search = manager->smartSearches()[0];
    EXPECT_EQ(search.name, "Invoices");
    EXPECT_EQ(search.query, "tag:invoice");

    // The chat is bound to the search directly in the store, so that deleting the search has a
    // reference to release.
    const std::string session = KnowledgeBaseStore::makeUUID();
    store.createSession(session, storeA, "Chat", search.id);
    search.name = "Bills";
    manager->updateSmartSearch(search);
    settle();
    EXPECT_EQ(manager->smartSearches()[0].name, "Bills");
    manager->deleteSmartSearch(search);
    settle();
    EXPECT_TRUE(manager->smartSearches().empty());
    // The deletion is noted under the store id, a bar and the search id. Tags use the word "tags"
    // in place of the store id.
    EXPECT_EQ(sync.recentLocalDeletions.count(storeA + "|" + search.id), 1u);
    // The test itself does not reload the chat list after inserting the session, so finding it
    // here shows that the manager's edits do.
    ASSERT_EQ(chat->sessions().size(), 1u);
    EXPECT_FALSE(chat->sessions()[0].smartSearchId.has_value()) << "the chat stays, unbound";
    const auto reports = pendingOf(Kind::smartSearch);
    // One report each for adding, renaming and deleting, in that order, which is why the last one
    // must carry the deleted flag.
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_TRUE(reports.back().deleted);

    // A blank name leaves the store as it is and reports nothing; the single project report
    // counted below belongs to the valid rename.
    manager->renameProject(storeA, " \n ");
    settle();
    EXPECT_TRUE(pendingOf(Kind::project).empty());
    manager->renameProject(storeA, "  Renamed ");
    settle();
    EXPECT_EQ(manager->projects()[0].name, "Renamed");
    EXPECT_EQ(pendingOf(Kind::project).size(), 1u);
}

TEST_F(ManagerEdits, TagsAreFoundByNameAndDeletionsNotedFirst) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    store.setProjectSyncEnabled(storeA, true);
    const std::string id = document(storeA, "a.pdf");
    const KBTag existing = store.createTag(kelvane::testing::tagName("invoice"), std::string("#00ff00"));
    startManager();
    manager->selectProject(storeA);
    settle();

    manager->addTag("   ", std::nullopt, id);
    settle();
    EXPECT_TRUE(manager->tagsByDoc().empty());
    // The name is trimmed and compared without regard to case, so "  Invoice " finds "invoice".
    // The colour passed along is ignored for a tag that exists, and no second tag appears.
    manager->addTag("  Invoice ", std::string("#123456"), id);
    settle();
    ASSERT_EQ(manager->tagsByDoc().at(id).size(), 1u);
    EXPECT_EQ(manager->tagsByDoc().at(id)[0], existing) << "the existing tag, name and colour unchanged";
    EXPECT_EQ(manager->tags().size(), 1u);
    EXPECT_EQ(pendingOf(Kind::tag).size(), 1u);
    EXPECT_EQ(pendingOf(Kind::document).size(), 1u) << "the document sync hook";

    manager->setDocumentTag(existing, id, false);
    settle();
    EXPECT_EQ(manager->tagsByDoc().count(id), 0u);
    manager->setDocumentTag(existing, id, true);
    settle();
    EXPECT_EQ(manager->tagsByDoc().count(id), 1u);
    // A tag taken off that the manager's state does not show yet (its refresh still under way)
    // goes, and one given that it shows already stays: the choice is the user's, not a toggle.
    manager->setDocumentTag(existing, id, false);
    settle();
    // Written past the manager, so its tagsByDoc still shows the document untagged while the
    // database has the tag. A call that first compared with that state would do nothing, so both
    // the state and the database are checked afterwards.
    store.setTag(id, existing.id, true);
    manager->setDocumentTag(existing, id, false);
    settle();
    EXPECT_EQ(manager->tagsByDoc().count(id), 0u);
    EXPECT_TRUE(store.tagsByDocument(storeA).count(id) == 0);
    // Two equal calls without settling between them: the second must leave the tag on, where a
    // toggle would take it off again.
    manager->setDocumentTag(existing, id, true);
    manager->setDocumentTag(existing, id, true);
    settle();
    EXPECT_EQ(manager->tagsByDoc().count(id), 1u);

    KBFolder folder =
        store.createFolder(storeA, std::nullopt, kelvane::testing::folderName("F"), KnowledgeBaseStore::makeUUID(),
                           std::chrono::system_clock::now(), std::nullopt, std::nullopt, {}, std::nullopt);
    manager->setFolderTag(existing, folder, true);
    settle();
    EXPECT_EQ(pendingOf(Kind::folder).size(), 1u);

    manager->deleteTag(existing);
    settle();
    // Tags are not created within a store, so the key starts with a fixed word and not a store id.
    EXPECT_EQ(sync.recentLocalDeletions.count("tags|" + existing.id), 1u);
    EXPECT_TRUE(manager->tags().empty());
    EXPECT_TRUE(pendingOf(Kind::tag).back().deleted);
}

// A refused write's line stays until a write of its kind succeeds, and only that one takes it
// back: a line of another kind shown since stays.
TEST_F(ManagerEdits, AFailedWritesLineGoesOnceTheNextOfItsKindSucceeds) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    const std::string id = document(storeA, "a.pdf");
    const KBFolder folder =
        store.createFolder(storeA, std::nullopt, kelvane::testing::folderName("F"), KnowledgeBaseStore::makeUUID(),
                           std::chrono::system_clock::now(), std::nullopt, std::nullopt, {}, std::nullopt);
    startManager();
    manager->selectProject(storeA);
    settle();
    const KBDocument doc = manager->documents().at(0);
    // One kind of write and the table whose refusal makes it fail. The number goes into the
    // written text, so each of the four writes carries a new value.
    struct Case {
        const char* name;
        const char* refusedTable;
        std::function<void(int)> write;
    };
    const Case cases[] = {
        {"note", "document_notes",
         [&](int n) { blocking([&] { return manager->setNoteNow(doc, "Paid " + std::to_string(n)); }); }},
        {"folder note", "kb_folders",
         [&](int n) { blocking([&] { return manager->setFolderNotesNow(folder, "Kept " + std::to_string(n)); }); }},
        {"tag", "document_tags",
         [&](int n) {
             manager->addTag("T" + std::to_string(n), std::nullopt, id);
             settle();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string table = c.refusedTable;
        // Both INSERT and UPDATE are blocked, since the first write of a kind may add a row and a
        // later one change it. The trigger names do not contain the table, so each case must
        // switch the refusal off before the next one switches it on.
        const auto refuse = [&](bool on) {
            for (const char* change : {"INSERT", "UPDATE"})
                execSQL(on ? std::string("CREATE TRIGGER full_") + change + " BEFORE " + change + " ON " + table +
                                 " BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END"
                           : std::string("DROP TRIGGER full_") + change);
        };
        // The previous case ends with the rename sentence still showing; left there, it would
        // satisfy the check for an error after the refused write.
        manager->lastError.set(std::nullopt);
        refuse(true);
        c.write(1);
        ASSERT_TRUE(manager->lastError().has_value());
        refuse(false);
        c.write(2);
        EXPECT_EQ(manager->lastError(), std::nullopt) << "the line stays after the write succeeded";

        refuse(true);
        c.write(3);
        // Another kind of failure replaces the line of write 3. When write 4 succeeds it may
        // withdraw just its own kind's line, so clearing lastError unconditionally would lose this
        // sentence.
        manager->lastError.set("The store could not be renamed.");
        refuse(false);
        c.write(4);
        EXPECT_EQ(manager->lastError(), std::optional<std::string>("The store could not be renamed."));
    }
}

// A store is either a parent or has parents, which keeps the hierarchy one level deep. Alpha
// starts below Beta, so allowing Alpha as a parent has to drop that link.
TEST_F(ManagerEdits, AStoreThatMayBeAParentLosesItsOwnParents) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    store.createProject(storeB, kelvane::testing::storeName("Beta"));
    store.setProjectCanBeParent(storeB, true);
    store.setParentProjectIds({storeB}, storeA);
    startManager();
    // startManager() returns after the first refresh has ended, so the link written to the store
    // beforehand is already loaded; this confirms there is one to lose.
    EXPECT_EQ(manager->parentIdsByProject().count(storeA), 1u);
    manager->setProjectCanBeParent(storeA, true);
    settle();
    EXPECT_EQ(manager->parentIdsByProject().count(storeA), 0u);
    EXPECT_TRUE(manager->projects()[0].canBeParent);
}

}  // namespace
}  // namespace kelvane::testing
