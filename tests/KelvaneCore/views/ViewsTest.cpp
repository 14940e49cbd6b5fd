/*
 * Pins down how hex text becomes a colour, and how the project editor model turns a store's name,
 * icon, colour and own image into the result of confirm(). The colour tests call colorFromHex
 * directly. The editor tests build a model, blank or from a store made by project(), query or
 * change it, and compare what it shows and hands back. Tables of cases run in loops under
 * SCOPED_TRACE, so a failure names its row. No model outlives its test.
 */
#include "KelvaneCore/views/HexColor.h"
#include "KelvaneCore/views/ProjectEditorModel.h"

#include <gtest/gtest.h>

#include <set>

using namespace kelvane;

namespace {

TEST(HexColorTest, ReadsSixDigitsWithOrWithoutHashAndSpaces) {
    // The digit pairs 0D, 94 and 88 are 13, 148 and 136 in decimal, each scaled to 0..1 by 255.
    // Alpha is 1 because six digits carry none.
    const SRGBColor mint{13 / 255.0, 148 / 255.0, 136 / 255.0, 1};
    // The last entry is wrapped in a no-break space and an ideographic space, so trimming must
    // know Unicode spaces as well as blanks and tabs.
    for (const char* text :
         {"#0D9488", "0D9488", "#0d9488", "  #0D9488\t", "\t0d9488 ", "\xC2\xA0#0D9488\xE3\x80\x80"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(colorFromHex(text), mint);
    }
    EXPECT_EQ(colorFromHex("000000"), (SRGBColor{0, 0, 0, 1}));
    EXPECT_EQ(colorFromHex("#FFFFFF"), (SRGBColor{1, 1, 1, 1}));
}

TEST(HexColorTest, RefusesWhatIsNoColourText) {
    // "0x0D94", "0D 948" and "+0D948" are six characters long, so a length check alone lets them
    // through, and a parser like strtol would even take the 0x and + prefixes. Line breaks are
    // refused although tabs and spaces at the ends are trimmed.
    for (const char* text : {"#0D9", "0D9", "#0D948880", "##0D9488", "#0D94G8", "", "#", "0D9488\n", "\n0D9488",
                             "0x0D94", "0D 948", "+0D948"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(colorFromHex(text));
    }
}

// The fixed name "Household" is not blank, so a model built from this store can be confirmed
// without setName().
KBProject project(std::optional<std::string> icon, std::optional<std::string> color,
                  std::optional<Data> image = std::nullopt) {
    KBProject p;
    p.id = "P1";
    p.name = "Household";
    p.icon = std::move(icon);
    p.colorHex = std::move(color);
    p.customIconData = std::move(image);
    return p;
}

TEST(ProjectEditorModelTest, TheListsOtherChoosersOffer) {
    EXPECT_EQ(ProjectEditorModel::stockIcons.front(), "folder.fill");
    EXPECT_EQ(ProjectEditorModel::stockIcons.back(), "square");
    // Going through a set makes 34 the number of distinct names; adding a name that is already
    // listed does not change it.
    EXPECT_EQ(
        std::set<std::string_view>(ProjectEditorModel::stockIcons.begin(), ProjectEditorModel::stockIcons.end()).size(),
        34u);
    for (auto color : ProjectEditorModel::palette) EXPECT_TRUE(colorFromHex(color)) << color;
}

TEST(ProjectEditorModelTest, ANewStoreStartsBlankAndNeedsAName) {
    ProjectEditorModel model;
    EXPECT_EQ(model.title(), "New Knowledge Store");
    EXPECT_EQ(ProjectEditorModel::namensfeld(), "Knowledge Store name");
    EXPECT_EQ(model.confirmTitle(), "Create");
    EXPECT_TRUE(model.isIconSelected("folder.fill"));
    EXPECT_TRUE(model.isNoColorSelected());
    struct Case {
        const char* name;
        std::optional<std::string> passed;
    };
    // Both ends are trimmed, line breaks included, but inner spaces stay: "  Tax  papers \n"
    // passes as "Tax  papers". A name with nothing left gives no result.
    const Case cases[] = {
        {"", std::nullopt}, {"   ", std::nullopt}, {" \t\n ", std::nullopt}, {"  Tax  papers \n", "Tax  papers"},
        {"Car", "Car"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One model serves all rows, so a confirm(), refused or not, must leave it ready for the
        // next name.
        model.setName(c.name);
        EXPECT_EQ(model.canConfirm(), c.passed.has_value());
        auto result = model.confirm();
        EXPECT_EQ(result ? std::optional<std::string>(result->name) : std::nullopt, c.passed);
    }
}

TEST(ProjectEditorModelTest, AStoresOwnValuesPassBackUnchanged) {
    struct Case {
        const char* name;
        KBProject store;
        std::optional<std::string> selectedCell;  // none: no cell shows as chosen
        std::optional<std::string> selectedColor;
        // Kept apart from selectedColor, because a colour outside the palette marks no entry and
        // still is not "no colour".
        bool noColor;
        ProjectEditorModel::Result passed;
    };
    // A missing icon is filled in as "folder.fill", while an unknown icon or colour marks nothing
    // and is handed back as it came. "#0d9488" marks no entry either and keeps its lower case.
    // Image bytes that form no picture still hide the symbol's cell and still come back.
    const Case cases[] = {
        {"no icon",
         project(std::nullopt, std::nullopt),
         "folder.fill",
         std::nullopt,
         true,
         {"Household", "folder.fill", std::nullopt, std::nullopt}},
        {"foreign icon and colour",
         project("gamecontroller", "#123456"),
         std::nullopt,
         std::nullopt,
         false,
         {"Household", "gamecontroller", "#123456", std::nullopt}},
        {"lower-case palette colour",
         project("car.fill", "#0d9488"),
         "car.fill",
         std::nullopt,
         false,
         {"Household", "car.fill", "#0d9488", std::nullopt}},
        {"palette colour",
         project("car.fill", "#2563EB"),
         "car.fill",
         "#2563EB",
         false,
         {"Household", "car.fill", "#2563EB", std::nullopt}},
        {"damaged own image",
         project("car.fill", std::nullopt, Data{1, 2, 3}),
         std::nullopt,
         std::nullopt,
         true,
         {"Household", "car.fill", std::nullopt, Data{1, 2, 3}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectEditorModel model(c.store);
        EXPECT_EQ(model.title(), "Edit Project");
        EXPECT_EQ(model.confirmTitle(), "Save");
        std::optional<std::string> cell;
        for (auto icon : ProjectEditorModel::stockIcons)
            if (model.isIconSelected(icon)) cell = std::string(icon);
        EXPECT_EQ(cell, c.selectedCell);
        std::optional<std::string> color;
        for (auto entry : ProjectEditorModel::palette)
            if (model.isColorSelected(entry)) color = std::string(entry);
        EXPECT_EQ(color, c.selectedColor);
        EXPECT_EQ(model.isNoColorSelected(), c.noColor);
        EXPECT_EQ(model.confirm(), c.passed);
    }
}

TEST(ProjectEditorModelTest, AnOwnImageHidesTheCellUntilASymbolOrRemove) {
    ProjectEditorModel model(project("car.fill", "#DC2626"));
    model.setCustomImage(Data{0x89, 'P', 'N', 'G'});
    EXPECT_FALSE(model.isIconSelected("car.fill"));
    // Dereferencing confirm() relies on the store's non-blank name.
    EXPECT_EQ(model.confirm()->icon, std::optional<std::string>("car.fill"));  // the symbol is passed too
    model.removeCustomImage();
    EXPECT_TRUE(model.isIconSelected("car.fill"));
    // The image is set again so that chooseIcon() has one to drop.
    model.setCustomImage(Data{0x89, 'P', 'N', 'G'});
    model.chooseIcon("leaf.fill");
    EXPECT_FALSE(model.customIconData());
    EXPECT_TRUE(model.isIconSelected("leaf.fill"));
    model.chooseColor(std::nullopt);
    EXPECT_TRUE(model.isNoColorSelected());
}

}  // namespace
