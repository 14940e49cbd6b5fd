// Drafts with their parts, templates and to-dos on real database files.
#include "tests/KelvaneCore/store/VaultTestSupport.h"
#include "tests/support/StoredNames.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kelvane::testing {
namespace {

// The tests keep this project in the main database file, while the vault project next to it is
// encrypted during setup and has its rows in a separate file under vaults.
const std::string storeA = "A0000000-0000-4000-8000-000000000001";
const std::string vaultB = "B0000000-0000-4000-8000-000000000002";

// Both projects exist before a test body runs. The vault is encrypted with its key still held, so
// writes to it succeed until a test calls setVaultKey with std::nullopt.
struct DraftsTest : ::testing::Test, StoreFixture {
    void SetUp() override {
        store->createProject(storeA, kelvane::testing::storeName("A"));
        store->createProject(vaultB, kelvane::testing::storeName("B"));
        store->encryptProjectData(vaultB, VaultKeyBundle{}, testKey());
    }
    // The pinned list contains an empty id on purpose, and tone and status differ from the values
    // the reader falls back to, so a lost or replaced value shows up in a comparison. The created
    // time is fixed at 1; callers vary the modified time to set which draft is newer.
    static KBDraft draft(const std::string& id, const std::string& project, double modified) {
        return {id,
                project,
                "Titel",
                "Brief",
                std::nullopt,
                std::nullopt,
                "Aufgabe",
                DraftTone::freundlich,
                true,
                {"a", "", "b"},
                DraftStatus::endgueltig,
                dateFromSeconds(1),
                dateFromSeconds(modified)};
    }
    // The field name and position are constant, so fields of several drafts compete for the same
    // name in a lookup by name.
    static KBDraftField field(const std::string& id, const std::string& draftId, const std::string& value,
                              bool suggested = false) {
        return {id, draftId, 0, "Name", value, KBFieldType::string, suggested, std::nullopt, std::nullopt};
    }
};

TEST_F(DraftsTest, DraftsAndTheirPartsRoundTrip) {
    store->upsertDraft(draft("d1", storeA, 10));
    auto listed = store->listDrafts(storeA);
    ASSERT_EQ(listed.size(), 1u);
    // The empty id is dropped: {"a", "", "b"} comes back as {"a", "b"}, and the column holds the
    // remaining ids joined by a newline.
    EXPECT_EQ(listed[0].pinnedDocIds, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(listed[0].status, DraftStatus::endgueltig);
    EXPECT_EQ(RawDb(file()).rows("SELECT pinned_doc_ids FROM kb_drafts"), "a\nb");

    // The section and the turn below carry non-empty values in their optional and text columns, so
    // the comparison of whole sections also covers those columns.
    KBDraftSection section{"s1",
                           "d1",
                           0,
                           "Kopf",
                           "Text",
                           {"doc"},
                           DraftOrigin::vonHand,
                           DraftSectionState::leer,
                           std::string("alt"),
                           dateFromSeconds(5)};
    store->upsertDraftSection(section);
    KBDraftTurn turn{"t1",
                     "d1",
                     0,
                     KBDraftTurn::Kind::vorschlag,
                     "x",
                     {"Quelle"},
                     3,
                     4,
                     "vor",
                     "nach",
                     KBDraftTurn::Outcome::verschoben,
                     dateFromSeconds(7)};
    store->upsertDraftTurn(turn);
    // Writing the same id again updates the row instead of adding one. The text becomes "y", but
    // the creation time stays at the first value, 7, although 99 was passed.
    KBDraftTurn later = turn;
    later.createdAt = dateFromSeconds(99);
    later.text = "y";
    store->upsertDraftTurn(later);
    store->upsertDraftField(field("f1", "d1", "Ada"));
    EXPECT_EQ(store->listDraftSections("d1"), std::vector<KBDraftSection>{section});
    auto turns = store->listDraftTurns("d1");
    ASSERT_EQ(turns.size(), 1u);
    EXPECT_EQ(turns[0].text, "y");
    EXPECT_EQ(turns[0].createdAt, dateFromSeconds(7));
    EXPECT_EQ(store->listDraftFields("d1"), std::vector<KBDraftField>{field("f1", "d1", "Ada")});

    // These raw updates store words the enums do not accept in that column. Reading must not
    // throw; it falls back per column: status to inArbeit, tone to sachlich, section state to
    // fertig and turn kind to antwort. Note that 'fertig' is a section state here, not a draft
    // status.
    RawDb(file()).exec("UPDATE kb_drafts SET status = 'fertig', tone = 'laut'");
    RawDb(file()).exec("UPDATE kb_draft_sections SET state = ''");
    RawDb(file()).exec("UPDATE kb_draft_turns SET kind = ''");
    EXPECT_EQ(store->listDrafts(storeA)[0].status, DraftStatus::inArbeit);
    EXPECT_EQ(store->listDrafts(storeA)[0].tone, DraftTone::sachlich);
    EXPECT_EQ(store->listDraftSections("d1")[0].state, DraftSectionState::fertig);
    EXPECT_EQ(store->listDraftTurns("d1")[0].kind, KBDraftTurn::Kind::antwort);

    // Results are kept as JSON in a column of the draft row, so they are addressed by draft and
    // project together. The whole list is compared after the round trip, including the optional
    // note and the time.
    std::vector<KBChecklistResult> results{{"c1", "Datum", KBChecklistResult::Outcome::failed, std::string("fehlt"),
                                            true, dateFromSeconds(1'000'000'000)}};
    store->setChecklistResults(results, "d1", storeA);
    EXPECT_EQ(store->checklistResults("d1", storeA), results);
    // An empty list is written as empty text, not as "[]". Text that does not parse as JSON also
    // reads back as no results, without an exception.
    store->setChecklistResults({}, "d1", storeA);
    EXPECT_EQ(RawDb(file()).rows("SELECT checks_json FROM kb_drafts"), "");
    RawDb(file()).exec("UPDATE kb_drafts SET checks_json = 'kaputt'");
    EXPECT_TRUE(store->checklistResults("d1", storeA).empty());

    // Clearing the turns leaves the sections in place, while deleting the draft takes its sections
    // and fields with it. The three counts are added up because the sum can be zero just when all
    // of them are.
    store->clearDraftTurns("d1");
    EXPECT_TRUE(store->listDraftTurns("d1").empty());
    EXPECT_EQ(store->listDraftSections("d1").size(), 1u);
    store->deleteDraft("d1");
    EXPECT_EQ(RawDb(file()).rows("SELECT (SELECT count(*) FROM kb_draft_sections) + (SELECT count(*) FROM "
                                 "kb_draft_fields) + (SELECT count(*) FROM kb_drafts)"),
              "0");
}

// The drafts are modified at 1, 2 and 3. The newest holds a mere suggestion and the middle one
// just spaces, so the lookup has to go back to the oldest.
TEST_F(DraftsTest, LastFieldValueSkipsBlankAndSuggestedValues) {
    store->upsertDraft(draft("old", storeA, 1));
    store->upsertDraft(draft("new", storeA, 2));
    store->upsertDraft(draft("newest", storeA, 3));
    store->upsertDraftField(field("f1", "old", " Ada "));
    store->upsertDraftField(field("f2", "new", "   "));
    store->upsertDraftField(field("f3", "newest", "Vorschlag", true));
    // The value comes back with its surrounding spaces; blankness decides whether it counts, but
    // it is not trimmed. The field name is matched with its case, so "name" finds nothing.
    EXPECT_EQ(store->lastDraftFieldValue("Name", storeA), std::optional<std::string>(" Ada "));
    EXPECT_EQ(store->lastDraftFieldValue("name", storeA), std::nullopt);
    // A vault store's drafts are searched in its own database.
    store->upsertDraft(draft("v", vaultB, 1));
    // The field names its draft but no project, so the store has to work out from the draft id
    // which database to write to.
    store->upsertDraftField(field("vf", "v", "Geheim"));
    EXPECT_EQ(store->lastDraftFieldValue("Name", vaultB), std::optional<std::string>("Geheim"));
}

// Sections, turns and fields carry a draft id and no project id. Once the vault is locked its
// drafts cannot be looked up, and the store must then refuse the write instead of falling back to
// the main file, where the text would be readable.
TEST_F(DraftsTest, PartsOfALockedVaultsDraftNeverLandInMain) {
    store->upsertDraft(draft("v", vaultB, 1));
    store->upsertDraftSection(
        {"s", "v", 0, "", "im Tresor", {}, DraftOrigin::erzeugt, DraftSectionState::fertig, std::nullopt, {}});
    // Reading the vault file directly shows that the section went there while the vault was open.
    // The refusals further down are therefore due to the lock alone.
    EXPECT_EQ(RawDb(folder / "vaults" / (vaultB + ".sqlite"), testVaultKey).rows("SELECT text FROM kb_draft_sections"),
              "im Tresor");
    store->setVaultKey(std::nullopt, vaultB);
    // ADD_FAILURE does not throw, so a write that goes through is reported and the remaining cases
    // still run. An exception of another type is not caught here and fails the test.
    auto expectLocked = [](const std::function<void()>& write) {
        try {
            write();
            ADD_FAILURE() << "written while the vault is locked";
        } catch (const KBStoreError& e) {
            EXPECT_STREQ(e.what(), "Document store error: This vault is locked.");
        }
    };
    expectLocked([&] {
        store->upsertDraftSection(
            {"s2", "v", 1, "", "Klartext", {}, DraftOrigin::erzeugt, DraftSectionState::fertig, std::nullopt, {}});
    });
    expectLocked([&] {
        store->upsertDraftTurn(
            {"t", "v", 0, KBDraftTurn::Kind::frage, "Klartext", {}, 0, 0, "", "", KBDraftTurn::Outcome::offen, {}});
    });
    expectLocked([&] { store->upsertDraftField(field("f", "v", "Klartext")); });
    // Unlike the parts above, a draft names its project itself, so this covers the refusal by
    // project id.
    expectLocked([&] { store->upsertDraft(draft("v2", vaultB, 1)); });
    // The main file is read directly, since going through the store could hide rows that had
    // landed in the wrong place.
    EXPECT_EQ(RawDb(file()).rows("SELECT (SELECT count(*) FROM kb_draft_sections) + (SELECT count(*) FROM "
                                 "kb_draft_turns) + (SELECT count(*) FROM kb_draft_fields)"),
              "0");
    // Reading behaves differently from writing: a locked vault yields empty lists and no
    // exception.
    EXPECT_TRUE(store->listDraftSections("v").empty());
    EXPECT_TRUE(store->listDrafts(vaultB).empty());
}

TEST_F(DraftsTest, Templates) {
    // The first field sets the optional texts and a type of its own, while the second is built
    // from a name alone, so both shapes go through the round trip.
    KBDocTemplate t{"t1",
                    storeA,
                    "Brief",
                    "letter",
                    "Anrede\nText",
                    DraftTone::bestimmt,
                    true,
                    {{"Empfänger", KBFieldType::contact, std::string("Wer?"), std::string("An wen?"), std::nullopt},
                     KBTemplateField::named("Datum")},
                    {{"c1", "Datum nennen", std::string("2024")}},
                    2,
                    dateFromSeconds(1),
                    dateFromSeconds(2)};
    store->upsertDocTemplate(t);
    // Both templates have position 2, and "Angebot" is stored after "Brief" but must be listed
    // before it, so insertion order cannot pass for the right order.
    store->upsertDocTemplate({"t0",
                              storeA,
                              "Angebot",
                              "",
                              "",
                              DraftTone::sachlich,
                              false,
                              {},
                              {},
                              2,
                              dateFromSeconds(1),
                              dateFromSeconds(1)});
    auto list = store->listDocTemplates(storeA);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "Angebot");  // same position: by name
    EXPECT_EQ(list[1], t);
    // With no fields and no checklist, field_names is empty text whereas checklist_json is an
    // empty JSON array.
    EXPECT_EQ(RawDb(file()).rows("SELECT field_names, checklist_json FROM kb_doc_templates WHERE id = 't0'"), "|[]");

    // The type "rating" is unknown. One bad entry discards the whole JSON list, including the
    // valid field "A", and the names in field_names are used instead. The fields then come back as
    // bare names, without the type and texts they had.
    RawDb(file()).exec(
        "UPDATE kb_doc_templates SET fields_json = '[{\"name\":\"A\",\"type\":\"string\"},{\"name\":"
        "\"B\",\"type\":\"rating\"}]', checklist_json = 'kaputt' WHERE id = 't1'");
    auto fallback = store->listDocTemplates(storeA)[1];
    EXPECT_EQ(fallback.fields,
              (std::vector<KBTemplateField>{KBTemplateField::named("Empfänger"), KBTemplateField::named("Datum")}));
    EXPECT_TRUE(fallback.checklist.empty());
    // An empty JSON list leads to the same fallback, and the blank line between x and y does not
    // produce a field.
    EXPECT_EQ(KnowledgeBaseStore::templateFields("[]", "x\n\ny"),
              (std::vector<KBTemplateField>{KBTemplateField::named("x"), KBTemplateField::named("y")}));

    // The draft refers to template t1. Deleting the template must leave the draft in place and
    // just clear that reference.
    store->upsertDraft({"d",
                        storeA,
                        "T",
                        "",
                        std::nullopt,
                        std::string("t1"),
                        "",
                        DraftTone::sachlich,
                        false,
                        {},
                        DraftStatus::inArbeit,
                        dateFromSeconds(1),
                        dateFromSeconds(1)});
    store->deleteDocTemplate("t1");
    EXPECT_EQ(store->listDrafts(storeA)[0].templateId, std::nullopt);
    EXPECT_EQ(store->listDocTemplates(storeA).size(), 1u);
}

TEST_F(DraftsTest, ATemplateOfALockedVaultIsNotDeletedAndTheDeleteSaysSo) {
    // Position and dates are left at zero or default because this test depends on nothing but the
    // id and the project.
    auto docTemplate = [](const std::string& id, const std::string& project) {
        return KBDocTemplate{id, project, "Vorlage", "", "", DraftTone::sachlich, false, {}, {}, 0, {}, {}};
    };
    store->upsertDocTemplate(docTemplate("tv", vaultB));
    store->upsertDocTemplate(docTemplate("tm", storeA));
    store->setVaultKey(std::nullopt, vaultB);
    try {
        // The delete is given an id and no project. The main file does not hold "tv" and the
        // locked vault cannot be searched, so the store throws instead of silently doing nothing.
        store->deleteDocTemplate("tv");
        ADD_FAILURE() << "deleted while the vault is locked";
    } catch (const KBStoreError& e) {
        EXPECT_STREQ(e.what(), "Document store error: This vault is locked.");
    }
    // What main holds is deleted all the same.
    store->deleteDocTemplate("tm");
    // The vault is still locked at this point, so a locked vault does not block deletes of
    // templates that the main file holds.
    EXPECT_TRUE(store->listDocTemplates(storeA).empty());

    // With the key back, the template is still there, which shows that the refused delete changed
    // nothing. The same call now succeeds.
    store->setVaultKey(testKey(), vaultB);
    ASSERT_EQ(store->listDocTemplates(vaultB).size(), 1u);
    store->deleteDocTemplate("tv");
    EXPECT_TRUE(store->listDocTemplates(vaultB).empty());
}

TEST_F(DraftsTest, TodoListsAndTodos) {
    // Both lists share position 0 and the same creation time, and l2 is stored first. Listing l1
    // first therefore cannot come from insertion order.
    store->upsertTodoList({"l2", storeA, "Zweite", 0, dateFromSeconds(1)});
    store->upsertTodoList({"l1", storeA, "Erste", 0, dateFromSeconds(1)});
    auto lists = store->listTodoLists(storeA);
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists[0].id, "l1");

    KBTag a = store->createTag(kelvane::testing::tagName("a"), std::nullopt);
    KBTag b = store->createTag(kelvane::testing::tagName("b"), std::nullopt);
    // The tag list names the first tag twice. Storing it must give two links, not three and not an
    // error; the set comparison and the size check below test this together, since a set alone
    // would hide a duplicate.
    KBTodo open{"t1",
                "l1",
                storeA,
                "offen",
                std::nullopt,
                std::nullopt,
                false,
                std::nullopt,
                std::nullopt,
                std::nullopt,
                std::nullopt,
                {a.id, a.id, b.id},
                2,
                dateFromSeconds(1),
                dateFromSeconds(1)};
    // The finished to-do has position 0 and the open one position 2, yet the open one must be
    // listed first: being done outweighs the position.
    KBTodo done = open;
    done.id = "t2";
    done.done = true;
    done.position = 0;
    done.tagIds = {};
    store->upsertTodo(open);
    store->upsertTodo(done);
    auto todos = store->listTodos("l1", storeA);
    ASSERT_EQ(todos.size(), 2u);
    EXPECT_EQ(todos[0].id, "t1");
    EXPECT_EQ(std::set<std::string>(todos[0].tagIds.begin(), todos[0].tagIds.end()),
              (std::set<std::string>{a.id, b.id}));
    EXPECT_EQ(todos[0].tagIds.size(), 2u);
    // The list holds two to-dos, but just the open one is counted.
    EXPECT_EQ(store->openTodoCounts(storeA), (std::map<std::string, std::int64_t>{{"l1", 1}}));

    // An update replaces the tag links, so an empty list removes them all. The creation time stays
    // at 1 although 50 is passed.
    KBTodo changed = open;
    changed.tagIds = {};
    changed.createdAt = dateFromSeconds(50);
    changed.projectId = storeA;
    store->upsertTodo(changed);
    todos = store->listTodos("l1", storeA);
    EXPECT_TRUE(todos[0].tagIds.empty());
    EXPECT_EQ(todos[0].createdAt, dateFromSeconds(1));

    // This puts the tag links back. Without them the check for zero rows in kb_todo_tags would
    // hold even if deleting the list left links behind.
    store->upsertTodo(open);
    EXPECT_EQ(store->deleteTodoList("l1"), (std::vector<std::string>{"t1", "t2"}));
    EXPECT_EQ(RawDb(file()).rows("SELECT count(*) FROM kb_todo_tags"), "0");
    // Deleting an id that does not exist is a quiet no-op.
    EXPECT_NO_THROW(store->deleteTodo("ghost"));
}

// A checklist result's time comes back from stored JSON; one past what the clock holds is
// refused, never wrapped.
TEST(ChecklistResultJSON, ACheckTimePastTheClockIsRefused) {
    // 8e9 seconds still fits and 8.3e9 does not, so the upper limit lies between them; -1e11
    // covers the other end. Converting an out-of-range value without a check could give a wrong
    // date or undefined behaviour.
    nlohmann::json j = {{"id", "c"}, {"text", "t"}, {"outcome", "passed"}, {"mechanical", true}, {"checkedAt", 8e9}};
    EXPECT_NO_THROW((void)j.get<KBChecklistResult>());
    for (double seconds : {8.3e9, -1e11}) {
        j["checkedAt"] = seconds;
        EXPECT_THROW((void)j.get<KBChecklistResult>(), std::invalid_argument) << seconds;
    }
}

}  // namespace
}  // namespace kelvane::testing
