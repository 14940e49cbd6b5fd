/*
 * Runs the text recogniser on rendered pages and checks the text, the boxes and the languages it
 * reports. Language data is found through a folder that TESSDATA_PREFIX can redirect, which the
 * first test uses to control what counts as installed. The other tests need real English and
 * German data.
 */
#include "platform/ocr/TextRecognizer.h"

#include "tests/platform/pdf/fixtures/OcrFixtures.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace kelvane::platform {
namespace {

using kelvane::testing::renderedText;

// A data folder of the test's own, from the set-up's English and German data, whatever
// other languages the machine has.
TEST(TextRecognizerTest, ReportsTheInstalledLanguages) {
    const auto installed = TextRecognizer::languageDataFolder();
    ASSERT_TRUE(installed);
    const std::filesystem::path folder = kelvane::testing::makeTempFolder("tessdata");
    // Links are enough and spare copying the large model files; removing the folder later deletes
    // the links, not the data.
    for (const char* model : {"eng", "deu"})
        std::filesystem::create_symlink(*installed / (std::string(model) + ".traineddata"),
                                        folder / (std::string(model) + ".traineddata"));
    // Copied into a string because the pointer from getenv may no longer be valid once setenv has
    // replaced the value.
    std::optional<std::string> previous;
    if (const char* prefix = std::getenv("TESSDATA_PREFIX")) previous = prefix;
    setenv("TESSDATA_PREFIX", folder.c_str(), 1);

    EXPECT_EQ(TextRecognizer::languageDataFolder(), folder);
    auto languages = TextRecognizer::supportedRecognitionLanguages(RecognitionLevel::accurate);
    EXPECT_EQ(languages, (std::vector<std::string>{"en-US", "de-DE"}));
    EXPECT_EQ(TextRecognizer::supportedRecognitionLanguages(RecognitionLevel::fast), languages);
    // A further language is reported in the recogniser's order.
    kelvane::testing::writeFile(folder / "jpn.traineddata", "");
    // The added file is empty, so a language is reported by the presence of its file, without
    // loading it.
    EXPECT_EQ(TextRecognizer::supportedRecognitionLanguages(RecognitionLevel::accurate),
              (std::vector<std::string>{"en-US", "de-DE", "ja-JP"}));

    // The variable belongs to the whole process, and the tests below need the real data again; one
    // that was not set before is removed, not set to an empty text.
    if (previous)
        setenv("TESSDATA_PREFIX", previous->c_str(), 1);
    else
        unsetenv("TESSDATA_PREFIX");
    std::filesystem::remove_all(folder);
}

TEST(TextRecognizerTest, ReadsLinesWithTheirBoxes) {
    // The numbers after each text are its left edge, its baseline measured from the bottom, and
    // its size: the first line stands at 70 of 120, the second at 25.
    auto bitmap = renderedText({{"Invoice 2024", 20, 70, 26}, {"Kelvane Archive", 20, 25, 26}}, 300, 120);
    TextRecognitionRequest request;
    request.recognitionLanguages = {"en-US"};
    auto lines = TextRecognizer::perform(request, bitmap);
    ASSERT_EQ(lines.size(), 2u);
    ASSERT_TRUE(lines[0].topCandidate());
    EXPECT_EQ(*lines[0].topCandidate(), "Invoice 2024");
    EXPECT_EQ(*lines[1].topCandidate(), "Kelvane Archive");
    // Normalised, origin at the lower left: the first line sits above the second.
    const auto& top = lines[0].boundingBox;
    const auto& bottom = lines[1].boundingBox;
    // The lower edge of the first box has to lie above the upper edge of the second, so the boxes
    // don't overlap.
    EXPECT_GT(top.y, bottom.y + bottom.height);
    EXPECT_NEAR(top.x, 20.0 / 300.0, 0.02);
    EXPECT_NEAR(bottom.y, 25.0 / 120.0, 0.05);  // baseline of the second line
    EXPECT_GT(top.height, 0.1);
    // Of 120 pixels, the two bounds allow a line height between 12 and 36.
    EXPECT_LT(top.height, 0.3);
    EXPECT_GT(lines[0].confidence, 0.5f);
}

TEST(TextRecognizerTest, GermanWordsAndLevels) {
    // The renderer is given Latin-1, the recogniser answers in UTF-8: FC goes in and C3 BC comes
    // out. The literals are split because the "e" would otherwise be read as part of the hex
    // escape before it.
    auto bitmap =
        renderedText({{"Gr\xFC\xDF"
                       "e aus K\xF6ln",
                       20, 45, 26}});
    for (auto level : {RecognitionLevel::accurate, RecognitionLevel::fast}) {
        TextRecognitionRequest request;
        request.recognitionLevel = level;
        request.recognitionLanguages = {"de-DE", "en-US", "ja-JP"};  // no Japanese data: left out
        request.usesLanguageCorrection = level == RecognitionLevel::accurate;
        auto lines = TextRecognizer::perform(request, bitmap);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(*lines[0].topCandidate(),
                  "Gr\xC3\xBC\xC3\x9F"
                  "e aus K\xC3\xB6ln");
    }
}

TEST(TextRecognizerTest, ABlankPictureHasNoLines) {
    OcrBitmap blank{400, 200, std::vector<std::uint8_t>(400 * 200, 255)};
    EXPECT_TRUE(TextRecognizer::perform({}, blank).empty());
    // A bitmap without any pixels is answered like a blank page, not with an error.
    EXPECT_TRUE(TextRecognizer::perform({}, OcrBitmap{}).empty());
}

}  // namespace
}  // namespace kelvane::platform
