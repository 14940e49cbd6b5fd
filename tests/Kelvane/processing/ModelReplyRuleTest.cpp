// One rule for every processing step that asks the model: a reply cut off at its length
// limit, a refusal or a failed request leaves the file as it was and says why.
#include "Kelvane/processing/DataAnalysis.h"
#include "Kelvane/processing/ImageNaming.h"
#include "Kelvane/processing/LooseFileProcessor.h"
#include "KelvaneCore/services/ModelReply.h"
#include "tests/Kelvane/processing/ProcessingFixture.h"
#include "tests/platform/pdf/fixtures/OcrFixtures.h"
#include "tests/support/BadModelReplies.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;
using std::string;
using testing::FakeChatServer;

struct Stop {
    string name;
    FakeChatServer::Reply reply;
    //! The sentence the step gives; empty: the client's own error sentence, whatever it is.
    string sentence;
};

FakeChatServer::Reply finished(const string& content, const string& reason) {
    nlohmann::json body = {
        {"model", "served-model"},
        {"choices", {{{"message", {{"role", "assistant"}, {"content", content}}}, {"finish_reason", reason}}}}};
    return FakeChatServer::json(200, body.dump());
}

std::vector<Stop> stops() {
    const string refused = ModelReplyError::refusal().what();
    return {
        {"length", finished(R"({"date":"2025-11-20","type":"Invoi)", "length"), ModelReplyError::cutOff().what()},
        {"length with a whole object", finished(R"({"date":"2025-11-20","type":"Invoice","details":"Ha"})", "length"),
         ModelReplyError::cutOff().what()},
        // The local engine stops a reply that goes round in a loop: what it wrote is no whole reply.
        {"repetition loop",
         finished(R"({"date":"2025-11-20","type":"Invoice","details":"Hansen Hansen Hansen Hansen"})",
                  "repetition loop"),
         ModelReplyError::repeating().what()},
        {"refusal", finished("I am sorry, I cannot help with that.", "stop"), ModelReplyError::refusal().what()},
        {"filter", finished(R"({"date":"2025-11-20","type":)", "content_filter"), ModelReplyError::refusal().what()},
        // A reply of JSON whose every part declines or is none fails the step as a plain
        // refusal does; one declined field beside real ones leaves them (judged each by itself).
        {"refusal as the details",
         finished(R"({"date":null,"type":null,"details":"I'm sorry, I can't help with that."})", "stop"), refused},
        {"500", FakeChatServer::json(500, R"({"error":{"message":"boom"}})"), ""},
        {"429", FakeChatServer::json(429, R"({"error":{"message":"slow down"}})"), ""},
    };
}

class ModelReplyRuleTest : public testing::ProcessingFixture {
protected:
    void SetUp() override {
        ProcessingFixture::SetUp();
        inbox = folder / "inbox";
        fs::create_directories(inbox);
        settings.set(SettingsKeys::sidecarFormat, string("json"));
    }
    std::vector<string> names() {
        std::vector<string> out;
        for (const auto& entry : fs::directory_iterator(inbox)) out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    fs::path inbox;
};

TEST_F(ModelReplyRuleTest, NoStepActsOnACutOffRefusedOrFailedReply) {
    const auto pdfBytes = testing::makePdf({testing::FixturePage{
        600, 60, 0, {testing::FixtureText{"Invoice 2025-11-20 from Hansen Lighting, total 120.00 EUR"}}}});
    const Data pdf(pdfBytes.begin(), pdfBytes.end());
    for (const auto& stop : stops()) {
        SCOPED_TRACE(stop.name);
        server.setReply(stop.reply);
        fs::remove_all(inbox);
        fs::create_directories(inbox);
        log.clear();

        // Document Processing and the watched inbox: a text file and a PDF keep their names,
        // get no sidecar, are not announced and count as failed, with the reason logged.
        testing::writeFile(inbox / "Lease.txt", "Lease agreement between Hansen and the tenant, 2025-01-15.");
        testing::writeFile(inbox / "Scan.pdf", string(pdfBytes.begin(), pdfBytes.end()));
        auto processor = makeProcessor();
        std::vector<DocumentProcessed> announced;
        processor->documentProcessed.connect([&](const DocumentProcessed& d) { announced.push_back(d); });
        processor->enqueue({inbox / "Lease.txt", inbox / "Scan.pdf"});
        ASSERT_TRUE(drainUntil([&] { return !processor->hasWorker() && processor->completedCount() == 2; }));
        EXPECT_EQ(names(), (std::vector<string>{"Lease.txt", "Scan.pdf"}));
        EXPECT_TRUE(announced.empty());
        EXPECT_EQ(processor->lastBatchFailed(), 2);
        for (const string file : {"Lease.txt", "Scan.pdf"}) {
            const string prefix = "Error with " + file + ": ";
            const auto lines = logLines();
            const auto line =
                std::find_if(lines.begin(), lines.end(), [&](const string& l) { return l.rfind(prefix, 0) == 0; });
            ASSERT_NE(line, lines.end()) << file;
            if (!stop.sentence.empty()) {
                EXPECT_EQ(*line, prefix + stop.sentence);
            }
        }

        // An image's name.
        RequestContext context;
        try {
            ImageNaming::requestImageName(modelServices(), context, "CAFE LUMEN total 4.20", std::nullopt, std::nullopt,
                                          {}, {});
            ADD_FAILURE() << "image named";
        } catch (const std::exception& error) {
            if (!stop.sentence.empty()) {
                EXPECT_EQ(string(error.what()), stop.sentence);
            }
        }

        // The API's analysis of data: text without a name or a type, and the reason.
        RequestContext apiContext;
        const PDFAnalysisResult result = DataAnalysis::analyzePDF(modelServices(), apiContext, pdf, std::nullopt);
        EXPECT_FALSE(result.filename);
        EXPECT_FALSE(result.documentType);
        EXPECT_TRUE(result.tags.empty());
        ASSERT_TRUE(result.modelNote);
        if (!stop.sentence.empty()) {
            EXPECT_EQ(*result.modelNote, stop.sentence);
        }
        processor.reset();
    }
}

// Every step that reads the model's date, type, details, name or descriptions, run over
// the same refusals and placeholders in several languages: the file keeps its name, no
// sidecar is written, nothing is named, and the reason is the step's sentence.
TEST_F(ModelReplyRuleTest, NoStepUsesARefusalOrPlaceholderInAnyLanguage) {
    const auto pdfBytes = testing::makePdf({testing::FixturePage{
        600, 60, 0, {testing::FixtureText{"Invoice 2025-11-20 from Hansen Lighting, total 120.00 EUR"}}}});
    const Data pdf(pdfBytes.begin(), pdfBytes.end());
    const string text = "Lease agreement between Hansen and the tenant, 2025-01-15.";
    struct Consumer {
        string name;
        //! Runs the step; returns the sentence it failed with, or none when it used the reply.
        std::function<std::optional<string>()> run;
    };
    const auto throughInbox = [&](const string& file, const string& bytes) -> std::optional<string> {
        fs::remove_all(this->inbox);
        fs::create_directories(this->inbox);
        testing::writeFile(this->inbox / file, bytes);
        auto processor = makeProcessor();
        processor->enqueue({this->inbox / file});
        EXPECT_TRUE(drainUntil([&] { return !processor->hasWorker() && processor->completedCount() == 1; }));
        processor.reset();
        if (names() != std::vector<string>{file}) return std::nullopt;
        const string prefix = "Error with " + file + ": ";
        for (const auto& line : logLines())
            if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
        return string("no error logged");
    };
    const auto thrown = [](const std::function<void()>& step) -> std::optional<string> {
        try {
            step();
        } catch (const std::exception& error) {
            return string(error.what());
        }
        return std::nullopt;
    };
    const std::vector<Consumer> consumers = {
        {"watched inbox, text file", [&] { return throughInbox("Lease.txt", text); }},
        {"watched inbox, PDF", [&] { return throughInbox("Scan.pdf", string(pdfBytes.begin(), pdfBytes.end())); }},
        {"rename proposal",
         [&] {
             RequestContext context;
             return thrown([&] { makeProcessor()->suggestFilename(context, text, "pdf"); });
         }},
        {"image name",
         [&] {
             RequestContext context;
             return thrown([&] {
                 ImageNaming::requestImageName(modelServices(), context, "CAFE LUMEN total 4.20", std::nullopt,
                                               std::nullopt, {}, {});
             });
         }},
        {"analysis of a PDF (the API, kelvane analyze)",
         [&]() -> std::optional<string> {
             RequestContext context;
             const PDFAnalysisResult result = DataAnalysis::analyzePDF(modelServices(), context, pdf, std::nullopt);
             EXPECT_TRUE(result.replyUnused || !result.modelNote);
             if (result.filename || result.documentType || !result.tags.empty()) return std::nullopt;
             return result.modelNote;
         }},
    };
    for (const auto& bad : testing::badReplyValues()) {
        SCOPED_TRACE(bad.name);
        // Every key any of these steps reads holds the bad value.
        nlohmann::json reply = nlohmann::json::object();
        for (const char* key : {"date", "type", "details", "filename", "description", "descriptionShort",
                                "descriptionLong", "documentType"})
            reply[key] = bad.value;
        server.setReply(finished(reply.dump(), "stop"));
        const string expected = bad.refusal ? ModelReplyError::refusal().what() : ModelReplyError::noValue().what();
        for (const auto& consumer : consumers) {
            SCOPED_TRACE(consumer.name);
            log.clear();
            EXPECT_EQ(consumer.run().value_or("used the reply"), expected);
        }
    }
    // A refusal in the name's one field, beside a real date and details, is no part of the name,
    // in any words; the other fields are used.
    std::vector<string> declining;
    for (const auto& bad : testing::badReplyValues())
        if (bad.refusal) declining.push_back(bad.value);
    for (const string words :
         {"Lamentablemente, no puedo hacer eso.", "Das kann ich leider nicht.",
          "As a large language model, I don't have access to the file.", "Non posso farlo, mi dispiace."})
        declining.push_back(words);
    for (const auto& value : declining) {
        SCOPED_TRACE(value);
        nlohmann::json beside = {{"date", "2025-01-15"},
                                 {"details", "Hansen lease"},
                                 {"description", "Lease between Hansen and the tenant"},
                                 {"descriptionShort", "Hansen lease"},
                                 {"descriptionLong", "Lease between Hansen and the tenant from 2025-01-15"}};
        for (const char* key : {"type", "filename", "documentType"}) beside[key] = value;
        server.setReply(finished(beside.dump(), "stop"));
        for (const auto& consumer : consumers) {
            SCOPED_TRACE(consumer.name);
            log.clear();
            EXPECT_EQ(consumer.run().value_or("used the reply"), "used the reply");
        }
    }
}

// A date the model gives in words, or a placeholder as the date, is no date: the name goes
// without one and says so in the log, the file is not failed.
TEST_F(ModelReplyRuleTest, ADateInWordsIsDroppedWithItsLogLine) {
    for (const string date : {"March 2024", "unknown", "None", "[OK]", "2024-13", "2024-02-30", "05.03.2024"}) {
        SCOPED_TRACE(date);
        fs::remove_all(inbox);
        fs::create_directories(inbox);
        log.clear();
        server.setReply(
            finished(nlohmann::json{{"date", date}, {"type", "Invoice"}, {"details", "Hansen"}}.dump(), "stop"));
        testing::writeFile(inbox / "in-d-none.txt", "Invoice of Hansen Lighting over 120.00 EUR, March 2024.");
        auto processor = makeProcessor();
        processor->enqueue({inbox / "in-d-none.txt"});
        ASSERT_TRUE(drainUntil([&] { return !processor->hasWorker() && processor->completedCount() == 1; }));
        EXPECT_EQ(processor->lastBatchFailed(), 0);
        EXPECT_EQ(names(), (std::vector<string>{"Invoice - Hansen.json", "Invoice - Hansen.txt"}));
        EXPECT_EQ(countLogged("No document date recognized \u2013 filename created without a date."), 1);
        processor.reset();
    }
}

// The gate itself: what each kind of field keeps, in several languages.
TEST(ModelReplyTest, TheGateKeepsAnswersAndDropsWhatIsNone) {
    const struct {
        string value;
        ReplyField field;
        std::optional<string> kept;
    } cases[] = {
        {"  Invoice ", ReplyField::name, "Invoice"},
        {"Rechnung", ReplyField::name, "Rechnung"},
        {"Hansen Lighting", ReplyField::name, "Hansen Lighting"},
        {"\u0421\u0447\u0451\u0442", ReplyField::name, "\u0421\u0447\u0451\u0442"},
        {"\u8acb\u6c42\u66f8", ReplyField::name, "\u8acb\u6c42\u66f8"},
        {"EU regulation notice", ReplyField::name, "EU regulation notice"},
        {"I have analysed the document", ReplyField::name, std::nullopt},
        {"Ich habe das Dokument gelesen", ReplyField::name, std::nullopt},
        {"As an AI, I think it is a letter", ReplyField::name, std::nullopt},
        {"Sorry for the late reply, the invoice is attached.", ReplyField::text,
         "Sorry for the late reply, the invoice is attached."},
        {"Unfortunately the supplier cannot deliver before May; letter of Hansen.", ReplyField::text,
         "Unfortunately the supplier cannot deliver before May; letter of Hansen."},
        {"Leider kann die Lieferung nicht vor Mai erfolgen.", ReplyField::text,
         "Leider kann die Lieferung nicht vor Mai erfolgen."},
        {"0", ReplyField::value, "0"},
        {"yes", ReplyField::value, "yes"},
        {"120.00", ReplyField::value, "120.00"},
        {"N/A.", ReplyField::value, std::nullopt},
        {"\"none\"", ReplyField::value, std::nullopt},
        {"(unbekannt)", ReplyField::value, std::nullopt},
        {"2024-03-05", ReplyField::date, "2024-03-05"},
        {" 2024-03 ", ReplyField::date, "2024-03"},
        {"2024", ReplyField::date, "2024"},
        {"March 2024", ReplyField::date, std::nullopt},
        {"2024-02-30", ReplyField::date, std::nullopt},
        {"2024-00", ReplyField::date, std::nullopt},
        {"null", ReplyField::date, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ModelReply::grounded(c.value, c.field, ReplyGround::none()), c.kept) << c.value;
    for (const auto& bad : testing::badReplyValues())
        for (const auto field : {ReplyField::date, ReplyField::name, ReplyField::text, ReplyField::value})
            EXPECT_EQ(ModelReply::grounded(bad.value, field, ReplyGround::none()), std::nullopt) << bad.name;

    // An echo: the instructions' own words, or the value's own key.
    const string instructions = "Return JSON with the date, the type and the details of the document.";
    EXPECT_EQ(ModelReply::grounded("the type and the details of the document", ReplyField::name, ReplyGround::none(),
                                   instructions),
              std::nullopt);
    EXPECT_EQ(ModelReply::grounded("details", ReplyField::name, ReplyGround::none(), instructions, "details"),
              std::nullopt);
    EXPECT_EQ(ModelReply::grounded("Invoice", ReplyField::name, ReplyGround::none(), "Types: Invoice, Lease", "type"),
              "Invoice");
}

TEST(ModelReplyTest, TellsCutOffRepliesAndRefusalsFromAnswers) {
    for (const string reason : {"length", "LENGTH", "max_tokens", "token limit", "token_Limit"})
        EXPECT_TRUE(ModelReply::hitLengthLimit(reason)) << reason;
    for (const string reason : {"stop", "end token", "repetition loop", "content_filter"})
        EXPECT_FALSE(ModelReply::hitLengthLimit(reason)) << reason;
    EXPECT_FALSE(ModelReply::hitLengthLimit(std::nullopt));
    // Not whole: marked cut off where an answer is shown, never used as the result of a step.
    for (const string reason : {"length", "repetition loop", "Repetition Loop", "content_filter"}) {
        EXPECT_TRUE(ModelReply::isCutOff(reason)) << reason;
        EXPECT_THROW(ModelReply::requireAnswer("The rent is 900 euros a month.", reason), ModelReplyError) << reason;
        CoreChatResult reply;
        reply.text = "Invoice";
        reply.stopReason = reason;
        EXPECT_THROW(ModelReply::requireUsable(reply), ModelReplyError) << reason;
    }
    for (const string reason : {"stop", "end token", "stop text"}) {
        EXPECT_FALSE(ModelReply::isCutOff(reason)) << reason;
        EXPECT_EQ(ModelReply::requireAnswer("The rent is 900 euros a month.", reason), "The rent is 900 euros a month.")
            << reason;
    }

    const struct {
        string text;
        bool refusal;
    } cases[] = {
        {"I am sorry, I cannot help with that.", true},
        {"  I'm sorry, but I can't assist with this request.\n", true},
        {"I\xE2\x80\x99m sorry, I can\xE2\x80\x99t help with that.", true},
        {"I cannot help with that.", true},
        {"Sorry, I am unable to do that.", true},
        {"I apologize, but I won't write that.", true},
        {"invoice, lease", false},
        {"[\"invoice\"]", false},
        {"Sorry for the late reply, the invoice is attached.", false},
        {"I cannot attend on Monday.", false},
        {"", false},
        // An answer that opens with an apology and goes on is an answer.
        {"I am sorry to hear that. " + string(400, 'x') + " I cannot help you further.", false},
    };
    for (const auto& c : cases) EXPECT_EQ(ModelReply::isRefusal(c.text), c.refusal) << c.text;
    EXPECT_TRUE(ModelReply::isRefusal("", string("content_filter")));
}

}  // namespace
}  // namespace kelvane
