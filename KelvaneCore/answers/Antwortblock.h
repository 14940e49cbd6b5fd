// A model's answer cut into the blocks the chat shows: plain text, pipe tables and
// fenced code. The splitter is a pure function of the text and runs on any thread;
// drawing the blocks is the chat window's job.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kelvane {

//! A table of an answer: header cells and data rows; rows may differ in length.
struct AntwortTabelle {
    std::vector<std::string> kopf;
    std::vector<std::vector<std::string>> zeilen;

    //! The larger of the header's and the longest row's cell count.
    int spaltenzahl() const;
    //! Header and rows, cells joined by a tab, rows by "\n", no trailing line break.
    std::string alsTabulatortext() const;

    bool operator==(const AntwortTabelle&) const = default;
};

struct Antwortblock {
    struct Text {
        std::string text;
        bool operator==(const Text&) const = default;
    };
    struct Code {
        std::optional<std::string> sprache;  // as written after the opening fence
        std::string inhalt;                  // the lines between the fences, joined by "\n"
        bool operator==(const Code&) const = default;
    };

    std::variant<Text, AntwortTabelle, Code> inhalt;

    static Antwortblock text(std::string text) { return {Text{std::move(text)}}; }
    static Antwortblock tabelle(AntwortTabelle tabelle) { return {std::move(tabelle)}; }
    static Antwortblock code(std::optional<std::string> sprache, std::string inhalt) {
        return {Code{std::move(sprache), std::move(inhalt)}};
    }

    //! Identity in lists: "t" + first 40 characters, "g" + header cells + row count,
    //! "c" + language + character count. Not guaranteed to be unique.
    std::string id() const;

    //! The blocks of an answer in text order; never fails.
    static std::vector<Antwortblock> zerlege(std::string_view antwort);

    bool operator==(const Antwortblock&) const = default;
};

}  // namespace kelvane
