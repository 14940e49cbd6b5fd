// Whether a language model's reworked version of recognised text may replace it: the
// version must keep enough of the recognised text, measured as the share of its
// character trigrams found again. Numbers the model wrote that never occur in the
// recognised text are listed so callers can flag them; they do not change the decision.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

struct OCRRefinement {
    static constexpr double minimumSimilarity = 0.55;

    enum class Outcome { accepted, rejectedTooDifferent, empty };

    struct Result {
        Outcome outcome = Outcome::empty;
        std::string text;  // the text to use from now on
        double retention = 0;
        std::vector<std::string> inventedNumbers;
    };

    static Result judge(const std::string& original, const std::string& refined, double threshold);
    //! Share (0 to 1) of the reference's trigrams found in `other`, counted with multiplicity.
    static double retention(const std::string& reference, const std::string& other);
    //! Numbers of the model text (two digits or more) whose digits do not occur in the
    //! recognised text's digits, as written, each once.
    static std::vector<std::string> inventedNumbers(const std::string& original, const std::string& refined);

    //! Lower-cased, hyphenated line ends joined, only letters, marks and digits kept.
    static std::string normalisiert(const std::string& text);
    //! The trigrams of the normalised text (user-perceived characters).
    static std::vector<std::string> dreiergruppen(const std::string& text);
    static std::string nurZiffern(const std::string& text);
    static std::vector<std::string> zahlen(const std::string& text);
};

std::string_view rawValue(OCRRefinement::Outcome outcome);

}  // namespace kelvane
