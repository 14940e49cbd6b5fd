// The rules of the document list that need no widget: what a drop reference names and where
// a drop goes, what a context action or a drag of one document covers, how a delete request
// splits, the rows of the folder list, the crawled pages by host, the kinds of folder glyph,
// the previews a document icon asks for and its cache keys, and the column count of an
// adaptive grid. Plain functions over the lists handed in; they keep nothing.
#pragma once

#include "Kelvane/knowledge/browser/FolderTree.h"
#include "Kelvane/knowledge/browser/KnowledgeBaseEnums.h"
#include "KelvaneCore/store/KBRecords.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvane::KBBrowser {

// ---- View mode and drops ----

//! "list", "icons" and "columns" name their mode; any other stored text ("gallery"
//! included) is the list.
ViewMode viewMode(std::string_view raw);

//! The folder a drop onto the content area goes into: the icon view's folder, the deepest
//! opened column, or the top level in the list.
std::optional<std::string> dropTargetFolder(ViewMode mode, const std::optional<std::string>& iconViewFolderId,
                                            const std::vector<std::string>& columnPath);

//! A reference payload: "folder:" + id, "docs:" + ids joined by ",", or "doc:" + id.
struct DocRefPayload {
    enum class Kind { none, folder, documents };
    Kind kind = Kind::none;
    //! The folder's id, or the document ids in payload order, empty pieces dropped.
    std::vector<std::string> ids;
    bool operator==(const DocRefPayload&) const = default;
};
//! The prefixes are tested in the order "folder:", "docs:", "doc:"; other text names nothing.
DocRefPayload parseDocRef(std::string_view text);
//! "doc:" + id for one document, "docs:" + ids joined by "," for more.
std::string docRefText(const std::vector<std::string>& docIds);
//! "folder:" + id.
std::string folderRefText(const std::string& folderId);

// ---- What an action on one document covers ----

//! The whole selection when it holds the document, else the document alone.
std::vector<std::string> dragDocIds(const std::string& docId, const std::set<std::string>& selectedDocIds);
//! The documents of `ids` as the scope lists them (the first with each id); ids it no longer
//! lists are skipped.
std::vector<KBDocument> documentsFor(const std::vector<std::string>& ids, const std::vector<KBDocument>& documents);
//! The file name of the first document with the id, else none (the caller's "another document").
std::optional<std::string> filenameOf(const std::string& docId, const std::vector<KBDocument>& documents);
//! In the window over all stores every document with the same duplicate key (itself
//! included, in the scope's order); elsewhere the document alone.
std::vector<KBDocument> duplicateCopies(const KBDocument& document, const std::vector<KBDocument>& documents,
                                        bool allStores);

//! How a delete request splits: documents whose file is missing go at once (in order); of
//! the rest one or several await confirmation; a folder only when no documents were given.
struct DeleteRequest {
    std::vector<KBDocument> removeNow;
    std::optional<KBDocument> confirmOne;
    std::vector<KBDocument> confirmSeveral;
    std::optional<KBFolder> confirmFolder;
};
DeleteRequest splitDelete(const std::vector<KBDocument>& docs, const std::optional<KBFolder>& folder);

//! No folders, no listed documents, no import and no model download.
bool storeIsEmpty(bool hasFolders, bool hasDocuments, bool isIndexing, bool isDownloadingModel);

//! Names in case-insensitive order, equal names keeping their order.
std::vector<KBFolder> foldersByName(std::vector<KBFolder> folders);

// ---- The folder list ----

struct FlatListRow {
    enum class Kind { folder, doc, emptyFolder };
    Kind kind = Kind::doc;
    int depth = 0;
    //! The folder's or document's index in the lists handed in.
    std::size_t index = 0;
    //! The folder id of an empty-folder placeholder.
    std::string folderId;
    //! Distinct across kinds, also when a folder and a document share an id.
    std::string id;
};

struct FlatListInput {
    const std::vector<KBFolder>& folders;
    //! The window's filtered documents, in the window's document order.
    const std::vector<KBDocument>& documents;
    const std::set<std::string>& expandedFolders;
    const SortSetting& sort;
    bool projectHasFolder = false;
    std::string locale;
    //! The places in `documents` in the window's order, when `documents` itself is not in it.
    const std::vector<std::size_t>* order = nullptr;
};
//! Each top-level folder, and below an expanded one its subfolders, then its listable
//! documents, or one placeholder when it shows nothing; then the listable documents whose
//! folder is none or gone. Folders below a missing parent are not listed.
std::vector<FlatListRow> flatListRows(const FlatListInput& input);

//! The indentation of a row: 18 points a level.
double rowIndent(int depth);
//! The row width: the list's width less the indentation, at least 160.
double rowWidth(double listRowTotalWidth, int depth);

// ---- Crawled pages and folder glyphs ----

struct HostGroup {
    std::string host;
    //! Indices into the documents handed in, in their order (or in `order`'s).
    std::vector<std::size_t> pages;
};
//! The documents with a web address grouped by host ("?" without one), hosts in
//! code-point order. `order`, when given, is the places of the documents in the window's order.
std::vector<HostGroup> crawledHostGroups(const std::vector<KBDocument>& documents,
                                         const std::vector<std::size_t>* order = nullptr);

enum class FolderGlyphKind { website, images, plain };
//! The one host of the folder's own documents, none with none or several.
std::optional<std::string> folderHost(const std::string& folderId, const std::vector<KBDocument>& documents);
FolderGlyphKind folderGlyphKind(const KBFolder& folder, const std::vector<KBDocument>& documents);

// ---- Document icons ----

//! The lower-cased extension after the last "." of the name ("" without one).
std::string lowerExtension(std::string_view filename);
bool isImageExtension(std::string_view lowerExt);
//! An e-mail: ".eml" or ".msg", or a name without extension stored as a document without
//! a web address (a mail message kept without a file).
bool isEmailDoc(const KBDocument& document);

enum class FileKind { pdf, image, script, other };
FileKind fileKind(std::string_view filename);
//! Whether an icon of this size asks for a preview at all.
bool wantsPreview(std::string_view filename, bool flexible, double size);
//! "type-" + the lower-cased extension, or "type-none".
std::string typeIconKey(std::string_view filename);
//! "thumb512-" + id + "#" + revision.
std::string thumbnailKey(const std::string& docId, std::int64_t revision);
//! The key of a file's dates: id + "#" + revision.
std::string fileDateKey(const KBDocument& document);

// ---- Dates ----

//! The date in the locale's best pattern for an ICU skeleton ("dMMMjmm": day, short month,
//! hour and minute; "dMMMy": day, short month, year), in the default time zone. `locale`
//! empty: the user's.
std::string skeletonDate(Date date, std::string_view skeleton, const std::string& locale = {});

// ---- Grids ----

//! ⌊(width + gap) / (minimum + gap)⌋ columns, at least one.
int adaptiveColumns(double width, double minimum, double gap);

}  // namespace kelvane::KBBrowser
