// kelvane-drive: the drive mounted as a folder, for developers. The application never mounts
// it and applies nothing made through it, so the drive is mounted read-only.
#include "drive/fuse/DriveFilesystem.h"
#include "platform/options/CommandLine.h"
#include "platform/paths/Paths.h"

#include <fuse_lowlevel.h>

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::string usage =
        "usage: kelvane-drive MOUNTPOINT [-f] [-d] [-o option,...]\n"
        "Shows the knowledge stores as a folder at MOUNTPOINT.\n";
    // Read here, not by the library: its own answers (its version, its many options) are not this program's.
    const auto line =
        kelvane::platform::readCommandLine(argc, argv, {"kelvane-drive", usage, {"-f", "-d"}, {"-o"}, 1, 1});
    if (line.status) return *line.status;
    // Before the stores' folder is read.
    if (auto refused = kelvane::platform::Paths::prepareFolders("Kelvane")) {
        std::cerr << *refused << "\n";
        return 1;
    }
    std::vector<char*> arguments(argv, argv + argc);
    kelvane::drive::DriveFilesystem filesystem;
    std::string options = "-odefault_permissions";
    if (filesystem.changes() == kelvane::drive::DriveFilesystem::Changes::refused) options += ",ro";
    arguments.push_back(options.data());
    return fuse_main(int(arguments.size()), arguments.data(), &kelvane::drive::DriveFilesystem::operations(),
                     &filesystem);
}
