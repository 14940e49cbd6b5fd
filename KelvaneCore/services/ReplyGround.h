// What a model's value is about: its document's text in the one canonical form (composed and
// case-folded, in any script), so that a value the document holds is kept whatever it looks
// like ("Kein Problem GmbH" on a letterhead is a name, not a refusal), and only a value it does
// not hold is judged by its form.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kelvane {

class ReplyGround {
public:
    explicit ReplyGround(std::string_view text);
    //! For a value about no text (a photo's description): nothing is grounded, the value is
    //! judged by its form alone. Named, so that a step judging without its document says so.
    static ReplyGround none() { return ReplyGround(); }

    bool empty() const { return words_.empty(); }
    //! Whether the text holds the value: its words one after the other, where a word of a
    //! script written without spaces (Chinese, Japanese, Thai) may lie inside a run of the text.
    bool grounds(std::string_view value) const;

    //! Whether the value stands alone in the text: between marks such as ":" or "," or
    //! line ends, not as a word of a longer phrase ("Remark: OK", not "OK Computer").
    bool standsAlone(std::string_view value) const;

    //! Whether the text holds these canonical words one after the other.
    bool holdsPhrase(const std::vector<std::string>& words) const;

    struct Share {
        std::size_t held = 0;
        std::size_t of = 0;
    };
    //! How many of the value's content words the text holds: words of four characters or
    //! more, numbers, and the pairs of characters of a run written without spaces.
    Share contentShare(std::string_view value) const;

    //! A text's words in the canonical form; `unspaced` for a run of a script without spaces.
    struct Word {
        std::string text;
        bool unspaced = false;
    };
    static std::vector<Word> wordsOf(std::string_view text);

private:
    ReplyGround() = default;
    bool holds(const Word& word) const;
    //! The words joined by one space, with a space at each end.
    std::string text_ = " ";
    std::unordered_set<std::string> words_;
    //! The text's pieces between marks, each as its words joined by one space.
    std::unordered_set<std::string> pieces_;
};

}  // namespace kelvane
