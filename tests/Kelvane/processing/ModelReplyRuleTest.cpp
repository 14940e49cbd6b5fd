// One rule for every processing step that asks the model: a reply cut off at its length
// limit, a refusal or a failed request leaves the file as it was and says why.
#include "Kelvane/processing/DataAnalysis.h"
#include "Kelvane/processing/ImageNaming.h"
#include "Kelvane/processing/LooseFileProcessor.h"
#include "KelvaneCore/services/ModelReply.h"
#include "tests/Kelvane/processing/ProcessingFixture.h"
#include "tests/platform/pdf/fixtures/OcrFixtures.h"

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

// A reply in the asked form, every step's keys filled, whose text under `key` is `value`.
FakeChatServer::Reply withInside(const string& key, const nlohmann::json& value) {
    nlohmann::json reply = {{"date", "2025-11-20"},
                            {"type", "Invoice"},
                            {"details", "Hansen Lighting"},
                            {"filename", "2025-11-20 Hansen Lighting receipt"},
                            {"summary", "Invoice of Hansen Lighting over 120.00 EUR."},
                            {"documentType", "Invoice"},
                            {"attributes", {{"sender", "Hansen Lighting"}}},
                            {"fields", {{"Total", "120.00"}}},
                            {"tags", {"invoice", "lighting"}}};
    reply[key] = value;
    return finished(reply.dump(), "stop");
}

std::vector<Stop> stops() {
    const string refused = ModelReplyError::refusal().what();
    return {
        {"length", finished(R"({"date":"2025-11-20","type":"Invoi)", "length"), ModelReplyError::cutOff().what()},
        {"length with a whole object", finished(R"({"date":"2025-11-20","type":"Invoice","details":"Ha"})", "length"),
         ModelReplyError::cutOff().what()},
        {"refusal", finished("I am sorry, I cannot help with that.", "stop"), ModelReplyError::refusal().what()},
        {"filter", finished(R"({"date":"2025-11-20","type":)", "content_filter"), ModelReplyError::refusal().what()},
        // A refusal inside the JSON fails the step as a plain one does.
        {"refusal as the details",
         finished(R"({"date":null,"type":null,"details":"I'm sorry, I can't help with that."})", "stop"), refused},
        {"refusal as the type", withInside("type", "I am sorry, but I cannot help with that."), refused},
        {"refusal as the date", withInside("date", "I cannot help with that."), refused},
        {"refusal as the name", withInside("filename", "I\u2019m sorry, I can\u2019t help with that."), refused},
        {"refusal as the summary", withInside("summary", "I am sorry, but I cannot help with that."), refused},
        {"refusal as the document type", withInside("documentType", "Sorry, I am unable to do that."), refused},
        {"refusal as the tags", withInside("tags", {"sorry", "cannot help"}), refused},
        {"refusal as a field value", withInside("fields", {{"Total", "I cannot assist with this request."}}), refused},
        {"refusal as an attribute", withInside("attributes", {{"sender", "I won't help with that."}}), refused},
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

TEST(ModelReplyTest, TellsCutOffRepliesAndRefusalsFromAnswers) {
    for (const string reason : {"length", "LENGTH", "max_tokens", "token limit", "token_Limit"})
        EXPECT_TRUE(ModelReply::hitLengthLimit(reason)) << reason;
    for (const string reason : {"stop", "end token", "repetition loop", "content_filter"})
        EXPECT_FALSE(ModelReply::hitLengthLimit(reason)) << reason;
    EXPECT_FALSE(ModelReply::hitLengthLimit(std::nullopt));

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
