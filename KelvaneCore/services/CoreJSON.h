// Reading JSON out of model replies. Models wrap JSON in prose or code fences and stop
// mid-object when they hit their output limit: take the first balanced object, decode
// it, and when that fails close what a cut-off reply left open. Every component that
// asks a model for JSON reads the reply through here.
//
// The scans are hand-written loops (no std::regex: its recursion overflows the stack on
// long replies) and linear in the reply's length.
#pragma once

#include "KelvaneCore/services/CoreServices.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelvane {

struct CoreJSON {
    //! JSON from outside (a request's body, a model's reply, a file, settings brought in)
    //! nested deeper than this is no JSON to us: copying, comparing and printing a value
    //! recurse once per level, and a JSON schema or a client's parameters need a few dozen.
    static constexpr std::size_t maxNesting = 128;

    //! The one reader of JSON from outside: a discarded value when the text is no JSON or
    //! nests deeper than maxNesting, so no value deeper than that is ever built from it.
    static nlohmann::json readOutside(std::string_view text);
    static nlohmann::json readOutside(const Data& bytes);

    //! The first balanced {...} of the reply's answer (braces inside strings do not count).
    static std::optional<std::string> firstBalancedJSONObject(std::string_view text);
    //! The answer from its first '{' with open strings, arrays and objects closed and a
    //! dangling last member removed; nothing when nothing was left open or more than
    //! maxNesting levels are.
    static std::optional<std::string> repairTruncatedJSON(std::string_view text);

    //! Parses the first object of the reply (or the trimmed reply), then the repaired
    //! reply. Nothing when neither parses as JSON or either nests deeper than maxNesting.
    template <typename T>
    static T extractJSON(const std::string& reply) {
        const std::string answer = answerOf(reply);
        if (auto value = decodeCandidate<T>(candidate(answer))) return std::move(*value);
        if (auto repaired = repairTruncatedJSON(answer)) {
            if (auto value = decodeCandidate<T>(*repaired)) {
                logRepair();
                return std::move(*value);
            }
        }
        throw CoreServiceError::invalidJSON(reply);
    }

    //! The reply without the reasoning a model writes before its answer ("<think>…</think>"):
    //! an object it guessed there is none of the answer.
    static std::string answerOf(std::string_view reply);
    //! The text that extraction decodes first: the answer's first object, else the trimmed answer.
    static std::string candidate(std::string_view reply);

    //! Whether the JSON text opens more than maxNesting arrays and objects at once.
    static bool nestsTooDeep(std::string_view text);

    //! Reads the next piece of a text into `into`, at most `room` bytes; 0 at its end.
    using PieceReader = std::function<std::size_t(char* into, std::size_t room)>;
    //! Where a value is in a JSON text: the names of the members that lead to it from the top object.
    using MemberPath = std::vector<std::string_view>;
    //! The values at `paths` of a JSON text, each as its JSON text stands there, of the value a
    //! decoded text would hold (the last of repeated names wins, and a later value of a name on
    //! the way replaces what an earlier one held); none for a path that leads to no value. The
    //! text is checked as the parser checks it, and nothing else of it is kept: a trace holds
    //! texts of a question's size. Nothing at all when the text is no JSON, nests deeper than
    //! maxNesting or its top is no object.
    static std::optional<std::vector<std::optional<std::string>>> valuesAt(std::string_view text,
                                                                           const std::vector<MemberPath>& paths);
    //! The same of a text read piece by piece, of which one piece at a time is held.
    static std::optional<std::vector<std::optional<std::string>>> valuesAt(const PieceReader& read,
                                                                           const std::vector<MemberPath>& paths);

    //! The string `member` of the object `object` of a JSON text's top object, as a decoded
    //! value would hold it (the last of repeated names wins), read without building any other
    //! value: a trace holds texts of a question's size. Nothing when the text is no JSON, nests
    //! deeper than maxNesting, its top is no object, or the member is missing or no string.
    static std::optional<std::string> stringMember(std::string_view text, std::string_view object,
                                                   std::string_view member);

private:
    template <typename T>
    static std::optional<T> decodeCandidate(const std::string& text) {
        auto parsed = readOutside(text);
        if (parsed.is_discarded()) return std::nullopt;
        try {
            return parsed.template get<T>();
        } catch (...) {
            return std::nullopt;  // the caller only ever sees invalidJSON
        }
    }
    static void logRepair();
};

}  // namespace kelvane
