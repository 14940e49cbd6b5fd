/*
 * Checks how recognised text boxes are grouped into table rows and printed. Boxes use fractions of
 * the page with y growing upwards, so rows with larger y come first. A cell joins a row when it
 * overlaps it by at least half its height, and cells within a row run from left to right. Printing
 * can add each cell's horizontal centre in percent.
 */
#include "KelvaneCore/documents/Formularraster.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

platform::TextObservation obs(std::string text, double x, double y, double w, double h) {
    platform::TextObservation o;
    o.candidates = {std::move(text)};
    o.boundingBox = {x, y, w, h};
    return o;
}

TEST(FormularrasterTest, RowsAtTheHalfOverlapBoundary) {
    // Menge overlaps Pos by exactly half its height: the same row. Next sits just below.
    const auto raster = Formularraster::zeilen(std::vector<platform::TextObservation>{
        obs("Menge", 0.375, 0.375, 0.25, 0.25), obs("Pos", 0.0625, 0.5, 0.125, 0.25), obs("  ", 0.0, 0.5, 0.1, 0.1),
        obs("Next", 0.0625, 0.125, 0.125, 0.25)});
    ASSERT_EQ(raster.size(), 2u);
    // Pos is centred at 0.0625 + 0.125 / 2 = 0.125, and 12.5 percent is rounded to 13.
    EXPECT_EQ(Formularraster::alsText(raster, true), "Pos [x=13] | Menge [x=50]\nNext [x=13]");
    EXPECT_EQ(Formularraster::alsText(raster, false), "Pos | Menge\nNext");

    // The overlap is 0.126 here and 0.124 in the next case, either side of the 0.125 needed.
    const auto tight = Formularraster::zeilen(
        std::vector<platform::TextObservation>{obs("A", 0.1, 0.5, 0.1, 0.25), obs("B", 0.5, 0.376, 0.1, 0.25)});
    EXPECT_EQ(tight.size(), 1u);
    const auto split = Formularraster::zeilen(
        std::vector<platform::TextObservation>{obs("A", 0.1, 0.5, 0.1, 0.25), obs("B", 0.5, 0.374, 0.1, 0.25)});
    EXPECT_EQ(split.size(), 2u);
}

TEST(FormularrasterTest, ReferenceCellAndEarliestRow) {
    // A cell of zero height opens a row of its own, and no later cell joins it.
    const auto raster = Formularraster::zeilen(std::vector<platform::TextObservation>{
        obs("Top", 0.0, 0.90, 0.1, 0.05), obs("Flat", 0.3, 0.91, 0.1, 0.0), obs("Mid", 0.0, 0.50, 0.1, 0.05),
        obs("TopRight", 0.5, 0.89, 0.1, 0.05), obs(" inner text ", 0.8, 0.5, 0.1, 0.05),
        obs("UnderFlat", 0.6, 0.88, 0.1, 0.05)});
    // UnderFlat shares 0.03 of its 0.05 height with Top and so joins that row, although Flat lies
    // between them.
    EXPECT_EQ(Formularraster::alsText(raster, false), "Top | TopRight | UnderFlat\nFlat\nMid | inner text");

    EXPECT_EQ(Formularraster::alsText(Formularraster::zeilen(std::vector<platform::TextObservation>{
                                          obs("L", 0.0, 0.5, 0.0, 0.1), obs("R", 1.0 - 0.0, 0.5, 0.0, 0.1)}),
                                      true),
              "L [x=0] | R [x=100]");
    // Bytes that are no image give an empty raster, not an exception.
    EXPECT_TRUE(Formularraster::zeilen(Data{1, 2, 3}, {}).empty());
}

}  // namespace
}  // namespace kelvane
