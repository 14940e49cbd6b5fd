/*
 * Exports recorded API requests as JSON, hands out and saves their attachments, and clears a
 * store's log. For an export, exportieren reads each record afresh, alsJSON turns it into an
 * object and exportText makes the file's text. On the way alsJSON pulls in the raw texts through
 * rohText, which prefers a plain log file and falls back to the sealed one, opened in readLogFile
 * with the project's vault key. A log file that is missing or cannot be opened becomes an empty
 * optional, so its record is still exported, just without that field.
 */
#include "Kelvane/api/APIRequestsExport.h"
#include "KelvaneCore/services/TextFolding.h"
#include "KelvaneCore/services/CoreJSON.h"
#include "KelvaneCore/services/Plural.h"

#include "Kelvane/api/APIRequestLog.h"
#include "Kelvane/knowledge/StoredFiles.h"
#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/services/TextPrefix.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "KelvaneCore/store/VaultCrypto.h"
#include "platform/paths/AtomicFile.h"
#include "platform/paths/Paths.h"

#include <cctype>
#include <charconv>
#include <ctime>
#include <fstream>
#include <iterator>
#include <system_error>

namespace kelvane {
namespace fs = std::filesystem;
namespace {

// Binary mode keeps sealed bytes unchanged. An empty file gives an empty string, which differs
// from the nullopt of a file that cannot be opened.
std::optional<std::string> readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

// The bytes of a file of the log: plain as they are, sealed ones opened with the store's key.
std::optional<std::string> readLogFile(const fs::path& file, const std::string& projectId) {
    auto bytes = readAll(file);
    if (!bytes) return std::nullopt;
    // The file name alone decides whether the bytes are sealed, so a plain file is returned
    // without asking for a key.
    if (!file.filename().string().ends_with(APIRequestLog::sealedSuffix)) return bytes;
    auto key = APIRequestLog::environment().vaultKey(projectId);
    if (!key) return std::nullopt;
    try {
        Data plain =
            VaultCrypto::open(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()), *key);
        return std::string(plain.begin(), plain.end());
    } catch (const std::exception&) {
        // A failed opening looks the same to callers as a missing file or a missing key.
        return std::nullopt;
    }
}

// Accepts the text only when the number fills it completely. from_chars takes a minus but no plus,
// so one plus is removed by hand, and the digit check after it keeps "+-5" out. "+12" gives 12 and
// "-5" gives -5, while "", "+", "12 kB" and values beyond 64 bits give nullopt.
std::optional<std::int64_t> strictInteger(std::string_view text) {
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.empty() || !std::isdigit(static_cast<unsigned char>(text.front()))) return std::nullopt;
    }
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// By default dump throws on a string that is not UTF-8; the replace handler writes a replacement
// character instead, so one bad field cannot abort an export.
std::string dumped(const nlohmann::json& value) {
    return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::optional<std::string> APIRequestsExport::rohText(const APIRequestRecord& record, std::string_view suffix) {
    const fs::path plain = APIRequestLog::folder() / (record.id + std::string(suffix));
    std::error_code error;
    fs::path file = plain;
    // A plain file wins when both forms exist. With the error code, exists does not throw, and a
    // lookup that fails counts as absent.
    if (!fs::exists(plain, error)) file += std::string(APIRequestLog::sealedSuffix);
    auto text = readLogFile(file, record.projectId);
    // Text that is not UTF-8 is dropped whole, since in the JSON its bad bytes would be silently
    // replaced.
    if (!text || !isValidUTF8(*text)) return std::nullopt;
    return text;
}

std::optional<std::string> APIRequestsExport::anhangName(const std::string& id) {
    auto file = APIRequestLog::anhang(id);
    if (!file) return std::nullopt;
    std::string name = file->filename().string();
    if (name.ends_with(APIRequestLog::sealedSuffix)) name.resize(name.size() - APIRequestLog::sealedSuffix.size());
    return name;
}

std::optional<fs::path> APIRequestsExport::readableAttachment(const APIRequestRecord& record,
                                                              const fs::path& privateFolder) {
    auto file = APIRequestLog::anhang(record.id);
    if (!file) return std::nullopt;
    // A plain attachment is handed out as the log's own file, not as a copy, so callers must not
    // change or delete what they receive.
    if (!file->filename().string().ends_with(APIRequestLog::sealedSuffix)) return file;
    auto plain = readLogFile(*file, record.projectId);
    if (!plain) return std::nullopt;
    try {
        // By default among the store's decrypted copies, which go when its vault locks.
        fs::path folder = privateFolder;
        if (folder.empty()) {
            auto copies = StoredFiles::shared().attachmentPreviewFolder(record.projectId);
            if (!copies) return std::nullopt;
            folder = *copies;
        }
        platform::Paths::createPrivateDirectories(folder);
        fs::path copy = folder / *anhangName(record.id);
        // The copy holds decrypted bytes, hence the owner-only mode. A failed write returns
        // nullopt, not a path with nothing behind it.
        if (!platform::AtomicFile::write(copy, *plain, 0600)) return std::nullopt;
        return copy;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::int64_t> APIRequestsExport::anfrageGroesse(std::string_view rawText) {
    constexpr std::string_view header = "content-length:";
    while (true) {
        const auto end = rawText.find('\n');
        std::string_view line = rawText.substr(0, end);
        // The first empty line ends the head, so a matching line in the body is not taken for the
        // header.
        if (line.empty()) return std::nullopt;
        if (line.size() >= header.size()) {
            std::string head(line.substr(0, header.size()));
            head = textFolding::asciiLowercased(head);
            if (head == header) {
                // For "Content-Length: 42" the first 15 characters match in lower case and the
                // rest, " 42", is trimmed and parsed to 42. A value that does not parse does not
                // end the search; a later line may still supply one.
                if (auto value = strictInteger(trimmedEndsView(line.substr(header.size()), textends::spacesAndTabs)))
                    return value;
            }
        }
        if (end == std::string_view::npos) return std::nullopt;
        rawText.remove_prefix(end + 1);
    }
}

std::string APIRequestsExport::isoDate(Date date) {
    // floor rounds towards the past even before 1970, so half a second before the epoch becomes -1
    // and not 0.
    const std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(date));
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

nlohmann::json APIRequestsExport::alsJSON(const APIRequestRecord& r) {
    nlohmann::json object = nlohmann::json::object();
    object["id"] = r.id;
    object["projectId"] = r.projectId;
    object["endpoint"] = r.endpoint;
    object["question"] = r.question;
    // A missing system text is written as an empty string, unlike the optional fields below, whose
    // keys are left out when they have no value.
    object["system"] = r.system.value_or("");
    object["status"] = r.status;
    object["durationMs"] = r.durationMs;
    object["createdAt"] = isoDate(r.createdAt);
    if (r.session) object["session"] = *r.session;
    if (r.client) object["client"] = *r.client;
    if (r.answer) object["answer"] = *r.answer;
    if (r.model && !r.model->empty()) object["model"] = *r.model;
    if (r.queueMs) object["queueMs"] = *r.queueMs;
    if (r.tokensIn) object["tokensIn"] = *r.tokensIn;
    if (r.tokensOut) object["tokensOut"] = *r.tokensOut;
    if (r.costUSD) object["costUSD"] = *r.costUSD;
    if (r.hits) object["hits"] = *r.hits;
    // Both raw texts are read from disk here, so converting a record costs file access and, for
    // sealed files, decryption.
    if (auto raw = rohText(r, APIRequestLog::requestSuffix)) object["requestRaw"] = *raw;
    if (auto raw = rohText(r, APIRequestLog::responseSuffix)) object["responseRaw"] = *raw;
    if (auto name = anhangName(r.id)) object["attachment"] = *name;
    if (r.traceJSON) {
        auto trace = CoreJSON::readOutside(*r.traceJSON);
        // Only an object or array is embedded. A trace that does not parse, or is a bare value, is
        // left out and the rest of the record still goes through.
        if (!trace.is_discarded() && (trace.is_object() || trace.is_array())) object["trace"] = std::move(trace);
    }
    return object;
}

std::string APIRequestsExport::exportText(const nlohmann::json& value) {
    // A slash only ever stands inside a string of the dump.
    const std::string text = dumped(value);
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // JSON readers treat both spellings alike: "a/b" is written as "a\/b" and parses back to
        // "a/b".
        if (c == '/') out += '\\';
        out += c;
    }
    return out;
}

std::string APIRequestsExport::copyText(const nlohmann::json& value) {
    return dumped(value);
}

APIRequestsExport::ExportResult APIRequestsExport::exportieren(KnowledgeBaseStore& store,
                                                               const std::vector<std::string>& ids,
                                                               const fs::path& target) {
    ExportResult result;
    nlohmann::json array = nlohmann::json::array();
    for (const auto& id : ids) {
        std::optional<APIRequestRecord> record;
        try {
            record = store.apiRequest(id);
        } catch (const std::exception&) {
            // One unreadable record does not fail the export, so the written count can be lower
            // than the number of ids.
            continue;
        }
        if (!record) continue;
        array.push_back(alsJSON(*record));
    }
    // The file is written even when no record was found; it then holds an empty array.
    if (!platform::AtomicFile::write(target, exportText(array), 0644)) {
        result.error = "The file “" + target.filename().string() + "” could not be written.";
        return result;
    }
    result.written = array.size();
    return result;
}

std::string APIRequestsExport::exportNote(const ExportResult& result, const fs::path& target) {
    if (result.error) return "Export failed: " + *result.error;
    return counted(static_cast<long long>(result.written), "request", "requests") + " exported to " +
           target.filename().string() + ".";
}

std::optional<std::string> APIRequestsExport::anhangSichern(const fs::path& attachment, const fs::path& target) {
    std::error_code error;
    // When the target does not exist yet, equivalent reports an error and returns false. That
    // error is ignored on purpose, and the copy below sets the code anew.
    if (fs::equivalent(attachment, target, error)) return std::nullopt;
    // The attachment may be a decrypted copy, which the first check cannot match with its sealed
    // original. Its stem serves as the request id to find the stored file, which would otherwise
    // be overwritten with plain bytes.
    if (auto stored = APIRequestLog::anhang(attachment.stem().string());
        stored && fs::equivalent(*stored, target, error))
        return std::nullopt;
    fs::path temporary = target;
    // The temporary file stays in the target's folder so that the rename does not cross file
    // systems: "report.pdf" is first written as ".report.pdf.saving".
    temporary.replace_filename("." + target.filename().string() + ".saving");
    // Overwriting lets a save succeed although an interrupted one left its temporary file behind.
    fs::copy_file(attachment, temporary, fs::copy_options::overwrite_existing, error);
    // A decrypted copy has mode 0600. The mode is widened before the rename, so the target appears
    // with its final permissions.
    if (!error) fs::permissions(temporary, fs::perms(0644), error);
    if (!error) fs::rename(temporary, target, error);
    if (error) {
        // The clean-up has its own error code, so the message below still tells why the save
        // failed.
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return "The file “" + target.filename().string() + "” could not be saved: " + error.message() + ".";
    }
    return std::nullopt;
}

std::string APIRequestsExport::suggestedName(const APIRequestRecord& record, const std::string& attachmentName) {
    const auto cut = record.question.find(" · ");
    const std::string head = record.question.substr(0, cut);
    // filename drops any folders: "scans/invoice.pdf · Summary" proposes "invoice.pdf". A question
    // of just ".pdf" counts as having no extension and falls back to the attachment's name.
    const fs::path name = fs::path(head).filename();
    if (name.has_extension() && name.stem() != "") return name.string();
    return attachmentName;
}

bool APIRequestsExport::clear(KnowledgeBaseStore& store, const std::string& projectId,
                              const std::vector<std::string>& loadedIds) {
    try {
        store.deleteAPIRequests(projectId);
    } catch (const std::exception&) {
        return false;
    }
    // Deleting files only after the rows are gone means a failed delete never leaves rows whose
    // attachments have vanished.
    for (const auto& id : loadedIds) APIRequestLog::anhangLoeschen(id);
    return true;
}

}  // namespace kelvane
