#include "platform/netinfo/NetworkInterfaces.h"

#include <gtest/gtest.h>

namespace kelvane::platform {
namespace {

TEST(NetworkInterfacesTest, ListsTheLoopbackAddress) {
    auto addresses = NetworkInterfaces::addresses();
    ASSERT_TRUE(addresses);
    bool loopback = false;
    for (const auto& entry : *addresses)
        if (entry.family == InterfaceAddress::Family::ipv4 && entry.address == "127.0.0.1") loopback = true;
    EXPECT_TRUE(loopback);
}

// Destination and mask of zero match every address, and the lowest bit of Flags means up: 0003 has
// it, 0002 doesn't.
TEST(NetworkInterfacesTest, DefaultRouteNeedsAnUpRouteToEverywhere) {
    const std::string header = "Iface\tDestination\tGateway\tFlags\tRefCnt\tUse\tMetric\tMask\tMTU\tWindow\tIRTT\n";
    EXPECT_EQ(
        NetworkInterfaces::parseDefaultRoute(header + "eth0\t00000000\t0100A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"),
        "eth0");
    EXPECT_EQ(
        NetworkInterfaces::parseDefaultRoute(header + "eth0\t00000000\t0100A8C0\t0002\t0\t0\t100\t00000000\t0\t0\t0\n"),
        std::nullopt);
    // This route is up but covers one subnet only; the hex is in little-endian order, so 0000A8C0
    // is 192.168.0.0.
    EXPECT_EQ(
        NetworkInterfaces::parseDefaultRoute(header + "eth0\t0000A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"),
        std::nullopt);
    EXPECT_EQ(NetworkInterfaces::parseDefaultRoute(header + "broken line\n"), std::nullopt);
}

}  // namespace
}  // namespace kelvane::platform
