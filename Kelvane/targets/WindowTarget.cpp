#include "Kelvane/targets/WindowTarget.h"

#include <cstdio>
#include <random>

namespace kelvane {

std::string_view rawValue(MainTab tab) {
    return tab == MainTab::chat ? "chat" : "processing";
}

MainTab mainTabFromRaw(std::string_view raw) {
    return raw == "chat" ? MainTab::chat : MainTab::processing;
}

std::string makeWindowId() {
    // A window's identity only has to differ from the others of this run and the saved ones.
    static std::mt19937_64 generator{std::random_device{}()};
    unsigned char bytes[16];
    for (int i = 0; i < 16; i += 8) {
        std::uint64_t word = generator();
        for (int j = 0; j < 8; ++j) bytes[i + j] = static_cast<unsigned char>(word >> (8 * j));
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    char text[37];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", bytes[0],
                  bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                  bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

}  // namespace kelvane
