// The draft store on a real database: new drafts, the text in one section with the title
// taken from it, the order of writes, templates with their cloud reports, and the lookups.
#include "tests/Kelvane/drafts/DraftStoreFixture.h"
#include "tests/support/StoredNames.h"

#include "Kelvane/targets/WindowCoding.h"
#include "KelvaneCore/store/Sql.h"
#include "KelvaneCore/store/VaultCrypto.h"

#include <nlohmann/json.hpp>

namespace kelvane::testing {
namespace {

using DraftStoreTest = DraftStoreFixture;

// The encoded form is compared as exact text, so key order and spacing count as well as the
// values.
TEST(DraftTargetCoding, WritesBothKeysInOrderAndRequiresBothAsStrings) {
    const DocumentDraftTarget target{"D1", "P1"};
    EXPECT_EQ(encodeDraftTarget(target).dump(), R"({"draftId":"D1","projectId":"P1"})");
    EXPECT_EQ(decodeDraftTarget(encodeDraftTarget(target)), target);

    struct Case {
        const char* json;
        WindowCodingError::Case error;
    };
    // A key that is absent gives keyNotFound, while a key that is present with the wrong type
    // gives typeMismatch. Null belongs to the second group: {"draftId":"D","projectId":null} has
    // its key. An array at the top level is a type mismatch too, not two missing keys.
    for (const Case& c : {Case{R"({"projectId":"P"})", WindowCodingError::Case::keyNotFound},
                          Case{R"({"draftId":"D"})", WindowCodingError::Case::keyNotFound},
                          Case{R"({"draftId":1,"projectId":"P"})", WindowCodingError::Case::typeMismatch},
                          Case{R"({"draftId":"D","projectId":null})", WindowCodingError::Case::typeMismatch},
                          Case{R"(["D","P"])", WindowCodingError::Case::typeMismatch}}) {
        try {
            // The ADD_FAILURE below is reached only when decoding did not throw. Another exception
            // type passes the catch and fails the test by itself.
            decodeDraftTarget(nlohmann::json::parse(c.json));
            ADD_FAILURE() << c.json << " decoded";
        } catch (const WindowCodingError& error) {
            EXPECT_EQ(error.kind(), c.error) << c.json;
        }
    }
}

TEST_F(DraftStoreTest, NewDraftIsNamedByTitleTemplateOrDefaultAndHasOneEmptySection) {
    KBDocTemplate offer = makeTemplate(storeA, "Offer to a customer");
    store.upsertDocTemplate(offer);

    struct Case {
        const char* what;
        std::optional<std::string> title;
        bool withTemplate;
        std::string expectedTitle;
    };
    // The title is chosen in the order given title, template name, "New Document". An explicit
    // empty string counts as given: with the template it yields "" and not "Offer to a customer".
    // Only nullopt falls through to the next choice.
    for (const Case& c : {Case{"nothing", std::nullopt, false, "New Document"},
                          Case{"a template", std::nullopt, true, "Offer to a customer"},
                          Case{"an explicit empty title", std::string(), true, ""},
                          Case{"a title", std::string("Mine"), true, "Mine"}}) {
        // Set inside the callback, so it proves that the lists were reloaded before the completion
        // ran and not merely by the time settle() returned. A caller may therefore look up the new
        // draft at once.
        bool listedAtCompletion = false;
        std::optional<DocumentDraftTarget> target;
        drafts->newDraft(storeA, c.title, c.withTemplate ? std::optional(offer) : std::nullopt,
                         [&](std::optional<DocumentDraftTarget> t) {
                             target = t;
                             for (const auto& d : drafts->byProject().at(storeA))
                                 if (t && d.id == t->draftId) listedAtCompletion = true;
                         });
        settle();
        ASSERT_TRUE(target) << c.what;
        EXPECT_TRUE(listedAtCompletion) << c.what;
        EXPECT_EQ(target->projectId, storeA);
        EXPECT_TRUE(isUUIDText(target->draftId));
        // UUID text has only hex digits and hyphens, so searching for a to f is enough to find
        // lower case.
        EXPECT_EQ(target->draftId.find_first_of("abcdef"), std::string::npos) << "ids are upper case";

        const auto draft = storedDraft(target->draftId, storeA);
        ASSERT_TRUE(draft) << c.what;
        EXPECT_EQ(draft->title, c.expectedTitle) << c.what;
        EXPECT_EQ(draft->status, DraftStatus::inArbeit);
        // Kind, tone and citeSources are copied from the template, and templateId links back to
        // it. Without a template the draft gets an empty kind, sachlich, no citing and no link.
        if (c.withTemplate) {
            EXPECT_EQ(draft->kind, "Offer");
            EXPECT_EQ(draft->tone, DraftTone::freundlich);
            EXPECT_TRUE(draft->citeSources);
            EXPECT_EQ(draft->templateId, offer.id);
        } else {
            EXPECT_EQ(draft->kind, "");
            EXPECT_EQ(draft->tone, DraftTone::sachlich);
            EXPECT_FALSE(draft->citeSources);
            EXPECT_FALSE(draft->templateId);
        }
        // The section is written along with the draft, so an editor has something to show from the
        // start. Its origin is vonHand and its state leer, whether or not a template was used.
        const auto sections = store.listDraftSections(target->draftId);
        ASSERT_EQ(sections.size(), 1u) << c.what;
        EXPECT_EQ(sections[0].order, 0);
        EXPECT_EQ(sections[0].heading, "");
        EXPECT_EQ(sections[0].text, "");
        EXPECT_EQ(sections[0].origin, DraftOrigin::vonHand);
        EXPECT_EQ(sections[0].state, DraftSectionState::leer);
    }
}

TEST_F(DraftStoreTest, NewDraftInALockedVaultGivesNoneAndLogs) {
    // Encrypting and then taking the key away is what locks the vault; the ASSERT makes sure the
    // failure below comes from the lock.
    store.encryptProjectData(storeB, VaultKeyBundle{}, SymmetricKey(Data(32, 7)));
    store.setVaultKey(std::nullopt, storeB);
    ASSERT_TRUE(store.isVaultLocked(storeB));

    // Two levels of optional: the outer one tells whether the callback ran, the inner one what it
    // answered. A plain optional could not tell "answered none" from "never called".
    std::optional<std::optional<DocumentDraftTarget>> result;
    drafts->newDraft(storeB, std::nullopt, std::nullopt, [&](std::optional<DocumentDraftTarget> t) { result = t; });
    settle();
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result);
    EXPECT_NE(debugText().find("Draft could not be created: Document store error: This vault is locked."),
              std::string::npos)
        << debugText();
    // Asks with count because at() would throw for a project whose lists were never loaded.
    EXPECT_EQ(drafts->byProject().count(storeB), 0u) << "no reload after a failed write";
}

TEST_F(DraftStoreTest, ReplaceContentKeepsTheWholeTextInOneSection) {
    // No sections and an empty text: nothing is written.
    KBDraft bare;
    bare.id = KnowledgeBaseStore::makeUUID();
    bare.projectId = storeA;
    bare.title = "Bare";
    store.upsertDraft(bare);
    drafts->replaceContent(bare.id, "");
    settle();
    EXPECT_TRUE(store.listDraftSections(bare.id).empty());

    // In the second round the first section already holds the whole text. Finding that text
    // unchanged must not end the work early: the heading "One" still has to be cleared and the
    // sections "Two" and "Three" removed.
    for (const bool firstAlreadyEqual : {false, true}) {
        const auto target = newDraft(storeA, std::string("Kept"));
        // A new draft brings its own empty section. It is removed so that the three sections below
        // are the only ones, with orders 0 to 2.
        for (const auto& s : store.listDraftSections(target.draftId)) store.deleteDraftSection(s.id);
        const std::string whole = "## One\nfirst\n\n## Two\nsecond";
        const auto first = section(target.draftId, 0, "One", firstAlreadyEqual ? whole : "first");
        store.upsertDraftSection(first);
        store.upsertDraftSection(section(target.draftId, 1, "Two", "second"));
        store.upsertDraftSection(section(target.draftId, 2, "Three", "third"));

        drafts->replaceContent(target.draftId, whole);
        settle();
        const auto sections = store.listDraftSections(target.draftId);
        ASSERT_EQ(sections.size(), 1u) << firstAlreadyEqual;
        // The first section is reused, not replaced: its id and its origin erzeugt survive, while
        // its heading is emptied because the text now carries the headings itself. The title stays
        // "Kept" although the text begins with "## One", as it is not a default title.
        EXPECT_EQ(sections[0].id, first.id);
        EXPECT_EQ(sections[0].text, whole);
        EXPECT_EQ(sections[0].heading, "");
        EXPECT_EQ(sections[0].order, 0);
        EXPECT_EQ(sections[0].origin, DraftOrigin::erzeugt);
        EXPECT_EQ(storedDraft(target.draftId, storeA)->title, "Kept");
    }
}

TEST_F(DraftStoreTest, ATextTheStoreRefusesLeavesEverySectionAsItWas) {
    const auto target = newDraft(storeA, std::string("Kept"));
    for (const auto& s : store.listDraftSections(target.draftId)) store.deleteDraftSection(s.id);
    store.upsertDraftSection(section(target.draftId, 0, "One", "first"));
    store.upsertDraftSection(section(target.draftId, 1, "Two", "second"));
    // The trigger is part of the database schema, so it binds the store's own connection as well
    // as this short-lived one. It comes after the setup because it refuses every deletion from the
    // table, including the one in the loop above.
    sql::Db::open(store.dataFolder() / "KnowledgeBase.sqlite")
        .exec(
            "CREATE TRIGGER keep_sections BEFORE DELETE ON kb_draft_sections BEGIN SELECT RAISE(ABORT, 'kept'); "
            "END");

    // Saving this text means rewriting the first section and deleting the second. The trigger
    // refuses the deletion, and the rewrite must be undone with it; otherwise "second" would stand
    // both in the new text and in its old section.
    drafts->replaceContent(target.draftId, "## One\nfirst\n\n## Two\nsecond, changed");
    settle();
    // Neither the new text beside the old sections nor the first section alone.
    const auto sections = store.listDraftSections(target.draftId);
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0].text, "first");
    EXPECT_EQ(sections[1].text, "second");
    // The refused write is told in the debug log, since replaceContent is given no callback here.
    EXPECT_NE(debugText().find("Text not saved: "), std::string::npos) << debugText();
}

TEST_F(DraftStoreTest, ReplaceContentRenamesOnlyDraftsThatStillBearADefaultTitle) {
    KBDocTemplate offer = makeTemplate(storeA, "Offer");
    store.upsertDocTemplate(offer);
    // The template was written to the store directly, past the draft store, so the lists are
    // brought up to date before the cases run.
    drafts->reload(storeA);
    settle();

    struct Case {
        const char* what;
        std::optional<std::string> title;
        bool withTemplate;
        std::string expected;
    };
    // The new title comes from the first line without its heading marks: "## Offer Miller" becomes
    // "Offer Miller". A draft titled "Offer" is renamed only when it was made from the template of
    // that name. The same word typed for a blank draft is the user's own and stays.
    for (const Case& c :
         {Case{"default", std::nullopt, false, "Offer Miller"}, Case{"untitled", std::string(), false, "Offer Miller"},
          // The template's name stands in until the text names the draft, as "New Document" does.
          Case{"named by its template", std::nullopt, true, "Offer Miller"},
          Case{"a template's name typed for a blank draft", std::string("Offer"), false, "Offer"},
          Case{"changed by the user", std::string("My letter"), false, "My letter"}}) {
        const auto target = newDraft(storeA, c.title, c.withTemplate ? std::optional(offer) : std::nullopt);
        drafts->replaceContent(target.draftId, "## Offer Miller\nDear Mr Miller,");
        settle();
        EXPECT_EQ(storedDraft(target.draftId, storeA)->title, c.expected) << c.what;
        // Stays false when the draft is not in the list at all, so a missing entry fails just like
        // a stale title.
        bool listed = false;
        for (const auto& d : drafts->byProject().at(storeA))
            if (d.id == target.draftId) listed = d.title == c.expected;
        EXPECT_TRUE(listed) << c.what << ": the lists show the new title";
    }

    // A store whose lists were never loaded: its draft is not in the cache and keeps its title.
    KBDraft unseen;
    unseen.id = KnowledgeBaseStore::makeUUID();
    unseen.projectId = storeB;
    unseen.title = "New Document";
    store.upsertDraft(unseen);
    drafts->replaceContent(unseen.id, "# Something else");
    settle();
    EXPECT_EQ(storedDraft(unseen.id, storeB)->title, "New Document");
    // The text is saved even though the title is left alone. This draft had no section, so a
    // non-empty text creates one, unlike the empty text in the test above that writes nothing.
    EXPECT_EQ(store.listDraftSections(unseen.id).at(0).text, "# Something else");
}

TEST_F(DraftStoreTest, WritesLandInCallOrder) {
    const auto target = newDraft(storeA, std::string("Order"));
    KBDraftField fact;
    fact.id = KnowledgeBaseStore::makeUUID();
    fact.draftId = target.draftId;
    fact.name = "Customer";
    // Two hundred writes are issued without waiting in between, so any reordering could leave an
    // older value last. The field keeps one id throughout, which makes every save after the first
    // an update of the same row.
    for (int i = 0; i < 100; ++i) {
        drafts->replaceContent(target.draftId, "text " + std::to_string(i));
        fact.value = "value " + std::to_string(i);
        drafts->saveField(fact);
    }
    KBDraftTurn turn;
    turn.id = KnowledgeBaseStore::makeUUID();
    turn.draftId = target.draftId;
    turn.kind = KBDraftTurn::Kind::frage;
    turn.text = "Question";
    turn.createdAt = std::chrono::system_clock::now();
    drafts->saveTurn(turn);
    // Issued right after saveTurn without waiting. Were the two swapped, clearing would find
    // nothing and the turn would remain.
    drafts->clearTurns(target.draftId);
    settle();

    EXPECT_EQ(store.listDraftSections(target.draftId).at(0).text, "text 99");
    const auto fields = store.listDraftFields(target.draftId);
    // One row, not a hundred: saving a field under an id that exists replaces it.
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(fields[0].value, "value 99");
    EXPECT_TRUE(store.listDraftTurns(target.draftId).empty());
}

TEST_F(DraftStoreTest, SaveAndDeleteDraftReloadTheLists) {
    const auto target = newDraft(storeA, std::string("First"));
    std::optional<KBDraft> read;
    drafts->draft(target.draftId, storeA, [&](std::optional<KBDraft> d) { read = d; });
    settle();
    ASSERT_TRUE(read);

    // draft(id:) reads the database: a row written behind the store's back is found.
    KBDraft behind = *read;
    // A copy under a new id, written straight to the database. storeA now has two drafts with
    // otherwise equal values, while the draft store's lists have not been told of the second.
    behind.id = KnowledgeBaseStore::makeUUID();
    store.upsertDraft(behind);
    std::optional<KBDraft> found;
    drafts->draft(behind.id, storeA, [&](std::optional<KBDraft> d) { found = d; });
    settle();
    EXPECT_TRUE(found);

    const Date before = read->modifiedAt;
    read->title = "Renamed";
    drafts->save(*read);
    settle();
    // Two entries, because the reload after a save reads the whole project again and so also picks
    // up the row written directly.
    EXPECT_EQ(drafts->byProject().at(storeA).size(), 2u);
    const auto saved = storedDraft(target.draftId, storeA);
    EXPECT_EQ(saved->title, "Renamed");
    // Not strictly later, as two clock readings can be equal.
    EXPECT_GE(saved->modifiedAt, before);
    EXPECT_EQ(drafts->byProject().at(storeA).front().id, target.draftId) << "latest change first";

    int emitted = 0;
    // Counts signals for storeA only. The handler refers to a local variable, so it is
    // disconnected before the test ends.
    const auto connection = drafts->byProjectChanged.connect([&](const std::string& id) { emitted += id == storeA; });
    drafts->deleteDraft(target.draftId, storeA);
    settle();
    drafts->byProjectChanged.disconnect(connection);
    // One deletion gives exactly one change signal, after which the draft's sections are gone with
    // it and the other draft is still listed.
    EXPECT_EQ(emitted, 1);
    EXPECT_FALSE(storedDraft(target.draftId, storeA));
    EXPECT_TRUE(store.listDraftSections(target.draftId).empty());
    EXPECT_EQ(drafts->byProject().at(storeA).size(), 1u);
}

TEST_F(DraftStoreTest, CreateFieldsWritesEachFromOrderZero) {
    const auto target = newDraft(storeA, std::string("Facts"));
    KBTemplateField customer = KBTemplateField::named("Customer");
    customer.defaultAnswer = "Miller";
    const KBTemplateField date = KBTemplateField::named("Date");
    std::vector<KBDraftField> made;
    // The order of a field is its position in the list passed in: "Customer" gets 0 and "Date"
    // gets 1.
    drafts->createFields({customer, date}, target.draftId, [&](std::vector<KBDraftField> f) { made = f; });
    settle();
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0].order, 0);
    EXPECT_EQ(made[1].order, 1);
    // Whole values are compared, so the fields handed to the callback must be the ones stored, ids
    // included, and the store must list them by order.
    EXPECT_EQ(store.listDraftFields(target.draftId), made);

    drafts->deleteField(made[0]);
    settle();
    EXPECT_EQ(store.listDraftFields(target.draftId).size(), 1u);

    // An empty list still has to answer. The optional tells an empty result from a callback that
    // never came.
    std::optional<std::vector<KBDraftField>> none;
    drafts->createFields({}, target.draftId, [&](std::vector<KBDraftField> f) { none = f; });
    settle();
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST_F(DraftStoreTest, TemplatesAreReportedReloadedAndLookedUpFromTheLists) {
    KBDocTemplate offer = makeTemplate(storeA, "Offer");
    // docTemplate answers from the loaded lists and gives none for a project that has not been
    // loaded, instead of failing.
    EXPECT_FALSE(drafts->docTemplate(offer.id, storeA)) << "a store never reloaded";

    drafts->saveTemplate(offer);
    settle();
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].kind, CloudSyncService::PendingChange::Kind::docTemplate);
    // The report names the record by the template's id, so a later deletion refers to the same
    // record.
    EXPECT_EQ(reported[0].recordName, offer.id);
    EXPECT_FALSE(reported[0].deleted);
    ASSERT_TRUE(drafts->docTemplate(offer.id, storeA));
    EXPECT_EQ(drafts->docTemplate(offer.id, storeA)->name, "Offer");
    // A draft without a template passes nullopt here, and a template is found only under its own
    // project.
    EXPECT_FALSE(drafts->docTemplate(std::nullopt, storeA));
    EXPECT_FALSE(drafts->docTemplate(offer.id, storeB));

    // A save while the caller applies remote changes writes without a report.
    offer.name = "Offer (remote)";
    {
        RequestContext remote;
        remote.applyingRemoteTask = true;
        // The binding ends with this block, before settle() waits for the write. The flag must
        // therefore be taken when saveTemplate is called: read later, it would be gone and the
        // remote change would be reported back to the cloud.
        RequestContext::Binding binding(remote);
        drafts->saveTemplate(offer);
    }
    settle();
    // Still the one report from the first save, while the new name has reached the database.
    EXPECT_EQ(reported.size(), 1u);
    EXPECT_EQ(store.listDocTemplates(storeA).at(0).name, "Offer (remote)");

    // Deleting clears the link of the drafts made from it; they stay.
    const auto target = newDraft(storeA, std::nullopt, offer);
    drafts->deleteTemplate(offer);
    settle();
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_TRUE(reported[1].deleted);
    // The project keeps its entry with an empty list, so at() does not throw.
    EXPECT_TRUE(drafts->templatesByProject().at(storeA).empty());
    const auto draft = storedDraft(target.draftId, storeA);
    ASSERT_TRUE(draft);
    EXPECT_FALSE(draft->templateId);
}

TEST_F(DraftStoreTest, TemplateDeleteInALockedVaultLogsAndStillReloads) {
    store.encryptProjectData(storeB, VaultKeyBundle{}, SymmetricKey(Data(32, 7)));
    KBDocTemplate secret = makeTemplate(storeB, "Secret");
    // Stored while the key is still set; once it is taken away on the next line, the vault refuses
    // writes.
    store.upsertDocTemplate(secret);
    store.setVaultKey(std::nullopt, storeB);

    int reloads = 0;
    const auto connection =
        drafts->templatesByProjectChanged.connect([&](const std::string& id) { reloads += id == storeB; });
    drafts->deleteTemplate(secret);
    settle();
    drafts->templatesByProjectChanged.disconnect(connection);
    EXPECT_NE(debugText().find("Template not deleted: Document store error: This vault is locked."), std::string::npos)
        << debugText();
    // The lists are reloaded even though the deletion was refused, unlike after a failed newDraft.
    // They then show what the database really holds.
    EXPECT_EQ(reloads, 1);
    // No deletion may be reported for a template that is still stored, or the cloud copy would be
    // removed while the local one stays.
    EXPECT_TRUE(reported.empty());
}

TEST_F(DraftStoreTest, TemplateFromDocumentNeedsFortyOneCharacters) {
    KBDocument shortDoc;
    shortDoc.id = "short";
    shortDoc.projectId = storeA;
    shortDoc.filename = "short.pdf";
    // Sits just below the limit and shows that characters are counted, not bytes: the last two
    // bytes are one UTF-8 character, so a byte count of 41 would let this text through.
    documentTexts["short"] = std::string(39, 'x') + "\xC3\xA4";  // 40 characters, 41 bytes
    std::optional<std::optional<KBDocTemplate>> none;
    drafts->templateFromDocument(shortDoc, [&](std::optional<KBDocTemplate> t) { none = t; });
    settle();
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    EXPECT_NE(debugText().find("Vorlage: zu wenig Text in short.pdf"), std::string::npos);
    EXPECT_TRUE(store.listDocTemplates(storeA).empty());

    KBDocument longDoc = shortDoc;
    longDoc.id = "long";
    longDoc.filename = "offer.pdf";
    // One more x makes 41 characters (42 bytes), the shortest text that is accepted.
    documentTexts["long"] = std::string(40, 'x') + "\xC3\xA4";
    std::optional<KBDocTemplate> made;
    drafts->templateFromDocument(longDoc, [&](std::optional<KBDocTemplate> t) { made = t; });
    settle();
    ASSERT_TRUE(made);
    EXPECT_EQ(made->projectId, storeA);
    ASSERT_EQ(store.listDocTemplates(storeA).size(), 1u);
    // The single report belongs to the second document; the one with too little text left neither
    // a row nor a report.
    EXPECT_EQ(reported.size(), 1u);
    EXPECT_TRUE(drafts->docTemplate(made->id, storeA));
}

// A template whose write was refused is none: the window would otherwise name it as made.
TEST_F(DraftStoreTest, ATemplateFromADocumentTheStoreRefusesIsNoneAndToldWhy) {
    store.encryptProjectData(storeB, VaultKeyBundle{}, SymmetricKey(Data(32, 7)));
    store.setVaultKey(std::nullopt, storeB);
    KBDocument doc;
    doc.id = "long";
    doc.projectId = storeB;
    doc.filename = "offer.pdf";
    // Sixty characters are well above the minimum length, so the refusal can only come from the
    // locked vault.
    documentTexts["long"] = std::string(60, 'x');
    std::optional<std::optional<KBDocTemplate>> made;
    std::vector<std::string> told;
    // The second callback receives the reason as a sentence fit to show, and it does not replace
    // the first: the result callback still runs and answers none, so a caller waiting for it is
    // not left hanging.
    drafts->templateFromDocument(
        doc, [&](std::optional<KBDocTemplate> t) { made = t; },
        [&](const DraftStore::Refusal& why) { told.push_back(why.sentence()); });
    settle();
    ASSERT_TRUE(made);
    EXPECT_FALSE(*made);
    EXPECT_EQ(told,
              std::vector<std::string>{"The template was not saved: Document store error: This vault is locked."});
    // A refused write is not reported, so the cloud never hears of a template that was not stored.
    EXPECT_TRUE(reported.empty());
}

TEST_F(DraftStoreTest, DocumentNamesOfOneStore) {
    store.addDocument("d1", storeA, kelvane::testing::storedName("one.pdf"), KBSourceType::document, 10, "m",
                      std::nullopt, std::nullopt, dateFromSeconds(100));
    store.addDocument("d2", storeB, kelvane::testing::storedName("two.pdf"), KBSourceType::document, 10, "m",
                      std::nullopt, std::nullopt, dateFromSeconds(100));
    struct Case {
        std::vector<std::string> ids;
        std::map<std::string, std::string> expected;
    };
    // Ids that belong to another project or to no document are left out without an error: of "d1",
    // "d2" and "missing", only "d1" is in storeA. An empty list of ids still gets its answer, an
    // empty map.
    for (const Case& c : {Case{{}, {}}, Case{{"d1", "d2", "missing"}, {{"d1", "one.pdf"}}}}) {
        std::optional<std::map<std::string, std::string>> names;
        drafts->documentNames(c.ids, storeA, [&](std::map<std::string, std::string> n) { names = n; });
        settle();
        ASSERT_TRUE(names);
        EXPECT_EQ(*names, c.expected);
    }
}

}  // namespace
}  // namespace kelvane::testing
