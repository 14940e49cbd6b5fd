// The API request log: one row per request answered for a store, in the database of
// that store; written open when a request starts and again, by the same id, when it
// ends. A store keeps at most 2100 rows: above that the oldest are trimmed to 2000.
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include "KelvaneCore/services/CoreServices.h"

#include <algorithm>

namespace kelvane {
namespace {

// The column order is a contract with apiRequestRow, which reads by position. This list and
// listColumns differ only at index 13, the trace; a column added, removed or moved in one must
// change in the other and in that function too.
constexpr const char* requestColumns =
    "SELECT id, project_id, session, client, endpoint, question, answer, status, duration_ms, queue_ms, tokens_in, "
    "tokens_out, hits, trace_json, model, cost_usd, created_at, system_text FROM api_requests";
// Lists only say whether a trace is stored; its text can be large.
constexpr const char* listColumns =
    "SELECT id, project_id, session, client, endpoint, question, answer, status, duration_ms, queue_ms, tokens_in, "
    "tokens_out, hits, trace_json IS NOT NULL, model, cost_usd, created_at, system_text FROM api_requests";

// The gap between this and apiRequestKeep makes trimming happen in batches. With 2000 kept, the
// 2101st row triggers a delete of 101, and the next 100 new rows then cost only a count.
constexpr std::int64_t trimAbove = 2100;

// withTrace must match the SELECT: true for requestColumns, false for listColumns. Mixed up, the 0
// or 1 of the list query would be taken for trace text.
APIRequestRecord apiRequestRow(const sql::Statement& st, bool withTrace) {
    APIRequestRecord r;
    r.id = st.text(0);
    r.projectId = st.text(1);
    r.session = st.optText(2);
    r.client = st.optText(3);
    r.endpoint = st.text(4);
    r.question = st.text(5);
    r.answer = st.optText(6);
    r.status = st.int64(7);
    r.durationMs = st.int64(8);
    r.queueMs = st.optInt64(9);
    r.tokensIn = st.optInt64(10);
    r.tokensOut = st.optInt64(11);
    r.hits = st.optInt64(12);
    if (withTrace) {
        r.traceJSON = st.optText(13);
        r.hasTrace = r.traceJSON.has_value();
    } else {
        // The list query yields IS NOT NULL here, so a listed record can have hasTrace set while
        // traceJSON is empty; apiRequest fetches the text.
        r.hasTrace = st.int64(13) != 0;
    }
    r.model = st.optText(14);
    r.costUSD = st.optReal(15);
    // Stored as seconds since 1970, the same unit addAPIRequest writes and pruneAPIRequests
    // compares against.
    r.createdAt = dateFromSeconds(st.real(16));
    r.system = st.optText(17);
    return r;
}

}  // namespace

// Takes no lock and picks no database: call it with mutex_ held and from inside writeProject, as
// both callers do.
std::int64_t KnowledgeBaseStore::countAPIRequestsUnlocked(const std::string& projectId) {
    auto st = prepare("SELECT COUNT(*) FROM api_requests WHERE project_id = ?");
    st.bind(1, projectId);
    return st.step() ? st.int64(0) : 0;
}

// Runs inside addAPIRequest's writeProject call and relies on its lock. Returns the ids of the
// rows it deleted, empty when the count is still within the limit.
std::vector<std::string> KnowledgeBaseStore::trimAPIRequests(const std::string& projectId) {
    const std::int64_t count = countAPIRequestsUnlocked(projectId);
    if (count <= trimAbove) return {};
    // The ids first: the caller removes their files once this store's lock is let go.
    std::vector<std::string> trimmed;
    {
        // Skips the newest rows and reads all the others; SQLite takes OFFSET only after a LIMIT,
        // and -1 means unlimited. The id breaks ties in created_at, so this query and the DELETE
        // below agree on which rows go. Change the ordering in both or in neither, or the returned
        // ids will not match the deleted rows.
        auto st = prepare(
            "SELECT id FROM api_requests WHERE project_id = ?1 ORDER BY created_at DESC, id ASC LIMIT -1 OFFSET ?2");
        st.bindAll(projectId, apiRequestKeep);
        while (st.step()) trimmed.push_back(st.text(0));
    }
    auto st = prepare(
        "DELETE FROM api_requests WHERE project_id = ?1 AND id NOT IN (SELECT id FROM api_requests WHERE project_id "
        "= ?1 ORDER BY created_at DESC, id ASC LIMIT ?2)");
    st.bindAll(projectId, apiRequestKeep);
    stepDone(st);
    mutex_.log("API-LOG",
               "aufgeräumt: " + std::to_string(count) + " → " + std::to_string(apiRequestKeep) + " in " + projectId);
    return trimmed;
}

// Inserts the row, or updates it when the id exists. An update leaves project, session, client,
// endpoint, question and created_at as first written, so a finished request keeps its place in the
// order. The other columns are overwritten without condition, so the closing write must carry
// every value that should remain.
std::vector<std::string> KnowledgeBaseStore::addAPIRequest(const APIRequestRecord& r) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    std::vector<std::string> trimmed;
    writeProject(r.projectId, [&] {
        auto st = prepare(
            "INSERT INTO api_requests (id, project_id, session, client, endpoint, question, answer, status, "
            "duration_ms, queue_ms, tokens_in, tokens_out, hits, trace_json, model, cost_usd, created_at, system_text) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)\nON CONFLICT(id) DO UPDATE SET answer = "
            "excluded.answer, status = excluded.status, duration_ms = excluded.duration_ms, queue_ms = "
            "excluded.queue_ms, tokens_in = excluded.tokens_in, tokens_out = excluded.tokens_out, hits = "
            "excluded.hits, trace_json = excluded.trace_json, model = excluded.model, cost_usd = excluded.cost_usd, "
            "system_text = excluded.system_text");
        // The long texts are bound where the record holds them, not copied for the statement.
        st.bindAll(r.id, r.projectId, r.session, r.client, r.endpoint, sql::held(r.question), sql::held(r.answer),
                   r.status, r.durationMs, r.queueMs, r.tokensIn, r.tokensOut, r.hits, sql::held(r.traceJSON), r.model,
                   r.costUSD, secondsSince1970(r.createdAt), sql::held(r.system));
        stepDone(st);
        // Comes after the insert so that the new row is counted.
        trimmed = trimAPIRequests(r.projectId);
    });
    return trimmed;
}

// Gathers ids across the connections openConnectionsLocked returns, in no promised order. A
// project whose database is not among them adds nothing, so an id absent here may still exist.
std::vector<std::string> KnowledgeBaseStore::apiRequestIds() {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    std::vector<std::string> ids;
    for (const auto& connection : openConnectionsLocked()) {
        on(connection, [&] {
            auto st = prepare("SELECT id FROM api_requests");
            while (st.step()) ids.push_back(st.text(0));
        });
    }
    return ids;
}

// Status 0 marks a request still open. This overload closes every such row of the project, running
// or not, and returns how many it changed.
std::int64_t KnowledgeBaseStore::markStaleAPIRequestsAborted(const std::string& projectId) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    return writeProject(projectId, [&]() -> std::int64_t {
        auto st = prepare("UPDATE api_requests SET status = ? WHERE project_id = ? AND status = 0");
        st.bindAll(apiRequestAborted, projectId);
        stepDone(st);
        return changesHere();
    });
}

std::int64_t KnowledgeBaseStore::markStaleAPIRequestsAborted(const std::string& projectId,
                                                             const std::set<std::string>& heldOpen) {
    // Delegates before locking, since the other overload takes mutex_ itself.
    if (heldOpen.empty()) return markStaleAPIRequestsAborted(projectId);
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    return writeProject(projectId, [&]() -> std::int64_t {
        // The ids are collected first, so no SELECT is still stepping through the table while its
        // rows change. With open rows a, b and c and heldOpen holding b, a and c are closed and
        // the result is 2.
        std::vector<std::string> stale;
        {
            auto st = prepare("SELECT id FROM api_requests WHERE project_id = ? AND status = 0");
            st.bindAll(projectId);
            while (st.step())
                if (!heldOpen.contains(st.text(0))) stale.push_back(st.text(0));
        }
        std::int64_t changed = 0;
        for (const auto& id : stale) {
            auto st = prepare("UPDATE api_requests SET status = ? WHERE id = ? AND status = 0");
            st.bindAll(apiRequestAborted, id);
            stepDone(st);
            changed += changesHere();
        }
        return changed;
    });
}

// Newest first, equal times by ascending id. Traces are left out, but question, answer and system
// text are loaded in full. A negative limit returns all rows.
std::vector<APIRequestRecord> KnowledgeBaseStore::listAPIRequests(const std::string& projectId, std::int64_t limit) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    return scoped(projectId, [&] {
        auto st = prepare(std::string(listColumns) + " WHERE project_id = ? ORDER BY created_at DESC, id ASC LIMIT ?");
        st.bindAll(projectId, limit);
        std::vector<APIRequestRecord> list;
        while (st.step()) list.push_back(apiRequestRow(st, false));
        return list;
    });
}

// Returns the latest rows of one session, oldest first. Rows stored without a session never match,
// as SQL equality is not true for NULL.
std::vector<APIRequestRecord> KnowledgeBaseStore::listAPIRequests(const std::string& projectId,
                                                                  const std::string& session, std::int64_t limit) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    auto list = scoped(projectId, [&] {
        auto st = prepare(std::string(listColumns) +
                          " WHERE project_id = ? AND session = ? ORDER BY created_at DESC, id ASC LIMIT ?");
        st.bindAll(projectId, session, limit);
        std::vector<APIRequestRecord> part;
        while (st.step()) part.push_back(apiRequestRow(st, false));
        return part;
    });
    // The query must sort newest first for LIMIT to keep the latest rows. For times 1, 2, 3, 4 and
    // limit 2 it yields 4, 3, turned here into 3, 4; sorting ascending in SQL would give 1, 2.
    std::reverse(list.begin(), list.end());
    return list;
}

std::optional<APIRequestRecord> KnowledgeBaseStore::apiRequest(const std::string& id) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    // The id alone does not tell which project's database holds the row, so the connection is
    // looked up first.
    auto connection = locate("api_requests", "id", id);
    if (!connection) return std::nullopt;
    return on(*connection, [&]() -> std::optional<APIRequestRecord> {
        auto st = prepare(std::string(requestColumns) + " WHERE id = ?");
        st.bind(1, id);
        if (!st.step()) return std::nullopt;
        return apiRequestRow(st, true);
    });
}

// Reads just the status, without loading the long texts. An empty result means no row was found,
// while 0 means the request is still open, so test for presence and not for a nonzero value.
std::optional<std::int64_t> KnowledgeBaseStore::apiRequestStatus(const std::string& id) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    auto connection = locate("api_requests", "id", id);
    if (!connection) return std::nullopt;
    return on(*connection, [&]() -> std::optional<std::int64_t> {
        auto st = prepare("SELECT status FROM api_requests WHERE id = ?");
        st.bind(1, id);
        if (!st.step()) return std::nullopt;
        return st.int64(0);
    });
}

std::int64_t KnowledgeBaseStore::countAPIRequests(const std::string& projectId) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    // A vault project without a handle is answered before its database is touched; 0 can therefore
    // mean unreadable as well as empty.
    if (vaultProjectIds_.count(projectId) && !vaultHandles_.count(projectId)) return 0;
    return writeProject(projectId, [&] { return countAPIRequestsUnlocked(projectId); });
}

// Either condition may be absent; with neither, nothing is deleted and the result is 0. Age is
// applied first and keep then counts the survivors: of 10 rows with 3 too old and keep 5, first 3
// go, then 2 of the remaining 7, and 5 is returned. Keep 0 removes every row of the project.
std::int64_t KnowledgeBaseStore::pruneAPIRequests(const std::string& projectId, std::optional<Date> olderThan,
                                                  std::optional<std::int64_t> keep) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    return writeProject(projectId, [&]() -> std::int64_t {
        std::int64_t removed = 0;
        if (olderThan) {
            // The comparison is strict: a row created exactly at olderThan stays.
            auto st = prepare("DELETE FROM api_requests WHERE project_id = ? AND created_at < ?");
            st.bindAll(projectId, secondsSince1970(*olderThan));
            stepDone(st);
            removed += changesHere();
        }
        if (keep) {
            // A negative limit means no limit: nothing is beyond it.
            auto st = prepare(
                "DELETE FROM api_requests WHERE project_id = ? AND id NOT IN (SELECT id FROM api_requests WHERE "
                "project_id = ? ORDER BY created_at DESC, id ASC LIMIT ?)");
            // projectId is bound twice because each plain ? is its own parameter, unlike the
            // reused ?1 in trimAPIRequests.
            st.bindAll(projectId, projectId, *keep);
            stepDone(st);
            removed += changesHere();
        }
        return removed;
    });
}

// Open rows go as well. If such a request is later written again through addAPIRequest, no id
// conflicts and its row is inserted anew.
void KnowledgeBaseStore::deleteAPIRequests(const std::string& projectId) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    removing([&] {
        writeProject(projectId, [&] {
            auto st = prepare("DELETE FROM api_requests WHERE project_id = ?");
            st.bind(1, projectId);
            stepDone(st);
        });
    });
}

}  // namespace kelvane
