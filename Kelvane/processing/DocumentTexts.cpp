/*
 * Reads loose files into text by their extension and replaces a scanned PDF with its searchable
 * copy. Reader failures surface as errors whose message is a finished sentence, either a
 * ProcessingError or one naming the file and the cause taken from errno. Replacing a scan takes
 * two calls in order: prepare writes and flushes a new file beside the original, and commit
 * renames it into place. Between the two calls the prepared file belongs to the caller.
 */
#include "Kelvane/processing/DocumentTexts.h"

#include "KelvaneCore/documents/EmailParser.h"
#include "KelvaneCore/extraction/OCRService.h"
#include "KelvaneCore/extraction/OfficeTextExtractor.h"
#include "KelvaneCore/extraction/RtfReader.h"
#include "KelvaneCore/extraction/Textkodierung.h"
#include "KelvaneCore/services/FileSizeText.h"
#include "KelvaneCore/services/MIMETypes.h"
#include "KelvaneCore/services/PositionalFormat.h"
#include "KelvaneCore/services/TextEnds.h"
#include "platform/paths/AtomicFile.h"
#include "platform/pdf/PdfDocument.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <vector>

namespace kelvane {

namespace fs = std::filesystem;

namespace {

std::string readBytes(const fs::path& file) {
    return DocumentTexts::wholeFile(file);
}

// Takes the errno value as an argument, so callers must have saved it before any cleanup call can
// overwrite it.
class WriteError : public Error {
public:
    WriteError(const fs::path& file, int error)
        : Error(PositionalFormat::format("The searchable copy of “%@” could not be saved: %@.",
                                         {file.filename().string(), std::string(std::strerror(error))})) {}
};

// Best effort: an attribute that cannot be read or set is skipped without an error, and the copy
// goes on.
void copyUserAttributes(const fs::path& from, int to) {
    // The call with a null buffer only asks for the size; zero means there are no attributes and a
    // negative value means failure.
    const ssize_t size = ::listxattr(from.c_str(), nullptr, 0);
    if (size <= 0) return;
    std::vector<char> names(static_cast<std::size_t>(size));
    const ssize_t got = ::listxattr(from.c_str(), names.data(), names.size());
    for (ssize_t at = 0; at < got;) {
        const std::string name(names.data() + at);
        // The list holds names that each end in a zero byte. After "user.tag", eight characters
        // long, the next name starts nine bytes further on.
        at += static_cast<ssize_t>(name.size()) + 1;
        if (name.rfind("user.", 0) != 0) continue;
        const ssize_t length = ::getxattr(from.c_str(), name.c_str(), nullptr, 0);
        if (length < 0) continue;
        std::vector<char> value(static_cast<std::size_t>(length));
        // If the value changed its length since it was measured, the comparison fails and the
        // attribute is left out rather than copied in part.
        if (::getxattr(from.c_str(), name.c_str(), value.data(), value.size()) == length)
            ::fsetxattr(to, name.c_str(), value.data(), value.size(), 0);
    }
}

}  // namespace

std::string ProcessingError::description(Case c) {
    switch (c) {
        case Case::pdfLoadFailed: return "The PDF could not be opened.";
        case Case::noTextFound: return "No text could be extracted.";
    }
    return {};
}

// Builds the error without throwing it, so that callers write the throw themselves.
Error DocumentTexts::unreadable(const fs::path& file, int cause) {
    return Error(PositionalFormat::format("“%@” could not be read: %@.",
                                          {file.filename().string(), std::string(std::strerror(cause))}));
}

std::string DocumentTexts::wholeFile(const fs::path& file) {
    std::optional<std::string> bytes = platform::AtomicFile::read(file, platform::AtomicFile::maximumDocumentBytes);
    if (bytes) return std::move(*bytes);
    // Saved at once, because the calls that build the message may change errno.
    const int cause = errno;
    if (cause == EFBIG) throw Error(tooLargeToReadText(file.filename().string(), file));
    throw unreadable(file, cause);
}

const std::set<std::string>& DocumentTexts::extractableExtensions() {
    static const std::set<std::string> extensions = {"docx", "odt", "xlsx",  "pptx",    "rtf", "html",
                                                     "htm",  "eml", "pages", "numbers", "key"};
    return extensions;
}

const std::set<std::string>& DocumentTexts::packageExtensions() {
    static const std::set<std::string> extensions = {"pages", "numbers", "key"};
    return extensions;
}

// Goes by the extension alone and does not look at the disk; whether the path is a folder is for
// the caller to know.
bool DocumentTexts::isDocumentPackage(const fs::path& path) {
    return packageExtensions().count(MIMETypes::extensionOf(path)) > 0;
}

std::string DocumentTexts::plainText(const fs::path& file) {
    // Cleared so that a value left by some earlier call is not reported as this file's cause.
    errno = 0;
    if (auto text = Textkodierung::lies(file)) return std::move(*text);
    // A file gone since it was queued is no empty file: the caller says why it was not read.
    std::error_code error;
    // A folder is reported as such first, then whatever errno the reader left, and EIO when it
    // left none, so the sentence never ends in "Success".
    const int cause = fs::is_directory(file, error) ? EISDIR : errno ? errno : EIO;
    throw unreadable(file, cause);
}

std::string DocumentTexts::extractableText(const fs::path& file) {
    // Whichever reader found no text, the file says so in the same words.
    std::string text = trimmedWhiteSpace(readerText(file));
    if (text.empty()) throw ProcessingError(ProcessingError::Case::noTextFound);
    return text;
}

// Picks the reader by extension. Finding no text may come back as an empty string or as
// noTextFound; extractableText turns both into the same error.
std::string DocumentTexts::readerText(const fs::path& file) {
    const std::string ext = MIMETypes::extensionOf(file);
    if (ext == "docx" || ext == "odt" || ext == "xlsx" || ext == "pptx") {
        try {
            return OfficeTextExtractor::extractText(file);
        } catch (const std::exception& error) {
            // Only the extractor's own "no text" error becomes an empty result; damaged files and
            // other failures pass on unchanged.
            if (OfficeTextExtractor::foundNoText(error)) return {};
            throw;
        }
    }
    if (ext == "rtf") {
        auto text = RtfReader::text(readBytes(file));
        if (!text) throw ProcessingError(ProcessingError::Case::noTextFound);
        return *text;
    }
    if (ext == "html" || ext == "htm") return EmailParser::htmlToText(Textkodierung::lies(file).value_or(""));
    if (ext == "eml") {
        auto mail = EmailParser::parse(std::string_view(readBytes(file)));
        if (!mail) throw ProcessingError(ProcessingError::Case::noTextFound);
        // The header labels are part of the text, so a mail with an empty body still yields text.
        return "From: " + mail->from + "\nSubject: " + mail->subject + "\nDate: " + mail->date + "\n\n" +
               mail->bodyText;
    }
    if (packageExtensions().count(ext)) {
        const fs::path preview = OfficeTextExtractor::embeddedPreviewPDF(file);
        std::string text;
        // Exceptions have to end inside this block, because the preview is a temporary file that
        // is removed after it on success and failure alike.
        try {
            const std::string bytes = readBytes(preview);
            // A slide that is only a picture is read as a scanned page is.
            if (auto document = platform::PdfDocument::open(std::vector<std::uint8_t>(bytes.begin(), bytes.end())))
                text = OCRService::documentText(*document);
        } catch (const std::exception&) {
            // An unreadable preview reads as no text.
        }
        std::error_code ignored;
        fs::remove(preview, ignored);
        return text;
    }
    throw ProcessingError(ProcessingError::Case::noTextFound);
}

// Every failure after the file is created is gathered in one error variable, so closing and
// removing happen in a single place.
fs::path SearchableCopy::prepare(const fs::path& original, const Data& bytes, const std::function<int()>& failure) {
    struct stat st {};
    if (::stat(original.c_str(), &st) != 0) throw WriteError(original, errno);
    std::random_device random;
    fs::path prepared;
    int fd = -1;
    // O_EXCL makes the open fail on a name already taken, and only then is another random name
    // tried, up to 16 times. The file lies in the original's folder because a rename cannot cross
    // file systems.
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        prepared = original.parent_path() / (".kelvane-ocr-" + std::to_string(random()) + ".pdf.part");
        // The mask strips the file type from the mode: 0100640 becomes 0640.
        fd = ::open(prepared.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
        if (fd < 0 && errno != EEXIST) throw WriteError(original, errno);
    }
    if (fd < 0) throw WriteError(original, EEXIST);
    int error = 0;
    // A write may take fewer bytes than offered: if 4096 of 10000 are taken, the next round offers
    // the remaining 5904. EINTR is simply tried again.
    for (std::size_t written = 0; written < bytes.size() && !error;) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno != EINTR) error = errno;
        if (n > 0) written += static_cast<std::size_t>(n);
    }
    if (!error && failure) error = failure();
    if (!error) {
        // The umask may have narrowed the mode given at creation.
        ::fchmod(fd, st.st_mode & 07777);
        copyUserAttributes(original, fd);
        // Flushed after mode and attributes are set and before any rename, so the original is not
        // replaced by data that has yet to reach the disk.
        if (::fsync(fd) != 0) error = errno;
    }
    // A failed close can report a late write error, so it fails the copy too, unless an earlier
    // error is already held.
    if (::close(fd) != 0 && !error) error = errno;
    if (error) {
        ::unlink(prepared.c_str());
        throw WriteError(original, error);
    }
    return prepared;
}

ino_t SearchableCopy::commit(const fs::path& prepared, const fs::path& original) {
    if (::rename(prepared.c_str(), original.c_str()) != 0) {
        // Kept before the unlink, which may set errno itself.
        const int error = errno;
        ::unlink(prepared.c_str());
        throw WriteError(original, error);
    }
    struct stat st {};
    // The rename has already succeeded here, so a failing stat throws nothing and yields 0 for an
    // unknown inode.
    return ::stat(original.c_str(), &st) == 0 ? st.st_ino : 0;
}

}  // namespace kelvane
