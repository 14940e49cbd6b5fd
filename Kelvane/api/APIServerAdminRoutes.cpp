// The first admin table: stores, the document and Q&A lists, import and delete, tags,
// deadlines, retrieval search and the replacement of a note.
#include "Kelvane/api/APIServer.h"
#include "Kelvane/api/AdminText.h"
#include "Kelvane/api/BodySchemas.h"

#include "Kelvane/api/APIRequestBodies.h"
#include "Kelvane/api/APIRequestLog.h"
#include "Kelvane/api/CaptureText.h"
#include "Kelvane/api/HTTPText.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "KelvaneCore/answers/RAGEngine.h"
#include "KelvaneCore/services/CoreServices.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/GivenName.h"
#include "KelvaneCore/services/RequestContext.h"
#include "KelvaneCore/services/LogManager.h"
#include "Kelvane/sync/CloudSyncService.h"
#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "platform/system/SystemInfo.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cmath>
#include <cstdio>
#include <regex>

namespace kelvane {
namespace {

// Sent where a store reference, given as an id or a name, leads to no store. adminUpdateProject
// sends it at two places: when the reference does not resolve, and when the store is gone by the
// time its changed record is read back.
constexpr std::string_view noStore = "No knowledge store with this id or name.";
// Deleting takes the id alone: a name two stores share must never pick the one that goes.
constexpr std::string_view noStoreWithId =
    "No knowledge store with this id; a store is deleted by its id, not its name.";

// Dereferences the environment's store pointer without a test, so the environment must hold its
// store before a handler runs. The pointer is fetched anew at each call; handlers that use the
// store several times bind the reference once.
KnowledgeBaseStore& database() {
    return *APIRequestLog::environment().store;
}

//! The manager's last error, read where it is written.
std::optional<std::string> managerError(KnowledgeBaseManager& manager) {
    // The read runs on the main executor and its result is handed back here, so the calling worker
    // waits for it. That wait is what allows `manager` to be captured by reference. When the
    // result is empty, the callers fall back to a sentence of their own.
    return MainExecutor::shared().call([&manager] { return manager.lastError.get(); });
}

// The short row of the store list. "customPrompt" is left out when the store has none; the
// settings proper come from projectJSON, which answers a change.
nlohmann::json projectRow(const KBProject& project) {
    nlohmann::json row = {{"id", project.id},
                          {"name", givenname::shownForm(project.name, givenname::NameKind::store)},
                          {"createdAt", APIServer::adminDate(project.createdAt)}};
    if (project.customPrompt) row["customPrompt"] = *project.customPrompt;
    return row;
}

//! Throws when the tag list cannot be read: a failed read is not a missing tag.
std::optional<KBTag> tagNamed(const std::string& name) {
    // An empty result therefore means one thing, that no such tag exists, and the callers answer
    // it with 404. The Error is not caught in the handlers here: it leaves the task's lambda.
    try {
        return database().tagNamed(name);
    } catch (const std::exception& e) {
        throw Error(std::string("The tags could not be read: ") + e.what());
    }
}

std::string noTagNamed(const std::string& name) {
    return "No tag named \"" + name + "\".";
}

//! Throws when the tags cannot be read: a document's tags are not "none" for want of a read.
//! Read by the document's id: the store's other tags cost nothing.
nlohmann::json tagNames(const std::string& docId) {
    // Starts as an array on purpose: a default json value would be written as null, while a
    // document without tags should answer [].
    nlohmann::json names = nlohmann::json::array();
    std::vector<KBTag> tags;
    try {
        tags = database().tagsOfDocument(docId);
    } catch (const std::exception& e) {
        throw Error(std::string("The document's tags could not be read: ") + e.what());
    }
    for (const auto& tag : tags) names.push_back(tag.name);
    return names;
}

// Runs `work` on the main executor and returns when it is done. The callers' lambdas capture their
// locals by reference, which would break if this came back before the work had run.
template <typename F>
void onMain(F work) {
    MainExecutor::shared().call(std::move(work));
}

//! The record of a document of the store, of either source type.
std::optional<KBDocument> recordOf(const std::string& projectId, const std::string& docId) {
    // Empty in three cases: no such document, a document of another store, and a read that failed.
    // The deadline handlers treat them alike and answer that there is no document.
    try {
        // Looked up by its key, not found in a read of the whole store.
        auto document = database().document(docId);
        if (document && document->projectId == projectId) return document;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

//! "2026-12-31T00:00:00Z", with an offset instead of "Z", or a plain "2026-11-30" (midnight UTC).
//! `beyondClock` tells a well-formed date the clock cannot hold from one that is no date.
std::optional<Date> isoDate(const std::string& text, bool& beyondClock) {
    // Cleared first, so the caller reads a defined value whichever return is taken; it becomes
    // true at one place, the clock check near the end.
    beyondClock = false;
    // Both patterns put year, month and day into groups 1 to 3, so the code after the branch
    // serves either form. In the long one, 4 to 6 are the time, 7 the zone, 8 to 10 the sign,
    // hours and minutes of an offset. regex_match wants the whole text, so fractions of a second
    // or a trailing blank are refused. Being static, the patterns are compiled once.
    static const std::regex stamp(R"((\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(Z|([+-])(\d{2}):(\d{2})))");
    static const std::regex day(R"((\d{4})-(\d{2})-(\d{2}))");
    std::smatch m;
    // Zeroed, because the plain date form fills in no time: hour, minute and second stay 0, which
    // is midnight.
    std::tm parts{};
    long offset = 0;
    if (std::regex_match(text, m, stamp)) {
        parts.tm_hour = std::stoi(m[4]);
        parts.tm_min = std::stoi(m[5]);
        parts.tm_sec = std::stoi(m[6]);
        // Checked by hand because timegm normalises instead of refusing: 10:75 would quietly
        // become 11:15.
        if (parts.tm_hour > 23 || parts.tm_min > 59 || parts.tm_sec > 60) return std::nullopt;
        // An offset says how far local time is ahead of UTC, and it is subtracted at the end.
        // "+02:00" gives 2 * 3600 = 7200, so 12:00:00+02:00 becomes 10:00:00 UTC; "-05:30" gives
        // -19800, which moves the time forward by five and a half hours.
        if (m[7] != "Z") offset = (m[8] == "+" ? 1 : -1) * (std::stol(m[9]) * 3600 + std::stol(m[10]) * 60);
    } else if (!std::regex_match(text, m, day)) {
        return std::nullopt;
    }
    // std::tm counts years from 1900 and months from 0: 2026-12 is stored as 126 and 11.
    parts.tm_year = std::stoi(m[1]) - 1900;
    parts.tm_mon = std::stoi(m[2]) - 1;
    parts.tm_mday = std::stoi(m[3]);
    const int month = parts.tm_mon, mday = parts.tm_mday;
    if (month < 0 || month > 11 || mday < 1 || mday > 31) return std::nullopt;
    // timegm rewrites the struct it is given, so it works on a copy that is then compared with
    // what was asked. For 30 February 2026 the copy comes back as 2 March: month 2 instead of 1,
    // day 2 instead of 30, and the date is refused.
    std::tm check = parts;
    std::time_t seconds = timegm(&check);
    if (check.tm_mon != month || check.tm_mday != mday) return std::nullopt;  // 2026-02-30
    // Four digits reach the year 9999; the clock holds up to 2262.
    if (!representableDate(static_cast<double>(seconds - offset))) {
        beyondClock = true;
        return std::nullopt;
    }
    return std::chrono::system_clock::from_time_t(seconds - offset);
}

// One shape for reading a deadline and for the answer after setting one. A kind other than event
// is written as "reminder".
nlohmann::json deadlineObject(const KBDeadline& deadline) {
    return {{"kind", deadline.kind == KBDeadline::Kind::event ? "event" : "reminder"},
            {"date", APIServer::adminDate(deadline.date)},
            {"leadDays", deadline.leadDays}};
}

std::optional<std::int64_t> wholeNumber(const nlohmann::json& value) {
    return BodySchemas::wholeNumber(value);
}

// %g drops trailing zeros, so the bounds read as a person writes them: 20.0 becomes "20" and
// 2000.0 becomes "2000". It keeps six significant digits; a bound of a million would come out as
// "1e+06".
std::string boundText(double bound) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", bound);
    return text;
}

//! The first range key whose value is refused, with its message.
std::optional<std::string> rangeRefusal(const nlohmann::json& body) {
    // One row per key with its inclusive bounds. The rows are tested in this order and the first
    // refusal ends the loop, so a body with several bad values is told of one at a time.
    struct Range {
        const char* key;
        double low, high;
        bool whole;
    };
    for (const Range& range : {Range{"topK", 1, 20, true}, Range{"neighborContextChars", 0, 2000, true},
                               Range{"minSimilarity", 0, 1, false}}) {
        auto it = body.find(range.key);
        // A missing key leaves the setting alone and null resets it to the app default, so neither
        // has a range to keep.
        if (it == body.end() || it->is_null()) continue;
        // is_number() has to come first, since get<double>() throws on a text. A "topK" of 7.5
        // lies in the range and still fails on `whole`, while a "minSimilarity" of 0.35 passes. A
        // "topK" of 21 is answered with: "topK" must be a number between 1 and 20, or null for the
        // app default.
        bool fits = it->is_number() && it->get<double>() >= range.low && it->get<double>() <= range.high &&
                    (!range.whole || wholeNumber(*it));
        if (!fits)
            return "\"" + std::string(range.key) + "\" must be a number between " + boundText(range.low) + " and " +
                   boundText(range.high) + ", or null for the app default.";
    }
    return std::nullopt;
}

std::optional<std::string> textOrNone(const nlohmann::json& value) {
    // Null gives none, which the settings take as "clear this". Other kinds would give none as
    // well; adminUpdateProject has them refused by memberTypeRefusal before it calls this.
    if (value.is_string()) return value.get<std::string>();
    return std::nullopt;
}

std::optional<bool> flag(const nlohmann::json& value) {
    // Takes true and false as well as the integers 1 and 0. A 2, a 1.0 (a floating-point number in
    // JSON terms) or a text gives none, not false.
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number_integer() && (value.get<std::int64_t>() == 0 || value.get<std::int64_t>() == 1))
        return value.get<std::int64_t>() == 1;
    return std::nullopt;
}

//! A decimal integer with an optional sign and nothing else.
std::optional<long long> decimal(const std::string& text) {
    // The digits are checked before std::stoll is called because stoll is more generous: it skips
    // leading blanks and stops at the first foreign character, so "5abc" would pass as 5. Here
    // "+5" gives 5 and "-3" gives -3, while "", "-" and "5 " give none.
    if (text.empty()) return std::nullopt;
    std::size_t start = text[0] == '+' || text[0] == '-' ? 1 : 0;
    if (start == text.size()) return std::nullopt;
    for (std::size_t i = start; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    try {
        // Only the range can still fail at this point: a number too large for long long throws,
        // and counts as no number.
        return std::stoll(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

//! The first `count` user-perceived characters.
std::string firstGraphemes(const std::string& text, int count) {
    // Counts the characters a reader sees, not bytes or code points, so a cut never falls inside
    // an accented letter or a flag made of two code points. The text is converted to UTF-16
    // because ICU's boundaries are positions in that form.
    UErrorCode status = U_ZERO_ERROR;
    auto unicode = icu::UnicodeString::fromUTF8(text);
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Without a break iterator the excerpt is still cut, by capture::firstChars, rather than the
    // search failing.
    if (U_FAILURE(status) || !breaks) return capture::firstChars(text, static_cast<std::size_t>(count));
    // The iterator refers to `unicode` and does not own it, so the string has to stay unchanged
    // and alive while boundaries are read.
    breaks->setText(unicode);
    int32_t end = breaks->first();
    // Each step moves `end` to the boundary after one more character. With "abc" and a count of
    // 120 the steps give 1, 2, 3 and then DONE, and the text is returned as it came, without the
    // way back from UTF-16.
    for (int i = 0; i < count; ++i) {
        int32_t next = breaks->next();
        if (next == icu::BreakIterator::DONE) return text;
        end = next;
    }
    std::string out;
    // tempSubString is a view into `unicode`, not a copy; it is converted to UTF-8 in the same
    // statement.
    unicode.tempSubString(0, end).toUTF8String(out);
    return out;
}

}  // namespace

// The full settings of a store, sent after a change. Two conventions meet here: searchHint,
// neighborContextChars, topK and minSimilarity are always present and null when unset, while the
// fields appended at the end are missing when unset. A client may rely on either, so a field
// should not move from one group to the other lightly.
nlohmann::json APIServer::projectJSON(const KBProject& project) {
    // Both branches are wrapped in json because the conditional operator needs one common type,
    // and the lambda serves texts, whole numbers and fractions alike.
    auto orNull = [](const auto& value) { return value ? nlohmann::json(*value) : nlohmann::json(nullptr); };
    nlohmann::json object = {{"id", project.id},
                             {"name", givenname::shownForm(project.name, givenname::NameKind::store)},
                             {"createdAt", adminDate(project.createdAt)},
                             {"copyDocuments", project.copyDocuments},
                             {"syncEnabled", project.syncEnabled},
                             {"apiLog", project.apiLogEnabled},
                             {"searchHint", orNull(project.searchHint)},
                             {"neighborContextChars", orNull(project.neighborContextChars)},
                             {"topK", orNull(project.topK)},
                             {"minSimilarity", orNull(project.minSimilarity)},
                             {"isVault", project.isVault},
                             {"hasCustomIcon", project.customIconData.has_value()}};
    if (project.customPrompt) object["customPrompt"] = *project.customPrompt;
    if (project.icon) object["icon"] = *project.icon;
    if (project.colorHex) object["colorHex"] = *project.colorHex;
    if (project.analysisBudget) object["analysisBudget"] = *project.analysisBudget;
    if (project.versionDefault) object["versionDefault"] = *project.versionDefault;
    if (project.cloudOwnerName) object["cloudOwner"] = *project.cloudOwnerName;
    return object;
}

// The table is built at the first call and kept for the life of the process, so the returned
// reference stays valid. The lambdas capture nothing: what a request needs comes in through
// `server` and the AdminContext. The name after a colon in a path is the key its handler reads
// from context.params, so ":id" and params["id"] have to be changed together.
const std::vector<APIServer::AdminRoute>& APIServer::adminOwnRoutes() {
    static const std::vector<AdminRoute> routes = {
        adminRoute("GET", "/admin/projects",
                   [](APIServer& server, AdminContext context) { server.adminListProjects(context.connection); }),
        adminRoute(
            "POST", "/admin/projects",
            [](APIServer& server, AdminContext context) { server.adminAddProject(context.body, context.connection); }),
        adminRoute("PATCH", "/admin/projects/:id",
                   [](APIServer& server, AdminContext context) {
                       server.adminUpdateProject(context.params["id"], context.body, context.connection);
                   }),
        adminRoute("DELETE", "/admin/projects/:id",
                   [](APIServer& server, AdminContext context) {
                       server.adminDeleteProject(context.params["id"], context.connection);
                   }),
        adminRoute(
            "GET", "/admin/search",
            [](APIServer& server, AdminContext context) { server.adminSearch(context.query, context.connection); }),
        adminRoute("PUT", "/admin/documents/:id/note",
                   [](APIServer& server, AdminContext context) {
                       server.adminPutNote(context.params["id"], context.body, context.connection);
                   }),
        adminRoute("GET", "/admin/documents",
                   [](APIServer& server, AdminContext context) {
                       // Shared with "/admin/qa" below. The second argument becomes the key of the
                       // list in the answer, and `query` goes along whole because the handler
                       // reads "limit" and "offset" from it.
                       server.adminListDocuments(KBSourceType::document, "documents",
                                                 queryValue(context.query, "project"), context.query,
                                                 context.connection);
                   }),
        adminRoute(
            "POST", "/admin/documents",
            [](APIServer& server, AdminContext context) { server.adminAddDocument(context.body, context.connection); }),
        adminRoute("DELETE", "/admin/documents/:id",
                   [](APIServer& server, AdminContext context) {
                       // The same handler as for "/admin/qa/:id"; the two routes differ in nothing
                       // but the sentence for an id that is not found.
                       server.adminDelete(context.params["id"], context.connection, "No document with this id.");
                   }),
        adminRoute("GET", "/admin/documents/:id/tags",
                   [](APIServer& server, AdminContext context) {
                       server.adminDocumentTags(context.params["id"], context.connection);
                   }),
        adminRoute("POST", "/admin/documents/:id/tags",
                   [](APIServer& server, AdminContext context) {
                       server.adminAssignTags(context.params["id"], context.body, context.connection);
                   }),
        adminRoute("DELETE", "/admin/documents/:id/tags/:name",
                   [](APIServer& server, AdminContext context) {
                       server.adminUnassignTag(context.params["id"], context.params["name"], context.connection);
                   }),
        adminRoute("GET", "/admin/documents/:id/deadline",
                   [](APIServer& server, AdminContext context) {
                       server.adminGetDeadline(context.params["id"], context.connection);
                   }),
        adminRoute("POST", "/admin/documents/:id/deadline",
                   [](APIServer& server, AdminContext context) {
                       server.adminSetDeadline(context.params["id"], context.body, context.connection);
                   }),
        adminRoute("PUT", "/admin/documents/:id/deadline",
                   [](APIServer& server, AdminContext context) {
                       // PUT and POST share one handler: setting a deadline is the same operation
                       // whether or not the document has one.
                       server.adminSetDeadline(context.params["id"], context.body, context.connection);
                   }),
        adminRoute("DELETE", "/admin/documents/:id/deadline",
                   [](APIServer& server, AdminContext context) {
                       server.adminDeleteDeadline(context.params["id"], context.connection);
                   }),
        adminRoute("GET", "/admin/qa",
                   [](APIServer& server, AdminContext context) {
                       server.adminListDocuments(KBSourceType::qa, "qa", queryValue(context.query, "project"),
                                                 context.query, context.connection);
                   }),
        adminRoute(
            "POST", "/admin/qa",
            [](APIServer& server, AdminContext context) { server.adminAddQA(context.body, context.connection); }),
        adminRoute("DELETE", "/admin/qa/:id",
                   [](APIServer& server, AdminContext context) {
                       server.adminDelete(context.params["id"], context.connection, "No entry with this id.");
                   }),
        adminRoute("GET", "/admin/tags",
                   [](APIServer& server, AdminContext context) { server.adminListTags(context.connection); }),
        adminRoute("DELETE", "/admin/tags/:name",
                   [](APIServer& server, AdminContext context) {
                       server.adminDeleteTag(context.params["name"], context.connection);
                   }),
    };
    return routes;
}

// ---- Stores ----

void APIServer::adminListProjects(const ConnectionPtr& connection) {
    // The list is read inside the task, not on the caller's side. `rows` starts as an array, so an
    // installation without stores answers "projects": [] and not null.
    adminTask(connection, [connection](APIServer&) {
        nlohmann::json rows = nlohmann::json::array();
        for (const auto& project : database().listProjects()) rows.push_back(projectRow(project));
        sendJSON(connection, 200, "OK", {{"projects", rows}});
    });
}

void APIServer::adminAddProject(const Data& body, const ConnectionPtr& connection) {
    // What can be judged from the body alone is settled before the task is started: its form here,
    // the name next. The task then works with checked values.
    auto request = AdminProjectRequest::decode(body);
    if (!request) {
        sendJSON(connection, 400, "Bad Request", {{"error", AdminProjectRequest::failureMessage}});
        return;
    }
    // A refused name is the client's mistake, not a failed save.
    const auto verdict = judgeName(request->name, "name", givenname::NameKind::store);
    // sendRefusal writes the answer itself and returns true when it did, so the caller has nothing
    // left but to return. Sending again after a true would answer the request twice.
    if (sendRefusal(connection, verdict)) return;
    // The name is taken from the verdict, not from the request, so the store gets the form the
    // name rule settled on.
    adminTask(connection, [connection, request = *request, name = verdict.name](APIServer&) {
        auto& manager = adminManager();
        // An empty id means that creating failed; the reason is not returned but left in the
        // manager's last error.
        auto id = manager.createProject(name);
        if (!id) {
            sendFailure(connection, managerError(manager).value_or("Saving failed."));
            return;
        }
        // The instructions are a second write after the store exists, so a failure here needs the
        // undoing below: two separate steps have to look like one to the client.
        if (request.customPrompt) {
            try {
                database().setProjectCustomPrompt(*id, *request.customPrompt);
            } catch (const std::exception& e) {
                // Not a store other than the one asked for: the new one goes again.
                const std::string reason = errorText(e);
                // deleteProjectNow returns a sentence when it failed and nothing when the store is
                // gone. With a sentence in hand the new store is still there, so the answer names
                // its id for the client to delete; otherwise the answer can say that no store was
                // created.
                if (auto left = manager.deleteProjectNow(*id)) {
                    sendFailure(connection, admintext::failureSentence("The store " + *id +
                                                                           " was created, but its instructions could "
                                                                           "not be saved: ",
                                                                       reason));
                    return;
                }
                sendFailure(connection,
                            admintext::failureSentence(
                                "The store was not created because its instructions could not be saved: ", reason));
                return;
            }
        }
        sendJSON(connection, 200, "OK", {{"id", *id}});
    });
}

void APIServer::adminDeleteProject(const std::string& id, const ConnectionPtr& connection) {
    adminTask(connection, [connection, id](APIServer&) {
        bool exists = false;
        // Compares ids exactly instead of calling resolveProject, which would also accept a name.
        for (const auto& project : database().listProjects()) exists = exists || project.id == id;
        if (!exists) {
            sendJSON(connection, 404, "Not Found", {{"error", noStoreWithId}});
            return;
        }
        if (auto failure = adminManager().deleteProjectNow(id)) {
            sendFailure(connection, *failure);
            return;
        }
        sendJSON(connection, 200, "OK", {{"deleted", id}});
    });
}

void APIServer::adminUpdateProject(const std::string& id, const Data& body, const ConnectionPtr& connection) {
    // A partial update in two stages. Up to the task the body is checked whole and a refusal ends
    // the request with nothing written; inside the task one change object is filled and saved in a
    // single call. For settings that can be empty, a missing key means "leave it" and null means
    // "clear it". Wrong values are mostly answered 422, an unreadable body or a wrong JSON type
    // 400.
    auto decoded = decodeJSONObject(body);
    if (!decoded || decoded->empty()) {
        sendJSON(connection, 400, "Bad Request", {{"error", "Body must be a JSON object with at least one field."}});
        return;
    }
    // Const, so lookups cannot add members by accident. It also has to live to the end of the
    // function, since the `apiLog` iterator found below points into it.
    const nlohmann::json object = std::move(*decoded);
    auto refuse = [&](const std::string& message) {
        sendJSON(connection, 422, "Unprocessable Entity", {{"error", message}});
    };
    if (auto it = object.find("versionDefault");
        it != object.end() && it->is_string() && *it != "replace" && *it != "version") {
        refuse("\"versionDefault\" must be \"replace\" or \"version\".");
        return;
    }
    // "restChat" is accepted as another name for "apiLog"; when a body carries both, "apiLog"
    // counts and the other is not looked at. Null is refused here, unlike for the settings that
    // have an app default.
    auto apiLog = object.find("apiLog");
    if (apiLog == object.end()) apiLog = object.find("restChat");
    if (apiLog != object.end() && !apiLog->is_boolean()) {
        refuse("\"apiLog\" must be true or false.");
        return;
    }
    if (auto message = rangeRefusal(object)) {
        refuse(*message);
        return;
    }
    // A value of the wrong kind is refused rather than skipped or taken for "none".
    using admintext::MemberKind;
    if (auto message = admintext::memberTypeRefusal(object, {{"name", MemberKind::text},
                                                             {"customPrompt", MemberKind::textOrNull},
                                                             {"icon", MemberKind::textOrNull},
                                                             {"colorHex", MemberKind::textOrNull},
                                                             {"customIcon", MemberKind::textOrNull},
                                                             {"syncEnabled", MemberKind::flag},
                                                             {"copyDocuments", MemberKind::flag},
                                                             {"analysisBudget", MemberKind::wholeOrNull},
                                                             {"searchHint", MemberKind::textOrNull},
                                                             {"versionDefault", MemberKind::textOrNull}})) {
        sendJSON(connection, 400, "Bad Request", {{"error", *message}});
        return;
    }
    // Stays empty when the body has no name, which leaves the store's name as it is.
    std::optional<std::string> newName;
    if (auto it = object.find("name"); it != object.end() && it->is_string()) {
        const auto verdict = judgeName(it->get_ref<const std::string&>(), "name", givenname::NameKind::store);
        if (sendRefusal(connection, verdict)) return;
        newName = verdict.name;
    }
    // Decoded here, so a refused icon changes nothing.
    std::optional<std::optional<Data>> customIcon;
    // Three states are kept apart: the outer optional empty when the key is missing, the outer one
    // filled with an empty inner one for null or "", and both filled for a new icon. The first
    // leaves the icon, the second removes it, the third replaces it.
    if (auto it = object.find("customIcon"); it != object.end()) {
        customIcon.emplace();
        if (it->is_string() && !it->get<std::string>().empty()) {
            auto bytes = decodeLenientBase64(it->get<std::string>());
            // Text that decodes to no bytes is refused too; otherwise it would count as a new icon
            // without content.
            if (!bytes || bytes->empty()) {
                refuse("\"customIcon\" must be Base64 or null.");
                return;
            }
            *customIcon = std::move(*bytes);
        }
    }
    // Pulled out of the iterator now: the iterator belongs to the local `object`, while the task
    // works on its own copy.
    std::optional<bool> apiLogValue;
    if (apiLog != object.end()) apiLogValue = apiLog->get<bool>();
    adminTask(connection, [connection, id, object, customIcon, apiLogValue, newName](APIServer&) {
        auto projectId = resolveProject(id);
        std::optional<KBProject> project;
        // The record is needed beyond the test for existence: it supplies the parts of the
        // appearance the body does not mention, and the store's name for the failure sentence.
        if (projectId) project = database().project(*projectId);
        if (!project) {
            sendJSON(connection, 404, "Not Found", {{"error", noStore}});
            return;
        }
        auto& store = database();
        const std::string& pid = project->id;
        // Has to be asked before each object["..."] below. The captured object is const, and
        // reading a missing key of a const json object with [] is undefined behaviour, not null.
        auto has = [&](const char* key) { return object.contains(key); };
        // Checked before, written in one go: a write the database refuses leaves every field as it was.
        KnowledgeBaseStore::ProjectSettingsChange change;
        change.name = newName;
        // emplace fills the outer optional even when textOrNone gives none. That keeps null
        // ("clear the instructions") distinct from a missing key, for which the outer optional
        // stays empty.
        if (has("customPrompt")) change.customPrompt.emplace(textOrNone(object["customPrompt"]));
        // Icon, colour and custom icon are handed over as one group, so what the body leaves out
        // is filled from the current record. A body with "colorHex" alone would otherwise clear
        // the icon and the custom icon along the way.
        if (has("icon") || has("colorHex") || customIcon) {
            auto& look = change.appearance.emplace();
            look.icon = has("icon") ? textOrNone(object["icon"]) : project->icon;
            look.colorHex = has("colorHex") ? textOrNone(object["colorHex"]) : project->colorHex;
            look.customIcon = customIcon ? *customIcon : project->customIconData;
        }
        // Assigned without emplace: these switches are on or off and have no cleared state, so a
        // single optional is enough.
        if (has("syncEnabled")) change.syncEnabled = flag(object["syncEnabled"]);
        if (has("copyDocuments")) change.copyDocuments = flag(object["copyDocuments"]);
        change.apiLogEnabled = apiLogValue;
        if (has("analysisBudget")) change.analysisBudget.emplace(wholeNumber(object["analysisBudget"]));
        if (has("searchHint")) change.searchHint.emplace(textOrNone(object["searchHint"]));
        if (has("neighborContextChars"))
            change.neighborContextChars.emplace(wholeNumber(object["neighborContextChars"]));
        if (has("topK")) change.topK.emplace(wholeNumber(object["topK"]));
        if (has("minSimilarity")) {
            const auto& value = object["minSimilarity"];
            // Null arrives here as "not a number" and gives an engaged but empty value, the return
            // to the app default. The range was checked by rangeRefusal before the task.
            change.minSimilarity.emplace(value.is_number() ? std::optional<double>(value.get<double>()) : std::nullopt);
        }
        if (has("versionDefault")) change.versionDefault.emplace(textOrNone(object["versionDefault"]));
        try {
            store.changeProjectSettings(pid, change);
        } catch (const std::exception& e) {
            sendFailure(connection,
                        admintext::failureSentence(
                            "The settings of the store \"" + project->name + "\" were not changed: ", errorText(e)));
            return;
        }
        auto& manager = adminManager();
        // Runs after the write has succeeded, so neither the manager nor the cloud sync hears of a
        // change that was not saved.
        manager.refreshNow();
        onMain([&] { manager.cloudSync().projectChanged(pid); });
        // Read again so the answer shows what is stored, not what was sent. The store can have
        // been deleted since the write; then the answer is 404.
        auto changed = store.project(pid);
        if (!changed) {
            sendJSON(connection, 404, "Not Found", {{"error", noStore}});
            return;
        }
        sendJSON(connection, 200, "OK", projectJSON(*changed));
    });
}

// ---- Retrieval search ----

void APIServer::adminSearch(const Query& query, const ConnectionPtr& connection) {
    // Resolves the store, settles k and the switches, turns the question into a vector, retrieves
    // with one hit to spare and shapes the rows. A missing "q" and one of blanks are answered
    // alike, because the trimmed text is what gets tested.
    adminTask(connection, [connection, query](APIServer&) {
        const std::string text = trimmedEnds(queryValue(query, "q").value_or(""), textends::asciiWhiteSpace);
        if (text.empty()) {
            sendJSON(connection, 400, "Bad Request", {{"error", "q missing"}});
            return;
        }
        std::optional<std::string> projectId;
        // Without "project" the search runs over all stores. With one that does not resolve it is
        // 404, never a silent search over everything.
        if (auto reference = queryValue(query, "project")) {
            projectId = resolveOpenProject(reference);
            if (!projectId) {
                sendJSON(connection, 404, "Not Found", {{"error", noStore}});
                return;
            }
        }
        // A missing or malformed "k" counts as 5, then the value is brought into 1 to 20: "0"
        // gives 1, "50" gives 20, "abc" gives 5, and a number too long for long long gives 5 as
        // well. The clamp works on long long, so the cast to int cannot cut anything off.
        const auto k =
            static_cast<int>(std::clamp<long long>(decimal(queryValue(query, "k").value_or("")).value_or(5), 1, 20));
        // Just the exact text "0" turns priorities off; a missing parameter, or any other value,
        // leaves them on.
        const bool priorities = queryValue(query, "priorities") != "0";
        auto& store = database();
        // Scores of another model's vectors against this model's question mean nothing.
        RAGEngine::currentModelOfIndex(store);
        std::optional<std::string> hint;
        if (projectId) {
            // The hint only helps the question along, so a failed read means a search without it
            // and not a failed request.
            try {
                if (auto project = store.project(*projectId)) hint = project->searchHint;
            } catch (const std::exception&) {
                hint.reset();
            }
        }
        // Noted before the retrieval and told to the client as "keywordOnly", a key that appears
        // only when it is true. It lets a client tell weak hits from a search that had no vectors
        // to work with.
        const bool keywordOnly = !RAGEngine::vectorsUsable();
        const std::vector<float> vector = RAGEngine::queryVector(text, hint);
        // The switch holds for this request's retrieval only.
        RequestContext context;
        context.rankingOverride = priorities;
        // One hit more than asked for tells whether the list stops short of the matches. A store
        // is searched as an answer in it searches: with the stores it reads along.
        std::vector<KBRetrievedChunk> hits;
        auto locked = lockedVaultIds();
        if (projectId) {
            const auto scope = RAGEngine::searchScope(store, *projectId, true);
            hits = store.retrieve(scope.projectIds(), *projectId, vector, text, k + 1, false, 0, std::nullopt, context);
            // Only the locked vaults the store reads along were left out of its hits.
            if (!scope.every)
                std::erase_if(locked, [&](const std::string& id) {
                    return std::find(scope.stores.begin(), scope.stores.end(), id) == scope.stores.end();
                });
        } else {
            hits = store.topKAllProjects(vector, text, k + 1, false, 0, std::nullopt, context);
        }
        // With k = 5, six hits mean there are more, and the sixth is dropped; five or fewer mean
        // the list is complete.
        const bool more = static_cast<int>(hits.size()) > k;
        if (more) hits.erase(hits.begin() + k, hits.end());
        // The store names are read once for the whole list rather than once per hit. A hit whose
        // store is not among them gets an empty "project".
        std::map<std::string, std::string> names;
        for (const auto& project : store.listProjects()) names[project.id] = project.name;
        nlohmann::json list = nlohmann::json::array();
        for (const auto& hit : hits) {
            // The ranking names the hit's own section; only a hit without one (none comes
            // from the retrieval today) is looked up among its document's sections.
            std::int64_t seq = 0;
            if (hit.ranking) {
                seq = hit.ranking->seq;
            } else {
                try {
                    // Compares the full text and stops at the first equal section, so of two
                    // sections with the same text the earlier one in the read counts. Without a
                    // match seq stays 0.
                    for (const auto& chunk : store.chunkPreviews(hit.docId))
                        if (chunk.text == hit.text) {
                            seq = chunk.seq;
                            break;
                        }
                } catch (const std::exception&) {
                    seq = 0;
                }
            }
            std::string project;
            if (hit.projectId)
                if (auto it = names.find(*hit.projectId); it != names.end()) project = it->second;
            list.push_back({{"docId", hit.docId},
                            {"filename", givenname::shownForm(hit.filename)},
                            {"project", project},
                            {"score", static_cast<double>(hit.score)},
                            {"keywordMatch", hit.keywordMatch},
                            {"seq", seq},
                            {"priority", seq == -3 ? "high" : "normal"},
                            {"excerpt", firstGraphemes(hit.text, 120)}});
        }
        nlohmann::json answer = {{"query", text}, {"priorities", priorities}, {"hits", list}, {"more", more}};
        if (keywordOnly) answer["keywordOnly"] = true;
        // Applied last, to the list of locked vaults as narrowed above, so a client can see that
        // the hits may be incomplete and because of which stores.
        nameLockedVaults(answer, locked);
        sendJSON(connection, 200, "OK", answer);
    });
}

// ---- Documents and Q&A entries ----

namespace {

// A whole number of 0 or more, as a query gives it; none for anything else.
std::optional<std::int64_t> wholeNumber(const std::string& text) {
    // Overload of the JSON version above; a std::string matches this one exactly. At most 18
    // digits are taken: the largest such number, 999999999999999999, is below the 64-bit limit of
    // about 9.2e18, so the loop cannot overflow. "250" runs through 2, 25 and 250; a sign or a
    // blank is refused.
    if (text.empty() || text.size() > 18) return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

// Lists documents or Q&A entries, depending on `sourceType`. The answer is written as text row by
// row instead of being built as one JSON value, which for a large store would hold the entire list
// as objects before the first byte of text exists. The brackets and commas are therefore this
// method's own business.
void APIServer::adminListDocuments(KBSourceType sourceType, const std::string& listKey,
                                   const std::optional<std::string>& projectReference, const Query& query,
                                   const ConnectionPtr& connection) {
    // A page when a limit is given; an offset alone pages to the end.
    const auto limitText = queryValue(query, "limit");
    const auto offsetText = queryValue(query, "offset");
    std::optional<std::int64_t> limit, offset;
    if (limitText) limit = wholeNumber(*limitText);
    if (offsetText) offset = wholeNumber(*offsetText);
    // Tells a parameter that was given but cannot be read from one that was not given; the latter
    // is no mistake.
    if ((limitText && !limit) || (offsetText && !offset)) {
        sendJSON(connection, 400, "Bad Request",
                 {{"error", "\"limit\" and \"offset\" must be whole numbers of 0 or more."}});
        return;
    }
    // Captures by copy, so the task does not depend on the caller's arguments, several of which
    // are references.
    adminTask(connection, [=](APIServer&) {
        std::optional<std::string> projectId;
        if (projectReference) {
            projectId = resolveOpenProject(projectReference);
            if (!projectId) {
                sendJSON(connection, 404, "Not Found", {{"error", noStore}});
                return;
            }
        }
        auto& store = database();
        std::map<std::string, std::string> names;
        for (const auto& project : store.listProjects()) names[project.id] = project.name;
        // Turns one record into the text of its row. Called for each document in either mode, so a
        // page and the full list have the same fields.
        auto rowText = [&](const KBDocument& document) {
            auto name = names.find(document.projectId);
            nlohmann::json row = {{"id", document.id},
                                  {"sourceType", document.sourceType == KBSourceType::qa ? "qa" : "document"},
                                  {"byteSize", document.byteSize},
                                  {"addedAt", adminDate(document.addedAt)},
                                  {"chunkCount", document.chunkCount},
                                  {"embeddingModel", document.embeddingModel},
                                  {"projectId", document.projectId},
                                  {"project", name == names.end() ? std::string() : name->second}};
            if (sourceType == KBSourceType::document) {
                row["filename"] = givenname::shownForm(document.filename);
            } else {
                // A Q&A entry keeps its question where a document keeps its file name.
                row["question"] = document.filename;
                std::optional<std::string> text;
                try {
                    // Read per entry, as the record does not hold the answer. When the read fails
                    // the row goes out without "answer", and the rest of the list is unaffected.
                    text = adminManager().store().qaChunkText(document.id);
                } catch (const std::exception&) {
                    text.reset();
                }
                if (text && !text->empty()) {
                    // The answer follows the first "\nA: ", four characters long. In "Why?\nA:
                    // Because" it is found at 4, and the text from 8 on is "Because". A text
                    // without the marker is given whole.
                    auto marker = text->find("\nA: ");
                    row["answer"] = marker == std::string::npos ? *text : text->substr(marker + 4);
                }
            }
            // Bytes that are not valid UTF-8, as a file name can contain, are written as the
            // replacement character. The default handler would throw, and one such name would cost
            // the client the whole list.
            return row.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        };
        Data body;
        auto append = [&](std::string_view text) { body.insert(body.end(), text.begin(), text.end()); };
        // Declared outside appendRows because it is called once per piece: the comma between the
        // last row of one piece and the first of the next depends on it.
        bool first = true;
        auto appendRows = [&](const std::vector<KBDocument>& documents) {
            for (const auto& document : documents) {
                if (!first) append(",");
                first = false;
                append(rowText(document));
            }
        };
        // `listKey` goes in without escaping, so it has to be plain text; the routes pass
        // "documents" and "qa".
        append("{\"" + listKey + "\":[");
        bool large = false;
        if (limit || offset) {
            // Half of INT64_MAX, about 4.6e18, stands for "no limit" when just an offset is given.
            // An offset has at most 18 digits, so the sum of the two stays under 9.2e18 and cannot
            // overflow.
            appendRows(
                store.listDocumentsPage(projectId, sourceType, limit.value_or(INT64_MAX / 2), offset.value_or(0)));
        } else {
            // The whole list in pieces, each written out before the next is read: what a large
            // store's list keeps in memory at once is one piece and the answer's text.
            constexpr std::int64_t piece = 500;
            // Empty for the first piece and moved on by each read. A piece shorter than 500 ends
            // the loop: 1200 rows are read as 500, 500 and 200, while 1000 rows take a third,
            // empty read to find the end.
            std::optional<KnowledgeBaseStore::ListPosition> position;
            for (;;) {
                const auto documents = store.listDocumentsAfter(projectId, sourceType, position, piece);
                // Asked at a full piece only, so a list under 500 rows never takes the 8 MiB. The
                // space is reserved before the first piece is appended, which spares the buffer
                // repeated growth and copying.
                if (!large && static_cast<std::int64_t>(documents.size()) == piece) {
                    // A buffer this large is mapped apart from the heaps: all of it goes back
                    // to the system when it is freed, whichever thread frees it.
                    large = true;
                    body.reserve(std::size_t{8} << 20);
                }
                appendRows(documents);
                if (static_cast<std::int64_t>(documents.size()) < piece) break;
            }
        }
        append("]");
        // A list over all stores names the locked vaults it could not read.
        if (!projectId) {
            // An empty object serves as a probe: if nothing is added to it, there is no locked
            // vault to name and the key stays out. Otherwise its value is put into the
            // hand-written text.
            nlohmann::json leftOut = nlohmann::json::object();
            nameLockedVaults(leftOut, lockedVaultIds());
            if (!leftOut.empty()) append(",\"lockedProjects\":" + leftOut["lockedProjects"].dump());
        }
        append("}");
        sendJSONText(connection, 200, "OK", std::move(body));
        // What the pieces took comes back from the worker's heap now, not at its next task.
        if (large) platform::SystemInfo::returnFreedMemory();
    });
}

void APIServer::adminAddDocument(const Data& body, const ConnectionPtr& connection) {
    auto request = AdminDocumentRequest::decode(body);
    std::optional<Data> bytes;
    if (request) bytes = decodeLenientBase64(request->data);
    // One check covers a body that did not decode and data that is not usable; for the former it
    // gets an empty text and the general message. Once it lets the request through, both `request`
    // and `bytes` are filled, which the dereferences below depend on.
    if (const auto refusal =
            refusalOfFileData(bytes, request ? request->data : "", AdminDocumentRequest::failureMessage)) {
        sendJSON(connection, 400, "Bad Request", {{"error", *refusal}});
        return;
    }
    // A first judgement without a store, so a bad name is refused before the task starts. The one
    // inside the task repeats it with the store's id, which is not known until the reference is
    // resolved.
    if (sendRefusal(connection, judgeName(request->filename, "filename", givenname::NameKind::document))) return;
    // Stays empty when the client did not say what to do with a name already taken. The import
    // receives it like that and may throw NameTaken, answered with 409 below.
    std::optional<VersionConflictChoice> choice;
    if (request->onDuplicateName) {
        const std::string& text = *request->onDuplicateName;
        if (text == "skip")
            choice = VersionConflictChoice::skip;
        else if (text == "replace")
            choice = VersionConflictChoice::replace;
        else if (text == "version")
            choice = VersionConflictChoice::version;
        else {
            sendJSON(connection, 422, "Unprocessable Entity",
                     {{"error", "\"onDuplicateName\" must be \"skip\", \"replace\" or \"version\"."}});
            return;
        }
    }
    LogManager::shared().log("API admin: indexing \"" + request->filename + "\" for the document store.",
                             LogLevel::info);
    // Taken before the task: the answer goes out first, the memory is handed back after.
    auto turn = std::make_shared<ImportTurn>();
    // The file's bytes are moved into the task, not copied. It is mutable because it rewrites the
    // file name and empties `bytes`. `turn` is not mentioned in the body: being captured is its
    // use, as the ImportTurn lives at least as long as the task holds its share.
    adminTask(connection, [connection, request = *request, bytes = std::move(*bytes), choice,
                           turn](APIServer&) mutable {
        auto projectId = resolveOpenProject(request.project);
        if (!projectId) {
            sendJSON(connection, 404, "Not Found", {{"error", noStore}});
            return;
        }
        // Upload and rename keep a name alike; in a bound store a leading dot would hide the file.
        const auto verdict = judgeName(request.filename, "filename", givenname::NameKind::document, *projectId);
        if (sendRefusal(connection, verdict)) return;
        // A name too long is handed on whole: the import cuts it and, when the cut is
        // taken, numbers it, never replacing the document the cut names.
        if (verdict.outcome != givenname::Verdict::Outcome::shortened)
            request.filename = verdict.name;
        else
            request.filename = trimmedWhiteSpace(request.filename);
        auto& manager = adminManager();
        const std::string data(bytes.begin(), bytes.end());
        // Swapping with an empty vector gives the memory back at once, where clear() would keep
        // the capacity. From here on the file is held in `data`, not twice during the whole
        // import.
        Data().swap(bytes);  // gone before the turn ends
        // An installed import service wins; otherwise the manager imports the bytes itself.
        const auto& ingest = manager.importServices().ingestData;
        std::tuple<std::string, int, KnowledgeBaseManager::IngestOutcome> ingested;
        // NameTaken is the one failure with an answer of its own, because the client can solve it
        // by sending "onDuplicateName". Other exceptions leave the task's lambda.
        try {
            ingested = ingest ? ingest(request.filename, request.mimeType, data, *projectId, choice, true)
                              : manager.ingestData(request.filename, request.mimeType, data, *projectId, choice, true);
        } catch (const KnowledgeBaseManager::NameTaken& taken) {
            sendJSON(connection, 409, "Conflict", {{"error", taken.what()}});
            return;
        }
        const auto& [id, chunks, outcome] = ingested;
        // A skipped file was not indexed: the import's own line says why. One read without
        // text (a scan in which nothing was recognised) is stored, not indexed.
        if (outcome != KnowledgeBaseManager::IngestOutcome::unchanged &&
            outcome != KnowledgeBaseManager::IngestOutcome::skipped) {
            if (chunks > 0)
                LogManager::shared().log("API admin: \"" + request.filename + "\" indexed.", LogLevel::success);
            else
                LogManager::shared().log("API admin: \"" + request.filename + "\" stored without text.",
                                         LogLevel::info);
        }
        // A file that was skipped or unchanged is answered 200 as well; "outcome" is what tells it
        // from one newly taken in, and "chunks" is 0 for a file stored without text.
        sendJSON(connection, 200, "OK",
                 {{"id", id},
                  {"chunks", chunks},
                  {"projectId", *projectId},
                  {"outcome", admintext::ingestOutcomeText(outcome)}});
    });
}

void APIServer::adminAddQA(const Data& body, const ConnectionPtr& connection) {
    auto request = AdminQARequest::decode(body);
    if (!request) {
        sendJSON(connection, 400, "Bad Request", {{"error", AdminQARequest::failureMessage}});
        return;
    }
    // Goes through pointers so that the judged form is written back into the request; this has to
    // happen before the task takes its copy. The question comes first, so if both are bad the
    // client hears about the question.
    for (const auto& [member, kind, text] : {std::tuple{"question", givenname::NameKind::question, &request->question},
                                             std::tuple{"answer", givenname::NameKind::answer, &request->answer}}) {
        const auto verdict = judgeName(*text, member, kind);
        if (sendRefusal(connection, verdict)) return;
        // Kept as the rule keeps it, the same as in the window.
        *text = verdict.name;
    }
    adminTask(connection, [connection, request = *request](APIServer&) {
        auto projectId = resolveOpenProject(request.project);
        if (!projectId) {
            sendJSON(connection, 404, "Not Found", {{"error", noStore}});
            return;
        }
        auto& manager = adminManager();
        // Reports failure as createProject does: no id, with the reason in the manager's last
        // error.
        auto id = manager.addQA(request.question, request.answer, *projectId);
        if (!id) {
            sendFailure(connection, managerError(manager).value_or("Saving failed."));
            return;
        }
        sendJSON(connection, 200, "OK", {{"id", *id}, {"projectId", *projectId}});
    });
}

void APIServer::adminDelete(const std::string& id, const ConnectionPtr& connection, std::string_view notFound) {
    adminTask(connection, [connection, id, notFound = std::string(notFound)](APIServer&) {
        // Either route deletes either kind: a document or a Q&A entry.
        if (!database().document(id)) return sendNoDocument(connection, id, notFound);
        // Returns the failure sentence, or nothing when the deletion went through; "deleted" is
        // therefore sent after the fact, not on trust.
        if (auto failure = adminManager().loescheDokumentNow(id, true)) {
            sendFailure(connection, *failure);
            return;
        }
        sendJSON(connection, 200, "OK", {{"deleted", id}});
    });
}

// ---- Tags ----

void APIServer::adminListTags(const ConnectionPtr& connection) {
    adminTask(connection, [connection](APIServer&) {
        // A failed read is answered as one, not as a store without tags.
        const std::vector<KBTag> tags = database().listTags();
        nlohmann::json list = nlohmann::json::array();
        for (const auto& tag : tags) {
            nlohmann::json object = {{"id", tag.id},
                                     {"name", givenname::shownForm(tag.name, givenname::NameKind::tag)}};
            // Left out for a tag without a colour, so a client has to expect the key to be
            // missing.
            if (tag.colorHex) object["color"] = *tag.colorHex;
            list.push_back(std::move(object));
        }
        sendJSON(connection, 200, "OK", {{"tags", list}});
    });
}

void APIServer::adminDocumentTags(const std::string& docId, const ConnectionPtr& connection) {
    adminTask(connection, [connection, docId](APIServer&) {
        // requireDocument sends the "not found" answer itself and returns nothing in that case, so
        // the caller just returns. Otherwise it gives the file name and the store id that the
        // handlers need.
        auto location = requireDocument(docId, connection);
        if (!location) return;
        sendJSON(connection, 200, "OK",
                 {{"tags", tagNames(docId)}, {"document", givenname::shownForm(location->filename)}});
    });
}

void APIServer::adminAssignTags(const std::string& docId, const Data& body, const ConnectionPtr& connection) {
    auto request = TagsRequest::decode(body);
    // An empty list is treated like a malformed body: there would be nothing to assign.
    if (!request || request->tags.empty()) {
        sendJSON(connection, 400, "Bad Request", {{"error", TagsRequest::failureMessage}});
        return;
    }
    // The number of tags is limited before the task starts, and so before a single name is judged.
    if (sendTooManyItems(connection, "tags", request->tags.size())) return;
    adminTask(connection, [connection, docId, names = request->tags](APIServer&) {
        auto location = requireDocument(docId, connection);
        if (!location) return;
        auto& manager = adminManager();
        auto& store = database();
        // A refused tag refuses the request: none is added, none is dropped unsaid.
        std::vector<givenname::Name> kept;
        for (const auto& given : names) {
            // All names are judged before the write below. If the third of five is refused, the
            // first two have not been saved either.
            const auto verdict = judgeListedName(given, "tags", givenname::NameKind::tag);
            if (sendRefusal(connection, verdict)) return;
            kept.push_back(*verdict.checked);
        }
        // One reading of the tag list and one transaction for all of them, made and given:
        // saved whole or not at all.
        const auto tags = store.createAndAssignTags(docId, kept);
        std::vector<std::string> ids;
        ids.reserve(tags.size());
        for (const auto& tag : tags) ids.push_back(tag.id);
        // Tells the cloud sync of the tags first and of the document that carries them after the
        // refresh. The call waits, so `ids` may be captured by reference.
        onMain([&] {
            for (const auto& id : ids) manager.cloudSync().tagChanged(id);
        });
        manager.refreshNow();
        onMain([&] { manager.cloudSync().documentChanged(docId, location->projectId); });
        // Read again rather than echoed: the answer lists the document's tags after the change,
        // including those it had before.
        sendJSON(connection, 200, "OK", {{"tags", tagNames(docId)}});
    });
}

void APIServer::adminUnassignTag(const std::string& docId, const std::string& tagName,
                                 const ConnectionPtr& connection) {
    adminTask(connection, [connection, docId, tagName](APIServer&) {
        auto location = requireDocument(docId, connection);
        if (!location) return;
        auto tag = tagNamed(tagName);
        if (!tag) {
            sendJSON(connection, 404, "Not Found", {{"error", noTagNamed(tagName)}});
            return;
        }
        try {
            // The false takes the tag off this document; the tag itself remains. Deleting it
            // altogether is adminDeleteTag's work.
            database().setTag(docId, tag->id, false);
        } catch (const std::exception& e) {
            sendFailure(connection, "The tag could not be removed: " + std::string(e.what()));
            return;
        }
        auto& manager = adminManager();
        manager.refreshNow();
        onMain([&] { manager.cloudSync().documentChanged(docId, location->projectId); });
        sendJSON(connection, 200, "OK", {{"removed", tag->name}});
    });
}

void APIServer::adminDeleteTag(const std::string& name, const ConnectionPtr& connection) {
    adminTask(connection, [connection, name](APIServer&) {
        auto tag = tagNamed(name);
        if (!tag) {
            sendJSON(connection, 404, "Not Found", {{"error", noTagNamed(name)}});
            return;
        }
        if (auto failure = adminManager().deleteTagNow(*tag)) {
            sendFailure(connection, *failure);
            return;
        }
        sendJSON(connection, 200, "OK", {{"deleted", tag->name}});
    });
}

// ---- Deadlines ----

void APIServer::adminGetDeadline(const std::string& docId, const ConnectionPtr& connection) {
    adminTask(connection, [connection, docId](APIServer&) {
        // Comes first so that the two 404 answers stay distinct: an unknown document is reported
        // as such, not as one without a deadline.
        if (!requireDocument(docId, connection)) return;
        std::optional<KBDeadline> deadline;
        try {
            deadline = database().deadline(docId);
        } catch (const std::exception&) {
            deadline.reset();
        }
        if (!deadline) {
            sendJSON(connection, 404, "Not Found", {{"error", "This document has no deadline."}});
            return;
        }
        sendJSON(connection, 200, "OK", deadlineObject(*deadline));
    });
}

void APIServer::adminSetDeadline(const std::string& docId, const Data& body, const ConnectionPtr& connection) {
    auto request = DeadlineRequest::decode(body);
    // The kind is narrowed to the two known words here, so the conditional further down can take
    // anything but "event" as a reminder.
    if (!request || (request->kind != "event" && request->kind != "reminder")) {
        sendJSON(connection, 400, "Bad Request", {{"error", DeadlineRequest::failureMessage}});
        return;
    }
    bool beyondClock = false;
    auto date = isoDate(request->date, beyondClock);
    if (!date) {
        // The first and last whole days a time point holds (nanosecond ticks).
        sendJSON(connection, 400, "Bad Request",
                 {{"error", beyondClock ? "\"date\" must lie between 1677-09-22 and 2262-04-11."
                                        : "\"date\" must be ISO 8601 (e.g. 2026-09-10)."}});
        return;
    }
    const auto kind = request->kind == "event" ? KBDeadline::Kind::event : KBDeadline::Kind::reminder;
    // Missing or negative lead days count as 0, an alert on the day itself.
    const std::int64_t leadDays = std::max<std::int64_t>(0, request->leadDays.value_or(0));
    // The calendar entry's alert lies that many days before: beyond the clock it would wrap.
    const double alert = std::chrono::duration<double>(date->time_since_epoch()).count() - double(leadDays) * 86400.0;
    // Three lead days before 2026-09-10 are 3 * 86400 = 259200 seconds, which puts the alert on
    // 2026-09-07. The sum is done in double, so a huge number of days gives a huge negative value
    // that is refused here, where a 64-bit product could overflow.
    if (!representableDate(alert)) {
        sendJSON(connection, 400, "Bad Request", {{"error", "\"leadDays\" must not put the alert before 1677-09-22."}});
        return;
    }
    adminTask(connection, [connection, docId, kind, date = *date, leadDays](APIServer&) {
        auto location = requireDocument(docId, connection);
        if (!location) return;
        // The location gives the store id that recordOf compares with; setDeadlineNow then takes
        // the full record, not the id.
        auto record = recordOf(location->projectId, docId);
        // A Q&A entry is no document: it has no deadline, as it has no note.
        if (!record || record->sourceType == KBSourceType::qa) {
            sendNoDocument(connection, docId);
            return;
        }
        auto failure = adminManager().setDeadlineNow(*record, kind, date, leadDays);
        // The deadline is read back whether or not the write reported a failure. Success takes
        // both: no failure and a row that is really there.
        std::optional<KBDeadline> stored;
        try {
            stored = database().deadline(docId);
        } catch (const std::exception&) {
            stored.reset();
        }
        // A failed write keeps an earlier deadline: that is not what was asked for. A calendar
        // that takes no entry is a missing service, not a fault of the server's, unless the
        // disk it writes to is full.
        if (failure && failure->byCalendar && !admintext::tellsFullDisk(failure->sentence)) {
            sendJSON(connection, 503, "Service Unavailable",
                     {{"error", "The calendar did not take the deadline. " + failure->sentence}});
            return;
        }
        // Two cases end here: a failure outside the calendar, or a calendar failure caused by a
        // full disk, answered with its own sentence; and a write that reported nothing but left no
        // deadline, answered with the general one.
        if (failure || !stored) {
            sendFailure(connection, failure ? failure->sentence : "The calendar entry could not be created.");
            return;
        }
        sendJSON(connection, 200, "OK", deadlineObject(*stored));
    });
}

void APIServer::adminDeleteDeadline(const std::string& docId, const ConnectionPtr& connection) {
    adminTask(connection, [connection, docId](APIServer&) {
        auto location = requireDocument(docId, connection);
        if (!location) return;
        auto record = recordOf(location->projectId, docId);
        if (!record) {
            sendNoDocument(connection, docId);
            return;
        }
        // Asked before removing, so a second DELETE of the same deadline gets 404 instead of
        // another success.
        bool had = false;
        try {
            had = database().deadline(docId).has_value();
        } catch (const std::exception&) {
            had = true;  // the removal below says whether one is left
        }
        if (!had) {
            sendJSON(connection, 404, "Not Found", {{"error", "This document has no deadline."}});
            return;
        }
        // A row that cannot be deleted throws the sentence, answered as a failure.
        adminManager().removeDeadlineNow(*record);
        // The answer says what the store holds.
        bool left = true;
        // `left` begins as true and a failed read keeps it true: the removal is confirmed by a
        // read that found no deadline, never assumed.
        try {
            left = database().deadline(docId).has_value();
        } catch (const std::exception&) {
            left = true;
        }
        if (left) {
            sendJSON(connection, 500, "Internal Server Error", {{"error", "The deadline could not be removed."}});
            return;
        }
        sendJSON(connection, 200, "OK", {{"deleted", true}});
    });
}

// ---- Replacing a note ----

void APIServer::adminPutNote(const std::string& id, const Data& body, const ConnectionPtr& connection) {
    auto object = decodeJSONObject(body);
    // The order of the tests matters: the object has to exist before it is searched, and the key
    // has to be there before its type is asked. After this line "text" is known to be a string,
    // which get_ref and get below require, as they throw on another type.
    if (body.empty() || !object || !object->contains("text") || !(*object)["text"].is_string()) {
        sendJSON(connection, 400, "Bad Request", {{"error", "Body must be JSON with \"text\"."}});
        return;
    }
    // A blank note removes the note; another one is judged as every text is.
    if (const auto& text = (*object)["text"].get_ref<const std::string&>(); !givenname::isBlank(text))
        if (sendRefusal(connection, judgeName(text, "text", givenname::NameKind::note))) return;
    adminTask(connection, [connection, id, text = (*object)["text"].get<std::string>()](APIServer&) {
        // The whole record is fetched because setNoteNow works on it, and its store id is needed
        // again to read the note back.
        std::optional<KBDocument> record;
        try {
            record = database().document(id);
        } catch (const std::exception&) {
            record.reset();
        }
        // A question-and-answer entry carries a note as a document does, as GET and POST have it.
        if (!record) {
            sendNoDocument(connection, id);
            return;
        }
        if (const auto failure = adminManager().setNoteNow(*record, text)) {
            // Deleted by another request meanwhile: the id names no document now.
            if (!document(id)) {
                sendNoDocument(connection, id);
                return;
            }
            sendFailure(connection, admintext::noteFailure(*failure));
            return;
        }
        // The note as stored: trimmed, and "" once blanks removed it.
        std::string stored;
        try {
            // Reads the notes of the document's store and picks this one. A document without an
            // entry there leaves `stored` empty, so a removed note answers "note": "".
            auto notes = database().notesByDocument(record->projectId);
            if (auto it = notes.find(id); it != notes.end()) stored = it->second;
        } catch (const std::exception& error) {
            sendJSON(connection, 500, "Internal Server Error", {{"error", errorText(error)}});
            return;
        }
        sendJSON(connection, 200, "OK", {{"id", id}, {"note", stored}});
    });
}

}  // namespace kelvane
