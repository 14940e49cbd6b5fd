// The names every entry point that takes a name is tried with, and what each must become: the
// API's routes and the window's sheets share this one table, so a name is refused or kept the
// same way wherever it is given.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kelvane::testing {

struct NameInput {
    std::string label;
    std::string given;
    //! What is stored; none when the name is refused as blank.
    std::optional<std::string> kept;
    //! Whether JSON can carry it (a byte that is not UTF-8 cannot).
    bool inJSON = true;
};

inline std::string longName(std::size_t characters) {
    return std::string(characters - 4, 'N') + ".txt";
}

inline const std::vector<NameInput>& nameInputs() {
    static const std::vector<NameInput> inputs = {
        {"CRLF", "\r\n", std::nullopt},
        {"line separator", "\xE2\x80\xA8", std::nullopt},
        {"no-break space", "\xC2\xA0", std::nullopt},
        {"ideographic space", "\xE3\x80\x80", std::nullopt},
        {"zero-width space", "\xE2\x80\x8B", std::nullopt},
        {"byte order mark", "\xEF\xBB\xBF", std::nullopt},
        {"spaces and a tab", " \t ", std::nullopt},
        {"300 characters", longName(300), std::string(251, 'N') + ".txt"},
        {"150,000 characters", longName(150000), std::string(251, 'N') + ".txt"},
        {"quotes", "it's a \"quoted\" name.txt", "it's a \"quoted\" name.txt"},
        {"invalid byte", "r\xE8gle.txt", "r\xE8gle.txt", false},
    };
    return inputs;
}

}  // namespace kelvane::testing
