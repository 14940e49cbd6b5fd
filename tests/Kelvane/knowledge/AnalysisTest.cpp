// The document analysis, its scope, the attributes files carry, hand edits, the batch,
// tag suggestions, automatic naming and the re-reading of field values, on a real store
// with the model calls answered by the test.
#include "Kelvane/knowledge/KBFortschritt.h"
#include "tests/support/StoredNames.h"
#include "Kelvane/models/LLMClient.h"
#include "Kelvane/processing/FileProcessor.h"
#include "KelvaneCore/receipts/Belegdaten.h"
#include "KelvaneCore/receipts/Belegdatensatz.h"
#include "KelvaneCore/services/GivenName.h"
#include "KelvaneCore/services/ModelReply.h"
#include "tests/Kelvane/knowledge/ManagerFixture.h"
#include "tests/Kelvane/models/FakeChatServer.h"
#include "tests/platform/image/fixtures/ImageFixtures.h"
#include "tests/platform/pdf/fixtures/OcrFixtures.h"
#include "tests/support/BadModelReplies.h"
#include "tests/support/TypedValues.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <thread>

namespace kelvane {
namespace {

using testing::ManagerFixture;
using testing::storeA;
using testing::storeB;
using testing::storeV;
using testing::typed;

// The fake chat tells its two kinds of call apart by comparing the system prompt with these
// strings, so they have to match what the manager sends character for character. A changed
// analysis prompt leaves callsOf(analysisSystem) empty, and a changed tag prompt makes the fake
// answer a tag request with reply instead of tagReply.
const std::string analysisSystem =
    "You are a precise document analyst. Reply ONLY with a single JSON object, no markdown fences, no commentary.";
const std::string tagSystem =
    "You tag documents for a document store. Reply ONLY with a JSON array of 1 to 3 short tags (lowercase, one or "
    "two words each, in the language of the document), no commentary.";

// Names documents without a model: "date type - details.ext" from the parts, "Named.ext"
// from a text; records every call.
class NamingFake : public FileProcessor {
public:
    void enqueue(const std::vector<std::filesystem::path>&) override {}
    // The number counts over the life of one fake and is not reset between cases: the first text
    // gives "Named-1.pdf", the next "Named-2.pdf", whichever documents they belong to. The
    // confidential flag is recorded beside the text, so a test can see what kind of store the
    // request came from.
    std::string suggestFilename(RequestContext& context, const std::string& text, const std::string& ext) override {
        std::lock_guard lock(mutex);
        suggested.push_back(text);
        confidential.push_back(context.confidential);
        return "Named-" + std::to_string(++named) + "." + ext;
    }
    // The date 2026-03-01, the type Invoice and the details Velmar give "2026-03-01 Invoice -
    // Velmar.pdf". Without type and details the same date gives "2026-03-01 Document.pdf", since
    // the type falls back to a fixed word while date and details are simply left out.
    std::string buildFilename(const LLMDocumentInfo& info, const std::string& ext) const override {
        std::lock_guard lock(mutex);
        built.push_back(info);
        std::string name = (info.date ? info.date->text() + " " : "") + JudgedValue::textOr(info.type, "Document");
        if (info.details) name += " - " + info.details->text();
        return name + "." + ext;
    }
    LLMDocumentInfo requestDocumentInfo(RequestContext&, const std::string&) override { return {}; }

    // Mutable, as is the list of built names, because buildFilename is const in the interface and
    // still has to record its call.
    mutable std::mutex mutex;
    std::vector<std::string> suggested;
    std::vector<bool> confidential;
    mutable std::vector<LLMDocumentInfo> built;
    int named = 0;
};

// Joins a real store and manager to a chat, a field reader and a namer that the test answers. A
// test sets the answers, starts the work through the manager, waits with settle() and then reads
// the store, the logs and the recorded calls. The fixture's mutex guards what the services record,
// as they may be called from other threads than the test's.
struct AnalysisTest : ManagerFixture {
    struct Call {
        std::string system;
        std::string user;
        bool confidential = false;
    };
    std::vector<Call> calls;
    //! The reply to an analysis call; tag calls get `tagReply`.
    std::function<std::string(const std::string& user)> reply = [](const std::string&) {
        return std::string(R"({"summary":"A summary."})");
    };
    std::string tagReply = "[]";
    // Makes both kinds of call throw, the analysis and the tags. The call is recorded before it
    // throws, so counts from callsOf() include requests that failed.
    bool unreachable = false;
    std::vector<TagRule> types;
    std::shared_ptr<NamingFake> naming = std::make_shared<NamingFake>();
    // File names in the order the reader was asked. A name is added before the reader may throw,
    // so documents whose reading failed are listed too.
    std::vector<std::string> fieldsRead;
    // Holds file names, not ids. A document named here is recorded as asked for and then fails
    // with an exception.
    std::set<std::string> fieldReadingFails;
    //! Run while a document's fields are read, and while its tags are asked for, outside the lock.
    std::function<void()> whileReadingFields;
    // Left empty, a tag call returns tagReply at once. When set, the call runs this first and then
    // returns the tagReply that was read before it ran.
    std::function<void()> whileTagging;
    //! Whether the tag request in hand was stopped once `whileTagging` had run.
    bool tagRequestStopped = false;

    void SetUp() override {
        ManagerFixture::SetUp();
        store.createProject(storeA, kelvane::testing::storeName("A"));
        store.createProject(storeB, kelvane::testing::storeName("B"));
        startManager();
        // The shared progress model lets every value through: each reading of its clock is 1 s later.
        static auto tick =
            std::make_shared<KBFortschritt::Clock::time_point>(KBFortschritt::Clock::now() + std::chrono::hours(2));
        // The time point is static: it is made once per process, two hours ahead of the real
        // clock, and goes on rising over the tests that follow. Three readings give start plus 1
        // s, plus 2 s and plus 3 s. Without such steps a test that compares the whole row of
        // progress values would depend on how fast it runs.
        KBFortschritt::shared().useClock([] { return *tick += std::chrono::seconds(1); });
        KnowledgeBaseManager::AnalysisServices services;
        // The call is recorded and the answers are copied under the lock, but they run after it is
        // released. Some replies wait for another call, start a second batch or stop the running
        // one, and those would block on this very mutex if it were still held.
        services.chat = [this](RequestContext& context, const std::string& system, const std::string& user) {
            std::function<std::string(const std::string&)> answer;
            std::function<void()> during;
            std::string tags;
            {
                std::lock_guard lock(mutex);
                calls.push_back({system, user, context.confidential});
                // Comes after the call is recorded and before the system prompt is looked at, so
                // an unreachable model still counts the request and fails the tag calls as well.
                if (unreachable) throw std::runtime_error("Could not connect to the server.");
                if (system == tagSystem && !whileTagging) return tagReply;
                during = whileTagging;
                tags = tagReply;
                answer = reply;
            }
            if (system == tagSystem) {
                during();
                std::lock_guard lock(mutex);
                // Read after whileTagging has run, so a stop that hook asked for shows here if it
                // reached this very request's context. The lock is taken anew because the first
                // one ended before the hook.
                tagRequestStopped = context.stop.stop_requested();
                return tags;
            }
            // May throw, and may block for as long as the test wants. An exception from it reaches
            // the manager just as a failing model client's would.
            return answer(user);
        };
        services.documentTypes = [this] { return types; };
        services.processor = naming;
        // Records the file name, then fails if the test asked for it, then runs the hook outside
        // the lock. The order means that a document set to fail does not reach the hook.
        services.readFields = [this](const KBDocument& document) {
            std::function<void()> during;
            {
                std::lock_guard lock(mutex);
                fieldsRead.push_back(document.filename);
                if (fieldReadingFails.count(document.filename)) throw std::runtime_error("The model did not answer.");
                during = whileReadingFields;
            }
            if (during) during();
        };
        manager->useAnalysisServices(services);
    }
    // The progress model belongs to the whole process, so the clock set in SetUp has to be taken
    // out again. Left in place, it would go on serving its made-up time to tests of other
    // fixtures.
    void TearDown() override {
        ManagerFixture::TearDown();
        KBFortschritt::shared().useClock({});
    }

    // Returns a copy in the order the calls arrived, taken under the lock, so a test can hold it
    // while more calls come in. Calls that ended in an exception are part of it.
    std::vector<Call> callsOf(const std::string& system) {
        std::lock_guard lock(mutex);
        std::vector<Call> out;
        for (const auto& call : calls)
            if (call.system == system) out.push_back(call);
        return out;
    }
    // Reads the document anew from the store, over all projects and source types. A KBDocument
    // taken earlier does not follow later changes, so the tests call this again after each step.
    // An unknown id marks the test as failed and returns an empty document, which lets the
    // remaining expectations run.
    KBDocument doc(const std::string& id) {
        for (const auto& document : store.listDocuments(std::nullopt, std::nullopt))
            if (document.id == id) return document;
        ADD_FAILURE() << "no document " << id;
        return {};
    }
    // Starts the analysis the way the app does, in the background, and waits for it to end.
    // Documents outside the first store need their project named, as the vault tests do.
    void analyze(const std::string& id, const std::string& projectId = storeA) {
        manager->analyzeDocument(id, projectId);
        settle();
    }
    // The phrase has 27 characters and is repeated until the length is reached, then cut. For 80
    // characters three rounds give 81 and the last one is cut off. A shorter text is a prefix of a
    // longer one, which the scope test relies on when it compares a cut text with textOf(3000).
    static std::string textOf(std::size_t length) {
        std::string text;
        while (text.size() < length) text += "Invoice for deep drilling. ";
        return text.substr(0, length);
    }
    //! What the last analysis call sent of the document.
    std::string sentText() {
        const auto analyses = callsOf(analysisSystem);
        if (analyses.empty()) return {};
        const std::string& user = analyses.back().user;
        // What follows this marker is the document's text as sent, so the prompt before it can
        // grow without touching the tests that look at the text. The message has to hold the
        // marker in exactly this form.
        const std::string marker = "\n\nDocument text:\n";
        return user.substr(user.find(marker) + marker.size());
    }
    // Puts the bytes where the file store expects them, then registers the file under the
    // document's id and the name's extension. For "offer.pdf" the registered name is the id
    // followed by ".pdf". The sync makes sure the registration is done before the analysis looks
    // for the file.
    void storeFile(const std::string& id, const std::string& name, const testing::Bytes& bytes) {
        testing::writeFile(files.storedFileURL(id, name), std::string(bytes.begin(), bytes.end()));
        const std::string ext = name.substr(name.find_last_of('.') + 1);
        files.registerStoredFile(id + "." + ext, ext, id);
        files.sync();
    }
    // Sorted by bytes, so expected lists do not depend on the order the store returns: capitals
    // come before small letters, and "A-1" before "Ann". A document without tags gives an empty
    // list.
    std::vector<std::string> tagNames(const std::string& id) {
        std::vector<std::string> names;
        auto all = store.tagsByDocument(std::nullopt);
        for (const auto& tag : all[id]) names.push_back(tag.name);
        std::sort(names.begin(), names.end());
        return names;
    }
    // Flushes first, so lines still on their way to the log are seen. Message and level both have
    // to match exactly; part of a message is not enough.
    bool logged(const std::string& message, LogLevel level) {
        log.flush();
        for (const auto& entry : log.entries())
            if (entry.message == message && entry.level == level) return true;
        return false;
    }
    // Sets the time a document was added, which the batch goes by when it picks its order. The
    // text goes in as one chunk with a three-number vector, so nothing has to be embedded.
    std::string addDocumentAt(const std::string& projectId, const std::string& name, int minutesAgo,
                              const std::string& text) {
        const std::string id = KnowledgeBaseStore::makeUUID();
        store.addDocument(id, projectId, kelvane::testing::storedName(name), KBSourceType::document, 10, "test-model",
                          std::nullopt, std::nullopt,
                          std::chrono::system_clock::now() - std::chrono::minutes(minutesAgo));
        store.insertChunks(id, projectId, {{0, std::nullopt, text, {1.0f, 0.0f, 0.0f}}}, {});
        return id;
    }
    // Builds the stored form of a document's read fields. Parts given as nullopt stay unset, which
    // is how a test describes a record with a date but no type. The fields are passed as JSON
    // text, so a value of an unexpected kind can be put in as well.
    static std::string record(const std::optional<std::string>& type, const std::optional<std::string>& date,
                              const std::optional<std::string>& details, const std::string& fields = "{}",
                              const std::optional<std::string>& feldsatz = std::nullopt) {
        Belegdatensatz satz;
        satz.dokumenttyp = type;
        satz.datum = date;
        satz.details = details;
        satz.felderJSON = fields;
        satz.erfasst = std::chrono::system_clock::now();
        satz.feldsatz = feldsatz;
        return satz.json();
    }
};

// ---- The analysis ----

TEST_F(AnalysisTest, ShortTextsReachNoModelAndTheScopeCutsTheText) {
    struct Case {
        const char* name;
        std::size_t length;
        std::optional<std::int64_t> appScope;
        bool called;
        std::size_t sent;
        bool cutNote;
    };
    // The first two rows sit on either side of the shortest text a model is asked about: 80
    // characters are too few, 81 are enough. The next two do the same for a scope of 3000, where
    // one character more brings the cut and the note about it. A scope of -1 sends the whole text.
    const std::vector<Case> cases = {
        {"80 characters", 80, std::nullopt, false, 0, false},
        {"81 characters", 81, std::nullopt, true, 81, false},
        {"3000 in a scope of 3000", 3000, 3000, true, 3000, false},
        {"3001 in a scope of 3000", 3001, 3000, true, 3000, true},
        {"whole text", 30000, -1, true, 30000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The setting outlives the round, so a case without a scope of its own has to remove what
        // the case before it stored.
        if (c.appScope)
            settings.set(SettingsKeys::kbAnalysisBudget, *c.appScope);
        else
            settings.remove(SettingsKeys::kbAnalysisBudget);
        // Calls add up over the cases, so each round compares with the count from before it and
        // not with a fixed number.
        const std::size_t before = callsOf(analysisSystem).size();
        const std::string id = document(storeA, std::string(c.name) + ".txt", textOf(c.length));
        analyze(id);
        ASSERT_EQ(callsOf(analysisSystem).size(), before + (c.called ? 1 : 0));
        if (!c.called) {
            EXPECT_FALSE(doc(id).summary);
            // A document that is too short leaves no trace in the debug log either. It counts as
            // nothing to do, not as a failure.
            EXPECT_EQ(debugText().find(id), std::string::npos);
            continue;
        }
        // For 3001 characters in a scope of 3000 the text sent equals textOf(3000), the first 3000
        // characters of the document.
        EXPECT_EQ(sentText(), textOf(c.sent));
        // The note names the length of the whole document, not of the part sent: 3001 in the cut
        // case. It is looked for in every case that reached the model and may appear only where
        // the text was cut.
        const std::string note = "The text below is the beginning of a longer document (" + std::to_string(c.length) +
                                 " characters in total) \u2013 do not claim completeness.";
        EXPECT_EQ(callsOf(analysisSystem).back().user.find(note) != std::string::npos, c.cutNote);
        EXPECT_EQ(doc(id).summary, "A summary.");
    }
}

TEST_F(AnalysisTest, ThePromptNamesTheOfferedFieldsAndTheTypes) {
    store.upsertFieldDef({"f1", storeA, "Total", KBFieldType::currency, 0});
    store.upsertFieldDef({"f2", storeA, "Due date", KBFieldType::date, 1});
    // A password field lies beside the two ordinary ones and must not show up in the prompt below.
    store.upsertFieldDef({"f3", storeA, "PIN", KBFieldType::password, 2});
    // The second type has an empty name and must leave no gap or stray comma in the list. The
    // third, with its last flag set, is listed like the first, which gives "Invoice, Other".
    types = {TagRule{"t1", "Invoice", {}, {}, std::nullopt, false}, TagRule{"t2", "", {}, {}, std::nullopt, false},
             TagRule{"t3", "Other", {}, {}, std::nullopt, true}};
    const std::string text = textOf(200);
    const std::string id = document(storeA, "invoice.pdf", text);
    analyze(id);

    // The whole message is compared, so a change to the wording, to the order of the keys or to
    // how fields are listed shows up here. The fields appear in the order of their positions with
    // their kind in brackets: Total, then Due date.
    const std::string expected =
        "Analyze the document text below. Return JSON with exactly these keys:\n"
        "\"summary\": 1-3 compact sentences in the language of the document. Dense telegram style, facts first: "
        "begin with the document type and pack in the key parties, subject, amounts and dates. NEVER open with "
        "filler like \"Dies ist\", \"This is\", \"Das Dokument\" or \"The document\". Good example: \"Angebot f\u00fcr "
        "Tiefenbohrungen von Bohrtechnik Velmar an Gartenbau Tiborn \u00fcber 14.300 \u20ac, g\u00fcltig bis "
        "15.10.2026.\"\n"
        "\"attributes\": object with concise metadata found in the document (document type, sender, recipient, "
        "dates, amounts, reference numbers ...). Keys in the language of the document, values short. OMIT every "
        "attribute the document does not state \u2013 never write placeholders like \"Nicht angegeben\", \"unknown\" "
        "or \"N/A\".\n"
        "\"documentType\": the kind of document as one short label in the language of the document (e.g. "
        "\"Rechnung\", \"Angebot\", \"Vertrag\", \"Lieferschein\", \"Zertifikat\") \u2013 prefer one of the "
        "configured types if it fits: Invoice, Other.\n"
        "\"fields\": object filling these defined fields where the document clearly contains a value (use the "
        "field name as key, format dates as YYYY-MM-DD, numbers and currency as plain numbers): "
        "\"Total\" (currency), \"Due date\" (date). Omit fields the document does not answer.\n\n"
        "Document text:\n" +
        text;
    const auto analyses = callsOf(analysisSystem);
    ASSERT_EQ(analyses.size(), 1u);
    EXPECT_EQ(analyses[0].user, expected);
    EXPECT_FALSE(analyses[0].confidential);
}

TEST_F(AnalysisTest, APasswordFieldIsNotOfferedButAnAnsweredValueIsStored) {
    store.upsertFieldDef({"pin", storeA, "PIN", KBFieldType::password, 0});
    // The reply names the field as "pin" while it is defined as "PIN", so the match ignores case.
    // The value is taken even though the prompt did not ask for it.
    reply = [](const std::string&) { return std::string(R"({"summary":"S.","fields":{"pin":"1234"}})"); };
    const std::string id = document(storeA, "letter.pdf", textOf(100));
    analyze(id);
    const auto analyses = callsOf(analysisSystem);
    ASSERT_EQ(analyses.size(), 1u);
    // The password field is the store's only field. With nothing left to offer, the whole part
    // about fields is dropped from the prompt instead of standing there with an empty list.
    EXPECT_EQ(analyses[0].user.find("\"fields\""), std::string::npos);
    EXPECT_EQ(store.fieldValuesByDocument(storeA)[id]["pin"], "1234");
}

TEST_F(AnalysisTest, AnswerFormsAndWhatTheyStore) {
    struct Case {
        const char* name;
        std::string answer;
        std::optional<std::string> summary;  // what is stored afterwards; the document starts with "Old."
        std::optional<std::string> kind;     // the document starts with "Letter"
        bool unparseable;
    };
    // The letter takes two bytes in UTF-8, so the string has 60 characters but 120 bytes. The
    // limit on a document type therefore counts characters: these 60 are stored, and the same
    // string with one more letter is ignored.
    std::string accented60;
    for (int i = 0; i < 60; ++i) accented60 += "\u00e9";
    const std::vector<Case> cases = {
        {"sentence and fenced object", "Here you are:\n```json\n{\"summary\":\"New.\"}\n```", "New.", "Letter", false},
        // An empty summary is no value: the analysis failed and the stored one stays.
        {"empty summary keeps", R"({"summary":""})", "Old.", "Letter", false},
        {"no summary keeps", R"({"documentType":"Invoice"})", "Old.", "Invoice", false},
        {"61 characters of kind are ignored", R"({"documentType":")" + accented60 + "e\"}", "Old.", "Letter", false},
        {"60 characters of kind are stored", R"({"documentType":")" + accented60 + "\"}", "Old.", accented60, false},
        {"no JSON", "I cannot read this document.", "Old.", "Letter", true},
        {"malformed JSON", "{\"summary\": \"New.\"", "Old.", "Letter", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = document(storeA, std::string(c.name) + ".pdf", textOf(120));
        // The document starts with known values, so a kept value can be told from a new one.
        // Without them, a wrongly deleted summary would look the same as one that was never
        // stored.
        store.setDocumentAnalysis(id, storeA, typed("Old."), std::nullopt);
        store.setDocumentKind(id, typed("Letter"));
        reply = [answer = c.answer](const std::string&) { return answer; };
        analyze(id);
        const KBDocument after = doc(id);
        EXPECT_EQ(after.summary, c.summary);
        EXPECT_EQ(after.kind, c.kind);
        // The line quotes at most the first 200 characters of the reply. It is expected for the
        // two answers that hold no readable JSON and must be absent for the others, even where
        // nothing new was stored.
        const std::string line = "unparseable answer for " + id + ": " + c.answer.substr(0, 200);
        EXPECT_EQ(debugText().find(line) != std::string::npos, c.unparseable);
        // A failed analysis has to give its mark back as well, or the document would go on showing
        // as in work.
        EXPECT_TRUE(manager->analyzingDocIds().empty());
    }
}

TEST_F(AnalysisTest, AttributesMergeWithTheFileMetadataAndSortIgnoringCase) {
    const std::string id = document(storeA, "offer.pdf", textOf(150));
    testing::FixtureOptions options;
    // The title holds only blanks, so no "PDF Title" may come of it. Author and subject are used,
    // and the author meets one from the model.
    options.info = {{"/Author", "File Author"}, {"/Title", "   "}, {"/Subject", "Offer"}};
    storeFile(id, "offer.pdf", testing::makePdf({{}}, options));
    // One reply with many kinds of value. The number 14300 and the value true become text. The
    // null, the list, the object and the "n/a" are dropped. "author" gives way to the file's own
    // "Author", and "ALPHA" to the "alpha" named before it.
    reply = [](const std::string&) {
        return std::string(R"({"summary":"S.","attributes":{"author":"Model Author","zeta":"z","Betrag":14300,)"
                           R"("Rate":2.5,"Leer":null,"Liste":[1,2],"Objekt":{"a":1},"Bezahlt":true,"Absender":"n/a",)"
                           R"("alpha":"a","ALPHA":"second"}})");
    };
    analyze(id);
    // Seven attributes remain, sorted without regard to case, so "alpha" stands before "Author"
    // and "zeta" comes last. Sorted by bytes, the two small ones would both end up behind the
    // capitals.
    const std::vector<KBAttribute> expected = {{"alpha", "a"},      {"Author", "File Author"}, {"Betrag", "14300"},
                                               {"Bezahlt", "true"}, {"Rate", "2.5"},           {"Subject", "Offer"},
                                               {"zeta", "z"}};
    EXPECT_EQ(doc(id).autoAttributes, expected);
    EXPECT_NE(debugText().find(id + ": summary 2 chars, 7 attributes"), std::string::npos);
}

TEST_F(AnalysisTest, AFailedOrUnparseableAnswerKeepsTheMetadata) {
    const std::string id = document(storeA, "scan.pdf", textOf(150));
    testing::FixtureOptions options;
    options.info = {{"/Title", "Contract"}};
    storeFile(id, "scan.pdf", testing::makePdf({{}}, options));
    // The old attribute has to disappear although the answer cannot be read: the file's metadata
    // is known without the model and replaces the list. The summary can come only from the model,
    // so it stays.
    store.setDocumentAnalysis(id, storeA, typed("Old."), typed(std::vector<KBAttribute>{{"Stale", "x"}}));
    reply = [](const std::string&) { return std::string("no JSON at all"); };
    analyze(id);
    EXPECT_EQ(doc(id).autoAttributes, (std::vector<KBAttribute>{{"PDF Title", "Contract"}}));
    EXPECT_EQ(doc(id).summary, "Old.");

    // The same again with a model that does not answer at all. The stale list is put back first,
    // otherwise the expected result would already be there from the step before.
    unreachable = true;
    store.setDocumentAnalysis(id, storeA, std::nullopt, typed(std::vector<KBAttribute>{{"Stale", "x"}}));
    analyze(id);
    EXPECT_EQ(doc(id).autoAttributes, (std::vector<KBAttribute>{{"PDF Title", "Contract"}}));
    EXPECT_TRUE(manager->analyzingDocIds().empty());

    // Too short for a model: the metadata alone replaces the list.
    const std::string shortId = document(storeA, "short.pdf", "Short.");
    storeFile(shortId, "short.pdf", testing::makePdf({{}}, options));
    // The text has six characters, far below what a model is asked about. The count shows that no
    // request went out, yet the metadata still lands in the store.
    const std::size_t before = callsOf(analysisSystem).size();
    analyze(shortId);
    EXPECT_EQ(callsOf(analysisSystem).size(), before);
    EXPECT_EQ(doc(shortId).autoAttributes, (std::vector<KBAttribute>{{"PDF Title", "Contract"}}));
}

// A refusal in a text of the answer is no value of its own: that part stays as it was, the
// answer's other parts are stored. An answer of nothing but refusals is the model's refusal.
TEST_F(AnalysisTest, ARefusalInsideTheAnswerKeepsItsPartAsItWas) {
    store.upsertFieldDef({"total", storeA, "Total", KBFieldType::currency, 0});
    // The same four keys without a refusal, used at the end of the test. It shows that the kept
    // values above come from the refusals and not from the form of the reply.
    const std::string whole = R"("summary":"New.","documentType":"Invoice","attributes":{"Sender":"Hansen"},)"
                              R"("fields":{"Total":"120.00"})";
    struct Case {
        std::string name, answer, summary, kind;
    };
    // Each of the first five cases spoils one part and leaves the summary or the type usable, and
    // that usable part must be stored. The last one has nothing usable, in two languages, so both
    // old values stay.
    const std::vector<Case> cases = {
        {"summary", R"({"summary":"I am sorry, but I cannot help with that.","documentType":"Invoice"})", "Old.",
         "Invoice"},
        {"document type", R"({"summary":"New.","documentType":"I'm sorry, I can't help with that."})", "New.",
         "Letter"},
        {"attribute", R"({"summary":"New.","attributes":{"Sender":"I cannot help with that."}})", "New.", "Letter"},
        {"field value", R"({"summary":"New.","fields":{"Total":"Sorry, I am unable to do that."}})", "New.", "Letter"},
        {"nested list", R"({"summary":"New.","attributes":{"Notes":["sorry","cannot help"]}})", "New.", "Letter"},
        {"only refusals",
         R"({"summary":"I am sorry, but I cannot help with that.","documentType":"Omlouvám se, s tímto vám nemohu pomoci."})",
         "Old.", "Letter"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = document(storeA, "refused " + c.name + ".pdf", textOf(150));
        store.setDocumentAnalysis(id, storeA, typed("Old."), typed(std::vector<KBAttribute>{{"Kept", "yes"}}));
        store.setDocumentKind(id, typed("Letter"));
        reply = [answer = c.answer](const std::string&) { return answer; };
        analyze(id);
        const KBDocument after = doc(id);
        EXPECT_EQ(after.summary, c.summary);
        EXPECT_EQ(after.kind, c.kind);
        // No field value may come of these replies. In the field case this means that the sentence
        // of refusal does not end up as the amount.
        EXPECT_TRUE(store.fieldValuesByDocument(storeA)[id].empty());
        EXPECT_TRUE(manager->analyzingDocIds().empty());
    }
    // The reason for the case of nothing but refusals goes to the debug log in the refusal error's
    // own words.
    EXPECT_NE(debugText().find(ModelReplyError::refusal().what()), std::string::npos);
    // The same answer without the refusal is stored whole.
    const std::string id = document(storeA, "answered.pdf", textOf(150));
    reply = [&](const std::string&) { return "{" + whole + "}"; };
    analyze(id);
    EXPECT_EQ(doc(id).summary, "New.");
    EXPECT_EQ(doc(id).kind, "Invoice");
    EXPECT_EQ(store.fieldValuesByDocument(storeA)[id]["total"], "120.00");
}

// The same refusals and placeholders, in several languages, over every step of a store that
// reads a model's reply: the analysis (summary, kind, attributes, fields) and the tags. None
// is stored; the analysis shows as failed with its reason, which the log gives.
TEST_F(AnalysisTest, NoStepOfAStoreUsesARefusalOrPlaceholderInAnyLanguage) {
    store.upsertFieldDef({"total", storeA, "Total", KBFieldType::currency, 0});
    int n = 0;
    for (const auto& bad : testing::badReplyValues()) {
        SCOPED_TRACE(bad.name);
        const std::string file = "bad " + std::to_string(++n) + ".pdf";
        const std::string id = document(storeA, file, textOf(150));
        // The same bad value sits in each of the four parts, so if a single reader lets it
        // through, one of the expectations below fails. The tag reply carries it once more as the
        // only entry of a list.
        const nlohmann::json answer = {{"summary", bad.value},
                                       {"documentType", bad.value},
                                       {"attributes", {{"Sender", bad.value}}},
                                       {"fields", {{"Total", bad.value}}}};
        reply = [answer](const std::string&) { return answer.dump(); };
        tagReply = nlohmann::json::array({bad.value}).dump();
        // Cleared in each round, so the warning found below belongs to this value and not to an
        // earlier one.
        log.clear();
        analyze(id);
        const KBDocument after = doc(id);
        EXPECT_FALSE(after.summary);
        EXPECT_FALSE(after.kind);
        EXPECT_TRUE(after.autoAttributes.empty());
        EXPECT_TRUE(store.fieldValuesByDocument(storeA)[id].empty());
        // A refusal and an empty placeholder have different reasons. The failure kept for the
        // document and the line in the log must both name the right one.
        const std::string expected =
            bad.refusal ? ModelReplyError::refusal().what() : ModelReplyError::noValue().what();
        EXPECT_EQ(manager->analysisFailure(id), expected);
        EXPECT_TRUE(logged("The analysis of \u201C" + file + "\u201D failed: " + expected, LogLevel::warning));

        // An analysis started by itself asks for no tags, so the tag step is run here on its own
        // with the same bad value.
        manager->suggestTagsNow(doc(id));
        EXPECT_TRUE(tagNames(id).empty());
    }
}

// JSON of another shape is no analysis: the failure names the keys the reply lacked, with or
// without the store's fields asked for.
TEST_F(AnalysisTest, AReplyOfAnotherShapeSaysWhichKeysItLacked) {
    const std::string lacked =
        "The model's reply lacked the keys \u201Csummary\u201D, \u201Cattributes\u201D and "
        "\u201CdocumentType\u201D that were asked for, so it was not used.";
    const std::string withFields =
        "The model's reply lacked the keys \u201Csummary\u201D, \u201Cattributes\u201D, "
        "\u201CdocumentType\u201D and \u201Cfields\u201D that were asked for, so it was "
        "not used.";
    // The order of the cases matters. The second one adds a field to the store, and the field
    // stays there, so the case without fields has to run first. With the field defined, "fields"
    // joins the list of keys that were lacking.
    const struct {
        const char* name;
        std::string answer;
        bool fieldsOffered;
        std::string expected;
    } cases[] = {
        {"the document name's keys", R"({"date":"2024-03-01","type":"Invoice","details":"Velmar"})", false, lacked},
        {"tags as an object", R"({"tags":["invoice","velmar"]})", true, withFields},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.fieldsOffered) store.upsertFieldDef({"total", storeA, "Total", KBFieldType::currency, 0});
        const std::string file = std::string(c.name) + ".pdf";
        const std::string id = document(storeA, file, textOf(150));
        // The reply refers to the loop's case by reference, which holds because analyze() waits
        // for the work to end before the round is over.
        reply = [&](const std::string&) { return c.answer; };
        log.clear();
        analyze(id);
        EXPECT_FALSE(doc(id).summary);
        EXPECT_EQ(manager->analysisFailure(id), c.expected);
        EXPECT_TRUE(logged("The analysis of \u201C" + file + "\u201D failed: " + c.expected, LogLevel::warning));
    }
}

// Stop during the batch's tag request ends that request too, as it ends the analysis's.
TEST_F(AnalysisTest, StopEndsTheBatchsTagRequestInHand) {
    document(storeA, "lease.pdf", textOf(150));
    reply = [](const std::string&) { return std::string(R"({"summary":"A lease of the mill."})"); };
    // Runs inside the tag request, so the stop arrives while that request is in hand. The fake
    // chat reads the request's own stop token right afterwards, which shows whether the stop got
    // that far.
    whileTagging = [this] { manager->cancelIndexing(); };
    manager->analyzeUnanalyzedNow(storeA);
    settle();
    ASSERT_EQ(callsOf(tagSystem).size(), 1u);
    EXPECT_TRUE(tagRequestStopped);
}

// An analysis the model failed ends the document's work there: the failure is said once, and
// neither the batch nor the naming asks the model for the document's tags or fields, which a
// model that never answers would make them wait for as long again. An answered one goes on.
TEST_F(AnalysisTest, AnAnalysisTheModelFailedAsksForNoTagsOrFields) {
    using Reply = std::function<std::string(const std::string&)>;
    // Five ways for an analysis to fail and one that succeeds. In the first, the model is
    // unreachable and needs no reply of its own. A case without a reason is the one where tags are
    // expected.
    const struct {
        const char* name;
        Reply answer;
        bool unreachable;
        std::optional<std::string> reason;
    } cases[] = {
        {"no answer", nullptr, true, "Could not connect to the server."},
        {"cut off", [](const std::string&) -> std::string { throw ModelReplyError::cutOff(); }, false,
         ModelReplyError::cutOff().what()},
        {"refusing", [](const std::string&) { return std::string(R"({"summary":"I am sorry, but I cannot help."})"); },
         false, ModelReplyError::refusal().what()},
        {"placeholder", [](const std::string&) { return std::string(R"({"summary":"N/A"})"); }, false,
         ModelReplyError::noValue().what()},
        {"no JSON", [](const std::string&) { return std::string("Here is the summary you asked for."); }, false,
         "The model's reply could not be read as the asked JSON, so it was not used."},
        {"answered", [](const std::string&) { return std::string(R"({"summary":"A lease of the mill."})"); }, false,
         std::nullopt},
    };
    tagReply = R"(["lease"])";
    int n = 0;
    for (const auto& c : cases) {
        // Each reply runs through both ways that lead to an analysis followed by tags: the batch,
        // and the naming of a single document.
        for (const bool naming : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (naming ? ", named" : ", batch"));
            // A new store for each round keeps the batch to this one document. Documents from
            // earlier rounds that failed or were answered cannot add calls of their own.
            const std::string project = KnowledgeBaseStore::makeUUID();
            ++n;
            store.createProject(project, kelvane::testing::storeName("Store " + std::to_string(n)));
            // Puts the store among those whose fields are read on their own. Without this the
            // fields would not be read anyway, and the empty list expected after a failure would
            // prove nothing.
            settings.set(SettingsKeys::belegAutoProjekte, nlohmann::json::array({project}));
            const std::string file = "lease " + std::to_string(n) + ".pdf";
            const std::string id = document(project, file, textOf(150));
            {
                std::lock_guard lock(mutex);
                unreachable = c.unreachable;
                // A case without a reply leaves the one before it in place. It is not used, as the
                // unreachable model throws before a reply is asked for.
                if (c.answer) reply = c.answer;
                fieldsRead.clear();
            }
            const std::size_t tagsBefore = callsOf(tagSystem).size();
            log.clear();
            if (naming) {
                blocking([&] {
                    manager->autoNameDocumentNow(doc(id));
                    return 0;
                });
            } else {
                manager->analyzeUnanalyzedNow(project);
            }
            settle();
            const std::size_t tagsAsked = callsOf(tagSystem).size() - tagsBefore;
            // The naming renamed it before its analysis.
            const std::string shown = doc(id).filename;
            log.flush();
            // Counts the lines that start telling of this failure, whatever reason follows. A
            // second line with another reason would be counted too, which the exact match further
            // down could not notice.
            int said = 0;
            for (const auto& entry : log.entries())
                said += entry.message.find("The analysis of \u201C" + shown + "\u201D failed") != std::string::npos;
            // After a failure no tag request may go out, no field may be read and the warning
            // stands in the log once. After an answer there is one tag request, its tag is stored
            // and no failure is told.
            if (c.reason) {
                EXPECT_EQ(tagsAsked, 0u);
                EXPECT_TRUE(tagNames(id).empty());
                EXPECT_EQ(said, 1);
                EXPECT_TRUE(
                    logged("The analysis of \u201C" + shown + "\u201D failed: " + *c.reason, LogLevel::warning));
                std::lock_guard lock(mutex);
                EXPECT_TRUE(fieldsRead.empty());
            } else {
                EXPECT_EQ(tagsAsked, 1u);
                EXPECT_EQ(tagNames(id), std::vector<std::string>{"lease"});
                EXPECT_EQ(said, 0);
            }
            EXPECT_TRUE(manager->analyzingDocIds().empty());
        }
    }
}

// A failed analysis is not asked again by the batch or at the next start until the model
// or the prompt changes; asking for the document again (a new import, a re-read) does.
TEST_F(AnalysisTest, AFailedAnalysisIsNotAskedAgainUntilSomethingChanges) {
    const std::string id = document(storeA, "refused.pdf", textOf(150));
    reply = [](const std::string&) { return std::string(R"({"summary":"N/A"})"); };
    // The first batch asks once and gets a placeholder. From then on the number of analysis calls
    // tells whether a step asked the model: it stays at 1 after the next batch, then goes to 2, 3
    // and 4.
    manager->analyzeUnanalyzedNow(storeA);
    settle();
    ASSERT_EQ(callsOf(analysisSystem).size(), 1u);
    EXPECT_EQ(manager->analysisFailure(id), ModelReplyError::noValue().what());
    // A placeholder settles the failure: the document still has no summary, but a batch passes it
    // over as long as model and prompt are the same. A refusal does not settle it, as the test of
    // the declined analysis shows.
    EXPECT_TRUE(manager->analysisSettledAsFailed(doc(id)));

    manager->analyzeUnanalyzedNow(storeA);
    settle();
    EXPECT_EQ(callsOf(analysisSystem).size(), 1u) << "the same model and prompt are not asked again";

    // A new field is a new prompt.
    store.upsertFieldDef({"total", storeA, "Total", KBFieldType::currency, 0});
    // The field became part of the prompt, so the failure no longer belongs to the current
    // question, and this shows before a new request is made. The reply is still the placeholder,
    // so the next batch asks once more and fails again.
    EXPECT_FALSE(manager->analysisSettledAsFailed(doc(id)));
    manager->analyzeUnanalyzedNow(storeA);
    settle();
    EXPECT_EQ(callsOf(analysisSystem).size(), 2u);

    // Another model.
    settings.set(SettingsKeys::provider, std::string("ollama"));
    settings.set(SettingsKeys::ollamaModel, std::string("another-model"));
    EXPECT_FALSE(manager->analysisSettledAsFailed(doc(id)));
    // The model changes a second time before the batch runs. What counts is the model in use when
    // the batch looks at the document, and the two changes together bring one new call.
    settings.set(SettingsKeys::ollamaModel, std::string("yet-another-model"));
    manager->analyzeUnanalyzedNow(storeA);
    settle();
    EXPECT_EQ(callsOf(analysisSystem).size(), 3u);

    // Asked for directly, and answered: the failure is gone.
    reply = [](const std::string&) { return std::string(R"({"summary":"Lease of the mill, ends in March."})"); };
    analyze(id);
    EXPECT_EQ(callsOf(analysisSystem).size(), 4u);
    EXPECT_EQ(doc(id).summary, "Lease of the mill, ends in March.");
    EXPECT_FALSE(manager->analysisFailure(id));
}

// A model that declined may answer the next time: a later batch takes the document up again,
// while the failure shows until then.
// A model that takes the question and never answers: Stop in the header ends its request, and
// the run, at once, instead of waiting on it for good.
TEST_F(AnalysisTest, StoppingABatchEndsTheModelRequestItWaitsOn) {
    document(storeA, "one.pdf", textOf(150));
    document(storeA, "two.pdf", textOf(150));
    std::atomic<int> asked{0};
    std::atomic<bool> ended{false};
    KnowledgeBaseManager::AnalysisServices services;
    // Acts as a model that does not answer: it waits until the request is stopped. The limit of 20
    // s lets a run in which the stop never arrives fail with a message instead of hanging.
    services.chat = [&](RequestContext& context, const std::string&, const std::string&) -> std::string {
        ++asked;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!context.stop.stop_requested() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Tells a stop from the end of the time limit. It is set before the exception leaves, so
        // the test can read it as soon as the batch is over.
        ended = context.stop.stop_requested();
        throw std::runtime_error("The request was cancelled.");
    };
    services.processor = naming;
    manager->useAnalysisServices(services);
    // The main executor has to be drained while waiting, because part of the manager's work is
    // handed to it and this thread is the one that serves it. Just sleeping here would hold the
    // batch up.
    const auto waitFor = [](const std::function<bool()>& done) {
        while (!done()) {
            MainExecutor::shared().drain();
            std::this_thread::yield();
        }
    };
    manager->analyzeUnanalyzed(storeA);
    // The stop is sent only once a request is in hand. Sent earlier, it might end the run before
    // the model was asked, and the test would show nothing about the waiting request.
    waitFor([&] { return asked.load() == 1; });
    manager->cancelIndexing();
    waitFor([&] { return !manager->isAnalyzingBatch(); });
    settle();
    EXPECT_TRUE(ended.load()) << "the model's request went on after Stop";
    // Two documents were waiting, so a run that went on after the stop would have asked a second
    // time.
    EXPECT_EQ(asked.load(), 1) << "the stopped run asked the model again";
}

TEST_F(AnalysisTest, ADeclinedAnalysisIsTakenUpByALaterBatch) {
    const std::string id = document(storeA, "declined.pdf", textOf(150));
    reply = [](const std::string&) {
        return nlohmann::json{{"summary", "I'm sorry, but I can't help with that request."}}.dump();
    };
    manager->analyzeUnanalyzedNow(storeA);
    settle();
    ASSERT_EQ(callsOf(analysisSystem).size(), 1u);
    EXPECT_EQ(manager->analysisFailure(id), ModelReplyError::refusal().what());
    // The difference to a placeholder: a refusal keeps its reason on show but is not settled, so
    // the next batch asks again with the same model and the same prompt.
    EXPECT_FALSE(manager->analysisSettledAsFailed(doc(id)));

    reply = [](const std::string&) { return std::string(R"({"summary":"Lease of the mill, ends in March."})"); };
    manager->analyzeUnanalyzedNow(storeA);
    settle();
    EXPECT_EQ(callsOf(analysisSystem).size(), 2u);
    EXPECT_EQ(doc(id).summary, "Lease of the mill, ends in March.");
    EXPECT_FALSE(manager->analysisFailure(id));
}

TEST_F(AnalysisTest, FieldValuesAreFilledButNeverOverwritten) {
    store.upsertFieldDef({"total", storeA, "Total", KBFieldType::currency, 0});
    store.upsertFieldDef({"due", storeA, "Due date", KBFieldType::date, 1});
    store.upsertFieldDef({"ref", storeA, "Reference", KBFieldType::string, 2});
    const std::string id = document(storeA, "bill.pdf", textOf(150));
    // A value that is already there wins over the model's, so "10" stays although the reply says
    // 99.
    store.setFieldValue(id, storeA, "total", typed("10"));
    // Writes an empty value past the store's own functions. The field then has a row but no
    // content and counts as not filled, so the reply's "R-7" takes its place.
    execSQL("INSERT INTO kb_document_fields (doc_id, field_id, value) VALUES ('" + id + "', 'ref', '')");
    reply = [](const std::string&) {
        // "due DATE" finds the field "Due date", as names match without regard to case. "Unknown"
        // belongs to no defined field and is dropped, which the count of three values below
        // confirms.
        return std::string(
            R"({"summary":"S.","fields":{"Total":99,"due DATE":"2026-10-15","Reference":"R-7","Unknown":"u"}})");
    };
    analyze(id);
    auto values = store.fieldValuesByDocument(storeA)[id];
    EXPECT_EQ(values["total"], "10");
    EXPECT_EQ(values["due"], "2026-10-15");
    EXPECT_EQ(values["ref"], "R-7");
    EXPECT_EQ(values.size(), 3u);
}

// A field value is found by search as soon as it is stored, whoever stored it, without the
// document being read again; the document's own text does not hold it.
TEST_F(AnalysisTest, AFieldValueIsFoundBySearchAsSoonAsItIsStored) {
    store.upsertFieldDef({"ref", storeA, "Reference", KBFieldType::string, 0});
    // Each case stores a value in its own way and then searches for a word of it in small letters,
    // though the value is written with a capital. The words do not occur in textOf(), so a hit can
    // come only from the stored field value.
    const struct {
        const char* what;
        const char* word;
        std::function<void(const std::string& id)> store;
    } cases[] = {
        {"the analysis", "quorvane",
         [this](const std::string& id) {
             reply = [](const std::string&) {
                 return std::string(R"({"summary":"S.","fields":{"Reference":"Quorvane 17"}})");
             };
             analyze(id);
         }},
        {"a hand edit", "brindlewick",
         [this](const std::string& id) {
             manager->setFieldValue("Brindlewick 9", "ref", doc(id));
             settle();
         }},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string id = document(storeA, "paper" + std::to_string(++n) + ".pdf", textOf(120));
        c.store(id);
        const auto hits = store.keywordRanking(storeA, c.word, false);
        // Read after the value was stored, so a chunk made for the field values is among them. The
        // search returns chunk ids, so the document counts as found when one of its chunks is in
        // the result.
        const auto chunks = store.allChunks(id);
        EXPECT_TRUE(std::any_of(chunks.begin(), chunks.end(), [&](const auto& chunk) {
            return std::find(hits.begin(), hits.end(), chunk.chunkId) != hits.end();
        }));
    }
}

TEST_F(AnalysisTest, AnalysesOfOneDocumentSideBySideKeepItMarkedUntilTheLastEnds) {
    const std::string id = document(storeA, "twice.pdf", textOf(150));
    std::atomic<int> inside{0};
    std::atomic<bool> release{false};
    std::vector<std::set<std::string>> seen;
    // Keeps the set of documents in work as it stood after each change, so the test can look back
    // at the first change and not just at the end.
    auto watch = manager->analyzingDocIds.changed.connect([&] { seen.push_back(manager->analyzingDocIds()); });
    reply = [&](const std::string&) {
        ++inside;
        if (inside == 1) {
            while (inside < 2) std::this_thread::yield();
            return std::string(R"({"summary":"first"})");
        }
        while (!release) std::this_thread::yield();
        return std::string(R"({"summary":"second"})");
    };
    manager->analyzeDocument(id, storeA);
    manager->analyzeDocument(id, storeA);
    // The first ends while the second still waits for its answer.
    while (doc(id).summary != "first" || manager->runningTasks() > 1) {
        MainExecutor::shared().drain();
        std::this_thread::yield();
    }
    // One analysis has ended and the other still waits, yet the document has to stay marked. Marks
    // therefore go by running analyses: the end of one must not clear the mark the other still
    // needs.
    EXPECT_EQ(manager->analyzingDocIds().count(id), 1u);
    release = true;
    settle();
    // Disconnected before the test returns, as the listener writes to a local list by reference.
    manager->analyzingDocIds.changed.disconnect(watch);
    EXPECT_TRUE(manager->analyzingDocIds().empty());
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), std::set<std::string>{id});
}

// The import analyses its document itself; a batch started meanwhile (the resumption after
// launch) leaves that document to it: one model call, one tag suggestion.
TEST_F(AnalysisTest, ABatchLeavesADocumentWhoseAnalysisIsRunning) {
    const std::string id = document(storeA, "imported.pdf", textOf(150));
    std::atomic<int> asked{0};
    std::atomic<bool> release{false};
    // The first call is held until the test lets it go, and later ones answer at once. A batch
    // that wrongly took the document would thus be counted in asked and could still finish.
    reply = [&](const std::string&) {
        if (++asked == 1)
            while (!release) std::this_thread::yield();
        return std::string(R"({"summary":"The summary."})");
    };
    tagReply = R"(["drilling"])";
    manager->analyzeDocument(id, storeA);
    // Waits until the document is marked as in work. A batch started before that could take the
    // document itself, and the test would fail by chance.
    while (manager->analyzingDocIds().count(id) == 0) {
        MainExecutor::shared().drain();
        std::this_thread::yield();
    }
    auto batch = std::async(std::launch::async, [&] { manager->analyzeUnanalyzedNow(storeA); });
    // Ends when the batch is through or when a second request shows that it took the document
    // after all. The main executor is served meanwhile, since the batch may need it.
    while (batch.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready && asked < 2)
        MainExecutor::shared().drain();
    // Only now may the first analysis end. Released earlier, it could have stored the summary
    // before the batch looked, and the batch would have passed the document over for that reason.
    release = true;
    while (batch.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) MainExecutor::shared().drain();
    settle();
    EXPECT_EQ(callsOf(analysisSystem).size(), 1u);
    EXPECT_EQ(callsOf(tagSystem).size(), 0u) << "the batch suggests no tags for it";
    EXPECT_EQ(doc(id).summary, "The summary.");
    EXPECT_FALSE(logged("Analysing 1 new document \u2026", LogLevel::info)) << "the batch does not count it";
}

TEST_F(AnalysisTest, AnImportsAnalysisStopsTheBatchsAnswerAboutTheTextBefore) {
    const std::string id = document(storeA, "imported.pdf", textOf(150));
    std::atomic<int> asked{0};
    std::atomic<bool> release{false};
    // The batch's request comes first and is held. The import's request comes second and is
    // answered at once, so the newer answer is stored while the older one is still under way.
    reply = [&](const std::string&) {
        if (++asked == 1) {
            while (!release) std::this_thread::yield();
            return std::string(R"({"summary":"Invoice for drilling, read before."})");
        }
        return std::string(R"({"summary":"Invoice for drilling, read now."})");
    };
    tagReply = R"(["drilling"])";
    auto batch = std::async(std::launch::async, [&] { manager->analyzeUnanalyzedNow(storeA); });
    // The new text must not be imported before the batch has asked, or the batch would already
    // send that new text and there would be no older answer to drop.
    while (asked < 1) {
        MainExecutor::shared().drain();
        std::this_thread::yield();
    }
    // A new text of the document is imported while the batch waits for its answer.
    KnowledgeBaseStore::ContentChange change;
    change.filename = "imported.pdf";
    change.byteSize = 10;
    change.embeddingModel = "test-model";
    change.chunks = {{0, std::nullopt, "A new text: " + textOf(150), {1.0f, 0.0f, 0.0f}}};
    change.headingPaths = {std::nullopt};
    // Replaces the text under the same id, so both answers are about one document and only their
    // time tells them apart.
    EXPECT_TRUE(store.replaceContent(id, storeA, change));
    auto import = std::async(std::launch::async, [&] { manager->analyzeDocumentNow(id, storeA); });
    while (import.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) MainExecutor::shared().drain();
    // The older answer arrives last. Were it stored like any other, it would replace the summary
    // of the current text with one of a text that no longer exists.
    release = true;
    while (batch.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) MainExecutor::shared().drain();
    settle();
    EXPECT_EQ(doc(id).summary, "Invoice for drilling, read now.");
    // The last analysis call is the import's, and its text starts with the 12 characters that only
    // the new content has.
    EXPECT_EQ(sentText().substr(0, 12), "A new text: ");
    EXPECT_EQ(callsOf(tagSystem).size(), 0u) << "no tags from the answer the batch dropped";
    EXPECT_TRUE(manager->analyzingDocIds().empty());
}

// ---- Metadata of stored files ----

TEST_F(AnalysisTest, PhotoMetadataBecomesAttributes) {
    using testing::jpegImage;
    using testing::withMetadata;
    const std::filesystem::path folder = home.path() / "photos";
    std::filesystem::create_directories(folder);
    // Writes a file and returns its path, so a case can be written in one line. The cases
    // overwrite the same photo, whose extension is in capitals and still has to be recognised.
    const auto write = [&](const std::string& name, const testing::Bytes& bytes) {
        testing::writeFile(folder / name, std::string(bytes.begin(), bytes.end()));
        return folder / name;
    };
    struct Case {
        const char* name;
        std::vector<testing::Entry> exif;
        std::vector<KBAttribute> expected;
    };
    // A model name that already holds the maker is used alone: "Maker" and "Maker M5" give "Maker
    // M5", while "Maker" and "Z1" are joined to "Maker Z1". A lens named just like the camera adds
    // no line. For the position, 48 degrees and 6 minutes are 48 + 6/60 = 48.1, and 11 degrees 30
    // minutes are 11.5. South and west make both negative.
    const std::vector<Case> cases = {
        {"maker repeated in the model",
         {{"Exif.Image.Make", "Maker"}, {"Exif.Image.Model", "Maker M5"}},
         {{"Camera", "Maker M5"}, {"Dimensions", "8 \u00d7 6"}}},
        {"maker and model joined",
         {{"Exif.Image.Make", "Maker"}, {"Exif.Image.Model", "Z1"}, {"Exif.Photo.LensModel", "Maker Z1"}},
         {{"Camera", "Maker Z1"}, {"Dimensions", "8 \u00d7 6"}}},
        {"position south and west",
         {{"Exif.GPSInfo.GPSLatitudeRef", "S"},
          {"Exif.GPSInfo.GPSLatitude", "48/1 6/1 0/1"},
          {"Exif.GPSInfo.GPSLongitudeRef", "W"},
          {"Exif.GPSInfo.GPSLongitude", "11/1 30/1 0/1"}},
         {{"Dimensions", "8 \u00d7 6"}, {"Location", "-48.10000, -11.50000"}}},
        {"capture time that does not parse",
         {{"Exif.Photo.DateTimeOriginal", "sometime in spring"}, {"Exif.Photo.LensModel", "Wide 24"}},
         {{"Captured", "sometime in spring"}, {"Lens", "Wide 24"}, {"Dimensions", "8 \u00d7 6"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KnowledgeBaseManager::metadataAttributes(write("photo.JPG", withMetadata(jpegImage(8, 6), c.exif))),
                  c.expected);
    }

    const auto captured = KnowledgeBaseManager::metadataAttributes(
        write("time.jpeg", withMetadata(jpegImage(8, 6), {{"Exif.Photo.DateTimeOriginal", "2024:03:05 14:07:09"}})));
    // A capture time that can be read is shown in another form than in the file. The exact form is
    // left open here: it has to differ from the raw text and hold the year.
    ASSERT_EQ(captured.size(), 2u);
    EXPECT_EQ(captured[0].name, "Captured");
    EXPECT_NE(captured[0].value, "2024:03:05 14:07:09");
    EXPECT_NE(captured[0].value.find("2024"), std::string::npos);

    // Without any metadata in the photo, its size in pixels is still read from the image itself.
    EXPECT_EQ(KnowledgeBaseManager::metadataAttributes(write("large.jpg", jpegImage(4032, 3024))),
              (std::vector<KBAttribute>{{"Dimensions", "4032 \u00d7 3024"}}));
    // A kind of file without a reader gives an empty list and no error.
    EXPECT_TRUE(KnowledgeBaseManager::metadataAttributes(write("notes.txt", testing::Bytes{'h', 'i'})).empty());
    testing::FixtureOptions options;
    // Blanks and line breaks around the title are cut off, and the extension in capitals is
    // recognised as that of a PDF.
    options.info = {{"/Title", " Rechnung \n"}};
    EXPECT_EQ(KnowledgeBaseManager::metadataAttributes(write("scan.PDF", testing::makePdf({{}}, options))),
              (std::vector<KBAttribute>{{"PDF Title", "Rechnung"}}));
}

// What a file's metadata holds reaches the store as one line of text, NUL, escape sequences
// and a title of a whole book's length included.
TEST_F(AnalysisTest, FileMetadataIsStoredAsOneShortLineOfText) {
    const std::filesystem::path file = home.path() / "odd.pdf";
    const std::string book(200000, 'x');
    struct Case {
        const char* name;
        std::string title;
        std::optional<std::string> expected;
    };
    // Strings with a NUL are built with their length, since a plain literal would end at the NUL:
    // "Con", the NUL and "tract" make 9. Control characters are taken out, but the printable rest
    // of an escape sequence stays, as in "[31mRed". Line breaks and tabs become a single space. A
    // title of 200000 characters keeps 1000 and gets an ellipsis.
    const std::vector<Case> cases = {
        {"a NUL", std::string("Con\0tract", 9), "Contract"},
        {"an escape sequence", "\x1b[31mRed\x1b[0m alert\x07", "[31mRed[0m alert"},
        {"line breaks and tabs", "First\r\nSecond\tThird", "First Second Third"},
        {"only controls", std::string("\0\x1b\x7f", 3), std::nullopt},
        {"a book's length", book, std::string(1000, 'x') + "\u2026"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::FixtureOptions options;
        options.info = {{"/Title", c.title}, {"/Author", "Hansen"}};
        const auto bytes = testing::makePdf({{}}, options);
        testing::writeFile(file, std::string(bytes.begin(), bytes.end()));
        // The author is expected in every case. A title that leaves nothing behind must not take
        // the rest of the metadata with it, and gives no empty line of its own.
        std::vector<KBAttribute> expected;
        if (c.expected) expected.push_back({"PDF Title", *c.expected});
        expected.push_back({"Author", "Hansen"});
        EXPECT_EQ(KnowledgeBaseManager::metadataAttributes(file), expected);
    }
}

// ---- Scope and type hint ----

TEST_F(AnalysisTest, TheScopeFollowsStoreAppAndProvider) {
    struct Case {
        const char* name;
        std::optional<std::int64_t> storeScope;
        std::optional<std::int64_t> appScope;
        std::optional<std::string> provider;
        std::optional<int> expected;
    };
    // The store's own value goes first and then the app's. Where the value that applies is 0, or
    // -2 for the app, or where none is set, the provider decides. "store 0" shows the step: 0
    // means automatic, so the app's 50000 is passed over and the default provider gives 6000. An
    // expected nullopt means the whole text.
    const std::vector<Case> cases = {
        {"store follows the app", std::nullopt, 50000, std::nullopt, 50000},
        {"store 0 is automatic", 0, 50000, std::nullopt, 6000},
        {"store -1 is whole", -1, 3000, std::nullopt, std::nullopt},
        {"store 7000", 7000, -1, std::nullopt, 7000},
        {"app -1 is whole", std::nullopt, -1, std::nullopt, std::nullopt},
        {"app -2 is automatic", std::nullopt, -2, std::nullopt, 6000},
        {"ollama", std::nullopt, std::nullopt, "ollama", 12000},
        {"local model", std::nullopt, std::nullopt, "localMLX", 6000},
        {"a cloud provider", std::nullopt, 0, "anthropic", 24000},
        {"an unknown provider is the local model", std::nullopt, std::nullopt, "somethingElse", 6000},
        {"the stored on-device model", std::nullopt, std::nullopt, "appleIntelligence", 3000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store.setProjectAnalysisBudget(storeA, c.storeScope);
        // Both settings are either set or removed in each round, so a case cannot take over what
        // the one before it stored.
        if (c.appScope)
            settings.set(SettingsKeys::kbAnalysisBudget, *c.appScope);
        else
            settings.remove(SettingsKeys::kbAnalysisBudget);
        if (c.provider)
            settings.set(SettingsKeys::provider, *c.provider);
        else
            settings.remove(SettingsKeys::provider);
        // The store's value was written directly to the database, so the manager has to reload
        // before it can know of it.
        manager->refresh();
        settle();
        EXPECT_EQ(manager->analysisBudget(storeA), c.expected);
        // For a store it does not know, the manager gives the same figure as for no store at all:
        // the one that follows from app and provider.
        EXPECT_EQ(manager->analysisBudget("no such store"), manager->analysisBudget());
    }
}

TEST_F(AnalysisTest, TheTypeHintListsThirtyNames) {
    EXPECT_EQ(manager->dokumenttypHinweis(), "");
    // A type without a name is nothing to suggest. The hint stays empty here, instead of ending in
    // a colon with nothing behind it.
    types = {TagRule{"e", "", {}, {}, std::nullopt, false}};
    EXPECT_EQ(manager->dokumenttypHinweis(), "");
    std::string names;
    // With the unnamed type there are 32 entries, 31 of them named. The hint ends with "Type 30",
    // so the unnamed one takes none of the thirty places, and the last named one falls away.
    for (int i = 1; i <= 31; ++i) {
        types.push_back(TagRule{"t" + std::to_string(i), "Type " + std::to_string(i), {}, {}, std::nullopt, i == 31});
        if (i <= 30) names += (i > 1 ? ", " : "") + types.back().displayName;
    }
    EXPECT_EQ(manager->dokumenttypHinweis(), " \u2013 prefer one of the configured types if it fits: " + names);
}

// ---- Hand edits ----

TEST_F(AnalysisTest, HandEditsOfFieldsSummaryAndAttributes) {
    const std::string id = document(storeA, "edit.pdf");
    store.setDocumentAnalysis(id, storeA, typed("Summary."),
                              typed(std::vector<KBAttribute>{{"Total", "1"}, {"Sender", "X"}}));
    // Taken once and used for all the edits below. It still shows the state before the first edit
    // when the last one is made, so the edits have to work from what the store holds.
    const KBDocument record = doc(id);

    // Blanks around a value are cut off, while the line break in the next step is kept as typed. A
    // value of blanks alone removes the field's entry altogether, so no empty text stays behind.
    manager->setFieldValue(" 42 ", "f", record);
    settle();
    EXPECT_EQ(store.fieldValuesByDocument(storeA)[id]["f"], "42");
    manager->setFieldValue("42\n", "f", record);
    settle();
    EXPECT_EQ(store.fieldValuesByDocument(storeA)[id]["f"], "42\n");
    manager->setFieldValue("  ", "f", record);
    settle();
    EXPECT_EQ(store.fieldValuesByDocument(storeA)[id].count("f"), 0u);

    // Four edits in a row. "Total" is replaced, with its blanks cut off. "total" counts as another
    // name and is added behind it. An empty value removes "Sender". An empty value for a name that
    // is not there adds nothing. The summary must come through untouched.
    manager->setAutoAttribute("Total", " 2 ", record);
    manager->setAutoAttribute("total", "3", record);
    manager->setAutoAttribute("Sender", "", record);
    manager->setAutoAttribute("Missing", "", record);
    settle();
    EXPECT_EQ(doc(id).autoAttributes, (std::vector<KBAttribute>{{"Total", "2"}, {"total", "3"}}));
    EXPECT_EQ(doc(id).summary, "Summary.");

    // A summary of white space alone counts as none and removes the stored one, here with a line
    // break among the blanks.
    manager->setSummary(" \n ", record);
    settle();
    EXPECT_FALSE(doc(id).summary);
}

TEST_F(AnalysisTest, AnAttributeEditWithAStaleRecordKeepsWhatTheAnalysisStored) {
    const std::string id = document(storeA, "race.pdf", textOf(150));
    // The record is read before the analysis, so it knows of neither the summary nor the attribute
    // the analysis is about to store. An edit that wrote this record's list back would delete
    // "Sender".
    const KBDocument stale = doc(id);
    reply = [](const std::string&) { return std::string(R"({"summary":"Fresh.","attributes":{"Sender":"Velmar"}})"); };
    analyze(id);
    manager->setAutoAttribute("Note", "Mine", stale);
    settle();
    EXPECT_EQ(doc(id).autoAttributes, (std::vector<KBAttribute>{{"Sender", "Velmar"}, {"Note", "Mine"}}));
    EXPECT_EQ(doc(id).summary, "Fresh.");
}

TEST_F(AnalysisTest, AFailedAttributeWriteIsLoggedAndRefreshesNothing) {
    const std::string id = document(storeA, "locked.pdf");
    const KBDocument record = doc(id);
    // Without its table, writing the attribute has to fail. The record was read before, since
    // doc() could not find it afterwards.
    execSQL("DROP TABLE kb_documents");
    int refreshed = 0;
    // Counts how often the list of documents is renewed. After a failed write there is nothing new
    // to show, so the count has to stay at 0.
    manager->documents.changed.connect([&] { ++refreshed; });
    manager->setAutoAttribute("Total", "2", record);
    settle();
    log.flush();
    // The warning needs a reason behind its fixed beginning. The reason itself is not compared, as
    // its words come from further down.
    bool warned = false;
    for (const auto& entry : log.entries())
        warned |= entry.level == LogLevel::warning && entry.message.starts_with("Attribute could not be saved: ") &&
                  entry.message.size() > std::string("Attribute could not be saved: ").size();
    EXPECT_TRUE(warned);
    EXPECT_EQ(refreshed, 0);
}

// ---- Tags ----

TEST_F(AnalysisTest, TagSuggestions) {
    // A document that has a tag is passed over without a request, although its text would be long
    // enough. The tag also serves the cases below as the one that already exists.
    const std::string tagged = document(storeA, "tagged.pdf", textOf(200));
    store.setTag(tagged, store.createTag(kelvane::testing::tagName("Rechnung"), std::nullopt).id, true);
    manager->refresh();
    settle();
    manager->suggestTags(doc(tagged));
    settle();
    EXPECT_TRUE(callsOf(tagSystem).empty());

    // With 40 characters no model is asked. The cases below use 41 and do reach it, so the two
    // together fix the limit.
    const std::string forty = document(storeA, "forty.pdf", textOf(40));
    manager->suggestTags(doc(forty));
    settle();
    EXPECT_TRUE(callsOf(tagSystem).empty());

    struct Case {
        const char* name;
        std::string answer;
        std::vector<std::string> tags;
    };
    // The tags made by one case stay in the store for the next, so the order of the cases matters.
    // "rechnung" is stored as the existing "Rechnung". Of four suggestions the first three are
    // used: eins, zwei and drei, shown here in sorted order. Replies that belong to other prompts
    // give no tags, even where they hold texts that could pass for some.
    const std::vector<Case> cases = {
        {"names differing in case count once", R"(["Strom","strom","Rechnung"])", {"Rechnung", "Strom"}},
        {"an existing tag keeps its spelling", R"(["rechnung"])", {"Rechnung"}},
        // A refusal is no tag, also written as a list of them.
        {"a refusal as tags", R"(["sorry","cannot help"])", {}},
        {"a refusal as one tag", R"(["I am sorry, I cannot help with that."])", {}},
        {"at most three", R"(["eins","zwei","drei","vier"])", {"drei", "eins", "zwei"}},
        // Tags beside another prompt's key are tags.
        {"tags beside another prompt's key", R"({"tags":["strom"],"documentType":"Rechnung"})", {"Rechnung", "Strom"}},
        // The reply to another prompt is no tags.
        {"the analysis's reply",
         R"({"summary":"Invoice of Velmar.","attributes":{"Sender":"Velmar"},"documentType":"Rechnung"})",
         {}},
        {"the document name's reply", R"({"date":"2024-03-01","type":"Invoice","details":"Velmar"})", {}},
        {"the image name's reply",
         R"(```json
{"filename":"Beach_Sunset","description":"A beach."}
```)",
         {}},
        // An object's values are tags, taken by their keys' order (last: its tags sort first).
        {"an object of keys of its own", R"({"name":"Ann","article":"A-1"})", {"A-1", "Ann"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tagReply = c.answer;
        const std::string id = document(storeA, std::string(c.name) + ".pdf", textOf(41));
        manager->suggestTags(doc(id));
        settle();
        EXPECT_EQ(tagNames(id), c.tags);
        // The last tag request is this case's own, as settle() has waited for it. The existing
        // tags form the first paragraph and the document the next, so the search for "Rechnung"
        // stops at the first empty line. Without that, a hit in the document's part would count as
        // well.
        const std::string user = callsOf(tagSystem).back().user;
        // Offered by name, so the tags earlier cases made may come first.
        EXPECT_TRUE(user.starts_with("Existing tags \u2013 reuse them whenever they fit: "));
        EXPECT_NE(user.substr(0, user.find("\n\n")).find("Rechnung"), std::string::npos);
        EXPECT_NE(user.find("\n\nDocument \"" + std::string(c.name) + ".pdf\":\n" + textOf(41)), std::string::npos);
    }
    // Counts both spellings over all the tags in the store. A result of 1 shows that the reply in
    // small letters took up the existing tag and made no second one.
    std::size_t rechnung = 0;
    for (const auto& tag : store.listTags())
        if (tag.name == "Rechnung" || tag.name == "rechnung") ++rechnung;
    EXPECT_EQ(rechnung, 1u);

    // A failed tag request is told in the debug log only by its document's id and leaves the
    // document without tags.
    unreachable = true;
    const std::string offline = document(storeA, "offline.pdf", textOf(300));
    manager->suggestTags(doc(offline));
    settle();
    EXPECT_TRUE(tagNames(offline).empty());
    EXPECT_NE(debugText().find("no usable tag suggestion for " + offline), std::string::npos);
}

// A model's tags go through the rule a typed tag goes through: a tag the rule refuses is none,
// one it keeps is kept as it keeps it, and two tags the rule keeps apart stay two (tags are
// one ignoring case and by canonical equivalence).
TEST_F(AnalysisTest, TagsFromTheModelPassTheRuleAndTwoStayTwo) {
    // The reply holds the names as the model gives them, and the tags are what may be left in the
    // store, sorted. Where two names fall together, such as the composed and the decomposed
    // spelling, the first one stays. Some literals are split after a hex escape because a
    // following "b" would otherwise be read as part of the escape.
    const struct {
        std::string label;
        std::vector<std::string> reply;
        std::vector<std::string> tags;
    } cases[] = {
        {"right-to-left override", {"inv\xE2\x80\xAEtxt", "invtxt"}, {"invtxt"}},
        {"a tab", {"a\tb", "a b"}, {"a b"}},
        {"DEL",
         {"a\x7F"
          "b",
          "ab"},
         {"ab"}},
        {"left-to-right isolate",
         {"a\xE2\x81\xA6"
          "b",
          "ab"},
         {"ab"}},
        {"line separator",
         {"a\xE2\x80\xA8"
          "b",
          "ab"},
         {"ab"}},
        {"a lone zero-width space", {"\xE2\x80\x8B", "x"}, {"x"}},
        // Longer than a tag may be: none; two as long as one may be, apart at their ends, stay two.
        {"258 bytes", {std::string(254, 'L') + "1234", std::string(254, 'L') + "5678"}, {}},
        {"the longest tags",
         {std::string(39, 'L') + "1", std::string(39, 'L') + "2"},
         {std::string(39, 'L') + "1", std::string(39, 'L') + "2"}},
        {"a control and its escape's look",
         {"a\x01"
          "b",
          "a%01b"},
         {"a%01b"}},
        {"a backslash and its escape's look", {"a\\b", "a%5Cb"}, {"a%5Cb", "a\\b"}},
        {"composed and decomposed", {"caf\xC3\xA9", "cafe\xCC\x81"}, {"caf\xC3\xA9"}},
        {"a trailing point", {"report.", "report"}, {"report", "report."}},
        {"a device name", {"CON", "con"}, {"CON"}},
    };
    int round = 0;
    // Most cases pair a doubtful name with a harmless one that looks like it. If the doubtful one
    // were cleaned up instead of refused, it could take the other's place or stand beside it, and
    // the list of stored tags would show that.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // As a JSON writer sends it: every character beyond ASCII escaped.
        tagReply = nlohmann::json(c.reply).dump(-1, ' ', true);
        const std::string id = document(storeA, "tags " + std::to_string(++round) + ".pdf", textOf(300));
        manager->suggestTagsNow(doc(id));
        settle();
        EXPECT_EQ(tagNames(id), c.tags);
        for (const auto& name : tagNames(id))
            EXPECT_FALSE(givenname::judge(name, "tags", givenname::NameKind::tag).refused())
                << givenname::shownForm(name);
        // The next store's tags start apart: no tag of this round is reused.
        for (const auto& tag : store.listTags()) store.deleteTag(tag.id);
        // The manager has to learn that the tags are gone. Otherwise it could still offer them to
        // the model in the next round.
        manager->refresh();
        settle();
    }
}

TEST_F(AnalysisTest, WithoutAnyTagTheMessageStartsWithTheDocument) {
    tagReply = R"(["strom"])";
    // The text is longer than the part a tag request takes. Of the 5000 characters the first 4000
    // are sent, with no note about the cut.
    const std::string id = document(storeA, "power.pdf", textOf(5000));
    manager->suggestTags(doc(id));
    settle();
    const auto tags = callsOf(tagSystem);
    ASSERT_EQ(tags.size(), 1u);
    // With no tag in the store there is no paragraph of existing tags, not even an empty one, so
    // the message opens with the document's name.
    EXPECT_EQ(tags[0].user, "Document \"power.pdf\":\n" + textOf(4000));
    EXPECT_EQ(tagNames(id), std::vector<std::string>{"strom"});
    EXPECT_NE(debugText().find("power.pdf: strom"), std::string::npos);
}

// ---- The batch ----

TEST_F(AnalysisTest, ABatchAnalysesTheUnanalysedNewestFirst) {
    // The times run against the order of adding: the document added first here is 30 minutes old
    // and has to be analysed last. Each text starts with its own word, by which the requests can
    // be told apart below.
    const std::string oldest = addDocumentAt(storeA, "oldest.pdf", 30, "Oldest. " + textOf(100));
    const std::string middle = addDocumentAt(storeA, "middle.pdf", 20, "Middle. " + textOf(100));
    const std::string newest = addDocumentAt(storeA, "newest.pdf", 10, "Newest. " + textOf(100));
    const std::string analysed = addDocumentAt(storeA, "analysed.pdf", 5, textOf(100));
    execSQL("UPDATE kb_documents SET summary = '' WHERE id = '" + analysed + "'");  // empty counts as analysed
    // Three more that the batch has to pass over for reasons of their own: a duplicate, a document
    // whose file is missing and a pair of question and answer. Together with the one that has an
    // empty summary this leaves three of seven.
    const std::string duplicate = addDocumentAt(storeA, "duplicate.pdf", 4, textOf(100));
    store.setDocumentDuplicate(duplicate, oldest);
    const std::string missing = addDocumentAt(storeA, "missing.pdf", 3, textOf(100));
    store.setDocumentMissing(missing, std::chrono::system_clock::now());
    ASSERT_TRUE(blocking([&] { return manager->addQA("What is drilled?", textOf(120), storeA); }).has_value());

    std::vector<int> counts;
    std::vector<double> progress;
    std::vector<int> totals;
    std::vector<bool> batch;
    KBFortschritt& shared = KBFortschritt::shared();
    // Each listener notes the value at the time of the change, so the lists below show the whole
    // course and not just the end. They are connected before the batch starts, or its first value
    // would be lost.
    auto c1 = shared.analyzedCountChanged.connect([&] { counts.push_back(shared.analyzedCount()); });
    auto c2 = shared.analyzingChanged.connect([&] { progress.push_back(shared.analyzing()); });
    auto c3 = manager->analyzeTotal.changed.connect([&] { totals.push_back(manager->analyzeTotal()); });
    auto c4 = manager->isAnalyzingBatch.changed.connect([&] { batch.push_back(manager->isAnalyzingBatch()); });
    manager->analyzeUnanalyzed(storeA);
    settle();
    // The listeners write to local lists, and the progress model outlives this test, so they are
    // taken off again.
    shared.analyzedCountChanged.disconnect(c1);
    shared.analyzingChanged.disconnect(c2);
    manager->analyzeTotal.changed.disconnect(c3);
    manager->isAnalyzingBatch.changed.disconnect(c4);

    const auto analyses = callsOf(analysisSystem);
    ASSERT_EQ(analyses.size(), 3u);
    EXPECT_NE(analyses[0].user.find("Document text:\nNewest."), std::string::npos);
    EXPECT_NE(analyses[1].user.find("Document text:\nMiddle."), std::string::npos);
    EXPECT_NE(analyses[2].user.find("Document text:\nOldest."), std::string::npos);
    EXPECT_EQ(callsOf(tagSystem).size(), 3u);
    // The count goes up by one with each document and back to 0 at the end. The share goes 1/3,
    // 2/3 and then straight to 0: the batch ends with the third document, so no full bar is
    // announced.
    EXPECT_EQ(counts, (std::vector<int>{1, 2, 3, 0}));
    EXPECT_EQ(progress, (std::vector<double>{1.0 / 3.0, 2.0 / 3.0, 0.0}));  // it starts at 0 already
    EXPECT_EQ(totals, (std::vector<int>{3, 0}));
    EXPECT_EQ(batch, (std::vector<bool>{true, false}));
    EXPECT_EQ(shared.analyzedCount(), 0);
    EXPECT_EQ(shared.analyzing(), 0.0);
    EXPECT_TRUE(logged("Analysing 3 new documents \u2026", LogLevel::info));
    EXPECT_TRUE(fieldsRead.empty()) << "the store is not read automatically";
    // Newest is analysed first and oldest last, so their lines mark the two ends of the batch. The
    // embedding model has to be released before the first summary and the language model after the
    // last one.
    const std::string debug = debugText();
    EXPECT_LT(debug.find("released embedding model"), debug.find(newest + ": summary"));
    EXPECT_GT(debug.rfind("released language model"), debug.find(oldest + ": summary"));

    // Everything has a summary now: no batch, no line.
    log.flush();
    // Compares the number of log lines before and after a batch with nothing to do. Even a line
    // about zero documents would be noticed.
    const std::size_t lines = log.entries().size();
    manager->analyzeUnanalyzed(storeA);
    settle();
    log.flush();
    EXPECT_EQ(log.entries().size(), lines);
    EXPECT_EQ(callsOf(analysisSystem).size(), 3u);
}

TEST_F(AnalysisTest, ABatchReadsFieldsOnlyForChosenStoresAndFailuresAreLogged) {
    settings.set(SettingsKeys::belegAutoProjekte, nlohmann::json::array({storeA}));
    const std::string plain = addDocumentAt(storeA, "plain.pdf", 3, textOf(100));
    const std::string failing = addDocumentAt(storeA, "failing.pdf", 2, textOf(100));
    const std::string read = addDocumentAt(storeA, "read.pdf", 1, textOf(100));
    // This document has its fields already, so it is not read again even though it is the newest.
    // The failing one comes next, and its failure must not keep the last one from being read.
    store.setBelegdaten(read, record("Invoice", "2026-01-02", std::nullopt));
    fieldReadingFails = {"failing.pdf"};
    manager->analyzeUnanalyzed(storeA);
    settle();
    EXPECT_EQ(fieldsRead, (std::vector<std::string>{"failing.pdf", "plain.pdf"}));
    EXPECT_NE(debugText().find("failing.pdf: The model did not answer."), std::string::npos);
    (void)plain;

    fieldsRead.clear();
    // The second store is not among the chosen ones. Its document is analysed like the others, but
    // its fields are left alone.
    addDocumentAt(storeB, "other.pdf", 1, textOf(100));
    manager->analyzeUnanalyzed(storeB);
    settle();
    EXPECT_TRUE(fieldsRead.empty());
}

TEST_F(AnalysisTest, ADocumentStaysInWorkWhileItsTagsAndFieldsAreAskedFor) {
    settings.set(SettingsKeys::belegAutoProjekte, nlohmann::json::array({storeA}));
    std::atomic<int> held{0};
    std::atomic<bool> release{false};
    // Counts itself before it waits, so the test can tell that a request is in hand and not just
    // about to start.
    const auto hold = [&] {
        ++held;
        while (!release) std::this_thread::yield();
    };
    // Until `held` reaches `step`, the main loop is served; then the document must be in work.
    const auto reach = [&](int step, const std::string& id, const char* what) {
        // Serves the main executor while it waits, as the marks of documents in work are changed
        // there. It is drained once more after the count is reached, so that a change posted just
        // before the request is seen.
        while (held < step) {
            MainExecutor::shared().drain();
            std::this_thread::yield();
        }
        MainExecutor::shared().drain();
        EXPECT_EQ(manager->analyzingDocIds().count(id), 1u) << what << ": the progress popover names no document";
    };
    {
        // A batch: its tags, then its fields.
        const std::string id = addDocumentAt(storeA, "invoice.pdf", 1, textOf(100));
        whileTagging = hold;
        whileReadingFields = hold;
        auto batch = std::async(std::launch::async, [&] { manager->analyzeUnanalyzedNow(storeA); });
        reach(1, id, "a batch asking for tags");
        EXPECT_TRUE(manager->isAnalyzingBatch());
        // The flag stays set, so the reading of the fields, which uses the same hook, runs through
        // without waiting. That makes the count 2: once for the tags and once for the fields.
        release = true;
        while (batch.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
            MainExecutor::shared().drain();
        settle();
        EXPECT_EQ(held, 2) << "tags and fields were each asked for once";
        EXPECT_TRUE(manager->analyzingDocIds().empty());
        EXPECT_EQ(fieldsRead, std::vector<std::string>{"invoice.pdf"});
    }
    {
        // Tags asked for on their own, as an import does after its analysis.
        const std::string id = addDocumentAt(storeA, "letter.pdf", 2, textOf(100));
        // Both have to be set back before the second part. With release still true the tag request
        // would not wait, and the look at the mark would come too late.
        held = 0;
        release = false;
        whileReadingFields = nullptr;
        auto tagging = std::async(std::launch::async, [&] { manager->suggestTagsNow(doc(id)); });
        reach(1, id, "tags on their own");
        release = true;
        while (tagging.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
            MainExecutor::shared().drain();
        settle();
        EXPECT_TRUE(manager->analyzingDocIds().empty());
    }
}

TEST_F(AnalysisTest, WithoutAReaderTheBatchLogsWhyFieldsWereNotRead) {
    // These services replace the fixture's as a whole, so nothing is left that could read fields.
    // Only the chat is set here.
    KnowledgeBaseManager::AnalysisServices services;
    services.chat = [](RequestContext&, const std::string&, const std::string&) {
        return std::string(R"({"summary":"A receipt of the mill."})");
    };
    manager->useAnalysisServices(services);
    settings.set(SettingsKeys::belegAutoProjekte, nlohmann::json::array({storeA}));
    addDocumentAt(storeA, "receipt.pdf", 1, textOf(100));
    manager->analyzeUnanalyzed(storeA);
    settle();
    // A reading that cannot take place must not pass in silence: the debug log names the document,
    // and the batch ends as usual.
    EXPECT_NE(debugText().find("BELEG"), std::string::npos);
    EXPECT_NE(debugText().find("receipt.pdf: "), std::string::npos);
}

TEST_F(AnalysisTest, ASecondBatchStopsTheFirstWhoseEndLeavesTheNewStateAlone) {
    const std::string a1 = addDocumentAt(storeA, "a1.pdf", 2, "First A. " + textOf(100));
    const std::string a2 = addDocumentAt(storeA, "a2.pdf", 3, "Second A. " + textOf(100));
    const std::string b1 = addDocumentAt(storeB, "b1.pdf", 1, "Only B. " + textOf(100));
    std::atomic<bool> bStarted{false};
    std::atomic<bool> aDone{false};
    // Puts the two batches into a fixed order. While the first document of store A is being
    // analysed, a batch for store B is started, and the reply waits until B has asked the model.
    // B's reply in turn waits until A's batch has ended. So A ends while B is in full work.
    reply = [&](const std::string& user) {
        if (user.find("First A.") != std::string::npos) {
            manager->analyzeUnanalyzed(storeB);
            while (!bStarted) std::this_thread::yield();
        } else if (user.find("Only B.") != std::string::npos) {
            bStarted = true;
            while (!aDone) std::this_thread::yield();
        }
        return std::string(R"({"summary":"Lease of the mill."})");
    };
    std::vector<int> totals;
    std::vector<bool> batch;
    auto c1 = manager->analyzeTotal.changed.connect([&] { totals.push_back(manager->analyzeTotal()); });
    auto c2 = manager->isAnalyzingBatch.changed.connect([&] { batch.push_back(manager->isAnalyzingBatch()); });
    std::vector<int> totalWhenADone;
    std::vector<bool> batchWhenADone;
    auto first = std::async(std::launch::async, [&] {
        manager->analyzeUnanalyzedNow(storeA);
        std::promise<void> seen;
        auto looked = seen.get_future();
        // The state is read on the main executor, after what the ending batch may have posted
        // there. The wait below keeps the promise and the flag in order: B is let go only after
        // this look.
        MainExecutor::shared().post([&] {
            totalWhenADone.push_back(manager->analyzeTotal());
            batchWhenADone.push_back(manager->isAnalyzingBatch());
            seen.set_value();
        });
        looked.wait();
        aDone = true;
    });
    // This thread serves the main executor. Without it, the look posted by the first batch's
    // thread would never run, and that thread would wait for good.
    while (first.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
        MainExecutor::shared().drain();
        std::this_thread::yield();
    }
    first.get();
    settle();
    manager->analyzeTotal.changed.disconnect(c1);
    manager->isAnalyzingBatch.changed.disconnect(c2);

    // The first document's answer came while its batch was being stopped and is still stored. The
    // stop takes effect before the next document, so the second one has no summary.
    EXPECT_EQ(doc(a1).summary, "Lease of the mill.");
    EXPECT_FALSE(doc(a2).summary) << "the first batch stopped before its next document";
    EXPECT_EQ(doc(b1).summary, "Lease of the mill.");
    EXPECT_TRUE(logged("Analysis stopped \u2013 the documents stay indexed.", LogLevel::warning));
    // A had two documents and B has one. The 1 and the true seen right after A's end are B's, so
    // A's end did not set them back.
    EXPECT_EQ(totalWhenADone, std::vector<int>{1});
    EXPECT_EQ(batchWhenADone, std::vector<bool>{true});
    // Two for A, one for B and 0 when B ends. The first batch adds no 0 of its own in between, and
    // the batch flag likewise goes to false once.
    EXPECT_EQ(totals, (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(batch, (std::vector<bool>{true, true, false}));
    const std::string debug = debugText();
    // Counts how often the language model was released. The stopped batch must leave it alone,
    // since the second batch is still using it, so there is one release, at the end of the second.
    std::size_t releases = 0;
    for (std::size_t at = debug.find("released language model"); at != std::string::npos;
         at = debug.find("released language model", at + 1))
        ++releases;
    EXPECT_EQ(releases, 1u);
}

// ---- Naming ----

TEST_F(AnalysisTest, NamingFromFieldsAnalysisOrText) {
    struct Case {
        const char* name;
        std::optional<std::string> record;
        std::optional<std::string> summary;
        std::string newName;
        std::optional<LLMDocumentInfo> built;
        std::optional<std::string> suggestedFrom;
        bool analysedAfter;
    };
    const std::string text = "Electricity bill of Stadtwerke Velmar for March. " + textOf(60);
    // The order of the sources: a record with a date or a type gives the name without a model,
    // then a summary is used, then the text. The issuer's name fills in for missing details,
    // unless it is not a text. A record with details alone is not enough, and a summary of blanks
    // counts as none. The numbers in "Named-1" to "Named-3" follow the requests over all cases.
    const std::vector<Case> cases = {
        {"date only", record(std::nullopt, "2026-03-01", std::nullopt), std::nullopt, "2026-03-01 Document.pdf",
         LLMDocumentInfo::judged("2026-03-01", std::nullopt, std::nullopt, ReplyGround::none()), std::nullopt, true},
        {"issuer as details", record("Invoice", "2026-03-01", std::nullopt, R"({"issuer":{"name":"Velmar"}})"),
         "Has one.", "2026-03-01 Invoice - Velmar.pdf",
         LLMDocumentInfo::judged("2026-03-01", "Invoice", "Velmar", ReplyGround::none()), std::nullopt, false},
        {"issuer name that is no text", record("Invoice", std::nullopt, std::nullopt, R"({"issuer":{"name":7}})"),
         "Has one.", "Invoice.pdf", LLMDocumentInfo::judged(std::nullopt, "Invoice", std::nullopt, ReplyGround::none()),
         std::nullopt, false},
        {"details only is ignored", record(std::nullopt, std::nullopt, "Velmar"), std::nullopt, "Named-1.pdf",
         std::nullopt, text, true},
        {"blank summary", std::nullopt, " \n ", "Named-2.pdf", std::nullopt, text, true},
        {"summary", std::nullopt, "Bill of March.", "Named-3.pdf", std::nullopt, "Summary: Bill of March.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = document(storeA, std::string(c.name) + ".pdf", text);
        if (c.record) store.setBelegdaten(id, *c.record);
        if (c.summary) store.setDocumentAnalysis(id, storeA, typed(*c.summary), std::nullopt);
        // The recorded calls are cleared before the naming, so what is found afterwards belongs to
        // this document. The counter behind the names is not touched.
        naming->built.clear();
        naming->suggested.clear();
        const std::size_t analysesBefore = callsOf(analysisSystem).size();
        const std::size_t tagsBefore = callsOf(tagSystem).size();
        blocking([&] {
            manager->autoNameDocumentNow(doc(id));
            return 0;
        });
        EXPECT_EQ(doc(id).filename, c.newName);
        // A name from the record must leave no request for a name, and a name from the model must
        // not use the record. Both lists are therefore checked in each case, also for being empty.
        if (c.built)
            EXPECT_EQ(naming->built, std::vector<LLMDocumentInfo>{*c.built});
        else
            EXPECT_TRUE(naming->built.empty());
        if (c.suggestedFrom)
            EXPECT_EQ(naming->suggested, std::vector<std::string>{*c.suggestedFrom});
        else
            EXPECT_TRUE(naming->suggested.empty());
        // An analysis follows only where no usable summary was there before, and the blank one
        // counts as missing. Where a summary exists it is not asked for again.
        EXPECT_EQ(callsOf(analysisSystem).size(), analysesBefore + (c.analysedAfter ? 1 : 0));
        EXPECT_EQ(callsOf(tagSystem).size(), tagsBefore + 1) << "untagged documents get tags";
        EXPECT_TRUE(manager->autoNamingDocIds().empty());
    }
    const std::string debug = debugText();
    EXPECT_NE(debug.find("date only.pdf: from document fields, no model call"), std::string::npos);
    // The excerpt sent is "Summary: Bill of March.", and its 23 characters are what the debug line
    // counts.
    EXPECT_NE(debug.find("summary.pdf: from summary and attributes (23 chars)"), std::string::npos);
}

TEST_F(AnalysisTest, NamingFailuresKeepTheName) {
    const std::string empty = KnowledgeBaseStore::makeUUID();
    // Added without any chunk, so there is no text to build a name from.
    store.addDocument(empty, storeA, kelvane::testing::storedName("empty.pdf"), KBSourceType::document, 10,
                      "test-model", std::nullopt, std::nullopt, std::chrono::system_clock::now());
    // Turns the outcome into a text: the exception's message, or an empty string when the naming
    // went through. This way a naming that wrongly succeeds shows up as a difference too.
    const auto attempt = [&](const std::string& id) {
        return blocking([&] {
            try {
                manager->autoNameDocumentNow(doc(id));
            } catch (const std::exception& e) {
                return std::string(e.what());
            }
            return std::string();
        });
    };
    EXPECT_EQ(attempt(empty), "No readable text found in the document.");
    EXPECT_EQ(doc(empty).filename, "empty.pdf");
    EXPECT_TRUE(manager->autoNamingDocIds().empty());

    KnowledgeBaseManager::AnalysisServices services;
    services.chat = [](RequestContext&, const std::string&, const std::string&) { return std::string("{}"); };
    services.processor = std::make_shared<FileProcessorStandIn>();
    manager->useAnalysisServices(services);
    const std::string withText = document(storeA, "letter.pdf", textOf(100));
    const std::string withRecord = document(storeA, "receipt.pdf", textOf(100));
    // One document is named from its text and the other from its record. The two ways call
    // different functions of the namer, and both have to pass its error on and leave the old name
    // in place.
    store.setBelegdaten(withRecord, record("Invoice", "2026-01-01", std::nullopt));
    for (const auto& id : {withText, withRecord}) {
        const std::string before = doc(id).filename;
        EXPECT_EQ(attempt(id), "Naming documents is not available in this version.");
        EXPECT_EQ(doc(id).filename, before);
        EXPECT_TRUE(manager->autoNamingDocIds().empty());
    }
    // Started in the background there is no caller to catch the exception, so the message has to
    // turn up as the manager's last error.
    manager->autoNameDocument(doc(withText));
    settle();
    EXPECT_EQ(manager->lastError(), "Naming documents is not available in this version.");
}

TEST_F(AnalysisTest, NamingTextAndExcerpt) {
    const std::string id = document(storeA, "parts.pdf", "First part.");
    store.insertChunks(id, storeA, {{1, std::nullopt, "Second part.", {1.0f, 0.0f, 0.0f}}}, {});
    // The chunk made from the field values lies beside the text's own chunks but is not part of
    // what the document says. It must not reach the naming text, where its content could end up in
    // a file name.
    store.setFieldsChunk(id, storeA, "parts.pdf", "Fields: secret", std::vector<float>{1.0f, 0.0f, 0.0f});
    EXPECT_EQ(manager->documentTextForNaming(doc(id)), "First part.\nSecond part.");
    ASSERT_TRUE(blocking([&] { return manager->addQA("Question?", "Answer.", storeA); }));
    const auto pairs = store.listDocuments(storeA, KBSourceType::qa);
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_NE(manager->documentTextForNaming(pairs[0]).find("Answer."), std::string::npos);

    // With a blank summary there is no excerpt, even though the type is known: a type alone says
    // too little, and the caller goes on to the text.
    KBDocument d;
    d.summary = "  \n";
    d.kind = "Invoice";
    EXPECT_FALSE(KnowledgeBaseManager::namensAuszug(d));
    d.summary = " Power bill. ";
    d.kind.reset();
    // The one attribute has a placeholder for its value and is left out. As nothing else remains,
    // the heading for the attributes goes too.
    d.autoAttributes = {{"Empty", "n/a"}};
    EXPECT_EQ(KnowledgeBaseManager::namensAuszug(d), "Summary: Power bill.");
    d.kind = "Invoice";
    // Of the 25 usable attributes the first 20 are listed. The placeholder in front of them takes
    // none of these places, so the list ends with A20.
    for (int i = 1; i <= 25; ++i) d.autoAttributes.push_back({"A" + std::to_string(i), std::to_string(i)});
    std::string expected = "Document type: Invoice\nSummary: Power bill.\nAttributes:";
    for (int i = 1; i <= 20; ++i) expected += "\n- A" + std::to_string(i) + ": " + std::to_string(i);
    EXPECT_EQ(KnowledgeBaseManager::namensAuszug(d), expected);
}

// ---- Re-reading field values ----

TEST_F(AnalysisTest, ReReadingDocumentsOfAFieldSet) {
    const std::string one = addDocumentAt(storeA, "one.pdf", 3, "1");
    const std::string two = addDocumentAt(storeA, "two.pdf", 2, "2");
    const std::string three = addDocumentAt(storeB, "three.pdf", 1, "3");
    const std::string otherCase = addDocumentAt(storeA, "case.pdf", 4, "4");
    const std::string missing = addDocumentAt(storeA, "missing.pdf", 5, "5");
    const std::string typed = addDocumentAt(storeA, "typed.pdf", 6, "6");
    // Four records name the field set in the same spelling, one of them for a document whose file
    // is missing. The next record differs only in case and belongs to another set.
    for (const auto& id : {one, two, three, missing})
        store.setBelegdaten(id, record("Invoice", std::nullopt, std::nullopt, "{}", "fs-1"));
    store.setBelegdaten(otherCase, record("Invoice", std::nullopt, std::nullopt, "{}", "FS-1"));
    store.setBelegdaten(typed, record("Lieferschein", std::nullopt, std::nullopt));
    store.setDocumentMissing(missing, std::chrono::system_clock::now());

    // Documents of both stores are found, as a field set is not tied to one store. The missing one
    // is left out, since there is no file to read again.
    const auto selected = manager->belegDokumente(std::string("fs-1"));
    std::vector<std::string> names;
    for (const auto& d : selected) names.push_back(d.filename);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"one.pdf", "three.pdf", "two.pdf"}));
    // The keyword "liefer" finds the type "Lieferschein", so part of a word is enough and case
    // does not count. The rule with its last flag set takes the five documents that are present.
    EXPECT_EQ(manager->belegDokumente(TagRule{"t", "Delivery", {"liefer"}, {}, std::nullopt, false}).size(), 1u);
    EXPECT_EQ(manager->belegDokumente(TagRule{"t", "Other", {}, {}, std::nullopt, true}).size(), 5u);

    std::vector<std::optional<KnowledgeBaseManager::Progress>> progress;
    // Notes a value only when it differs from the last one, so a value announced twice does not
    // make the list below depend on how often the signal fires.
    auto watch = manager->belegNachlese.changed.connect([&] {
        if (progress.empty() || progress.back() != manager->belegNachlese())
            progress.push_back(manager->belegNachlese());
    });
    std::vector<KBDocument> ordered;
    for (const auto& id : {one, two, three}) ordered.push_back(doc(id));
    fieldReadingFails = {"two.pdf"};
    manager->belegNachlesen(ordered);
    settle();
    using P = KnowledgeBaseManager::Progress;
    // The count goes up for the failed document as well, otherwise the run would seem to stop at 2
    // of 3. An empty value at the end says that no run is under way.
    EXPECT_EQ(progress, (std::vector<std::optional<P>>{P{0, 3}, P{1, 3}, P{2, 3}, std::nullopt}));
    EXPECT_EQ(fieldsRead, (std::vector<std::string>{"one.pdf", "two.pdf", "three.pdf"}));
    const std::string debug = debugText();
    EXPECT_NE(debug.find("Nachlese two.pdf: The model did not answer."), std::string::npos);
    EXPECT_EQ(debug.find("Nachlese one.pdf"), std::string::npos);
    // The closing line counts successes and failures apart. With a failure it is a warning, and
    // without one, as in the empty run below, a success.
    EXPECT_TRUE(logged("Document fields re-read for 2 documents, 1 failed.", LogLevel::warning));

    progress.clear();
    // An empty list makes a run of its own: it announces 0 of 0, ends at once and writes its
    // closing line.
    manager->belegNachlesen({});
    settle();
    EXPECT_EQ(progress, (std::vector<std::optional<P>>{P{0, 0}, std::nullopt}));
    EXPECT_TRUE(logged("Document fields re-read for 0 documents, 0 failed.", LogLevel::success));
    manager->belegNachlese.changed.disconnect(watch);
}

// A model that takes the question and never answers: Stop in the field table's footer ends the
// reading in hand, and the run, at once; the stopped reading counts neither as read nor as failed.
TEST_F(AnalysisTest, StoppingAReReadEndsTheReadingItWaitsOn) {
    const std::string one = addDocumentAt(storeA, "one.pdf", 2, "1");
    const std::string two = addDocumentAt(storeA, "two.pdf", 1, "2");
    std::atomic<int> asked{0};
    std::atomic<bool> ended{false};
    KnowledgeBaseManager::AnalysisServices services;
    services.documentTypes = [this] { return types; };
    services.processor = naming;
    services.readFields = [&](const KBDocument&) {
        ++asked;
        // The reader is given no context as an argument, so it takes the stop token from the one
        // bound to the running work. Without a bound context the token would not report a stop,
        // and the loop would end at its time limit with ended still false.
        const RequestContext* bound = RequestContext::bound();
        const std::stop_token stop = bound ? bound->stop : std::stop_token{};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!stop.stop_requested() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ended = stop.stop_requested();
        // The exception of an aborted reading, not a common error. The run tells the two apart,
        // and that keeps this document out of the failures.
        throw Belegdaten::Abgebrochen();
    };
    manager->useAnalysisServices(services);
    const auto waitFor = [](const std::function<bool()>& done) {
        while (!done()) {
            MainExecutor::shared().drain();
            std::this_thread::yield();
        }
    };
    manager->belegNachlesen({doc(one), doc(two)});
    // The stop comes only when the first reading is in hand. Before that it would show nothing
    // about whether a waiting reading is ended.
    waitFor([&] { return asked.load() == 1; });
    const auto stopped = std::chrono::steady_clock::now();
    manager->belegNachlesen({});  // the footer's Stop
    // The 25 s are longer than the reader's own limit of 20 s. If the stop does not arrive, the
    // reader gives up first, and the expectations below report it.
    waitFor([&] { return ended.load() || std::chrono::steady_clock::now() - stopped > std::chrono::seconds(25); });
    settle();
    EXPECT_TRUE(ended.load()) << "the reading in hand went on after Stop";
    // The second document was still waiting in the list, so a run that went on would raise this to
    // 2.
    EXPECT_EQ(asked.load(), 1) << "the stopped run read the next document";
    EXPECT_FALSE(manager->belegNachlese());
    EXPECT_TRUE(logged("Document fields re-read for 0 documents, 0 failed.", LogLevel::success));
    EXPECT_EQ(debugText().find("Nachlese one.pdf"), std::string::npos) << "a stop told as a failure";
}

// ---- Vault documents ----

class QuietLocalClient final : public LocalModelClient {
public:
    // Throws, so a request that wrongly went to the local model would fail in plain sight instead
    // of being answered beside the server.
    CoreChatResult chatDetailed(RequestContext&, const std::optional<std::string>&, const std::string&,
                                const std::optional<Data>&, const std::string&, const std::vector<Data>&,
                                const std::optional<VideoAnhang>&, const TokenCallback&) override {
        throw std::runtime_error("no local model");
    }
    std::optional<int> countTokens(RequestContext&, const std::string&) override { return std::nullopt; }
    std::optional<int> countTokensIfLoaded(const std::string&) override { return std::nullopt; }
};

TEST_F(AnalysisTest, AVaultDocumentsTextNeverReachesTheDebugLog) {
    testing::FakeChatServer server;
    QuietLocalClient local;
    UnavailableVideoFrameSampler sampler;
    settings.set(SettingsKeys::provider, "ollama");
    // Points the client to a server on this machine. The requests then take the real client's way,
    // including its debug log, which a chat answered by the test would leave out.
    settings.set(SettingsKeys::ollamaURL, server.base());
    LLMClient client(LLMClient::Services{settings, log, debugLog, local, sampler, FoundationModelsClient::shared(),
                                         CloudHosts{server.base(), server.base(), server.base()}});
    KnowledgeBaseManager::AnalysisServices services;
    services.chat = [&](RequestContext& context, const std::string& system, const std::string& user) {
        return client.chatDetailed(context, system, user).text;
    };
    services.processor = naming;
    manager->useAnalysisServices(services);
    // Wraps a text as a finished chat reply, so a test writes only what the model says. The reply
    // holds for the requests that follow until it is replaced.
    const auto answer = [&](const std::string& content) {
        server.setReply(testing::FakeChatServer::json(
            200, nlohmann::json(
                     {{"model", "m"},
                      {"choices",
                       {{{"message", {{"role", "assistant"}, {"content", content}}}, {"finish_reason", "stop"}}}}})
                     .dump()));
    };

    store.createProject(storeV, kelvane::testing::storeName("Vault"));
    const std::string id = document(storeV, "diagnosis.pdf",
                                    "Zebraquartz findings of the patient Quillbrook, confidential. " + textOf(90));
    // The store is encrypted after the document is in it, so the text that is analysed comes from
    // the vault.
    blocking([&] { return manager->encryptProject(storeV, "correct horse", false); });

    answer(R"({"summary":"Zebraquartz summary","attributes":{"Patient":"Quillbrook"}})");
    analyze(id, storeV);
    EXPECT_EQ(doc(id).summary, "Zebraquartz summary");
    // An answer that cannot be read would be quoted in the debug log for an ordinary store. Here
    // it repeats words from the document, so a quote would be found at once. The tags and the
    // naming follow as two more ways that write debug lines.
    answer("Zebraquartz is all I can say about Quillbrook");
    analyze(id, storeV);
    answer(R"(["zebraquartz","quillbrook"])");
    manager->suggestTags(doc(id));
    settle();
    EXPECT_EQ(tagNames(id).size(), 2u);
    blocking([&] {
        manager->autoNameDocumentNow(doc(id));
        return 0;
    });
    EXPECT_EQ(naming->confidential, std::vector<bool>{true});

    log.flush();
    const std::string debug = debugText();
    // Comes before the search for the words. With the debug log off, the words would be absent
    // too, and the loop below would prove nothing. The line about the unreadable answer likewise
    // has to be there, with the id but without the quote.
    EXPECT_NE(debug.find("REQUEST"), std::string::npos) << "the debug log was on";
    EXPECT_NE(debug.find("unparseable answer for " + id), std::string::npos);
    // Words from the document, from the summary and from the tags, in the spellings they were used
    // in, since the search minds the case.
    for (const char* word : {"Zebraquartz", "zebraquartz", "Quillbrook", "quillbrook", "findings", "patient"})
        EXPECT_EQ(debug.find(word), std::string::npos) << word;
}

// A model server that refuses the analysis's request (500): the log says why, naming the
// document; a vault's line names the status only, as the server's words may quote its text.
TEST_F(AnalysisTest, AModelServersRefusalOfTheAnalysisIsLoggedWithItsReason) {
    testing::FakeChatServer server;
    QuietLocalClient local;
    UnavailableVideoFrameSampler sampler;
    settings.set(SettingsKeys::provider, "ollama");
    settings.set(SettingsKeys::ollamaURL, server.base());
    LLMClient client(LLMClient::Services{settings, log, debugLog, local, sampler, FoundationModelsClient::shared(),
                                         CloudHosts{server.base(), server.base(), server.base()}});
    KnowledgeBaseManager::AnalysisServices services;
    services.chat = [&](RequestContext& context, const std::string& system, const std::string& user) {
        return client.chatDetailed(context, system, user).text;
    };
    services.processor = naming;
    manager->useAnalysisServices(services);
    // The server's message repeats a word from the document, as a real one might. That is what the
    // two halves of the test turn on: one log line may quote it, the other must not.
    server.setReply(
        testing::FakeChatServer::json(500, R"({"error":{"message":"overloaded while reading Zebraquartz"}})"));

    const std::string id = document(storeA, "lease.pdf", textOf(150));
    analyze(id);
    EXPECT_TRUE(
        logged("The analysis of \u201Clease.pdf\u201D failed: Server error (HTTP 500): overloaded while "
               "reading Zebraquartz",
               LogLevel::warning));
    // A server error says nothing about the document, so the failure is not settled and a later
    // batch may ask again with the same model and prompt.
    EXPECT_FALSE(manager->analysisSettledAsFailed(doc(id))) << "asked again next time";

    store.createProject(storeV, kelvane::testing::storeName("Vault"));
    const std::string secret = document(storeV, "diagnosis.pdf", "Zebraquartz findings. " + textOf(150));
    blocking([&] { return manager->encryptProject(storeV, "correct horse", false); });
    analyze(secret, storeV);
    // For the vault's document the line uses the id in place of the file name and the status in
    // place of the server's words.
    EXPECT_TRUE(
        logged("The analysis of " + secret + " failed: the model server answered with status 500.", LogLevel::warning));
    log.flush();
    // Looks through the whole log and not just the line above, so the name may not appear in a
    // line about storing or encrypting either.
    for (const auto& entry : log.entries())
        EXPECT_EQ(entry.message.find("diagnosis"), std::string::npos) << entry.message;
}

// A new analysis whose reply is a refusal or placeholder, asked of a real model server on
// loopback, leaves what the store holds: a stored value is replaced only by a judged one, and
// the log says which were kept.
TEST_F(AnalysisTest, ARefusedOrPlaceholderReanalysisKeepsTheStoredValues) {
    testing::FakeChatServer server;
    QuietLocalClient local;
    UnavailableVideoFrameSampler sampler;
    settings.set(SettingsKeys::provider, "ollama");
    settings.set(SettingsKeys::ollamaURL, server.base());
    LLMClient client(LLMClient::Services{settings, log, debugLog, local, sampler, FoundationModelsClient::shared(),
                                         CloudHosts{server.base(), server.base(), server.base()}});
    KnowledgeBaseManager::AnalysisServices services;
    services.chat = [&](RequestContext& context, const std::string& system, const std::string& user) {
        CoreChatResult reply = client.chatDetailed(context, system, user);
        // Turns away a reply that is unusable as a whole before its text reaches the manager. A
        // refusal in plain words then ends as an exception, while placeholders inside a JSON reply
        // are left to the analysis to judge.
        ModelReply::requireUsable(reply);
        return reply.text;
    };
    services.processor = naming;
    manager->useAnalysisServices(services);
    const auto answer = [&](const std::string& content) {
        server.setReply(testing::FakeChatServer::json(
            200, nlohmann::json(
                     {{"model", "m"},
                      {"choices",
                       {{{"message", {{"role", "assistant"}, {"content", content}}}, {"finish_reason", "stop"}}}}})
                     .dump()));
    };
    store.upsertFieldDef({"total", storeA, "Total", KBFieldType::currency, 0});
    // Each reply lacks a usable summary, and some hold a usable type or a refusal in one part.
    // What they have in common is that the summary, the attribute and the field value from the
    // first answer must survive.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"placeholders beside a usable kind",
         R"({"summary":"Untitled","documentType":"Rechnung","attributes":{"Sender":"N/A"},"fields":{"Total":"TBD"}})"},
        {"placeholders only",
         R"({"summary":"Not specified in the document","attributes":{"Sender":"Unknown"},"fields":{"Total":"XXX"}})"},
        {"a refusal in other words", "Lamentablemente, no puedo hacer eso."},
        {"a refusal as the summary", R"({"summary":"Das kann ich leider nicht.","documentType":"Rechnung"})"},
        {"a refusal as an attribute",
         R"({"summary":"Untitled","documentType":"Rechnung","attributes":{"Sender":"As a large language model, I don't have access to that."}})"},
    };
    int n = 0;
    for (const auto& [name, reply] : cases) {
        SCOPED_TRACE(name);
        const std::string file = "kept " + std::to_string(++n) + ".pdf";
        const std::string id = document(storeA, file,
                                        "Invoice of Bohrtechnik Velmar to Gartenbau Tiborn over 14300 EUR for the "
                                        "drilling at the old mill, payable by October. " +
                                            textOf(150));
        // The first answer fills the store through the same way as the second, so the kept values
        // are ones a model gave and not ones typed by hand.
        answer(R"({"summary":"Invoice of Bohrtechnik Velmar over 14300 EUR.","documentType":"Invoice",)"
               R"("attributes":{"Sender":"Bohrtechnik Velmar"},"fields":{"Total":"14300"}})");
        analyze(id);
        // Stops the test here if the first answer was not stored. Without it there would be
        // nothing to keep, and the expectations below would fail for the wrong reason.
        ASSERT_EQ(doc(id).summary, "Invoice of Bohrtechnik Velmar over 14300 EUR.");

        answer(reply);
        log.clear();
        analyze(id);
        const KBDocument after = doc(id);
        EXPECT_EQ(after.summary, "Invoice of Bohrtechnik Velmar over 14300 EUR.");
        EXPECT_EQ(after.autoAttributes, (std::vector<KBAttribute>{{"Sender", "Bohrtechnik Velmar"}}));
        EXPECT_EQ(store.fieldValuesByDocument(storeA)[id]["total"], "14300");
        // Keeping the old values does not hide the failure: the document shows its summary and
        // also the reason why no new one came.
        EXPECT_TRUE(manager->analysisFailure(id));
        log.flush();
        bool said = false;
        for (const auto& entry : log.entries())
            said = said || entry.message.find("The analysis of \u201C" + file + "\u201D") == 0;
        EXPECT_TRUE(said) << "the log says the stored values were kept";
        // The first case is checked to the word. One line says why the analysis failed. A second
        // one, at a lower level, lists what was kept, in the order summary, attribute, field.
        if (n == 1) {
            EXPECT_TRUE(
                logged("The analysis of \u201Ckept 1.pdf\u201D failed: The model's reply held no usable "
                       "summary, so the stored one was kept.",
                       LogLevel::warning));
            EXPECT_TRUE(
                logged("The analysis of \u201Ckept 1.pdf\u201D kept the stored values of what the model gave "
                       "no usable value for: summary, attribute \u201CSender\u201D, field \u201CTotal\u201D.",
                       LogLevel::info));
        }
    }
    // The last case: a sentence about the model as an attribute is no value; the kind is taken.
    EXPECT_TRUE(
        logged("The analysis of \u201Ckept 5.pdf\u201D kept the stored values of what the model gave no "
               "usable value for: summary, attribute \u201CSender\u201D.",
               LogLevel::info));
}

// The analysis asks a model server for its shape, each key with a "none"; a none is no value
// and nothing turned away.
TEST_F(AnalysisTest, TheAnalysisAsksForItsShapeAndANoneIsNoValue) {
    testing::FakeChatServer server;
    QuietLocalClient local;
    UnavailableVideoFrameSampler sampler;
    settings.set(SettingsKeys::provider, "ollama");
    settings.set(SettingsKeys::ollamaURL, server.base());
    LLMClient client(LLMClient::Services{settings, log, debugLog, local, sampler, FoundationModelsClient::shared(),
                                         CloudHosts{server.base(), server.base(), server.base()}});
    KnowledgeBaseManager::AnalysisServices services;
    services.chat = [&](RequestContext& context, const std::string& system, const std::string& user) {
        return client.chatDetailed(context, system, user).text;
    };
    services.processor = naming;
    manager->useAnalysisServices(services);
    store.upsertFieldDef({"total", storeA, "Total", KBFieldType::currency, 0});
    store.upsertFieldDef({"pin", storeA, "PIN", KBFieldType::password, 1});
    // The reply gives a summary and a null for the other three parts. The null inside "fields" is
    // the answer for a single field, the others are for a whole part.
    server.setReply(testing::FakeChatServer::json(
        200, nlohmann::json({{"model", "m"},
                             {"choices",
                              {{{"message",
                                 {{"role", "assistant"},
                                  {"content", R"({"summary":"Invoice of Bohrtechnik Velmar over 14300 EUR.",)"
                                              R"("attributes":null,"documentType":null,"fields":{"Total":null}})"}}},
                                {"finish_reason", "stop"}}}}})
                 .dump()));
    const std::string id = document(storeA, "shaped.pdf",
                                    "Invoice of Bohrtechnik Velmar to Gartenbau Tiborn over 14300 EUR. " + textOf(150));
    analyze(id);

    ASSERT_EQ(server.requests().size(), 1u);
    // Read from the request as it arrived at the server. So what is checked is the shape that was
    // really sent, not what the client was asked to send.
    const auto format = nlohmann::json::parse(server.requests()[0].body)["response_format"];
    EXPECT_EQ(format["type"], "json_schema");
    EXPECT_EQ(format["json_schema"]["strict"], false) << "attributes are keys the model names";
    const auto& properties = format["json_schema"]["schema"]["properties"];
    // The list of two kinds is what allows a null in these places. Without it a model held to the
    // shape would have to make something up where the document says nothing.
    EXPECT_EQ(properties["summary"]["type"], nlohmann::json::parse(R"(["string","null"])"));
    EXPECT_EQ(properties["attributes"]["type"], nlohmann::json::parse(R"(["object","null"])"));
    EXPECT_EQ(properties["fields"]["required"], nlohmann::json::parse(R"(["Total"])")) << "a password is not asked";

    const KBDocument after = doc(id);
    EXPECT_EQ(after.summary, "Invoice of Bohrtechnik Velmar over 14300 EUR.");
    EXPECT_TRUE(after.autoAttributes.empty());
    // The null leaves no entry at all for the field, not an empty one, and it does not count as a
    // failure of the analysis.
    EXPECT_FALSE(store.fieldValuesByDocument(storeA)[id].count("total"));
    EXPECT_FALSE(manager->analysisFailure(id));
    log.flush();
    // A null was asked for as a way to say none, so nothing was turned away and no line about kept
    // values may appear, unlike after a placeholder.
    for (const auto& entry : log.entries())
        EXPECT_EQ(entry.message.find("kept the stored values"), std::string::npos) << entry.message;
}

}  // namespace
}  // namespace kelvane
