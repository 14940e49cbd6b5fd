// What the document list shows (QtCore): the status rows above everything, whether the column
// header shows, which main content applies (search, smart folder, icons, columns or the
// list), and the descriptions of the list's rows: folder rows, document rows with their chips,
// indicators and detail line, empty-folder placeholders and the crawled pages by host. The
// widgets paint these descriptions; nothing here needs a display.
#pragma once

#include "Kelvane/knowledge/browser/DocumentListRules.h"
#include "Kelvane/knowledge/browser/SearchResults.h"
#include "Kelvane/knowledge/ui/DocumentListColumns.h"
#include "Kelvane/knowledge/ui/DocumentListModel.h"
#include "KelvaneCore/store/KBRecords.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <string>
#include <vector>

namespace kelvane {

//! An optional kept on the heap: a row not of its kind costs a pointer, not the whole
//! description, which a list of many thousand rows would hold many times over.
template <class T>
class HeapOptional {
public:
    HeapOptional() = default;
    HeapOptional(std::nullopt_t) {}
    HeapOptional(T value) : p_(std::make_unique<T>(std::move(value))) {}
    HeapOptional(const HeapOptional& other) : p_(other.p_ ? std::make_unique<T>(*other.p_) : nullptr) {}
    HeapOptional(HeapOptional&&) noexcept = default;
    HeapOptional& operator=(const HeapOptional& other) {
        if (this != &other) p_ = other.p_ ? std::make_unique<T>(*other.p_) : nullptr;
        return *this;
    }
    HeapOptional& operator=(HeapOptional&&) noexcept = default;
    HeapOptional& operator=(T value) {
        p_ = std::make_unique<T>(std::move(value));
        return *this;
    }
    HeapOptional& operator=(std::nullopt_t) {
        p_.reset();
        return *this;
    }
    template <class... Args>
    T& emplace(Args&&... args) {
        p_ = std::make_unique<T>(std::forward<Args>(args)...);
        return *p_;
    }
    void reset() { p_.reset(); }
    bool has_value() const { return p_ != nullptr; }
    explicit operator bool() const { return has_value(); }
    T* operator->() { return p_.get(); }
    const T* operator->() const { return p_.get(); }
    T& operator*() { return *p_; }
    const T& operator*() const { return *p_; }

private:
    std::unique_ptr<T> p_;
};

//! A row's document, shared with the list it was made from rather than copied into each row.
class RowDocument {
public:
    //! An empty document.
    RowDocument();
    RowDocument(KBDocument document);
    explicit RowDocument(std::shared_ptr<const KBDocument> shared);
    //! A document that outlives the row: for rows read at once and dropped.
    static RowDocument borrowed(const KBDocument& document);
    const KBDocument* operator->() const { return p_.get(); }
    const KBDocument& operator*() const { return *p_; }
    operator const KBDocument&() const { return *p_; }

private:
    std::shared_ptr<const KBDocument> p_;
};

class DocumentListContent final : public QObject {
    Q_OBJECT
public:
    enum class Main { search, smartFolder, icons, columns, list };

    struct StatusRow {
        enum class Kind { readOnly, mail, archive, error, summary, warning };
        Kind kind;
        const char* symbol;
        QString text;
    };

    //! The chip after a document's name: a duplicate (naming its original) or a missing file.
    struct StatusChip {
        enum class Kind { duplicate, missing };
        Kind kind;
        const char* symbol;
        QString text;
        QString help;
        std::string originalId;  // duplicate
    };
    struct DeadlineIndicator {
        const char* symbol;  // "calendar" for an event, "bell" for a reminder
        QString text;
        bool overdue = false;
    };
    //! "from" the sender of a document's unread delivery; its tooltip is the delivery's
    //! message, else when it was sent.
    struct DeliveryBadge {
        QString text;
        QString help;
    };
    //! The second line of a row.
    struct DetailLine {
        enum class Status { none, indexing, notIndexed, readFailed, sizeAndDate };
        QString store;         // all-stores view: the store name + " ›", or "%1 knowledge stores ›"
        QString storeTooltip;  // the copies' store names
        Status status = Status::none;
        QString statusText;
    };
    struct DocumentRow {
        RowDocument document;
        bool selected = false;
        bool isImage = false;
        bool isEmail = false;
        double nameOpacity = 1;
        std::optional<StatusChip> chip;
        std::optional<QString> note;  // the note's text, its tooltip
        std::optional<DeadlineIndicator> deadline;
        std::vector<KBTag> tags;
        std::optional<DeliveryBadge> delivery;
        std::optional<DetailLine> detail;
        //! The action buttons show (hovered, or its original is being fetched).
        bool fetching = false;
    };
    struct FolderRow {
        KBFolder folder;
        KBBrowser::FolderGlyphKind glyph = KBBrowser::FolderGlyphKind::plain;
        std::optional<std::string> host;
        int count = 0;  // shown only from 1
        std::vector<KBTag> tags;
        enum class Background { dropTarget, selected, hovered, none };
        Background background = Background::none;
        //! "pencil" shows with the group; "trash" only with no role or one that deletes any.
        bool hoverButtons = false;
        bool deleteButton = false;
    };
    //! A row of the search results: a listed document with its group of hits, or a single hit
    //! of a Q&A pair or of a document the store does not list.
    struct SearchRow {
        bool single = false;
        bool qa = false;
        //! The group's best hit: title, excerpt, double click.
        KBRetrievedChunk first;
        std::vector<KBRetrievedChunk> hits;
        QString storePrefix;  // the hit's store name + " ›"
        QString title;
        QString folderPath;  // document rows
        QString page;        // single-hit rows: "p. %1"
        //! Document rows only when the best hit has text; single-hit rows always.
        std::optional<KBBrowser::Snippet> excerpt;
        std::vector<std::int64_t> chips;  // at most 12 pages, ascending
        QString more;                     // "+N" pages not shown
    };
    //! The pages a document row shows chips for.
    static constexpr std::size_t maximumPageChips = 12;

    //! One row of the list area.
    struct Row {
        enum class Kind { folder, document, emptyFolder, host, searchHit };
        Kind kind = Kind::document;
        std::string id;
        int depth = 0;
        double indent = 0;
        double width = 160;
        bool zebra = false;     // odd rows
        bool expanded = false;  // a folder's chevron points down
        std::optional<DocumentRow> document;
        HeapOptional<FolderRow> folder;
        HeapOptional<SearchRow> search;
        std::string host;  // host rows
        int hostCount = 0;
        bool hostExpanded = false;
        bool hostSelected = false;
        //! The cells right of the name (the list view with its header only), from the row's
        //! margin plus the name width on.
        std::vector<DocumentListColumns::RowCell> cells;
        double cellsLeft = 0;
        //! The room at the row's end kept for the hovered row's buttons: no content goes there.
        double actions = 0;
        //! A document row only outlined (its document, place, selection and whether it has a
        //! detail line): `complete` makes its chips, indicators, detail line and cells.
        bool pending = false;
    };

    explicit DocumentListContent(DocumentListModel& list, QObject* parent = nullptr);
    DocumentListModel& list() const { return list_; }

    std::vector<StatusRow> statusRows() const;
    bool showsColumnHeader() const;
    Main mainContent() const;
    //! "No results": a search that ended without hits.
    bool showsNoResults() const;
    //! "Search failed: …" in place of "No results" after a failed run.
    std::optional<QString> searchFailure() const;
    //! Above a cut result list: how many documents it shows and that more may match.
    std::optional<QString> moreMatches() const;
    //! One row per group of hits: the document row when the store lists the best hit's
    //! document (it carries `document` too), else the single-hit row of the best hit.
    std::vector<Row> searchRows() const;
    SearchRow searchRow(const KBBrowser::SearchGroup& group, const std::optional<KBDocument>& document) const;
    //! The first hit of the group on that page, in result order.
    static std::optional<KBRetrievedChunk> hitOnPage(const SearchRow& row, std::int64_t page);
    //! "No documents match this smart folder's search."
    bool showsNoSmartMatches() const;

    //! The rows of the list (or of the smart folder); host groups follow the folder list of a
    //! store not bound to a folder.
    std::vector<Row> rows() const;
    //! The same rows with the document rows outlined (`pending`), which a long list makes in
    //! a fraction of the time; each is completed as it is shown.
    std::vector<Row> rowOutlines() const;
    //! The list the document rows of the last `rowOutlines` point into.
    const std::shared_ptr<const std::vector<KBDocument>>& outlinedFrom() const { return outlinedFrom_; }
    //! Makes a pending row whole from the window's state now; other rows stay as they are.
    void complete(Row& row) const;
    //! Takes a completed document row back to its outline, giving up what `complete` made.
    static void outline(Row& row);
    //! For each document row what its name line carries (chip, note, deadline, the tag chips
    //! beside the name, the delivery), made without its detail line or cells.
    void forNameParts(const std::vector<const KBDocument*>& documents,
                      const std::function<void(const DocumentRow&)>& each) const;
    DocumentRow documentRow(const KBDocument& document) const;
    //! How every view shows a document's state beside its name: a missing file's name dimmed
    //! and its "Missing" chip, a duplicate's "Duplicate file" chip (that one wins).
    struct StatusMark {
        double nameOpacity = 1;
        std::optional<StatusChip> chip;
    };
    StatusMark statusMark(const KBDocument& document) const;
    //! Brings what the selection and the pointer decide (selected, background, hover buttons)
    //! up to date in rows this content made, without making them anew.
    void restyle(std::vector<Row>& rows) const;
    FolderRow folderRow(const KBFolder& folder) const;

    //! Host groups start collapsed.
    void toggleHost(const std::string& host);
    //! A click on a host selects it and clears the document and folder selection.
    void selectHost(const std::string& host);
    //! The chip of a duplicate selects its original alone and scrolls to it.
    void showOriginal(const std::string& originalId);
    //! Pointer tracking of folder rows: a leave clears only its own id.
    void folderHovered(const std::string& folderId, bool inside);
    void selectFolder(const KBFolder& folder);
    void toggleFolder(const std::string& folderId);

    //! The visible optional columns.
    std::vector<KBBrowser::ListColumn> listColumns() const;
    //! The full width of a row: the name, the cells and the margins.
    double listRowTotalWidth() const;
    //! The one display of a document's name (stand-in: the file name).
    QString documentName(const KBDocument& document) const;
    //! `now` for the overdue test; unset: the clock.
    std::function<Date()> now;

Q_SIGNALS:
    void changed();

private:
    //! What every row of one build reads alike, worked out once per build.
    struct RowContext {
        bool allStores = false;
        std::vector<KBBrowser::ListColumn> columns;
        bool tagsColumnShown = false;
        std::unordered_map<std::string, std::string> storeNames;
        Date now;
        //! The list shows its column header, so document rows carry cells.
        bool header = false;
    };
    RowContext rowContext() const;
    DocumentRow documentRow(RowDocument document, const RowContext& context, bool nameOnly = false) const;
    void complete(Row& row, const RowContext& context) const;
    void addCells(std::vector<Row>& rows) const;
    void styleFolder(FolderRow& row) const;
    void keepActionsRoom(std::vector<Row>& rows) const;
    DocumentListModel& list_;
    std::set<std::string> expandedHosts_;
    mutable std::shared_ptr<const std::vector<KBDocument>> outlinedFrom_;
};

}  // namespace kelvane
