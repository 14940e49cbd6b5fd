/*
 * Checks how a large image is cut into overlapping horizontal strips, from the arithmetic to the
 * encoded pictures. The band calculation works on width, height and a pixel budget alone, while
 * baender reads the budget and the on/off switch from the settings, measures the image and returns
 * one JPEG per band. Missing strips are a normal answer, given when tiling is off, the image is
 * small enough or the data is no image.
 */
#include "KelvaneCore/documents/Bildkachelung.h"

#include "platform/image/ImageBands.h"

#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <stb_image.h>
#include <stb_image_write.h>

namespace kelvane {
namespace {

Data png(int w, int h) {
    // The cast comes first so that the product is computed as size_t and not as int.
    std::vector<unsigned char> pixels(static_cast<std::size_t>(w) * h * 3, 200);
    Data out;
    stbi_write_png_to_func(
        [](void* ctx, void* data, int size) {
            auto* o = static_cast<Data*>(ctx);
            // stb may hand over the file in several pieces, so each is appended.
            o->insert(o->end(), static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
        },
        &out, w, h, 3, pixels.data(), w * 3);
    return out;
}

int height(const Data& jpeg) {
    int w = 0, h = 0, c = 0;
    EXPECT_TRUE(stbi_info_from_memory(jpeg.data(), static_cast<int>(jpeg.size()), &w, &h, &c));
    return h;
}

TEST(BildkachelungTest, Strips) {
    EXPECT_TRUE(Bildkachelung::bands(1000, 1000, 645'120).empty());
    EXPECT_TRUE(Bildkachelung::bands(1008, 1024, 645'120).empty());  // exactly 1,032,192 pixels
    // One pixel past the limit, which is 1.6 times the budget, starts the tiling.
    EXPECT_EQ(Bildkachelung::bands(1032193, 1, 645'120).size(), 2u);
    // 1500 × 700 is 1,050,000 pixels, or 1.63 budgets, rounded up to two bands of 350 rows. Each
    // band reaches 12 % of its height, 42 rows, into its neighbour: 0 to 392 and 308 to 700. The
    // outer edges stay at the image border.
    const auto two = Bildkachelung::bands(1500, 700, 645'120);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_DOUBLE_EQ(two[0].y0, 0);
    EXPECT_DOUBLE_EQ(two[0].y1, 392);
    EXPECT_DOUBLE_EQ(two[1].y0, 308);
    EXPECT_DOUBLE_EQ(two[1].y1, 700);
    const auto four = Bildkachelung::bands(1240, 1754, 645'120);
    ASSERT_EQ(four.size(), 4u);
    EXPECT_NEAR(four[1].y0, 385.88, 1e-9);
    EXPECT_NEAR(four[2].y1, 1368.12, 1e-9);
    // 8,699,840 pixels would need 14 bands by budget, but the count stops at six. Each then covers
    // about 584.67 rows plus the overlap.
    const auto six = Bildkachelung::bands(2480, 3508, 645'120);
    ASSERT_EQ(six.size(), 6u);
    EXPECT_NEAR(six[0].y1, 654.83, 0.01);
    EXPECT_DOUBLE_EQ(six[5].y1, 3508);
    EXPECT_EQ(Bildkachelung::bands(1000, 170, 100'000).size(), 2u);
}

TEST(BildkachelungTest, SettingsAndBands) {
    testing::TempHome home;
    SettingsStore settings{home.path() / "settings.json", nullptr};
    EXPECT_EQ(Bildkachelung::budget(settings), 645'120);
    // A negative budget is ignored in favour of the default.
    settings.set(Bildkachelung::budgetKey, -5);
    EXPECT_EQ(Bildkachelung::budget(settings), 645'120);
    settings.remove(Bildkachelung::budgetKey);

    const Data bild = png(1500, 700);
    auto baender = Bildkachelung::baender(bild, settings);
    ASSERT_TRUE(baender);
    ASSERT_EQ(baender->size(), 2u);
    EXPECT_EQ(height((*baender)[0]), 392);
    EXPECT_EQ(height((*baender)[1]), 392);

    // Text is not a boolean, so tiling stays on; the value false turns it off.
    settings.set(Bildkachelung::tilingKey, "off");
    EXPECT_TRUE(Bildkachelung::baender(bild, settings));
    settings.set(Bildkachelung::tilingKey, false);
    EXPECT_FALSE(Bildkachelung::baender(bild, settings));
    settings.set(Bildkachelung::tilingKey, true);
    EXPECT_FALSE(Bildkachelung::baender(png(1000, 1000), settings));
    EXPECT_FALSE(Bildkachelung::baender(Data{1, 2, 3, 4}, settings));
}

TEST(BildkachelungTest, HugeHeaderIsRefusedBeforeDecoding) {
    // A PNG header claiming 40,000 × 5,000 pixels with no such pixel data behind it.
    Data bild = png(1, 1);
    // Bytes 16 to 23 of a PNG hold width and height, high byte first: 0x9C40 is 40,000 and 0x1388
    // is 5,000.
    bild[16] = 0x00, bild[17] = 0x00, bild[18] = 0x9C, bild[19] = 0x40;
    bild[20] = 0x00, bild[21] = 0x00, bild[22] = 0x13, bild[23] = 0x88;
    const auto size = platform::ImageBands::size(bild);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, 40'000);
    // Asking for just ten rows does not help, as the size of the whole image counts.
    EXPECT_FALSE(platform::ImageBands::jpegStrips(bild, {{0, 10}}, 90));
}

}  // namespace
}  // namespace kelvane
