/*
 * Works out what a store window shows from plain lists: the rows of the folder tree, groups of
 * crawled pages, drag texts, delete requests, icon and cache keys, and date texts. The tree and
 * the host groups return indexes into the caller's lists, good only while those lists stay
 * unchanged, and both accept an order list so that a sorted view needs no copied documents. The
 * file-type decisions all start from lowerExtension(). Only skeletonDate() has state of its own,
 * in caches kept per thread.
 */
#include "Kelvane/knowledge/browser/DocumentListRules.h"
#include "KelvaneCore/services/DisplayLocale.h"
#include "KelvaneCore/services/TextFolding.h"

#include "Kelvane/knowledge/CrawledHost.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/browser/WindowRules.h"

#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/stringoptions.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace kelvane::KBBrowser {

ViewMode viewMode(std::string_view raw) {
    const auto mode = viewModeFromRaw(raw);
    if (!mode || *mode == ViewMode::gallery) return ViewMode::list;
    return *mode;
}

std::optional<std::string> dropTargetFolder(ViewMode mode, const std::optional<std::string>& iconViewFolderId,
                                            const std::vector<std::string>& columnPath) {
    switch (mode) {
        case ViewMode::icons: return iconViewFolderId;
        case ViewMode::columns:
            if (columnPath.empty()) return std::nullopt;
            return columnPath.back();
        default: return std::nullopt;
    }
}

// Reads what docRefText() and folderRefText() write. Text with none of the three prefixes gives no
// ids, so an empty list means nothing usable was found.
DocRefPayload parseDocRef(std::string_view text) {
    DocRefPayload out;
    const auto split = [&](std::string_view rest) {
        while (true) {
            const auto comma = rest.find(',');
            const auto piece = rest.substr(0, comma);
            // Empty pieces are dropped: "docs:a,,b" gives a and b, and "docs:" alone gives
            // nothing.
            if (!piece.empty()) out.ids.emplace_back(piece);
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    };
    if (text.starts_with("folder:")) {
        out.kind = DocRefPayload::Kind::folder;
        out.ids.emplace_back(text.substr(7));
    } else if (text.starts_with("docs:")) {
        out.kind = DocRefPayload::Kind::documents;
        split(text.substr(5));
    } else if (text.starts_with("doc:")) {
        out.kind = DocRefPayload::Kind::documents;
        if (text.size() > 4) out.ids.emplace_back(text.substr(4));
    }
    return out;
}

std::string docRefText(const std::vector<std::string>& docIds) {
    // A single id has its own form, which is not split when read back. Several ids must hold no
    // comma, as parseDocRef() cuts at each one. An empty list gives "docs:", which reads back as
    // no ids.
    if (docIds.size() == 1) return "doc:" + docIds.front();
    std::string out = "docs:";
    for (std::size_t i = 0; i < docIds.size(); ++i) {
        if (i) out += ',';
        out += docIds[i];
    }
    return out;
}

std::string folderRefText(const std::string& folderId) {
    return "folder:" + folderId;
}

std::vector<std::string> dragDocIds(const std::string& docId, const std::set<std::string>& selectedDocIds) {
    // Dragging a selected document takes the whole selection, in the set's id order rather than
    // the list's; dragging any other takes that one alone.
    if (selectedDocIds.contains(docId)) return {selectedDocIds.begin(), selectedDocIds.end()};
    return {docId};
}

std::vector<KBDocument> documentsFor(const std::vector<std::string>& ids, const std::vector<KBDocument>& documents) {
    std::unordered_map<std::string, const KBDocument*> byId;
    for (const auto& d : documents) byId.emplace(d.id, &d);  // emplace keeps the first
    std::vector<KBDocument> out;
    for (const auto& id : ids)
        if (auto found = byId.find(id); found != byId.end()) out.push_back(*found->second);
    return out;
}

std::optional<std::string> filenameOf(const std::string& docId, const std::vector<KBDocument>& documents) {
    for (const auto& d : documents)
        if (d.id == docId) return d.filename;
    return std::nullopt;
}

std::vector<KBDocument> duplicateCopies(const KBDocument& document, const std::vector<KBDocument>& documents,
                                        bool allStores) {
    if (!allStores) return {document};
    const std::string key = duplicateKey(document);
    std::vector<KBDocument> out;
    for (const auto& d : documents)
        if (duplicateKey(d) == key) out.push_back(d);
    return out;
}

DeleteRequest splitDelete(const std::vector<KBDocument>& docs, const std::optional<KBFolder>& folder) {
    DeleteRequest out;
    std::vector<KBDocument> present;
    // Documents with a missing file go to removeNow, and the counts below concern the present ones
    // only. Three documents with one missing give one in removeNow and two in confirmSeveral. The
    // folder is considered only when no document was given, so at most one confirm field is set.
    for (const auto& d : docs) (d.missingSince ? out.removeNow : present).push_back(d);
    if (present.size() == 1)
        out.confirmOne = present.front();
    else if (present.size() > 1)
        out.confirmSeveral = std::move(present);
    else if (docs.empty() && folder)
        out.confirmFolder = folder;
    return out;
}

bool storeIsEmpty(bool hasFolders, bool hasDocuments, bool isIndexing, bool isDownloadingModel) {
    return !hasFolders && !hasDocuments && !isIndexing && !isDownloadingModel;
}

std::vector<KBFolder> foldersByName(std::vector<KBFolder> folders) {
    // Stable, so names equal but for case, such as "Notes" and "notes", keep the order they came
    // in.
    std::stable_sort(folders.begin(), folders.end(), [](const KBFolder& a, const KBFolder& b) {
        return icu::UnicodeString::fromUTF8(a.name).caseCompare(icu::UnicodeString::fromUTF8(b.name),
                                                                U_FOLD_CASE_DEFAULT) < 0;
    });
    return folders;
}

// ---- The folder list ----

namespace {

bool listable(const KBDocument& d, bool projectHasFolder) {
    return !d.sourceURL || projectHasFolder;
}

}  // namespace

// Groups the documents by folder and the folders by parent, then walks down from the folders
// without a parent. In an open folder the subfolders come before the documents; top-level
// documents follow after all folders.
std::vector<FlatListRow> flatListRows(const FlatListInput& in) {
    std::vector<FlatListRow> rows;
    rows.reserve(in.folders.size() * 2 + in.documents.size());
    std::unordered_map<std::string, std::size_t> folderIndex;
    for (std::size_t i = 0; i < in.folders.size(); ++i) folderIndex.emplace(in.folders[i].id, i);
    // The documents of each folder in the window's order, gathered once.
    std::unordered_map<std::string, std::vector<std::size_t>> docsByFolder;
    std::vector<std::size_t> topLevel;
    const std::size_t count = in.order ? in.order->size() : in.documents.size();
    for (std::size_t at = 0; at < count; ++at) {
        // Entries of order are indexes into documents and are used unchecked; a document it leaves
        // out gets no row.
        const std::size_t i = in.order ? (*in.order)[at] : at;
        const auto& d = in.documents[i];
        if (!listable(d, in.projectHasFolder)) continue;
        // A folder id that in.folders does not hold puts the document at top level, where it stays
        // visible.
        if (d.folderId && folderIndex.contains(*d.folderId))
            docsByFolder[*d.folderId].push_back(i);
        else
            topLevel.push_back(i);
    }
    // Each parent's folders in the window's folder order.
    std::unordered_map<std::optional<std::string>, std::vector<std::size_t>> children;
    // The sorted result holds folders, not places, so folderIndex maps them back; at() throws for
    // an id that in.folders lacks.
    for (const auto& f : sortedFolders(in.folders, in.sort, in.locale))
        children[f.parentId].push_back(folderIndex.at(f.id));
    std::unordered_set<std::string> walking;
    std::function<void(const std::optional<std::string>&, int)> walk = [&](const std::optional<std::string>& parent,
                                                                           int depth) {
        auto found = children.find(parent);
        if (found == children.end()) return;
        for (const std::size_t index : found->second) {
            const KBFolder& f = in.folders[index];
            rows.push_back({FlatListRow::Kind::folder, depth, index, {}, "folder-" + f.id});
            // A closed folder is not entered. For an open one the insert fails if its id is
            // already being walked, so a loop of parents cannot recurse without end. The folder's
            // own row is added in each case.
            if (!in.expandedFolders.contains(f.id) || !walking.insert(f.id).second) continue;
            // If neither a subfolder nor a document adds a row after this point, the placeholder
            // is added. Pages held back by listable() add none, so a folder with only such pages
            // shows as empty.
            const std::size_t before = rows.size();
            walk(f.id, depth + 1);
            if (auto docs = docsByFolder.find(f.id); docs != docsByFolder.end())
                for (const std::size_t d : docs->second)
                    rows.push_back({FlatListRow::Kind::doc, depth + 1, d, {}, "doc-" + in.documents[d].id});
            if (rows.size() == before)
                rows.push_back({FlatListRow::Kind::emptyFolder, depth + 1, index, f.id, "empty-" + f.id});
            walking.erase(f.id);
        }
    };
    walk(std::nullopt, 0);
    for (const std::size_t d : topLevel)
        rows.push_back({FlatListRow::Kind::doc, 0, d, {}, "doc-" + in.documents[d].id});
    return rows;
}

double rowIndent(int depth) {
    return 18.0 * depth;
}

double rowWidth(double listRowTotalWidth, int depth) {
    // The floor of 160 wins once the indent eats the width: 300 at depth 9 leaves 138, so 160 is
    // used.
    return std::max(listRowTotalWidth - rowIndent(depth), 160.0);
}

// ---- Crawled pages and folder glyphs ----

std::vector<HostGroup> crawledHostGroups(const std::vector<KBDocument>& documents,
                                         const std::vector<std::size_t>* order) {
    std::map<std::string, std::vector<std::size_t>> byHost;  // byte order of UTF-8 = code-point order
    const std::size_t count = order ? order->size() : documents.size();
    for (std::size_t at = 0; at < count; ++at) {
        const std::size_t i = order ? (*order)[at] : at;
        if (documents[i].sourceURL) byHost[crawledHostGroup(*documents[i].sourceURL)].push_back(i);
    }
    std::vector<HostGroup> out;
    for (auto& [host, pages] : byHost) out.push_back({host, std::move(pages)});
    return out;
}

std::optional<std::string> folderHost(const std::string& folderId, const std::vector<KBDocument>& documents) {
    std::optional<std::string> host;
    for (const auto& d : documents) {
        if (d.folderId != folderId || !d.sourceURL) continue;
        auto h = crawledHost(*d.sourceURL);
        if (!h) continue;
        // Two different hosts end the search with none, so a result means that all the folder's
        // pages with a readable host agree. Pages whose URL gives no host are passed over.
        if (host && *host != *h) return std::nullopt;
        host = std::move(h);
    }
    return host;
}

FolderGlyphKind folderGlyphKind(const KBFolder& folder, const std::vector<KBDocument>& documents) {
    bool any = false;
    bool allImages = true;
    for (const auto& d : documents) {
        if (d.folderId != folder.id) continue;
        any = true;
        if (!isImageExtension(lowerExtension(d.filename))) allImages = false;
    }
    // The first flag is needed because allImages is still true for a folder without documents.
    if (any && allImages) return FolderGlyphKind::images;
    const bool hasHost = folderHost(folder.id, documents).has_value();
    const auto lowered = icu::UnicodeString::fromUTF8(folder.name).toLower();
    std::string name;
    lowered.toUTF8String(name);
    // The name alone does not earn the image glyph: a folder called "Images" gets it here only
    // with a common host and is plain otherwise.
    if (name == "images") return hasHost ? FolderGlyphKind::images : FolderGlyphKind::plain;
    return hasHost ? FolderGlyphKind::website : FolderGlyphKind::plain;
}

// ---- Document icons ----

std::string lowerExtension(std::string_view filename) {
    // The directory part goes first, so that a dot in it is not taken for an extension:
    // "v1.2/readme" gives none, "a.tar.GZ" gives "gz" and "notes." gives none.
    const auto slash = filename.find_last_of('/');
    if (slash != std::string_view::npos) filename.remove_prefix(slash + 1);
    const auto dot = filename.rfind('.');
    // A leading dot names a hidden file, not an extension.
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == filename.size()) return {};
    std::string ext(filename.substr(dot + 1));
    ext = textFolding::asciiLowercased(ext);
    return ext;
}

bool isImageExtension(std::string_view lowerExt) {
    return KnowledgeBaseManager::imageExtensions().contains(std::string(lowerExt));
}

bool isEmailDoc(const KBDocument& document) {
    const std::string ext = lowerExtension(document.filename);
    if (ext == "eml" || ext == "msg") return true;
    return ext.empty() && document.sourceType == KBSourceType::document && !document.sourceURL;
}

FileKind fileKind(std::string_view filename) {
    const std::string ext = lowerExtension(filename);
    if (ext == "pdf") return FileKind::pdf;
    if (isImageExtension(ext)) return FileKind::image;
    if (ext == "sh" || ext == "zsh" || ext == "bash" || ext == "command") return FileKind::script;
    return FileKind::other;
}

bool wantsPreview(std::string_view filename, bool flexible, double size) {
    switch (fileKind(filename)) {
        case FileKind::pdf:
        case FileKind::image: return true;
        case FileKind::script: return false;
        // For other files the size decides: at 48 one that is not flexible gets no preview, at 60
        // it does, and a flexible one gets it at any size.
        case FileKind::other: return flexible || size >= 60;
    }
    return false;
}

std::string typeIconKey(std::string_view filename) {
    const std::string ext = lowerExtension(filename);
    return "type-" + (ext.empty() ? std::string("none") : ext);
}

std::string thumbnailKey(const std::string& docId, std::int64_t revision) {
    return "thumb512-" + docId + "#" + std::to_string(revision);
}

std::string fileDateKey(const KBDocument& document) {
    return document.id + "#" + std::to_string(document.fileRevision);
}

std::string skeletonDate(Date date, std::string_view skeleton, const std::string& locale) {
    const icu::Locale where = displayLocale::of(locale);
    // Finding the pattern and making its format cost far more than a date (a list of a
    // thousand rows formats thousands): one format per locale and skeleton, kept per thread,
    // as a format is not to be shared between threads.
    thread_local std::map<std::pair<std::string, std::string>, std::unique_ptr<icu::SimpleDateFormat>> formats;
    // Makes an empty slot on first use. It is filled only when pattern and format have both
    // succeeded, so a failure returns empty text and is tried again at the next call.
    auto& format = formats[{where.getName(), std::string(skeleton)}];
    UErrorCode status = U_ZERO_ERROR;
    if (!format) {
        std::unique_ptr<icu::DateTimePatternGenerator> generator(
            icu::DateTimePatternGenerator::createInstance(where, status));
        if (U_FAILURE(status) || !generator) return {};
        const auto pattern = generator->getBestPattern(
            icu::UnicodeString::fromUTF8(icu::StringPiece(skeleton.data(), static_cast<int32_t>(skeleton.size()))),
            status);
        if (U_FAILURE(status)) return {};
        auto made = std::make_unique<icu::SimpleDateFormat>(pattern, where, status);
        if (U_FAILURE(status)) return {};
        format = std::move(made);
    }
    // The zone as it is now: it may have changed since the format was made.
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    const std::int64_t milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    // A day without its time is the same for every moment of a quarter hour: zones have kept
    // offsets in whole quarter hours since long before 1990. Such texts are remembered by
    // their quarter hour, as a long list formats thousands of near dates.
    constexpr std::int64_t quarterHour = 15 * 60 * 1000;
    constexpr std::int64_t from1990 = 631152000000;
    // These pattern letters ask for times of day or zones. "yMMMd" has none of them, so its texts
    // can be remembered; "jm" has, and is formatted each time.
    const bool dayOnly = skeleton.find_first_of("jJhHkKmsSaAbBzZvVO") == std::string_view::npos;
    thread_local std::unordered_map<std::string, std::string> days;
    std::string dayKey;
    // For earlier dates dayKey stays empty, which marks the text as not to be stored. The limit
    // also keeps the division to positive numbers, where it rounds down: 631152000000 to
    // 631152899999 all give 701280.
    if (dayOnly && milliseconds >= from1990) {
        icu::UnicodeString zoneId;
        zone->getID(zoneId);
        std::string zoneName;
        zoneId.toUTF8String(zoneName);
        dayKey = std::string(where.getName()) + '|' + std::string(skeleton) + '|' + zoneName + '|' +
                 std::to_string(milliseconds / quarterHour);
        if (const auto found = days.find(dayKey); found != days.end()) return found->second;
    }
    // The format takes ownership, hence release(); zone is null from here on, so its id has to be
    // read before.
    format->adoptTimeZone(zone.release());
    icu::UnicodeString text;
    format->format(static_cast<double>(milliseconds), text);
    std::string out;
    text.toUTF8String(out);
    if (!dayKey.empty()) {
        // Emptied whole when full, which bounds the memory of each thread; a dropped text is
        // formatted again when next asked for.
        if (days.size() >= 8192) days.clear();
        days.emplace(std::move(dayKey), out);
    }
    return out;
}

int adaptiveColumns(double width, double minimum, double gap) {
    if (minimum + gap <= 0) return 1;
    // A row of n columns needs n * minimum + (n - 1) * gap, hence the gap added on both sides.
    // With width 500, minimum 150 and gap 10, 510 / 160 is about 3.2, so 3: they take 470, while
    // four would need 630. One column is given even when none fits.
    const double n = std::floor((width + gap) / (minimum + gap));
    return std::max(1, static_cast<int>(n));
}

}  // namespace kelvane::KBBrowser
