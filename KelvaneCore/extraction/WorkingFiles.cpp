#include "KelvaneCore/extraction/WorkingFiles.h"

#include <random>

namespace kelvane {

std::string WorkingFiles::newUUID() {
    std::random_device device;
    std::uniform_int_distribution<int> nibble(0, 15);
    const char* hex = "0123456789ABCDEF";
    std::string out;
    for (int i = 0; i < 32; ++i) {
        if (i == 8 || i == 12 || i == 16 || i == 20) out.push_back('-');
        int value = nibble(device);
        if (i == 12) value = 4;                // version 4
        if (i == 16) value = 8 | (value & 3);  // RFC 4122 variant
        out.push_back(hex[value]);
    }
    return out;
}

}  // namespace kelvane
