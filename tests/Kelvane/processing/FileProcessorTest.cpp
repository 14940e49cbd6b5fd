#include "Kelvane/processing/FileProcessor.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kelvane {
namespace {

class NamedProcessor : public FileProcessor {
public:
    void enqueue(const std::vector<std::filesystem::path>& urls) override { queued = urls; }
    std::string suggestFilename(RequestContext&, const std::string&, const std::string& ext) override {
        return "named." + ext;
    }
    std::string buildFilename(const LLMDocumentInfo& info, const std::string& ext) const override {
        return JudgedValue::textOr(info.type, "Document") + "." + ext;
    }
    LLMDocumentInfo requestDocumentInfo(RequestContext&, const std::string&) override {
        return LLMDocumentInfo::judged({}, "Invoice", {}, ReplyGround::none());
    }
    std::vector<std::filesystem::path> queued;
};

TEST(FileProcessorTest, StandInRefusesEveryNamingCallUntilAProcessorIsInstalled) {
    RequestContext context;
    // The calls return different types, so each is wrapped in a function that drops its result,
    // and one loop can check them all for the same error.
    const std::vector<std::pair<std::string, std::function<void(FileProcessor&)>>> calls = {
        {"suggestFilename", [&](FileProcessor& p) { p.suggestFilename(context, "A text", "pdf"); }},
        {"buildFilename",
         [](FileProcessor& p) {
             p.buildFilename(LLMDocumentInfo::judged("2024-01-02", "Invoice", {}, ReplyGround::none()), "pdf");
         }},
        {"requestDocumentInfo", [&](FileProcessor& p) { p.requestDocumentInfo(context, "A text"); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        try {
            call(*FileProcessor::shared());
            ADD_FAILURE() << "the stand-in answered";
        } catch (const FileProcessorError& error) {
            EXPECT_EQ(error.kind(), FileProcessorError::Case::namingUnavailable);
            EXPECT_STREQ(error.what(), "Naming documents is not available in this version.");
        }
    }
    EXPECT_NO_THROW(FileProcessor::shared()->enqueue({"/tmp/a.pdf"}));

    // The test keeps its own pointer so that it can read queued after the call has gone through
    // shared().
    auto named = std::make_shared<NamedProcessor>();
    FileProcessor::install(named);
    EXPECT_EQ(FileProcessor::shared()->suggestFilename(context, "A text", "pdf"), "named.pdf");
    EXPECT_EQ(
        FileProcessor::shared()->buildFilename(LLMDocumentInfo::judged({}, "Invoice", {}, ReplyGround::none()), "pdf"),
        "Invoice.pdf");
    EXPECT_EQ(FileProcessor::shared()->requestDocumentInfo(context, "A text").type, "Invoice");
    FileProcessor::shared()->enqueue({"/tmp/a.pdf"});
    EXPECT_EQ(named->queued, std::vector<std::filesystem::path>{"/tmp/a.pdf"});

    // The installed processor is shared state that would outlast this test, so it is taken out
    // again. The call below then fails as it did at the start.
    FileProcessor::install(nullptr);
    EXPECT_THROW(FileProcessor::shared()->buildFilename({}, "pdf"), FileProcessorError);
}

}  // namespace
}  // namespace kelvane
