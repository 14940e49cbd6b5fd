// Reading a document's fields on a real store: the extraction goes through a model client to
// a fake chat server on 127.0.0.1, the document-information request to a recording processor,
// and the record to the program's saver on a queue of the test's own.
#include "Kelvane/receipts/BelegdatenAuslesen.h"
#include "tests/support/StoredNames.h"

#include "Kelvane/knowledge/VaultSession.h"
#include "Kelvane/models/AppSettings.h"
#include "Kelvane/models/LLMClient.h"
#include "Kelvane/models/LocalModelClient.h"
#include "Kelvane/models/Videobilder.h"
#include "Kelvane/processing/FileProcessor.h"
#include "Kelvane/receipts/FieldRecordSaver.h"
#include "KelvaneCore/receipts/BelegdatenIndex.h"
#include "KelvaneCore/receipts/Belegfelder.h"
#include "KelvaneCore/receipts/FeldsatzStore.h"
#include "KelvaneCore/store/VaultCrypto.h"
#include "content/defaults/TagRulesStore.h"
#include "tests/Kelvane/knowledge/ManagerFixture.h"
#include "tests/Kelvane/models/FakeChatServer.h"

namespace kelvane::testing {
namespace {

using nlohmann::json;
using std::nullopt;
using std::optional;
using std::string;

//! Answers the document-information request with `antwort`; records the text and context.
struct FakeFileProcessor final : FileProcessor {
    // Guards the two recording vectors, since the information request may run on another thread
    // than the test that reads them. infoRequests() takes the same lock. The tests touch the
    // vectors directly only after lies() has returned.
    std::mutex mutex;
    std::vector<string> gefragt;
    std::vector<bool> confidential;
    // Returned unchanged for each request until a test replaces it. A set `fehler` takes
    // precedence over it.
    LLMDocumentInfo antwort;
    optional<string> fehler;

    void enqueue(const std::vector<std::filesystem::path>&) override {}
    string suggestFilename(RequestContext&, const string&, const string&) override { return {}; }
    string buildFilename(const LLMDocumentInfo&, const string&) const override { return {}; }
    LLMDocumentInfo requestDocumentInfo(RequestContext& context, const string& text) override {
        std::lock_guard lock(mutex);
        // Recording comes before the throw, so a request that fails still counts in
        // infoRequests().
        gefragt.push_back(text);
        confidential.push_back(context.confidential);
        if (fehler) throw Error(*fehler);
        return antwort;
    }
};

// One character more than the 20 that the first test sees refused as too little text. Shortening
// it would make readings all over this suite fail with keinText before they reach what they check.
const string text21 = "Invoice 4711 for ACME";  // 21 characters

// Members are destroyed in reverse order of declaration, so the client goes before the server,
// local model and sampler it was built with. The saver likewise goes before the queue and index it
// was given; keep that order when adding members.
struct BelegdatenReadoutTest : ManagerFixture {
    FakeChatServer server;
    UnavailableLocalModelClient local;
    UnavailableVideoFrameSampler sampler;
    std::unique_ptr<LLMClient> client;
    std::shared_ptr<FakeFileProcessor> files = std::make_shared<FakeFileProcessor>();
    std::unique_ptr<BelegdatenIndex> index;
    std::unique_ptr<SerialQueue> queue;
    std::unique_ptr<StandardFieldRecordSaver> saver;
    // A fixed clock, midnight of 6 May 2025. services() hands it to the reading, so `erfasst` can
    // be compared exactly instead of within a tolerance.
    const Date jetzt = std::chrono::sys_days(std::chrono::year(2025) / 5 / 6);

    // The order matters: the settings come after the base has been set up, and the saver
    // dereferences the manager and the index, so both must exist before it is built. Tests that
    // set no reply of their own get the one set at the end, the single field "vendor".
    void SetUp() override {
        ManagerFixture::SetUp();
        settings.set(SettingsKeys::provider, string("ollama"));
        settings.set(SettingsKeys::ollamaURL, server.base());
        settings.set(SettingsKeys::ollamaModel, string("served-model"));
        // The three cloud hosts get the fake server's address as well, so a request sent by way of
        // a cloud provider would still end at the fake.
        client = std::make_unique<LLMClient>(
            LLMClient::Services{settings, log, debugLog, local, sampler, FoundationModelsClient::shared(),
                                CloudHosts{server.base(), server.base(), server.base()}});
        // Joins the core's chat entry point to this fixture's client, which is how an extraction
        // started in the core turns into a request the fake server can count. Only the reply's
        // text is passed back.
        CoreServices::chatHandler = [this](const optional<string>& system, const string& user,
                                           const optional<Data>& bild, const string& mime,
                                           const TokenCallback& onToken) {
            // A local of the handler, offered as the fallback context; it lives until
            // chatDetailed() has returned its result.
            RequestContext fresh;
            return client->chatDetailed(RequestContext::boundOr(fresh), system, user, bild, mime, {}, nullopt, onToken)
                .text;
        };
        // "Invoice" and "Receipt" are the listed types here. The tests use "Foo" as a type because
        // it is not among them.
        TagRulesStore(settings).save(
            {TagRule{"invoice", "Invoice", {"invoice"}, {}, string("Read the invoice."), false},
             TagRule{"receipt", "Receipt", {"receipt"}, {}, string("Read the receipt."), false}});
        store.createProject(storeA, kelvane::testing::storeName("A"));
        startManager();
        index = std::make_unique<BelegdatenIndex>(settings);
        queue = std::make_unique<SerialQueue>("test.saving");
        saver = std::make_unique<StandardFieldRecordSaver>(*manager, *index, queue.get(), &sync);
        antwort(R"({"vendor": "ACME"})");
    }
    // Savings still in the queue are finished first, because they use the saver, the index and the
    // manager. The saver then goes before the queue whose raw pointer it was given, and the base
    // is torn down last.
    void TearDown() override {
        waitUntilIdle();
        saver.reset();
        queue.reset();
        ManagerFixture::TearDown();
    }
    // The queue is drained before settle(), because a saving that runs later could start new work
    // after settle() had returned. The null check covers a queue that has not been created or is
    // already reset.
    void waitUntilIdle() {
        if (queue) queue->sync();
        settle();
    }
    // Sets what the model says from now on; the reply serves several requests in a row when a test
    // makes them.
    void antwort(const string& content) {
        // `content` goes in as a string, so dump() escapes its quotes and the field JSON travels
        // as text inside the JSON reply. The extra pair of braces after "choices" makes it an
        // array holding one object.
        server.setReply(FakeChatServer::json(
            200, json({{"model", "served-model"},
                       {"choices",
                        {{{"message", {{"role", "assistant"}, {"content", content}}}, {"finish_reason", "stop"}}}}})
                     .dump()));
    }
    // Holds raw pointers to the manager and the saver and a clock that captures the fixture, so
    // the result must not be used once TearDown() has begun.
    Belegdaten::ReadingServices services() {
        Belegdaten::ReadingServices d;
        d.manager = manager.get();
        d.saver = saver.get();
        d.settings = &settings;
        d.processor = files;
        d.jetzt = [this] { return jetzt; };
        return d;
    }
    // Stores a document and reads its row back, so that the id and content hash are the stored
    // ones. `kind` is set on the returned copy alone; the stored row does not get it.
    KBDocument doc(const string& projectId, const string& filename, const string& text,
                   optional<string> kind = nullopt) {
        const string id = document(projectId, filename, text);
        for (auto d : store.listDocuments(nullopt, nullopt))
            if (d.id == id) {
                d.kind = std::move(kind);
                return d;
            }
        throw std::runtime_error("no document");
    }
    // Runs the reading to its end. Errors thrown inside come out here, which the tests that catch
    // Fehler rely on.
    Belegdatensatz lies(const KBDocument& d) {
        return blocking([&] { return Belegdaten::auslesen(d, services()); });
    }
    // Counts from the start of the test, extractions only; the information request goes to the
    // recording processor instead. Tests with several readings compare with an earlier count.
    std::size_t modelRequests() const { return server.requests().size(); }
    std::size_t infoRequests() {
        std::lock_guard lock(files->mutex);
        return files->gefragt.size();
    }
    // Waits for the queued saving before it looks. nullopt means either that the document has no
    // record or that the store does not list the document.
    optional<string> gespeichert(const string& docId) {
        waitUntilIdle();
        for (const auto& d : store.listDocuments(nullopt, nullopt))
            if (d.id == docId) return d.belegJSON;
        return nullopt;
    }
    // Saves the set and assigns it to store A. Without the assignment a reading in that store
    // would not pick it up.
    void feldsatz(const string& id, std::vector<Feldsatzfeld> felder) {
        Feldsatz s;
        s.id = id;
        s.name = "Set " + id;
        s.felder = std::move(felder);
        FeldsatzStore::speichern(s, settings);
        FeldsatzStore::setzeZuordnung(id, storeA, settings);
    }
};

TEST_F(BelegdatenReadoutTest, TooLittleTextFailsBeforeAnyModelCall) {
    // The raw text has 26 characters but only 20 after trimming, so the refusal shows that the
    // length is measured without the surrounding whitespace.
    const auto kurz = doc(storeA, "scan.pdf", "\n  Invoice 4711 for ACM \n\t", string("Invoice"));
    EXPECT_THROW(lies(kurz), Belegdaten::Fehler);
    try {
        // Read a second time to look at the error's kind, which EXPECT_THROW does not give access
        // to. The zero requests below therefore hold for two readings.
        lies(kurz);
    } catch (const Belegdaten::Fehler& e) {
        EXPECT_EQ(e.art(), Belegdaten::Fehler::Art::keinText);
    }
    EXPECT_EQ(modelRequests(), 0u);
    EXPECT_EQ(gespeichert(kurz.id), nullopt);

    const auto enough = doc(storeA, "scan.pdf", "\n  " + text21 + " \n", string("Invoice"));
    const auto satz = lies(enough);
    EXPECT_EQ(modelRequests(), 1u);
    // The document already has a kind, so nothing had to be asked about its type.
    EXPECT_EQ(infoRequests(), 0u);
    EXPECT_EQ(satz.felderJSON, R"({"vendor":"ACME"})");
    // The request body is JSON, where a line break appears as a backslash and an n. The search is
    // for these two characters after "ACME ", as they would stand there if the text had been sent
    // untrimmed.
    EXPECT_EQ(server.requests()[0].body.find("for ACME \\n"), string::npos) << "the text is sent trimmed";
}

// The type comes from the document's kind, then the file name, then the model, and a blank value
// counts as none. The kind " Receipt " on "2024-03-14 - Invoice - ACME.pdf" gives the type
// "Receipt", while date and details still come from the name. The model is asked only when neither
// kind nor name yields a type.
TEST_F(BelegdatenReadoutTest, TypeNameDateAndDetailsFromKindFileNameAndModel) {
    struct Fall {
        const char* name;
        string filename;
        optional<string> kind;
        LLMDocumentInfo info;
        string felder;
        // Whether the information request is expected, which is the case exactly where kind and
        // file name leave the type open.
        bool gefragt;
        optional<string> typ, datum, details;
    };
    // In the last row both date sources fail: "14.03.2024" from the model is not in year-month-day
    // form, and the invoice date 14 is a number. The same day-first form is accepted when it comes
    // from an extracted field, as the field set's date test shows.
    const Fall cases[] = {
        {"blank kind: the file name's type",
         "2024-03-14 - Invoice - ACME.pdf",
         string(" \t "),
         {},
         R"({"a":1})",
         false,
         "Invoice",
         "2024-03-14",
         "ACME"},
        {"blank kind, plain name: the model", "scan.pdf", string("   "),
         LLMDocumentInfo::judged(string("2024-02-01"), string("\tReceipt "), string("Shop"), ReplyGround::none()),
         R"({"a":1})", true, "Receipt", "2024-02-01", "Shop"},
        {"the file name's date beats the fields' invoice date",
         "2024-03-14 - Invoice - ACME.pdf",
         nullopt,
         {},
         R"({"invoiceDate":"2024-04-01"})",
         false,
         "Invoice",
         "2024-03-14",
         "ACME"},
        {"no type in the name: the model, the file's date and details win", "2024-03-14 -   - ACME.pdf", nullopt,
         LLMDocumentInfo::judged(string("2023-01-01"), string("Receipt"), string("Other"), ReplyGround::none()),
         R"({"a":1})", true, "Receipt", "2024-03-14", "ACME"},
        {"the model's blank type is no type", "scan.pdf", nullopt,
         LLMDocumentInfo::judged(nullopt, string("  "), nullopt, ReplyGround::none()),
         R"({"invoiceDate":"2024-04-01"})", true, nullopt, "2024-04-01", nullopt},
        {"the kind wins over the file name",
         "2024-03-14 - Invoice - ACME.pdf",
         string(" Receipt "),
         {},
         R"({})",
         false,
         "Receipt",
         "2024-03-14",
         "ACME"},
        // A name a model gave before: its stand-in for no issuer, which the text does not hold,
        // is no details of the record.
        {"a stand-in named into the file is no details",
         "2024-03-14 - Invoice - Ismeretlen.pdf",
         nullopt,
         {},
         R"({"a":1})",
         false,
         "Invoice",
         "2024-03-14",
         nullopt},
        {"a date the model gives in another form is dropped", "scan.pdf", nullopt,
         LLMDocumentInfo::judged(string("14.03.2024"), string("Receipt"), nullopt, ReplyGround::none()),
         R"({"invoiceDate":14})", true, "Receipt", nullopt, nullopt},
    };
    for (const auto& f : cases) {
        SCOPED_TRACE(f.name);
        // Emptied for each row, so that the count and gefragt[0] below belong to this row's
        // reading.
        files->gefragt.clear();
        files->antwort = f.info;
        antwort(f.felder);
        const auto d = doc(storeA, f.filename, text21 + " and more text", f.kind);
        const auto satz = lies(d);
        EXPECT_EQ(infoRequests(), f.gefragt ? 1u : 0u);
        if (f.gefragt) {
            EXPECT_EQ(files->gefragt[0], text21 + " and more text");
        }
        EXPECT_EQ(satz.dokumenttyp, f.typ);
        EXPECT_EQ(satz.datum, f.datum);
        EXPECT_EQ(satz.details, f.details);
        EXPECT_EQ(satz.docId, d.id);
        EXPECT_EQ(satz.projectId, storeA);
        EXPECT_EQ(satz.filename, f.filename);
        EXPECT_EQ(satz.contentHash, d.contentHash);
        EXPECT_EQ(satz.erfasst, jetzt);
        // Taken from the settings rather than written out, so the check follows whatever display
        // name they produce for the model.
        EXPECT_EQ(satz.modell, AppSettings::current(settings, RequestContext{}).displayModelName());
        EXPECT_FALSE(satz.feldsatz);
    }
}

TEST_F(BelegdatenReadoutTest, TheModelsFailureFailsTheReadingAndSavesNothing) {
    // Neither a kind nor the name "scan.pdf" gives a type, so the reading has to ask the
    // processor, which fails. The message must arrive unchanged, and zero model requests show that
    // the question comes before the extraction.
    files->fehler = "The model is not reachable.";
    const auto d = doc(storeA, "scan.pdf", text21);
    try {
        lies(d);
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "The model is not reachable.");
    }
    EXPECT_EQ(modelRequests(), 0u);
    EXPECT_EQ(gespeichert(d.id), nullopt);
}

TEST_F(BelegdatenReadoutTest, FieldSetDocumentTypeOrTheGeneralPrompt) {
    const auto fingerabdruck = Belegfelder::aktuelleVorlage(string("Invoice"), settings);
    // If the invoice type had no template of its own, the row for the type's prompt could not be
    // told from the one for the general prompt.
    ASSERT_NE(fingerabdruck, "allgemein");
    struct Fall {
        const char* name;
        bool withFeldsatz;
        bool onlyWithType;
        optional<string> kind;
        optional<string> modelType;
        // In the row with a field set only its presence counts: the expected value is put together
        // below from the set's own fingerprint, not from the "fs:" written in the row.
        optional<string> vorlage;  // none: keinTyp
        // The type quoted in the error message. With none, the message is expected to show an en
        // dash between the quotation marks.
        optional<string> fehlerName;
    };
    const Fall cases[] = {
        {"the field set beats the type's prompt", true, true, string("Invoice"), nullopt, "fs:", nullopt},
        {"the type's prompt", false, true, string("Invoice"), nullopt, fingerabdruck, nullopt},
        {"only with type, no match", false, true, string("Foo"), nullopt, nullopt, string("Foo")},
        {"only with type, the model named none", false, true, nullopt, nullopt, nullopt, nullopt},
        {"not listed: the general prompt", false, false, string("Foo"), nullopt, string("allgemein"), nullopt},
    };
    for (const auto& f : cases) {
        SCOPED_TRACE(f.name);
        // Takes back the assignment made by the row before. Otherwise "set1" would stay in force
        // for store A and win over the type's prompt in the second row.
        FeldsatzStore::setzeZuordnung(nullopt, storeA, settings);
        if (f.withFeldsatz) feldsatz("set1", {Feldsatzfeld("total", "Total", Feldsatzfeld::Art::zahl, "", true)});
        Belegdaten::setzeNurMitTyp(f.onlyWithType, storeA, settings);
        files->antwort = LLMDocumentInfo::judged(nullopt, f.modelType, nullopt, ReplyGround::none());
        const auto vorher = modelRequests();
        const auto d = doc(storeA, "scan.pdf", text21, f.kind);
        // A row without a template expects a refusal: no extraction request goes out and nothing
        // is saved, even though the text is long enough.
        if (!f.vorlage) {
            try {
                lies(d);
                ADD_FAILURE() << "no error";
            } catch (const Belegdaten::Fehler& e) {
                EXPECT_EQ(e.art(), Belegdaten::Fehler::Art::keinTyp);
                EXPECT_NE(string(e.what()).find("\u201C" + f.fehlerName.value_or("\u2013") + "\u201D"), string::npos)
                    << e.what();
            }
            EXPECT_EQ(modelRequests(), vorher);
            EXPECT_EQ(gespeichert(d.id), nullopt);
            continue;
        }
        const auto satz = lies(d);
        EXPECT_EQ(modelRequests(), vorher + 1);
        if (f.withFeldsatz) {
            const auto set = FeldsatzStore::fuer(storeA, settings);
            ASSERT_TRUE(set);
            EXPECT_EQ(satz.vorlage, "fs:" + set->fingerabdruck());
            EXPECT_EQ(satz.feldsatz, "set1");
        } else {
            EXPECT_EQ(satz.vorlage, f.vorlage);
            EXPECT_FALSE(satz.feldsatz);
        }
        // Parses the stored JSON and compares the whole record, so a member lost on the way
        // through json() and back would show up here.
        EXPECT_EQ(Belegdatensatz::aus(gespeichert(d.id)), satz);
    }
}

// The invoice date is tried first, though the set has no such field, then the required date
// fields, then the optional ones in the set's order. With issued 2024-01-01 and due 2024-02-02,
// "due" wins because it is required. "note" never supplies the date, as it is a text field.
TEST_F(BelegdatenReadoutTest, DateFromTheFieldSetsDateFieldsRequiredFirst) {
    feldsatz("daten", {Feldsatzfeld("issued", "Issued", Feldsatzfeld::Art::datum, "", false),
                       Feldsatzfeld("due", "Due", Feldsatzfeld::Art::datum, "", true),
                       Feldsatzfeld("paid", "Paid", Feldsatzfeld::Art::datum, "", false),
                       Feldsatzfeld("note", "Note", Feldsatzfeld::Art::text, "", true)});
    struct Fall {
        const char* name;
        string felder;
        optional<string> datum;
    };
    // A value that is no date does not end the search. With the invoice date "soon" and "due" at
    // "14.02.2024", the search moves on to "due" and its value is turned into 2024-02-14.
    const Fall cases[] = {
        {"the required second field first", R"({"issued":"2024-01-01","due":"2024-02-02"})", "2024-02-02"},
        {"a number under a date key is passed over", R"({"due":20240202,"issued":"2024-01-01"})", "2024-01-01"},
        {"then the optional ones in the set's order", R"({"paid":"2024-03-03","issued":"x"})", "2024-03-03"},
        {"the invoice date first", R"({"invoiceDate":"2024-05-05","due":"2024-02-02"})", "2024-05-05"},
        {"an invoice date that is no date", R"({"invoiceDate":"soon","due":"14.02.2024"})", "2024-02-14"},
        {"no date field filled", R"({"note":"2024-01-01"})", nullopt},
    };
    for (const auto& f : cases) {
        SCOPED_TRACE(f.name);
        antwort(f.felder);
        // The kind spares the information request and "scan.pdf" carries no date, so the extracted
        // fields alone decide.
        const auto satz = lies(doc(storeA, "scan.pdf", text21, string("Invoice")));
        EXPECT_EQ(satz.datum, f.datum);
    }
}

// Keys are sorted at each level and spaces dropped, so two replies with the same values in
// different order give the same text, inside "alpha" as well.
TEST_F(BelegdatenReadoutTest, FieldsAsCompactSortedText) {
    antwort(R"({"zeta": "z", "alpha": {"b": 2, "a": 1}})");
    const auto one = lies(doc(storeA, "scan.pdf", text21, string("Invoice")));
    antwort(R"({"alpha": {"a": 1, "b": 2}, "zeta": "z"})");
    const auto two = lies(doc(storeA, "scan.pdf", text21, string("Invoice")));
    EXPECT_EQ(one.felderJSON, R"({"alpha":{"a":1,"b":2},"zeta":"z"})");
    EXPECT_EQ(two.felderJSON, one.felderJSON);

    // An empty object is a valid result, not a failed reading.
    antwort("{}");
    EXPECT_EQ(lies(doc(storeA, "scan.pdf", text21, string("Invoice"))).felderJSON, "{}");
}

TEST_F(BelegdatenReadoutTest, TheSavingHasStartedWhenTheReadingReturns) {
    const auto d = doc(storeA, "scan.pdf", text21, string("Invoice"));
    // The caller fails right after the reading; the saving goes on.
    blocking([&] {
        // The handler would also swallow a runtime_error from the reading itself; the check for a
        // stored record below tells the two apart.
        try {
            Belegdaten::auslesen(d, services());
            throw std::runtime_error("caller gone");
        } catch (const std::runtime_error&) {
        }
        return 0;
    });
    // gespeichert() drains the queue first, so the look into the index below comes after the
    // saving too.
    const auto satz = Belegdatensatz::aus(gespeichert(d.id));
    ASSERT_TRUE(satz);
    EXPECT_EQ(satz->felderJSON, R"({"vendor":"ACME"})");
    ASSERT_TRUE(index->saetze().count(d.id));
}

TEST_F(BelegdatenReadoutTest, TheInstalledReaderTakesTheCallersContext) {
    // This overload gets no services and goes through the installed reader. The reader is shared
    // by the whole program and holds pointers into this fixture, so it is taken out again at the
    // end.
    Belegdaten::installReader(Belegdaten::programReader(services()));
    const auto d = doc(storeA, "scan.pdf", text21, string("Invoice"));
    RequestContext context;
    const auto satz = blocking([&] { return Belegdaten::auslesen(d, context); });
    EXPECT_EQ(satz.docId, d.id);
    Belegdaten::installReader({});
}

TEST_F(BelegdatenReadoutTest, AVaultDocumentsTextStaysOutOfTheDebugLog) {
    store.createProject(storeV, kelvane::testing::storeName("Vault"));
    const auto plain = doc(storeV, "scan.pdf", "Zebraquartz findings of the patient Quillbrook, confidential.");
    blocking([&] { return manager->encryptProject(storeV, "correct horse", false); });
    KBDocument d = plain;
    // Encrypting the project changes what is stored, so the row is fetched anew instead of reading
    // from the copy made before.
    for (const auto& listed : store.listDocuments(nullopt, nullopt))
        if (listed.id == plain.id) d = listed;
    // With no kind and no type in the name, both requests run, the one for information and the
    // extraction. The words looked for below stand in the extraction's reply too, so prompt and
    // answer are both covered.
    files->antwort = LLMDocumentInfo::judged(nullopt, string("Receipt"), nullopt, ReplyGround::none());
    antwort(R"({"patient":"Quillbrook","finding":"Zebraquartz"})");
    const auto satz = lies(d);
    EXPECT_EQ(satz.dokumenttyp, "Receipt");
    // Comparing the whole vector also shows that exactly one information request was made.
    EXPECT_EQ(files->confidential, std::vector<bool>{true});

    log.flush();
    const string debug = debugText();
    // Without this check, the search for the words would also succeed on an empty log.
    EXPECT_NE(debug.find("REQUEST"), string::npos) << "the debug log was on";
    for (const char* word : {"Zebraquartz", "Quillbrook", "findings", "patient"})
        EXPECT_EQ(debug.find(word), string::npos) << word;
}

// The index as the program joins it to the vault session: locking a store's vault takes its
// read field values out of memory; another store's stay, and unlocking reads nothing back in.
TEST_F(BelegdatenReadoutTest, LockingAVaultTakesItsFieldValuesOutOfTheIndex) {
    // Hides the fixture's member of the same name. The fixture's saver keeps writing to that other
    // index, so this one is filled by hand.
    BelegdatenIndex index{settings};
    followVaultSession(index, *vault);
    vault->unlock(storeV, SymmetricKey(VaultCrypto::randomBytes(32)));
    const auto record = [&](const string& id, const string& projectId) {
        Belegdatensatz r;
        r.docId = id;
        r.projectId = projectId;
        r.datum = "2024-03-01";
        r.dokumenttyp = "Invoice";
        r.felderJSON = R"({"total":12})";
        index.aktualisiere(r);
    };
    record("sealed", storeV);
    // "other" is never created as a store; for the index only the project id in the record counts.
    record("plain", "other");
    ASSERT_EQ(index.saetze().size(), 2u);
    vault->lock(storeV);
    EXPECT_FALSE(index.saetze().count("sealed"));
    EXPECT_FALSE(index.werte().count("sealed"));
    EXPECT_TRUE(index.saetze().count("plain"));
    // Another random key than before, which does not matter here: the check is that unlocking
    // alone brings no record back.
    vault->unlock(storeV, SymmetricKey(VaultCrypto::randomBytes(32)));
    EXPECT_FALSE(index.saetze().count("sealed"));
    // Lets work started by locking and unlocking finish while the local index still exists.
    settle();
}

}  // namespace
}  // namespace kelvane::testing
