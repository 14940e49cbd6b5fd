// Pictures read from files the user or a folder hands over.
#pragma once

#include <QImage>

#include <filesystem>

namespace kelvane {

//! The picture in `file`, turned as its orientation tag says; a null image when the file holds
//! none, cannot be read or is larger than the reader's memory limit. A pipe or a socket named
//! like a picture reads as none at once, rather than holding the window until a program writes
//! into it.
QImage readImageFile(const std::filesystem::path& file);

}  // namespace kelvane
