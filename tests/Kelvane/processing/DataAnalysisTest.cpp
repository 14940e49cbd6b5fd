/*
 * Runs DataAnalysis over small PDFs and pictures made in memory and checks the name, type, tags,
 * text and log lines that come out. The PDF tests talk to the fixture's chat server, whose reply
 * is set before the call and whose requests are read back after it. The picture tests use a client
 * of their own over a scripted local model, which is given its answers in the order the requests
 * come: a re-reading of the text, where enabled, before the naming. Settings, tag rules and log
 * are shared through the fixtures, so expected types and tags follow from the rules saved in SetUp
 * unless a test saves its own.
 */
#include "Kelvane/processing/DataAnalysis.h"

#include "content/defaults/TagRulesStore.h"
#include "Kelvane/processing/DocumentTexts.h"
#include "Kelvane/processing/ImageNaming.h"
#include "KelvaneCore/extraction/OCRRefinement.h"
#include "KelvaneCore/documents/TextTrim.h"
#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/services/TextPrefix.h"
#include "platform/pdf/PdfDocument.h"
#include "platform/image/ImageBands.h"
#include "tests/Kelvane/processing/ProcessingFixture.h"
#include "tests/Kelvane/processing/ScriptedLocalModel.h"
#include "tests/platform/pdf/fixtures/OcrFixtures.h"

#include <cstdio>

namespace kelvane {
namespace {

using std::string;
using testing::FixturePage;
using testing::FixtureText;
using testing::ScriptedLocalModel;

// Only the start of the log line; the analysis ends it with the same note it returns as modelNote,
// so a test joins the two to match the whole line.
const string pdfModelDown = "API: The model did not answer – text and barcodes are returned without name and type: ";

// Base for the PDF and the picture tests: both need the same tag rules, and the picture tests add
// their own client on top.
class DataAnalysisTest : public testing::ProcessingFixture {
protected:
    void SetUp() override {
        ProcessingFixture::SetUp();
        // Keywords lead from a model's wording to a rule: "an INVOICE" holds "invoice" and gives
        // the display name "Invoice". "Postcard" matches no keyword and ends at "Unsorted", the
        // one rule with its last flag set. The tags, such as "Finance", come from the matched rule
        // and never from the model's reply.
        TagRulesStore(settings).save({TagRule{"invoice", "Invoice", {"invoice"}, {"Finance"}, std::nullopt, false},
                                      TagRule{"receipt", "Receipt", {"receipt"}, {"Shop"}, std::nullopt, false},
                                      TagRule{"other", "Other", {"misc"}, {}, std::nullopt, false},
                                      TagRule{"rest", "Unsorted", {}, {"Inbox"}, std::nullopt, true}});
    }
    // Each call gets a new RequestContext, so nothing gathered in one analysis reaches the next.
    PDFAnalysisResult pdf(const Data& data, const std::optional<string>& typeHint = std::nullopt) {
        RequestContext context;
        return DataAnalysis::analyzePDF(modelServices(), context, data, typeHint);
    }
    static Data textPdf(const std::vector<string>& lines, int pages = 1) {
        std::vector<FixturePage> all;
        for (int p = 0; p < pages; ++p) {
            // The page grows with its lines, 14 units for each: 20 lines make it 320 high, with
            // the last line placed at 20 + 14 * 19 = 286, so no line falls off the page.
            FixturePage page{600, 40.0 + 14.0 * static_cast<double>(lines.size()), 0, {}};
            for (std::size_t i = 0; i < lines.size(); ++i)
                page.texts.push_back(FixtureText{lines[i], 20, 20.0 + 14.0 * static_cast<double>(i), 10});
            all.push_back(page);
        }
        return testing::makePdf(all);
    }
};

TEST_F(DataAnalysisTest, APdfWithFewerThanTenCharactersIsRecognisedAnew) {
    server.setReply(answer(R"({"date":"2024-03-01","type":"Invoice","details":"Bakery"})"));
    struct Case {
        const char* name;
        string layer;
        bool recognised;
    };
    // The two layers sit on either side of the limit: "INVOICE 1" has nine characters, blank
    // included, and is recognised anew; "INVOICE 12" has ten and is taken as it is.
    const Case cases[] = {{"nine characters", "INVOICE 1", true}, {"ten characters", "INVOICE 12", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Data data = testing::makePdf({FixturePage{300, 120, 0, {FixtureText{c.layer}}}});
        // The log keeps growing over the cases, so the line is counted before and after and only
        // the difference belongs to this case.
        const int before = countLogged("API: No searchable text – OCR started (Vision) …");
        const auto result = pdf(data);
        EXPECT_EQ(countLogged("API: No searchable text – OCR started (Vision) …") - before, c.recognised ? 1 : 0);
        // Recognition gives back a new PDF; without it the caller's bytes come back unchanged. The
        // name, type and tags below are the same either way.
        EXPECT_EQ(result.pdfData == data, !c.recognised);
        EXPECT_FALSE(result.text.empty());
        EXPECT_EQ(result.filename, "2024-03-01 - Invoice - Bakery.pdf");
        EXPECT_EQ(result.documentType, "Invoice");
        EXPECT_EQ(result.tags, std::vector<string>{"Finance"});
        EXPECT_EQ(result.modelNote, std::nullopt);
    }
}

// A scan before or after a text page (`kelvane analyze`, "/process"): the text holds both
// pages, and the searchable PDF has the scan's words in its text layer, the text page as it was.
TEST_F(DataAnalysisTest, AScanBesideATextPageIsReadAndMadeSearchable) {
    server.setReply(answer(R"({"date":"2024-03-01","type":"Invoice","details":"Bakery"})"));
    for (const bool scanFirst : {false, true}) {
        SCOPED_TRACE(scanFirst ? "scan first" : "text first");
        // Page indexes: with the scan first it is page 0 and the text page 1, otherwise the other
        // way round.
        const int scan = scanFirst ? 0 : 1, text = 1 - scan;
        const Data data = testing::textAndScanPdf("Invoice of the bakery", "ZEBRAFISH ORDER 9931", scanFirst);
        const auto result = pdf(data);
        EXPECT_NE(result.text.find("Invoice of the bakery"), string::npos) << result.text;
        EXPECT_NE(result.text.find("ZEBRAFISH ORDER 9931"), string::npos) << result.text;
        // Both finds succeeded above, so comparing the positions gives the order of the pages: the
        // recognised words stand where the scan stood, not at the end.
        EXPECT_EQ(result.text.find("ZEBRAFISH") < result.text.find("Invoice"), scanFirst);
        // Fatal, because the checks below open the returned PDF and would say nothing about
        // recognition if it were still the input.
        ASSERT_NE(result.pdfData, data);
        const auto searchable = platform::PdfDocument::open(result.pdfData);
        ASSERT_TRUE(searchable);
        ASSERT_EQ(searchable->pageCount(), 2);
        EXPECT_NE(searchable->pageText(scan).value_or("").find("ZEBRAFISH ORDER 9931"), string::npos);
        // Compared whole, not searched: recognising the scan must neither add words to the text
        // page nor double the ones it has.
        EXPECT_EQ(trimmedWhiteSpace(searchable->pageText(text).value_or("")), "Invoice of the bakery");
        // The model is asked with both pages.
        EXPECT_NE(lastUserText().find("ZEBRAFISH"), string::npos);
    }
}

// Details with characters a file name cannot hold are cleaned, long ones cut to the name's
// limit; only a question is dropped.
TEST_F(DataAnalysisTest, PdfDetailsAreCleanedAndCutNotDropped) {
    string longDetails;
    while (longDetails.size() < 660) longDetails += "Berg GmbH delivery of steel beams for the harbour site ";
    // The phrase is 55 characters long, so twelve rounds give exactly 660 and this cuts nothing.
    // It keeps the length at 660 if the wording changes.
    longDetails.resize(660);
    // These are 24 characters, so a limit of 200 leaves 176 of the long details: three whole
    // phrases and "Berg GmbH d". The extension is added after the cut and does not count towards
    // the limit.
    const string stem = "2026-03-01 - Rechnung - ";
    const struct {
        string details, filename;
    } cases[] = {
        {"Berg GmbH*?", stem + "Berg GmbH--.pdf"},
        {"a?b*c", stem + "a-b-c.pdf"},
        {longDetails, textTrim::trimmedSpaces(prefixCharacters(stem + longDetails, 200)) + ".pdf"},
        {"Is this an invoice?", "2026-03-01 - Rechnung.pdf"},
        {"De quel type de document s'agit-il ?", "2026-03-01 - Rechnung.pdf"},
    };
    const Data data = textPdf({"Rechnung Berg GmbH 2026-03-01 Betrag 120,00 EUR"});
    // Each forbidden character becomes one hyphen, so "*?" turns into "--". "Berg GmbH*?" ends in
    // a question mark as well and is kept, so the mark alone does not make a question. Where
    // details are dropped, the separator before them goes too.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.details);
        server.setReply(
            answer(nlohmann::json{{"date", "2026-03-01"}, {"type", "Rechnung"}, {"details", c.details}}.dump()));
        EXPECT_EQ(pdf(data).filename, c.filename);
    }
}

// The two inputs fail at different steps: the random bytes cannot be opened as a PDF, while the
// blank page opens, goes through recognition and yields no text.
TEST_F(DataAnalysisTest, PdfsWithoutAnyTextOrThatAreNoPdfThrow) {
    const struct {
        const char* name;
        Data data;
        ProcessingError::Case expected;
    } cases[] = {
        {"random bytes", Data{0x13, 0x37, 0x00, 0xFF, 'x', 'y'}, ProcessingError::Case::pdfLoadFailed},
        {"a blank page", testing::makePdf({FixturePage{300, 120, 0, {}}}), ProcessingError::Case::noTextFound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            pdf(c.data);
            // A non-fatal failure, so the next case still runs when this one throws nothing.
            ADD_FAILURE() << "no error";
        } catch (const ProcessingError& error) {
            EXPECT_EQ(error.kind(), c.expected);
        }
    }
    // Both failures come before naming, so no request is spent on a document without text.
    EXPECT_TRUE(server.requests().empty());
    // A recognition that found nothing is the failure, never reported as a success first.
    log.flush();
    for (const auto& entry : log.entries())
        EXPECT_FALSE(entry.level == LogLevel::success && entry.message.starts_with("API: OCR")) << entry.message;
    // Once, for the blank page; the random bytes never get as far as recognition.
    EXPECT_EQ(countLogged("API: OCR found no text in the PDF."), 1);
}

TEST_F(DataAnalysisTest, ACallersTypeSkipsTheModel) {
    const Data data = textPdf({"Invoice of the bakery, total 12.50"});
    // The hint is trimmed before use: "  Invoice \n" is logged and returned as "Invoice" and still
    // finds the rule's tags. There is no file name, since naming is the step that was skipped.
    const auto result = pdf(data, string("  Invoice \n"));
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(countLogged("API: Document type \"Invoice\" provided by the caller – naming analysis skipped."), 1);
    EXPECT_EQ(result.filename, std::nullopt);
    EXPECT_EQ(result.documentType, "Invoice");
    EXPECT_EQ(result.tags, std::vector<string>{"Finance"});
    // White space only is no type: the model is asked.
    server.setReply(answer(R"({"date":null,"type":"Receipt","details":null})"));
    EXPECT_EQ(pdf(data, string("   ")).documentType, "Receipt");
    // One request in all: the one for the blank hint, none for the call with a real type.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(DataAnalysisTest, AModelThatDoesNotAnswerLeavesTextAndCodes) {
    server.setReply(testing::FakeChatServer::json(500, "{}"));
    // A line has 66 characters; 20 lines on 6 pages make 7920 without line breaks, enough to pass
    // both the 6000 the model gets and the 7000 checked below.
    std::vector<string> lines(20, "A long line of the document that goes on and on and on, with words");
    const Data data = textPdf(lines, 6);
    PDFAnalysisResult result;
    // The result is declared outside, because the checks need it after the macro. A server that
    // answers 500 must end in a modelNote, not in an exception.
    ASSERT_NO_THROW(result = pdf(data));
    EXPECT_EQ(result.filename, std::nullopt);
    EXPECT_EQ(result.documentType, std::nullopt);
    EXPECT_TRUE(result.tags.empty());
    ASSERT_TRUE(result.modelNote);
    EXPECT_EQ(countLogged(pdfModelDown + *result.modelNote), 1);
    // The whole text comes back; only the model got the first 6000 characters.
    EXPECT_GT(result.text.size(), 7000u);
    EXPECT_EQ(countLogged("Text truncated to 6000 characters for the LLM request."), 1);
}

// Picture tests. Their requests go to `scripted` in place of the chat server, so a test can see
// the text of each request and whether a picture came with it.
class ImageAnalysisTest : public DataAnalysisTest {
protected:
    void SetUp() override {
        DataAnalysisTest::SetUp();
        // Provider and source lead to the local model; the other two let it receive the picture
        // itself. Tests turn single settings off or on from this state.
        settings.set(SettingsKeys::provider, string("localMLX"));
        settings.set(SettingsKeys::mlxModelSource, string("local"));
        settings.set(SettingsKeys::mlxModelIsVision, true);
        settings.set(SettingsKeys::sendImageToLLM, true);
        photo = testing::pngBytes(testing::renderedText({FixtureText{"Bakery receipt total"}}, 600, 120));
    }
    ImageAnalysisResult image(const Data& data, const std::optional<string>& typeHint = std::nullopt,
                              bool withDocumentType = true) {
        RequestContext context;
        // The services are put together here with localClient; the fixture's modelServices()
        // serves the PDF tests. The type is fixed to image/png, which fits the photo and the blank
        // picture.
        return DataAnalysis::analyzeImage({settings, log, localClient}, context, data, "image/png", typeHint,
                                          withDocumentType, std::nullopt);
    }

    // Must stay above localClient: members are built in the order they are declared, and the
    // client is given `scripted` while it is being built.
    ScriptedLocalModel scripted;
    LLMClient localClient{LLMClient::Services{settings, log, debugLog, scripted, sampler,
                                              FoundationModelsClient::shared(), CloudHosts::standard()}};
    Data photo;
};

TEST_F(ImageAnalysisTest, APictureWithoutTextNeedsAPictureForTheModel) {
    // Three bytes a pixel, 64 * 48 * 3 = 9216, all of them 200: an even grey with nothing to
    // recognise.
    const Data blank = *platform::ImageBands::pngFromRGB(Data(64 * 48 * 3, 200), 64, 48);
    settings.set(SettingsKeys::sendImageToLLM, false);
    try {
        // With no text found and the picture held back there is nothing to ask about, so the
        // analysis throws before any request, as the empty `users` below shows.
        image(blank);
        ADD_FAILURE() << "no error";
    } catch (const ProcessingError& error) {
        EXPECT_EQ(error.kind(), ProcessingError::Case::noTextFound);
    }
    EXPECT_TRUE(scripted.users.empty());

    settings.set(SettingsKeys::sendImageToLLM, true);
    scripted.script({string(R"({"filename":"Grey_Square","documentType":null})")});
    // The same picture is now accepted, because the model can look at it. "vision" records that
    // the answer rests on the picture and not on recognised text.
    const auto result = image(blank, std::nullopt, false);
    EXPECT_EQ(result.filename, "Grey_Square.png");
    EXPECT_TRUE(result.namedByModel);
    EXPECT_EQ(result.textSource, "vision");
    // A single entry, so one request was made, and it carried the picture.
    EXPECT_EQ(scripted.withImage, std::vector<bool>{true});
    EXPECT_EQ(result.metadata["pixelWidth"], 64);
}

TEST_F(ImageAnalysisTest, TheReReadingDecidesTheWorkingText) {
    settings.set(SettingsKeys::refineOCRWithModel, true);
    const string named = R"({"filename":"Bakery","documentType":"Receipt"})";
    struct Case {
        const char* name;
        std::function<string(const string&)> reread;
        string textSource;
        bool refined;
    };
    // Takes the fixed heading off the re-reading request, which leaves the recognised text exactly
    // as the model was given it. It only fits requests that begin with that heading.
    auto recognisedOf = [](const string& user) { return user.substr(string("Recognized text:\n").size()); };
    // The first re-reading keeps the whole text and adds one number, so it is accepted; the second
    // shares next to nothing with the text and is refused.
    const Case cases[] = {
        {"accepted", [&](const string& user) { return recognisedOf(user) + " 4711"; }, "model", true},
        {"rejected", [](const string&) { return string("Something else entirely"); }, "model-rejected", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        string reread;
        // The answer is computed from the request, since the recognised text is not known in
        // advance. It is also kept, to be compared with the result and the log.
        scripted.script({std::function<string(const string&)>([&](const string& user) {
                             reread = c.reread(user);
                             return reread;
                         }),
                         named});
        const auto result = image(photo);
        // Two requests in a fixed order, re-reading and then naming; the indexes below rely on it.
        ASSERT_EQ(scripted.users.size(), 2u);
        const string recognised = recognisedOf(scripted.users[0]);
        EXPECT_EQ(result.ocrText, recognised);
        EXPECT_EQ(result.textSource, c.textSource);
        // The naming request reads the working text.
        const string working = c.refined ? reread : recognised;
        EXPECT_NE(scripted.users[1].find("OCR-recognized text on the image:\n" + working), string::npos);
        if (c.refined) {
            EXPECT_EQ(result.refinedText, reread);
            // A number the recognition did not have does not reject the re-reading; it is accepted
            // and reported, so that the reader can check it.
            EXPECT_EQ(result.numbersNotInOCR, std::vector<string>{"4711"});
            EXPECT_EQ(countLogged("The model added numbers that are not in the recognized text: 4711 – check them."),
                      1);
        } else {
            EXPECT_EQ(result.refinedText, std::nullopt);
            char percent[16];
            // The expected share is worked out with the same function from the same two texts and
            // rounded to a whole percentage, so the log line can be matched word for word.
            std::snprintf(percent, sizeof percent, "%.0f", OCRRefinement::retention(recognised, reread) * 100);
            EXPECT_EQ(countLogged(string("The model's re-read differed too much from the recognized text (") + percent +
                                  " % kept) – the recognized text was kept."),
                      1);
        }
        EXPECT_EQ(result.documentType, "Receipt");
        EXPECT_EQ(result.tags, std::vector<string>{"Shop"});
    }
}

TEST_F(ImageAnalysisTest, TheDocumentTypeFollowsItsFourRules) {
    const string docInfo = R"({"date":null,"type":"Invoice","details":null})";
    struct Case {
        const char* name;
        std::optional<string> typeHint;
        bool withDocumentType;
        string namingAnswer;
        std::optional<string> expected;
        std::size_t calls;  // naming, then the document information
        bool typesOffered;
    };
    const Case cases[] = {
        {"the caller's type wins", string(" Receipt "), true, R"({"filename":"X","documentType":"Invoice"})", "Receipt",
         1, false},
        {"the named type's display name", std::nullopt, true, R"({"filename":"X","documentType":"an INVOICE"})",
         "Invoice", 1, true},
        {"a named type without keyword gives the fallback", std::nullopt, true,
         R"({"filename":"X","documentType":"Postcard"})", "Unsorted", 1, true},
        {"no named type: the document information", std::nullopt, true, R"({"filename":"X"})", "Invoice", 2, true},
        {"no document type wanted", std::nullopt, false, R"({"filename":"X"})", std::nullopt, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both answers are scripted for every case, and `calls` tells how many requests are made.
        // Only a naming reply without any type leads to the second one; "Postcard" is a type, so
        // it ends at the fallback without asking again.
        scripted.script({c.namingAnswer, docInfo});
        const auto result = image(photo, c.typeHint, c.withDocumentType);
        EXPECT_EQ(result.documentType, c.expected);
        EXPECT_EQ(scripted.users.size(), c.calls);
        // Every loaded type but "other" and the fallback types, in their stored order.
        const string marker = "– or null if none fits: ";
        const auto at = scripted.users[0].find(marker);
        // The list is offered only when the model is to choose: not with a caller's type, and not
        // when no type is wanted.
        ASSERT_EQ(at != string::npos, c.typesOffered);
        if (at != string::npos) {
            const auto start = at + marker.size();
            // The list ends with its line; the rest of the prompt is cut away so that a word
            // further down cannot satisfy or break the checks.
            const string offered = scripted.users[0].substr(start, scripted.users[0].find('\n', start) - start);
            EXPECT_EQ(offered.rfind("Invoice, Receipt", 0), 0u) << offered;
            EXPECT_EQ(offered.find("Other"), string::npos) << offered;
            EXPECT_EQ(offered.find("Unsorted"), string::npos) << offered;
        }
    }
}

// The model chose from the list of types it was given: the entry it names is the type, also
// where that type's keywords do not hold its name.
TEST_F(ImageAnalysisTest, ATypeNamedFromTheListIsThatType) {
    // The only keyword is "statement", so keywords alone would send "Kontoauszug" to "Unsorted".
    // The match on the listed name has to come first, and it ignores case and blanks at the ends.
    TagRulesStore(settings).save({TagRule{"statement", "Kontoauszug", {"statement"}, {}, std::nullopt, false},
                                  TagRule{"unsorted", "Unsorted", {}, {}, std::nullopt, true}});
    for (const string named : {"Kontoauszug", " kontoauszug "}) {
        SCOPED_TRACE(named);
        scripted.script({nlohmann::json{{"filename", "X"}, {"documentType", named}}.dump()});
        EXPECT_EQ(image(photo, std::nullopt, true).documentType, "Kontoauszug");
    }
}

// A file name that cleans to nothing or stands for none gives the dated name; the reply's
// descriptions and type are still the answer.
TEST_F(ImageAnalysisTest, ANameThatIsNoValueGivesTheDatedNameBesideTheDescriptions) {
    TagRulesStore(settings).save({TagRule{"photo", "Photo", {"photo"}, {"Pictures"}, std::nullopt, false}});
    for (const string filename : {".", "N/A", "..."}) {
        SCOPED_TRACE(filename);
        scripted.script({nlohmann::json{
            {"filename", filename},
            {"descriptionShort", "A white page."},
            {"description", "White."},
            {"descriptionLong", "All white."},
            {"documentType",
             "Photo"}}.dump()});
        const auto result = image(photo);
        // The expected name comes from the same function with an empty name, so the test needs no
        // date of its own.
        EXPECT_EQ(result.filename, ImageNaming::cleanedName("") + ".png");
        // Still true: the model did answer, only its name was unusable. A failed request, in the
        // next test, gives the same dated name but false and a note.
        EXPECT_TRUE(result.namedByModel);
        EXPECT_EQ(result.visionNote, std::nullopt);
        EXPECT_EQ(result.descriptionShort, "A white page.");
        EXPECT_EQ(result.description, "White.");
        EXPECT_EQ(result.descriptionLong, "All white.");
        EXPECT_EQ(result.documentType, "Photo");
    }
}

TEST_F(ImageAnalysisTest, FailedNamingGivesTheDatedFallbackName) {
    // The script holds an error in place of a reply, so the naming request fails as it would on a
    // timeout.
    scripted.script({MLXClientError::timeout(30, false)});
    const auto result = image(photo, std::nullopt, false);
    EXPECT_EQ(result.filename, ImageNaming::cleanedName("") + ".png");
    EXPECT_FALSE(result.namedByModel);
    ASSERT_TRUE(result.visionNote);
    EXPECT_EQ(countLogged("API: The model did not answer – text, barcodes and metadata are returned without name and "
                          "description: " +
                          *result.visionNote),
              1);
    // Recognition does not depend on the naming request, so its text survives the failure; only
    // what the model would have written is missing.
    EXPECT_FALSE(result.ocrText.empty());
    EXPECT_EQ(result.description, std::nullopt);
}

}  // namespace
}  // namespace kelvane
