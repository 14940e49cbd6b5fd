// The field values read from one document, with where they came from and what they were
// read with. Stored as the document's beleg_json: one compact JSON object, keys sorted,
// "/" written as "\/", every other non-ASCII character as UTF-8, "erfasst" in UTC with
// whole seconds. The encoder is our own so the bytes stay the same across versions
// (encode, decode, encode gives identical text).
#pragma once

#include "KelvaneCore/services/Foundation.h"
#include "KelvaneCore/services/JudgedFields.h"

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace kelvane {

struct Belegdatensatz {
    std::string docId;
    std::string projectId;
    std::optional<std::string> contentHash;
    std::string filename;
    std::optional<std::string> dokumenttyp;
    std::optional<std::string> datum;
    std::optional<std::string> details;
    //! The field values as the text of one JSON object.
    std::string felderJSON;
    Date erfasst;
    std::optional<std::string> modell;
    //! "fs:" + a field set's fingerprint, a document type's prompt fingerprint, or "allgemein".
    std::optional<std::string> vorlage;
    //! The id of the field set the values were read with.
    std::optional<std::string> feldsatz;

    //! Sets felderJSON to what a reading judged: the model's values reach the record only so.
    void setFelder(const JudgedFields& judged);
    //! felderJSON parsed; an empty object when it is not a JSON object.
    nlohmann::json felder() const;
    //! The stored JSON form.
    std::string json() const;
    //! Nothing for absent or empty text, or anything that is not a record.
    static std::optional<Belegdatensatz> aus(const std::optional<std::string>& json);

    //! "2025-03-14T09:26:53Z" (UTC, fraction dropped).
    static std::string isoTime(Date date);
    //! Reads that form (also with a "+hh:mm" offset); nothing for any other form.
    static std::optional<Date> fromIsoTime(const std::string& text);

    bool operator==(const Belegdatensatz&) const = default;
};

}  // namespace kelvane
