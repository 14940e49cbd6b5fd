// The six writing scripts the system tells apart, and the dominant script of a text.
// Chunk lengths, token estimates, keyword lists and the search for documents in other
// scripts decide by it. Everything here is pure and may run on any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvane {

class Textschrift {
public:
    //! In case order, which is also the tie-break order of `erkenne`.
    enum Fall : std::uint8_t { lateinisch, kyrillisch, cjk, arabisch, indisch, thai };

    constexpr Textschrift(Fall fall) : fall_(fall) {}
    constexpr operator Fall() const { return fall_; }

    //! The script with the most weighted scalars (CJK counts twice); ties go to the
    //! earlier case; `lateinisch` when no scalar counts for any script.
    static Textschrift erkenne(std::string_view utf8);
    static const std::array<Textschrift, 6>& allCases();

    //! Only an exact case name gives a script.
    static std::optional<Textschrift> fromRawValue(std::string_view raw);
    std::string_view rawValue() const;

    //! Zeros appended to embedding vectors of texts in this script.
    int zusatzstellen() const;
    //! The vector with `zusatzstellen` zeros appended; an empty vector stays empty.
    std::vector<float> aufgefuellt(std::vector<float> vector) const;
    bool passt(long long dimension, long long grundlaenge) const;

    //! The (chunkId, text) pairs, in input order, whose stored vector length does not fit
    //! the script of their text. Latin texts are never returned. `Record` has `chunkId`
    //! and `embeddingDim`; `eingabe` is called once per record, in order.
    template <typename Record>
    static std::vector<std::pair<std::int64_t, std::string>> nachzuholen(
        const std::vector<Record>& records, long long grundlaenge,
        const std::function<std::string(const Record&)>& eingabe) {
        std::vector<std::pair<std::int64_t, std::string>> result;
        for (const auto& record : records) {
            std::string text = eingabe(record);
            Textschrift schrift = erkenne(text);
            if (schrift == lateinisch) continue;
            if (!schrift.passt(record.embeddingDim, grundlaenge)) result.emplace_back(record.chunkId, std::move(text));
        }
        return result;
    }

    //! The script whose table range holds the scalar, or nothing.
    static std::optional<Textschrift> fromScalar(char32_t scalar);
    //! Whether the scalar belongs to a script written without spaces (CJK ranges, Thai).
    static bool withoutSpaces(char32_t scalar);

private:
    Fall fall_;
};

}  // namespace kelvane
