// Removals that change more than one table: refused at their last step, they leave every
// row as it was, never a half-removed draft, to-do, search, template or folder.
#include "tests/KelvaneCore/store/StoreTestSupport.h"
#include "tests/support/StoredNames.h"

#include <functional>

#include <gtest/gtest.h>

namespace kelvane::testing {
namespace {

// Runs one scenario for each kind of removal that touches a second table, and lets a trigger abort
// it at the final delete. The rows are laid down by raw SQL, the removal goes through the store,
// and a query then compares the state with the one before. A removal passes only if its steps
// share one transaction, because the work done ahead of the refused delete has to be undone.
const std::string storeA = "A0000000-0000-4000-8000-000000000001";

TEST(RemovalsTest, ARemovalRefusedAtItsLastStepLeavesEveryRowAsItWas) {
    struct Case {
        std::string name;
        std::string rows;     // what is there before
        // The order inside the removal matters here. If the trigger sat on a table deleted first,
        // nothing would have changed yet and the check would pass even without a rollback.
        std::string refused;  // the table whose row the removal takes last
        std::function<void(KnowledgeBaseStore&)> remove;
        // The query returns one text with two parts, the main row count and the dependent state.
        // For the draft, a removal without rollback would read \"1,0\" instead of \"1,1\". Where a
        // reference is checked, a cleared one is NULL, and joining NULL with || makes the whole
        // result NULL, which also differs from \"1,q\".
        std::string check;  // what must still read as before
        std::string before;
    };
    const std::vector<Case> cases = {
        {"a draft with its section",
         "INSERT INTO kb_drafts (id, project_id, title, created_at, modified_at) VALUES ('d', '" + storeA +
             "', 'Letter', 1, 1);"
             "INSERT INTO kb_draft_sections (id, draft_id, modified_at) VALUES ('s', 'd', 1);",
         "kb_drafts", [](KnowledgeBaseStore& s) { s.deleteDraft("d"); },
         "SELECT (SELECT count(*) FROM kb_drafts) || ',' || (SELECT count(*) FROM kb_draft_sections)", "1,1"},
        {"a to-do with its tag",
         "INSERT INTO kb_todo_lists (id, project_id, name, created_at) VALUES ('l', '" + storeA +
             "', 'Move', 1);"
             "INSERT INTO kb_todos (id, list_id, project_id, title, created_at, modified_at) VALUES ('t', 'l', '" +
             storeA +
             "', 'Boxes', 1, 1);"
             "INSERT INTO tags (id, name) VALUES ('g', 'Home');"
             "INSERT INTO kb_todo_tags (todo_id, tag_id) VALUES ('t', 'g');",
         "kb_todos", [](KnowledgeBaseStore& s) { s.deleteTodo("t"); },
         "SELECT (SELECT count(*) FROM kb_todos) || ',' || (SELECT count(*) FROM kb_todo_tags)", "1,1"},
        {"a to-do list with its to-do",
         "INSERT INTO kb_todo_lists (id, project_id, name, created_at) VALUES ('l', '" + storeA +
             "', 'Move', 1);"
             "INSERT INTO kb_todos (id, list_id, project_id, title, created_at, modified_at) VALUES ('t', 'l', '" +
             storeA + "', 'Boxes', 1, 1);",
         "kb_todo_lists", [](KnowledgeBaseStore& s) { s.deleteTodoList("l"); },
         "SELECT (SELECT count(*) FROM kb_todo_lists) || ',' || (SELECT count(*) FROM kb_todos)", "1,1"},
        {"a smart search a chat uses",
         "INSERT INTO kb_smart_searches (id, project_id, name, query, created_at) VALUES ('q', '" + storeA +
             "', 'Rent', 'rent', 1);"
             "INSERT INTO chat_sessions (id, title, created_at, updated_at, project_id, smart_search_id) VALUES "
             "('c', 'Chat', 1, 1, '" +
             storeA + "', 'q');",
         "kb_smart_searches", [](KnowledgeBaseStore& s) { s.deleteSmartSearch("q"); },
         "SELECT (SELECT count(*) FROM kb_smart_searches) || ',' || (SELECT smart_search_id FROM chat_sessions)",
         "1,q"},
        {"a template a draft follows",
         "INSERT INTO kb_doc_templates (id, project_id, name, created_at, modified_at) VALUES ('p', '" + storeA +
             "', 'Notice', 1, 1);"
             "INSERT INTO kb_drafts (id, project_id, title, created_at, modified_at, template_id) VALUES ('d', '" +
             storeA + "', 'Letter', 1, 1, 'p');",
         "kb_doc_templates", [](KnowledgeBaseStore& s) { s.deleteDocTemplate("p"); },
         "SELECT (SELECT count(*) FROM kb_doc_templates) || ',' || (SELECT template_id FROM kb_drafts)", "1,p"},
        {"a folder holding a document",
         "INSERT INTO kb_folders (id, project_id, name, created_at) VALUES ('f', '" + storeA +
             "', 'Leases', 1);"
             "UPDATE kb_documents SET folder_id = 'f';",
         "kb_folders", [](KnowledgeBaseStore& s) { s.deleteFolder("f"); },
         "SELECT (SELECT count(*) FROM kb_folders) || ',' || (SELECT folder_id FROM kb_documents)", "1,f"},
    };
    for (const auto& c : cases) {
        // A new database for each case is required: the cases reuse ids such as 'd', 't' and 'l',
        // and the trigger has the same name each time.
        StoreFixture f;
        f.store->createProject(storeA, kelvane::testing::storeName("A"));
        // This is the only document in the file, which is why the folder case can set folder_id
        // without a WHERE clause.
        f.store->addDocument("doc", storeA, kelvane::testing::storedName("lease.pdf"), KBSourceType::document, 5, "m",
                             std::nullopt, std::nullopt, dateFromSeconds(1));
        RawDb db(f.file());
        // A mistake in the setup SQL must stop the test here; otherwise the removal could fail, or
        // the check differ, for an unrelated reason.
        ASSERT_EQ(db.exec(c.rows), SQLITE_OK) << c.name << ": " << sqlite3_errmsg(db.handle);
        // The trigger is not a TEMP one, so it belongs to the database file and also fires for
        // deletes made on the store's own connection.
        ASSERT_EQ(db.exec("CREATE TRIGGER refuse BEFORE DELETE ON " + c.refused +
                          " BEGIN SELECT RAISE(ABORT, 'refused'); END;"),
                  SQLITE_OK)
            << c.name;
        // The refusal has to reach the caller as an error; a removal that swallowed it would look
        // successful while the rows are still there.
        EXPECT_THROW(c.remove(*f.store), KBStoreError) << c.name;
        EXPECT_EQ(db.rows(c.check), c.before) << c.name;
    }
}

}  // namespace
}  // namespace kelvane::testing
