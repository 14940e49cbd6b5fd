// Facts about the host's network interfaces.
#pragma once

#include <optional>
#include <string>

namespace kelvane::platform::net {

struct NetworkInfo {
    //! The numeric IPv4 address of the primary wired or wireless interface: the first
    //! interface that is up, not loopback and named like an Ethernet or Wi-Fi device
    //! ("en…", "eth…", "wl…"), else any such interface with an IPv4 address; none when
    //! there is none.
    static std::optional<std::string> primaryIPv4Address();
};

}  // namespace kelvane::platform::net
