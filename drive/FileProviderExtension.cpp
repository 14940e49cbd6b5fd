/*
 * Answers the file manager's calls on single items: it resolves identifiers to items, hands out
 * file contents, and takes creations, changes and deletions. Reads go to the store, while edits
 * leave through the BridgeWriter as requests or inbox entries, so the store still shows the old
 * state when a call returns. An identifier's prefix tells its kind: "p_" for a project, "f_" for a
 * folder, "d_" for a document and "i_" for an inbox entry. Name helpers translate between stored
 * and shown names, and colour helpers turn a project's colour into tag data. The enumerator uses
 * the same item builders, which keeps listings and single answers alike in their fields.
 */
#include "drive/FileProviderExtension.h"

#include "drive/ProviderLog.h"
#include "KelvaneCore/services/GivenName.h"

#include <sys/stat.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <unordered_map>

namespace kelvane::drive {

namespace fs = std::filesystem;

namespace {

// A name the drive takes: one the name rule keeps exactly as it is given.
bool keptAsGiven(const std::string& name) {
    // Comparing the verdict's name with the input also turns down names the rule would accept in a
    // changed form, so a file does not end up under a name the user did not type.
    const auto verdict = givenname::judge(name, "filename", givenname::NameKind::document);
    return !verdict.refused() && verdict.name == name;
}

// In lower case without the dot; callers lower-case an extension before comparing.
constexpr std::string_view emailExtensions[] = {"eml", "msg"};

// The position is the colour index that finderColorIndex returns. It gives 1 to 7, so the empty
// first entry just keeps the positions aligned.
constexpr std::string_view tagNames[] = {"", "Gray", "Green", "Purple", "Blue", "Yellow", "Red", "Orange"};

// Root-locale rules keep the counting in projectDisplayNames and the extension checks independent
// of the user's language.
std::string lowerCased(std::string_view text) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int(text.size())));
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

// Trailing slashes are skipped first, so "a/b/" gives "b". The result is a view into the given
// path, which deletingPathExtension relies on for its offset.
std::string_view lastComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

//! The text after the last "." of the last path component; empty without one.
std::string_view pathExtension(std::string_view path) {
    const std::string_view name = lastComponent(path);
    const size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

//! Without the last "." of the last path component and what follows it.
std::string deletingPathExtension(std::string_view path) {
    const std::string_view name = lastComponent(path);
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return std::string(path);
    // The pointer difference is where the last component starts in the path. For "a/b.eml" that is
    // 2, the dot is at 1 within "b.eml", and the first 3 characters, "a/b", remain.
    return std::string(path.substr(0, size_t(name.data() - path.data()) + dot));
}

bool isEmailExtension(std::string_view ext) {
    for (auto e : emailExtensions)
        if (e == ext) return true;
    return false;
}

// The folder wins when there is one; without it the parent is the project itself.
std::string parentOf(const std::optional<std::string>& folderId, const std::string& projectId) {
    return folderId ? "f_" + *folderId : "p_" + projectId;
}

// Eight bytes, highest first, as the integers in the trailer of a binary property list are stored.
void putBigEndian(Data& out, std::uint64_t value) {
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// A binary property list whose top object is an array of one ASCII string of fewer than
// 15 characters: all the tag data ever holds.
std::optional<Data> binaryPropertyListOfOneString(std::string_view text) {
    // The length sits in the low four bits of the string's marker byte, where 15 would announce a
    // separate length field. The longest tag text, such as "Orange" with its line break and digit,
    // has 8 characters.
    if (text.size() >= 15) return std::nullopt;
    for (unsigned char c : text)
        if (c >= 0x80) return std::nullopt;
    Data out{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    out.insert(out.end(), {0xA1, 0x01});  // array of one, object 1
    // 0x50 marks an ASCII string: "Red\n6" has 5 characters and gets 0x55.
    out.push_back(static_cast<std::uint8_t>(0x50 | text.size()));
    out.insert(out.end(), text.begin(), text.end());
    // Must be taken before the offsets are appended, because the trailer has to point at their
    // first byte.
    const std::uint64_t offsetTable = out.size();
    // The header fills bytes 0 to 7, so the array starts at 8; its marker and one reference take
    // two bytes, which puts the string at 10. Both stay fixed whatever the text.
    out.insert(out.end(), {0x08, 0x0A});              // where objects 0 and 1 begin
    out.insert(out.end(), {0, 0, 0, 0, 0, 0, 1, 1});  // unused, offset size, reference size
    putBigEndian(out, 2);                             // objects
    putBigEndian(out, 0);                             // top object
    putBigEndian(out, offsetTable);
    return out;
}

std::optional<std::uint32_t> parseSixHexDigits(std::string_view text) {
    // The sign counts towards the six characters: "+12345" is read as five digits, 0x12345.
    if (text.size() != 6) return std::nullopt;
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        // At most six digits reach this, 24 bits in all, so the value cannot overflow.
        value = value * 16 + std::uint32_t(digit);
    }
    // An unsigned parse takes "-" only before a zero.
    if (negative && value != 0) return std::nullopt;
    return value;
}

}  // namespace

// "/" separates path components and cannot stand in a file name, so "A/B" is shown as "A:B". An
// empty name gets a fixed replacement, since an item needs a name to be shown.
std::string presentableName(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        if (c == '/') c = ':';
    return out.empty() ? "Unbenannt" : out;
}

FileProviderExtension::FileProviderExtension() : FileProviderExtension(FileProviderStore::sharedDataDirectory()) {}

// bridge_ is built from store, so store has to be declared ahead of it in the class; both then
// work on the same data folder.
FileProviderExtension::FileProviderExtension(std::optional<fs::path> dataDirectory)
    : store(std::move(dataDirectory)), bridge_(store) {}

std::variant<FileProviderItem, DriveError> FileProviderExtension::item(std::string_view identifier) const {
    if (auto found = resolveItem(identifier)) return std::move(*found);
    return DriveError::noSuchItem;
}

// Gives none for an unknown kind, a missing record, or a folder or document whose project is not
// in the store.
std::optional<FileProviderItem> FileProviderExtension::resolveItem(std::string_view identifier) const {
    // These two need no data: they are their own parent and resolve even when the store is empty.
    if (identifier == rootContainer || identifier == workingSetContainer) {
        const std::string id(identifier);
        return FileProviderItem(id, id, "Kelvane", true, 0, std::nullopt, std::nullopt, "0", false, std::nullopt);
    }
    const auto kind = ItemKind::parse(identifier);
    if (!kind) return std::nullopt;
    switch (kind->kind) {
        case ItemKind::Case::project: {
            const auto project = store.project(kind->id);
            if (!project) return std::nullopt;
            // The names of all projects are worked out even for one, because a project's number
            // depends on the namesakes before it.
            const auto names = projectDisplayNames();
            const auto name = names.find(project->id);
            return projectItem(*project, name != names.end() ? name->second : presentableName(project->name));
        }
        case ItemKind::Case::folder: {
            const auto folder = store.folder(kind->id);
            if (!folder || !store.project(folder->projectId)) return std::nullopt;
            return FileProviderItem("f_" + folder->id, parentOf(folder->parentId, folder->projectId),
                                    presentableName(folder->name), true, 0, folder->createdAt, std::nullopt, "0", true,
                                    std::nullopt);
        }
        case ItemKind::Case::document: {
            const auto document = store.document(kind->id);
            if (!document || !store.project(document->projectId)) return std::nullopt;
            return documentItem(*document, std::nullopt);
        }
        case ItemKind::Case::inbox: {
            // The record comes from the ".json" file and the size from the ".bin" file beside it;
            // when the latter cannot be read by stat, the size is 0 and the item is still
            // returned.
            const auto inbox = store.inboxDirectory();
            if (!inbox) return std::nullopt;
            const auto entry = BridgeWriter::readInboxEntry(*inbox, kind->id);
            if (!entry) return std::nullopt;
            struct stat info {};
            const std::int64_t size =
                ::stat((*inbox / (kind->id + ".bin")).c_str(), &info) == 0 ? std::int64_t(info.st_size) : 0;
            return FileProviderItem("i_" + kind->id, parentOf(entry->folderId, entry->projectId), entry->filename,
                                    false, size, std::chrono::system_clock::now(), std::nullopt,
                                    bridge_.inboxRevision(kind->id), true, std::nullopt);
        }
    }
    return std::nullopt;
}

// The enumerator keeps a reference to this object, so it must not be used after the extension is
// gone.
FileProviderEnumerator FileProviderExtension::enumerator(std::string_view container) const {
    return FileProviderEnumerator(std::string(container), *this);
}

// A document counts as served while its project is in the store; fetching and deleting both go
// through this check.
std::optional<FileProviderStore::Document> FileProviderExtension::servedDocument(const std::string& id) const {
    auto document = store.document(id);
    if (!document || !store.project(document->projectId)) return std::nullopt;
    return document;
}

// A project parent gives its id and no folder, a folder parent gives both ids, and anything else
// gives neither. The project is not looked up here, so a returned id does not prove that it
// exists.
std::pair<std::optional<std::string>, std::optional<std::string>> FileProviderExtension::storeAndFolder(
    std::string_view parent) const {
    const auto kind = ItemKind::parse(parent);
    if (kind && kind->kind == ItemKind::Case::project) return {kind->id, std::nullopt};
    if (kind && kind->kind == ItemKind::Case::folder) {
        const auto folder = store.folder(kind->id);
        if (!folder) return {std::nullopt, std::nullopt};
        return {folder->projectId, folder->id};
    }
    return {std::nullopt, std::nullopt};
}

std::variant<FetchedContents, DriveError> FileProviderExtension::fetchContents(std::string_view identifier) const {
    const auto kind = ItemKind::parse(identifier);
    if (!kind) return DriveError::noSuchItem;
    struct stat info {};
    if (kind->kind == ItemKind::Case::document) {
        const auto document = servedDocument(kind->id);
        if (!document) return DriveError::noSuchItem;
        const auto source = store.documentFile(*document);
        if (!source || ::stat(source->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return DriveError::noSuchItem;
        // The path is the stored file itself; no copy is made here, so whoever receives it must
        // not change or move it.
        return FetchedContents{*source, documentItem(*document, std::nullopt)};
    }
    if (kind->kind == ItemKind::Case::inbox) {
        const auto inbox = store.inboxDirectory();
        if (!inbox || !BridgeWriter::readInboxEntry(*inbox, kind->id)) return DriveError::noSuchItem;
        const fs::path source = *inbox / (kind->id + ".bin");
        if (::stat(source.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return DriveError::noSuchItem;
        // Reads the record a second time, so an entry removed since the check above ends as
        // noSuchItem.
        auto item = resolveItem(identifier);
        if (!item) return DriveError::noSuchItem;
        return FetchedContents{source, std::move(*item)};
    }
    return DriveError::noSuchItem;
}

ChangeResult FileProviderExtension::createItem(const FileProviderItem& itemTemplate,
                                               const std::optional<fs::path>& contents, unsigned options) const {
    const auto [projectId, folderId] = storeAndFolder(itemTemplate.parentItemIdentifier());
    // Comes before the other checks because in this mode nothing is created: the caller learns
    // which existing item fits, and finding none is an empty item without an error.
    if (options & mayAlreadyExist) return {matchExisting(itemTemplate, projectId, folderId), std::nullopt};
    // New folders and projects are refused, as is a file without contents; an inbox entry needs a
    // project and bytes.
    if (!projectId || itemTemplate.isDirectory() || !contents) return {std::nullopt, DriveError::featureUnsupported};
    if (!keptAsGiven(itemTemplate.filename())) return {std::nullopt, DriveError::invalidName};
    // The entry keeps the name as given, and the project and folder found from the parent.
    const auto id = bridge_.writeInboxEntry({*projectId, folderId, itemTemplate.filename()}, *contents);
    if (!id) return {std::nullopt, DriveError::inboxWriteFailed};
    struct stat info {};
    const std::int64_t size = ::stat(contents->c_str(), &info) == 0 ? std::int64_t(info.st_size) : 0;
    // Built from the template and the contents passed in, with the new entry's id, instead of
    // being read back from the inbox.
    return {FileProviderItem("i_" + *id, itemTemplate.parentItemIdentifier(), itemTemplate.filename(), false, size,
                             std::chrono::system_clock::now(), std::nullopt, bridge_.inboxRevision(*id), true,
                             std::nullopt),
            std::nullopt};
}

// Compares names as they are shown and returns the first match in the store's order.
std::optional<FileProviderItem> FileProviderExtension::matchExisting(const FileProviderItem& itemTemplate,
                                                                     const std::optional<std::string>& projectId,
                                                                     const std::optional<std::string>& folderId) const {
    const std::string& name = itemTemplate.filename();
    if (itemTemplate.parentItemIdentifier() == rootContainer) {
        const auto names = projectDisplayNames();
        for (const auto& project : store.projects()) {
            const auto shown = names.find(project.id);
            // Names at the root include their number, so "Alpha (2)" finds the second project
            // called "Alpha".
            if (shown != names.end() && shown->second == name) return projectItem(project, name);
        }
        return std::nullopt;
    }
    if (!projectId) return std::nullopt;
    if (itemTemplate.isDirectory()) {
        for (const auto& folder : store.folders(*projectId)) {
            // An unset folderId matches the folders at the project's top level.
            if (folder.parentId != folderId || presentableName(folder.name) != name) continue;
            return FileProviderItem("f_" + folder.id, itemTemplate.parentItemIdentifier(), name, true, 0,
                                    folder.createdAt, std::nullopt, "0", true, std::nullopt);
        }
        return std::nullopt;
    }
    for (const auto& document : store.documents(*projectId))
        if (document.folderId == folderId && finderName(document) == name) return documentItem(document, std::nullopt);
    return std::nullopt;
}

// Applies what each kind allows: projects and folders cannot change, documents take a new name or
// contents through requests, and inbox entries are edited in place while they exist.
ChangeResult FileProviderExtension::modifyItem(const FileProviderItem& item, unsigned changedFields,
                                               const std::optional<fs::path>& contents) const {
    fpLog(LogLevel::info,
          "modify " + item.itemIdentifier() + " fields " + std::to_string(changedFields) + " name " + item.filename());
    const ChangeResult refused{std::nullopt, DriveError::featureUnsupported};
    const ChangeResult notFound{std::nullopt, DriveError::noSuchItem};
    // Each flag is one bit of changedFields and says that the system names the field as changed;
    // the cases below still compare values where an unchanged one must pass.
    const bool renamed = changedFields & changedFilename, moved = changedFields & changedParent;
    const auto kind = ItemKind::parse(item.itemIdentifier());
    if (!kind) return refused;
    switch (kind->kind) {
        case ItemKind::Case::project:
        case ItemKind::Case::folder: {
            auto current = resolveItem(item.itemIdentifier());
            if (!current) return notFound;
            // A flagged name or parent equal to the current one is no change, so the call succeeds
            // with the present item; a real rename or move is refused.
            if (renamed && item.filename() != current->filename()) return refused;
            if (moved && item.parentItemIdentifier() != current->parentItemIdentifier()) return refused;
            return {std::move(current), std::nullopt};
        }
        case ItemKind::Case::document: {
            const auto document = store.document(kind->id);
            if (!document) return refused;
            if (!store.project(document->projectId)) return notFound;
            // Checked ahead of both requests, so a refused move leaves neither a rename nor new
            // contents behind.
            if (moved && item.parentItemIdentifier() != parentOf(document->folderId, document->projectId))
                return refused;
            std::optional<std::string> displayName;
            if (renamed && item.filename() != finderName(*document)) {
                if (!keptAsGiven(item.filename())) return {std::nullopt, DriveError::invalidName};
                // The request carries the name for the store, which may lack the email extension
                // that finderName adds to the shown one.
                if (!bridge_.writeRequest({"rename", document->id, storeName(item.filename(), *document), std::nullopt},
                                          std::nullopt))
                    return {std::nullopt, DriveError::requestWriteFailed};
                // The store still holds the old name until the request is carried out, so the item
                // returned is given the new one explicitly.
                displayName = item.filename();
            }
            // Runs after the rename, so one call can leave two requests. The payload's file name
            // is left unset in the request, as writeRequest names the payload itself.
            if ((changedFields & changedContents) && contents &&
                !bridge_.writeRequest({"contentUpdate", document->id, std::nullopt, std::nullopt}, *contents))
                return {std::nullopt, DriveError::requestWriteFailed};
            return {documentItem(*document, displayName), std::nullopt};
        }
        case ItemKind::Case::inbox: {
            if (renamed && !keptAsGiven(item.filename())) return {std::nullopt, DriveError::invalidName};
            // An unset name or contents tells updateInboxEntry to leave that part alone.
            const std::optional<std::string> newName = renamed ? std::optional(item.filename()) : std::nullopt;
            const std::optional<fs::path> newContents = (changedFields & changedContents) ? contents : std::nullopt;
            const auto inbox = store.inboxDirectory();
            // The record on disk decides: while it can be read, the file is still waiting and is
            // edited there, then read back for the answer.
            if (inbox && BridgeWriter::readInboxEntry(*inbox, kind->id)) {
                if (!bridge_.updateInboxEntry(kind->id, newContents, newName))
                    return {std::nullopt, DriveError::inboxWriteFailed};
                return {resolveItem(item.itemIdentifier()), std::nullopt};
            }
            // Taken over by the application: the contents go to the document it became, but
            // only when no other document of that folder bears the name.
            const auto [projectId, folderId] = storeAndFolder(item.parentItemIdentifier());
            // A rename alone ends here as notFound, since without new contents there is nothing to
            // pass on.
            if (!newContents || !projectId || !store.project(*projectId)) return notFound;
            std::optional<FileProviderStore::Document> target;
            int namesakes = 0;
            for (const auto& document : store.documents(*projectId)) {
                if (document.folderId != folderId || finderName(document) != item.filename()) continue;
                // Keeps the first match and goes on counting. With two documents shown as
                // "Plan.pdf" the count reaches 2 and nothing is written, because the contents
                // could belong to either.
                if (++namesakes == 1) target = document;
            }
            if (namesakes != 1) return notFound;
            if (!bridge_.writeRequest({"contentUpdate", target->id, std::nullopt, std::nullopt}, *newContents))
                return {std::nullopt, DriveError::requestWriteFailed};
            return {documentItem(*target, std::nullopt), std::nullopt};
        }
    }
    return refused;
}

// An inbox entry is removed at once and the call reports success, as the removal returns no
// result. A document gets a "delete" request and stays in the store for now; projects, folders and
// unknown identifiers are refused.
std::optional<DriveError> FileProviderExtension::deleteItem(std::string_view identifier) const {
    const auto kind = ItemKind::parse(identifier);
    if (kind && kind->kind == ItemKind::Case::inbox) {
        bridge_.removeInboxEntry(kind->id);
        return std::nullopt;
    }
    if (kind && kind->kind == ItemKind::Case::document) {
        if (!servedDocument(kind->id)) return DriveError::noSuchItem;
        if (!bridge_.writeRequest({"delete", kind->id, std::nullopt, std::nullopt}, std::nullopt))
            return DriveError::requestWriteFailed;
        return std::nullopt;
    }
    return DriveError::featureUnsupported;
}

std::map<std::string, std::string> FileProviderExtension::projectDisplayNames() const {
    std::unordered_map<std::string, int> counts;
    std::map<std::string, std::string> names;
    for (const auto& project : store.projects()) {
        std::string name = presentableName(project.name);
        const int count = ++counts[lowerCased(name)];
        // The first bearer keeps the plain name: "Alpha", "alpha", "Beta" become "Alpha", "alpha
        // (2)", "Beta". The number goes at the very end, as a dot in a project name starts no
        // extension: "v1.5" becomes "v1.5 (2)".
        if (count >= 2) name += " (" + std::to_string(count) + ")";
        names[project.id] = std::move(name);
    }
    return names;
}

FileProviderItem FileProviderExtension::projectItem(const FileProviderStore::Project& project,
                                                    const std::string& displayName) const {
    // The colour text goes where documentItem puts its revision text, so a new colour changes that
    // value; "0" stands for no colour.
    return FileProviderItem("p_" + project.id, std::string(rootContainer), displayName, true, 0, project.createdAt,
                            project.createdAt, project.colorHex.value_or("0"), true, finderTagData(project.colorHex));
}

FileProviderItem FileProviderExtension::documentItem(const FileProviderStore::Document& document,
                                                     const std::optional<std::string>& displayName) const {
    // Without a displayName the name is worked out from the document. The revision text joins the
    // file's revision and size: revision 3 with 2048 bytes gives "3-2048".
    return FileProviderItem(
        "d_" + document.id, parentOf(document.folderId, document.projectId),
        displayName ? *displayName : finderName(document), false, document.byteSize, document.addedAt, std::nullopt,
        std::to_string(document.fileRevision) + "-" + std::to_string(document.byteSize), true, std::nullopt);
}

// filename is the title shown, while fileName() supplies the extension. For emails the extension
// is added when the title lacks it: the title "Invoice" with a stored ".EML" file is shown as
// "Invoice.eml". Other documents keep their title as it is.
std::string FileProviderExtension::finderName(const FileProviderStore::Document& document) const {
    std::string name = presentableName(document.filename);
    const std::string ext = lowerCased(pathExtension(document.fileName()));
    if (!isEmailExtension(ext) || lowerCased(pathExtension(name)) == ext) return name;
    return name + "." + ext;
}

// The way back from finderName for a rename. If "Invoice" is shown as "Invoice.eml" and renamed to
// "Bill.eml", the store gets "Bill".
std::string FileProviderExtension::storeName(const std::string& finderName,
                                             const FileProviderStore::Document& document) const {
    const std::string ext = lowerCased(pathExtension(document.fileName()));
    if (!isEmailExtension(ext)) return finderName;
    // The stored title already carries the extension, so finderName added none and none may be
    // taken off.
    if (lowerCased(pathExtension(presentableName(document.filename))) == ext) return finderName;
    if (lowerCased(pathExtension(finderName)) == ext) return deletingPathExtension(finderName);
    return finderName;
}

// Places an RGB colour on the hue circle and picks the tag colour of its sector. Text that is not
// six hex characters after trimming "#" and spaces gives none, so "FFF" has no index.
std::optional<int> FileProviderExtension::finderColorIndex(std::string_view colorHex) {
    auto trimmed = [](char c) { return c == '#' || c == ' '; };
    while (!colorHex.empty() && trimmed(colorHex.front())) colorHex.remove_prefix(1);
    while (!colorHex.empty() && trimmed(colorHex.back())) colorHex.remove_suffix(1);
    const auto value = parseSixHexDigits(colorHex);
    if (!value) return std::nullopt;
    const double r = double((*value >> 16) & 0xFF) / 255, g = double((*value >> 8) & 0xFF) / 255,
                 b = double(*value & 0xFF) / 255;
    const double max = std::max({r, g, b}), min = std::min({r, g, b}), delta = max - min;
    // Too little spread between the channels reads as gray, whatever the hue: a difference of up
    // to 30 out of 255 falls below 0.12. It also keeps a zero delta out of the divisions below.
    if (delta < 0.12) return 1;
    double sixths;
    if (r == max)
        sixths = std::fmod((g - b) / delta, 6.0);
    else if (g == max)
        sixths = (b - r) / delta + 2;
    else
        sixths = (r - g) / delta + 4;
    double hue = sixths * 60;
    // With red as the largest channel and more blue than green the angle is negative: "FF0080"
    // gives about -30, which becomes 330 and ends as 3, purple.
    if (hue < 0) hue += 360;
    // Red lies on both sides of 0 degrees, hence the two-sided test; each later line relies on the
    // ones before it for its lower bound. "FF8000" has a hue of about 30 and gives 7, orange.
    if (hue < 20 || hue >= 340) return 6;
    if (hue < 45) return 7;
    if (hue < 70) return 5;
    if (hue < 170) return 2;
    if (hue < 260) return 4;
    return 3;
}

std::optional<Data> FileProviderExtension::finderTagData(const std::optional<std::string>& colorHex) {
    if (!colorHex) return std::nullopt;
    const auto index = finderColorIndex(*colorHex);
    if (!index) return std::nullopt;
    // The tag text is the colour's name, a line break and its index: "#FF0000" gives "Red\n6". A
    // project without a readable colour gets no tag data at all.
    return binaryPropertyListOfOneString(std::string(tagNames[*index]) + "\n" + std::to_string(*index));
}

}  // namespace kelvane::drive
