#include "platform/pdf/PdfDocument.h"

#include "tests/platform/pdf/fixtures/OcrFixtures.h"

#include <gtest/gtest.h>

namespace kelvane::platform {
namespace {

using kelvane::testing::FixtureOptions;
using kelvane::testing::FixturePage;
using kelvane::testing::makePdf;

TEST(PdfDocumentTest, ReadsPagesTextBoxesAndRotation) {
    FixturePage text{.width = 300, .height = 120, .texts = {{"Hello Kelvane"}}};
    FixturePage rotated{.width = 200, .height = 100, .rotate = 90};
    auto document = PdfDocument::open(makePdf({text, rotated}));
    ASSERT_TRUE(document);
    EXPECT_EQ(document->pageCount(), 2);
    EXPECT_TRUE(document->hasPage(1));
    EXPECT_FALSE(document->hasPage(2));
    EXPECT_FALSE(document->hasPage(-1));
    EXPECT_NE(document->pageText(0).value_or("").find("Hello Kelvane"), std::string::npos);
    EXPECT_FALSE(document->pageText(1));  // no text layer
    EXPECT_FALSE(document->pageText(7));
    EXPECT_EQ(document->mediaBox(1), (PdfRect{0, 0, 200, 100}));
    EXPECT_EQ(document->rotation(0), 0);
    EXPECT_EQ(document->rotation(1), 90);
    EXPECT_FALSE(document->isEncrypted());
    EXPECT_FALSE(document->isLocked());
}

TEST(PdfDocumentTest, RendersThePageAsDisplayed) {
    auto document = PdfDocument::open(makePdf({{.width = 144, .height = 72, .rotate = 270}}));
    ASSERT_TRUE(document);
    auto image = document->render(0, 300.0 / 72.0);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 300);  // 72 pt wide once turned
    EXPECT_EQ(image->height, 600);
    EXPECT_EQ(image->pixels.size(), 300u * 600u);
    EXPECT_EQ(image->pixels[0], 255);  // white paper
    EXPECT_FALSE(document->render(3, 300.0 / 72.0));
    EXPECT_FALSE(document->render(0, 0));
}

TEST(PdfDocumentTest, RefusesAbsurdRenderings) {
    auto document = PdfDocument::open(makePdf({{.width = 14400, .height = 14400}}));
    ASSERT_TRUE(document);
    EXPECT_FALSE(document->render(0, 300.0 / 72.0));  // 60000 × 60000 pixels
}

TEST(PdfDocumentTest, BytesThatAreNoPdfDoNotOpen) {
    for (std::vector<std::uint8_t> bytes : {std::vector<std::uint8_t>{}, std::vector<std::uint8_t>{'h', 'i'},
                                            std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}}) {
        EXPECT_FALSE(PdfDocument::open(bytes));
    }
}

TEST(PdfDocumentTest, EncryptedDocuments) {
    FixturePage page{.texts = {{"Secret page"}}};
    auto locked = PdfDocument::open(makePdf({page}, {.userPassword = "geheim", .encrypt = true}));
    ASSERT_TRUE(locked);
    EXPECT_TRUE(locked->isEncrypted());
    EXPECT_TRUE(locked->isLocked());
    EXPECT_EQ(locked->pageCount(), 0);
    EXPECT_FALSE(locked->pageText(0));
    EXPECT_FALSE(locked->attributes().title);

    auto open = PdfDocument::open(makePdf({page}, {.encrypt = true}));  // owner password only
    ASSERT_TRUE(open);
    EXPECT_TRUE(open->isEncrypted());
    EXPECT_FALSE(open->isLocked());
    EXPECT_NE(open->pageText(0).value_or("").find("Secret page"), std::string::npos);
}

TEST(PdfDocumentTest, Attributes) {
    FixtureOptions options;
    options.info = {{"/Title", "Rechnung"},
                    {"/Author", "Oskadel"},
                    {"/Keywords", "a, b"},
                    {"/Producer", ""},
                    {"/CreationDate", "D:20261001081244Z"}};
    auto document = PdfDocument::open(makePdf({{}}, options));
    ASSERT_TRUE(document);
    auto attributes = document->attributes();
    EXPECT_EQ(attributes.title, "Rechnung");
    EXPECT_EQ(attributes.author, "Oskadel");
    EXPECT_EQ(attributes.keywords, "a, b");
    EXPECT_FALSE(attributes.subject);
    EXPECT_FALSE(attributes.producer);  // empty counts as absent
    EXPECT_EQ(attributes.creationDate, std::time_t{1790842364});
    EXPECT_FALSE(attributes.modificationDate);
}

}  // namespace
}  // namespace kelvane::platform
