/*
 * Prepares a program so that another account on the machine can run it. The check that others can
 * pass through a folder serves both makers: one picks a parent for a new folder with it, the other
 * decides which shared libraries need a copy beside the program. Both return nothing on failure
 * and put the reason in `why`.
 */
#include "tests/support/OtherAccount.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <vector>
#include <system_error>

namespace fs = std::filesystem;

namespace kelvane::testing {

bool othersCanEnter(const fs::path& folder) {
    std::error_code error;
    fs::path at = fs::canonical(folder, error);
    if (error) return false;
    // Climbs to the root, since one closed parent bars the whole path: /home/u/lib fails when
    // /home/u is 0700, whatever the mode of lib. Links were resolved above, so these are the real
    // parents.
    for (;;) {
        struct stat st {};
        if (::stat(at.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || (st.st_mode & S_IXOTH) == 0) return false;
        if (at == at.root_path()) return true;
        at = at.parent_path();
    }
}

std::optional<fs::path> makeFolderOthersCanEnter(const std::string& prefix, std::string& why) {
    std::error_code error;
    const fs::path temporary = fs::temp_directory_path(error);
    for (const fs::path& parent : {error ? fs::path() : temporary, fs::path("/tmp")}) {
        if (parent.empty() || !othersCanEnter(parent)) continue;
        std::string pattern = (parent / (prefix + "-XXXXXX")).string();
        // mkdtemp fills in the X's in place and creates the folder with mode 0700, so others can
        // enter only after the chmod.
        if (!::mkdtemp(pattern.data())) continue;
        ::chmod(pattern.c_str(), 0755);
        return fs::path(pattern);
    }
    why = "neither the temporary folder “" + temporary.string() + "” nor /tmp may be entered by other accounts";
    return std::nullopt;
}

namespace {

// The libraries the dynamic loader finds for `program`, as `ldd` lists them.
std::optional<std::vector<fs::path>> librariesOf(const fs::path& program) {
    // A quote in the path becomes '\'', which ends the quoted string, adds a literal quote and
    // reopens it.
    const std::string command =
        "ldd '" + std::regex_replace(program.string(), std::regex("'"), "'\\''") + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string listing;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) listing.append(buffer, n);
    if (::pclose(pipe) != 0) return std::nullopt;
    std::vector<fs::path> libraries;
    // From "libm.so.6 => /lib/libm.so.6 (0x7f00)" this captures /lib/libm.so.6; lines without an
    // arrow and a path, such as "not found" ones, are passed over.
    static const std::regex line(R"(=> (/\S+) \(0x)");
    for (std::sregex_iterator it(listing.begin(), listing.end(), line), end; it != end; ++it)
        libraries.emplace_back((*it)[1].str());
    return libraries;
}

}  // namespace

std::optional<ProgramCopy> copyProgramForOthers(const fs::path& program, const fs::path& folder, std::string& why) {
    std::error_code error;
    ProgramCopy copy{folder / program.filename(), {}};
    fs::copy_file(program, copy.program, fs::copy_options::overwrite_existing, error);
    if (error) {
        why = "cannot copy “" + program.string() + "”: " + error.message();
        return std::nullopt;
    }
    ::chmod(copy.program.c_str(), 0755);
    const auto libraries = librariesOf(program);
    if (!libraries) {
        why = "ldd cannot list the libraries of “" + program.string() + "”";
        return std::nullopt;
    }
    const fs::path libraryFolder = folder / "lib";
    for (const auto& library : *libraries) {
        // Libraries in folders open to others are used in place; libraryPath stays empty when none
        // needs copying.
        if (othersCanEnter(library.parent_path())) continue;
        fs::create_directories(libraryFolder, error);
        ::chmod(libraryFolder.c_str(), 0755);
        const fs::path copied = libraryFolder / library.filename();
        fs::copy_file(library, copied, fs::copy_options::overwrite_existing, error);
        if (error) {
            why = "cannot copy “" + library.string() + "”: " + error.message();
            return std::nullopt;
        }
        ::chmod(copied.c_str(), 0755);
        copy.libraryPath = libraryFolder.string();
    }
    return copy;
}

}  // namespace kelvane::testing
