// Which remote addresses a request may connect to. Pages from outside can point us at any
// address (a link, a redirect, an image); without a check, a crawl could be steered into
// the machine itself, the local network or a cloud metadata service. The check is made on
// the address a connection actually goes to, so a name that resolves differently later
// (or a redirect) cannot slip past it.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace kelvane::platform {

enum class AddressClass : std::uint8_t {
    publicAddress,
    loopback,        //!< 127/8, ::1
    privateNetwork,  //!< 10/8, 172.16/12, 192.168/16, 100.64/10, fc00::/7
    linkLocal,       //!< 169.254/16 (the cloud metadata address among them), fe80::/10
    unspecified,     //!< 0/8, ::
    multicast,       //!< 224/4, ff00::/8
};

class AddressPolicy {
public:
    //! Public addresses only.
    AddressPolicy() = default;

    //! Public addresses and the classes of every address `host` resolves to (a literal
    //! address, with or without brackets, is its own). A crawl of an intranet or loopback
    //! site may so reach that class, and nothing else. Blocks on the name lookup; a host
    //! that does not resolve allows public addresses only.
    static AddressPolicy forStartHost(const std::string& host);
    //! Public addresses and the classes given.
    static AddressPolicy allowing(std::initializer_list<AddressClass> classes);

    bool allows(AddressClass addressClass) const;
    //! Whether a connection to this socket address may be opened: never to a port this
    //! program listens on (OwnPort), whatever the classes allowed.
    bool allows(const sockaddr* address, socklen_t length) const;

    //! The class of an IPv4 or IPv6 socket address (IPv4-mapped IPv6 counts as its IPv4
    //! address); nothing for another family.
    static std::optional<AddressClass> classify(const sockaddr* address, socklen_t length);
    //! The class of a numeric address text ("10.0.0.1", "::ffff:127.0.0.1"); nothing for
    //! a text that is no numeric address.
    static std::optional<AddressClass> classify(std::string_view numericAddress);

    bool operator==(const AddressPolicy&) const = default;

private:
    static constexpr std::uint32_t bit(AddressClass c) { return 1u << static_cast<unsigned>(c); }
    std::uint32_t allowed_ = bit(AddressClass::publicAddress);
};

//! A port this program listens on, held while it listens. No request under an address
//! policy connects to it on this machine: on a loopback or unspecified address, or on an
//! address of one of this machine's interfaces. A page from outside (a link, a redirect, a
//! name that resolves to 127.0.0.1) so never reaches the program's own API.
class OwnPort {
public:
    explicit OwnPort(std::uint16_t port);
    ~OwnPort();
    OwnPort(const OwnPort&) = delete;
    OwnPort& operator=(const OwnPort&) = delete;

    //! Whether a connection to this socket address would reach a port held here.
    static bool reaches(const sockaddr* address, socklen_t length);

private:
    std::uint16_t port_;
};

}  // namespace kelvane::platform
