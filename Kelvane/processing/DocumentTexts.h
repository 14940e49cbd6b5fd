// Reading a loose file into its document text, by kind: plain text with encoding detection
// and the readers of Office, OpenDocument, iWork, RTF, HTML and e-mail files (a PDF's pages
// are OCRService's). A scanned PDF is replaced by its searchable copy without ever
// half-replacing it.
#pragma once

#include "KelvaneCore/services/Error.h"
#include "KelvaneCore/services/Foundation.h"

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

namespace kelvane {

class ProcessingError : public Error {
public:
    enum class Case { pdfLoadFailed, noTextFound };
    explicit ProcessingError(Case c) : Error(description(c)), case_(c) {}
    Case kind() const { return case_; }
    static std::string description(Case c);

private:
    Case case_;
};

struct DocumentTexts {
    //! The whole file, when it holds no more than a document may; throws a sentence naming
    //! the file and why it cannot be read (too large included) before reading it.
    static std::string wholeFile(const std::filesystem::path& file);
    //! The eleven extensions read by their own readers (lower case).
    static const std::set<std::string>& extractableExtensions();
    //! iWork documents, which may be package folders.
    static const std::set<std::string>& packageExtensions();
    //! Whether a folder at `path` is one document (an iWork package) rather than a folder of files.
    static bool isDocumentPackage(const std::filesystem::path& path);

    //! The sentence of a file that cannot be read: its name and `cause` (an errno value).
    static Error unreadable(const std::filesystem::path& file, int cause);
    //! The file's text with encoding detection; throws a sentence naming the file and why
    //! when it cannot be read (gone since it was queued, say).
    static std::string plainText(const std::filesystem::path& file);
    //! The text of a file with one of the extractable extensions, trimmed and never empty.
    //! Throws ProcessingError::noTextFound for another extension, bytes that are no RTF or no
    //! e-mail and a file whose reader found no text (an empty document, say); the readers'
    //! own errors otherwise. No preview copy of an iWork document remains.
    static std::string extractableText(const std::filesystem::path& file);

private:
    //! What the file's reader gives, untrimmed; empty when it found no text.
    static std::string readerText(const std::filesystem::path& file);
};

//! The searchable copy of a scan goes to a new file beside it (same mode, same "user."
//! attributes), flushed, then renamed over the original; until the rename nothing of the
//! original changes, and a failure leaves no temporary file.
struct SearchableCopy {
    //! Writes `bytes` to a new file in the original's folder; its path. Throws Error when
    //! the file cannot be written (nothing is left behind then). `failure` (tests) runs
    //! after the bytes are written; an error number it returns fails the write.
    static std::filesystem::path prepare(const std::filesystem::path& original, const Data& bytes,
                                         const std::function<int()>& failure = {});
    //! Renames the prepared file over the original; the original path's new inode. Throws
    //! Error (the prepared file is removed) when the rename fails.
    static ino_t commit(const std::filesystem::path& prepared, const std::filesystem::path& original);
};

}  // namespace kelvane
