/*
 * Runs single pictures through LooseFileProcessor::process against a scripted chat server and
 * checks what the model was sent, what was logged and what became of the file. A test puts a
 * picture in the inbox, sets its options and calls process, which works on a second thread while
 * the test thread drains the main executor. Announcements gather in one list, and the bodies the
 * server received are parsed afterwards to see whether a picture or text went out. Settings and
 * replies have to be in place before the call, because the requests are made during it.
 */
#include "Kelvane/processing/LooseFileProcessor.h"

#include "content/defaults/TagRulesStore.h"
#include "platform/fs/FileTags.h"
#include "platform/image/ImageBands.h"
#include "tests/Kelvane/processing/ProcessingFixture.h"
#include "tests/platform/pdf/fixtures/OcrFixtures.h"

#include <atomic>
#include <thread>

namespace kelvane {
namespace {

namespace fs = std::filesystem;
using std::string;
using testing::FixtureText;
using testing::readFile;
using testing::writeFile;

const string neitherTextNorImage =
    "Neither text nor image data available – file left unchanged. Tip: enable multimodal mode in Settings.";

class ImageProcessingTest : public testing::ProcessingFixture {
protected:
    // The base comes first because the folder, the server and the settings used below belong to
    // it.
    void SetUp() override {
        ProcessingFixture::SetUp();
        inbox = folder / "inbox";
        fs::create_directories(inbox);
        // Read as a naming answer and as a document-information answer alike.
        server.setReply(answer(R"({"filename":"Bakery_Receipt","description":"A receipt.","type":"Invoice"})"));
        processor = makeProcessor();
        processor->documentProcessed.connect([this](const DocumentProcessed& d) { announced.push_back(d); });
    }
    // The processor goes before the base takes down what it was made from; its slot also writes
    // into this fixture.
    void TearDown() override {
        processor.reset();
        ProcessingFixture::TearDown();
    }
    // Built from an iterator pair, so zero bytes inside the picture do not end the string early.
    void writeBytes(const fs::path& file, const testing::Bytes& bytes) {
        writeFile(file, string(bytes.begin(), bytes.end()));
    }
    //! A photo of plain colour: nothing for the recogniser to read.
    fs::path blankPhoto(const string& name) {
        // Three bytes a pixel: 64 * 48 * 3 = 9216 bytes of the same value, an even grey.
        const testing::Bytes rgb(64 * 48 * 3, 180);
        writeBytes(inbox / name, *platform::ImageBands::pngFromRGB(rgb, 64, 48));
        return inbox / name;
    }
    // The bytes are PNG whatever extension the name carries, so a test can vary the spelling of
    // the extension alone.
    fs::path textPhoto(const string& name) {
        writeBytes(inbox / name, testing::pngBytes(testing::renderedText({FixtureText{"TOTAL 12.50"}})));
        return inbox / name;
    }
    // True for every outcome but failed, so a file left unchanged gives true as well; look at
    // announced to tell it from a renamed one.
    bool process(const fs::path& file) {
        RequestContext context;
        // Atomic because the worker sets it while this thread polls it. The plain ok needs no such
        // care: it is read after the join.
        std::atomic<bool> done = false;
        bool ok = false;
        std::thread worker([&] {
            ok = processor->process(file, context) != LooseFileProcessor::Outcome::failed;
            done = true;
        });
        // The announcement comes back on the main executor.
        const bool finished = drainUntil([&] { return done.load(); });
        // The worker holds context, ok and done by reference, so it must have ended before they go
        // out of scope, even when the draining gave up first.
        worker.join();
        EXPECT_TRUE(finished);
        return ok;
    }
    // A file without tags may read as no value or as an empty list; both count as untagged.
    static bool untagged(const fs::path& file) {
        const auto tags = platform::FileTags::read(file);
        return !tags || tags->empty();
    }
    // A picture is a part of a user message whose type is not "text"; a user message whose content
    // is a plain string holds none. The index is checked by at(), which throws when fewer requests
    // were made, so tests assert the number of requests first.
    bool requestCarriedImage(std::size_t index) {
        const auto body = nlohmann::json::parse(server.requests().at(index).body);
        for (const auto& message : body["messages"])
            if (message["role"] == "user" && message["content"].is_array())
                for (const auto& part : message["content"])
                    if (part.value("type", "") != "text") return true;
        return false;
    }
    // Handles both shapes of a user message: a plain string, or a list of parts, of which the
    // first text part is returned. Empty when no user message holds text.
    string userTextOf(std::size_t index) {
        const auto body = nlohmann::json::parse(server.requests().at(index).body);
        for (const auto& message : body["messages"]) {
            if (message["role"] != "user") continue;
            if (message["content"].is_string()) return message["content"];
            for (const auto& part : message["content"])
                if (part.value("type", "") == "text") return part["text"];
        }
        return {};
    }

    fs::path inbox;
    std::shared_ptr<LooseFileProcessor> processor;
    std::vector<DocumentProcessed> announced;
};

// Leaving a picture alone is no failure: process gives true although nothing is renamed, announced
// or asked.
TEST_F(ImageProcessingTest, APictureWithoutTextAndWithoutMultimodalModeIsLeftAlone) {
    const fs::path photo = blankPhoto("holiday.png");
    EXPECT_TRUE(process(photo));
    EXPECT_EQ(countLogged("No text recognized in the image."), 1);
    EXPECT_EQ(countLogged(neitherTextNorImage), 1);
    EXPECT_TRUE(fs::exists(photo));
    EXPECT_TRUE(announced.empty());
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ImageProcessingTest, MultimodalModeNamesAPictureWithoutTextFromThePictureAlone) {
    // With this on, a picture without recognised text is still worth a request; the test above
    // shows the same picture left alone without it.
    settings.set(SettingsKeys::sendImageToLLM, true);
    const fs::path photo = blankPhoto("IMG_0001.PNG");
    ASSERT_TRUE(process(photo));
    EXPECT_EQ(countLogged("Image is being sent to the LLM as Base64 (multimodal mode)."), 1);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(requestCarriedImage(0));
    // The heading for recognised text must be missing too, not just its content, as nothing was
    // recognised.
    EXPECT_EQ(userTextOf(0).find("OCR-recognized text"), string::npos);
    // The incoming extension, lower-cased; no sidecar format, so nothing more is asked.
    ASSERT_EQ(announced.size(), 1u);
    // The reply names Bakery_Receipt and the file came as .PNG, so it ends as Bakery_Receipt.png;
    // the last value is the absent sidecar.
    EXPECT_EQ(announced[0], (DocumentProcessed{photo, inbox / "Bakery_Receipt.png", std::nullopt}));
    EXPECT_TRUE(untagged(inbox / "Bakery_Receipt.png"));
}

// Descriptions without a usable file name name no file: the picture keeps its own.
TEST_F(ImageProcessingTest, APictureWhoseNameIsNoValueKeepsItsOwnName) {
    server.setReply(answer(R"({"filename":"N/A","descriptionShort":"A receipt.","description":"A receipt."})"));
    // The picture has readable text, so the model is asked and the failure comes from its answer,
    // not from a lack of content.
    const fs::path photo = textPhoto("scan.png");
    EXPECT_FALSE(process(photo));
    EXPECT_TRUE(fs::exists(photo));
    EXPECT_TRUE(announced.empty());
}

TEST_F(ImageProcessingTest, RecognisedTextAloneNamesThePictureWithoutTags) {
    // The rule fits the type "Invoice" of the prepared reply and carries the tag Finance, so the
    // untagged check at the end would fail if pictures were tagged.
    TagRulesStore(settings).save({TagRule{"invoice", "Invoice", {"invoice"}, {"Finance"}, std::nullopt, false}});
    const fs::path photo = textPhoto("scan.PNG");
    ASSERT_TRUE(process(photo));
    ASSERT_EQ(server.requests().size(), 1u);
    // Multimodal mode is not switched on here, so the request holds the recognised text and no
    // picture.
    EXPECT_FALSE(requestCarriedImage(0));
    EXPECT_NE(userTextOf(0).find("OCR-recognized text on the image:\nTOTAL 12.50"), string::npos);
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced[0].renamed, inbox / "Bakery_Receipt.png");
    // Images never get file manager tags, even when their text names a tagged type.
    EXPECT_TRUE(untagged(inbox / "Bakery_Receipt.png"));
}

TEST_F(ImageProcessingTest, TheOnDeviceModelGetsNoPictureAndNothingIsSaidAboutIt) {
    // Switched on so that the missing log lines below are owed to the provider and not to the
    // setting.
    settings.set(SettingsKeys::sendImageToLLM, true);
    settings.set(SettingsKeys::provider, string("appleIntelligence"));
    const fs::path photo = textPhoto("scan.png");
    // The on-device model is never available here: the naming request fails the file.
    EXPECT_FALSE(process(photo));
    // Neither the notice of sending nor the one of a failed conversion may appear, since no copy
    // of the picture is meant to be made for this model.
    for (const auto& line : logLines()) {
        EXPECT_EQ(line.find("Image is being sent"), string::npos) << line;
        EXPECT_EQ(line.find("could not be converted"), string::npos) << line;
    }
    EXPECT_TRUE(fs::exists(photo));
    EXPECT_TRUE(announced.empty());
}

TEST_F(ImageProcessingTest, AHeicInCapitalsIsRenamedWithALowerCaseExtension) {
    // Writing the test photo needs an encoder that not every libheif has; the test is skipped
    // there instead of failing.
    if (!testing::canWriteHeic()) GTEST_SKIP() << "this libheif has no HEVC encoder to write the photo";
    writeBytes(inbox / "PHOTO.HEIC", testing::heicBytes(testing::renderedText({FixtureText{"TOTAL 12.50"}})));
    ASSERT_TRUE(process(inbox / "PHOTO.HEIC"));
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced[0].renamed, inbox / "Bakery_Receipt.heic");
}

TEST_F(ImageProcessingTest, ASidecarCarriesTypeCodesAndMetadataReadAtTheNewPlace) {
    settings.set(SettingsKeys::sidecarFormat, string("json"));
    TagRulesStore(settings).save({TagRule{"invoice", "Invoice", {"invoice"}, {"Finance"}, std::nullopt, false},
                                  TagRule{"other", "Other", {}, {"Unsorted"}, std::nullopt, true}});
    // What one picture is expected to cost in requests and to leave in its sidecar.
    struct Case {
        const char* name;
        bool withText;
        std::size_t requests;  // naming, then the document information only with text
        std::optional<string> type;
        std::vector<string> tags;
    };
    // With text the type is Invoice and the first rule's tag applies. Without text no type is
    // asked for, so the tag comes from the second rule, the one whose last value is true.
    const Case cases[] = {{"with text", true, 2, "Invoice", {"Finance"}},
                          {"without text", false, 1, std::nullopt, {"Unsorted"}}};
    settings.set(SettingsKeys::sendImageToLLM, true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        announced.clear();
        // The server keeps its requests over both rounds, so the difference is what this picture
        // caused.
        const std::size_t before = server.requests().size();
        // Emptied so that the names are free again; a Bakery_Receipt.png left from the first round
        // would push the second picture to a numbered name.
        fs::remove_all(inbox);
        fs::create_directories(inbox);
        const fs::path photo = c.withText ? textPhoto("in.png") : blankPhoto("in.png");
        ASSERT_TRUE(process(photo));
        EXPECT_EQ(server.requests().size() - before, c.requests);
        ASSERT_EQ(announced.size(), 1u);
        // Asserted, because the next line opens this very file.
        ASSERT_EQ(announced[0].sidecar, inbox / "Bakery_Receipt.json");
        const auto sidecar = nlohmann::json::parse(readFile(inbox / "Bakery_Receipt.json"));
        EXPECT_EQ(sidecar["filename"], "Bakery_Receipt.png");
        if (c.type)
            EXPECT_EQ(sidecar["documentType"], *c.type);
        else
            EXPECT_FALSE(sidecar.contains("documentType") && !sidecar["documentType"].is_null());
        EXPECT_EQ(sidecar["tags"], nlohmann::json(c.tags));
        EXPECT_EQ(sidecar["imageMetadata"]["pixelWidth"].is_number(), true) << sidecar.dump();
    }
}

}  // namespace
}  // namespace kelvane
