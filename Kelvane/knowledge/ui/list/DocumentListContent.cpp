/*
 * Turns the state of a store window into plain descriptions of what its document list shows, and
 * writes clicks and hovers back into that state. Rows are built in two steps: `rowOutlines` gives
 * document rows their place, width and an empty detail line, and `complete` later fills in chips,
 * indicators, text and cells from the state at that moment. `rows` does both at once, while
 * `outline` takes a completed row back to the first step. Outlined rows share ownership of the
 * document list they point into, so the list lives as long as they do. `restyle` refreshes
 * selection and hover marks in existing rows without building them again.
 */
#include "Kelvane/knowledge/ui/list/DocumentListContent.h"

#include "KelvaneCore/services/GivenName.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/ui/BrowserLayouts.h"
#include "Kelvane/knowledge/ui/DeliveryStatus.h"
#include "Kelvane/knowledge/ui/list/DocumentCommands.h"
#include "Kelvane/knowledge/browser/FolderTree.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseDialogs.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseViewModel.h"
#include "Kelvane/ui/Plural.h"
#include "Kelvane/windowstate/MainViewState.h"
#include "Kelvane/ui/ShownName.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <unordered_map>

namespace kelvane {

using KBBrowser::ListColumn;

namespace {

//! A row over all stores names its store, an unread file says so, and a list without columns
//! gives size and date: each on a second line.
bool hasDetailLine(const KBDocument& d, bool allStores, bool withoutColumns) {
    // A Q&A pair or other entry that is not of type `document` does not count as unread, even with
    // zero chunks.
    const bool unindexed = d.chunkCount == 0 && d.sourceType == KBSourceType::document;
    return allStores || unindexed || withoutColumns;
}

}  // namespace

// Default rows share one empty document, made on first use. This keeps `p_` non-null, which the
// dereferencing operators rely on because they do not check it.
RowDocument::RowDocument() {
    static const auto empty = std::make_shared<const KBDocument>();
    p_ = empty;
}

// Gives the row a document of its own, independent of any list.
RowDocument::RowDocument(KBDocument document) : p_(std::make_shared<const KBDocument>(std::move(document))) {}

// A null pointer is replaced by the shared empty document, so that `p_` is non-null after every
// constructor. The default constructor sets `p_` directly, so this does not recurse.
RowDocument::RowDocument(std::shared_ptr<const KBDocument> shared) : p_(std::move(shared)) {
    if (!p_) *this = RowDocument();
}

// The pointer is non-null although it has no owner, so the constructor's null check lets it
// through. Copies of the row borrow too: the document must outlive every one of them.
RowDocument RowDocument::borrowed(const KBDocument& document) {
    // The aliasing form with no owner: a pointer that keeps nothing alive.
    return RowDocument(std::shared_ptr<const KBDocument>(std::shared_ptr<const KBDocument>(), &document));
}

// The list model is held by reference and must outlive this object.
DocumentListContent::DocumentListContent(DocumentListModel& list, QObject* parent) : QObject(parent), list_(list) {}

// The rows come in a fixed order: read-only notice, mail, archive, error, then the import result.
// Several can show at once, and with nothing to report the result is empty.
std::vector<DocumentListContent::StatusRow> DocumentListContent::statusRows() const {
    auto& window = list_.window();
    auto& manager = window.manager();
    std::vector<StatusRow> rows;
    if (list_.myShareRole() == DocumentListModel::ShareRole::read)
        rows.push_back({StatusRow::Kind::readOnly, "eye",
                        tr("Read only – the owner gave you the Read role, so you cannot add documents here.")});
    if (const auto& mail = manager.mailFetchStatus())
        rows.push_back({StatusRow::Kind::mail, "envelope", QString::fromStdString(*mail)});
    if (const auto& archive = manager.archiveStatus())
        rows.push_back({StatusRow::Kind::archive, "shippingbox", QString::fromStdString(*archive)});
    // Errors and import summaries appear in the active window only; without a window state they
    // stay hidden. The read-only, mail and archive lines do not depend on this.
    const bool active = window.windowState() && window.windowState()->isActiveWindow();
    // A line about another store (an import there, an error while it was in work) is not this one's.
    const auto ours = [&](const std::optional<std::string>& projectId) {
        // A message without a store id concerns every window, and the window over all stores
        // accepts messages about any store.
        return !projectId || *projectId == window.projectId() ||
               window.projectId() == KnowledgeBaseViewModel::allProjectsID;
    };
    if (active && manager.lastError() && ours(manager.lastErrorProjectId))
        rows.push_back(
            {StatusRow::Kind::error, "exclamationmark.triangle.fill", QString::fromStdString(*manager.lastError())});
    // The summary of an earlier import is held back while indexing runs, so an old result does not
    // stand beside work in progress.
    if (active && manager.lastIngestSummary() && !manager.isIndexing() && ours(manager.lastIngestProjectId))
        // A summary that counts failures is no success.
        rows.push_back(manager.lastIngestFailures > 0
                           ? StatusRow{StatusRow::Kind::warning, "exclamationmark.triangle",
                                       QString::fromStdString(*manager.lastIngestSummary())}
                           : StatusRow{StatusRow::Kind::summary, "info.circle",
                                       QString::fromStdString(*manager.lastIngestSummary())});
    return rows;
}

// A typed search hides the header whatever else is set. A smart folder keeps it in any view mode,
// because its documents are always laid out as a list. An empty store has no header in either
// case.
bool DocumentListContent::showsColumnHeader() const {
    auto& window = list_.window();
    if (list_.searchTyped()) return false;
    if (!window.smartSearch() && list_.viewMode() != KBBrowser::ViewMode::list) return false;
    return !list_.storeIsEmpty();
}

// The order of the tests is the precedence: a typed search covers an open smart folder, which in
// turn covers the chosen view mode. `showsColumnHeader` tests in the same order, and the two must
// agree or a header would stand above content without columns.
DocumentListContent::Main DocumentListContent::mainContent() const {
    auto& window = list_.window();
    if (list_.searchTyped()) return Main::search;
    if (window.smartSearch()) return Main::smartFolder;
    switch (list_.viewMode()) {
        case KBBrowser::ViewMode::icons: return Main::icons;
        case KBBrowser::ViewMode::columns: return Main::columns;
        default: return Main::list;
    }
}

// While a search runs or after it failed this stays false, so "No results" and the text of
// `searchFailure` cannot both apply.
bool DocumentListContent::showsNoResults() const {
    const auto& search = list_.window().state().search();
    return search.searchResults.empty() && !search.isSearching && !search.searchError;
}

// Hits that are present win over an error: the failure text appears only when there is nothing to
// list and no new run is under way.
std::optional<QString> DocumentListContent::searchFailure() const {
    const auto& search = list_.window().state().search();
    if (!search.searchError || search.isSearching || !search.searchResults.empty()) return std::nullopt;
    return tr("Search failed: %1").arg(QString::fromStdString(*search.searchError));
}

// The number counts groups, not hits, to match the rows `searchRows` makes: 30 hits that fall into
// 8 groups are announced as 8 matches.
std::optional<QString> DocumentListContent::moreMatches() const {
    const auto& search = list_.window().state().search();
    if (!search.moreMatches || search.searchResults.empty()) return std::nullopt;
    const auto shown = static_cast<qlonglong>(KBBrowser::groupedSearchResults(search.searchResults).size());
    return pluralForm(shown, tr("Only %1 match is listed; more may match. Add words to narrow the search."),
                      tr("Only the best %1 matches are listed; more may match. Add words to narrow the search."))
        .arg(shown);
}

std::vector<DocumentListContent::Row> DocumentListContent::searchRows() const {
    auto& window = list_.window();
    const auto& documents = window.scope().documents();
    std::vector<Row> rows;
    for (const auto& group : KBBrowser::groupedSearchResults(window.state().search().searchResults)) {
        // The first hit stands for its whole group, here and in `searchRow`, so a group must hold
        // at least one hit. Without a listed document for it, the row becomes a single-hit row.
        const auto document = DocumentCommands::documentFor(group.hits.front(), documents);
        Row row;
        row.kind = Row::Kind::searchHit;
        row.id = group.id;
        // Hits show no cells: they take the list's width, not the columns'.
        const double available = list_.columns().availableWidth();
        // Before the list has been given a width, the available width is not positive, and the
        // total column width stands in for it.
        row.width = available > 0 ? available : listRowTotalWidth();
        if (document) row.document = documentRow(*document);
        row.search = searchRow(group, document);
        rows.push_back(std::move(row));
    }
    return rows;
}

// Works in two shapes. Without a listed document the row describes the best hit alone and returns
// early; with one it takes the document's name, its folder path and chips for the pages of all the
// group's hits.
DocumentListContent::SearchRow DocumentListContent::searchRow(const KBBrowser::SearchGroup& group,
                                                              const std::optional<KBDocument>& document) const {
    auto& window = list_.window();
    const std::string& query = window.state().search().searchQuery;
    SearchRow row;
    row.first = group.hits.front();
    row.single = !document;
    row.qa = row.first.sourceType == KBSourceType::qa;
    if (row.first.projectName)
        row.storePrefix = QString::fromStdString(*row.first.projectName) + QStringLiteral(" \u203A");
    if (!document) {
        // Only the best hit of such a group shows.
        row.hits = {row.first};
        // The name comes from the hit itself here, since there is no document record to read it
        // from.
        row.title = shownName(row.first.filename);
        if (row.first.page) row.page = tr("p. %1").arg(*row.first.page);
        row.excerpt = KBBrowser::snippet(row.first.text, query);
        return row;
    }
    row.hits = group.hits;
    row.title = shownName(document->filename);
    if (document->folderId) {
        const auto& folders = window.scope().folders();
        for (const auto& f : folders)
            if (f.id == *document->folderId) {
                // The full folder list is passed along because a path is built from the parents
                // too. A folder id that matches no folder leaves the path empty.
                row.folderPath = QString::fromStdString(KBBrowser::folderPath(f, folders));
                break;
            }
    }
    if (!row.first.text.empty()) row.excerpt = KBBrowser::snippet(row.first.text, query);
    auto pages = KBBrowser::groupPages(group.hits);
    if (pages.size() > maximumPageChips) {
        // The remainder must be counted before the list is cut. With 15 pages the text is "+3" and
        // 12 chips stay; with exactly 12 there is no such text.
        row.more = QStringLiteral("+") + QString::number(pages.size() - maximumPageChips);
        pages.resize(maximumPageChips);
    }
    row.chips = std::move(pages);
    return row;
}

std::optional<KBRetrievedChunk> DocumentListContent::hitOnPage(const SearchRow& row, std::int64_t page) {
    // A hit without a page number equals no page and is passed over.
    for (const auto& hit : row.hits)
        if (hit.page == page) return hit;
    return std::nullopt;
}

bool DocumentListContent::showsNoSmartMatches() const {
    return list_.smartScopeDocuments().empty();
}

std::vector<ListColumn> DocumentListContent::listColumns() const {
    return list_.columns().listColumns();
}

double DocumentListContent::listRowTotalWidth() const {
    return list_.columns().listRowTotalWidth();
}

QString DocumentListContent::documentName(const KBDocument& document) const {
    return shownName(document.filename);
}

// Gathers what is the same for every row, so a long build does not look up columns, store names
// and the clock once per document.
DocumentListContent::RowContext DocumentListContent::rowContext() const {
    auto& window = list_.window();
    RowContext context;
    context.allStores = window.projectId() == KnowledgeBaseViewModel::allProjectsID;
    context.columns = listColumns();
    const auto shown = list_.columns().shownListColumns();
    // Tests the columns that fit at the present width, not the ones switched on: a tags column
    // that is on but out of view must count as not shown, or the tags would appear nowhere.
    context.tagsColumnShown = std::find(shown.begin(), shown.end(), ListColumn::tags) != shown.end();
    // `emplace` keeps the entry already there, so with a repeated id the first record's name wins.
    for (const auto& p : window.manager().projects()) context.storeNames.emplace(p.id, p.name);
    // One moment serves the whole build, so two rows with the same deadline cannot disagree about
    // being overdue.
    context.now = now ? now() : std::chrono::system_clock::now();
    context.header = showsColumnHeader();
    return context;
}

// The dimming and the chip are decided separately: a duplicate whose file is also missing shows
// the duplicate chip but still has a dimmed name.
DocumentListContent::StatusMark DocumentListContent::statusMark(const KBDocument& d) const {
    StatusMark mark;
    mark.nameOpacity = d.missingSince ? 0.55 : 1.0;
    if (d.duplicateOf) {
        mark.chip = StatusChip{
            StatusChip::Kind::duplicate, "doc.on.doc", tr("Duplicate file"),
            tr("ignored – duplicate of “%1” – click to show the original").arg(list_.originalName(*d.duplicateOf)),
            *d.duplicateOf};
    } else if (d.missingSince) {
        // 604800 seconds are 7 days, so a file missing since 3 May is announced for removal on 10
        // May. This works out the date for the tooltip and removes nothing.
        const auto removal = *d.missingSince + std::chrono::seconds(604800);
        mark.chip = StatusChip{StatusChip::Kind::missing,
                               "exclamationmark.triangle.fill",
                               tr("Missing"),
                               tr("missing since %1 – removed on %2")
                                   .arg(QString::fromStdString(KBBrowser::skeletonDate(*d.missingSince, "dMMMjmm")),
                                        QString::fromStdString(KBBrowser::skeletonDate(removal, "dMMMy"))),
                               {}};
    }
    return mark;
}

// Builds a fresh context and copies the document for a single row. Loops over many documents
// should make one context and use the overload below.
DocumentListContent::DocumentRow DocumentListContent::documentRow(const KBDocument& d) const {
    return documentRow(RowDocument(d), rowContext());
}

// Reads the window's state at the time of the call, so the same document can give a different row
// later. With `nameOnly` it stops before the detail line; cells are not made here in either case,
// but in `complete`.
DocumentListContent::DocumentRow DocumentListContent::documentRow(RowDocument document, const RowContext& context,
                                                                  bool nameOnly) const {
    auto& window = list_.window();
    const auto& scope = window.scope();
    const bool allStores = context.allStores;
    const auto& columns = context.columns;
    DocumentRow row;
    row.document = std::move(document);
    // `document` has just been moved from, so everything below must read through the row's own
    // copy of the pointer.
    const KBDocument& d = *row.document;
    row.selected = window.state().isSelectedDocument(d.id);
    row.isImage = KBBrowser::isImageExtension(KBBrowser::lowerExtension(d.filename));
    row.isEmail = KBBrowser::isEmailDoc(d);
    auto mark = statusMark(d);
    row.nameOpacity = mark.nameOpacity;
    row.chip = std::move(mark.chip);
    row.fetching = window.state().storedOriginals().fetchingDocIds.contains(d.id);
    if (auto note = scope.notesByDoc().find(d.id); note != scope.notesByDoc().end())
        row.note = QString::fromStdString(note->second);
    if (auto deadline = scope.deadlinesByDoc().find(d.id); deadline != scope.deadlinesByDoc().end()) {
        const Date current = context.now;
        // The mark is overdue once the deadline lies before the context's time; a deadline at
        // exactly that moment is not.
        row.deadline =
            DeadlineIndicator{deadline->second.kind == KBDeadline::Kind::event ? "calendar" : "bell",
                              QString::fromStdString(KBBrowser::skeletonDate(deadline->second.date, "dMMMy")),
                              deadline->second.date < current};
    }
    // A tags column out of view at the list's width leaves its chips beside the name.
    if (!context.tagsColumnShown)
        if (auto tags = scope.tagsByDoc().find(d.id); tags != scope.tagsByDoc().end()) row.tags = tags->second;
    // The help text falls back to the sending date when the delivery carries no message.
    if (const auto delivery = window.deliveries().unreadDelivery(d.id))
        row.delivery = DeliveryBadge{
            tr("from %1").arg(QString::fromStdString(delivery->fromName)),
            delivery->message ? QString::fromStdString(*delivery->message)
                              : QString::fromStdString(KBBrowser::skeletonDate(delivery->createdAt, "dMMMjmm"))};

    // Name-line callers leave here, which spares them the search for duplicate copies and the
    // status texts.
    if (nameOnly) return row;
    if (hasDetailLine(d, allStores, columns.empty())) {
        DetailLine detail;
        if (allStores) {
            // The stores that hold a copy, each once: two copies in one store are one store.
            std::vector<std::string> stores;
            // Copies in stores A, A and B give two entries, so the line says 2 stores and not 3.
            // The linear search keeps the stores in the order their copies were found.
            for (const auto& copy : list_.duplicateCopies(d))
                if (std::find(stores.begin(), stores.end(), copy.projectId) == stores.end())
                    stores.push_back(copy.projectId);
            const auto nameOf = [&](const std::string& id) -> std::optional<std::string> {
                // The first record of an id, as a scan of the list finds it.
                if (auto found = context.storeNames.find(id); found != context.storeNames.end()) return found->second;
                return std::nullopt;
            };
            // With one store or none collected, the document's own store is named. If that id has
            // no name in the context, the store text stays empty.
            if (stores.size() < 2) {
                if (auto name = nameOf(d.projectId))
                    detail.store = shownName(*name, givenname::NameKind::store) + QStringLiteral(" ›");
            } else {
                detail.store = tr("%1 knowledge stores ›").arg(stores.size());
                QStringList names;
                for (const auto& store : stores)
                    if (auto name = nameOf(store)) names << shownName(*name, givenname::NameKind::store);
                detail.storeTooltip = names.join(QStringLiteral(", "));
            }
        }
        // Duplicates and missing files get no status text, since their chip already tells their
        // state. The store part above is still filled in.
        if (!d.duplicateOf && !d.missingSince) {
            // True for anything with chunks and for entries that are not plain documents; what
            // remains is a file without indexed text, and the branches below say why.
            bool sizeAndDate = d.chunkCount != 0 || d.sourceType != KBSourceType::document;
            if (!sizeAndDate) {
                // Indexing is tested before failures, so a file being read again shows the running
                // attempt and not the error of an earlier one.
                if (window.manager().indexingDocIds().contains(d.id)) {
                    detail.status = DetailLine::Status::indexing;
                    detail.statusText = tr("indexing …");
                } else if (const auto failed = window.manager().readingFailures().find(d.id);
                           failed != window.manager().readingFailures().end()) {
                    // A file that could not be read is no file without text.
                    detail.status = DetailLine::Status::readFailed;
                    detail.statusText = tr("failed to read – %1").arg(QString::fromStdString(failed->second));
                } else {
                    detail.status = DetailLine::Status::notIndexed;
                    detail.statusText = tr("stored – not indexed");
                }
            } else if (columns.empty()) {
                // With columns present this branch is skipped and the status stays `none`: an
                // indexed document in the view over all stores then shows just its store on the
                // second line.
                detail.status = DetailLine::Status::sizeAndDate;
                detail.statusText = tr("%1 · %2").arg(
                    QString::fromStdString(
                        KnowledgeBaseViewModel::sizeFormatter(static_cast<std::uint64_t>(d.byteSize))),
                    QString::fromStdString(KBBrowser::skeletonDate(d.addedAt, "dMMMy")));
            }
        }
        row.detail = detail;
    }
    return row;
}

// Touches the marks that change with clicks and pointer moves. Chips, notes, counts and cells keep
// the values they were built with, so a change to those needs new rows. Outlined rows can be
// passed too, as they already hold their document.
void DocumentListContent::restyle(std::vector<Row>& rows) const {
    const auto& state = list_.window().state();
    const auto& sel = state.selection();
    for (auto& row : rows) {
        if (row.document) row.document->selected = state.isSelectedDocument(row.document->document->id);
        if (row.folder) styleFolder(*row.folder);
        if (row.kind == Row::Kind::host) row.hostSelected = sel.selectedHost == row.host;
    }
}

// One background is chosen by precedence: drop target, then selected, then hovered. The hover
// buttons are decided apart from it, so a selected folder under the pointer keeps its selected
// background and still shows them.
void DocumentListContent::styleFolder(FolderRow& row) const {
    const auto& folder = row.folder;
    const auto& sel = list_.window().state().selection();
    if (sel.hoveredDropFolderId == folder.id)
        row.background = FolderRow::Background::dropTarget;
    else if (sel.selectedFolderId == folder.id)
        row.background = FolderRow::Background::selected;
    else if (sel.hoveredFolderRowId == folder.id)
        row.background = FolderRow::Background::hovered;
    else
        row.background = FolderRow::Background::none;
    const auto role = list_.myShareRole();
    row.hoverButtons = sel.hoveredFolderRowId == folder.id && role != DocumentListModel::ShareRole::read;
    // No role means no sharing limit applies, so deletion is offered. With a role, the sync
    // service's rule decides, and the read role has already dropped out with `hoverButtons`.
    row.deleteButton = row.hoverButtons && (!role || CloudSyncService::canDeleteAny(*role));
}

DocumentListContent::FolderRow DocumentListContent::folderRow(const KBFolder& folder) const {
    auto& window = list_.window();
    const auto& docs = window.scope().documents();
    FolderRow row;
    row.folder = folder;
    row.glyph = KBBrowser::folderGlyphKind(folder, docs);
    row.host = KBBrowser::folderHost(folder.id, docs);
    row.count = window.dialogs().recursiveDocumentCount(folder.id);
    const auto& tags = window.manager().tags();
    // Tags follow the order of the folder's own ids, and an id that matches no known tag is left
    // out.
    for (const auto& id : folder.tagIds)
        for (const auto& tag : tags)
            if (tag.id == id) {
                row.tags.push_back(tag);
                break;
            }
    styleFolder(row);
    return row;
}

// For callers that need every row whole at once. One context serves all the completions.
std::vector<DocumentListContent::Row> DocumentListContent::rows() const {
    auto out = rowOutlines();
    const RowContext context = rowContext();
    for (auto& row : out) complete(row, context);
    return out;
}

std::vector<DocumentListContent::Row> DocumentListContent::rowOutlines() const {
    auto& window = list_.window();
    std::vector<Row> out;
    const double total = listRowTotalWidth();
    const RowContext context = rowContext();
    const auto& selected = window.state().selection().selectedDocIds;
    // The rows share the documents of the list they come from.
    std::shared_ptr<const std::vector<KBDocument>> from;
    // Made in place: a row is large, and a long list moves each once less.
    const auto docRow = [&](const KBDocument& d, int depth, std::string id) {
        // The reference is good until the next row is added, since growing the vector may move its
        // rows; it must not be kept beyond this call.
        Row& row = out.emplace_back();
        row.kind = Row::Kind::document;
        row.id = std::move(id);
        row.depth = depth;
        row.indent = KBBrowser::rowIndent(depth);
        row.width = KBBrowser::rowWidth(total, depth);
        row.pending = true;
        DocumentRow& outline = row.document.emplace();
        // The pointer aims at one element but shares ownership of the whole list. So `from` must
        // be set before the first call, and `d` must be an element of `*from`, or the row could
        // outlive its document.
        outline.document = RowDocument(std::shared_ptr<const KBDocument>(from, &d));
        outline.selected = selected.contains(d.id);
        // Whether there is a second line decides the row's height before it is made.
        if (hasDetailLine(d, context.allStores, context.columns.empty())) outline.detail.emplace();
    };
    if (mainContent() == Main::smartFolder) {
        from = std::make_shared<const std::vector<KBDocument>>(list_.smartScopeDocuments());
        // Kept so that `outlinedFrom` can name the list the rows point into; it is mutable because
        // building rows is otherwise a const operation.
        outlinedFrom_ = from;
        out.reserve(from->size());
        for (const auto& d : *from) docRow(d, 0, "doc-" + d.id);
        for (std::size_t i = 0; i < out.size(); ++i) {
            out[i].zebra = i % 2 == 1;
            // Smart folder results are flat, so each row takes the full width.
            out[i].width = total;
        }
        keepActionsRoom(out);
        return out;
    }
    // Read through the order rather than copied into it: a sort of a large store makes no copy.
    const auto ordered = list_.ordered(list_.filteredDocuments());
    from = ordered.documents;
    outlinedFrom_ = from;
    // Stays in its unsorted order. The indices in the flat rows and host groups refer to this
    // list, while the separate order decides the sequence in which they come.
    const auto& filtered = *from;
    const auto& folders = window.scope().folders();
    const KBBrowser::SortSetting sort{window.sortKeyRaw(), window.sortAscending()};
    auto flat = KBBrowser::flatListRows({folders,
                                         filtered,
                                         window.state().selection().expandedFolders,
                                         sort,
                                         window.projectHasFolder(),
                                         {},
                                         ordered.order.get()});
    // Covers the folder tree alone; pages of expanded hosts added further down may make the vector
    // grow again.
    out.reserve(flat.size());
    for (auto& f : flat) {
        if (f.kind == KBBrowser::FlatListRow::Kind::doc) {
            docRow(filtered[f.index], f.depth, std::move(f.id));
            continue;
        }
        Row row;
        row.id = f.id;
        row.depth = f.depth;
        row.indent = KBBrowser::rowIndent(f.depth);
        row.width = KBBrowser::rowWidth(total, f.depth);
        if (f.kind == KBBrowser::FlatListRow::Kind::folder) {
            row.kind = Row::Kind::folder;
            row.folder = folderRow(folders[f.index]);
            row.expanded = window.state().selection().expandedFolders.contains(folders[f.index].id);
        } else {
            row.kind = Row::Kind::emptyFolder;
        }
        out.push_back(std::move(row));
    }
    // Stripes are set before the host groups are added, so host headers and their pages stay
    // unstriped.
    for (std::size_t i = 0; i < out.size(); ++i) out[i].zebra = i % 2 == 1;
    // The document rows are still pending and are skipped, so this fills the folder rows;
    // `complete` makes the cells of the documents.
    addCells(out);
    keepActionsRoom(out);
    if (window.projectHasFolder()) return out;
    const auto& selectedHost = window.state().selection().selectedHost;
    for (const auto& group : KBBrowser::crawledHostGroups(filtered, ordered.order.get())) {
        Row header;
        header.kind = Row::Kind::host;
        header.id = "host-" + group.host;
        header.host = group.host;
        header.hostCount = static_cast<int>(group.pages.size());
        header.hostExpanded = expandedHosts_.contains(group.host);
        header.hostSelected = selectedHost == group.host;
        header.width = total;
        out.push_back(header);
        if (!header.hostExpanded) continue;
        for (const auto page : group.pages) docRow(filtered[page], 1, "page-" + filtered[page].id);
    }
    // Needed a second time for the page rows added since the first call. Repeating it is harmless,
    // because it assigns the same value again.
    keepActionsRoom(out);
    return out;
}

void DocumentListContent::complete(Row& row) const {
    // The test comes first so that a finished row does not cost the building of a context.
    if (row.pending) complete(row, rowContext());
}

void DocumentListContent::complete(Row& row, const RowContext& context) const {
    // Makes the call repeatable: a finished row, or one without a document, is left untouched.
    if (!row.pending || !row.document) return;
    row.pending = false;
    // The pointer is taken out before the row's description is replaced, so the new one shares the
    // same list entry and no document is copied. Id, depth, indent, width and stripe belong to the
    // outer row and survive.
    RowDocument document = std::move(row.document->document);
    row.document = documentRow(std::move(document), context);
    if (!context.header) return;
    auto& columns = list_.columns();
    row.cells = columns.rowCells(row.document->document);
    // The cells begin after the margin of 4 and the name: a name width of 300 puts them at 304.
    // `addCells` must use the same sum, or folder and document cells would not line up.
    row.cellsLeft = 4 + columns.nameWidth();
}

void DocumentListContent::forNameParts(const std::vector<const KBDocument*>& documents,
                                       const std::function<void(const DocumentRow&)>& each) const {
    if (documents.empty()) return;
    const RowContext context = rowContext();
    // Each row borrows its document, so `each` must finish with the row during the call and not
    // store it. The pointers must not be null.
    for (const auto* document : documents) each(documentRow(RowDocument::borrowed(*document), context, true));
}

void DocumentListContent::outline(Row& row) {
    // Search hits are excluded because `complete` would rebuild them as list rows and could give
    // them cells, which hits do not have.
    if (row.pending || !row.document || row.kind == Row::Kind::searchHit) return;
    DocumentRow& d = *row.document;
    d.isImage = d.isEmail = d.fetching = false;
    d.nameOpacity = 1;
    d.chip.reset();
    d.note.reset();
    d.deadline.reset();
    d.tags = {};
    d.delivery.reset();
    // The line is emptied but stays present: whether it exists decides the row's height, which
    // must not change when a row goes back to its outline.
    if (d.detail) d.detail.emplace();
    row.cells = {};
    row.cellsLeft = 0;
    row.pending = true;
}

void DocumentListContent::keepActionsRoom(std::vector<Row>& rows) const {
    const double room = list_.columns().actionsWidth();
    // Host headers, empty-folder placeholders and hits without a document keep a room of 0.
    for (auto& row : rows)
        if (row.document || row.folder) row.actions = room;
}

void DocumentListContent::addCells(std::vector<Row>& rows) const {
    // Without a header there are no columns to line up with, and the rows stay without cells.
    if (!showsColumnHeader()) return;
    auto& columns = list_.columns();
    const double left = 4 + columns.nameWidth();
    for (auto& row : rows) {
        if (row.pending) continue;
        if (row.document)
            row.cells = columns.rowCells(row.document->document);
        else if (row.folder)
            row.cells = columns.rowCells(row.folder->folder);
        else
            continue;
        row.cellsLeft = left;
    }
}

void DocumentListContent::toggleHost(const std::string& host) {
    // `erase` returns how many entries it removed, so zero means the host was collapsed and is now
    // expanded. The set belongs to this object and not to the window's state, which is why
    // `changed` is emitted here.
    if (!expandedHosts_.erase(host)) expandedHosts_.insert(host);
    Q_EMIT changed();
}

void DocumentListContent::selectHost(const std::string& host) {
    // The host is set and the other selections are cleared in one update, so no state in between
    // has both a host and a document selected.
    list_.window().state().updateSelection([&](auto& s) {
        s.selectedHost = host;
        s.selectedDocIds.clear();
        s.selectedFolderId.reset();
    });
}

// Replaces the document selection, so other selected documents are dropped; the selected folder
// and host are left as they are.
void DocumentListContent::showOriginal(const std::string& originalId) {
    list_.window().state().updateSelection([&](auto& s) {
        s.selectedDocIds = {originalId};
        s.scrollToDocId = originalId;
    });
}

void DocumentListContent::folderHovered(const std::string& folderId, bool inside) {
    auto& state = list_.window().state();
    if (inside) {
        state.updateSelection([&](auto& s) { s.hoveredFolderRowId = folderId; });
    } else if (state.selection().hoveredFolderRowId == folderId) {
        state.updateSelection([](auto& s) { s.hoveredFolderRowId.reset(); });
    }
}

void DocumentListContent::selectFolder(const KBFolder& folder) {
    list_.window().state().updateSelection([&](auto& s) {
        s.filesAreaFocused = true;
        s.selectedFolderId = folder.id;
        s.selectedDocIds.clear();
        // The anchor belonged to the document selection just cleared; kept, it could serve as the
        // start of a later range.
        s.selectionAnchorId.reset();
    });
}

void DocumentListContent::toggleFolder(const std::string& folderId) {
    list_.window().state().updateSelection([&](auto& s) {
        // The same erase-or-insert toggle as for hosts, but on the window's state, so expansion is
        // shared with whatever else reads that state.
        if (!s.expandedFolders.erase(folderId)) s.expandedFolders.insert(folderId);
    });
}

}  // namespace kelvane
