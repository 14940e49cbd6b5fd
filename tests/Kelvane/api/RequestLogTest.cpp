// The request log on a real store: deciding, opening and finishing rows, the stop, the
// replay of a session, the files beside the rows (plain and sealed) and the retention.
#include "tests/Kelvane/api/RequestLogFixture.h"

#include "Kelvane/models/AppSettings.h"
#include "KelvaneCore/store/VaultCrypto.h"

#include <gmock/gmock.h>

#include <random>

namespace kelvane {
namespace {

using namespace kelvane::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string allProjects(RAGEngine::allProjectsID);

// The same key on each call, so a vault sealed with one copy can be opened again with another.
SymmetricKey vaultKey() {
    return SymmetricKey(Data(32, 0x5A));
}

Data bytesOf(const std::string& text) {
    return Data(text.begin(), text.end());
}

std::string fileText(const fs::path& file) {
    return readFile(file);
}

class RequestLogTest : public RequestLogFixture {
protected:
    //! A vault store, open (key held) unless `locked`.
    std::string makeVault(const std::string& name, bool locked) {
        std::string id = makeStore(name);
        store.encryptProjectData(id, VaultKeyBundle{}, vaultKey());
        if (locked) {
            // Locked means both that the database is closed and that `vaultKeys` has no entry, so
            // the log can neither reach the rows nor seal a file.
            store.closeVaultDatabase(id);
        } else {
            std::lock_guard lock(clockMutex);
            vaultKeys.emplace(id, vaultKey());
        }
        return id;
    }
};

TEST_F(RequestLogTest, RecordsOnlyWhatTheSwitchesAllow) {
    // The two stores differ only in their own recording switch.
    const std::string on = makeStore("On"), off = makeStore("Off", false);
    settings.set(SettingsKeys::provider, "ollama");
    settings.set(SettingsKeys::ollamaModel, "qwen3");

    // begin() writes the row at once, with status 0 and no answer; finish() fills in the rest
    // later under the same id.
    auto entry = APIRequestLog::begin(on, "/ask", std::string("s1"), std::string("curl"), "Q?", std::nullopt);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->started, now());
    auto row = store.apiRequest(entry->id);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->status, 0);
    EXPECT_EQ(row->question, "Q?");
    EXPECT_EQ(row->session, "s1");
    EXPECT_EQ(row->model, "ollama \xC2\xB7 qwen3");
    EXPECT_FALSE(row->answer);
    EXPECT_TRUE(eventually([&] { return postsSoFar() == std::vector<std::string>{on}; }));

    EXPECT_FALSE(APIRequestLog::begin(off, "/ask", std::nullopt, std::nullopt, "Q", std::nullopt));
    // A fresh UUID that was never given to createProject() stands for the unknown store.
    EXPECT_FALSE(
        APIRequestLog::begin(KnowledgeBaseStore::makeUUID(), "/ask", std::nullopt, std::nullopt, "Q", std::nullopt))
        << "a store that does not exist";

    // All stores: on unless a real Boolean false is stored.
    EXPECT_TRUE(APIRequestLog::allStoresEnabled());
    EXPECT_TRUE(APIRequestLog::begin(allProjects, "/ask", std::nullopt, std::nullopt, "Q", std::nullopt));
    // A string is not a Boolean, so the text "false" leaves recording on; the real `false` two
    // lines further down turns it off.
    settings.set(SettingsKeys::apiLogAllStoresEnabled, "false");
    EXPECT_TRUE(APIRequestLog::allStoresEnabled());
    settings.set(SettingsKeys::apiLogAllStoresEnabled, false);
    EXPECT_FALSE(APIRequestLog::allStoresEnabled());
    EXPECT_FALSE(APIRequestLog::begin(allProjects, "/ask", std::nullopt, std::nullopt, "Q", std::nullopt));
    // The refused begin() must not have left a row behind either.
    EXPECT_EQ(store.countAPIRequests(off), 0);
}

TEST_F(RequestLogTest, FinishingForms) {
    const std::string id = makeStore("S");
    // Each form of finish() gets a row of its own, so no figure can be left over from the form
    // before.
    auto open = [&] { return APIRequestLog::begin(id, "/ask", std::nullopt, std::nullopt, "Q", std::nullopt); };

    // An answer without a trace counts its sources and has no token counts.
    auto a = open();
    // The duration is the clock at the finish minus the entry's start, here exactly 1500 ms.
    advance(1500ms);
    RAGEngine::Answer answer;
    answer.text = "Answer";
    // Empty sources are enough, since only their number is recorded.
    answer.sources.resize(3);
    APIRequestLog::finish(a, answer);
    auto row = store.apiRequest(a->id);
    EXPECT_EQ(row->status, 200);
    EXPECT_EQ(row->answer, "Answer");
    EXPECT_EQ(row->hits, 3);
    EXPECT_EQ(row->durationMs, 1500);
    EXPECT_FALSE(row->tokensIn);
    EXPECT_FALSE(row->traceJSON);

    // With a trace: its hits, its model call's figures and the trace itself.
    auto b = open();
    AnswerTrace trace;
    // The answer still carries its three sources, so the 2 expected below proves that the trace's
    // hits take precedence over the source count.
    trace.hits.resize(2);
    trace.model.tokensIn = 11;
    trace.model.tokensOut = 22;
    trace.model.queueMs = 5;
    answer.trace = trace;
    APIRequestLog::finish(b, answer);
    row = store.apiRequest(b->id);
    EXPECT_EQ(row->hits, 2);
    EXPECT_EQ(row->tokensIn, 11);
    EXPECT_EQ(row->tokensOut, 22);
    EXPECT_EQ(row->queueMs, 5);
    EXPECT_EQ(row->traceJSON, trace.jsonString(false));

    // A plain chat result carries no sources; its hits stay unset rather than becoming 0.
    auto c = open();
    CoreChatResult result;
    result.text = "Plain";
    result.tokensIn = 7;
    result.costUSD = 0.25;
    APIRequestLog::finish(c, result);
    row = store.apiRequest(c->id);
    EXPECT_EQ(row->answer, "Plain");
    EXPECT_EQ(row->tokensIn, 7);
    EXPECT_EQ(row->costUSD, 0.25);
    EXPECT_FALSE(row->hits);

    auto d = open();
    // Two drafts are joined under numbered headings, and the hits come from the four sources
    // passed along.
    APIRequestLog::finish(d, APIRequestLog::draftsText({"one", "two"}), std::vector<RAGSource>(4));
    row = store.apiRequest(d->id);
    EXPECT_EQ(row->answer, "**Draft 1**\none\n\n**Draft 2**\ntwo");
    EXPECT_EQ(row->hits, 4);

    auto e = open();
    // The last two arguments are the tokens in and out. For this failure status the message is
    // stored with the "Error 422: " prefix, unlike the text of a 200.
    APIRequestLog::finish(e, 422, "Nothing readable.", 3, 4);
    row = store.apiRequest(e->id);
    EXPECT_EQ(row->status, 422);
    EXPECT_EQ(row->answer, "Error 422: Nothing readable.");
    EXPECT_EQ(row->tokensOut, 4);

    // Without an entry nothing happens.
    clearPosts();
    APIRequestLog::finish(std::nullopt, 200, "x", std::nullopt, std::nullopt);
    EXPECT_TRUE(postsSoFar().empty());

    // Headings appear only when there is something to tell apart: no drafts give an empty text and
    // a single one is returned bare.
    EXPECT_EQ(APIRequestLog::draftsText({}), "");
    EXPECT_EQ(APIRequestLog::draftsText({"only"}), "only");
}

TEST_F(RequestLogTest, AStoppedRowStaysStopped) {
    const std::string id = makeStore("S");
    auto entry = APIRequestLog::begin(id, "/ask", std::nullopt, std::nullopt, "Q", std::nullopt);
    advance(2s);
    // Works from the id alone, as the stop does not hold the entry, so the duration has to be
    // computed from the start in the row.
    APIRequestLog::markiereAbgebrochen(entry->id);
    auto row = store.apiRequest(entry->id);
    EXPECT_EQ(row->status, 499);
    EXPECT_EQ(row->answer, "Stopped by the user.");
    // Measured from the stored start, which the database keeps in floating-point seconds.
    EXPECT_EQ(row->durationMs, std::chrono::duration_cast<std::chrono::milliseconds>(now() - row->createdAt).count());
    // Rounding the stored start can move the difference across a millisecond boundary, for
    // instance to 1999, hence the tolerance of 1.
    EXPECT_NEAR(static_cast<double>(row->durationMs), 2000.0, 1.0);

    // Emptied here so that the check below sees only what the two late finishes would announce.
    clearPosts();
    APIRequestLog::finish(entry, 200, "late", std::nullopt, std::nullopt);
    RAGEngine::Answer answer;
    answer.text = "late";
    APIRequestLog::finish(entry, answer);
    // Both forms of finish() must respect the stop: the one with a status and the one with an
    // answer. Neither changes the row or posts a notification.
    EXPECT_EQ(store.apiRequest(entry->id)->answer, "Stopped by the user.");
    EXPECT_TRUE(postsSoFar().empty());

    // Only a finish with the stop status itself writes over it.
    APIRequestLog::finish(entry, 499, "again", std::nullopt, std::nullopt);
    EXPECT_EQ(store.apiRequest(entry->id)->answer, "Error 499: again");

    // Stopping a row that does not exist does nothing.
    clearPosts();
    APIRequestLog::markiereAbgebrochen("missing");
    EXPECT_TRUE(postsSoFar().empty());
}

TEST_F(RequestLogTest, AClientLeavingTurnsOnlyTheStopsOwnFailureIntoAStop) {
    const std::string id = makeStore("S");
    // `status` and `message` go into finish(); `recorded` is the status the row must hold
    // afterwards.
    struct Case {
        int status;
        std::string message;
        std::int64_t recorded;
    };
    const std::vector<Case> cases = {
        // The work stopped because nobody waited for it.
        {500, "cancelled", APIRequestLog::stoppedStatus},
        // The model failed on its own just as the client left: its failure is what happened.
        {502, "The model's answer broke off before its end.", 502},
        {504, "The model sent nothing for 60 s.", 504},
        {429, "rate limit", 429},
        {200, "An answer nobody read.", 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        auto entry = APIRequestLog::begin(id, "/ask", std::nullopt, std::nullopt, "Q", std::nullopt);
        ASSERT_TRUE(entry);
        // The departure is noted before the work ends. It does not settle the row by itself:
        // finish() decides, from the status and message it is given, whether this was a stop.
        APIRequestLog::readerLeft(entry->id);
        APIRequestLog::finish(entry, c.status, c.message, std::nullopt, std::nullopt);
        const auto row = store.apiRequest(entry->id);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->status, c.recorded);
        // Three texts are possible: the fixed reader-left text for a stop, the bare message for a
        // 200, and the error form for the rest, such as "Error 504: The model sent nothing for 60
        // s.".
        EXPECT_EQ(row->answer, c.recorded == APIRequestLog::stoppedStatus ? std::string(APIRequestLog::readerLeftText)
                               : c.recorded == 200                        ? c.message
                                                   : APIRequestLog::errorText(c.status, c.message));
    }
}

TEST_F(RequestLogTest, AFinishAfterAFailedOpenWriteCreatesTheRow) {
    const std::string vault = makeVault("Vault", true);
    // makeEntry() only builds the entry and schreibeOffen() writes the open row. Taking the two
    // steps apart lets the write fail on the locked vault while the entry lives on.
    auto entry = APIRequestLog::makeEntry(vault, "/ask", std::nullopt, std::nullopt, "Q", std::nullopt);
    clearPosts();
    APIRequestLog::schreibeOffen(entry);
    const std::string written = debugText();
    EXPECT_THAT(written, ::testing::HasSubstr("offene Zeile nicht angelegt: "));
    EXPECT_THAT(written, ::testing::HasSubstr("This vault is locked."));
    EXPECT_TRUE(postsSoFar().empty());

    store.openVaultDatabase(vault, vaultKey());
    // Opening the vault does not bring the missed row back; this also shows that the row found
    // later comes from finish().
    EXPECT_FALSE(store.apiRequest(entry.id));
    advance(3s);
    // finish() creates the missing row from the entry, so the row keeps the original start and the
    // full 3 s, not the moment of the late write.
    APIRequestLog::finish(entry, 200, "done", std::nullopt, std::nullopt);
    auto row = store.apiRequest(entry.id);
    ASSERT_TRUE(row);
    // The database keeps times in seconds as a floating-point number.
    EXPECT_LT(std::chrono::abs(row->createdAt - entry.started), std::chrono::milliseconds(1));
    EXPECT_EQ(row->durationMs, 3000);
    EXPECT_EQ(row->answer, "done");
}

TEST_F(RequestLogTest, ARequestClearedWhileItRunsIsNotRecordedAgainWhenItEnds) {
    const std::string a = makeStore("A");
    settings.set(SettingsKeys::apiLogAllStoresEnabled, true);
    // Run for a single store and for all stores at once, since both kinds of row can be cleared
    // while requests are running.
    for (const std::string& storeId : {a, std::string(allProjects)}) {
        SCOPED_TRACE(storeId);
        const auto answered = APIRequestLog::begin(storeId, "/prompt", std::nullopt, std::nullopt, "Q", std::nullopt);
        const auto failed = APIRequestLog::begin(storeId, "/ask", std::nullopt, std::nullopt, "Q", std::nullopt);
        const auto stopped = APIRequestLog::begin(storeId, "/ask", std::nullopt, std::nullopt, "Q", std::nullopt);
        ASSERT_TRUE(answered && failed && stopped);
        // Shows that the open row had really been written. That is the difference from a failed
        // open write, after which finish() is meant to create the row.
        ASSERT_TRUE(store.apiRequest(answered->id));
        // Clears the rows while three entries are still open. Each is then ended in another way:
        // with a result, with a failure and with a stop.
        store.deleteAPIRequests(storeId);
        APIRequestLog::finish(answered, CoreChatResult{});
        APIRequestLog::finish(failed, 504, "The model sent nothing for 60 s.", std::nullopt, std::nullopt);
        APIRequestLog::finish(stopped, APIRequestLog::stoppedStatus, "Stopped by the user.", std::nullopt,
                              std::nullopt);
        // A single row here would mean that a finish had brought back a request the user had
        // cleared.
        EXPECT_EQ(store.countAPIRequests(storeId), 0);
    }
}

TEST_F(RequestLogTest, RecordedHistoryReplaysTheNewestAnsweredRequests) {
    const std::string id = makeStore("S");
    const Date base = now() - 10h;
    // Gives ids R100 to R149 with answers A0 to A49, one minute apart, so that number and age run
    // in step.
    for (int i = 0; i < 50; ++i)
        store.addAPIRequest(record("R" + std::to_string(100 + i), id, base + std::chrono::minutes(i), 200,
                                   std::string("chat"), "/ask", "A" + std::to_string(i)));
    // Newer ones that never give turns.
    store.addAPIRequest(record("S1", id, base + 60min, 200, std::string("chat"), "/draft-reply"));
    // Each of these lacks something a turn needs: S2 is still open, S3 failed and S4 has an empty
    // answer, while S1 belongs to another endpoint. O1 is part of a different session and takes no
    // place among this session's newest rows.
    store.addAPIRequest(record("S2", id, base + 61min, 0, std::string("chat"), "/ask", std::nullopt));
    store.addAPIRequest(record("S3", id, base + 62min, 500, std::string("chat")));
    store.addAPIRequest(record("S4", id, base + 63min, 200, std::string("chat"), "/ask", ""));
    store.addAPIRequest(record("O1", id, base + 64min, 200, std::string("other")));

    auto turns = APIRequestLog::recordedHistory(id, "chat");
    // The newest 40 rows hold the four that give none and 36 answered ones.
    ASSERT_EQ(turns.size(), 72u);
    // The turns run from old to new, the question before its answer. The 36 answered rows are i =
    // 14 to 49, so the first pair comes from R114 and the last answer is A49.
    EXPECT_EQ(turns.front().role, ChatRole::user);
    EXPECT_EQ(turns.front().text, "Q R114");
    EXPECT_EQ(turns[1].role, ChatRole::assistant);
    EXPECT_EQ(turns[1].text, "A14");
    EXPECT_EQ(turns.back().text, "A49");
    EXPECT_FALSE(turns.front().pinned);

    // A session made up of draft replies alone has nothing to replay, even though its rows are
    // answered.
    for (int i = 0; i < 3; ++i)
        store.addAPIRequest(record("D" + std::to_string(i), id, base + std::chrono::minutes(i), 200,
                                   std::string("drafts"), "/draft-reply"));
    EXPECT_TRUE(APIRequestLog::recordedHistory(id, "drafts").empty());
}

TEST_F(RequestLogTest, ModelLabelAndTexts) {
    // `modelKey` names the setting to change and an empty one leaves the settings alone. A missing
    // `model` removes the setting, which brings out the default; an empty string is a set but
    // blank model and drops the separator as well.
    struct Case {
        std::string provider;  // "" = unset
        std::string modelKey;
        std::optional<std::string> model;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"", "", std::nullopt, "localMLX \xC2\xB7 " + AppSettings().mlxModelID},
        {"appleIntelligence", "", std::nullopt, "appleIntelligence \xC2\xB7 On-device model"},
        {"ollama", std::string(SettingsKeys::ollamaModel), "", "ollama"},
        {"ollama", std::string(SettingsKeys::ollamaModel), "llama3.2", "ollama \xC2\xB7 llama3.2"},
        {"openai", std::string(SettingsKeys::openaiModel), "gpt-4o", "openai \xC2\xB7 gpt-4o"},
        {"anthropic", std::string(SettingsKeys::anthropicModel), std::nullopt, "anthropic \xC2\xB7 claude-sonnet-5-5"},
        {"localMLX", std::string(SettingsKeys::mlxModelID), "org/model", "localMLX \xC2\xB7 org/model"},
    };
    for (const auto& c : cases) {
        // Settings carry over from one case to the next, so the provider is set or removed on each
        // pass.
        if (c.provider.empty())
            settings.remove(SettingsKeys::provider);
        else
            settings.set(SettingsKeys::provider, c.provider);
        if (!c.modelKey.empty()) {
            if (c.model)
                settings.set(c.modelKey, *c.model);
            else
                settings.remove(c.modelKey);
        }
        EXPECT_EQ(APIRequestLog::modellbezeichnung(), c.expected) << c.provider;
    }
    EXPECT_EQ(APIRequestLog::errorText(404, "No document with this id."), "Error 404: No document with this id.");
}

TEST_F(RequestLogTest, AttachmentExtensions) {
    // A fixed seed makes the bytes the same on each run.
    std::mt19937 random(7);
    Data noise(64);
    for (auto& b : noise) b = static_cast<std::uint8_t>(random() & 0x7F);  // never FF, 89 or %PDF by chance
    // Rules out a known signature at the start, so an expected "bin" or a type taken from the name
    // cannot come from the content by accident.
    noise[0] = 'x';
    const Data png = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A};
    // The sources are tried in order: the name's extension in lower case, then the MIME type, then
    // the first bytes, and "bin" at the end. "X.PDF" gives "pdf" at the first step; "a.t x" has a
    // space in its extension, so "image/jpeg" decides and gives "jpg".
    struct Case {
        Data data;
        std::optional<std::string> name, mime;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {noise, "X.PDF", std::nullopt, "pdf"},
        {noise, std::nullopt, "image/png", "png"},
        {{0xFF, 0xD8, 0xFF}, std::nullopt, std::nullopt, "jpg"},
        {noise, std::nullopt, std::nullopt, "bin"},
        {bytesOf("%PDF-1.7"), std::nullopt, std::nullopt, "pdf"},
        {bytesOf("GIF89a"), std::nullopt, std::nullopt, "gif"},
        {png, std::nullopt, std::nullopt, "png"},
        {{0xFF}, std::nullopt, std::nullopt, "bin"},
        // Names whose extension is no plain word go on with the type, then the bytes.
        {png, "x./../../y", std::nullopt, "png"},
        {noise, "a.t x", "image/jpeg", "jpg"},
        {noise, "report.abcdefghijk", std::nullopt, "bin"},
        {noise, "name.", "text/csv", "csv"},
        {noise, "archive.tar.GZ", std::nullopt, "gz"},
        {noise, "scan", "application/x-unknown", "bin"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(APIRequestLog::dateiendung(c.data, c.name, c.mime), c.expected) << c.name.value_or("-");
}

TEST_F(RequestLogTest, AttachmentsOnDisk) {
    const std::string id = makeStore("S");
    // Exactly the maximum is still stored; the one byte added below is enough for the whole
    // attachment to be left out, not cut short.
    Data limit(APIRequestLog::maximumAttachmentBytes, 'a');
    APIRequestLog::anhangSpeichern(limit, "LIMIT", id, std::string("a.txt"), std::nullopt);
    limit.push_back('a');
    APIRequestLog::anhangSpeichern(limit, "OVER", id, std::string("a.txt"), std::nullopt);
    // Empty data leaves no file, so a later lookup finds no attachment instead of an empty one.
    APIRequestLog::anhangSpeichern({}, "EMPTY", id, std::string("a.txt"), std::nullopt);
    EXPECT_EQ(fs::file_size(requestFolder() / "LIMIT.txt"), APIRequestLog::maximumAttachmentBytes);
    EXPECT_FALSE(APIRequestLog::anhang("OVER"));
    EXPECT_FALSE(APIRequestLog::anhang("EMPTY"));

    // A short id never finds the file of a longer id that begins with it, and raw texts,
    // sealed or not, are never the attachment.
    APIRequestLog::anhangSpeichern(bytesOf("%PDF"), "ABC", id, std::nullopt, std::nullopt);
    APIRequestLog::rohSpeichern("request", "AB", id);
    APIRequestLog::rohAntwortSpeichern("answer", "AB", id);
    // Written by hand to have a sealed raw text for an id in an unsealed store, beside the two
    // plain ones.
    writeFile(requestFolder() / "AB.request.txt.enc", "sealed");
    EXPECT_FALSE(APIRequestLog::anhang("AB"));
    EXPECT_EQ(APIRequestLog::anhang("ABC"), requestFolder() / "ABC.pdf");
    EXPECT_EQ(fileText(requestFolder() / "AB.request.txt"), "request");

    // Removes everything that belongs to the id, raw texts and sealed file included, but must not
    // touch ABC.pdf, whose name merely begins the same way.
    APIRequestLog::anhangLoeschen("AB");
    EXPECT_EQ(folderNames(), (std::vector<std::string>{"ABC.pdf", "LIMIT.txt"}));
    APIRequestLog::anhangLoeschen("ABC");
    // An id without files is accepted quietly.
    APIRequestLog::anhangLoeschen("nothing-there");
    EXPECT_EQ(folderNames(), (std::vector<std::string>{"LIMIT.txt"}));
}

TEST_F(RequestLogTest, OrphanCleanUp) {
    const std::string id = makeStore("S");
    store.addAPIRequest(record("KEEP", id, now()));
    // Only KEEP has a row. The two GONE files and the hidden one, which matches no row either,
    // make up the 3 in the debug line.
    for (const char* name : {"KEEP.request.txt", "KEEP.png", "GONE.request.txt", "GONE.response.txt", ".hidden"})
        writeFile(requestFolder() / name, "x");
    APIRequestLog::anhaengeAufraeumen();
    EXPECT_EQ(folderNames(), (std::vector<std::string>{"KEEP.png", "KEEP.request.txt"}));
    EXPECT_THAT(debugText(), ::testing::HasSubstr("removed 3 attachments without a request row"));

    // While a vault is locked its rows cannot be seen: sealed files stay, plain ones go.
    const std::string vault = makeVault("Vault", true);
    writeFile(requestFolder() / "V1.request.txt.enc", "x");
    writeFile(requestFolder() / "V1.pdf.enc", "x");
    writeFile(requestFolder() / "P1.request.txt", "x");
    // V1 might belong to a row in the locked vault, so its sealed files wait. P1 is plain, and a
    // vault's files are stored only sealed, so the missing row is proof enough.
    APIRequestLog::anhaengeAufraeumen();
    EXPECT_EQ(folderNames(),
              (std::vector<std::string>{"KEEP.png", "KEEP.request.txt", "V1.pdf.enc", "V1.request.txt.enc"}));
    // With the vault open its rows can be checked. None has the id V1, so this time its files go.
    store.openVaultDatabase(vault, vaultKey());
    APIRequestLog::anhaengeAufraeumen();
    EXPECT_EQ(folderNames(), (std::vector<std::string>{"KEEP.png", "KEEP.request.txt"}));
}

TEST_F(RequestLogTest, AVaultStoresFilesOnlySealed) {
    const std::string vault = makeVault("Vault", false);
    const std::string secret = "What is the salary of Jane Doe?";
    // All three kinds of file are written for one id: the raw request, the raw answer and the
    // attachment.
    APIRequestLog::rohSpeichern("POST /ask\n\n" + secret, "E1", vault);
    APIRequestLog::rohAntwortSpeichern("HTTP/1.1 200 OK\n\n" + secret, "E1", vault);
    APIRequestLog::anhangSpeichern(bytesOf("%PDF " + secret), "E1", vault, std::string("pay.pdf"), std::nullopt);
    EXPECT_EQ(folderNames(), (std::vector<std::string>{"E1.pdf.enc", "E1.request.txt.enc", "E1.response.txt.enc"}));
    for (const auto& name : folderNames())
        EXPECT_EQ(fileText(requestFolder() / name).find("salary"), std::string::npos) << name;
    std::string sealed = fileText(requestFolder() / "E1.request.txt.enc");
    // Opening the file with the key shows that the text was sealed whole, not merely left out.
    Data opened = VaultCrypto::open(bytesOf(sealed), vaultKey());
    EXPECT_EQ(std::string(opened.begin(), opened.end()), "POST /ask\n\n" + secret);
    // The lookup returns the sealed file's path, with its `.enc` ending; it does not decrypt
    // anything.
    EXPECT_EQ(APIRequestLog::anhang("E1"), requestFolder() / "E1.pdf.enc");
    APIRequestLog::anhangLoeschen("E1");
    EXPECT_TRUE(folderNames().empty());

    // Without the key nothing of the request is written at all.
    {
        // The braces end the lock before the calls below, because the environment's key callback
        // takes the same mutex.
        std::lock_guard lock(clockMutex);
        vaultKeys.clear();
    }
    // Without a key there must be no fallback to a plain file, neither for the raw text nor for
    // the attachment.
    APIRequestLog::rohSpeichern(secret, "E2", vault);
    APIRequestLog::anhangSpeichern(bytesOf(secret), "E2", vault, std::nullopt, std::nullopt);
    EXPECT_TRUE(folderNames().empty());
}

// An answer that may hold a vault's text (all stores at once, or a plain store below a vault)
// leaves none of it in the shared database's bytes nor in a plain file beside the rows; the
// question stays. A plain store's answer stays whole.
TEST_F(RequestLogTest, AnAnswerThatMayHoldAVaultsTextStaysOutOfTheSharedDatabase) {
    // An unusual word, so that finding it in the database's bytes cannot be chance.
    const std::string secret = "Brindlewharf8826";
    const std::string vault = makeVault("Vault", false);
    const std::string locked = makeVault("Locked", true);
    const std::string plain = makeStore("Plain");
    const std::string child = makeStore("Child"), lockedChild = makeStore("Locked Child");
    // Both vaults are allowed as parents before the children are placed below them. The children
    // themselves are plain stores, so their rows lie in the shared database although an answer may
    // draw on the vault.
    store.setProjectCanBeParent(vault, true);
    store.setProjectCanBeParent(locked, true);
    store.setParentProjectIds({vault}, child);
    store.setParentProjectIds({locked}, lockedChild);
    struct Case {
        std::string name, projectId;
        bool kept;
    };
    // The plain store has to stay last: its answer remains in the shared database, and any case
    // after it would find the word there.
    const std::vector<Case> cases{
        {"all stores", allProjects, false},
        {"below an open vault", child, false},
        {"below a locked vault", lockedChild, false},
        {"a plain store", plain, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto entry =
            APIRequestLog::begin(c.projectId, "/ask", std::nullopt, std::nullopt, "Where is the key?", std::nullopt);
        ASSERT_TRUE(entry);
        RAGEngine::Answer answer;
        answer.text = "The key lies under " + secret + ".";
        AnswerTrace trace;
        trace.hits.resize(1);
        trace.excerpts.push_back({});
        // The word sits in the trace's excerpt as well as in the answer, so keeping the trace
        // alone would already give it away.
        trace.excerpts.back().text = "under " + secret;
        answer.trace = trace;
        // The raw answer takes a separate path from the row, so it is written here too and checked
        // below through its file.
        APIRequestLog::rohAntwortSpeichern("HTTP/1.1 200 OK\n\n" + answer.text, entry->id, c.projectId);
        APIRequestLog::finish(entry, answer);
        auto row = store.apiRequest(entry->id);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->status, 200);
        EXPECT_EQ(row->question, "Where is the key?");
        // The number of hits reveals no text and is recorded in all four cases.
        EXPECT_EQ(row->hits, 1);
        EXPECT_EQ(row->answer.has_value(), c.kept);
        EXPECT_EQ(row->traceJSON.has_value(), c.kept);
        EXPECT_EQ(fs::exists(requestFolder() / (entry->id + std::string(APIRequestLog::responseSuffix))), c.kept);
        // The shared database with its log, as bytes: the plain store, last, shows the word is found.
        std::string bytes;
        // SQLite may hold recent writes in the `-wal` file before they reach the main one, so both
        // are searched.
        for (const char* suffix : {"", "-wal"}) {
            const fs::path file = store.dataFolder() / (std::string("KnowledgeBase.sqlite") + suffix);
            if (fs::exists(file)) bytes += fileText(file);
        }
        EXPECT_EQ(bytes.find(secret) != std::string::npos, c.kept);
    }
}

TEST_F(RequestLogTest, RetentionByAgeAndCount) {
    const std::string a = makeStore("A"), b = makeStore("B");
    // With the default limit of 30 days, A31 is just too old and A29 just young enough; the
    // 400-day row tests the exception for all stores.
    store.addAPIRequest(record("A31", a, now() - 24h * 31));
    store.addAPIRequest(record("A29", a, now() - 24h * 29));
    store.addAPIRequest(record("B1", b, now() - 1h));
    store.addAPIRequest(record("ALL", allProjects, now() - 24h * 400));
    clearPosts();

    APIRequestLog::prune();
    EXPECT_FALSE(store.apiRequest("A31"));
    EXPECT_TRUE(store.apiRequest("A29"));
    EXPECT_TRUE(store.apiRequest("ALL")) << "rows for all stores are left to the database's own cap";
    EXPECT_THAT(debugText(),
                ::testing::HasSubstr("pruned 1 recorded requests (older than 30 days or beyond 5000 per store)"));
    // Only store A lost a row, yet a run that deleted something announces both stores.
    EXPECT_TRUE(eventually([&] { return postsSoFar() == (std::vector<std::string>{a, b}); }));
    // One prune() makes one call to remove the rest chats.
    EXPECT_EQ(restChatRemovals.load(), 1);

    // No age limit: even very old rows stay.
    settings.set(SettingsKeys::apiLogRetentionDays, 0);
    store.addAPIRequest(record("A900", a, now() - 24h * 900));
    APIRequestLog::prune();
    EXPECT_TRUE(store.apiRequest("A900"));

    // A count of 0 empties every store; the rows for all stores stay.
    settings.set(SettingsKeys::apiLogRetentionCount, 0);
    // Zero means different things in the two settings: no limit for the days, but nothing kept for
    // the count. A900, which has just survived the age rule, therefore goes now.
    APIRequestLog::prune();
    EXPECT_EQ(store.countAPIRequests(a), 0);
    EXPECT_EQ(store.countAPIRequests(b), 0);
    EXPECT_TRUE(store.apiRequest("ALL"));
    EXPECT_THAT(debugText(), ::testing::HasSubstr("(older than 0 days or beyond 0 per store)"));
}

TEST_F(RequestLogTest, AnAgeLimitOfAnyLengthKeepsTheRowsYoungerThanIt) {
    const std::string a = makeStore("A");
    // A signed 64-bit count of nanoseconds spans about 106,751 days, so 106,752 is the first whole
    // number beyond it. The larger values would overflow a plain conversion, and a cutoff that
    // wrapped round could delete young rows. 1000 is the ordinary case, still longer than the 900
    // days of OLD.
    const std::vector<nlohmann::json> limits = {
        1000, 106'000, 106'752, 200'000, std::numeric_limits<std::int64_t>::max(), 1e18, 1e300,
    };
    for (const auto& limit : limits) {
        SCOPED_TRACE(limit.dump());
        store.addAPIRequest(record("OLD", a, now() - 24h * 900));
        store.addAPIRequest(record("NEW", a, now() - 1h));
        settings.set(SettingsKeys::apiLogRetentionDays, limit);
        APIRequestLog::prune();
        EXPECT_TRUE(store.apiRequest("OLD"));
        EXPECT_TRUE(store.apiRequest("NEW"));
    }
}

TEST_F(RequestLogTest, ARunThatDeletesNothingStillCleansUp) {
    const std::string a = makeStore("A");
    store.addAPIRequest(record("NEW", a, now()));
    // No row has this id, so the file must go even though the run prunes no rows.
    writeFile(requestFolder() / "ORPHAN.request.txt", "x");
    settings.set(SettingsKeys::apiLogRetentionDays, "not a number");  // counts as unset
    clearPosts();
    APIRequestLog::prune();
    MainExecutor::shared().drain();
    EXPECT_TRUE(postsSoFar().empty());
    // The line about pruned requests and the notifications appear only when rows were deleted; the
    // file clean-up and the removal of rest chats happen regardless.
    EXPECT_THAT(debugText(), ::testing::Not(::testing::HasSubstr("pruned")));
    EXPECT_TRUE(folderNames().empty());
    EXPECT_EQ(restChatRemovals.load(), 1);
    // The unreadable value falls back to 30 days; the count was never set and gives its default of
    // 5000.
    EXPECT_EQ(APIRequestLog::retentionDays(), 30);
    EXPECT_EQ(APIRequestLog::retentionCount(), 5000);
}

TEST_F(RequestLogTest, TwoStartsWithinTheFirstWaitGiveOneRun) {
    APIRequestLog::startMaintenance();
    // Waits until the first loop is really asleep, so that the second start meets it in its wait
    // and not before it.
    ASSERT_TRUE(eventually([&] { return sleeper.requested().size() == 1; }));
    APIRequestLog::startMaintenance();  // ends the first loop in its wait
    ASSERT_TRUE(eventually([&] { return sleeper.requested().size() == 2; }));
    sleeper.releaseOne();  // the first wait was stopped, so this is the second loop's
    // The stopped sleep keeps ticket 1 and the second loop holds ticket 2, so two releases are
    // needed before that loop goes on.
    sleeper.releaseOne();
    // The third request comes only after the run has ended, so the count checked next is final and
    // not read in mid-run.
    ASSERT_TRUE(eventually([&] { return sleeper.requested().size() == 3; }));
    EXPECT_EQ(restChatRemovals.load(), 1);
    auto asked = sleeper.requested();
    EXPECT_EQ(asked[0], std::chrono::steady_clock::duration(8s));
    EXPECT_EQ(asked[1], std::chrono::steady_clock::duration(8s));
    EXPECT_EQ(asked[2], std::chrono::steady_clock::duration(86'400s)) << "a day after the run ended";
    // The third sleep ends by its stop and returns false, so the loop must leave without another
    // run.
    APIRequestLog::stopMaintenance();
    EXPECT_EQ(restChatRemovals.load(), 1);
}

}  // namespace
}  // namespace kelvane
