#include "KelvaneCore/services/NetworkInfo.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

using platform::InterfaceAddress;
using Family = InterfaceAddress::Family;

TEST(NetworkInfoTest, PicksTheDefaultRouteInterface) {
    struct Case {
        std::vector<InterfaceAddress> list;
        std::optional<std::string> route;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        // The default-route interface wins even when listed later.
        {{{"eth1", Family::ipv4, "10.0.0.5"}, {"eth0", Family::ipv4, "192.168.1.20"}}, "eth0", "192.168.1.20"},
        // Only loopback and tunnels: nothing.
        {{{"lo", Family::ipv4, "127.0.0.1"}, {"tun0", Family::ipv4, "10.8.0.2"}}, "tun0", std::nullopt},
        // The default-route interface has only IPv6: the first other IPv4 address.
        {{{"eth0", Family::ipv6, "fe80::1"}, {"wlan0", Family::ipv4, "192.168.0.7"}}, "eth0", "192.168.0.7"},
        // Its last address wins; a later other interface does not replace it.
        {{{"eth0", Family::ipv4, "192.168.1.2"},
          {"eth0", Family::ipv4, "192.168.1.3"},
          {"eth1", Family::ipv4, "10.0.0.1"}},
         "eth0",
         "192.168.1.3"},
        // Without a default route: the first qualifying address.
        {{{"enp3s0", Family::ipv4, "172.16.0.4"}, {"wlp2s0", Family::ipv4, "192.168.2.9"}}, std::nullopt, "172.16.0.4"},
        // Virtual interfaces never count.
        {{{"docker0", Family::ipv4, "172.17.0.1"},
          {"br-1a2b", Family::ipv4, "172.18.0.1"},
          {"virbr0", Family::ipv4, "192.168.122.1"},
          {"veth12", Family::ipv4, "169.254.1.1"},
          {"wg0", Family::ipv4, "10.6.0.1"},
          {"tap0", Family::ipv4, "10.7.0.1"},
          {"eno1", Family::ipv4, "192.168.5.5"}},
         "docker0",
         "192.168.5.5"},
        {{}, std::nullopt, std::nullopt},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(NetworkInfo::primaryIPv4Address(cases[i].list, cases[i].route), cases[i].expected) << "case " << i;
}

TEST(NetworkInfoTest, ReadsTheDefaultRouteFromTheRouteTable) {
    const std::string table =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
        "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
        "eth0\t00000000\t0100A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
        "eth0\t0000A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n"
        "tun0\t00000000\t00000000\t0000\t0\t0\t1\t00000000\t0\t0\t0\n";
    EXPECT_EQ(platform::NetworkInterfaces::parseDefaultRoute(table), "eth0");
    EXPECT_EQ(platform::NetworkInterfaces::parseDefaultRoute("Iface\tDestination\n"), std::nullopt);
    EXPECT_EQ(platform::NetworkInterfaces::defaultRouteInterface("/nonexistent/route"), std::nullopt);
    // The live call never fails.
    auto address = NetworkInfo::primaryIPv4Address();
    if (address) {
        EXPECT_NE(address->find('.'), std::string::npos);
    }
}

}  // namespace
}  // namespace kelvane
