/*
 * Keeps documents' original files and their versions in shard folders, plain or sealed with a key,
 * and tracks the name of each active original. Lookups ask an in-memory index under a lock and
 * fall back to listing folders; a registered name enters the index at once, while its database
 * write is queued. Sealing and opening write the new form beside the old one and delete the old
 * one last, so a run cut off in between still has a whole copy. Readable preview copies lie in
 * folders of their own and are noted per project for joint removal.
 */
#include "Kelvane/knowledge/StoredFiles.h"

#include "Kelvane/knowledge/RemovalRule.h"
#include "Kelvane/shelllib/DebugLog.h"
#include "KelvaneCore/services/GivenName.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/storedfiles/StoredFileShard.h"
#include "platform/fs/FileTimes.h"
#include "platform/paths/AtomicFile.h"
#include "platform/paths/Paths.h"
#include "platform/system/SystemInfo.h"
#include "KelvaneCore/services/Plural.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/locid.h>

#include <cctype>
#include <fstream>
#include <iterator>

namespace kelvane {

namespace fs = std::filesystem;

// ---- StoredFileIndex ----

void StoredFileIndex::load(const std::vector<KnowledgeBaseStore::StoredFileRow>& rows) {
    std::lock_guard lock(lock_);
    // A row without a name may belong to a file whose name a killed run never wrote down:
    // its shard folder is looked in at the first lookup instead.
    ++changes_;
    // All names of one load carry the same change number. A skipped row stays absent from the map,
    // which entry() reports differently from a recorded empty name.
    for (const auto& row : rows)
        if (row.name && !row.name->empty()) names_[row.id] = Entry{*row.name, changes_};
}

// No value means that nothing is recorded for the document yet; an empty string means that it is
// known to have no active file, which spares the caller a folder listing.
std::optional<std::string> StoredFileIndex::entry(const std::string& docId) const {
    std::lock_guard lock(lock_);
    auto it = names_.find(docId);
    if (it == names_.end()) return std::nullopt;
    return it->second.name;
}

// Raises the counter with each call, so a folder listing whose mark was taken earlier cannot
// overwrite this name in remember().
void StoredFileIndex::set(const std::string& docId, std::string name) {
    std::lock_guard lock(lock_);
    names_[docId] = Entry{std::move(name), ++changes_};
}

std::uint64_t StoredFileIndex::mark() const {
    std::lock_guard lock(lock_);
    return changes_;
}

// Records what a folder listing found unless the entry was changed after `since`, and returns the
// name that stands. With a mark of 5, an entry set at 4 is replaced, while one set at 7 stays and
// is returned in place of the listing's result.
std::string StoredFileIndex::remember(const std::string& docId, std::string name, std::uint64_t since) {
    std::lock_guard lock(lock_);
    auto& entry = names_[docId];
    if (entry.set <= since) entry = Entry{std::move(name), ++changes_};
    return entry.name;
}

// ---- Helpers ----

namespace {

constexpr std::string_view sealedSuffix = ".enc";

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// A name without the suffix comes back unchanged, so callers may pass either form.
std::string withoutSealedSuffix(const std::string& name) {
    return endsWith(name, sealedSuffix) ? name.substr(0, name.size() - sealedSuffix.size()) : name;
}

// The path extension of a file name the way the platform's path functions take it: the
// text after the last point of the last component; a leading point starts no extension.
std::string pathExtension(const std::string& name) {
    const std::size_t slash = name.find_last_of('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = name.find_last_of('.');
    // These names have no extension: one without a point, one whose last point leads it
    // (".profile") or lies in a folder's name ("a.b/c"), and one that ends in a point.
    if (dot == std::string::npos || dot <= start || dot + 1 >= name.size()) return {};
    return name.substr(dot + 1);
}

// Takes off the last extension alone: "id.tar.gz" gives "id.tar".
std::string deletingPathExtension(const std::string& name) {
    const std::string ext = pathExtension(name);
    return ext.empty() ? name : name.substr(0, name.size() - ext.size() - 1);
}

std::string lowerCased(std::string_view text) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int(text.size())));
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

bool isRegularFile(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

bool fileExists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// Completes the list before the caller acts on it, so callers may rename or delete the files while
// going through it. A folder that is missing or cannot be opened yields an empty list.
std::vector<fs::path> listFolder(const fs::path& folder) {
    std::vector<fs::path> entries;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return entries;
    for (const auto& entry : it) entries.push_back(entry.path());
    return entries;
}

void removeQuietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

Data readBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw fs::filesystem_error("cannot read file", file, std::make_error_code(std::errc::io_error));
    Data bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw fs::filesystem_error("cannot read file", file, std::make_error_code(std::errc::io_error));
    return bytes;
}

// Replaced whole (temporary file, then rename), mode 0600. Throws when that fails.
void writeAtomically(const fs::path& file, const Data& bytes) {
    std::string_view contents(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!platform::AtomicFile::write(file, contents, 0600))
        throw fs::filesystem_error("cannot write file", file, std::make_error_code(std::errc::io_error));
}

void createPrivateFolder(const fs::path& folder) {
    try {
        platform::Paths::createPrivateDirectories(folder);
    } catch (const std::exception&) {
        // The following write fails on its own.
    }
}

// Opens `from` into `to` and deletes `from` only when `to` reads back to the plain bytes.
void openFile(const fs::path& from, const fs::path& to, const SymmetricKey& key) {
    const Data plain = VaultCrypto::open(readBytes(from), key);
    writeAtomically(to, plain);
    // On a mismatch the new copy is dropped while the sealed file is still in place to be opened
    // again.
    if (readBytes(to) != plain) {
        removeQuietly(to);
        throw KBStoreError::sqlError("the opened copy of a stored file does not match its sealed form");
    }
    // A sealed file that cannot be removed is reported, although the plain copy is complete by
    // then; both forms then lie side by side.
    std::error_code ec;
    fs::remove(from, ec);
    if (ec) throw fs::filesystem_error("cannot remove file", from, ec);
}

}  // namespace

// ---- StoredFiles ----

StoredFiles::StoredFiles(Environment environment) : env_(std::move(environment)) {
    // A null store, settings object or log falls back to the process-wide one. The root folder has
    // no such fallback and must be given.
    if (!env_.store) env_.store = &KnowledgeBaseStore::shared();
    if (!env_.settings) env_.settings = &SettingsStore::standard();
    if (!env_.debugLog) env_.debugLog = &DebugLog::shared();
}

StoredFiles& StoredFiles::shared() {
    // Never destroyed: detached work may still reach it while the process ends.
    static StoredFiles* instance = new StoredFiles(Environment{
        KnowledgeBaseStore::dataDirectory() / std::string(folderName), nullptr, nullptr, nullptr, std::nullopt});
    return *instance;
}

// The form used in names on disk: "Report.PDF" gives "pdf", and a name without an extension counts
// as a PDF.
std::string StoredFiles::storedExtension(const std::string& filename) {
    const std::string ext = pathExtension(filename);
    return ext.empty() ? "pdf" : lowerCased(ext);
}

// Keeps the letter case, unlike storedExtension(): "Report.PDF" gives "PDF".
std::string StoredFiles::writtenExtension(const std::string& filename) {
    const std::string ext = pathExtension(filename);
    return ext.empty() ? "pdf" : ext;
}

// The recorded extension wins when it differs from the file name's own by more than letter case.
// For "a.DOCX", a recorded "docx" gives "DOCX", whereas a recorded "pdf" gives "pdf".
std::string StoredFiles::writtenExtension(const KBDocument& document) {
    const std::string own = writtenExtension(document.filename);
    if (!document.storedExt || document.storedExt->empty() || lowerCased(*document.storedExt) == lowerCased(own))
        return own;
    return *document.storedExt;
}

// A version without a recorded extension takes the one of the document's present file name, in
// lower case.
std::string StoredFiles::versionExtension(const KBDocumentVersion& version, const KBDocument& document) {
    if (version.storedExt && !version.storedExt->empty()) return *version.storedExt;
    return storedExtension(document.filename);
}

// For document D and version V this gives "D_vV.docx". The "_v" part keeps belongsTo() from taking
// a version for the active file, because the name without its extension is no longer the bare id.
std::string StoredFiles::versionFileName(const std::string& docId, const std::string& versionId,
                                         const std::string& ext) {
    return docId + "_v" + versionId + "." + (ext.empty() ? std::string("pdf") : lowerCased(ext));
}

// The result is a hidden name in the same folder as `file`, made unique by a new UUID, so a later
// rename between the two stays within one folder.
std::filesystem::path StoredFiles::besideName(const std::filesystem::path& file, std::string_view purpose) {
    const std::string tail = "." + std::string(purpose) + "-" + KnowledgeBaseStore::makeUUID();
    // A name the store accepts may take all the bytes a file's name may have.
    constexpr std::size_t atomicWriteRoom = 40;
    // What remains for the original name after the tail, the leading point (the 1) and the space
    // an atomic write needs for its own suffix. If the maximum were 255 bytes and the tail 46, the
    // name could take 255 - 40 - 46 - 1 = 168 bytes.
    const std::size_t room = givenname::maximumBytes - atomicWriteRoom - tail.size() - 1;
    return file.parent_path() / ("." + givenname::shortened(file.filename().string(), room) + tail);
}

namespace {

// Accepts 8-4-4-4-12 hex digits in either letter case. The comparison with `dash` rejects both a
// dash in a wrong place and another character where a dash belongs.
bool isUUID(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash != (text[i] == '-')) return false;
        if (!dash && !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}

// An atomic write's temporary suffix taken off: ".tmp-" and digits.
bool withoutTemporarySuffix(std::string_view& name) {
    // The name is changed just when the result is true: "a.pdf.tmp-12" becomes "a.pdf", while
    // "a.pdf.tmp-" and "a.pdf.tmp-1x" stay as they are.
    const auto at = name.rfind(".tmp-");
    if (at == std::string_view::npos || at + 5 == name.size()) return false;
    for (const char c : name.substr(at + 5))
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    name = name.substr(0, at);
    return true;
}

// Knows three patterns: the temporary file of a ".switch" file inside ".switches", the temporary
// file of a name that begins with a UUID, and the hidden name that besideName() builds for the
// purpose "incoming", with or without a temporary suffix. Other names are refused, so a file that
// merely ends in ".tmp-1" is not swept away.
bool leftByAKilledWrite(const fs::path& file) {
    const std::string whole = file.filename().string();
    std::string_view name = whole;
    const bool temporary = withoutTemporarySuffix(name);
    if (temporary && name.ends_with(".switch")) return file.parent_path().filename() == ".switches";
    // A stored file's own atomic write (a plain or sealed copy of a conversion) cut off.
    if (temporary && name.size() >= 36 && isUUID(name.substr(0, 36))) return true;
    constexpr std::string_view incoming = ".incoming-";
    // One leading point, 10 characters of marker, 36 of UUID and at least one of the original name
    // make 48. The length check also keeps the subtractions below from wrapping.
    if (!name.starts_with(".") || name.size() < 1 + incoming.size() + 36 + 1) return false;
    return isUUID(name.substr(name.size() - 36)) &&
           name.substr(name.size() - 36 - incoming.size(), incoming.size()) == incoming;
}

}  // namespace

// Walks the whole tree and returns how many files it deleted. Trouble with one entry skips that
// entry, whereas an error of the walk itself ends it with the count reached so far.
int StoredFiles::sweepKilledWrites(const fs::path& folder) {
    int removed = 0;
    std::error_code error;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
    for (const fs::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
        std::error_code statError;
        // is_regular_file() follows symbolic links, so links have to be ruled out separately.
        if (!it->is_regular_file(statError) || it->is_symlink(statError)) continue;
        if (!leftByAKilledWrite(it->path())) continue;
        // Looked at now, not when the walk began.
        const auto changed = fs::last_write_time(it->path(), statError);
        // Files of our own patterns changed before this run began are no write of this run.
        if (statError || std::chrono::file_clock::to_sys(changed) >= platform::FileTimes::runBegan()) continue;
        std::error_code removeError;
        if (fs::remove(it->path(), removeError)) ++removed;
    }
    return removed;
}

// Matches the active file in both forms: for id D, "D.pdf" and "D.pdf.enc" belong, "D_vV.pdf" does
// not.
bool StoredFiles::belongsTo(const std::string& name, const std::string& docId) {
    return deletingPathExtension(withoutSealedSuffix(name)) == docId;
}

std::optional<std::uint64_t> StoredFiles::inode(const fs::path& file) {
    return platform::SystemInfo::fileNumber(file);
}

// Creates the root folder on the way. A failure is not reported here, so callers cannot take the
// returned path as proof that the folder exists.
fs::path StoredFiles::storedFilesDirectory() const {
    std::error_code ec;
    fs::create_directories(env_.root, ec);
    return env_.root;
}

fs::path StoredFiles::shardDirectory(const std::string& docId) const {
    return storedFilesDirectory() / storedFileShard(docId);
}

// Builds the place of a plain active file and tries to create its shard folder, so that a write or
// rename to the path finds the folder there.
fs::path StoredFiles::storedFileURL(const std::string& docId, const std::string& filename) const {
    const fs::path shard = shardDirectory(docId);
    std::error_code ec;
    fs::create_directories(shard, ec);
    return shard / (docId + "." + storedExtension(filename));
}

bool StoredFiles::migrationDone() const {
    return env_.settings->boolValue(migrationFlag);
}

// A recorded empty name counts as known too, so a document without a file does not cause a folder
// listing at each lookup.
std::string StoredFiles::knownStoredName(const std::string& docId) {
    if (auto known = index_.entry(docId)) return *known;
    return findStoredName(docId);
}

std::string StoredFiles::findStoredName(const std::string& docId) {
    // Taken before the listing: a file stored or renamed meanwhile is not forgotten by it.
    const std::uint64_t since = index_.mark();
    // The shard folder is searched first, and its match ends the search. The flat root is listed
    // as well until the migration flag is set.
    std::vector<fs::path> folders{shardDirectory(docId)};
    if (!migrationDone()) folders.push_back(storedFilesDirectory());
    std::string found;
    for (const auto& folder : folders) {
        for (const auto& entry : listFolder(folder)) {
            const std::string name = entry.filename().string();
            if (belongsTo(name, docId)) {
                found = name;
                break;
            }
        }
        if (!found.empty()) break;
    }
    // An empty result is remembered like a name. If another thread recorded a name after the mark
    // was taken, that name is returned instead of the one found here.
    return index_.remember(docId, std::move(found), since);
}

// Answers for one form at a time: if the recorded name is sealed and a plain file is asked for, or
// the other way round, there is no result. Callers that accept both forms ask twice.
std::optional<fs::path> StoredFiles::storedFile(const std::string& docId, bool sealed) {
    const std::string name = knownStoredName(docId);
    if (name.empty()) return std::nullopt;
    if (endsWith(name, sealedSuffix) != sealed) return std::nullopt;
    fs::path file = shardDirectory(docId) / name;
    if (fileExists(file)) return file;
    // The name recorded may be older than the file (a rename the run did not finish
    // writing down): the shard folder says which is there.
    const std::string found = findStoredName(docId);
    // The same name again would lead to the file that was just found missing, and a name of the
    // other form does not answer the question asked.
    if (found.empty() || found == name || endsWith(found, sealedSuffix) != sealed) return std::nullopt;
    file = shardDirectory(docId) / found;
    if (!fileExists(file)) return std::nullopt;
    return file;
}

std::optional<fs::path> StoredFiles::fileOnDisk(const KBDocument& document) {
    if (!document.sourcePath || document.sourcePath->empty() || !fileExists(*document.sourcePath)) return std::nullopt;
    return fs::path(*document.sourcePath);
}

// The order decides: a file at the document's own source path comes first, then the stored file in
// plain form, then in sealed form. The result may therefore be sealed, and a caller that reads it
// must check the suffix.
std::optional<fs::path> StoredFiles::activeFile(const KBDocument& document) {
    if (auto own = fileOnDisk(document)) return own;
    if (auto plain = storedFile(document.id, false)) return plain;
    return storedFile(document.id, true);
}

std::optional<fs::path> StoredFiles::versionFileOnDisk(const std::string& docId, const std::string& versionId,
                                                       const std::string& ext) const {
    const fs::path shard = shardDirectory(docId);
    // Tries the lower-cased name and then the extension as recorded, each plain before sealed. For
    // the extension "PDF" the order is D_vV.pdf, D_vV.pdf.enc, D_vV.PDF, D_vV.PDF.enc. The second
    // spelling matters on file systems that tell letter case apart.
    std::vector<std::string> names{versionFileName(docId, versionId, ext)};
    if (!ext.empty()) {
        const std::string written = docId + "_v" + versionId + "." + ext;
        if (written != names.front()) names.push_back(written);
    }
    for (const auto& name : names)
        for (const auto& suffix : {std::string(), std::string(sealedSuffix)})
            if (const fs::path file = shard / (name + suffix); isRegularFile(file)) return file;
    return std::nullopt;
}

// Goes by the name's prefix, so versions with any extension are included, plain and sealed ones
// alike.
std::vector<fs::path> StoredFiles::versionFiles(const std::string& docId) const {
    const std::string prefix = docId + "_v";
    std::vector<fs::path> files;
    for (const auto& entry : listFolder(shardDirectory(docId)))
        if (entry.filename().string().starts_with(prefix)) files.push_back(entry);
    return files;
}

// The task holds copies of the strings, since it may run after the caller's own are gone. The
// store is held by pointer and has to outlive the queued tasks.
void StoredFiles::queueStoredFileWrite(const std::string& docId, const std::optional<std::string>& name,
                                       const std::optional<std::string>& ext) {
    KnowledgeBaseStore* store = env_.store;
    writes_.post([store, docId, name, ext] {
        try {
            store->setStoredFile(docId, name, ext);
        } catch (...) {
            // The index and the file stay authoritative for this run.
        }
    });
}

// The index is set before the write is queued, so a lookup right after this call sees the new name
// even while the database still has the old one. No `name` is recorded as an empty one, meaning no
// active file.
void StoredFiles::registerStoredFile(const std::optional<std::string>& name, const std::optional<std::string>& ext,
                                     const std::string& docId) {
    index_.set(docId, name.value_or(""));
    queueStoredFileWrite(docId, name, ext);
}

// Turns the active file into a version by renaming it within its shard folder, and returns the
// lower-cased extension for the version's record. The form is kept: "D.pdf.enc" becomes
// "D_vV.pdf.enc", and "pdf" is returned.
std::string StoredFiles::demoteActiveFile(const std::string& docId, const std::string& versionId) {
    const auto sealed = storedFile(docId, true);
    const auto plain = storedFile(docId, false);
    if (!plain && !sealed) throw KBStoreError::sqlError("no stored original to keep as a version");
    const bool isSealed = !plain;
    const fs::path active = plain ? *plain : *sealed;
    std::string name = active.filename().string();
    if (isSealed) name = withoutSealedSuffix(name);
    const std::string ext = lowerCased(pathExtension(name));
    fs::path target = shardDirectory(docId) / versionFileName(docId, versionId, ext);
    if (isSealed) target += std::string(sealedSuffix);
    // rename(2) replaces a file at the target in one step: no moment without it.
    fs::rename(active, target);
    // From here on the document counts as having no active file until one is registered. The
    // database row is not changed by this method.
    index_.set(docId, "");
    return ext;
}

void StoredFiles::renameStoredFile(const std::string& docId, const std::string& newFilename,
                                   const std::optional<std::string>& oldFilename) {
    const auto sealed = storedFile(docId, true);
    const auto plain = storedFile(docId, false);
    if (!plain && !sealed) return;
    const bool isSealed = !plain;
    const fs::path active = plain ? *plain : *sealed;
    // When the old file name is given, a stored file with another extension is left alone. With
    // the old name "a.docx" and the stored file "D.pdf", "docx" is not "pdf", and nothing is
    // renamed.
    if (oldFilename &&
        storedExtension(withoutSealedSuffix(active.filename().string())) != storedExtension(*oldFilename))
        return;
    fs::path target = storedFileURL(docId, newFilename);
    if (isSealed) target += std::string(sealedSuffix);
    // The name on disk consists of the id and the extension, so a new title with the same
    // extension ends here with nothing to do.
    if (target == active) return;
    std::error_code ec;
    // If the rename fails, the index and the row are left as they were, still naming the file
    // under its old name.
    fs::rename(active, target, ec);
    if (ec) return;
    const std::string name = target.filename().string();
    index_.set(docId, name);
    queueStoredFileWrite(docId, name, storedExtension(newFilename));
}

// Takes the version files along with the active one and clears both the index entry and the
// database row; removeActiveFile() leaves the versions and the row alone.
void StoredFiles::removeStoredFile(const std::string& docId) {
    for (bool sealed : {false, true})
        if (auto file = storedFile(docId, sealed)) removeQuietly(*file);
    for (const auto& file : versionFiles(docId)) removeQuietly(file);
    index_.set(docId, "");
    queueStoredFileWrite(docId, std::nullopt, std::nullopt);
}

void StoredFiles::promoteVersionFile(const std::string& docId, const std::string& versionId, const std::string& ext) {
    const auto found = versionFileOnDisk(docId, versionId, ext);
    if (!found) throw KBStoreError::sqlError("version file missing");
    const fs::path& source = *found;
    // The document's own row keeps the stored extension lower-cased, as its file is named.
    const std::string usedExt = storedExtension("v." + (ext.empty() ? std::string("pdf") : ext));
    // The "v." merely gives storedFileURL() a file name to read the extension from; the file
    // itself is named after the document's id.
    fs::path target = storedFileURL(docId, "v." + usedExt);
    if (source.extension() == sealedSuffix) target += std::string(sealedSuffix);
    // A rename would replace an existing file without notice, so an occupied target is refused.
    // The former active file has to be demoted or removed first.
    if (fileExists(target)) throw KBStoreError::sqlError("the active place is still occupied");
    fs::rename(source, target);
    registerStoredFile(target.filename().string(), usedExt, docId);
}

// Empties the active place, for instance ahead of promoteVersionFile(), which refuses an occupied
// one.
void StoredFiles::removeActiveFile(const std::string& docId) {
    for (bool sealed : {false, true})
        if (auto file = storedFile(docId, sealed)) removeQuietly(*file);
    index_.set(docId, "");
}

// The sealed bytes are opened again in memory and compared before anything is written, and the
// plain file is removed last. A stop between the two file steps leaves both forms on disk, which
// removePlainTwins() can resolve for a document's files.
fs::path StoredFiles::sealFile(const fs::path& file, const SymmetricKey& key) {
    const Data plain = readBytes(file);
    const Data sealed = VaultCrypto::seal(plain, key);
    if (VaultCrypto::open(sealed, key) != plain)
        throw KBStoreError::sqlError("vault file round-trip verification failed");
    fs::path target = file;
    target += std::string(sealedSuffix);
    writeAtomically(target, sealed);
    std::error_code ec;
    fs::remove(file, ec);
    // A plain file that stays readable on disk counts as a failure, even though the sealed one is
    // complete.
    if (ec) throw fs::filesystem_error("cannot remove file", file, ec);
    return target;
}

// Makes the same check as sealFile(), but for content that is already in memory, so no plain file
// has to be written for it.
Data StoredFiles::sealedBytes(std::string_view data, const SymmetricKey& key) {
    const Data plain(data.begin(), data.end());
    Data sealed = VaultCrypto::seal(plain, key);
    if (VaultCrypto::open(sealed, key) != plain)
        throw KBStoreError::sqlError("vault file round-trip verification failed");
    return sealed;
}

fs::path StoredFiles::sealedFileURL(const std::string& docId, const std::string& filename) const {
    fs::path target = storedFileURL(docId, filename);
    target += std::string(sealedSuffix);
    return target;
}

fs::path StoredFiles::storeSealedFile(const std::string& docId, const std::string& filename, std::string_view data,
                                      const SymmetricKey& key) {
    const Data sealed = sealedBytes(data, key);
    const fs::path target = sealedFileURL(docId, filename);
    // The recorded extension has to come from the plain name, because the sealed name's own
    // extension would be "enc".
    const std::string plainName = storedFileURL(docId, filename).filename().string();
    // Writing comes before registering: if it throws, the index and the row still describe the
    // former state.
    writeAtomically(target, sealed);
    registerStoredFile(target.filename().string(), lowerCased(pathExtension(plainName)), docId);
    return target;
}

void StoredFiles::sealStoredFile(const std::string& docId, const SymmetricKey& key) {
    if (auto plain = storedFile(docId, false)) {
        const fs::path target = sealFile(*plain, key);
        const std::string name = plain->filename().string();
        registerStoredFile(target.filename().string(), lowerCased(pathExtension(name)), docId);
    }
    for (const auto& file : versionFiles(docId)) {
        // Skipping sealed versions avoids sealing them a second time under a doubled suffix, and
        // lets the call be repeated after it failed part-way.
        if (endsWith(file.filename().string(), sealedSuffix)) continue;
        sealFile(file, key);
    }
    // A plain copy beside a sealed file is one a kill left between the sealed file's writing
    // and the plain one's removal, whichever name the start recorded: the sealed one is whole.
    removePlainTwins(docId);
}

// Files are opened one by one, the active one first. An exception part-way leaves some plain and
// the rest sealed; a repeated call goes on with those still sealed.
void StoredFiles::unsealStoredFile(const std::string& docId, const SymmetricKey& key) {
    if (auto sealed = storedFile(docId, true)) {
        const std::string plainName = withoutSealedSuffix(sealed->filename().string());
        openFile(*sealed, sealed->parent_path() / plainName, key);
        registerStoredFile(plainName, lowerCased(pathExtension(plainName)), docId);
    }
    for (const auto& file : versionFiles(docId)) {
        const std::string name = file.filename().string();
        if (!endsWith(name, sealedSuffix)) continue;
        openFile(file, file.parent_path() / withoutSealedSuffix(name), key);
    }
}

// Lists the sealed active file and the sealed versions, for D both "D.pdf.enc" and "D_vV.pdf.enc".
// The twin methods below derive each plain path from these names by taking off the suffix.
std::vector<fs::path> StoredFiles::sealedFiles(const std::string& docId) const {
    std::vector<fs::path> found;
    for (const auto& entry : listFolder(shardDirectory(docId))) {
        const std::string name = entry.filename().string();
        if (!endsWith(name, sealedSuffix)) continue;
        if (belongsTo(name, docId) || name.starts_with(docId + "_v")) found.push_back(entry);
    }
    return found;
}

// The sealed files stay, so the step can be undone with removePlainTwins() or completed with
// removeSealedTwins(). `written` grows file by file, so the caller still knows which twins exist
// when a later file throws.
void StoredFiles::writePlainTwins(const std::string& docId, const SymmetricKey& key, std::vector<fs::path>& written) {
    // Looked up before the loop, because registering the plain name inside it changes what
    // storedFile() answers for the sealed form.
    const auto active = storedFile(docId, true);
    for (const auto& sealed : sealedFiles(docId)) {
        const fs::path plain = sealed.parent_path() / withoutSealedSuffix(sealed.filename().string());
        writeAtomically(plain, VaultCrypto::open(readBytes(sealed), key));
        written.push_back(plain);
        if (active && *active == sealed) {
            const std::string name = plain.filename().string();
            registerStoredFile(name, lowerCased(pathExtension(name)), docId);
        }
    }
}

// Starts from the sealed files, so a plain file without a sealed partner is not touched.
void StoredFiles::removePlainTwins(const std::string& docId) {
    for (const auto& sealed : sealedFiles(docId)) {
        const fs::path plain = sealed.parent_path() / withoutSealedSuffix(sealed.filename().string());
        if (!fileExists(plain)) continue;
        // The record moves to the sealed name before the plain file goes, so a lookup in between
        // is not sent to a deleted file. Versions are not tracked in the index and need no such
        // step.
        if (belongsTo(sealed.filename().string(), docId) && knownStoredName(docId) == plain.filename().string()) {
            const std::string name = plain.filename().string();
            registerStoredFile(sealed.filename().string(), lowerCased(pathExtension(name)), docId);
        }
        removeQuietly(plain);
    }
}

// The counterpart of removePlainTwins(): a sealed file is removed only if its plain twin is on
// disk, so content that exists in sealed form alone is kept.
void StoredFiles::removeSealedTwins(const std::string& docId) {
    for (const auto& sealed : sealedFiles(docId)) {
        const fs::path plain = sealed.parent_path() / withoutSealedSuffix(sealed.filename().string());
        if (!fileExists(plain)) continue;
        // The document's name goes with the file that stays, as the plain twins' removal does.
        if (belongsTo(sealed.filename().string(), docId) && knownStoredName(docId) == sealed.filename().string()) {
            const std::string name = plain.filename().string();
            registerStoredFile(name, lowerCased(pathExtension(name)), docId);
        }
        removeQuietly(sealed);
    }
}

// Moves the files lying flat in the root into their shard folders and then records the name and
// extension found for each id. A run cut off half-way can be repeated, since the second scan picks
// up what was moved before.
void StoredFiles::migrateStoredFilesToShardsIfNeeded() {
    if (migrationDone()) return;
    const fs::path root = storedFilesDirectory();
    struct Found {
        std::string name;
        std::string ext;
    };
    std::map<std::string, Found> found;
    int moved = 0;
    bool leftBehind = false;
    auto derived = [](const std::string& name, std::string& id, std::string& ext) {
        const std::string base = withoutSealedSuffix(name);
        id = deletingPathExtension(base);
        ext = lowerCased(pathExtension(base));
    };

    std::error_code listError;
    fs::directory_iterator it(root, listError);
    // The listing is finished before the loop starts, because the loop moves files out of the root
    // and creates shard folders in it.
    std::vector<fs::directory_entry> entries;
    if (!listError)
        for (const auto& entry : it) entries.push_back(entry);
    for (const auto& entry : entries) {
        std::error_code ec;
        const bool isFolder = entry.is_directory(ec);
        if (!ec && isFolder) continue;
        const std::string name = entry.path().filename().string();
        // Hidden names include the ones besideName() builds for unfinished work, which are not to
        // be recorded as originals.
        if (name.starts_with(".")) continue;
        std::string id, ext;
        derived(name, id, ext);
        if (id.empty()) continue;
        const fs::path shard = shardDirectory(id);
        fs::create_directories(shard, ec);
        const fs::path target = shard / name;
        if (fileExists(target)) {
            // Only a true duplicate goes. A flat file whose bytes differ from its namesake in the
            // shard stays where it is, and so does the flag, so lookups still find it.
            const Comparison same = compareFiles(entry.path(), target);
            if (same != Comparison::sameBytes && same != Comparison::oneFile) {
                leftBehind = true;
                continue;
            }
            removeQuietly(entry.path());
        } else {
            fs::rename(entry.path(), target, ec);
            if (ec) {
                // Lookups stop scanning the root once the flag is set, so the flag waits
                // until no file is left behind.
                leftBehind = true;
                continue;
            }
            ++moved;
        }
        // Reached both for a moved file and for a removed duplicate, whereas `moved` counts the
        // former alone.
        found[id] = {name, ext};
    }

    // Picks up files that already lay in a shard folder. An id recorded from the root keeps its
    // entry, and a plain file left in the root yields an empty list here.
    for (const auto& folder : listFolder(root)) {
        for (const auto& file : listFolder(folder)) {
            const std::string name = file.filename().string();
            std::string id, ext;
            derived(name, id, ext);
            if (id.empty() || found.count(id)) continue;
            found[id] = {name, ext};
        }
    }

    for (const auto& [id, item] : found) {
        try {
            env_.store->setStoredFile(id, item.name, item.ext);
        } catch (...) {
            // That document keeps its recorded name; the next one follows.
        }
    }
    // With a file left behind the flag stays unset, and the next call goes through all folders
    // again.
    if (!leftBehind) env_.settings->set(migrationFlag, true);
    env_.debugLog->append("KB STORED FILES",
                          "sharded " + counted(static_cast<long long>(moved), "file", "files") + ", recorded " +
                              counted(static_cast<long long>(found.size()), "original", "originals"));
}

// ---- Preview copies ----

std::optional<fs::path> StoredFiles::previewRoot() const {
    // A configured root wins over the private temporary folder. If that folder cannot be had, the
    // result is empty instead of an exception, and the preview methods then return no copy.
    if (env_.previewRoot) return env_.previewRoot;
    try {
        return platform::Paths::privateTemporaryFolder();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<fs::path> StoredFiles::vaultPreviewFolder() const {
    auto root = previewRoot();
    if (!root) return std::nullopt;
    return *root / std::string(vaultPreviewName);
}

std::optional<fs::path> StoredFiles::versionPreviewFolder() const {
    auto root = previewRoot();
    if (!root) return std::nullopt;
    return *root / std::string(versionPreviewName);
}

// An empty project id is refused because the path would then be the parent folder of all projects'
// attachments, which removeDecryptedCopies() would delete whole.
std::optional<fs::path> StoredFiles::attachmentPreviewFolder(const std::string& projectId) const {
    auto root = previewRoot();
    if (!root || projectId.empty()) return std::nullopt;
    return *root / std::string(attachmentPreviewName) / projectId;
}

void StoredFiles::noteCopy(const std::string& projectId, const fs::path& copy) {
    std::lock_guard guard(copiesLock_);
    copies_[projectId].insert(copy);
}

std::optional<fs::path> StoredFiles::vaultPreview(const fs::path& sealedFile, const SymmetricKey& key,
                                                  const std::string& projectId) {
    const auto folder = vaultPreviewFolder();
    if (!folder) return std::nullopt;
    try {
        const Data plain = VaultCrypto::open(readBytes(sealedFile), key);
        createPrivateFolder(*folder);
        const fs::path copy = *folder / withoutSealedSuffix(sealedFile.filename().string());
        // Noted before the write, so that removeDecryptedCopies() knows the path even if the write
        // is cut off.
        noteCopy(projectId, copy);
        writeAtomically(copy, plain);
        return copy;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<fs::path> StoredFiles::versionPreview(const KBDocumentVersion& version, const KBDocument& document,
                                                    const std::function<std::optional<SymmetricKey>()>& keyFor,
                                                    const std::function<void()>& fetch) {
    const std::string ext = versionExtension(version, document);
    std::optional<fs::path> source;
    if (version.isActive) {
        // The active version is the document's content where it lies, a bound folder's file too.
        source = activeFile(document);
    } else {
        auto look = [&] { return versionFileOnDisk(document.id, version.id, ext); };
        source = look();
        // A missing version is fetched at most once; without a `fetch` function the first look
        // stands.
        if (!source && fetch) {
            try {
                fetch();
            } catch (...) {
                // The second look decides.
            }
            source = look();
        }
    }
    if (!source) return std::nullopt;

    const auto base = versionPreviewFolder();
    if (!base) return std::nullopt;
    // Each version has its own folder, so the copy can bear the document's file name without
    // colliding with a copy of another version.
    const fs::path folder = *base / version.id;
    createPrivateFolder(*base);
    createPrivateFolder(folder);
    // The folder is noted rather than the file, so that both disappear together on removal.
    noteCopy(document.projectId, folder);
    // A version in another format gets its own extension added: "report.docx" with a "pdf" version
    // becomes "report.docx.pdf", while "report.PDF" keeps its name.
    const std::string copyName = lowerCased(pathExtension(document.filename)) == lowerCased(ext)
                                     ? document.filename
                                     : document.filename + "." + ext;
    const fs::path copy = folder / copyName;
    // The earlier copy goes first, so that a failure below does not leave an outdated one to be
    // opened.
    removeQuietly(copy);
    try {
        Data bytes = readBytes(*source);
        if (source->extension() == sealedSuffix) {
            // The key is asked for once the source proves to be sealed, so plain files need none.
            // Without a key there is no preview.
            const auto key = keyFor ? keyFor() : std::nullopt;
            if (!key) return std::nullopt;
            bytes = VaultCrypto::open(bytes, *key);
        }
        // Plain copies get the same 0600 treatment: the versions of a vault store's
        // documents may have been stored plain by cloud sync.
        writeAtomically(copy, bytes);
        return copy;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The copies bear the stored file's name, so the id finds them whatever their extension;
// "D_vV.pdf" does not match D. The path stays noted in copies_, where a later removal of a missing
// path has no effect.
void StoredFiles::removeVaultPreview(const std::string& docId) {
    const auto folder = vaultPreviewFolder();
    if (!folder) return;
    for (const auto& entry : listFolder(*folder))
        if (deletingPathExtension(entry.filename().string()) == docId) {
            std::error_code ec;
            fs::remove_all(entry, ec);
        }
}

void StoredFiles::removeVersionPreviews() {
    const auto folder = versionPreviewFolder();
    if (!folder) return;
    std::error_code ec;
    fs::remove_all(*folder, ec);
}

void StoredFiles::removeDecryptedCopies(const std::string& projectId) {
    std::set<fs::path> copies;
    {
        // The set is taken out under the lock and the files are deleted after its release, so slow
        // deletions do not hold up noteCopy(). A copy noted meanwhile starts a new set, which
        // waits for the next call.
        std::lock_guard guard(copiesLock_);
        auto it = copies_.find(projectId);
        if (it != copies_.end()) {
            copies = std::move(it->second);
            copies_.erase(it);
        }
    }
    std::error_code ec;
    for (const auto& copy : copies) fs::remove_all(copy, ec);
    // The attachment folder is found through the project id, so it is removed even if no copy was
    // noted for the project.
    if (auto folder = attachmentPreviewFolder(projectId)) fs::remove_all(*folder, ec);
}

// Deletes the preview folders of all projects whole, which makes the notes per project needless;
// they are dropped first, under the lock.
void StoredFiles::removePreviewFolders() {
    {
        std::lock_guard guard(copiesLock_);
        copies_.clear();
    }
    removeVersionPreviews();
    const auto root = previewRoot();
    if (!root) return;
    std::error_code ec;
    fs::remove_all(*root / std::string(vaultPreviewName), ec);
    fs::remove_all(*root / std::string(attachmentPreviewName), ec);
}

}  // namespace kelvane
