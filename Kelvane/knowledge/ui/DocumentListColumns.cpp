#include "Kelvane/knowledge/ui/DocumentListColumns.h"

#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/ProjectFolderWatcher.h"
#include "Kelvane/knowledge/browser/DocumentListRules.h"
#include "Kelvane/knowledge/browser/FieldColumns.h"
#include "Kelvane/knowledge/ui/BrowserLayouts.h"
#include "Kelvane/knowledge/ui/DocumentIcons.h"
#include "Kelvane/knowledge/ui/DocumentListModel.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseViewModel.h"
#include "KelvaneCore/views/HexColor.h"
#include "Kelvane/ui/ShownName.h"

#include <QCoreApplication>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <QMimeDatabase>

namespace kelvane {

using KBBrowser::ListColumn;
using KBBrowser::SortKey;

namespace {

constexpr double cellSpacer = 9;
constexpr double menuSpacer = 22;
// A row's end holds nothing over the width of the column menu's spacer and the row's margin:
// the buttons' room starts there.
constexpr double emptyRowEnd = menuSpacer + 8;
constexpr std::size_t chipsShown = 3;
const QString dash = QStringLiteral("\u2013");

DocumentListColumns::RowCell spacer(double width) {
    DocumentListColumns::RowCell cell;
    cell.width = width;
    return cell;
}

DocumentListColumns::RowCell textCell(QString text) {
    DocumentListColumns::RowCell cell;
    cell.kind = DocumentListColumns::RowCell::Kind::text;
    cell.text = std::move(text);
    return cell;
}

//! A date, with its digits where the whole date does not fit.
DocumentListColumns::RowCell dateCell(Date date) {
    auto cell = textCell(DocumentListColumns::dateText(date));
    cell.shortText = DocumentListColumns::shortDateText(date);
    return cell;
}

QString orDash(const std::optional<std::string>& text) {
    return text ? QString::fromStdString(*text) : dash;
}

}  // namespace

DocumentListColumns::DocumentListColumns(DocumentListModel& list, QObject* parent) : QObject(parent), list_(list) {}

KnowledgeBaseViewModel& DocumentListColumns::window() const {
    return list_.window();
}

bool DocumentListColumns::allStores() const {
    return window().projectId() == KnowledgeBaseViewModel::allProjectsID;
}

std::vector<ListColumn> DocumentListColumns::listColumns() const {
    return KBBrowser::listColumns(window().listColumnsRaw(), allStores());
}

std::vector<ListColumn> DocumentListColumns::selectableListColumns() const {
    return KBBrowser::selectableListColumns(allStores());
}

std::vector<BelegBlatt::Spalte> DocumentListColumns::belegColumns() const {
    return hooks_.belegColumns ? hooks_.belegColumns() : std::vector<BelegBlatt::Spalte>{};
}

std::vector<BelegBlatt::Spalte> DocumentListColumns::shownBelegColumns() const {
    auto fields = belegColumns();
    fields.resize(std::min(fields.size(), fit().fields));
    return fields;
}

void DocumentListColumns::storeListColumns(const std::vector<ListColumn>& columns, std::optional<bool> versionsOff) {
    window().setListColumnsRaw(KBBrowser::storedListColumns(columns, versionsOff, window().listColumnsRaw()));
    Q_EMIT changed();
}

void DocumentListColumns::toggleListColumn(ListColumn column) {
    window().setListColumnsRaw(KBBrowser::toggledListColumns(window().listColumnsRaw(), column, allStores()));
    Q_EMIT changed();
}

void DocumentListColumns::moveListColumn(ListColumn dragged, ListColumn target) {
    auto moved = KBBrowser::movedListColumns(window().listColumnsRaw(), dragged, target, allStores());
    if (!moved) return;
    window().setListColumnsRaw(*moved);
    Q_EMIT changed();
}

void DocumentListColumns::headerSortToggle(SortKey key) {
    auto& w = window();
    w.setSortBelegKey("");
    const auto next = KBBrowser::headerSortToggle({w.sortKeyRaw(), w.sortAscending()}, key);
    if (next.keyRaw != w.sortKeyRaw()) w.setSortKeyRaw(next.keyRaw);
    w.setSortAscending(next.ascending);
    Q_EMIT changed();
}

SortKey DocumentListColumns::currentSortKey() const {
    return KBBrowser::sortKeyFromRaw(window().sortKeyRaw()).value_or(SortKey::dateAdded);
}

QString DocumentListColumns::title(ListColumn column) {
    return QCoreApplication::translate("DocumentListColumns", KBBrowser::listColumnTitle(column));
}

QString DocumentListColumns::label(SortKey key) {
    return QCoreApplication::translate("DocumentListColumns", KBBrowser::sortKeyLabel(key));
}

namespace {

//! The widths of the shown cells: the list columns left in view, then the first `fields`
//! field columns.
std::vector<double> shownCells(const std::vector<double>& cells, const std::vector<bool>& shown, std::size_t fields) {
    std::vector<double> out;
    for (std::size_t i = 0; i < cells.size(); ++i)
        if (i < shown.size() ? shown[i] : i - shown.size() < fields) out.push_back(cells[i]);
    return out;
}

}  // namespace

DocumentListColumns::Fit DocumentListColumns::fit() const {
    auto& layout = ListColumnLayout::shared();
    const auto columns = listColumns();
    const auto fieldColumns = belegColumns();
    Fit stored;
    stored.name = layout.nameWidth();
    for (const ListColumn column : columns) stored.cells.push_back(layout.width(column));
    for (const auto& spalte : fieldColumns) stored.cells.push_back(KBBrowser::belegBreite(spalte, layout.widths()));
    stored.shown.assign(columns.size(), true);
    stored.fields = stored.cells.size() - columns.size();
    if (available_ <= 0) return stored;
    // A width the user left by a drag is drawn as it is: only the widths no drag has set give
    // way, and a column with a width of its own stays in view; the list scrolls sideways
    // where those alone are wider than it.
    const auto& entries = layout.widths();
    const bool nameOwn = entries.count(ListColumnLayout::nameKey) > 0;
    std::vector<bool> own;
    for (const ListColumn column : columns) own.push_back(entries.count(std::string(KBBrowser::rawValue(column))) > 0);
    for (const auto& spalte : fieldColumns) own.push_back(entries.count(KBBrowser::belegWidthKey(spalte)) > 0);
    const bool anyOwn = nameOwn || std::find(own.begin(), own.end(), true) != own.end();

    // What a column's content needs, where the rows measured it.
    const auto measured = [&](std::size_t i) -> const ContentWidth* {
        if (i < columns.size()) {
            const auto found = content_.find(columns[i]);
            return found == content_.end() ? nullptr : &found->second;
        }
        const auto found = fieldContent_.find(fieldColumns[i - columns.size()].id);
        return found == fieldContent_.end() ? nullptr : &found->second;
    };
    // The least width of each column at each step: its content whole (never under the least
    // width a drag leaves), then its content short under its whole title, then its content
    // and title short, then at its shortest. Unmeasured columns stop at that least width.
    enum class Step { whole, titled, shortForm, tightest };
    const auto floorOf = [&](std::size_t i, Step step) {
        double least = ListColumnLayout::minimumWidth;
        if (const ContentWidth* need = measured(i)) {
            // A field's value has no short form: it is cut only where nothing else is left.
            if (step == Step::whole || (i >= columns.size() && step != Step::tightest))
                least = std::max(least, need->whole);
            if (i < columns.size()) {
                if (step == Step::titled) least = need->titled > 0 ? std::max(need->titled, need->least) : need->least;
                if (step == Step::shortForm) least = need->least;
                if (step == Step::tightest)
                    least = need->tightest > 0 ? std::min(need->tightest, need->least) : need->least;
            }
        }
        return own[i] ? stored.cells[i] : std::min(stored.cells[i], std::ceil(least));
    };
    const auto takesPart = [](const Fit& f, std::size_t i) {
        return i < f.shown.size() ? f.shown[i] : i - f.shown.size() < f.fields;
    };
    const auto over = [&](const Fit& f) {
        return KBBrowser::listRowTotalWidth(f.name,
                                            KBBrowser::listCellsBlockWidth(shownCells(f.cells, f.shown, f.fields))) +
               (f.actionsRoom ? extraActionsWidth() : 0) - available_;
    };
    const auto nameTo = [&](Fit& f, double least) {
        if (nameOwn) return;
        const double excess = over(f);
        if (excess > 0) f.name -= std::clamp(f.name - std::min(f.name, least), 0.0, excess);
    };
    const auto empty = [&](std::size_t i) {
        const ContentWidth* need = i < columns.size() ? measured(i) : nullptr;
        return need && need->empty;
    };
    // Every shown column alike, by what it has above its least width.
    const auto columnsTo = [&](Fit& f, Step step) {
        const double excess = over(f);
        if (excess <= 0) return;
        double room = 0;
        for (std::size_t i = 0; i < f.cells.size(); ++i)
            if (takesPart(f, i)) room += std::max(0.0, f.cells[i] - floorOf(i, step));
        if (room <= 0) return;
        const double share = std::min(1.0, excess / room);
        // Whole pixels, as the header lays its titles out.
        for (std::size_t i = 0; i < f.cells.size(); ++i)
            if (takesPart(f, i) && !own[i])
                f.cells[i] = std::floor(f.cells[i] - std::max(0.0, f.cells[i] - floorOf(i, step)) * share);
    };
    // The name gives way first down to `nameFirst`, then the columns as far as `last`, then the
    // name down to `nameFloor`.
    const auto fitted = [&](const std::vector<bool>& shown, std::size_t fields, bool actionsRoom, double nameFirst,
                            double nameFloor, Step last = Step::tightest) {
        Fit f = stored;
        f.shown = shown;
        f.fields = fields;
        f.actionsRoom = actionsRoom;
        nameTo(f, nameFirst);
        columnsTo(f, Step::whole);
        if (last != Step::whole) columnsTo(f, Step::titled);
        if (last != Step::whole && last != Step::titled) columnsTo(f, Step::shortForm);
        nameTo(f, nameFloor);
        if (last == Step::tightest) {
            columnsTo(f, Step::tightest);
            nameTo(f, nameTightest);
        }
        return f;
    };
    // The list columns that may leave the view, in the order they leave: those that show
    // nothing but dashes, from the right, then the others from the right, all but the one the
    // list is sorted by and, without field columns, the first.
    std::vector<std::size_t> leaving;
    for (std::size_t i = columns.size(); i-- > 0;)
        if (empty(i) && !own[i]) leaving.push_back(i);
    const std::size_t empties = leaving.size();
    std::optional<std::size_t> sorted;
    if (window().sortBelegKey().empty())
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (KBBrowser::columnSortKey(columns[i]) == currentSortKey()) sorted = i;
    // Beside a field column the first list column may leave too.
    const std::size_t staying = fieldColumns.empty() ? 1 : 0;
    for (std::size_t i = columns.size(); i-- > staying;)
        if (!empty(i) && i != sorted && !own[i]) leaving.push_back(i);
    // Where the stored widths fit, what the row leaves at its end goes to the name, as far as
    // the names need it; at every width, what the other columns hold beyond their content
    // whole goes to it too: a name is cut only where no column can give way any more.
    const bool storedFits = over(stored) <= 0;
    const auto roomy = [&](Fit f) {
        if (nameOwn) return f;
        if (storedFits && nameNeed_ > f.name) f.name += std::floor(std::min(nameNeed_ - f.name, -over(f)));
        const double lacking = nameNeed_ - f.name;
        if (lacking <= 0) return f;
        double room = 0;
        for (std::size_t i = 0; i < f.cells.size(); ++i)
            if (takesPart(f, i) && measured(i)) room += std::max(0.0, f.cells[i] - floorOf(i, Step::whole));
        if (room <= 0) return f;
        const double share = std::min(1.0, lacking / room);
        for (std::size_t i = 0; i < f.cells.size(); ++i) {
            if (!takesPart(f, i) || !measured(i)) continue;
            const double given = std::floor(std::max(0.0, f.cells[i] - floorOf(i, Step::whole)) * share);
            f.cells[i] -= given;
            f.name += given;
        }
        return f;
    };
    // Tries the fit with the first `from` leaving columns out of view, then with one more out
    // at a time, up to `upTo`.
    std::vector<bool> shown;
    const auto attempt = [&](std::size_t fields, double nameFirst, double nameFloor, std::size_t from,
                             std::size_t upTo) -> std::optional<Fit> {
        shown = stored.shown;
        for (std::size_t i = 0; i < from; ++i) shown[leaving[i]] = false;
        for (std::size_t dropped = from;; ++dropped) {
            // Whole cells come before the room for a hovered row's buttons, and so do whole
            // titles; that room comes before short titles. A title is cut only where no other
            // column can leave the view any more: a column either shows with its title or not.
            // Beside widths of the columns' own the list scrolls sideways before that.
            const bool noneLeaves = dropped == leaving.size();
            for (const Step last : {Step::whole, Step::titled, Step::shortForm}) {
                if (last == Step::shortForm && (!noneLeaves || anyOwn)) continue;
                for (const bool room : {true, false}) {
                    const Fit f = fitted(shown, fields, room, nameFirst, nameFloor, last);
                    if (over(f) <= 0) return roomy(f);
                }
            }
            if (dropped == upTo) return std::nullopt;
            shown[leaving[dropped]] = false;
        }
    };
    // Columns leave the view before the name is cut shorter than its names need, up to
    // `nameRoomy`: the field columns from the right, the first of them staying, then the list
    // columns. Where the name cannot have that even so, those columns stay out of view (a
    // narrower list never shows more of them) and the name gives way to `nameLeast`.
    const double roomyName =
        std::clamp(std::min(compactNameNeed_, nameRoomy), nameGivesWayTo, std::max(stored.name, nameGivesWayTo));
    const std::size_t fields = stored.fields;
    // Field columns leave from the right up to the last one with a width of its own.
    std::size_t kept = std::min<std::size_t>(fields, 1);
    for (std::size_t n = 0; n < fields; ++n)
        if (own[columns.size() + n]) kept = n + 1;
    for (std::size_t n = fields; n > kept; --n)
        if (auto f = attempt(n, roomyName, roomyName, 0, empties)) return *f;
    if (auto f = attempt(kept, roomyName, roomyName, 0, leaving.size())) return *f;
    if (auto f = attempt(kept, nameGivesWayTo, nameLeast, leaving.size(), leaving.size())) return *f;
    // Too narrow for the columns left even so: kinds and paths keep only a few letters and the
    // name gives way to `nameTightest`. What still does not fit scrolls sideways by what this
    // tightest fit lacks, so that a narrower list never gets a wider row. Beside widths of the
    // columns' own, which scroll sideways anyway, titles stay whole.
    return fitted(shown, kept, false, nameGivesWayTo, nameLeast, anyOwn ? Step::titled : Step::tightest);
}

void DocumentListColumns::setAvailableWidth(double width) {
    if (width == available_) return;
    const Fit before = fit();
    available_ = width;
    if (!(fit() == before)) Q_EMIT changed();
}

void DocumentListColumns::setContentWidths(std::map<ListColumn, ContentWidth> widths) {
    if (widths == content_) return;
    const Fit before = fit();
    content_ = std::move(widths);
    if (!(fit() == before)) Q_EMIT changed();
}

void DocumentListColumns::setFieldContentWidths(std::map<std::string, ContentWidth> widths) {
    if (widths == fieldContent_) return;
    const Fit before = fit();
    fieldContent_ = std::move(widths);
    if (!(fit() == before)) Q_EMIT changed();
}

std::vector<ListColumn> DocumentListColumns::shownListColumns() const {
    const auto columns = listColumns();
    const Fit shown = fit();
    std::vector<ListColumn> out;
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (shown.shown[i]) out.push_back(columns[i]);
    return out;
}

std::vector<QString> DocumentListColumns::titlesWithoutRoom() const {
    const auto columns = listColumns();
    const auto fields = belegColumns();
    const Fit shown = fit();
    std::vector<QString> out;
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (!shown.shown[i]) out.push_back(title(columns[i]));
    for (std::size_t i = shown.fields; i < fields.size(); ++i) out.push_back(QString::fromStdString(fields[i].titel));
    return out;
}

bool DocumentListColumns::keepsActionsRoom() const {
    return fit().actionsRoom;
}

void DocumentListColumns::setNameNeed(double width, double compact) {
    compact = compact > 0 ? std::min(compact, width) : width;
    if (width == nameNeed_ && compact == compactNameNeed_) return;
    const Fit before = fit();
    nameNeed_ = width;
    compactNameNeed_ = compact;
    if (!(fit() == before)) Q_EMIT changed();
}

void DocumentListColumns::setActionsWidth(double width) {
    if (width == actions_) return;
    actions_ = width;
    Q_EMIT changed();
}

double DocumentListColumns::nameWidth() const {
    return fit().name;
}

double DocumentListColumns::width(ListColumn column) const {
    const auto columns = listColumns();
    const auto at = std::find(columns.begin(), columns.end(), column);
    if (at == columns.end()) return ListColumnLayout::shared().width(column);
    return fit().cells[static_cast<std::size_t>(at - columns.begin())];
}

double DocumentListColumns::width(const BelegBlatt::Spalte& spalte) const {
    const auto fields = belegColumns();
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (fields[i].id == spalte.id) return fit().cells[listColumns().size() + i];
    return KBBrowser::belegBreite(spalte, ListColumnLayout::shared().widths());
}

void DocumentListColumns::dragName(double translation) {
    auto& layout = ListColumnLayout::shared();
    if (!layout.dragStartWidth) layout.dragStartWidth = nameWidth();
    layout.dragName(translation);
}

void DocumentListColumns::dragColumn(ListColumn column, double translation) {
    auto& layout = ListColumnLayout::shared();
    if (!layout.dragStartWidth) layout.dragStartWidth = width(column);
    layout.dragColumn(column, translation);
}

void DocumentListColumns::dragField(const BelegBlatt::Spalte& spalte, double translation) {
    auto& layout = ListColumnLayout::shared();
    if (!layout.dragStartWidth) layout.dragStartWidth = width(spalte);
    layout.dragField(spalte, translation);
}

void DocumentListColumns::dragEnded() {
    ListColumnLayout::shared().dragEnded();
    Q_EMIT changed();
}

double DocumentListColumns::listCellsBlockWidth() const {
    const Fit shown = fit();
    return KBBrowser::listCellsBlockWidth(shownCells(shown.cells, shown.shown, shown.fields));
}

double DocumentListColumns::listRowTotalWidth() const {
    const Fit shown = fit();
    return KBBrowser::listRowTotalWidth(
               shown.name, KBBrowser::listCellsBlockWidth(shownCells(shown.cells, shown.shown, shown.fields))) +
           (shown.actionsRoom ? extraActionsWidth() : 0);
}

double DocumentListColumns::extraActionsWidth() const {
    return std::max(0.0, actions_ - emptyRowEnd);
}

std::vector<DocumentListColumns::RowCell> DocumentListColumns::cells(const std::function<RowCell(ListColumn)>& listCell,
                                                                     bool folder) const {
    const Fit shown = fit();
    std::size_t at = 0;
    std::vector<RowCell> out;
    out.push_back(spacer(cellSpacer));
    for (const ListColumn column : listColumns()) {
        if (!shown.shown[at]) {
            ++at;
            continue;
        }
        RowCell cell = listCell(column);
        cell.column = column;
        cell.width = shown.cells[at++];
        cell.alignment = KBBrowser::columnAlignment(column);
        out.push_back(std::move(cell));
        out.push_back(spacer(cellSpacer));
    }
    const auto fields = belegColumns();
    for (std::size_t i = 0; i < std::min(fields.size(), shown.fields); ++i) {
        const auto& spalte = fields[i];
        RowCell cell;
        // A folder has no field values but keeps the columns' places.
        cell.kind = folder ? RowCell::Kind::blank : RowCell::Kind::field;
        cell.field = spalte;
        cell.width = shown.cells[at++];
        cell.alignment = spalte.numerisch ? KBBrowser::ColumnAlignment::trailing : KBBrowser::ColumnAlignment::leading;
        out.push_back(std::move(cell));
        out.push_back(spacer(cellSpacer));
    }
    out.push_back(spacer(menuSpacer));
    return out;
}

std::vector<DocumentListColumns::RowCell> DocumentListColumns::rowCells(const KBDocument& document) const {
    auto out = cells([&](ListColumn column) { return listCell(column, document); }, false);
    for (auto& cell : out) {
        if (cell.kind != RowCell::Kind::field || !cell.field) continue;
        cell.text = fieldText(*cell.field, document);
        const bool none = cell.text == dash;
        cell.tone = none ? RowCell::Tone::secondary : RowCell::Tone::primary;
        cell.tooltip = none ? QString() : cell.text;
    }
    return out;
}

QString DocumentListColumns::fieldText(const BelegBlatt::Spalte& spalte, const KBDocument& document) const {
    const auto& wert = list_.hooks().belegWert;
    const auto value = wert ? wert(spalte, document) : std::nullopt;
    const QString shown = value ? QString::fromStdString(KBBrowser::belegAnzeige(*value, spalte.numerisch,
                                                                                 KBBrowser::istBetragSpalte(spalte)))
                                : QString();
    return shown.isEmpty() ? dash : shown;
}

std::vector<DocumentListColumns::RowCell> DocumentListColumns::rowCells(const KBFolder& folder) const {
    return cells([&](ListColumn column) { return listCell(column, folder); }, true);
}

DocumentListColumns::RowCell DocumentListColumns::listCell(ListColumn column, const KBDocument& d) const {
    switch (column) {
        case ListColumn::added: return dateCell(d.addedAt);
        case ListColumn::size:
            return textCell(
                QString::fromStdString(KnowledgeBaseViewModel::sizeFormatter(static_cast<std::uint64_t>(d.byteSize))));
        case ListColumn::kind: return textCell(panelKindLabel(d));
        case ListColumn::created:
        case ListColumn::modified: {
            const auto dates = FileDateCache::shared().dates(d);
            const auto date = column == ListColumn::created ? dates.created : dates.modified;
            return date ? dateCell(*date) : textCell(dash);
        }
        case ListColumn::tags: {
            const auto& tagsByDoc = window().scope().tagsByDoc();
            const auto found = tagsByDoc.find(d.id);
            if (found == tagsByDoc.end() || found->second.empty()) return textCell(dash);
            RowCell cell;
            cell.kind = RowCell::Kind::tags;
            const auto& tags = found->second;
            cell.chips.assign(tags.begin(),
                              tags.begin() + static_cast<std::ptrdiff_t>(std::min(tags.size(), chipsShown)));
            if (tags.size() > chipsShown) cell.more = QStringLiteral("+%1").arg(tags.size() - chipsShown);
            return cell;
        }
        case ListColumn::project: return textCell(orDash(projectName(d)));
        case ListColumn::subfolder: {
            const auto path = subfolderPath(d);
            RowCell cell = textCell(orDash(path));
            cell.elideStart = true;
            if (path) cell.tooltip = QString::fromStdString(*path);
            return cell;
        }
        case ListColumn::chunks: {
            if (d.chunkCount >= 1) return textCell(QString::number(d.chunkCount));
            RowCell cell = textCell(tr("\u2013"));
            cell.tone = RowCell::Tone::orange;
            return cell;
        }
        case ListColumn::deadline:
        case ListColumn::versions: break;  // never listed
    }
    return textCell(dash);
}

DocumentListColumns::RowCell DocumentListColumns::listCell(ListColumn column, const KBFolder& folder) const {
    switch (column) {
        case ListColumn::added:
        case ListColumn::created: return dateCell(folder.createdAt);
        case ListColumn::kind: return textCell(tr("Folder"));
        case ListColumn::tags: {
            RowCell cell;
            cell.kind = RowCell::Kind::tags;
            for (const auto& tag : window().manager().tags()) {
                if (cell.chips.size() == chipsShown) break;
                if (std::find(folder.tagIds.begin(), folder.tagIds.end(), tag.id) != folder.tagIds.end())
                    cell.chips.push_back(tag);
            }
            if (cell.chips.empty()) return textCell(dash);
            return cell;
        }
        case ListColumn::project: {
            for (const auto& project : window().manager().projects())
                if (project.id == folder.projectId)
                    return textCell(shownName(project.name, givenname::NameKind::store));
            return textCell(dash);
        }
        default: return textCell(dash);
    }
}

QString DocumentListColumns::panelKindLabel(const KBDocument& document) {
    if (document.sourceType == KBSourceType::qa)
        return QCoreApplication::translate("DocumentListColumns", "Question & answer pair");
    const auto dot = document.filename.rfind('.');
    const std::string ext = dot == std::string::npos ? std::string() : document.filename.substr(dot + 1);
    if (!ext.empty()) {
        // A large list asks for the same few extensions thousands of times: the type database
        // is asked once per extension and language.
        static std::mutex guard;
        static std::map<std::pair<std::string, QString>, QString> comments;
        const auto key = std::make_pair(ext, QLocale().name());
        std::optional<QString> comment;
        {
            std::lock_guard lock(guard);
            if (auto found = comments.find(key); found != comments.end()) comment = found->second;
        }
        if (!comment) {
            static const QMimeDatabase mimes;
            const QMimeType type = mimes.mimeTypeForFile(QStringLiteral("x.") + QString::fromStdString(ext),
                                                         QMimeDatabase::MatchExtension);
            comment = type.isValid() && !type.isDefault() ? type.comment() : QString();
            std::lock_guard lock(guard);
            comments.emplace(key, *comment);
        }
        if (!comment->isEmpty()) return *comment;
    }
    return QCoreApplication::translate("DocumentListColumns", "Document");
}

DocumentListColumns::ChipColors DocumentListColumns::tagChip(const KBTag& tag) {
    QColor color(128, 128, 128);
    if (tag.colorHex)
        if (auto parsed = colorFromHex(*tag.colorHex))
            color = QColor::fromRgbF(parsed->red, parsed->green, parsed->blue);
    QColor fill = color;
    fill.setAlphaF(0.16);
    return {color, fill};
}

QString DocumentListColumns::dateText(Date date) {
    return QString::fromStdString(KBBrowser::skeletonDate(date, "dMMMy"));
}

QString DocumentListColumns::shortDateText(Date date) {
    return QString::fromStdString(KBBrowser::skeletonDate(date, "yyMMdd"));
}

std::optional<std::string> DocumentListColumns::projectName(const KBDocument& document) const {
    return KBBrowser::projectName(document, window().manager().projects());
}

std::optional<std::string> DocumentListColumns::subfolderPath(const KBDocument& document) const {
    if (!document.sourcePath) return std::nullopt;
    return KBBrowser::subfolderPath(document, window().manager().projectFolders().folderURL(document.projectId));
}

}  // namespace kelvane
