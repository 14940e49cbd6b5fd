/*
 * Checks the model catalogue that CuratedMLXModel::all() returns: its order, its named entries,
 * the files each entry lists and the filter by capabilities. Positions and display names are
 * spelled out here, so adding, moving or renaming an entry means changing these expectations with
 * it.
 */
#include "Kelvane/models/CuratedMLXModel.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

// Keeps the catalogue's order, so the expected lists below test the order as well as the choice.
std::vector<std::string> namesMeeting(const std::set<ModellEigenschaft>& required) {
    std::vector<std::string> names;
    for (const auto& entry : CuratedMLXModel::all())
        if (entry.satisfies(required)) names.push_back(entry.displayName);
    return names;
}

TEST(CuratedMLXModel, CatalogueOrderNamedEntriesAndRecommendation) {
    const auto& all = CuratedMLXModel::all();
    // Stops the test on a wrong size, because the fixed indexes below, up to 4, would read past
    // the end of a shorter list.
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(all[0], CuratedMLXModel::kleinstes());
    EXPECT_EQ(all[4], CuratedMLXModel::gemma4E4B());
    EXPECT_EQ(CuratedMLXModel::defaultText(), CuratedMLXModel::gemma4E4B());
    // The recommended entry and the default for text are two different ones: index 3 and index 4.
    EXPECT_NE(CuratedMLXModel::defaultText(), all[3]);
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const auto& e) { return e.isRecommended; }), 1);
    EXPECT_TRUE(all[3].isRecommended);
    EXPECT_EQ(all[0].displayName, "Gemma 3 \u2013 1B");
    EXPECT_EQ(all[0].sizeDescription, "\u22481 GB");
    for (const auto& entry : all) {
        EXPECT_EQ(entry.huggingFaceURL(), "https://huggingface.co/" + entry.id);
        ASSERT_FALSE(entry.filePatterns.empty()) << entry.id;
        // The model file has to come first in the patterns; a projector may only follow it.
        EXPECT_NE(entry.filePatterns.front().find(".gguf"), std::string::npos) << entry.id;
        // Vision models need their projector file too.
        bool projector = std::any_of(entry.filePatterns.begin(), entry.filePatterns.end(),
                                     [](const auto& p) { return p.rfind("mmproj", 0) == 0; });
        EXPECT_EQ(projector, entry.isVision) << entry.id;
    }
    // Works on a copy. A change to the tagline alone must already make two entries unequal.
    CuratedMLXModel changed = all[1];
    changed.tagline += "!";
    EXPECT_NE(changed, all[1]);
}

TEST(CuratedMLXModel, CapabilitiesFilterTheCatalogue) {
    using E = ModellEigenschaft;
    EXPECT_EQ(namesMeeting({}),
              (std::vector<std::string>{"Gemma 3 \u2013 1B", "Qwen 2.5 \u2013 7B", "Qwen3-VL \u2013 4B",
                                        "Qwen3-VL \u2013 8B", "Gemma 4 \u2013 E4B", "Gemma 4 \u2013 12B"}));
    // An entry must have all the required capabilities: "Gemma 4 – E4B" can do verfassen but not
    // formulare, so it drops out here.
    EXPECT_EQ(namesMeeting({E::verfassen, E::formulare}),
              (std::vector<std::string>{"Qwen3-VL \u2013 8B", "Gemma 4 \u2013 12B"}));
    EXPECT_EQ(namesMeeting({E::bilder}), (std::vector<std::string>{"Qwen3-VL \u2013 4B", "Qwen3-VL \u2013 8B",
                                                                   "Gemma 4 \u2013 E4B", "Gemma 4 \u2013 12B"}));
    EXPECT_EQ(namesMeeting({E::verfassen}), (std::vector<std::string>{"Qwen 2.5 \u2013 7B", "Qwen3-VL \u2013 8B",
                                                                      "Gemma 4 \u2013 E4B", "Gemma 4 \u2013 12B"}));
    EXPECT_EQ(modellEigenschaftFromRaw("bilder"), E::bilder);
    // The raw names are matched with their case, and an unknown name gives no value instead of an
    // error.
    EXPECT_EQ(modellEigenschaftFromRaw("Bilder"), std::nullopt);
    EXPECT_EQ(modellEigenschaftFromRaw(""), std::nullopt);
    EXPECT_EQ(titel(E::formulare), "Reading forms");
}

}  // namespace
}  // namespace kelvane
