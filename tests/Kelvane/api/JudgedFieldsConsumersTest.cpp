// Every step that reads a document's fields with the model writes only what the judge let
// through: the routes' answers, the stored record of Read Fields and a shortcut's output. The
// model is a stand-in chat server on 127.0.0.1 reached through the program's own hooks; a
// refusal or a cut or filtered reply fails the reading with one sentence, a placeholder
// becomes null, a good reply is kept.
#include "tests/Kelvane/api/OpenAIFixture.h"

#include "Kelvane/chat/CoreBridge.h"
#include "Kelvane/receipts/BelegdatenAuslesen.h"
#include "Kelvane/receipts/FieldRecordSaver.h"
#include "Kelvane/shortcuts/Kurzbefehle.h"
#include "KelvaneCore/receipts/BelegdatenIndex.h"
#include "KelvaneCore/receipts/Belegdatensatz.h"
#include "KelvaneCore/services/ModelReply.h"
#include "content/defaults/TagRulesStore.h"
#include "tests/platform/pdf/fixtures/OcrFixtures.h"

#include <future>

namespace kelvane {
namespace {

using namespace kelvane::testing;
using J = nlohmann::json;

//! A shortcut's analysis that has named the document already: only the extraction asks the model.
class NamedAnalysis final : public DocumentAnalysis {
public:
    // Returns the same text and type whatever bytes it is given, so the shortcut reading needs no
    // real PDF. Setting documentType to the type saved in SetUp leaves the extraction as the step
    // that depends on the chat server's reply.
    PDFAnalysisResult analyzePDF(const Data& data, const std::optional<std::string>&) override {
        PDFAnalysisResult result;
        result.text = "Invoice 42 of Hansen Lighting, total 12 euros.";
        result.pdfData = data;
        result.documentType = "Invoice";
        return result;
    }
    ImageAnalysisResult analyzeImage(const Data&, const std::string&, const std::optional<std::string>&, bool,
                                     const std::optional<std::string>&) override {
        // Throwing keeps a PDF that was taken for an image from passing unnoticed: that path gets
        // no result from here.
        throw Error("No images here.");
    }
};

//! What one consumer made of one reply: the fields it wrote, or the sentence it failed with.
struct Reading {
    // An empty optional means that no fields were written at all. That differs from an object
    // whose values are null, which is a reading that succeeded and declined single fields.
    std::optional<J> fields;
    std::string error;
};

// Holds one reader method for each consumer. Each returns a Reading, so the test can compare
// routes, the stored record and the shortcut in the same way.
class JudgedFieldsConsumersTest : public OpenAIFixture {
protected:
    std::unique_ptr<BelegdatenIndex> index;
    std::unique_ptr<SerialQueue> queue;
    std::unique_ptr<StandardFieldRecordSaver> saver;
    std::string storeId;

    void SetUp() override {
        // Has to run first, because the lines below use the inherited model, settings, manager and
        // sync.
        OpenAIFixture::SetUp();
        // The program's hooks and client, which read the standard settings.
        SettingsStore::standard().set(SettingsKeys::provider, "ollama");
        SettingsStore::standard().set(SettingsKeys::ollamaURL, model.base());
        SettingsStore::standard().set(SettingsKeys::ollamaModel, "served-model");
        CoreBridge::install();
        // The one known type is "Invoice" with its own extraction prompt. The readers name exactly
        // this type, so renaming it here means changing them too.
        const std::vector<TagRule> types = {
            TagRule{"invoice", "Invoice", {"invoice"}, {}, std::string("Read vendor and total as JSON."), false}};
        // The rule goes into both settings stores because the consumers do not share one:
        // readFields passes the fixture's settings along, while Kurzbefehle::standard() is called
        // without any.
        TagRulesStore(settings).save(types);
        TagRulesStore(SettingsStore::standard()).save(types);
        index = std::make_unique<BelegdatenIndex>(settings);
        queue = std::make_unique<SerialQueue>("test.saving");
        // The saver is built from the index and a raw pointer to the queue, so both must live at
        // least as long as it does.
        saver = std::make_unique<StandardFieldRecordSaver>(*manager, *index, queue.get(), &sync);
        storeId = makeStore("Invoices");
    }
    void TearDown() override {
        // Saving work is finished before the saver goes, and the saver goes before the queue it
        // points to. The null check covers a SetUp that failed before the queue was made, since
        // GoogleTest still calls TearDown then.
        if (queue) queue->sync();
        settle();
        saver.reset();
        queue.reset();
        OpenAIFixture::TearDown();
    }

    // Wraps the content in a chat completion with a single choice. The content is itself JSON but
    // travels as a string, and the finish reason is set apart from it, so a complete object can
    // still be marked as cut off or filtered.
    void replyWith(const std::string& content, const std::string& reason) {
        model.setReply(FakeChatServer::json(
            200,
            J{{"model", "served-model"},
              {"choices", {{{"message", {{"role", "assistant"}, {"content", content}}}, {"finish_reason", reason}}}}}
                .dump()));
    }

    template <class F>
    auto onAWorker(F run) {
        // std::launch::async is needed: a deferred future would never report ready, and the loop
        // below would not end. This thread drains the main executor meanwhile, so work that run
        // waits for there can proceed. An exception thrown by run comes out of get().
        auto future = std::async(std::launch::async, std::move(run));
        while (future.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
            MainExecutor::shared().drain();
        return future.get();
    }

    static Reading ofRoute(const Response& response) {
        // Parsing without exceptions gives a discarded value for a body that is not JSON. It is no
        // object, so a failed answer then shows its raw body as the error.
        const J body = J::parse(response.body, nullptr, false);
        if (response.status != 200) return {std::nullopt, body.is_object() ? body.value("error", "") : response.body};
        return {body["extraction"], ""};
    }
    static Reading ofAnalysis(const J& body) {
        // Here a failed extraction is reported inside the analysis rather than by the status, so
        // the error key is looked at first. The marker for a missing extraction equals no expected
        // sentence, so it fails the test whether fields or an error were expected.
        if (body.contains("extractionError")) return {std::nullopt, body["extractionError"].get<std::string>()};
        if (!body.contains("extraction")) return {std::nullopt, "<no extraction>"};
        return {body["extraction"], ""};
    }

    Reading extractByType() {
        // Sends no prompt, only the type whose rule SetUp saved.
        return ofRoute(request("POST", "/extract", J{{"text", "Invoice 42"}, {"documentType", "Invoice"}}.dump()));
    }
    Reading extractByOwnPrompt() {
        return ofRoute(request("POST", "/extract",
                               J{{"text", "Invoice 42"}, {"prompt", "Vendor and total of {{DOKUMENTTEXT}}"}}.dump()));
    }
    Reading extractAsCSV() {
        const auto response = request("POST", "/extract",
                                      J{{"text", "Invoice 42"}, {"documentType", "Invoice"}, {"format", "csv"}}.dump());
        // Only a successful answer is CSV; a refusal is read as the JSON error of the other
        // routes.
        if (response.status != 200) return ofRoute(response);
        // A header and one row: the cells read back as the fields they hold.
        const auto cells = [](const std::string& line) {
            // Starting with one empty cell keeps empty fields in place: ",12" gives "" and "12",
            // so the null vendor still lines up with its header. Quotes are not understood, so a
            // kept value in the replies table must not contain a comma.
            std::vector<std::string> out(1);
            for (char c : line) {
                if (c == ',')
                    out.emplace_back();
                else
                    out.back().push_back(c);
            }
            return out;
        };
        const auto lineEnd = response.body.find('\n');
        const auto keys = cells(response.body.substr(0, lineEnd));
        // For "vendor,total", a newline, "Hansen Lighting,12" and a newline, lineEnd is 12 and the
        // next newline is at 31, so 31 - 12 - 1 = 18 characters are taken. Without a closing
        // newline the length becomes huge and substr stops at the end of the body.
        const auto values =
            cells(response.body.substr(lineEnd + 1, response.body.find('\n', lineEnd + 1) - lineEnd - 1));
        J fields = J::object();
        for (std::size_t i = 0; i < keys.size() && i < values.size(); ++i) {
            const J number = J::parse(values[i], nullptr, false);
            // CSV has no types, so they are rebuilt: an empty cell becomes null, "12" the number
            // 12, and "Hansen Lighting", which does not parse as JSON, stays text.
            fields[keys[i]] = values[i].empty() ? J() : number.is_number() ? number : J(values[i]);
        }
        return {fields, ""};
    }
    Reading process() {
        const Bytes pdf =
            makePdf({FixturePage{600, 80, 0, {FixtureText{"Invoice 42 of Hansen Lighting", 20, 20, 10}}}});
        const auto response = request("POST", "/process?documentType=Invoice", std::string(pdf.begin(), pdf.end()),
                                      "Content-Type: application/pdf\r\n");
        if (response.status != 200) return ofRoute(response);
        return ofAnalysis(J::parse(response.body));
    }
    Reading readFields() {
        // A new document for each reading, so a record stored for an earlier reply cannot be
        // mistaken for this one's.
        const std::string docId = addDocument(storeId, "invoice-42.pdf");
        KBDocument document;
        for (const auto& d : store.listDocuments(std::nullopt, std::nullopt))
            if (d.id == docId) document = d;
        // Set on the local copy that is handed to the reading, so that it matches the saved rule.
        document.kind = "Invoice";
        Belegdaten::ReadingServices services;
        services.manager = manager.get();
        services.saver = saver.get();
        services.settings = &settings;
        std::string error;
        onAWorker([&] {
            try {
                Belegdaten::auslesen(document, services);
            } catch (const std::exception& e) {
                // The exception is turned into text on the worker, so the store is still inspected
                // after a failure. A failed reading must give its sentence and also leave no
                // record.
                error = e.what();
            }
        });
        // The saver was given this queue, so the store is read only after the queue and the main
        // executor's work have been seen to.
        queue->sync();
        settle();
        // What the store holds afterwards, as the field table reads it.
        for (const auto& d : store.listDocuments(std::nullopt, std::nullopt))
            if (d.id == docId && d.belegJSON) {
                const auto record = Belegdatensatz::aus(d.belegJSON);
                // The error goes along with the fields: a reading that stored a record and also
                // threw fails the test's check for an empty error.
                if (record) return {record->felder(), error};
            }
        return {std::nullopt, error};
    }
    Reading shortcut() {
        auto standard = Kurzbefehle::standard();
        // Only the analysis is replaced; the extraction is the standard one, which is the part
        // under test.
        Kurzbefehle::Services services{std::make_shared<NamedAnalysis>(), LogManager::shared(), standard.extract};
        const Data pdf{'%', 'P', 'D', 'F'};
        const J body = onAWorker([&] {
            return Kurzbefehle::analysiere(pdf, std::string("application/pdf"), "invoice.pdf", std::nullopt, true,
                                           false, std::nullopt, services, nullptr);
        });
        return ofAnalysis(body);
    }
};

TEST_F(JudgedFieldsConsumersTest, EveryReadingOfFieldsHoldsOnlyJudgedValues) {
    // Taken from the error type itself, so rewording a sentence does not break the test, while a
    // consumer that words the failure differently does.
    const std::string refused = ModelReplyError::refusal().what();
    const std::string cut = ModelReplyError::cutOff().what();
    struct Reply {
        std::string name, content, reason;
        //! The fields written, or none when the reading fails with `error`.
        std::optional<J> fields;
        std::string error;
    };
    // Seven replies meet six consumers, 42 readings in all. The cut and the filtered reply carry
    // the same content as the good one, so only the finish reason can make them fail.
    const std::vector<Reply> replies = {
        // A field that declines is none, and leaves the reading's other fields.
        {"a refusal", R"({"vendor":"Lamentablemente, no puedo hacer eso.","total":12})", "stop",
         J{{"vendor", nullptr}, {"total", 12}}, ""},
        {"only a refusal", R"({"vendor":"Lamentablemente, no puedo hacer eso."})", "stop", std::nullopt, refused},
        {"a placeholder", R"({"vendor":"Untitled","total":12})", "stop", J{{"vendor", nullptr}, {"total", 12}}, ""},
        {"a day that does not exist", R"({"vendor":"Hansen Lighting","total":12,"date":"31.02.2024"})", "stop",
         J{{"vendor", "Hansen Lighting"}, {"total", 12}, {"date", nullptr}}, ""},
        {"a reply cut at its limit", R"({"vendor":"Hansen Lighting","total":12})", "length", std::nullopt, cut},
        {"a reply its filter stopped", R"({"vendor":"Hansen Lighting","total":12})", "content_filter", std::nullopt,
         refused},
        {"a good reply", R"({"vendor":"Hansen Lighting","total":12})", "stop",
         J{{"vendor", "Hansen Lighting"}, {"total", 12}}, ""},
    };
    const std::vector<std::pair<std::string, std::function<Reading()>>> consumers = {
        {"/extract with a document type's prompt", [&] { return extractByType(); }},
        {"/extract with the caller's prompt", [&] { return extractByOwnPrompt(); }},
        {"/extract as CSV", [&] { return extractAsCSV(); }},
        {"/process", [&] { return process(); }},
        {"Read Fields, the stored record", [&] { return readFields(); }},
        {"a shortcut's output", [&] { return shortcut(); }},
    };
    for (const auto& reply : replies) {
        for (const auto& [name, read] : consumers) {
            SCOPED_TRACE(name + ", " + reply.name);
            // Set before each reading, since the consumer asks the server while read() runs.
            replyWith(reply.content, reply.reason);
            const Reading reading = read();
            if (reply.fields) {
                // Fatal, because the loop below dereferences the fields.
                ASSERT_TRUE(reading.fields) << reading.error;
                // A missing key reads as null, so a consumer may either write a declined field as
                // null or leave it out. Keys beyond the expected ones are not compared.
                for (const auto& [key, value] : reply.fields->items())
                    EXPECT_EQ(reading.fields->value(key, J()), value) << key;
                EXPECT_EQ(reading.error, "");
            } else {
                // The dump is evaluated only when the check fails, which is just when there are
                // fields to dereference.
                EXPECT_FALSE(reading.fields) << reading.fields->dump();
                EXPECT_EQ(reading.error, reply.error);
            }
        }
    }
}

}  // namespace
}  // namespace kelvane
