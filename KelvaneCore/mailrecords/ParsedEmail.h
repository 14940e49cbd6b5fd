// The record a parsed message gives, whether it came from an Internet message file or an
// Outlook message file; the two parsers live in different libraries and share only this.
#pragma once

#include "KelvaneCore/services/Foundation.h"

#include <string>
#include <vector>

namespace kelvane {

//! One attachment with its decoded bytes.
struct EmailAttachment {
    std::string filename;  //!< encoded words decoded; a bare file name, never a path
    std::string mimeType;  //!< lower case
    Data data;             //!< never empty
    bool operator==(const EmailAttachment&) const = default;
};

//! A parsed e-mail. The header fields are empty when absent; `date` is text as found
//! or formatted, not a date value.
struct ParsedEmail {
    std::string subject;
    std::string from;
    std::string to;
    std::string date;
    std::string bodyText;
    std::vector<EmailAttachment> attachments;
    bool operator==(const ParsedEmail&) const = default;
};

}  // namespace kelvane
