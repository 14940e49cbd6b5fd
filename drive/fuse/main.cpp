// kelvane-drive: the drive mounted as a folder, for developers. The application never mounts
// it; changes made through it wait as requests in the exchange folder.
#include "drive/fuse/DriveFilesystem.h"

#include <fuse_lowlevel.h>

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    fuse_args args = FUSE_ARGS_INIT(argc, argv);
    fuse_cmdline_opts options{};
    const bool parsed = fuse_parse_cmdline(&args, &options) == 0;
    const bool mountPoint = parsed && options.mountpoint;
    const bool help = parsed && (options.show_help || options.show_version);
    free(options.mountpoint);
    fuse_opt_free_args(&args);
    if (!mountPoint || help) {
        // asked for, the usage is the answer (standard output); otherwise it explains a refusal
        std::fprintf(help ? stdout : stderr,
                     "usage: kelvane-drive MOUNTPOINT [-f] [-d] [-o option,...]\n"
                     "Shows the knowledge stores as a folder at MOUNTPOINT.\n");
        return help ? 0 : 2;
    }
    std::vector<char*> arguments(argv, argv + argc);
    std::string permissions = "-odefault_permissions";
    arguments.push_back(permissions.data());
    kelvane::drive::DriveFilesystem filesystem;
    return fuse_main(int(arguments.size()), arguments.data(), &kelvane::drive::DriveFilesystem::operations(),
                     &filesystem);
}
