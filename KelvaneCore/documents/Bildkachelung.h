// Cutting a large form image into 2 to 6 overlapping horizontal bands, so that the model
// gets every part sharply besides the whole image. Whether an image is cut depends on its
// pixel count alone, read from the header before anything is decoded. Settings
// ("formTiling", "formTilingBudget") are read on every call.
#pragma once

#include "KelvaneCore/services/Foundation.h"
#include "KelvaneCore/services/SettingsStore.h"

#include <optional>
#include <string_view>
#include <vector>

namespace kelvane {

struct Bildkachelung {
    static constexpr std::string_view tilingKey = "formTiling";
    static constexpr std::string_view budgetKey = "formTilingBudget";
    static constexpr int standardBudget = 645'120;

    //! One strip in fractional pixels, y from the top.
    struct Band {
        double y0 = 0;
        double y1 = 0;
    };

    //! The stored budget, or 645,120 when none is stored or it is below 1.
    static int budget(SettingsStore& settings = SettingsStore::standard());
    //! The strips of a w × h image; empty when it is small enough to be sent whole.
    static std::vector<Band> bands(int breite, int height, int budget);
    //! The bands as JPEG, top to bottom; nothing when tiling is off, the image cannot be
    //! read or is too small, or fewer than 2 bands were made.
    static std::optional<std::vector<Data>> baender(const Data& bild,
                                                    SettingsStore& settings = SettingsStore::standard());
};

}  // namespace kelvane
