/*
 * Writes a document's data beside it as a JSON or CSV file, and later changes the document name
 * inside such a file. Writing first builds all the bytes, then creates the file under the first
 * free name without replacing anything; if that fails, it asks for access to the folder and tries
 * once more. Renaming goes by the file's extension and changes only a sidecar that names the
 * expected document. It relies on the layout written here, above all on "filename" being the first
 * CSV column, so writer and renamer must change together.
 */
#include "KelvaneCore/services/SidecarWriter.h"

#include "KelvaneCore/services/CSVGuard.h"
#include "KelvaneCore/services/CoreJSON.h"
#include "platform/paths/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

namespace fs = std::filesystem;

namespace kelvane {
namespace {

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += separator;
        out += parts[i];
    }
    return out;
}

// Whole floating-point numbers lose their fraction: 12.0 gives "12", while 12.5 stays "12.5". The
// limit of 1e15 keeps the cast within range and below the point where doubles stop holding every
// integer exactly. Numbers that are not finite go to dump(), which writes them as null.
std::string numberText(const nlohmann::json& value) {
    if (value.is_number_integer()) return value.dump();
    double d = value.get<double>();
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15) {
        return std::to_string(static_cast<long long>(d));
    }
    return value.dump();
}

enum class Outcome { written, exists, failed };

// Creates the file exclusively; EEXIST is told apart so that the caller tries the next name.
Outcome writeExclusive(const fs::path& file, const std::string& bytes, int& error) {
    // O_EXCL makes the check and the creation one step, so a file another program creates after
    // existsAt() looked is reported as EEXIST and never overwritten.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = errno;
        return error == EEXIST ? Outcome::exists : Outcome::failed;
    }
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        // A write may take only part of the bytes, so the loop goes on from where it stopped; an
        // interrupted call is simply repeated.
        ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            ::close(fd);
            return Outcome::failed;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    // Some file systems report a failed write only on closing, so this result counts too. EINTR is
    // no failure here: all bytes were accepted, and on Linux the descriptor is released anyway.
    if (::close(fd) != 0 && errno != EINTR) {
        error = errno;
        return Outcome::failed;
    }
    return Outcome::written;
}

// Looks at the link itself, so a dangling link counts as taken, just as O_EXCL treats it. Any
// lstat failure counts as free; the open that follows then reports the real error.
bool existsAt(const fs::path& candidate) {
    struct stat st {};
    return ::lstat(candidate.c_str(), &st) == 0;
}

// Tries the names in order from the first free one; a name taken meanwhile moves on.
std::optional<fs::path> writeToFirstFreeName(const fs::path& folder, const std::string& base,
                                             const std::string& extension, const std::string& bytes, int& error) {
    // There is no upper limit: the loop ends at the first name it can create or at the first error
    // other than EEXIST.
    for (int n = 0;; ++n) {
        fs::path candidate = folder / SidecarWriter::candidateName(base, extension, n);
        if (existsAt(candidate)) continue;
        switch (writeExclusive(candidate, bytes, error)) {
            case Outcome::written: return candidate;
            case Outcome::exists: continue;
            case Outcome::failed: return std::nullopt;
        }
    }
}

// Where the record after the first one begins: the first CR LF outside a quoted field.
std::optional<std::size_t> secondRecord(std::string_view bytes) {
    // A doubled quote inside a quoted field flips the state twice and so leaves it unchanged. For
    // "filename" CR LF "a.pdf" the CR is at 8, and the result is 10.
    bool quoted = false;
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
        if (bytes[i] == '"') quoted = !quoted;
        if (!quoted && bytes[i] == '\r' && bytes[i + 1] == '\n') return i + 2;
    }
    return std::nullopt;
}

}  // namespace

// These texts are also the file extensions: write() appends them and renameDocument() maps an
// extension back, so changing one cuts off the sidecars already written.
std::string_view rawValue(SidecarFormat format) {
    switch (format) {
        case SidecarFormat::none: return "none";
        case SidecarFormat::json: return "json";
        case SidecarFormat::csv: return "csv";
    }
    return "none";
}

std::optional<SidecarFormat> sidecarFormatFromRaw(std::string_view raw) {
    for (auto format : allSidecarFormats)
        if (rawValue(format) == raw) return format;
    return std::nullopt;
}

// For base "scan" and extension "json" the names run "scan.json", "scan (1).json", "scan
// (2).json".
std::string SidecarWriter::candidateName(const std::string& base, const std::string& extension, int n) {
    if (n == 0) return base + "." + extension;
    return base + " (" + std::to_string(n) + ")." + extension;
}

// Only the file name is always present; empty parts are left out rather than written as empty
// values. Text that is not valid UTF-8 makes dump() throw, which becomes a notEncodable error
// before any file is created.
std::string SidecarWriter::jsonBytes(const Payload& payload) {
    nlohmann::json object = nlohmann::json::object();
    object["filename"] = payload.filename;
    if (payload.documentType && !payload.documentType->text().empty())
        object["documentType"] = payload.documentType->text();
    if (!payload.tags.empty()) object["tags"] = payload.tags;
    if (!payload.barcodes.empty()) {
        nlohmann::json codes = nlohmann::json::array();
        for (const auto& hit : payload.barcodes)
            codes.push_back({{"page", hit.page}, {"type", hit.symbology}, {"text", hit.text}});
        object["barcodes"] = std::move(codes);
    }
    if (payload.extraction && !payload.extraction->empty()) object["extraction"] = payload.extraction->json();
    if (!payload.imageMetadata.empty()) object["imageMetadata"] = payload.imageMetadata;
    if (payload.text && !payload.text->empty()) object["text"] = *payload.text;
    try {
        return object.dump(2);  // nlohmann objects keep their keys sorted at every level
    } catch (const nlohmann::json::exception&) {
        throw SidecarError(SidecarError::Case::notEncodable,
                           "The data couldn't be written because it isn't in the correct format.");
    }
}

// Every header and value passes through here, and renameDocument() encodes the old name the same
// way to find it again.
std::string SidecarWriter::csvField(std::string_view field) {
    return CSVGuard::textOrNumber(field);
}

// Strings go in without JSON quotes, null becomes an empty cell, and nested values become compact
// JSON. Unlike in jsonBytes(), invalid UTF-8 in them is replaced instead of failing the export.
std::string SidecarWriter::csvCell(const nlohmann::json& value) {
    if (value.is_null()) return {};
    if (value.is_string()) return value.get<std::string>();
    if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
    if (value.is_number()) return numberText(value);
    if (value.is_array() || value.is_object()) {
        try {
            return value.dump();
        } catch (const nlohmann::json::exception&) {
            return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        }
    }
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string SidecarWriter::csvBytes(const Payload& payload) {
    std::vector<std::string> header;
    std::vector<std::string> values;
    // Adds to both lists at once, which keeps each value under its header in the two records
    // joined at the end.
    auto column = [&](const std::string& name, const std::string& value) {
        header.push_back(csvField(name));
        values.push_back(csvField(value));
    };
    // Must stay the first column: renameDocument() looks for the name only at the start of each
    // record.
    column("filename", payload.filename);
    if (payload.documentType && !payload.documentType->text().empty())
        column("documentType", payload.documentType->text());
    if (!payload.tags.empty()) column("tags", join(payload.tags, ", "));
    if (payload.extraction)
        for (const auto& [key, value] : payload.extraction->json().items()) column(key, csvCell(value));
    if (!payload.barcodes.empty()) {
        std::vector<std::string> codes;
        // A hit of symbology "QR" on page 2 with text "abc" reads "[QR, 2] abc".
        for (const auto& hit : payload.barcodes)
            codes.push_back("[" + hit.symbology + ", " + std::to_string(hit.page) + "] " + hit.text);
        column("barcodes", join(codes, " | "));
    }
    for (const auto& [key, value] : payload.imageMetadata) column(key, csvCell(value));
    if (payload.text && !payload.text->empty()) column("text", *payload.text);
    return join(header, ",") + "\r\n" + join(values, ",") + "\r\n";
}

bool SidecarWriter::renameDocument(const fs::path& sidecar, std::string_view from, std::string_view to) {
    const std::string extension = sidecar.extension().string();
    // The dot is cut off only when there is an extension, as substr(1) throws on an empty string.
    const auto format = sidecarFormatFromRaw(extension.empty() ? extension : extension.substr(1));
    const auto bytes = platform::AtomicFile::read(sidecar);
    if (!format || *format == SidecarFormat::none || !bytes) return false;
    std::string renamed;
    if (*format == SidecarFormat::json) {
        nlohmann::json object = CoreJSON::readOutside(*bytes);
        const auto name = object.is_object() ? object.find("filename") : object.end();
        // A sidecar naming another document is left untouched; for anything but an object, `name`
        // is already end().
        if (name == object.end() || !name->is_string() || name->get<std::string>() != from) return false;
        *name = std::string(to);
        try {
            renamed = object.dump(2);
        } catch (const nlohmann::json::exception&) {
            return false;
        }
    } else {
        const std::string header = csvField("filename");
        const std::string value = csvField(from);
        const auto row = secondRecord(*bytes);
        if (!row || bytes->compare(0, header.size(), header) != 0 || bytes->compare(*row, value.size(), value) != 0)
            return false;
        const std::size_t after = *row + value.size();
        // The old name must fill the whole field: without this check "scan" would also match the
        // start of "scan2". The bytes around the field are then kept exactly as they were.
        if (after < bytes->size() && (*bytes)[after] != ',' && (*bytes)[after] != '\r') return false;
        renamed = bytes->substr(0, *row) + csvField(to) + bytes->substr(after);
    }
    struct stat st {};
    // The sidecar's permission bits are passed on, so a rename does not change who may read it;
    // 0644 applies when they cannot be read.
    const mode_t mode = ::stat(sidecar.c_str(), &st) == 0 ? st.st_mode & 07777 : 0644;
    return platform::AtomicFile::write(sidecar, renamed, mode);
}

std::optional<fs::path> SidecarWriter::write(const Payload& payload, const fs::path& document, SidecarFormat format,
                                             SandboxFolderAccess& access) {
    if (format == SidecarFormat::none) return std::nullopt;
    std::string bytes = format == SidecarFormat::json ? jsonBytes(payload) : csvBytes(payload);
    std::string extension(rawValue(format));
    fs::path folder = document.parent_path();
    // A bare name such as "scan.pdf" has no parent path; its sidecar goes to the current folder.
    if (folder.empty()) folder = ".";
    std::string base = document.stem().string();

    int firstError = 0;
    if (auto written = writeToFirstFreeName(folder, base, extension, bytes, firstError)) return written;
    int error = firstError;
    // The second attempt starts again from the plain name. If it fails as well, its error is the
    // one reported; if access is refused, the first one is.
    if (access.ensureWriteAccess(folder)) {
        if (auto written = writeToFirstFreeName(folder, base, extension, bytes, error)) return written;
    } else {
        error = firstError;
    }
    throw SidecarError(SidecarError::Case::writeFailed,
                       "The sidecar file could not be written: " + std::string(std::strerror(error)) + ".", error);
}

}  // namespace kelvane
