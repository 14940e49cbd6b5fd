// The fields of a model's structured reply (a document's extraction) as the judge let them
// through, for a step that writes them somewhere (a sidecar): every text at any depth was
// judged as a field's value, and a reply that holds a refusal makes none. The program's own
// entries (its checks' results, its notes) come in by a way of their own, so that no entry
// reaches a file without saying where it came from.
#pragma once

#include "KelvaneCore/services/ModelReply.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelvane {

class JudgedFields {
public:
    //! The judged fields of `reply`, a JSON object, about the document `ground`: each text by
    //! itself, those the judge turns away (a refusal, a placeholder) become null, the others
    //! stay. Throws when texts were dropped and no value is left: ModelReplyError::refusal
    //! when one of them declined, ModelReplyError::noValue otherwise.
    static JudgedFields judge(nlohmann::json reply, std::string_view instructions, const ReplyGround& ground) {
        if (!reply.is_object()) throw ModelReplyError::noValue();
        bool declined = false;
        if (!ModelReply::keepUsableValues(reply, ground, instructions, &declined))
            throw declined ? ModelReplyError::refusal() : ModelReplyError::noValue();
        return JudgedFields(std::move(reply));
    }

    //! The keys of the program's own entries in a reading (its notes and its checks'
    //! results): no field of the document, never offered as one.
    static const std::vector<std::string>& ownKeys() {
        static const std::vector<std::string> keys = {"sections",         "imageIgnored",        "notInOCR",
                                                      "correctedFromOCR", "rowsMatch",           "rowsToCheck",
                                                      "balancesMatch",    "duplicateRowsRemoved"};
        return keys;
    }

    //! No fields: what a reading holds that asked the model nothing.
    static JudgedFields none() { return JudgedFields(nlohmann::json::object()); }

    //! The program's own entry (a note such as that the model saw no image).
    void addOwnWords(const std::string& key, nlohmann::json value) { fields_[key] = std::move(value); }
    //! The program's own checks over the fields: what they add or correct (sums, rows
    //! checked, values read again from the recognized text) is its own.
    void checkOwn(const std::function<void(nlohmann::json&)>& check) { check(fields_); }

    //! Always a JSON object.
    const nlohmann::json& json() const { return fields_; }
    bool empty() const { return fields_.empty(); }

private:
    explicit JudgedFields(nlohmann::json fields) : fields_(std::move(fields)) {}
    nlohmann::json fields_;
};

}  // namespace kelvane
