// The stored form of a section vector: consecutive little-endian 32-bit floats, no
// header (not part of the store's interface).
#pragma once

#include "KelvaneCore/services/Foundation.h"

#include <bit>
#include <cstdint>
#include <vector>

namespace kelvane::vectorblob {

inline Data encode(const std::vector<float>& vector) {
    Data bytes(vector.size() * 4);
    for (std::size_t i = 0; i < vector.size(); ++i) {
        const auto bits = std::bit_cast<std::uint32_t>(vector[i]);
        for (int k = 0; k < 4; ++k) bytes[i * 4 + k] = static_cast<std::uint8_t>(bits >> (8 * k));
    }
    return bytes;
}

//! A trailing partial float is ignored (byte length divided by 4, rounded down).
inline std::vector<float> decode(const std::uint8_t* bytes, std::size_t size) {
    std::vector<float> vector(size / 4);
    for (std::size_t i = 0; i < vector.size(); ++i) {
        std::uint32_t bits = 0;
        for (int k = 0; k < 4; ++k) bits |= static_cast<std::uint32_t>(bytes[i * 4 + k]) << (8 * k);
        vector[i] = std::bit_cast<float>(bits);
    }
    return vector;
}

}  // namespace kelvane::vectorblob
