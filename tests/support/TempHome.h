// A fresh KELVANE_HOME per test, so no test touches the user's folders or another
// test's files. Removed again at the end of the test. With KELVANE_TEST_SHARED_HOME set,
// that folder instead, left in place (for runs of one test in two processes).
#pragma once

#include <filesystem>
#include <string>

namespace kelvane::testing {

class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    bool owned_ = true;  // before the path, which decides it
    std::filesystem::path path_;
    std::string previous_;
    bool hadPrevious_ = false;
};

//! A new empty folder below the system's temporary folder.
std::filesystem::path makeTempFolder(const std::string& prefix);

//! Writes `contents` to `file` (creating folders), for fixtures.
void writeFile(const std::filesystem::path& file, const std::string& contents);
//! Written under another name and then renamed: a reader that sees the name reads it whole (what
//! a child process hands its test).
void publishFile(const std::filesystem::path& file, const std::string& contents);
std::string readFile(const std::filesystem::path& file);

}  // namespace kelvane::testing
