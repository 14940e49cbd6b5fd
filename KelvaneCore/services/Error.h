// The one base of every error this system throws. A component defines its own enum of
// cases and a subclass that carries it; what() is always the user-facing sentence.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace kelvane {

class Error : public std::exception {
public:
    explicit Error(std::string sentence) : sentence_(std::move(sentence)) {}
    //! The complete English sentence shown to the user or returned by the API.
    const char* what() const noexcept override { return sentence_.c_str(); }
    const std::string& description() const noexcept { return sentence_; }

private:
    std::string sentence_;
};

}  // namespace kelvane
