// Request bodies read against the description the server serves: the schema of an
// operation's JSON body says which fields there are, of which type, and which must be
// there. The reading takes the schemas from the served description itself, so the two
// cannot tell different stories.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

class BodySchemas {
public:
    //! What is wrong with a body: the field's place ("history[0].text") and a sentence naming it.
    struct Problem {
        enum class Kind { unknown, wrongType, missing };
        Kind kind;
        std::string field;
        std::string message;
    };

    //! The schemas of the served description.
    static const BodySchemas& served();
    explicit BodySchemas(const nlohmann::json& document);

    //! Whether `method` (as sent, upper case) on `path` reaches an operation that takes a JSON body.
    bool takesJSON(std::string_view method, std::string_view path) const;
    //! The first field of `body` that does not fit the operation's schema: one it does not
    //! name, one of another type, a required one missing. Nothing when it fits or the
    //! operation takes no JSON body. Values are not judged (ranges, enumerations): that is
    //! the routes' part. A null where a field is optional counts as the field left out.
    std::optional<Problem> check(std::string_view method, std::string_view path, const nlohmann::json& body) const;

private:
    struct Operation {
        std::string method;                 // upper case
        std::vector<std::string> segments;  // "{id}" for a parameter
        const nlohmann::json* schema;
    };
    const Operation* find(std::string_view method, std::string_view path) const;
    const nlohmann::json& resolved(const nlohmann::json& schema) const;
    std::optional<Problem> checkValue(const nlohmann::json& value, const nlohmann::json& schema,
                                      const std::string& at) const;
    std::string expected(const nlohmann::json& schema) const;
    bool fits(const nlohmann::json& value, const nlohmann::json& schema) const;

    nlohmann::json document_;
    std::vector<Operation> operations_;
};

}  // namespace kelvane
