// The shape a model is asked to give its reply: a JSON object of named fields, each of which
// may be null, so that the model can say a document holds no value for it instead of making
// one up ("unknown", "Not specified"). Model servers that offer structured output get it as a
// JSON schema; the local runtime as a grammar its sampler keeps to.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelvane {

class ReplySchema {
public:
    //! What a field holds besides null.
    enum class Kind {
        //! A text.
        text,
        //! A field's value: a text, a number or a truth value.
        value,
        //! An object of texts under keys the model names (attributes).
        textMap,
        //! An object of the inner fields.
        object,
    };
    struct Field {
        std::string key;
        Kind kind = Kind::text;
        //! Told to the model beside the field; empty for none.
        std::string description;
        //! The fields of an object.
        std::vector<Field> inner;
    };

    //! `name` names the shape for a server (letters, digits, "_" and "-").
    ReplySchema(std::string name, std::vector<Field> fields);

    const std::string& name() const { return name_; }
    //! The JSON schema: every field required, each one's type also null.
    nlohmann::json jsonSchema() const;
    //! Whether a server may hold the reply to it strictly: no object of keys the model names.
    bool strict() const;
    //! The "response_format" value of an OpenAI-compatible request.
    nlohmann::json responseFormat() const;
    //! The grammar (GBNF, as llama.cpp reads it) of the replies the schema allows, its rule "root"
    //! first. Keys come in the schema's order; white space between tokens is allowed, short.
    std::string grammar() const;

private:
    std::string name_;
    std::vector<Field> fields_;
};

}  // namespace kelvane
