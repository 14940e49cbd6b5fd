// Two copies of one journey side by side (to find faults that only load shows) share its
// pictures folder: one starts, and empties the folder, while the other writes into it.
#include "tests/journeys/Journey.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace kelvane::journeys {
namespace {

namespace fs = std::filesystem;

TEST(Journeys, AJourneyStartsWhileACopyWritesIntoItsPicturesFolder) {
    const char* elsewhere = std::getenv("KELVANE_JOURNEY_PICTURES");
    const fs::path folder =
        fs::path(elsewhere && *elsewhere ? elsewhere : KELVANE_JOURNEY_PICTURES) / "pictures-of-two-copies";
    std::atomic<bool> done{false};
    // The other copy: a picture after the other, each soon replaced.
    std::thread copy([&] {
        for (int n = 0; !done; ++n) {
            std::error_code ec;
            fs::create_directories(folder, ec);
            std::ofstream(folder / (std::to_string(n % 64) + "-step.png")) << "png";
            fs::remove(folder / (std::to_string((n + 32) % 64) + "-step.png"), ec);
        }
    });
    for (int start = 0; start < 200; ++start) {
        try {
            Journey journey("pictures-of-two-copies");
        } catch (const std::exception& e) {
            ADD_FAILURE() << "start " << start << ": " << e.what();
            break;
        }
    }
    done = true;
    copy.join();
    std::error_code ec;
    fs::remove_all(folder, ec);
}

}  // namespace
}  // namespace kelvane::journeys
