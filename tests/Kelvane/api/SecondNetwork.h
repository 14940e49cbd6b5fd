// Another network namespace, joined to the test's own by a pair of virtual Ethernet ends: a
// connection opened in it reaches the server from another computer's address as far as the
// server can tell. It takes the right to make namespaces and iproute2's `ip`; where the machine
// gives neither, `open` says why and a test falls back to other loopback addresses.
#pragma once

#include <memory>
#include <string>

namespace kelvane::testing {

class SecondNetwork {
public:
    //! The namespace with its link up, or nothing and `why` says what was missing.
    static std::unique_ptr<SecondNetwork> open(std::string& why);
    //! Whether `address` (dotted IPv4) is of the range these networks take their addresses from:
    //! such an address of the machine comes and goes with another test program's network.
    static bool takesItsAddressesFrom(const std::string& address);
    ~SecondNetwork();
    SecondNetwork(const SecondNetwork&) = delete;
    SecondNetwork& operator=(const SecondNetwork&) = delete;

    //! This side's address, which a connection from the other side is made to.
    const std::string& hereAddress() const { return here_; }
    //! The address connections from the other side come from.
    const std::string& thereAddress() const { return there_; }

    //! Runs `make` with the calling thread in the other namespace; sockets it opens stay there
    //! once the thread is back.
    template <class Make>
    auto inside(Make&& make) {
        struct Back {
            const SecondNetwork& network;
            ~Back() { network.enter(network.home_); }
        };
        enter(other_);
        Back back{*this};
        return make();
    }

private:
    SecondNetwork() = default;
    void enter(int ns) const;

    int home_ = -1;
    int other_ = -1;
    std::string link_;
    std::string here_, there_;
};

}  // namespace kelvane::testing
