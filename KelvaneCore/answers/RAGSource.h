// One source of an answer, stored by the chat as a JSON array with the answer.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

struct RAGSource {
    std::string document;  // display name (file name)
    std::optional<int> page;
    std::string docId;
    std::optional<std::string> type;  // "document" or "qa"
    std::optional<std::string> projectName;
    std::optional<std::string> projectId;
    std::optional<std::string> heading;

    bool operator==(const RAGSource&) const = default;

    //! A JSON array of objects with the keys "document", "page", "docId", "type",
    //! "projectName", "projectId", "heading" in this order; absent optionals left out.
    static std::string encodeList(const std::vector<RAGSource>& sources);
    //! Reads such an array; "document" and "docId" are required. Throws AnswerRecordError.
    static std::vector<RAGSource> decodeList(std::string_view json);
};

}  // namespace kelvane
