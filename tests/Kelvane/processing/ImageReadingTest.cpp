/*
 * Checks how ImageReading has the model re-read recognised text or transcribe a picture, with a
 * scripted chat server giving the replies. A test sets the reply, calls refine or transcribe, and
 * compares the text, the outcome and the log with what the rules on kept text allow. The inputs
 * near the acceptance limit are computed with OCRRefinement::retention itself, from text that is
 * the same in every run. Both helpers need the multimodal setting, which SetUp turns on; without
 * it the call is refused before the server is reached.
 */
#include "Kelvane/processing/ImageReading.h"

#include "tests/Kelvane/processing/ProcessingFixture.h"

namespace kelvane {
namespace {

using std::string;

// Words of letters only, different enough that their trigrams rarely repeat.
string prose(std::size_t characters) {
    string text;
    // A fixed start gives the same text in every run, so a prefix that lies at a limit stays
    // there.
    std::uint32_t state = 12345;
    while (text.size() < characters) {
        // One step of a linear congruential generator. The arithmetic is unsigned, so it wraps at
        // 32 bits by definition. The values are taken from the upper bits, as the low ones of such
        // a generator repeat after a few steps.
        state = state * 1103515245u + 12345u;
        // The remainder is 0 to 5, which makes words of 3 to 8 letters.
        const int length = 3 + static_cast<int>((state >> 16) % 6);
        // A word is broken off when the wanted size is reached, so the result has exactly that
        // many characters.
        for (int i = 0; i < length && text.size() < characters; ++i) {
            state = state * 1103515245u + 12345u;
            text += static_cast<char>('a' + (state >> 16) % 26);
        }
        // Added only while there is room, so the size is not exceeded; the text can end in a
        // space.
        if (text.size() < characters) text += ' ';
    }
    return text;
}

// The longest prefix of `text` whose retention stays below `limit`, and the next longer one.
std::pair<string, string> prefixesAround(const string& text, double limit) {
    // Grows the prefix one character at a time and stops at the first that reaches the limit, so
    // the one before it is the last below. The first may be empty, when a single character already
    // suffices.
    for (std::size_t n = 1; n <= text.size(); ++n) {
        if (OCRRefinement::retention(text, text.substr(0, n)) >= limit)
            return {text.substr(0, n - 1), text.substr(0, n)};
    }
    // The limit was not reached even by the whole text; both halves are then the same.
    return {text, text};
}

class ImageReadingTest : public testing::ProcessingFixture {
protected:
    void SetUp() override {
        ProcessingFixture::SetUp();
        settings.set(SettingsKeys::sendImageToLLM, true);
    }
    // A new RequestContext for each call, so nothing carries over from one reading to the next.
    OCRRefinement::Result refine(const string& ocrText) {
        RequestContext context;
        return ImageReading::refineOCR(modelServices(), context, ocrText, picture);
    }
    std::optional<string> transcribe() {
        RequestContext context;
        return ImageReading::transcribeWithModel(modelServices(), context, picture);
    }
    // Four bytes are enough, because the reply is set by the test and does not depend on what the
    // picture shows.
    const Data picture = Data{0xFF, 0xD8, 0xFF, 0xD9};
    const string failedLine = "Re-reading with the model failed: %@ – the recognized text is used.";
};

TEST_F(ImageReadingTest, TheReReadingIsAcceptedFrom55PercentKept) {
    const string original = prose(400);
    // Two prefixes one character apart, the first just under 0.55 and the second at or just over
    // it.
    const auto [below, atLimit] = prefixesAround(original, 0.55);
    struct Case {
        const char* name;
        string reply;
        OCRRefinement::Outcome outcome;
        bool replyKept;
    };
    // The first reply has blanks and a line break around it, which must be gone from the result
    // without costing it the acceptance.
    const Case cases[] = {
        {"at the limit", "  " + atLimit + "\n", OCRRefinement::Outcome::accepted, true},
        {"just below", below, OCRRefinement::Outcome::rejectedTooDifferent, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.setReply(answer(c.reply));
        const auto result = refine(original);
        EXPECT_EQ(result.outcome, c.outcome);
        // A rejected reply is dropped whole and the recognised text comes back unaltered.
        EXPECT_EQ(result.text, c.replyKept ? atLimit : original);
        EXPECT_EQ(result.retention,
                  c.outcome == OCRRefinement::Outcome::empty ? 0.0 : OCRRefinement::retention(original, c.reply));
        const auto lines = logLines();
        ASSERT_FALSE(lines.empty());
        // rfind from position 0 matches at the start of the line alone, so this is a prefix test.
        // The rest of the line, from the bracket on, is left open.
        EXPECT_EQ(lines.back().rfind("Model re-read the text: " + string(rawValue(c.outcome)) + " (", 0), 0u)
            << lines.back();
    }
    // One request for each of the two cases: a rejection does not make the model be asked again.
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(lastMessages()[0]["content"], ImageReading::refinementSystemText());
}

TEST_F(ImageReadingTest, ALongTextIsSentCutAndJudgedWhole) {
    const string original = prose(15'000);
    // The model gives back everything it was sent: 12,000 of 15,000 characters, about 0.8 of the
    // whole. That lies between the limit of 0.55 and the 0.9 checked below.
    server.setReply(answer(original.substr(0, 12'000)));
    const auto result = refine(original);
    EXPECT_EQ(lastUserText(), "Recognized text:\n" + original.substr(0, 12'000));
    // Judged against the first 12,000 characters the answer would keep everything.
    EXPECT_LT(result.retention, 0.9);
    EXPECT_EQ(result.outcome, OCRRefinement::Outcome::accepted);
    // The part the model never saw is not lost with the re-read.
    string sentPart = original.substr(0, 12'000);
    while (!sentPart.empty() && sentPart.back() == ' ') sentPart.pop_back();
    // The re-read part comes trimmed at its end, then a line break, then the unsent 3,000
    // characters as they were recognised.
    EXPECT_EQ(result.text, sentPart + "\n" + original.substr(12'000));
}

TEST_F(ImageReadingTest, AnAddedNumberIsListedAndStillAccepted) {
    // Neither the sentence nor the prose holds a digit, so 98765 is the one number the reply can
    // have added.
    const string original = "Invoice total due by the end of the month " + prose(200);
    server.setReply(answer(original + " 98765"));
    const auto result = refine(original);
    EXPECT_EQ(result.outcome, OCRRefinement::Outcome::accepted);
    // Added numbers are reported beside the text; they do not turn the outcome into a rejection.
    EXPECT_EQ(result.inventedNumbers, std::vector<string>{"98765"});
}

// With no recognised text to compare against, the reply is taken as it is apart from the blanks
// around it, and the log says that it was not checked.
TEST_F(ImageReadingTest, TranscriptionsAreTakenTrimmedAndUnchecked) {
    server.setReply(answer("  TOTAL 12.50\n"));
    EXPECT_EQ(transcribe(), "TOTAL 12.50");
    EXPECT_EQ(countLogged("Text recognition found nothing – the model read the image itself (unchecked)."), 1);
    EXPECT_EQ(lastUserText(), "Read this image.");
    EXPECT_EQ(lastMessages()[0]["content"], ImageReading::transcriptionSystemText());
}

TEST_F(ImageReadingTest, OnlyTheReadingItselfBecomesThePicturesText) {
    // Set before the reading in both halves of the test; it must reach neither the refined text
    // nor the transcription.
    const string reasoning = "<think>The user wants the words joined; I keep every number.</think>\n";
    const string original = "Invoice total due by the end of the month " + prose(200);
    server.setReply(answer(reasoning + original));
    const auto refined = refine(original);
    EXPECT_EQ(refined.outcome, OCRRefinement::Outcome::accepted);
    // Equal to the original to the last character, so the reasoning and the line break after it
    // are both gone.
    EXPECT_EQ(refined.text, original);

    struct Case {
        const char* name;
        string reply;
        std::optional<string> reading;
    };
    // Only the first reply holds a reading. The others say in different ways that there is none
    // and must give no value rather than an empty or literal text.
    const Case cases[] = {
        {"reasoning before the reading", reasoning + "TOTAL 12.50", string("TOTAL 12.50")},
        {"the placeholder the prompt asks for", "[unreadable]", std::nullopt},
        {"a stand-in for nothing", "N/A", std::nullopt},
        {"dots", "…", std::nullopt},
        {"only reasoning", "<think>A blue circle, no text.</think>", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.setReply(answer(c.reply));
        EXPECT_EQ(transcribe(), c.reading);
    }
    // Five transcriptions, one log line: the replies without a reading are not logged as a picture
    // the model has read.
    EXPECT_EQ(countLogged("Text recognition found nothing – the model read the image itself (unchecked)."), 1);
}

TEST_F(ImageReadingTest, FailedCallsGiveTheRecognisedTextBack) {
    // How a call is made to fail, the words its warning must hold, and whether the server is
    // spared.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        string reason;
        bool refusedBeforeAsking;
    };
    // The log grows over the cases, so the warnings already checked are skipped: the count goes
    // from 0 to 2 to 4.
    std::size_t seen = 0;
    const Case cases[] = {
        {"a model that cannot see images", [this] { settings.set(SettingsKeys::sendImageToLLM, false); },
         "The selected model (Ollama · served-model) cannot see images. The picture was not analyzed – choose a model with "
         "image support in Settings.",
         true},
        {"a server error", [this] { server.setReply(testing::FakeChatServer::json(500, "{}")); }, "500", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case turns the setting off; without turning it on again the second would be
        // refused before it reached the server.
        settings.set(SettingsKeys::sendImageToLLM, true);
        c.arrange();
        // Taken before both calls, so the later comparison shows that neither of them sent
        // anything.
        const std::size_t requests = server.requests().size();
        const auto result = refine("TOTAL 12.50");
        EXPECT_EQ(result.outcome, OCRRefinement::Outcome::empty);
        EXPECT_EQ(result.text, "TOTAL 12.50");
        EXPECT_EQ(result.retention, 0);
        // There is no recognised text to fall back on here, so the failure gives no value.
        EXPECT_EQ(transcribe(), std::nullopt);
        // One warning from each operation, with the error's sentence.
        std::vector<string> warnings;
        for (const auto& line : logLines())
            if (line.rfind("Re-reading with the model failed: ", 0) == 0) warnings.push_back(line);
        ASSERT_EQ(warnings.size(), seen + 2);
        for (std::size_t i = seen; i < warnings.size(); ++i) {
            EXPECT_NE(warnings[i].find(c.reason), string::npos) << warnings[i];
        }
        seen = warnings.size();
        if (c.refusedBeforeAsking) {
            EXPECT_EQ(server.requests().size(), requests);
        }
    }
}

}  // namespace
}  // namespace kelvane
