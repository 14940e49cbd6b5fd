// The record an e-mail becomes, whether it was an Internet message file or an Outlook
// message file: callers read both alike. Only the records live here for now.
#pragma once

#include "KelvaneCore/services/Foundation.h"

#include <string>
#include <vector>

namespace kelvane {

struct EmailParser {
    //! One attachment with its decoded bytes.
    struct Attachment {
        std::string filename;
        std::string mimeType;
        Data data;
        bool operator==(const Attachment&) const = default;
    };

    //! A parsed e-mail. The header fields are empty when absent; `date` is text as found
    //! or formatted, not a date value.
    struct ParsedEmail {
        std::string subject;
        std::string from;
        std::string to;
        std::string date;
        std::string bodyText;
        std::vector<Attachment> attachments;
        bool operator==(const ParsedEmail&) const = default;
    };

    EmailParser() = delete;
};

}  // namespace kelvane
