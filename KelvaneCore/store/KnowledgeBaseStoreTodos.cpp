// To-do lists and to-dos of a store, with the to-dos' tag links; all in the database
// that holds the store.
#include "KelvaneCore/store/KnowledgeBaseStore.h"

namespace kelvane {
namespace {

// Reads, saves and deletes to-do lists, to-dos and their tag links. Each store method takes the
// mutex and opens the store if needed before it prepares any SQL. Reads that know their project go
// through scoped and saves through writeProject; the two deletions get only an id, so they first
// locate the connection whose database holds the row. Dates are stored as seconds since 1970, and
// the two helpers here convert the optional ones in either direction.
std::optional<double> seconds(const std::optional<Date>& date) {
    if (!date) return std::nullopt;
    return secondsSince1970(*date);
}

// NULL means no date, while a stored 0 is a real date, the start of 1970.
std::optional<Date> optDate(const sql::Statement& st, int column) {
    if (auto s = st.optReal(column)) return dateFromSeconds(*s);
    return std::nullopt;
}

}  // namespace

std::vector<KBTodoList> KnowledgeBaseStore::listTodoLists(const std::string& projectId) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    return scoped(projectId, [&] {
        auto st = prepare(
            "SELECT id, name, position, created_at FROM kb_todo_lists WHERE project_id = ? ORDER BY position, name");
        // Parameters are numbered from 1, but the result columns read below are numbered from 0.
        st.bind(1, projectId);
        std::vector<KBTodoList> lists;
        while (st.step())
            lists.push_back({st.text(0), projectId, st.text(1), st.int64(2), dateFromSeconds(st.real(3))});
        return lists;
    });
}

// Saving over an existing id changes just the name and position; the stored project and creation
// time stay, whatever the argument carries.
void KnowledgeBaseStore::upsertTodoList(const KBTodoList& list) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    writeProject(list.projectId, [&] {
        auto st = prepare(
            "INSERT INTO kb_todo_lists (id, project_id, name, position, created_at) VALUES (?, ?, ?, ?, ?)\n"
            "ON CONFLICT(id) DO UPDATE SET name = excluded.name, position = excluded.position");
        st.bindAll(list.id, list.projectId, list.name, list.position, secondsSince1970(list.createdAt));
        stepDone(st);
    });
}

// Returns the ids of the to-dos that went with the list. An id found nowhere falls back to the
// main database, where the statements match nothing and the result is empty.
std::vector<std::string> KnowledgeBaseStore::deleteTodoList(const std::string& id) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    return removing([&] {
        return on(locate("kb_todo_lists", "id", id).value_or(Connection::main()), [&] {
            std::vector<std::string> todoIds;
            inSavepoint([&] {
                // Starting from empty keeps ids from being listed twice should this body run
                // again.
                todoIds.clear();
                auto st = prepare("SELECT id FROM kb_todos WHERE list_id = ?");
                st.bind(1, id);
                while (st.step()) todoIds.push_back(st.text(0));
                // The order matters: the tag links are found through the list's to-dos, so
                // deleting the to-dos first would leave that subquery empty and the links
                // orphaned.
                for (const char* sql :
                     {"DELETE FROM kb_todo_tags WHERE todo_id IN (SELECT id FROM kb_todos WHERE list_id = ?)",
                      "DELETE FROM kb_todos WHERE list_id = ?", "DELETE FROM kb_todo_lists WHERE id = ?"}) {
                    auto removal = prepare(sql);
                    removal.bind(1, id);
                    stepDone(removal);
                }
            });
            return todoIds;
        });
    });
}

std::vector<KBTodo> KnowledgeBaseStore::listTodos(const std::string& listId, const std::string& projectId) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    auto todos = scoped(projectId, [&] {
        auto st = prepare(
            "SELECT id, title, note, due_at, done, done_at, done_by, done_changed_at, assigned_to, position, "
            "created_at, modified_at FROM kb_todos WHERE list_id = ?");
        st.bind(1, listId);
        // Tag links for the whole list are gathered in one query and grouped by to-do id, which
        // spares a query per to-do in the loop below.
        std::map<std::string, std::vector<std::string>> tagIds;
        {
            auto tagRows = prepare(
                "SELECT t.todo_id, t.tag_id FROM kb_todo_tags t JOIN kb_todos d ON d.id = t.todo_id WHERE d.list_id = "
                "?");
            tagRows.bind(1, listId);
            while (tagRows.step()) tagIds[tagRows.text(0)].push_back(tagRows.text(1));
        }
        std::vector<KBTodo> list;
        while (st.step()) {
            KBTodo t;
            t.id = st.text(0);
            t.listId = listId;
            // Taken from the argument, not read from the row, so the caller must pass the project
            // the list belongs to.
            t.projectId = projectId;
            t.title = st.text(1);
            t.note = st.optText(2);
            t.dueAt = optDate(st, 3);
            t.done = st.int64(4) != 0;
            t.doneAt = optDate(st, 5);
            t.doneBy = st.optText(6);
            t.doneChangedAt = optDate(st, 7);
            t.assignedTo = st.optText(8);
            t.position = st.int64(9);
            t.createdAt = dateFromSeconds(st.real(10));
            t.modifiedAt = dateFromSeconds(st.real(11));
            // A to-do without links has no map entry and keeps its empty tag list.
            if (auto it = tagIds.find(t.id); it != tagIds.end()) t.tagIds = it->second;
            list.push_back(std::move(t));
        }
        return list;
    });
    // The query has no ORDER BY; the order callers see comes from here alone.
    return TodoRules::sorted(std::move(todos));
}

// Lists without open to-dos are absent from the map, not present with 0: if list A has two open
// and one done, and B only done ones, the result is {A: 2}.
std::map<std::string, std::int64_t> KnowledgeBaseStore::openTodoCounts(const std::string& projectId) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    return scoped(projectId, [&] {
        auto st = prepare("SELECT list_id, COUNT(*) FROM kb_todos WHERE project_id = ? AND done = 0 GROUP BY list_id");
        st.bind(1, projectId);
        std::map<std::string, std::int64_t> counts;
        while (st.step()) counts[st.text(0)] = st.int64(1);
        return counts;
    });
}

// Saves the to-do and replaces its whole set of tag links. For an existing id the list may change,
// but the stored project and creation time stay.
void KnowledgeBaseStore::upsertTodo(const KBTodo& todo) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    writeProject(todo.projectId, [&] {
        auto st = prepare(
            "INSERT INTO kb_todos (id, list_id, project_id, title, note, due_at, done, done_at, done_by, "
            "done_changed_at, assigned_to, position, created_at, modified_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
            "?, ?, ?)\nON CONFLICT(id) DO UPDATE SET list_id = excluded.list_id, title = excluded.title, note = "
            "excluded.note, due_at = excluded.due_at, done = excluded.done, done_at = excluded.done_at, done_by = "
            "excluded.done_by, done_changed_at = excluded.done_changed_at, assigned_to = excluded.assigned_to, "
            "position = excluded.position, modified_at = excluded.modified_at");
        st.bindAll(todo.id, todo.listId, todo.projectId, todo.title, todo.note, seconds(todo.dueAt), todo.done,
                   seconds(todo.doneAt), todo.doneBy, seconds(todo.doneChangedAt), todo.assignedTo, todo.position,
                   secondsSince1970(todo.createdAt), secondsSince1970(todo.modifiedAt));
        stepDone(st);
        // Old links are dropped first, so a tag missing from the to-do's current list loses its
        // link.
        auto clear = prepare("DELETE FROM kb_todo_tags WHERE todo_id = ?");
        clear.bind(1, todo.id);
        stepDone(clear);
        auto insert = prepare("INSERT OR IGNORE INTO kb_todo_tags (todo_id, tag_id) VALUES (?, ?)");
        // The set removes repeats and sorts: tags b, a, b are written as a, then b, so the
        // caller's order is not kept.
        for (const auto& tagId : std::set<std::string>(todo.tagIds.begin(), todo.tagIds.end())) {
            // SQLite refuses new bindings on a statement that has been stepped until it is reset;
            // on the first round this does nothing.
            insert.reset();
            insert.bindAll(todo.id, tagId);
            stepDone(insert);
        }
    });
}

void KnowledgeBaseStore::deleteTodo(const std::string& id) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    removing([&] {
        on(locate("kb_todos", "id", id).value_or(Connection::main()), [&] {
            // The savepoint keeps both deletions together, so a failure in the second does not
            // leave a to-do stripped of its tags.
            inSavepoint([&] {
                for (const char* sql :
                     {"DELETE FROM kb_todo_tags WHERE todo_id = ?", "DELETE FROM kb_todos WHERE id = ?"}) {
                    auto st = prepare(sql);
                    st.bind(1, id);
                    stepDone(st);
                }
            });
        });
    });
}

}  // namespace kelvane
