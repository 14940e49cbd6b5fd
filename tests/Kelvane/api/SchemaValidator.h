// A JSON Schema validator for the tests: the jsonschema package of the system's Python, run once
// per validator as a child process that keeps the served description.
#pragma once

#include <nlohmann/json.hpp>

#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kelvane::testing {

class SchemaValidator {
public:
    //! `document` is the description that the schemas' `$ref`s point into.
    explicit SchemaValidator(const nlohmann::json& document);
    ~SchemaValidator();
    SchemaValidator(const SchemaValidator&) = delete;
    SchemaValidator& operator=(const SchemaValidator&) = delete;

    //! What of `value` does not fit `schema`, each named by its place below `at`; nothing when
    //! it fits. A validator that cannot run says so as a problem, so no check passes unseen.
    std::vector<std::string> check(const nlohmann::json& value, const nlohmann::json& schema, const std::string& at);

private:
    bool start();
    bool send(const std::string& line);
    bool receive(std::string& line);

    const nlohmann::json& document_;
    std::mutex mutex_;
    int socket_ = -1;
    pid_t child_ = -1;
    bool failed_ = false;
    std::string buffered_;
};

}  // namespace kelvane::testing
