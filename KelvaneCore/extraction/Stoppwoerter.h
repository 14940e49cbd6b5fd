// Words that never count as significant: the frequent function words of the 22 content
// languages and the vocabulary every letter and invoice shares. One list per language,
// merged into one set on first use.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kelvane {

struct Stoppwoerter {
    //! One language's list: its content-language code and its words, space-separated.
    struct Liste {
        std::string_view sprache;
        std::string_view woerter;
    };

    //! The 22 lists, one per content language.
    static const std::vector<Liste>& listen();
    //! The words of one list, in order, repeats kept.
    static std::vector<std::string> woerter(const Liste& liste);

    //! The union of all lists; built once, thread-safe.
    static const std::unordered_set<std::string>& alle();
    //! Exact membership; callers pass lower-case words ("Und" is no stop word).
    static bool ist(std::string_view wort);
};

}  // namespace kelvane
