/*
 * Points KELVANE_HOME at a folder of the test's own while a TempHome lives, and writes and reads
 * fixture files. The constructor saves the old value, and the destructor restores it, then deletes
 * the folder if the constructor made it. The variable is process-wide, so overlapping homes must
 * end in reverse order.
 */
#include "tests/support/TempHome.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

namespace kelvane::testing {

fs::path makeTempFolder(const std::string& prefix) {
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp replaces the six X's in place, so `pattern` holds the real name afterwards.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

namespace {

// A test that runs the program twice over the same files (a child killed, then the next
// run) names the home both share.
std::filesystem::path sharedOrNew(bool& owned) {
    if (const char* shared = std::getenv("KELVANE_TEST_SHARED_HOME"); shared && *shared) {
        owned = false;
        fs::create_directories(shared);
        return shared;
    }
    owned = true;
    return makeTempFolder("kelvane-test");
}

}  // namespace

TempHome::TempHome() : path_(sharedOrNew(owned_)) {
    if (const char* old = std::getenv("KELVANE_HOME")) {
        // Copied, since the setenv below may invalidate the pointer getenv gave.
        previous_ = old;
        hadPrevious_ = true;
    }
    ::setenv("KELVANE_HOME", path_.c_str(), 1);
}

TempHome::~TempHome() {
    if (hadPrevious_)
        ::setenv("KELVANE_HOME", previous_.c_str(), 1);
    else
        ::unsetenv("KELVANE_HOME");
    if (!owned_) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
}

void writeFile(const fs::path& file, const std::string& contents) {
    if (file.has_parent_path()) fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << contents;
}

void publishFile(const fs::path& file, const std::string& contents) {
    const fs::path part = file.string() + ".part";
    writeFile(part, contents);
    // The stream is closed when writeFile returns, so the contents are flushed before the name
    // appears.
    fs::rename(part, file);
}

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

}  // namespace kelvane::testing
