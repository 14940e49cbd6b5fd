// The base of the errors platform code throws. Platform code knows nothing of the core,
// so it has its own base; what() is the user-facing sentence, as everywhere else.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace kelvane::platform {

class Error : public std::exception {
public:
    explicit Error(std::string sentence) : sentence_(std::move(sentence)) {}
    //! The complete English sentence shown to the user or returned by the API.
    const char* what() const noexcept override { return sentence_.c_str(); }
    const std::string& description() const noexcept { return sentence_; }

private:
    std::string sentence_;
};

}  // namespace kelvane::platform
