/*
 * Fills 16 bytes from the kernel's random source, sets the version and variant bits, and writes
 * them as hex text.
 */
#include "platform/paths/NewUUID.h"

#include <sys/random.h>

#include <cerrno>
#include <cstddef>
#include <system_error>

namespace kelvane::platform {

std::string newUUID() {
    unsigned char bytes[16];
    std::size_t filled = 0;
    while (filled < sizeof bytes) {
        const ssize_t got = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "no random bytes for a new UUID");
        }
        filled += static_cast<std::size_t>(got);
    }
    // Byte 6 keeps its low half and gets the version 4 in its high half: 0xAB becomes 0x4B.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    // The top two bits become 10, so 0xFF turns into 0xBF and the digit here is always 8, 9, A or
    // B.
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += hex[bytes[i] >> 4];
        text += hex[bytes[i] & 0x0F];
    }
    return text;
}

}  // namespace kelvane::platform
