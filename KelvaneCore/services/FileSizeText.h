// Byte counts as people read them in file listings.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace kelvane {

//! A size as the file-size style writes it: "0 bytes", "512 bytes", "12 KB", "1.2 MB"
//! (decimal units).
std::string fileSizeText(std::uint64_t bytes);

//! Why a file larger than a document may be is not read: "The file “name” is too large to
//! read: 4.29 GB, more than the 250 MB a document may have." The size is the file's own;
//! a device or pipe, which has none, gives the sentence without it.
std::string tooLargeToReadText(const std::string& name, const std::filesystem::path& file);

}  // namespace kelvane
