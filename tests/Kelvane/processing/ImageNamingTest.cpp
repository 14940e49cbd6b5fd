/*
 * Checks how a model is asked to name an image and how its reply becomes a name, descriptions and
 * a document type. The path runs from the prompt and the list of expected keys, through one
 * request with the picture, to the cleaning of the values that come back. If that request fails
 * and there is recognized text, a second request goes out without the picture. The tests of the
 * prompt and of name cleaning call plain functions, the shape tests talk to the fixture's server,
 * and the rest use a scripted local model that notes whether each call carried a picture.
 */
#include "Kelvane/processing/ImageNaming.h"

#include "Kelvane/localmodels/MLXClientError.h"
#include "KelvaneCore/services/LLMError.h"
#include "KelvaneCore/services/ModelReply.h"
#include "tests/Kelvane/processing/ProcessingFixture.h"
#include "tests/Kelvane/processing/ScriptedLocalModel.h"

namespace kelvane {
namespace {

using std::string;

// Both prompt shapes start with this text, and it is compared byte for byte, so a change to the
// wording in the code has to be repeated here.
const string instruction =
    "Create a suitable, short and concise filename for this image (2 to 5 words, joined with underscores, NO file "
    "extension), e.g. \"Receipt_Supermarket\" or \"Vacation_Photo_Beach\". Respond exclusively in JSON format: "
    "{\"filename\": \"...\"}";

// Without a description prompt the model is asked for three descriptions; with one, the trimmed
// question takes their place and a single "description" is expected. Types, recognized text and
// camera metadata that are empty leave no trace, neither a heading nor a key in the JSON example.
TEST(ImageNamingPrompt, TheTwoShapesComeOutByteForByte) {
    EXPECT_EQ(ImageNaming::prompt("TOTAL 12.50", std::nullopt, {}, {"Invoice", "Receipt"}),
              instruction +
                  "\nAlso describe what can be seen in the image, three times: \"descriptionShort\" in one sentence "
                  "(suitable as alt text), \"description\" in two to three sentences, \"descriptionLong\" in detail "
                  "in one paragraph.\nAlso decide which of these document types fits the image and put its name into "
                  "\"documentType\" – or null if none fits: Invoice, Receipt\nAnswer as JSON: {\"filename\": \"…\", "
                  "\"descriptionShort\": \"…\", \"description\": \"…\", \"descriptionLong\": \"…\", "
                  "\"documentType\": \"…\"}\n\nOCR-recognized text on the image:\nTOTAL 12.50");
    EXPECT_EQ(ImageNaming::prompt("", string("\n  What colour is the car?  \n"), {"Camera: X100", "ISO 200"}, {}),
              instruction +
                  "\nWhat colour is the car?\nAnswer as JSON: {\"filename\": \"…\", \"description\": \"…\"}\n\n"
                  "Camera metadata of the image:\nCamera: X100\nISO 200");
    // A description prompt of white space only asks for the three descriptions.
    EXPECT_NE(ImageNaming::prompt("", string(" \n "), {}, {}).find("\"descriptionLong\": \"…\"}"), string::npos);
}

TEST(ImageNamingPrompt, TheRecognisedTextIsCutToItsFirst3000Characters) {
    string text;
    // The first 3000 characters take 2 bytes each in UTF-8 and the rest are "x". A cut by bytes
    // would keep only 1500 of them, and a cut that came too late would show an "x".
    for (int i = 0; i < 5000; ++i) text += i < 3000 ? "ä" : "x";
    const string prompt = ImageNaming::prompt(text, std::nullopt, {}, {});
    const string block = "OCR-recognized text on the image:\n";
    const auto at = prompt.find(block);
    ASSERT_NE(at, string::npos);
    // Compares everything up to the end of the prompt, which also shows that nothing follows the
    // recognized text. 3000 characters of 2 bytes are 6000 bytes.
    EXPECT_EQ(prompt.substr(at + block.size()), text.substr(0, 3000 * 2));
}

TEST(ImageNamingName, ExtensionsAreStrippedInTheirOrderAndNamesCleaned) {
    // Noon UTC: the same day in every time zone a test machine has.
    const auto noon = std::chrono::sys_days{std::chrono::year{2024} / 5 / 3} + std::chrono::hours{12};
    // Each known extension gets one turn, in a fixed order and whatever its case. For
    // "Scan.pdf.jpeg", .jpeg goes first and then .pdf. For "Scan.jpeg.pdf", the turn of .jpeg
    // passes while .pdf is still at the end, so only .pdf goes. An unknown extension such as .txt
    // stays. A name with nothing usable becomes "Image_" and the day of the time passed in.
    const struct {
        string model, expected;
    } cases[] = {
        {"Beach_Sunset.JPG", "Beach_Sunset"},
        {"Receipt/Bakery: May", "Receipt-Bakery- May"},
        {"...", "Image_2024-05-03"},
        {"", "Image_2024-05-03"},
        {"Scan.pdf.jpeg", "Scan"},
        {"Scan.jpeg.pdf", "Scan.jpeg"},
        {"Photo.heic.png", "Photo"},
        {"Chart.gif.gif", "Chart.gif"},  // each extension once
        {"Notes.txt", "Notes.txt"},
    };
    for (const auto& c : cases) EXPECT_EQ(ImageNaming::cleanedName(c.model, noon), c.expected) << c.model;
}

// A model server is asked for the keys the prompt names, each of which may be none.
class ImageNamingShapeTest : public testing::ProcessingFixture {};

TEST_F(ImageNamingShapeTest, TheServerIsAskedForTheKeysThePromptNames) {
    // A description prompt of white space only counts as none, so the third case expects the same
    // descriptions as the first.
    const struct {
        std::optional<string> descriptionPrompt;
        std::vector<string> types;
        std::vector<string> keys;
    } cases[] = {
        {std::nullopt, {}, {"filename", "descriptionShort", "description", "descriptionLong"}},
        {string("What colour is the car?"), {"Invoice"}, {"filename", "description", "documentType"}},
        {string(" \n "),
         {"Invoice"},
         {"filename", "descriptionShort", "description", "descriptionLong", "documentType"}},
    };
    // One reply serves all cases. It has no "descriptionShort" or "descriptionLong", so the
    // absence of these keys must not make a reply unusable.
    server.setReply(answer(R"({"filename":"Red_Car","description":null,"documentType":null})"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys.size());
        RequestContext context;
        const Bildbenennung named =
            ImageNaming::requestImageName(modelServices(), context, "", std::nullopt, c.descriptionPrompt, {}, c.types);
        EXPECT_EQ(named.name, "Red_Car");
        EXPECT_EQ(named.beschreibung, std::nullopt);
        const auto body = nlohmann::json::parse(server.requests().back().body);
        // JSON arrays compare in order, so the keys must also come in the order of the table. The
        // schema, replyKeys and the prompt are checked against the same list, because a key named
        // in one and not in the others would ask the model for two different things.
        EXPECT_EQ(body["response_format"]["json_schema"]["schema"]["required"], nlohmann::json(c.keys));
        EXPECT_EQ(ImageNaming::replyKeys(c.descriptionPrompt, c.types), c.keys);
        const string prompt = ImageNaming::prompt("", c.descriptionPrompt, {}, c.types);
        for (const auto& key : c.keys) EXPECT_NE(prompt.find("\"" + key + "\": \"…\""), string::npos) << key;
    }
}

// A file name that is no value leaves the fallback name and spares the descriptions and the
// type; a reply with no usable value at all is no answer.
TEST_F(ImageNamingShapeTest, ANameThatIsNoValueKeepsTheOtherValues) {
    // The tail of a JSON object, without an opening brace: the cases put the brace and the file
    // name in front of it.
    const string described =
        R"("descriptionShort":"A white page.","description":"White.","descriptionLong":"All white.",)"
        R"("documentType":"Photo"})";
    // ".", "N/A", "?", "-" and an empty text all count as no value. With such a file name and good
    // descriptions, the result carries the fallback name and says that the model didn't name the
    // image. In the last case no key holds a value, so an error is expected in place of a result.
    const struct {
        string reply;
        bool namedByModel;
        string name;
        bool described;
    } cases[] = {
        {R"({"filename":".",)" + described, false, ImageNaming::cleanedName(""), true},
        {R"({"filename":"N/A",)" + described, false, ImageNaming::cleanedName(""), true},
        {R"({"filename":"White_Page",)" + described, true, "White_Page", true},
        {R"({"filename":"?","descriptionShort":"N/A","description":"","descriptionLong":null,"documentType":"-"})",
         false, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        server.setReply(answer(c.reply));
        RequestContext context;
        try {
            const Bildbenennung named =
                ImageNaming::requestImageName(modelServices(), context, "", std::nullopt, std::nullopt, {}, {"Photo"});
            // Fails if the reply without any value came back as a result instead of an error.
            EXPECT_TRUE(c.described);
            // The plain description stands before the short one in this type, while the JSON above
            // has them the other way round.
            EXPECT_EQ(named, (Bildbenennung{c.name, string("White."), string("A white page."), string("All white."),
                                            string("Photo"), std::nullopt, c.namedByModel}));
        } catch (const ModelReplyError& error) {
            EXPECT_FALSE(c.described) << error.what();
            EXPECT_EQ(error.kind(), ModelReplyError::Case::noValue);
        }
    }
}

using testing::ScriptedLocalModel;

// Runs the naming against a scripted model in place of a server. The settings choose the local
// provider and say that its model can see pictures, so that a picture is sent at all.
class ImageNamingTest : public testing::ProcessingFixture {
protected:
    void SetUp() override {
        // The base class sets up first, so the settings below are written on top of what it
        // prepares.
        ProcessingFixture::SetUp();
        settings.set(SettingsKeys::provider, string("localMLX"));
        settings.set(SettingsKeys::mlxModelSource, string("local"));
        settings.set(SettingsKeys::mlxModelIsVision, true);
    }
    // Leaves out description prompt, metadata and types, so that a test varies only the text and
    // the picture. Each call gets a fresh request context.
    Bildbenennung name(const string& ocrText, const std::optional<Data>& image) {
        RequestContext context;
        return ImageNaming::requestImageName({settings, log, localClient}, context, ocrText, image, std::nullopt, {},
                                             {});
    }

    // Must be declared before localClient, which is handed this object when it is built.
    ScriptedLocalModel scripted;
    LLMClient localClient{LLMClient::Services{settings, log, debugLog, scripted, sampler,
                                              FoundationModelsClient::shared(), CloudHosts::standard()}};
    // Only whether a picture goes along with a call is checked, not what it shows.
    const Data picture = Data{0xFF, 0xD8, 0xFF, 0xD9};
};

TEST_F(ImageNamingTest, AnswersAreCleanedOfEmptyAndNullTexts) {
    // The JSON is picked out of the words around it. The word null written as text, in either case
    // and with spaces around it, counts as no value just like an empty text. The unknown key
    // "extra" is ignored, although it holds a number.
    scripted.script(
        {string(R"(Here: {"filename":"Beach_Sunset.JPG","description":" null ","descriptionShort":"  A beach. ",)"
                R"("descriptionLong":"","documentType":"NULL","extra":5} done)")});
    const Bildbenennung result = name("", picture);
    EXPECT_EQ(result, (Bildbenennung{"Beach_Sunset", std::nullopt, string("A beach."), std::nullopt, std::nullopt,
                                     std::nullopt}));
}

TEST_F(ImageNamingTest, RetriesWithoutThePictureOnlyWhenTheTextCanStandIn) {
    const string good = R"({"filename":"Receipt"})";
    const string malformed = "I cannot say.";
    // This error comes from the model's side after it has been asked, unlike the refusal by the
    // settings in the last test.
    const MLXClientError refused = MLXClientError::modelCannotProcessImages("local-model", std::nullopt);
    const string retryLine = "Response with image was malformed – retrying with OCR text only.";
    struct Case {
        const char* name;
        std::vector<ScriptedLocalModel::Step> steps;
        string ocrText;
        std::vector<bool> withImage;  // per call
        bool throws;
        bool noted;
        int retryLines;
    };
    // withImage has one entry per call, so {true, false} means a second request without the
    // picture and {true} means none, with the second step left unused. A malformed reply writes
    // the retry line to the log. A refused picture writes the refusal instead and attaches it to
    // the result as a note. After a second failure there is no third try.
    const std::vector<Case> cases = {
        {"malformed with picture and text", {malformed, good}, "TOTAL", {true, false}, false, false, 1},
        {"malformed without text", {malformed, good}, "", {true}, true, false, 0},
        {"picture refused, text to fall back on", {refused, good}, "TOTAL", {true, false}, false, true, 0},
        {"picture refused, no text", {refused, good}, "", {true}, true, false, 0},
        {"malformed again after the retry", {malformed, malformed}, "TOTAL", {true, false}, true, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The log keeps the lines of earlier cases, so both counts are taken as differences.
        const int before = countLogged(retryLine);
        const int notesBefore = countLogged(refused.what());
        scripted.script(c.steps);
        std::optional<Bildbenennung> result;
        // An error leaves result empty, and that is all this test needs to know; which error
        // arrives is checked in the tests below.
        try {
            result = name(c.ocrText, picture);
        } catch (const std::exception&) {
        }
        EXPECT_EQ(!result, c.throws);
        // The whole list is compared, so script must begin a new record each time it is called.
        EXPECT_EQ(scripted.withImage, c.withImage);
        EXPECT_EQ(countLogged(retryLine) - before, c.retryLines);
        if (result) {
            EXPECT_EQ(result->name, "Receipt");
            EXPECT_EQ(result->hinweis.has_value(), c.noted);
            if (c.noted) {
                // The note carries the exact text of the refusal, and the same text is logged
                // once, so the user and the log tell the same story.
                EXPECT_EQ(*result->hinweis, refused.what());
                EXPECT_EQ(countLogged(refused.what()) - notesBefore, 1);
            }
        }
    }
}

// JSON without a file name is read, not unreadable: the error names the key it lacked, and
// with a picture and a text to fall back on the model is asked again without the picture.
TEST_F(ImageNamingTest, JSONWithoutAFileNameSaysWhatItLacked) {
    const string lacked =
        "The model's reply lacked the key \u201Cfilename\u201D that was asked for, so it was not used.";
    // A file name of null counts as a missing key, even with a good description beside it. That
    // differs from a text such as "N/A", which is read as a bad name and replaced by the fallback.
    const struct {
        const char* name;
        string reply;
        string ocrText;
        std::vector<bool> withImage;
    } cases[] = {
        {"another prompt's keys", R"({"summary":"A beach at dusk.","documentType":"Photo"})", "", {true}},
        {"a null file name", R"({"filename":null,"description":"A beach."})", "", {true}},
        {"after the retry without the picture", R"({"title":"Beach"})", "TOTAL", {true, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The reply is given twice so that a retry would find one. With an empty recognized text
        // only the first is used.
        scripted.script({c.reply, c.reply});
        try {
            name(c.ocrText, picture);
            FAIL() << "named";
        } catch (const ModelReplyError& error) {
            EXPECT_EQ(error.kind(), ModelReplyError::Case::lacksKeys);
            EXPECT_EQ(string(error.what()), lacked);
        }
        // Checked after the error was caught, to show that the third case did ask again before it
        // gave up.
        EXPECT_EQ(scripted.withImage, c.withImage);
    }
}

TEST_F(ImageNamingTest, ErrorsReachTheCallerUnchanged) {
    // Malformed after the retry: the second reply is the one carried.
    scripted.script({string("first"), string("second")});
    try {
        name("TOTAL", picture);
        FAIL();
    } catch (const LLMError& error) {
        EXPECT_EQ(error.kind(), LLMError::Case::invalidJSON);
        EXPECT_EQ(error.payload(), "second");
    }
    // A model that cannot see pictures is refused before it is asked, and not retried.
    settings.set(SettingsKeys::mlxModelIsVision, false);
    // The setting was changed after the client was built, so it has to be read anew for each
    // request. The reply lined up here would be a good one, so an error can only come from the
    // check of the setting.
    scripted.script({string(R"({"filename":"Receipt"})")});
    try {
        name("TOTAL", picture);
        FAIL();
    } catch (const LLMError& error) {
        EXPECT_EQ(error.kind(), LLMError::Case::modelCannotSeeImages);
    }
    // No call at all was made, not even one without the picture, although the recognized text
    // "TOTAL" would have allowed a retry.
    EXPECT_TRUE(scripted.withImage.empty());
}

}  // namespace
}  // namespace kelvane
