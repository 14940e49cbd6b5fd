// The server's capture of requests for the request log, over real sockets with a test
// handler on the task routes and a real store: the raw texts, the log lines, the rows
// that the answers finish, handler-managed entries and the user's stop.
#include "tests/Kelvane/api/RequestLogFixture.h"

#include "KelvaneCore/services/CoreJSON.h"
#include "KelvaneCore/services/RequestContext.h"
#include "Kelvane/api/CaptureText.h"
#include "KelvaneCore/services/FileSizeText.h"
#include "tests/support/PeakMemory.h"

#include <gmock/gmock.h>

#include <sys/resource.h>

#include <future>
#include <regex>

namespace kelvane {
namespace {

using namespace kelvane::testing;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

// The id under which requests that name no store are filed.
const std::string allProjects(RAGEngine::allProjectsID);
// The separator and the ellipsis are spelled as UTF-8 bytes, so comparisons do not depend on how
// the compiler reads the source file.
const std::string dot = " \xC2\xB7 ";
const std::string ellipsis = "\xE2\x80\xA6";

// Builds a keyed POST whose User-Agent reappears in the rows and log lines. Text passed as extra
// goes in right before Content-Length, so each header line in it must end with its own CRLF.
std::string taskRequest(const std::string& target, const std::string& body,
                        const std::string& contentType = "application/json", const std::string& extra = "") {
    return "POST " + target + " HTTP/1.1\r\nUser-Agent: kelvane-test/1\r\nX-API-Key: " + apiKey +
           "\r\nContent-Type: " + contentType + "\r\n" + extra + "Content-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

Data bytesOf(const std::string& text) {
    return Data(text.begin(), text.end());
}

// Starts the server with a handler written by the test in place of the real task routes, so that a
// test decides when, from which thread and whether an answer goes out. What is checked is what the
// server does around it: log lines, rows in the store, raw text files and posted changes. Handlers
// capture the test's locals by reference, so none may still be running when the test returns.
class CaptureTest : public RequestLogFixture {
    StandInAnswers standIn;  // the handlers are the tests' own
protected:
    using Handler = std::function<void(APIServer&, const APIServer::ParsedRequest&, APIServer::ConnectionPtr)>;

    void startWith(Handler handler) {
        startServer();
        // Comes after startServer(), which has to provide the server first.
        server->useTaskHandler(std::move(handler));
    }

    //! The one row of a store, once its status is no longer 0.
    std::optional<APIRequestRecord> finishedRow(const std::string& projectId) {
        std::optional<APIRequestRecord> found;
        eventually([&] {
            auto rows = store.listAPIRequests(projectId, 10);
            // Status 0 marks a row that is open. Any number of rows other than one also keeps this
            // waiting and ends in nullopt, so tests that send several requests for one store
            // delete the rows in between.
            if (rows.size() != 1 || rows[0].status == 0) return false;
            found = store.apiRequest(rows[0].id);
            return true;
        });
        return found;
    }
};

TEST_F(CaptureTest, AJobOpensTheRowAndTheJSONAnswerFinishesIt) {
    const std::string id = makeStore("Docs");
    // Carries the row's status from the pool thread to the test, as it was just before the answer
    // was sent.
    std::promise<std::int64_t> openStatus;
    startWith([&](APIServer& s, const APIServer::ParsedRequest& request, APIServer::ConnectionPtr connection) {
        auto job =
            s.protokolliere(connection, request.path, "What is due?", request.headers, id, std::nullopt, std::nullopt);
        // The answer comes from a pool thread after the handler has returned, so job and
        // connection are captured by copy to keep them alive.
        ThreadPool::shared().post([&, job, connection] {
            auto entry = job.eintrag.get();
            // Read before sendJSON, which is what finishes the row. A missing entry gives -1,
            // which cannot be mistaken for the 0 of an open row.
            openStatus.set_value(entry ? store.apiRequest(entry->id)->status : -1);
            APIServer::sendJSON(connection, 200, "OK", {{"answer", "Friday"}, {"data", "large"}});
        });
    });
    auto response = roundTrip(port, taskRequest("/ask", R"({"question":"What is due?"})"));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(openStatus.get_future().get(), 0);

    auto row = finishedRow(id);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->status, 200);
    EXPECT_EQ(row->endpoint, "/ask");
    EXPECT_EQ(row->question, "What is due?");
    EXPECT_EQ(row->client, "kelvane-test/1" + dot + "127.0.0.1");
    EXPECT_EQ(row->answer, "{\n  \"answer\": \"Friday\"\n}") << "without \"data\"";
    // Both files carry the row's id in their names, which is how raw texts and row belong
    // together.
    EXPECT_EQ(folderNames(), (std::vector<std::string>{row->id + ".request.txt", row->id + ".response.txt"}));
    std::string raw = readFile(requestFolder() / (row->id + ".request.txt"));
    // Header names are in lower case and sorted. The length 27 is that of the body as sent,
    // {"question":"What is due?"}, although the capture prints it indented.
    EXPECT_TRUE(raw.starts_with("POST /ask HTTP/1.1\ncontent-length: 27\ncontent-type: application/json\n")) << raw;
    // The last four characters of the key remain, enough to tell keys apart; the next line makes
    // sure the whole key is nowhere in the file.
    EXPECT_THAT(raw, HasSubstr("x-api-key: " + ellipsis + apiKey.substr(apiKey.size() - 4)));
    EXPECT_THAT(raw, ::testing::Not(HasSubstr(apiKey)));
    EXPECT_TRUE(raw.ends_with("\n\n{\n  \"question\": \"What is due?\"\n}")) << raw;
    std::string answer = readFile(requestFolder() / (row->id + ".response.txt"));
    // The length 34 is that of the compact answer with "data" still in it. The raw text describes
    // what went over the wire, while the row's answer leaves that field out.
    EXPECT_TRUE(
        answer.starts_with("HTTP/1.1 200 OK\nContent-Type: application/json; charset=utf-8\n"
                           "Content-Length: 34\nConnection: close\n\n{\n"))
        << answer;
    // One post when the row opens and one when it is finished, each with the store's id.
    EXPECT_TRUE(eventually([&] { return postsSoFar() == (std::vector<std::string>{id, id}); }));
}

TEST_F(CaptureTest, RawAnswersAndSwitchedOffLogging) {
    const std::string on = makeStore("On"), off = makeStore("Off", false);
    std::string target = on;
    startWith([&](APIServer& s, const APIServer::ParsedRequest& request, APIServer::ConnectionPtr connection) {
        // target is read through the reference on each request, so assigning it below sends the
        // second request to the store whose logging is off.
        s.protokolliere(connection, request.path, "csv", request.headers, target, std::nullopt, std::nullopt);
        APIServer::sendRaw(connection, 200, "OK", "text/csv", Data(5120, 'x'), {});
    });
    EXPECT_EQ(roundTrip(port, taskRequest("/extract", "{}")).status, 200);
    auto row = finishedRow(on);
    ASSERT_TRUE(row);
    // An answer that is not JSON is recorded as status, type and size. Its bytes are not kept, so
    // there is no response file beside the request's.
    EXPECT_EQ(row->answer, "200 OK" + dot + "text/csv" + dot + "5120 Bytes");
    EXPECT_EQ(folderNames(), (std::vector<std::string>{row->id + ".request.txt"}));

    // Both posts must have arrived before they are cleared; a late one would be counted against
    // the next request.
    ASSERT_TRUE(eventually([&] { return postsSoFar().size() == 2; })) << "opened and finished";
    target = off;
    clearPosts();
    LogManager::shared().clear();
    EXPECT_EQ(roundTrip(port, taskRequest("/extract", "{}")).status, 200);
    EXPECT_TRUE(eventually([&] { return logLines().size() == 2; }));
    std::this_thread::sleep_for(50ms);  // a wrongly started row would show by now
    EXPECT_EQ(store.countAPIRequests(off), 0);
    // The one file is still that of the first request. The switch covers rows, files and posts,
    // while the two log lines appear all the same.
    EXPECT_EQ(folderNames().size(), 1u);
    EXPECT_TRUE(postsSoFar().empty());
    auto lines = logLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].starts_with("API \xE2\x86\x90 POST /extract")) << lines[0];
    EXPECT_TRUE(lines[1].starts_with("API \xE2\x86\x92 /extract HTTP 200")) << lines[1];
}

TEST_F(CaptureTest, WithoutAStoreTheAllStoresSwitchDecides) {
    startWith([&](APIServer& s, const APIServer::ParsedRequest& request, APIServer::ConnectionPtr connection) {
        auto reference = request.query.count("project") ? std::optional(request.query.at("project")) : std::nullopt;
        // Passes no store id, so the server has to find the store from the reference, or file the
        // request under all stores when there is none.
        s.protokolliere(connection, request.path, "Q", request.headers, std::nullopt, reference, std::nullopt);
        APIServer::sendJSON(connection, 200, "OK", {{"ok", true}});
    });
    const std::string named = makeStore("Named");
    roundTrip(port, taskRequest("/ask", "{}"));
    auto row = finishedRow(allProjects);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->projectId, allProjects);

    // A reference is resolved by name; one that names no store files under all stores.
    roundTrip(port, taskRequest("/prompt?project=%20Named%0A", "{}"));
    // The query decodes to " Named" followed by a line break, so the row under this store shows
    // that the white space around a name is ignored.
    EXPECT_TRUE(finishedRow(named));
    roundTrip(port, taskRequest("/prompt?project=Nobody", "{}"));
    // Counted instead of read with finishedRow(), which accepts a single row: the first request's
    // row is still there beside this one.
    EXPECT_TRUE(eventually([&] { return store.countAPIRequests(allProjects) == 2; }));

    // The switch applies to the next request without a restart, and the count must stay at 2.
    settings.set(SettingsKeys::apiLogAllStoresEnabled, false);
    roundTrip(port, taskRequest("/ask", "{}"));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(store.countAPIRequests(allProjects), 2);
}

TEST_F(CaptureTest, HeaderLinesAndErrorAnswers) {
    const std::string id = makeStore("S");
    // Read by the handler through the reference, so each request below gets the answer set just
    // before it.
    int status = 200;
    startWith([&](APIServer& s, const APIServer::ParsedRequest& request, APIServer::ConnectionPtr connection) {
        s.protokolliere(connection, request.path, "Q", request.headers, id, std::nullopt, std::nullopt);
        // Header names are looked up in lower case, although the request sends "X-Form".
        if (request.headers.count("x-form")) {
            APIServer::protokollErgaenzung(*connection, DocumentExtractor::Protokoll{});
        } else {
            // Additions can come in several calls before the answer: two texts for the header line
            // and the system prompt, then a pair for the token counts. They are kept with the
            // connection and go into the row when the answer finishes it.
            APIServer::protokollErgaenzung(*connection, std::string("Invoice"), std::string("Extract the total."));
            APIServer::protokollErgaenzung(*connection, std::pair<std::int64_t, std::int64_t>{12, 34});
        }
        if (status == 200)
            APIServer::sendJSON(connection, 200, "OK", {{"total", 5}});
        else
            APIServer::sendJSON(connection, 422, "Unprocessable Entity", {{"error", "Nothing readable."}});
    });
    roundTrip(port, taskRequest("/extract", "{}"));
    auto row = finishedRow(id);
    ASSERT_TRUE(row);
    // The header line comes first, then an empty line, then the answer's JSON.
    EXPECT_EQ(row->answer, "Invoice\n\n{\n  \"total\": 5\n}");
    EXPECT_EQ(row->system, "Extract the total.");
    EXPECT_EQ(row->tokensIn, 12);
    EXPECT_EQ(row->tokensOut, 34);
    // finishedRow() waits for exactly one row, so the old one has to go before the next request.
    store.deleteAPIRequests(id);

    status = 422;
    roundTrip(port, taskRequest("/extract", "{}"));
    row = finishedRow(id);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->status, 422);
    // An error answer is recorded with its status and message, without the header line that the
    // handler had added.
    EXPECT_EQ(row->answer, "Error 422: Nothing readable.");
    store.deleteAPIRequests(id);

    status = 200;
    roundTrip(port, taskRequest("/extract", "{}", "application/json", "X-Form: 1\r\n"));
    row = finishedRow(id);
    ASSERT_TRUE(row);
    EXPECT_TRUE(
        row->answer->starts_with("Form (no document type)" + dot + "no extraction prompt \xE2\x80\x93 naming only\n\n"))
        << *row->answer;
    // An extraction record with no type and no prompts yields a header line that says so, and no
    // system text.
    EXPECT_FALSE(row->system);
}

TEST_F(CaptureTest, ExtractionRecordsGiveHeaderLineAndPrompt) {
    const std::string id = makeStore("S");
    // Shared with the handler by reference and set anew before each request, so one server serves
    // all the cases.
    DocumentExtractor::Protokoll protokoll;
    startWith([&](APIServer& s, const APIServer::ParsedRequest& request, APIServer::ConnectionPtr connection) {
        s.protokolliere(connection, request.path, "Q", request.headers, id, std::nullopt, std::nullopt);
        APIServer::protokollErgaenzung(*connection, protokoll);
        APIServer::sendJSON(connection, 200, "OK", {{"ok", true}});
    });
    struct Case {
        DocumentExtractor::Protokoll protokoll;
        std::string head;
        std::optional<std::string> system;
    };
    // The system text joins both prompts with an empty line, "SYS" and "P" giving "SYS\n\nP";
    // without the first it is "P" alone. The header line names the type if there is one, and
    // whether the prompt was the predefined or the general one.
    const std::vector<Case> cases = {
        {{std::string("Invoice"), true, std::string("SYS"), std::string("P")},
         "Document type: Invoice" + dot + "predefined extraction prompt",
         "SYS\n\nP"},
        {{std::nullopt, false, std::nullopt, std::string("P")},
         "Form (no document type)" + dot + "general prompt (no document type)",
         "P"},
    };
    for (const auto& c : cases) {
        protokoll = c.protokoll;
        roundTrip(port, taskRequest("/extract", "{}"));
        auto row = finishedRow(id);
        ASSERT_TRUE(row);
        EXPECT_TRUE(row->answer->starts_with(c.head + "\n\n")) << *row->answer;
        EXPECT_EQ(row->system, c.system);
        store.deleteAPIRequests(id);
    }
}

TEST_F(CaptureTest, LogLinesOfARequest) {
    startWith([&](APIServer&, const APIServer::ParsedRequest&, APIServer::ConnectionPtr connection) {
        APIServer::sendJSON(connection, 404, "Not Found", {{"error", "No document with this id."}});
    });
    // /ping is answered by the server itself: it returns 200 without a key, although the test's
    // handler would send 404.
    roundTrip(port, "GET /ping HTTP/1.1\r\nUser-Agent: curl/8.5\r\n\r\n");
    EXPECT_TRUE(logLineStarting("API \xE2\x86\x90 GET /ping" + dot + "curl/8.5" + dot + "127.0.0.1" + dot + "no body"));
    auto out = logLineStarting("API \xE2\x86\x92 /ping HTTP 200");
    ASSERT_TRUE(out);
    // The duration is logged in seconds with one decimal, matched by pattern because its value
    // varies.
    EXPECT_TRUE(std::regex_search(out->message, std::regex(" \xC2\xB7 [0-9]+\\.[0-9] s \xC2\xB7 "))) << out->message;

    LogManager::shared().clear();
    roundTrip(port, taskRequest("/metadata?filename=de", "{\"data\":\"\"}"));
    auto in = logLineStarting("API \xE2\x86\x90 POST /metadata?filename=de");
    ASSERT_TRUE(in);
    // The incoming line keeps the query, while the outgoing line below has the path alone. The 11
    // bytes are the body {"data":""}.
    EXPECT_EQ(in->message, "API \xE2\x86\x90 POST /metadata?filename=de" + dot + "kelvane-test/1" + dot + "127.0.0.1" +
                               dot + "application/json 11 bytes");
    auto answer = logLineStarting("API \xE2\x86\x92 /metadata HTTP 404");
    ASSERT_TRUE(answer);
    // An error answer is logged as a warning with its message at the end; the 37 bytes are the
    // whole JSON object around that message.
    EXPECT_EQ(answer->level, LogLevel::warning);
    EXPECT_TRUE(
        std::regex_match(answer->message, std::regex("API \xE2\x86\x92 /metadata HTTP 404 \xC2\xB7 [0-9]+\\.[0-9] s "
                                                     "\xC2\xB7 37 bytes: No document with this id\\.")))
        << answer->message;
}

TEST_F(CaptureTest, RawRequestTexts) {
    const std::string key40(40, 'k');
    const std::string keyTail = "WXYZ";
    // 36 times "k" and then "WXYZ" make a 40-character key, of which the last four characters are
    // shown after the word "Bearer". "short" has too few characters to show a part of it, and a
    // web password is hidden whole whatever its length.
    APIServer::Headers headers = {{"authorization", "Bearer " + key40.substr(4) + keyTail},
                                  {"x-api-key", "short"},
                                  {"x-web-password", "hunter2"},
                                  {"accept", "*/*"}};
    std::string text = APIServer::rohAnfrageText("GET", "/web/ask?x=1", headers, {});
    // The headers come out sorted by name, and a missing body is said in words, so it cannot be
    // taken for an empty text.
    EXPECT_EQ(text, "GET /web/ask?x=1 HTTP/1.1\naccept: */*\nauthorization: Bearer " + ellipsis + keyTail +
                        "\nx-api-key: " + ellipsis + "\nx-web-password: " + ellipsis + "\n\n<no body>");
    EXPECT_EQ(APIServer::rohAnfrageText("GET", "/", {}, {}), "GET / HTTP/1.1\n\n<no body>");
    EXPECT_THAT(APIServer::rohAnfrageText("GET", "/", {{"x-api-key", key40}}, {}),
                HasSubstr("x-api-key: " + ellipsis + key40.substr(36) + "\n"));

    const std::string base64(2000, 'A');
    // Long Base64 is replaced by a note wherever it stands, in a field as well as inside an array.
    auto note = APIServer::rohRumpfText(bytesOf("{\"data\":\"" + base64 + "\",\"n\":[\"" + base64 + "\"]}"),
                                        "application/json");
    const std::string expectedNote = "<Base64, 2000 chars \xE2\x89\x88 2 KB \xE2\x80\x93 see attachment>";
    EXPECT_EQ(note, "{\n  \"data\": \"" + expectedNote + "\",\n  \"n\": [\n    \"" + expectedNote + "\"\n  ]\n}");
    // Two texts that must stay: 1,000 characters of Base64 are still short enough, and 2,000
    // characters with a space among them are not Base64. Length alone therefore does not decide.
    for (const std::string& kept : {std::string(1000, 'A'), std::string(999, 'A') + " " + std::string(1000, 'A')}) {
        auto whole = APIServer::rohRumpfText(bytesOf("{\"data\":\"" + kept + "\"}"), "application/json");
        EXPECT_THAT(whole, HasSubstr(kept));
    }

    std::string big(300'000, 'x');
    auto cut = APIServer::rohRumpfText(bytesOf(big), "text/plain; charset=utf-8");
    // Plain text is cut after 200,000 bytes, and the mark gives the full size, 300 KB.
    EXPECT_EQ(cut, std::string(200'000, 'x') + "\n" + ellipsis + " (300 KB total)");
    EXPECT_EQ(APIServer::rohRumpfText(bytesOf("a=1&b=2"), "application/x-www-form-urlencoded"), "a=1&b=2");
    EXPECT_EQ(APIServer::rohRumpfText(Data(2048, 0x89), "image/png"), "<image/png, 2 KB \xE2\x80\x93 see attachment>");
    // Without a content type, bytes that are no text are called "binary" in the note, which
    // otherwise repeats the type.
    EXPECT_EQ(APIServer::rohRumpfText(Data(10, 0x01), ""), "<binary, 10 bytes \xE2\x80\x93 see attachment>");
    // The declared type is not enough: FF FE is not valid UTF-8, so it is noted as an attachment
    // even though it claims to be text.
    EXPECT_EQ(APIServer::rohRumpfText(Data{0xFF, 0xFE}, "text/plain"),
              "<text/plain, 2 bytes \xE2\x80\x93 see attachment>")
        << "not UTF-8";

    // A body that does not parse as JSON is put in unchanged, here with its 8 bytes as the length.
    EXPECT_EQ(APIServer::rohAntwortText(404, "Not Found", "not json"),
              "HTTP/1.1 404 Not Found\nContent-Type: application/json; charset=utf-8\nContent-Length: 8\n"
              "Connection: close\n\nnot json");
}

// A JSON body with a long text is captured as its start, cut at the limit as the whole printed
// body would be, without printing the whole first: it was copied and printed whole, about
// four times the body.
TEST(CaptureOfLongTexts, AJSONBodysLongTextShowsItsStartCutAtTheLimit) {
    // Mixes quotes, backslashes, line breaks and characters of two and three bytes, so a cut can
    // meet an escape sequence or the middle of a character.
    std::string text;
    while (text.size() < 16'000'000) text += "Zeile \"\u00fc\u20ac\" \\ n\u00e4chste\n";
    for (const std::string& start : {std::string(), std::string(199'998, 'a'), std::string(199'999, 'a')}) {
        const nlohmann::json value = {{"model", "m"}, {"question", start + text}, {"list", {start + text, 1}}};
        // The compact form is what a client sends; the indented one is printed here in full as the
        // reference. Keys are sorted, so "list" is printed first and the limit falls within its
        // long text.
        const std::string body = value.dump();
        const std::string whole = value.dump(2);
        // A plain substr may split a character of several bytes, so the expected text is shortened
        // to valid UTF-8 in the same way as the capture.
        const auto prefix =
            capture::utf8Prefix(std::string_view(whole).substr(0, APIServer::maximumRawBodyBytes), true);
        ASSERT_TRUE(prefix);
        std::string captured;
        const auto growth = testing::peakMemoryGrowth(
            [&] { captured = APIServer::rohRumpfText(Data(body.begin(), body.end()), "application/json"); });
        // Memory is judged only in builds where the measurement reflects the work; the captured
        // text is compared in all of them.
        if (testing::peakMeasuresTheWork) {
            EXPECT_LT(growth, body.size() * 3);
        }
        // The total names the size of the body as sent, not that of the longer indented form.
        EXPECT_EQ(captured, std::string(*prefix) + "\n\xE2\x80\xA6 (" + fileSizeText(body.size()) + " total)")
            << start.size();
    }
}

// Bodies built to exhaust the capture: far too deep for a recursive walk, deep enough that
// indenting would print them a hundredfold, and a form of nothing but empty parts. A JSON body
// deeper than JSON is read is captured too, and answered before any handler sees it.
TEST_F(CaptureTest, HostileBodiesAreRefusedUnreadAndCapturedWithinBounds) {
    std::mutex mutex;
    // The handler keeps each connection and does not answer, so the capture can be read while the
    // request is still open.
    std::vector<APIServer::ConnectionPtr> held;
    startWith([&](APIServer&, const APIServer::ParsedRequest&, APIServer::ConnectionPtr connection) {
        std::lock_guard lock(mutex);
        held.push_back(std::move(connection));
    });
    // 5,001 numbers inside depth arrays. At depth 500 the body has about 11,000 bytes, but with
    // two spaces per level each number would be printed after 1,000 spaces, some 5 million bytes
    // in all.
    auto wideAndDeep = [](std::size_t depth) {
        std::string out(depth, '[');
        for (int i = 0; i < 5000; ++i) out += "1,";
        return out + "1" + std::string(depth, ']');
    };
    std::string parts;
    for (int i = 0; i < 20000; ++i) parts += "--b\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\n\r\n";
    parts += "--b--\r\n";
    struct Case {
        std::string name;
        std::string body;
        std::string contentType;
        // Marks bodies that the server refuses with 400 on its own, so that no connection reaches
        // held.
        bool tooDeep = false;
    };
    // The same brackets appear twice: as plain text they are not parsed and go through to the
    // handler, as JSON they are refused. The body nested exactly to maxNesting pins the limit from
    // the accepted side.
    const std::vector<Case> cases = {
        {"deep", std::string(40000, '[') + std::string(40000, ']'), "text/plain"},
        {"deep JSON", std::string(40000, '[') + std::string(40000, ']'), "application/json", true},
        {"wide and deep", wideAndDeep(500), "application/json", true},
        {"wide and as deep as JSON is read", wideAndDeep(CoreJSON::maxNesting), "application/json"},
        {"empty parts", parts, "multipart/form-data; boundary=b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string unkeyed = "POST /ask HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nContent-Type: " + c.contentType +
                              "\r\nContent-Length: " + std::to_string(c.body.size()) + "\r\n\r\n" + c.body;
        // Sent without a key, the body gets 401, and the ping after it shows that the server still
        // answers.
        EXPECT_EQ(roundTrip(port, unkeyed).status, 401);
        EXPECT_EQ(roundTrip(port, "GET /ping HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n").status,
                  200);

        // Let in, the body is captured, bounded in depth and size.
        RawClient client(port);
        // Sent through a raw client because no answer will come for an accepted body; roundTrip
        // would wait for one.
        client.send(taskRequest("/ask", c.body, c.contentType));
        if (c.tooDeep) {
            auto refused = parseResponse(client.readAll());
            EXPECT_EQ(refused.status, 400);
            EXPECT_THAT(refused.body, HasSubstr("The body nests deeper than 128 arrays and objects."));
            continue;
        }
        ASSERT_TRUE(eventually([&] {
            std::lock_guard lock(mutex);
            return !held.empty();
        }));
        APIServer::ConnectionPtr connection;
        {
            std::lock_guard lock(mutex);
            connection = held.back();
            // Emptied for the next case, whose wait would otherwise end at once on this
            // connection.
            held.clear();
        }
        auto raw = APIServer::rohText(*connection);
        ASSERT_TRUE(raw);
        EXPECT_THAT(*raw, HasSubstr("POST /ask HTTP/1.1"));
        // The 2,000 bytes leave room for the request line, the headers and the mark that follows a
        // cut.
        EXPECT_LT(raw->size(), APIServer::maximumRawBodyBytes + 2000);
        // Never answered: its capture would stay in the process's store for the tests after this one.
        APIServer::rohVergessen(*connection);
    }
    // Nesting within the bounds is still printed in full, one level to a line.
    EXPECT_EQ(APIServer::rohAnfrageText("POST", "/ask", {{"content-type", "application/json"}}, bytesOf("[[1]]")),
              "POST /ask HTTP/1.1\ncontent-type: application/json\n\n[\n  [\n    1\n  ]\n]");
}

TEST_F(CaptureTest, LogTextOfAnAnswer) {
    // One character over the limit for a single text: 4,000 remain, followed by a space and the
    // ellipsis. "data" is dropped as before.
    const std::string longText(4001, 'z');
    auto text = APIServer::protokollText({{"text", longText}, {"data", "x"}, {"n", 1}}, 200, "OK");
    EXPECT_EQ(text, "{\n  \"n\": 1,\n  \"text\": \"" + std::string(4000, 'z') + " " + ellipsis + "\"\n}");
    EXPECT_EQ(APIServer::protokollText({{"error", "Bad."}}, 400, "Bad Request"), "Bad.");
    // An "error" that is an object has no text to show, so the reason phrase stands in for it, as
    // it does for an answer that is no object.
    EXPECT_EQ(APIServer::protokollText({{"error", {{"message", "m"}}}}, 404, "Not Found"), "Not Found");
    EXPECT_EQ(APIServer::protokollText(nlohmann::json::array(), 200, "OK"), "OK");
    nlohmann::json many = nlohmann::json::object();
    // Ten texts of 3,000 characters each stay under the limit for one text but exceed the 20,000
    // for the whole, so the overall cut is what shows: 20,000 bytes, a space and the three bytes
    // of the ellipsis.
    for (int i = 0; i < 10; ++i) many["k" + std::to_string(i)] = std::string(3000, 'a');
    auto capped = APIServer::protokollText(many, 200, "OK");
    EXPECT_EQ(capped.size(), 20'000 + 1 + ellipsis.size());
    EXPECT_TRUE(capped.ends_with(" " + ellipsis));
}

TEST_F(CaptureTest, StoppingARequest) {
    const std::string id = makeStore("S");
    // Two promises fix the order: opened tells the test that the row exists, and stopped holds the
    // worker back until the stop has been carried out.
    std::promise<APIRequestLog::Entry> opened;
    std::promise<void> stopped;
    std::atomic<bool> contextSawStop{false};
    startWith([&](APIServer& s, const APIServer::ParsedRequest& request, APIServer::ConnectionPtr connection) {
        auto job =
            s.protokolliere(connection, request.path, "Long work", request.headers, id, std::nullopt, std::nullopt);
        RequestContext context;
        // The job's stop token is what links the row to the work: a stop by entry id has to become
        // visible to code that knows nothing but its RequestContext.
        context.stop = job.stop;
        ThreadPool::shared().post([&, job, connection, context = std::move(context)] {
            opened.set_value(*job.eintrag.get());
            stopped.get_future().wait();
            contextSawStop = context.stop.stop_requested();
            APIServer::sendJSON(connection, 200, "OK", {{"answer", "late"}});
        });
    });
    // Runs on its own thread because the response is held back until the test has made its checks.
    std::future<Response> response =
        std::async(std::launch::async, [&] { return roundTrip(port, taskRequest("/ask", "{}")); });
    auto entry = opened.get_future().get();
    // The opening's post is awaited first, so the second one further down is known to come from
    // the stop.
    ASSERT_TRUE(eventually([&] { return postsSoFar().size() == 1; }));

    APIServer::anfrageAbbrechen(entry.id);
    auto warning = logLineStarting("API request " + entry.id.substr(0, 8) + " stopped by the user.");
    ASSERT_TRUE(warning);
    EXPECT_EQ(warning->level, LogLevel::warning);
    // The stop itself finishes the row with 499, while the worker is still waiting and has sent
    // nothing.
    ASSERT_TRUE(eventually([&] { return store.apiRequest(entry.id)->status == 499; }));
    EXPECT_EQ(store.apiRequest(entry.id)->answer, "Stopped by the user.");
    ASSERT_TRUE(eventually([&] { return postsSoFar().size() == 2; }));

    stopped.set_value();
    EXPECT_EQ(response.get().status, 200) << "the answer is still sent";
    EXPECT_TRUE(contextSawStop.load());
    // The response file shows that the late answer has been through the capture. The checks after
    // it would prove little if they ran before that.
    ASSERT_TRUE(eventually([&] { return fs::exists(requestFolder() / (entry.id + ".response.txt")); }));
    std::this_thread::sleep_for(50ms);
    auto row = store.apiRequest(entry.id);
    EXPECT_EQ(row->status, 499);
    EXPECT_EQ(row->answer, "Stopped by the user.");
    EXPECT_EQ(postsSoFar().size(), 2u) << "the late answer posts nothing";
}

TEST_F(CaptureTest, HandlerManagedEntries) {
    const std::string id = makeStore("S");
    std::promise<std::string> linked;
    std::promise<void> go;
    std::atomic<bool> sawStop{false};
    startWith([&](APIServer&, const APIServer::ParsedRequest& request, APIServer::ConnectionPtr connection) {
        ThreadPool::shared().post([&, connection, path = request.path] {
            // The handler opens the entry itself instead of calling protokolliere, so the server
            // has to be told which connection it belongs to.
            auto entry = APIRequestLog::begin(id, path, std::string("s"), std::nullopt, "Q", std::nullopt);
            // Stores the raw request under the entry's id and returns the token through which a
            // stop reaches this handler. It comes before the answer, so that the response can be
            // linked to the entry too.
            std::stop_token stop = server->rohAblegen(entry, connection);
            linked.set_value(entry->id);
            go.get_future().wait();
            sawStop = stop.stop_requested();
            APIServer::sendJSON(connection, 200, "OK", {{"answer", "A"}});
            APIRequestLog::finish(entry, 200, "A", std::nullopt, std::nullopt);
        });
    });
    auto response =
        std::async(std::launch::async, [&] { return roundTrip(port, taskRequest("/ask", "{\"question\":\"Q\"}")); });
    const std::string entryId = linked.get_future().get();
    // The request file is there while the answer is still outstanding.
    EXPECT_EQ(folderNames(), (std::vector<std::string>{entryId + ".request.txt"}));
    // Stopping by id works for an entry the handler opened itself, as it does for one the server
    // opened.
    APIServer::anfrageAbbrechen(entryId);
    ASSERT_TRUE(eventually([&] { return store.apiRequest(entryId)->status == 499; }));
    go.set_value();
    EXPECT_EQ(response.get().status, 200);
    EXPECT_TRUE(sawStop.load());
    // The answer's raw text is stored with the entry; the handler's late finish changes nothing.
    ASSERT_TRUE(eventually([&] { return folderNames().size() == 2; }));
    EXPECT_EQ(folderNames(), (std::vector<std::string>{entryId + ".request.txt", entryId + ".response.txt"}));
    EXPECT_EQ(store.apiRequest(entryId)->answer, "Stopped by the user.");
}

TEST_F(CaptureTest, LostCapturesAreBoundedAndNeverShared) {
    // Some 520 connections stay open, both ends in this process: more than an ordinary account's
    // 1,024 descriptors allow. Any account may raise its own limit up to the hard one.
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    // Raises the soft limit to 4,096, or to the hard limit if that is lower, and leaves a higher
    // one alone.
    if (files.rlim_cur < 4096 && files.rlim_max > files.rlim_cur) {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, 4096);
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    ::getrlimit(RLIMIT_NOFILE, &files);
    // Judged by the limit read back, since raising it may have failed. With both ends of about 520
    // connections in this process, over 1,000 descriptors are needed.
    if (files.rlim_cur < 2048) GTEST_SKIP() << "the account may open only " << files.rlim_cur << " files";
    const std::string id = makeStore("S");
    std::mutex mutex;
    std::vector<APIServer::ConnectionPtr> held;  // answers that never go out
    startWith([&](APIServer&, const APIServer::ParsedRequest&, APIServer::ConnectionPtr connection) {
        std::lock_guard lock(mutex);
        held.push_back(std::move(connection));
    });
    std::vector<std::unique_ptr<RawClient>> clients;
    // Sends one request and waits until the handler holds its connection. One at a time, clients
    // and held grow in step, so an index into one fits the other.
    auto sendOne = [&](const std::string& target) {
        clients.push_back(std::make_unique<RawClient>(port));
        clients.back()->send(taskRequest(target, "{}"));
        std::size_t wanted = clients.size();
        return eventually([&] {
            std::lock_guard lock(mutex);
            return held.size() == wanted;
        });
    };
    // Captures of earlier tests in this process may still be held: send until the store empties
    // once, so it holds only the newest capture.
    auto heldAt = [&](std::size_t index) {
        std::lock_guard lock(mutex);
        return held.at(index);
    };
    std::size_t start = 0;
    // One more request than the bound is enough to make the store overflow, however many captures
    // it held at the start.
    for (int i = 0; i <= static_cast<int>(APIServer::captureBound); ++i) {
        ASSERT_TRUE(sendOne("/prompt?session=warm" + std::to_string(i)));
        start = clients.size() - 1;
        // If the previous capture is gone, the store was emptied just before the newest one was
        // added. start then points to that newest one, the first of a known count.
        if (i > 0 && !APIServer::rohText(*heldAt(start - 1))) break;
    }
    ASSERT_FALSE(APIServer::rohText(*heldAt(start - 1))) << "the store of captures never emptied";
    // 256 more captures join the one at start, which makes 257, and the oldest must still be
    // readable.
    for (int i = 1; i < 257; ++i) ASSERT_TRUE(sendOne("/prompt?session=n" + std::to_string(i)));
    APIServer::ConnectionPtr first = heldAt(start), last = heldAt(clients.size() - 1);
    EXPECT_THAT(APIServer::rohText(*first).value_or(""), HasSubstr("/prompt?session=warm"));
    ASSERT_TRUE(sendOne("/prompt?session=n257"));  // the 258th capture empties the store first
    EXPECT_FALSE(APIServer::rohText(*first));
    // The most recent of the old captures is gone along with the oldest: the store is emptied as a
    // whole, not one entry at a time.
    EXPECT_FALSE(APIServer::rohText(*last));
    APIServer::ConnectionPtr newest;
    {
        std::lock_guard lock(mutex);
        newest = held.back();
    }
    // The space after the number is the one before "HTTP/1.1", so the match covers the complete
    // target.
    EXPECT_THAT(APIServer::rohText(*newest).value_or(""), HasSubstr("/prompt?session=n257 "));

    auto entry = APIRequestLog::begin(id, "/ask", std::nullopt, std::nullopt, "Q", std::nullopt);
    // Linking an entry to a connection whose capture is gone leaves a debug line and writes no
    // file; the entry itself remains.
    server->rohAblegen(entry, first);
    EXPECT_THAT(debugText(), HasSubstr("raw request for " + entry->id + " (/ask) already gone"));
    EXPECT_FALSE(fs::exists(requestFolder() / (entry->id + ".request.txt")));

    // A second server's connections never meet the first one's captures.
    auto second = APIServer::create(settings, nullptr);
    std::uint16_t secondPort = freePort();
    // The port is changed before the second server applies the settings, so that it listens beside
    // the first one.
    settings.set(SettingsKeys::apiServerPort, secondPort);
    APIServer::ConnectionPtr otherConnection;
    second->useTaskHandler([&](APIServer&, const APIServer::ParsedRequest&, APIServer::ConnectionPtr c) {
        std::lock_guard lock(mutex);
        otherConnection = std::move(c);
    });
    second->applyCurrentSettings();
    ASSERT_TRUE(eventually([&] { return second->isRunning(); })) << second->statusText();
    RawClient client(secondPort);
    client.send(taskRequest("/prompt?session=server2", "{}"));
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return otherConnection != nullptr;
    }));
    // Captures of both servers are held in the same process, so connections need identities that
    // differ between servers. The next two checks read one capture from each to show that neither
    // replaced the other.
    EXPECT_NE(otherConnection->identity(), newest->identity());
    EXPECT_THAT(APIServer::rohText(*otherConnection).value_or(""), HasSubstr("/prompt?session=server2 "));
    EXPECT_THAT(APIServer::rohText(*newest).value_or(""), HasSubstr("/prompt?session=n257 "));

    // These connections were not answered, so they are cancelled here before the servers go down.
    for (auto& c : held) c->cancel();
    otherConnection->cancel();
    otherConnection.reset();  // the server waits for its last connection to go
    second.reset();
}

}  // namespace
}  // namespace kelvane
