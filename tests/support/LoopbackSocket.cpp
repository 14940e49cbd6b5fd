/*
 * Binds an IPv4 TCP socket to the loopback address and hands the caller its descriptor, to be
 * closed by them, with the port; on a failed bind or listen it closes the socket before throwing.
 */
#include "tests/support/LoopbackSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace kelvane::testing {

LoopbackSocket openLoopbackSocket(int backlog) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket");
    // Zeroed, so sin_port stays 0 and bind picks a free port.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        (backlog > 0 && ::listen(fd, backlog) != 0)) {
        ::close(fd);
        throw std::runtime_error("bind/listen");
    }
    // getsockname overwrites the address with the port actually bound.
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return {fd, ntohs(address.sin_port)};
}

}  // namespace kelvane::testing
