// Requests read against the description the server serves: the schema of an operation's
// JSON body says which fields there are, of which type, which must be there and the ranges
// of their numbers. The reading takes them from the served description itself, so the two
// cannot tell different stories.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

class BodySchemas {
public:
    //! What is wrong with a body: the field's place ("history[0].text") and a sentence naming it.
    struct Problem {
        //! `tooMany`: a list past its `maxItems`, answered 400 on every route.
        enum class Kind { unknown, wrongType, missing, outOfRange, tooMany };
        Kind kind;
        std::string field;
        std::string message;
    };

    //! A JSON number as a 64-bit whole number, when it is one without loss: an integer
    //! (signed or not) within the signed range, or a finite float without a fraction
    //! (5.0, 5e0). The one reading of a whole number in a request, so no route wraps
    //! 2^63 round to a negative number.
    static std::optional<std::int64_t> wholeNumber(const nlohmann::json& value);

    //! The one sentence for a list past its limit, whoever refuses it.
    static std::string tooManySentence(std::string_view member, std::size_t limit, std::size_t count);

    //! The schemas of the served description.
    static const BodySchemas& served();
    explicit BodySchemas(const nlohmann::json& document);

    //! Whether `method` (as sent, upper case) on `path` reaches an operation that takes a JSON body.
    bool takesJSON(std::string_view method, std::string_view path) const;
    //! The first field of `body` that does not fit the operation's schema: one of another type
    //! (null included, where the schema does not take it), a required one missing, a number
    //! outside its range, a list or object outside its count, or one an object that is closed
    //! to other fields does not name (the served description closes no body).
    //! Nothing when it fits or the operation takes no JSON body. Enumerations are the routes'
    //! to judge: some read their words in any letter case.
    std::optional<Problem> check(std::string_view method, std::string_view path, const nlohmann::json& body) const;
    //! Reads `body` as the operation's schema describes it, before the route reads it: drops
    //! each null of a field read as left out, and each value of another type than its field's
    //! where that is read as left out; whether any was dropped.
    bool readAsDescribed(std::string_view method, std::string_view path, nlohmann::json& body) const;
    //! A number in JSON `text` too large for a double, with the field that holds it; nothing
    //! when every number can be read (or the text is no JSON for another reason).
    static std::optional<Problem> unreadableNumber(std::string_view text);

private:
    struct Operation {
        std::string method;                 // upper case
        std::vector<std::string> segments;  // "{id}" for a parameter
        const nlohmann::json* schema;       // of its JSON body; none when it takes none
    };
    const Operation* find(std::string_view method, std::string_view path) const;
    static std::optional<Problem> checkBounds(const nlohmann::json& value, const nlohmann::json& schema,
                                              const std::string& at);
    const nlohmann::json& resolved(const nlohmann::json& schema) const;
    std::optional<Problem> checkValue(const nlohmann::json& value, const nlohmann::json& schema,
                                      const std::string& at) const;
    std::string expected(const nlohmann::json& schema) const;
    bool fits(const nlohmann::json& value, const nlohmann::json& schema) const;
    //! Whether `choices` are alternatives that each only require one field.
    bool requiresOneOf(const nlohmann::json& choices) const;

    nlohmann::json document_;
    std::vector<Operation> operations_;
};

}  // namespace kelvane
