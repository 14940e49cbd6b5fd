// Reads an Outlook message file (a compound file of property streams) into the same
// record the e-mail parser gives for Internet message files: subject, sender, the display
// list of recipients, the plain-text body, the date and the attachments stored as binary
// streams. Recipient tables, HTML and RTF bodies, named properties and embedded messages
// are not read. Pure; callable from any thread.
#pragma once

#include "KelvaneCore/mailrecords/ParsedEmail.h"
#include "KelvaneCore/extraction/CompoundFile.h"
#include "KelvaneCore/services/Foundation.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

struct MsgParser {
    //! The message, or nothing when the bytes are not a readable compound file or subject,
    //! sender and body are all empty. Never throws.
    static std::optional<ParsedEmail> parse(const Data& data);

    //! The client submit time from the fixed-length property stream of the top-level
    //! entries; nothing when it is missing, not after the start of 1970 or later than a
    //! Date can hold.
    static std::optional<Date> submitTime(const CompoundFile& file, const std::vector<CompoundFile::Entry>& entries);

    //! The submit time as the current locale writes a date with day, abbreviated month,
    //! year, hour and minutes, in the current time zone.
    static std::string formatSubmitTime(Date date);

    //! An attachment name reduced to a base name that is safe to use as a file name:
    //! trimmed, the part after the last slash or backslash, without control characters,
    //! trimmed again; a name that is "." or ".." after any of these steps becomes empty.
    static std::string safeFileName(std::string_view name);

    MsgParser() = delete;
};

}  // namespace kelvane
