// Property streams are named "__substg1.0_" + 4 hex digits of the id (upper case, as
// Outlook writes them) + the type: "001F" UTF-16LE, "001E" an 8-bit code page. The
// fixed-length properties sit in "__properties_version1.0": a 32-byte header, then
// 16-byte entries (type, id, flags, 8-byte value).
#include "KelvaneCore/extraction/MsgParser.h"

#include "KelvaneCore/extraction/Whitespace.h"
#include "KelvaneCore/extraction/Textkodierung.h"
#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/services/TextFolding.h"

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <memory>

namespace kelvane {

namespace {

using Entries = std::vector<CompoundFile::Entry>;

// Followed by id and type, so a Unicode subject is looked up as "__substg1.0_0037001F".
const std::string substgPrefix = "__substg1.0_";
const std::string attachPrefix = "__attach_version1.0_";

std::string_view view(const Data& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Looks up text properties on one level of the file: the entries passed in are the top level for
// the message itself, or the children of one attachment storage. It keeps references only, so file
// and entries must outlive it.
class Reader {
public:
    Reader(const CompoundFile& file, const Entries& entries) : file_(file), entries_(entries) {}

    // Message strings: UTF-16 first (no fallback when it exists but does not decode), then
    // the 8-bit stream as Windows-1252 or, failing that, UTF-8; trimmed.
    std::string string(std::string_view id) const {
        if (auto wide = file_.streamData(substgPrefix + std::string(id) + "001F", entries_)) {
            return trimmedWhiteSpace(
                Textkodierung::decode(view(*wide), Textkodierung::utf16LE()).value_or(std::string()));
        }
        if (auto narrow = file_.streamData(substgPrefix + std::string(id) + "001E", entries_)) {
            auto text = Textkodierung::decode(view(*narrow), Textkodierung::windows1252());
            if (!text) text = Textkodierung::decode(view(*narrow), Textkodierung::utf8());
            return trimmedWhiteSpace(text.value_or(std::string()));
        }
        return {};
    }

    // Attachment strings: the 8-bit stream only as Windows-1252; not trimmed.
    std::string attachString(std::string_view id) const {
        if (auto wide = file_.streamData(substgPrefix + std::string(id) + "001F", entries_)) {
            return Textkodierung::decode(view(*wide), Textkodierung::utf16LE()).value_or(std::string());
        }
        if (auto narrow = file_.streamData(substgPrefix + std::string(id) + "001E", entries_)) {
            return Textkodierung::decode(view(*narrow), Textkodierung::windows1252()).value_or(std::string());
        }
        return {};
    }

private:
    const CompoundFile& file_;
    const Entries& entries_;
};

// Returns the value of the first line that begins with "date:" in any case, as text and unparsed.
// The name must start the line, so "X-Date:" does not count. Blank lines are skipped rather than
// taken as the end of the headers, and a continuation line is not joined on.
std::string dateFromHeaders(const std::string& headers) {
    std::size_t start = 0;
    while (start < headers.size()) {
        std::size_t end = headers.find('\n', start);
        if (end == std::string::npos) end = headers.size();
        std::string_view line(headers.data() + start, end - start);
        if (!line.empty() && line.back() == '\r' && end < headers.size()) line.remove_suffix(1);
        start = end + 1;
        if (line.empty()) continue;
        if (textFolding::asciiLowercased(line.substr(0, 5)) == "date:")
            return Whitespace::trimmedSpaces(line.substr(5));
    }
    return {};
}

}  // namespace

std::optional<Date> MsgParser::submitTime(const CompoundFile& file, const Entries& entries) {
    auto stream = file.streamData("__properties_version1.0", entries);
    if (!stream) return std::nullopt;
    // Starts behind the 32-byte header and reads whole entries only; a truncated one at the end is
    // ignored, which keeps the reads below inside the stream.
    for (std::size_t offset = 32; offset + 16 <= stream->size(); offset += 16) {
        // The type is in the low half of the property tag and comes first in the stream, the id
        // follows: 0x0040 is a time, 0x0039 the client submit time.
        if (CompoundFile::u16(*stream, offset) != 0x0040 || CompoundFile::u16(*stream, offset + 2) != 0x0039) continue;
        // The value starts at byte 8, after tag and flags, with its low half first.
        std::uint64_t ticks = static_cast<std::uint64_t>(CompoundFile::u32(*stream, offset + 8)) |
                              (static_cast<std::uint64_t>(CompoundFile::u32(*stream, offset + 12)) << 32);
        // Ticks are 100 nanoseconds counted from 1601, and 11,644,473,600 seconds lie between that
        // and 1970. For example, 133,444,736,000,000,000 ticks are 13,344,473,600 seconds, which
        // leaves 1,700,000,000.
        double seconds = static_cast<double>(ticks) / 10'000'000.0 - 11'644'473'600.0;
        // An unset value of zero ticks comes out negative and gives nothing. The first submit time
        // entry settles the result; later ones are not tried.
        if (seconds > 0) return representableDate(seconds);
        return std::nullopt;
    }
    return std::nullopt;
}

std::string MsgParser::formatSubmitTime(Date date) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale& locale = icu::Locale::getDefault();
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status)) return {};
    // The skeleton names the fields only. The generator picks their order and separators for the
    // locale, and "j" becomes its usual 12-hour or 24-hour form.
    icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString("dMMMyjmm"), status);
    if (U_FAILURE(status)) return {};
    icu::SimpleDateFormat format(pattern, locale, status);
    if (U_FAILURE(status)) return {};
    // The formatter takes ownership of the zone, so it must not be deleted here.
    format.adoptTimeZone(icu::TimeZone::createDefault());
    icu::UnicodeString out;
    format.format(static_cast<UDate>(secondsSince1970(date) * 1000.0), out);
    std::string text;
    out.toUTF8String(text);
    return text;
}

std::string MsgParser::safeFileName(std::string_view name) {
    // "." and ".." are refused after every step, since any step may uncover one.
    auto refused = [](const std::string& text) { return text == "." || text == ".."; };
    std::string out = trimmedWhiteSpace(name);
    if (refused(out)) return {};
    // Both separators count on every platform, because a path from another system may be stored:
    // "C:\tmp\report.pdf" and "tmp/report.pdf" both give "report.pdf".
    std::size_t cut = out.find_last_of("/\\");
    if (cut != std::string::npos) out.erase(0, cut + 1);
    if (refused(out)) return {};
    // The cast matters where char is signed: bytes of multi-byte UTF-8 characters would be
    // negative, hence below 0x20, and be erased. Two dots with a control character between them
    // become ".." only here, which is why the check follows again.
    std::erase_if(out, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
    if (refused(out)) return {};
    // The cut may have left a space in front, as in "tmp/ report.pdf".
    out = trimmedWhiteSpace(out);
    if (refused(out)) return {};
    return out;
}

std::optional<ParsedEmail> MsgParser::parse(const Data& data) {
    auto file = CompoundFile::open(data);
    if (!file) return std::nullopt;
    // Entry 0 is the root storage; its child leads to the message's own streams and the attachment
    // storages.
    const Entries top = file->collectSiblings(file->entries()[0].childId);
    Reader reader(*file, top);

    ParsedEmail mail;
    mail.subject = reader.string("0037");
    std::string address = reader.string("5D01");
    if (address.empty()) {
        std::string other = reader.string("0C1F");
        // For an Exchange sender this property can hold a directory path instead of a mail
        // address, so it is taken only when it contains an "@".
        if (other.find('@') != std::string::npos) address = std::move(other);
    }
    std::string name = reader.string("0C1A");
    if (name.empty()) {
        mail.from = address;
    } else if (address.empty() || name == address) {
        mail.from = name;
    } else {
        mail.from = name + " <" + address + ">";
    }
    mail.to = reader.string("0E04");
    mail.bodyText = reader.string("1000");

    // The header's date is kept as the sender's system wrote it. The submit time, in the form of
    // the current locale, stands in when there is no such line, as in a message without transport
    // headers.
    mail.date = dateFromHeaders(reader.string("007D"));
    if (mail.date.empty()) {
        if (auto sent = submitTime(*file, top)) mail.date = formatSubmitTime(*sent);
    }

    for (const CompoundFile::Entry& storage : top) {
        if (!storage.isStorage || !storage.name.starts_with(attachPrefix)) continue;
        const Entries children = file->collectSiblings(storage.childId);
        auto bytes = file->streamData("__substg1.0_37010102", children);
        // An attachment without a binary stream, such as an embedded message, is left out and uses
        // up no number.
        if (!bytes) continue;
        Reader attach(*file, children);
        EmailAttachment attachment;
        attachment.data = std::move(*bytes);
        std::string filename = attach.attachString("3707");
        // 3707 is the long file name, 3704 the short one.
        if (filename.empty()) filename = attach.attachString("3704");
        // A stored name is outside input and may carry a path: only a safe base name is
        // kept, and a name that reduces to nothing gets the numbered one.
        filename = safeFileName(filename);
        // Counts the attachments already kept, named or not: after two kept ones, a nameless third
        // becomes "attachment-3".
        if (filename.empty()) filename = "attachment-" + std::to_string(mail.attachments.size() + 1);
        std::string mimeType = attach.attachString("370E");
        if (mimeType.empty()) mimeType = "application/octet-stream";
        attachment.filename = std::move(filename);
        attachment.mimeType = trimmedWhiteSpace(mimeType);
        mail.attachments.push_back(std::move(attachment));
    }

    // Recipients, a date or attachments alone do not make a message.
    if (mail.subject.empty() && mail.from.empty() && mail.bodyText.empty()) return std::nullopt;
    return mail;
}

}  // namespace kelvane
