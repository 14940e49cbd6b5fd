// Byte counts as people read them in file listings.
#pragma once

#include <cstdint>
#include <string>

namespace kelvane {

//! A size as the file-size style writes it: "0 bytes", "512 bytes", "12 KB", "1.2 MB"
//! (decimal units).
std::string fileSizeText(std::uint64_t bytes);

}  // namespace kelvane
