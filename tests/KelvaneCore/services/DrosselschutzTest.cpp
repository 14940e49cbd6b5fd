/*
 * These tests cover three small services that do not depend on each other. A Drosselschutz handle
 * raises a process-wide count of running work until it is ended or released, and waehrend ties
 * that to the run of a function. Modellpuffer derives a buffer limit from the physical memory, and
 * CoreIdentity derives the host app from a bundle identifier.
 */
#include "KelvaneCore/services/CoreIdentity.h"
#include "KelvaneCore/services/Drosselschutz.h"
#include "KelvaneCore/services/Modellpuffer.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

TEST(DrosselschutzTest, EndsOnceByCallOrRelease) {
    // The count belongs to the whole process, so the tests compare with its value at the start
    // instead of assuming zero.
    int before = Drosselschutz::running();
    auto a = Drosselschutz::beginne("language model");
    EXPECT_EQ(Drosselschutz::running(), before + 1);
    a->beenden();
    // Ending twice must count once; a second decrement would leave the count at before - 1.
    a->beenden();
    EXPECT_FALSE(a->laeuft());
    EXPECT_EQ(Drosselschutz::running(), before);
    {
        auto dropped = Drosselschutz::beginne("document");
        EXPECT_EQ(Drosselschutz::running(), before + 1);
    }
    EXPECT_EQ(Drosselschutz::running(), before);
}

TEST(DrosselschutzTest, WaehrendEndsOnBothPaths) {
    int before = Drosselschutz::running();
    EXPECT_EQ(Drosselschutz::waehrend("x",
                                      [&] {
                                          EXPECT_EQ(Drosselschutz::running(), before + 1);
                                          return 42;
                                      }),
              42);
    EXPECT_EQ(Drosselschutz::running(), before);
    // The count must fall on the exception path too, and the body's own exception must reach the
    // caller.
    EXPECT_THROW(Drosselschutz::waehrend("x", []() -> int { throw std::logic_error("body failed"); }),
                 std::logic_error);
    EXPECT_EQ(Drosselschutz::running(), before);
}

TEST(ModellpufferTest, LimitFollowsPhysicalMemory) {
    constexpr std::uint64_t GiB = 1ULL << 30;
    struct Case {
        std::uint64_t bytes;
        int mb;
    };
    // The limit is one 64th of the memory, held between 64 and 1024 MB. 6 GiB are 6144 MB and give
    // 96; 3.9 GiB would give about 62 and are raised to 64; 80 GiB would give 1280 and are cut to
    // 1024.
    const std::vector<Case> cases = {
        {4'294'967'295ULL, 64}, {4 * GiB, 64},    {static_cast<std::uint64_t>(3.9 * GiB), 64},
        {6 * GiB, 96},          {8 * GiB, 128},   {16 * GiB, 256},
        {32 * GiB, 512},        {64 * GiB, 1024}, {80 * GiB, 1024},
        {128 * GiB, 1024},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Modellpuffer::grenzeMB(c.bytes), c.mb) << c.bytes;
        EXPECT_EQ(Modellpuffer::grenzeBytes(c.bytes), static_cast<std::uint64_t>(c.mb) * 1'048'576ULL);
    }
}

TEST(CoreIdentityTest, HostFromBundleIdentifier) {
    struct Case {
        const char* bundle;
        CoreApp app;
        const char* name;
    };
    // A longer identifier that continues after a dot still belongs to its app. The comparison
    // respects case, and whatever is not recognised, including an empty identifier, counts as
    // Kelvane.
    const std::vector<Case> cases = {
        {"com.oskadel.pramwick", CoreApp::pramwick, "Pramwick"},
        {"com.oskadel.pramwick.helper", CoreApp::pramwick, "Pramwick"},
        {"com.oskadel.kelvane", CoreApp::kelvane, "Kelvane"},
        {"org.example.other", CoreApp::kelvane, "Kelvane"},
        {"", CoreApp::kelvane, "Kelvane"},
        {"COM.OSKADEL.PRAMWICK", CoreApp::kelvane, "Kelvane"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CoreIdentity::decide(c.bundle), c.app) << c.bundle;
        EXPECT_EQ(CoreIdentity::displayName(CoreIdentity::decide(c.bundle)), c.name);
    }
    EXPECT_EQ(coreAppFromRaw("pramwick"), CoreApp::pramwick);
    EXPECT_FALSE(coreAppFromRaw("Pramwick"));
    EXPECT_EQ(CoreIdentity::appGroupId(CoreApp::kelvane),
              std::string(CoreIdentity::teamIdentifier()) + ".group.com.oskadel.kelvane");
    // The test program's own identity also falls to that default.
    EXPECT_EQ(CoreIdentity::current(), CoreApp::kelvane);
}

}  // namespace
}  // namespace kelvane
