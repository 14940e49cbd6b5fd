// An environment variable a test sets for its lifetime, and puts back as it was. Setting one
// beside another thread's getenv is undefined (a name not yet there moves the whole
// environment), so a fixture holds it as a member: made before its SetUp starts anything that
// runs on another thread, gone after its TearDown has waited for all of it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace kelvane::testing {

class ScopedEnvironment {
public:
    ScopedEnvironment(std::string name, const std::string& value) : name_(std::move(name)) {
        if (const char* previous = std::getenv(name_.c_str())) previous_ = previous;
        ::setenv(name_.c_str(), value.c_str(), 1);
    }
    ~ScopedEnvironment() {
        if (previous_)
            ::setenv(name_.c_str(), previous_->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

//! `folder`, made: a temporary folder of the test's own for TMPDIR.
inline std::string madeFolder(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    return folder.string();
}

}  // namespace kelvane::testing
