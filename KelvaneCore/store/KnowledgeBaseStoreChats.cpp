// Chat sessions and their messages, and quick commands. A chat lives in the database of
// its store; afterwards every operation finds it by id. Quick commands stay in the
// database where they were saved; global ones are in main.
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "KelvaneCore/store/StoredTrace.h"

#include <algorithm>
#include <chrono>

namespace kelvane {
namespace {

// readSession reads these six columns by position, so a change of their order or number must be
// made in both places. The text ends after the table name, so callers append their own WHERE or
// ORDER BY, each beginning with a space.
constexpr const char* sessionColumns =
    "SELECT id, project_id, title, created_at, updated_at, smart_search_id FROM chat_sessions";

// Expects a statement built from sessionColumns that a successful step has put on a row. The two
// times are stored as seconds since 1970, and smart_search_id is the one column read as optional.
ChatSession readSession(const sql::Statement& st) {
    return {st.text(0),   st.text(1), st.text(2), dateFromSeconds(st.real(3)), dateFromSeconds(st.real(4)),
            st.optText(5)};
}

// Gives the current time in the unit that readSession turns back into a date, so values written
// with it can be compared with the updated_at values that upsertSession stores.
double nowSeconds() {
    return secondsSince1970(std::chrono::system_clock::now());
}

}  // namespace

// ---- Sessions ----

std::vector<ChatSession> KnowledgeBaseStore::listSessions(const std::optional<std::string>& projectId) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    auto list = scoped(projectId, [&] {
        auto st = prepare(std::string(sessionColumns) + (projectId ? " WHERE project_id = ?" : "") +
                          " ORDER BY updated_at DESC");
        // The placeholder is in the text only when a project was given, so the bind has to follow
        // the same condition.
        if (projectId) st.bind(1, *projectId);
        std::vector<ChatSession> sessions;
        while (st.step()) sessions.push_back(readSession(st));
        return sessions;
    });
    // Without a project the chats of several databases come together, and each query sorted only
    // its own. If main gives times 50 and 20 and a vault gives 40, the joined list has to be
    // sorted again to read 50, 40, 20. The stable sort leaves chats with equal times in the order
    // they arrived.
    if (!projectId && !vaultHandles_.empty())
        std::stable_sort(list.begin(), list.end(),
                         [](const ChatSession& a, const ChatSession& b) { return a.updatedAt > b.updatedAt; });
    return list;
}

// Inserts the chat or, if its id is already there, updates title, updated_at and smart_search_id.
// project_id and created_at keep the values of the first insert, whatever a later call passes. An
// absent smartSearchId overwrites a stored one. The database is chosen by projectId, not by
// looking up the id, so a conflict is noticed only within that store's database.
void KnowledgeBaseStore::upsertSession(const std::string& id, const std::string& projectId, const std::string& title,
                                       Date createdAt, Date updatedAt,
                                       const std::optional<std::string>& smartSearchId) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    writeProject(projectId, [&] {
        auto st = prepare(
            "INSERT INTO chat_sessions (id, project_id, title, created_at, updated_at, smart_search_id) VALUES (?, ?, "
            "?, ?, ?, ?)\nON CONFLICT(id) DO UPDATE SET title = excluded.title, updated_at = excluded.updated_at, "
            "smart_search_id = excluded.smart_search_id");
        st.bindAll(id, projectId, title, secondsSince1970(createdAt), secondsSince1970(updatedAt), smartSearchId);
        stepDone(st);
    });
}

// Leaves updated_at alone, so a renamed chat keeps its place in the list. An id that is found
// nowhere falls back to main, where the UPDATE matches no row and nothing changes.
void KnowledgeBaseStore::renameSession(const std::string& id, const std::string& title) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    on(locate("chat_sessions", "id", id).value_or(Connection::main()), [&] {
        auto st = prepare("UPDATE chat_sessions SET title = ? WHERE id = ?");
        st.bindAll(title, id);
        stepDone(st);
    });
}

// Sets updated_at to the present, which puts the chat ahead of those with older times in
// listSessions. As with renaming, an unknown id changes nothing.
void KnowledgeBaseStore::touchSession(const std::string& id) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    on(locate("chat_sessions", "id", id).value_or(Connection::main()), [&] {
        auto st = prepare("UPDATE chat_sessions SET updated_at = ? WHERE id = ?");
        st.bindAll(nowSeconds(), id);
        stepDone(st);
    });
}

void KnowledgeBaseStore::deleteSession(const std::string& id) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    // The lookup and the DELETE both run inside removing, and on picks the database within it. For
    // an unknown id the statement runs on main and matches no row.
    removing([&] {
        on(locate("chat_sessions", "id", id).value_or(Connection::main()), [&] {
            auto st = prepare("DELETE FROM chat_sessions WHERE id = ?");
            st.bind(1, id);
            stepDone(st);
        });
    });
}

std::optional<ChatSession> KnowledgeBaseStore::session(const std::string& id) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    auto connection = locate("chat_sessions", "id", id);
    // An id that is in no database ends here, without the fallback to main that the writing
    // methods use.
    if (!connection) return std::nullopt;
    return on(*connection, [&]() -> std::optional<ChatSession> {
        auto st = prepare(std::string(sessionColumns) + " WHERE id = ?");
        st.bind(1, id);
        if (!st.step()) return std::nullopt;
        return readSession(st);
    });
}

// ---- Messages ----

std::vector<ChatMessage> KnowledgeBaseStore::listMessages(const std::string& sessionId, MessageTraces traces) {
    // Held over both passes below, so the other methods here cannot change the chat between the
    // search for the ids and the reading of the rows.
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    auto connection = locate("chat_sessions", "id", sessionId);
    // An unknown chat gives the same empty list as a chat without messages; callers cannot tell
    // them apart by the result.
    if (!connection) return {};
    return on(*connection, [&] {
        // The order is found on the ids alone, then each message is read by its id: sorting the
        // whole rows would copy every long text and trace of the chat into the sort first.
        auto order = prepare("SELECT id FROM chat_messages WHERE session_id = ? ORDER BY created_at, id");
        // The id as second sort key fixes the order of messages with equal created_at, so repeated
        // calls list them alike.
        order.bind(1, sessionId);
        std::vector<std::string> ids;
        while (order.step()) ids.push_back(order.text(0));
        // A reduced trace is read from the file piece by piece: of it the statement reads only
        // whether there is one, which SQLite tells without loading the value.
        const bool whole = traces == MessageTraces::whole;
        // Column 12 holds either the trace itself or the name of its storage type. Both variants
        // have the same number of columns, so positions 13 to 16 mean the same in either mode. A
        // column added before them shifts the indexes used in the loop.
        auto st = prepare(
            std::string("SELECT id, role, text, sources_json, created_at, image, attachment_name, context_json, "
                        "attachment_text, device, attachment_doc_id, attachment_project_id, ") +
            (whole ? "trace_json" : "typeof(trace_json)") +
            ", pinned, excluded, kind, rowid FROM chat_messages WHERE id = ? AND session_id = ?");
        // One reader serves the whole list: the first message with a reduced trace creates it, and
        // later ones move it to their own row with reopen.
        std::optional<sql::ValueReader> trace;
        std::vector<ChatMessage> list;
        list.reserve(ids.size());
        for (const auto& id : ids) {
            // SQLite refuses new bindings on a statement that has been stepped and not reset, so
            // this has to come before the two binds.
            st.reset();
            st.bind(1, id);
            st.bind(2, sessionId);
            if (!st.step()) continue;  // deleted meanwhile
            ChatMessage m;
            m.id = st.text(0);
            m.sessionId = sessionId;
            m.role = chatRoleFromStored(st.text(1));
            m.text = st.text(2);
            m.sourcesJSON = st.optText(3);
            m.createdAt = dateFromSeconds(st.real(4));
            m.imageData = st.optBlob(5);
            m.attachmentName = st.optText(6);
            m.contextJSON = st.optText(7);
            m.attachmentText = st.optText(8);
            m.device = st.optText(9);
            m.attachmentDocId = st.optText(10);
            m.attachmentProjectId = st.optText(11);
            if (whole) {
                m.traceJSON = st.optText(12);
            } else if (const std::string kind = st.text(12); kind == "text" || kind == "blob") {
                // SQLite's piecewise access to a value addresses the row by its rowid, not by the
                // text id, which is why the statement also selects rowid as its last column.
                const std::int64_t row = st.int64(16);
                if (trace)
                    trace->reopen(row);
                else
                    trace.emplace(handle(), "chat_messages", "trace_json", row);
                // An empty trace stays empty: the window tells it from a trace.
                if (trace->size() == 0)
                    m.traceJSON = std::string();
                else
                    m.traceJSON =
                        storedTraceReduced([&](char* into, std::size_t room) { return trace->read(into, room); },
                                           traces == MessageTraces::stopReasonAndExcerpts);
            } else if (kind != "null") {
                m.traceJSON = "{}";  // a number is no trace's object
            }
            // Any number other than zero counts as set, for this flag and the next.
            m.pinned = st.int64(13) != 0;
            m.excludedFromContext = st.int64(14) != 0;
            m.kind = st.optText(15);
            list.push_back(std::move(m));
        }
        return list;
    });
}

// With orIgnore, SQLite skips an insert that would break a uniqueness rule, and the stored message
// stays as it was. The chat's updated_at is set in that case too, because the second statement
// runs regardless of whether a row was added.
void KnowledgeBaseStore::addMessage(const ChatMessage& m, bool orIgnore) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    // The database is looked up through the chat, since a new message has no row yet by which it
    // could be found.
    on(locate("chat_sessions", "id", m.sessionId).value_or(Connection::main()), [&] {
        auto st = prepare(std::string("INSERT ") + (orIgnore ? "OR IGNORE " : "") +
                          "INTO chat_messages (id, session_id, role, text, sources_json, created_at, image, "
                          "attachment_name, context_json, attachment_text, device, attachment_doc_id, "
                          "attachment_project_id, trace_json, pinned, excluded, kind) VALUES (?, ?, ?, ?, ?, ?, ?, ?, "
                          "?, ?, ?, ?, ?, ?, ?, ?, ?)");
        // The long texts are bound where the message holds them, not copied for the statement.
        st.bindAll(m.id, m.sessionId, rawValue(m.role), sql::held(m.text), m.sourcesJSON, secondsSince1970(m.createdAt),
                   m.imageData, m.attachmentName, sql::held(m.contextJSON), sql::held(m.attachmentText), m.device,
                   m.attachmentDocId, m.attachmentProjectId, sql::held(m.traceJSON), m.pinned, m.excludedFromContext,
                   m.kind);
        // Must run while m is alive, because the held texts are read from the message itself. The
        // reference parameter covers this as long as the statement stays within the call.
        stepDone(st);
        // The session moves to the top of the list, whatever the message's own time.
        auto touch = prepare("UPDATE chat_sessions SET updated_at = ? WHERE id = ?");
        // A message dated 100 that is added at time 500 gives the chat an updated_at of 500.
        touch.bindAll(nowSeconds(), m.sessionId);
        stepDone(touch);
    });
}

// An absent flag means "leave as stored", not "clear". Passing true and nothing sets pinned and
// does not touch excluded, so a caller need not know the other flag's value. That is why each flag
// has its own UPDATE.
void KnowledgeBaseStore::setMessageContextFlags(const std::string& id, std::optional<bool> pinned,
                                                std::optional<bool> excluded) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    if (!pinned && !excluded) return;
    // The caller gives no chat, so the database is found through the message id.
    on(locate("chat_messages", "id", id).value_or(Connection::main()), [&] {
        if (pinned) {
            auto st = prepare("UPDATE chat_messages SET pinned = ? WHERE id = ?");
            st.bindAll(*pinned, id);
            stepDone(st);
        }
        if (excluded) {
            auto st = prepare("UPDATE chat_messages SET excluded = ? WHERE id = ?");
            st.bindAll(*excluded, id);
            stepDone(st);
        }
    });
}

// Replaces the image of a stored message and no other column; the chat's updated_at stays too. An
// unknown id changes nothing.
void KnowledgeBaseStore::setMessageImage(const std::string& id, const Data& imageData) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    on(locate("chat_messages", "id", id).value_or(Connection::main()), [&] {
        auto st = prepare("UPDATE chat_messages SET image = ? WHERE id = ?");
        st.bindAll(imageData, id);
        stepDone(st);
    });
}

// ---- Quick commands ----

std::vector<KBCustomCommand> KnowledgeBaseStore::listCustomCommands(const std::optional<std::string>& projectId) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    // Reads from whichever database is current when it is called, so it has to run inside onMain
    // or scoped. Global commands need their own condition, because in SQL a comparison with NULL
    // by "=" matches no row.
    auto read = [&](const std::optional<std::string>& store) {
        auto st = prepare(std::string("SELECT id, project_id, name, prompt, created_at FROM custom_commands WHERE ") +
                          (store ? "project_id = ?" : "project_id IS NULL") + " ORDER BY name");
        if (store) st.bind(1, *store);
        std::vector<KBCustomCommand> list;
        while (st.step())
            list.push_back({st.text(0), st.optText(1), st.text(2), st.text(3), dateFromSeconds(st.real(4))});
        return list;
    };
    auto list = onMain([&] { return read(std::nullopt); });
    // Without a project the global commands are the whole answer.
    if (!projectId) return list;
    auto own = scoped(*projectId, [&] { return read(projectId); });
    // A vault's commands from before it was one stay in the main file; they are the store's too.
    if (vaultProjectIds_.count(*projectId)) {
        mergeInto(own, onMain([&] { return read(projectId); }));
        // Both parts were sorted by name on their own, but not together, so the merged commands of
        // the store are sorted once more.
        std::stable_sort(own.begin(), own.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    }
    // No sort by name follows this merge, unlike the one above: global and own commands were each
    // sorted separately.
    mergeInto(list, std::move(own));
    return list;
}

// Saving an existing id changes name and prompt only. project_id and created_at stay as first
// stored, so this does not move a command to another store.
void KnowledgeBaseStore::saveCustomCommand(const KBCustomCommand& c) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    // Shared by both routes below. Without a projectId the column becomes NULL, which is what
    // listCustomCommands looks for when it reads the global commands.
    auto body = [&] {
        auto st = prepare(
            "INSERT INTO custom_commands (id, project_id, name, prompt, created_at) VALUES (?, ?, ?, ?, ?)\n"
            "ON CONFLICT(id) DO UPDATE SET name = excluded.name, prompt = excluded.prompt");
        st.bindAll(c.id, c.projectId, c.name, c.prompt, secondsSince1970(c.createdAt));
        stepDone(st);
    };
    if (c.projectId)
        writeProject(*c.projectId, body);
    else
        onMain(body);
}

void KnowledgeBaseStore::deleteCustomCommand(const std::string& id) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    removing([&] {
        // The id may belong to a global command or to one of a store, so locate decides which
        // database the DELETE runs on.
        on(locate("custom_commands", "id", id).value_or(Connection::main()), [&] {
            auto st = prepare("DELETE FROM custom_commands WHERE id = ?");
            st.bind(1, id);
            stepDone(st);
        });
    });
}

}  // namespace kelvane
