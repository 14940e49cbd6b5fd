// The exchange file with which users move their document types between installations:
// one JSON object with "app", "format", "kind", "exportedAt", "types" and, when known,
// "appVersion" and "platform".
#pragma once

#include "KelvaneCore/services/Error.h"
#include "KelvaneCore/services/Foundation.h"
#include "content/defaults/TagRule.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

class DocumentTypeExchangeError : public Error {
public:
    enum class Case {
        unsupportedFormat,     //!< the file's format number is newer than ours
        notADocumentTypeFile,  //!< "app" or "kind" is not ours
        empty,                 //!< no types in the file
        unreadable,            //!< the data does not decode as an exchange record
    };

    static DocumentTypeExchangeError unsupportedFormat(std::int64_t format);
    static DocumentTypeExchangeError notADocumentTypeFile();
    static DocumentTypeExchangeError empty();
    //! The decoder's own error: a required key is missing, or a value has the wrong form.
    static DocumentTypeExchangeError unreadable(bool keyMissing);

    Case kind() const { return case_; }
    //! The format number of unsupportedFormat; 0 otherwise.
    std::int64_t format() const { return format_; }

private:
    DocumentTypeExchangeError(Case c, std::int64_t format, std::string sentence)
        : Error(std::move(sentence)), case_(c), format_(format) {}
    Case case_;
    std::int64_t format_;
};

struct DocumentTypeArchive {
    static constexpr std::int64_t currentFormat = 1;
    static constexpr std::string_view appName = "Kelvane";
    static constexpr std::string_view kindDocumentTypes = "documentTypes";

    std::string app;
    std::int64_t format = currentFormat;
    std::string kind;
    std::optional<std::string> appVersion;
    std::optional<std::string> platform;
    std::string exportedAt;
    std::vector<TagRule> types;

    //! A record of our own with `exportedAt` as ISO 8601 in UTC without fractions
    //! ("2025-03-14T09:26:53Z").
    DocumentTypeArchive(std::vector<TagRule> types, std::optional<std::string> appVersion,
                        std::optional<std::string> platform, Date exportedAt);

    static std::string iso8601(Date date);

    nlohmann::json toJSON() const;
    //! The file's text: pretty-printed, keys sorted, "/" never escaped.
    std::string encoded() const;

    //! Only the decode: throws `unreadable` when the data is not JSON or lacks a required
    //! key or has a value of the wrong type.
    static DocumentTypeArchive decode(std::string_view data);
    //! The checks of reading a file, in order: decode, "app" and "kind" exactly ours,
    //! format not newer than ours (older is accepted), at least one type.
    static DocumentTypeArchive read(std::string_view data);

private:
    DocumentTypeArchive() = default;
};

}  // namespace kelvane
