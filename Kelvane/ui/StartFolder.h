// The folder a file or folder chooser opens in.
#pragma once

#include <QString>

#include <filesystem>
#include <optional>

namespace kelvane {

//! `start` where it is a folder, else the user's home: never the folder the program was started
//! in, which is where a chooser without a folder, or with one that is not there, opens.
QString chooserStartFolder(const std::optional<std::filesystem::path>& start);

}  // namespace kelvane
