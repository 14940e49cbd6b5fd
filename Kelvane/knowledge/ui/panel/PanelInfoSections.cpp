/*
 * Shows a document's record fields, its attributes or stored field values, and its table rows as
 * sections of the info panel. Each section works out from the window's state what it should show,
 * compares that with the `shown_` of its last build, and rebuilds its widgets only when the two
 * differ. Change signals lead into `follow()`, which the constructors also call once for the first
 * build. Table rows take a longer way: they are read on the panel's worker and put into the
 * window's panel state on the main executor, and that state is what the section draws.
 */
#include "Kelvane/knowledge/ui/panel/PanelInfoSections.h"

#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/ui/panel/DocumentPanel.h"
#include "Kelvane/knowledge/ui/panel/InfoPanelViewModel.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseViewModel.h"
#include "Kelvane/ui/HilfeKnopf.h"
#include "Kelvane/ui/HeldDown.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"
#include "KelvaneCore/receipts/Belegdaten.h"
#include "KelvaneCore/receipts/BelegdatenIndex.h"
#include "KelvaneCore/receipts/Belegfelder.h"
#include "KelvaneCore/services/Executors.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace kelvane {

namespace {

//! A heading on one line where the panel has the room, wrapped where it has not: at the panel's
//! least width a heading with its help button is wider than the column.
class Heading final : public QLabel {
public:
    using QLabel::QLabel;
    // A wrapped label asks for about half its line; a heading asks for all of it.
    QSize sizeHint() const override {
        // The width of the whole text on one line plus margins and one spare pixel: a text 100 px
        // wide without margins asks for 101. The height is then taken for that same width, so the
        // two belong together.
        const QMargins m = contentsMargins();
        const int width = fontMetrics().horizontalAdvance(text()) + m.left() + m.right() + 2 * margin() + 1;
        return {width, heightForWidth(width)};
    }
};

// Word wrap has to stay on: it lets the layout make the label narrower than its one-line size hint
// and break the text instead of cutting it off.
QLabel* heading(const QString& text, QWidget* parent) {
    auto* label = new Heading(text, parent);
    label->setWordWrap(true);
    QFont font = Style::font(11);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    Style::tint(label, Style::color(SemanticColor::secondaryLabel, label->palette()));
    return label;
}

// Empties a layout before a rebuild. The widgets belong to their parent widget, not to the layout,
// so deleting the items alone would leave them on screen. A nested layout is emptied first, as its
// widgets are not items of the outer one. `takeAt` hands over ownership, hence the `delete`.
void clear(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) Style::discard(w);
        if (QLayout* inner = item->layout()) clear(inner);
        delete item;
    }
}

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

// Searches the documents first, then the question-and-answer pairs, and returns a copy. Empty when
// the id is in neither, for example after the document has been removed.
std::optional<KBDocument> documentWithId(InfoPanelViewModel& panel, const std::string& id) {
    for (const auto& d : panel.window().scope().documents())
        if (d.id == id) return d;
    for (const auto& d : panel.window().scope().qaPairs())
        if (d.id == id) return d;
    return std::nullopt;
}

}  // namespace

// ---- Fields of the record ----

PanelFieldsSection::PanelFieldsSection(InfoPanelViewModel& panel, std::string docId, QWidget* parent)
    : QWidget(parent), panel_(panel), docId_(std::move(docId)) {
    setObjectName(QStringLiteral("kb-panel-fields"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(8);
    auto& window = panel_.window();
    // The window may have no record index; the section then follows only the documents and the
    // field table, and `record()` stays empty.
    if (BelegdatenIndex* index = window.belegIndex()) watches_.emplace_back(index->saetzeChanged, [this] { follow(); });
    watches_.emplace_back(window.scope().documents.changed, [this] { follow(); });
    connect(&window.state(), &KnowledgeBaseState::fieldTableChanged, this, &PanelFieldsSection::follow);
    follow();
}

PanelFieldsSection::~PanelFieldsSection() = default;

// Empty both without an index and when the index holds nothing for this document; callers need not
// tell the two apart.
std::optional<Belegdatensatz> PanelFieldsSection::record() const {
    const BelegdatenIndex* index = panel_.window().belegIndex();
    if (!index) return std::nullopt;
    const auto found = index->saetze().find(docId_);
    return found == index->saetze().end() ? std::nullopt : std::optional(found->second);
}

// Empty only when the document itself is gone, which hides the section. A document without a
// record still goes to `fieldsSection`, with `readFreely` and `outdated` left at their defaults,
// since both are judged from a record.
std::optional<inspector::FieldsSection> PanelFieldsSection::content() const {
    const auto document = documentWithId(panel_, docId_);
    if (!document) return std::nullopt;
    auto& window = panel_.window();
    inspector::FieldsInputs inputs;
    inputs.record = record();
    inputs.fieldSets = window.state().fieldTable().feldsaetze;
    if (inputs.record) {
        inputs.readFreely = Belegdaten::ohneTyp(*inputs.record, window.settings());
        inputs.outdated = Belegfelder::veraltet(*inputs.record, window.settings());
    }
    return inspector::fieldsSection(*document, inputs, window.settings());
}

// Reads the record anew at the click, because it may have changed or gone since the button was
// built. The proposal is only set as a request in the field table's state; nothing is created
// here.
void PanelFieldsSection::createType() {
    const auto satz = record();
    if (!satz) return;
    panel_.window().state().updateFieldTable(
        [&](auto& t) { t.belegTypAnlegen = KnowledgeBaseRecords::BelegTypVorschlag{*satz}; });
}

void PanelFieldsSection::follow() {
    const auto now = content();
    if (shown_ && *shown_ == now) return;
    // Must stay ahead of the assignment to `shown_` and of `clear`: a rebuild during a press would
    // take away the button being held. As `shown_` is still the old value, the postponed call
    // finds the difference again and builds.
    if (putOffWhileHeldDown(*this, *this, [this] { follow(); })) return;
    shown_ = now;
    clear(layout_);
    setVisible(now.has_value());
    if (!now) return;
    layout_->addWidget(Style::divider(this));
    auto* header = new QHBoxLayout;
    header->setSpacing(5);
    // Title, help, warning and empty text are source strings looked up for translation at run
    // time; the labels and values of the rows further down are shown as they come.
    header->addWidget(heading(tr(now->title.c_str()), this));
    header->addWidget(new HilfeKnopf(tr(now->help.c_str()), QStringLiteral("kb-panel-fields-help"), this));
    header->addStretch(1);
    if (now->createButton) {
        auto* create = new QToolButton(this);
        create->setAutoRaise(true);
        create->setIcon(Symbols::icon("plus.rectangle.on.folder", Style::color(SemanticColor::secondaryLabel), 13));
        Style::identifyIconOnly(create, QStringLiteral("kb-panel-fields-create"), tr(inspector::createTypeHelp));
        connect(create, &QToolButton::clicked, this, &PanelFieldsSection::createType);
        header->addWidget(create);
    }
    layout_->addLayout(header);
    if (now->warning) {
        auto* warning = new QWidget(this);
        warning->setObjectName(QStringLiteral("kb-panel-fields-warning"));
        auto* h = new QHBoxLayout(warning);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(4);
        const QColor orange = Style::color(SemanticColor::systemOrange);
        auto* symbol = new QLabel(warning);
        symbol->setPixmap(Symbols::pixmap("exclamationmark.triangle", orange, 11));
        // Aligned to the top so that the symbol stays beside the first line when the warning
        // wraps.
        h->addWidget(symbol, 0, Qt::AlignTop);
        auto* label = Style::label(tr(now->warning->c_str()), 11, SemanticColor::systemOrange, warning);
        h->addWidget(label, 1);
        layout_->addWidget(warning);
    }
    // The empty text takes the place of the rows, but a warning added above remains visible with
    // it.
    if (now->emptyText) {
        layout_->addWidget(Style::label(tr(now->emptyText->c_str()), 11, SemanticColor::tertiaryLabel, this));
        return;
    }
    auto* rows = new QWidget(this);
    rows->setObjectName(QStringLiteral("kb-panel-fields-rows"));
    auto* v = new QVBoxLayout(rows);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(5);
    for (const auto& row : now->rows) v->addWidget(infoRow(text(row.label), text(row.value), rows));
    layout_->addWidget(rows);
}

// ---- Attributes and the store's fields ----

PanelValuesSection::PanelValuesSection(InfoPanelViewModel& panel, std::string docId, Kind kind, QWidget* parent)
    : QWidget(parent), panel_(panel), docId_(std::move(docId)), kind_(kind) {
    setObjectName(kind_ == Kind::attributes ? QStringLiteral("kb-panel-attributes")
                                            : QStringLiteral("kb-panel-field-values"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(8);
    auto& scope = panel_.window().scope();
    // All three signals are watched whichever kind is shown; a change that does not concern this
    // kind ends at the comparison in `follow()`.
    for (Signal<>* signal : {&scope.documents.changed, &scope.fieldDefs.changed, &scope.fieldValuesByDoc.changed})
        watches_.emplace_back(*signal, [this] { follow(); });
    follow();
}

PanelValuesSection::~PanelValuesSection() = default;

std::vector<inspector::ValueRow> PanelValuesSection::rows() const {
    auto& scope = panel_.window().scope();
    if (kind_ == Kind::attributes) {
        const auto document = documentWithId(panel_, docId_);
        return document ? inspector::attributeRows(*document) : std::vector<inspector::ValueRow>{};
    }
    const auto& byDoc = scope.fieldValuesByDoc();
    const auto found = byDoc.find(docId_);
    // A document without stored values is passed on as an empty map, so the field definitions are
    // still evaluated for it.
    return inspector::fieldValueRows(scope.fieldDefs(),
                                     found == byDoc.end() ? std::map<std::string, std::string>{} : found->second);
}

void PanelValuesSection::follow() {
    const auto now = rows();
    // An empty list is a result too: the first call finds `shown_` unset and goes on to hide the
    // section, while a second call with an empty list returns here.
    if (shown_ && *shown_ == now) return;
    if (putOffWhileHeldDown(*this, *this, [this] { follow(); })) return;
    shown_ = now;
    clear(layout_);
    setVisible(!now.empty());
    if (now.empty()) return;
    layout_->addWidget(Style::divider(this));
    if (kind_ == Kind::attributes) {
        auto* header = new QHBoxLayout;
        header->setSpacing(5);
        header->addWidget(heading(tr("Automatic attributes (AI)"), this));
        header->addWidget(
            new HilfeKnopf(tr(inspector::attributesHelp), QStringLiteral("kb-panel-attributes-help"), this));
        header->addStretch(1);
        layout_->addLayout(header);
    } else {
        layout_->addWidget(heading(tr("Fields"), this));
    }
    auto* list = new QWidget(this);
    list->setObjectName(QStringLiteral("kb-panel-value-rows"));
    auto* v = new QVBoxLayout(list);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(kind_ == Kind::attributes ? 5 : 4);
    for (const auto& row : now) v->addWidget(infoRow(text(row.label), text(row.value), list));
    layout_->addWidget(list);
}

// ---- Table rows ----

PanelRowsSection::PanelRowsSection(InfoPanelViewModel& panel, std::string docId, ReadRows read, QWidget* parent)
    : QWidget(parent), panel_(panel), docId_(std::move(docId)), read_(std::move(read)) {
    setObjectName(QStringLiteral("kb-panel-rows"));
    // The default reader keeps a reference to the store, and `load()` runs it on the worker. The
    // store therefore has to outlive a running job, and a reader passed in must not touch widgets.
    if (!read_) read_ = [&store = panel_.window().manager().store()](const std::string& id) { return store.rows(id); };
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(3);
    auto* spacer = new QWidget(this);
    spacer->setObjectName(QStringLiteral("kb-panel-rows-anchor"));
    spacer->setFixedSize(0, 0);
    v->addWidget(spacer);
    body_ = new QWidget(this);
    bodyLayout_ = new QVBoxLayout(body_);
    bodyLayout_->setContentsMargins(0, 0, 0, 0);
    bodyLayout_->setSpacing(3);
    v->addWidget(body_);
    // Connected before `load()`, since the rows that are read come back only through this signal.
    // The `follow()` below first draws whatever rows the state already holds.
    connect(&panel_.window().state(), &KnowledgeBaseState::panelChanged, this, &PanelRowsSection::follow);
    follow();
    load();
}

// The flag is shared with the jobs from `load()` and so outlives the section; an answer arriving
// later sees false and leaves the panel alone.
PanelRowsSection::~PanelRowsSection() {
    *alive_ = false;
}

inspector::RowsGrid PanelRowsSection::grid() const {
    return inspector::rowsGrid(panel_.window().state().panel().panelRows);
}

// Reads the rows without blocking the interface. The jobs capture copies and shared flags instead
// of `this`, because the section may be destroyed before the answer arrives.
void PanelRowsSection::load() {
    ++*running_;
    panel_.worker().post([read = read_, id = docId_, &panel = panel_, alive = alive_, running = running_] {
        std::vector<KBDocumentRow> rows;
        try {
            rows = read(id);
        } catch (const std::exception&) {
            rows.clear();  // shown like a document without rows
        }
        MainExecutor::shared().post([&panel, id, rows = std::move(rows), alive, running]() mutable {
            // Counted down before the early returns, so that a dropped answer does not leave the
            // count too high.
            --*running;
            // Has to come before `panel` is used, which is held by reference only.
            if (!*alive) return;
            // A late answer for a document the panel no longer shows is dropped.
            const auto shown = panel.panelDocument();
            if (!shown || shown->id != id) return;
            panel.window().state().updatePanel([&](auto& p) { p.panelRows = std::move(rows); });
        });
    });
}

void PanelRowsSection::follow() {
    const auto now = grid();
    if (shown_ && *shown_ == now) return;
    if (putOffWhileHeldDown(*this, *this, [this] { follow(); })) return;
    shown_ = now;
    clear(bodyLayout_);
    body_->setVisible(!now.cells.empty());
    if (now.cells.empty()) return;
    bodyLayout_->addWidget(Style::divider(body_));
    bodyLayout_->addWidget(heading(tr("Rows"), body_));
    auto* scroll = new QScrollArea(body_);
    scroll->setObjectName(QStringLiteral("kb-panel-rows-scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* table = new QWidget(scroll);
    table->setObjectName(QStringLiteral("kb-panel-rows-grid"));
    auto* g = new QGridLayout(table);
    g->setContentsMargins(0, 0, 0, 0);
    g->setHorizontalSpacing(10);
    g->setVerticalSpacing(3);
    for (std::size_t c = 0; c < now.columns.size(); ++c) {
        // The last heading is always "Check", above the status cells. With three columns, index 2
        // gets it, and a row with two cells puts its status at index 2 as well.
        const bool last = c + 1 == now.columns.size();
        auto* head =
            Style::label(last ? tr("Check") : text(now.columns[c]), 10, SemanticColor::secondaryLabel, table, false);
        QFont font = head->font();
        font.setWeight(QFont::DemiBold);
        head->setFont(font);
        g->addWidget(head, 0, static_cast<int>(c), Qt::AlignLeft);
    }
    for (std::size_t r = 0; r < now.cells.size(); ++r) {
        // Grid row 0 holds the headings, so data row 0 goes into grid row 1.
        const int row = static_cast<int>(r) + 1;
        for (std::size_t c = 0; c < now.cells[r].size(); ++c) {
            auto* cell = Style::label(text(now.cells[r][c]), 11, SemanticColor::label, table, false);
            // Without this the label would guess the format, and a cell whose text looks like
            // markup would be rendered instead of shown literally.
            cell->setTextFormat(Qt::PlainText);
            g->addWidget(cell, row, static_cast<int>(c), Qt::AlignLeft);
        }
        const auto& status = now.status[r];
        QString shown = text(status.text);
        if (status.warning) {
            // Relies on grid row `r` coming from `panelRows[r]`: `rowsGrid` has to keep the order
            // and number of the rows. The computed field is named here if there is one; otherwise
            // the warning stays general.
            const auto& source = panel_.window().state().panel().panelRows[r];
            shown =
                source.computedField ? tr("⚠︎ %1 computed").arg(text(*source.computedField)) : tr("⚠︎ check");
        }
        auto* cell = Style::label(
            shown, 11, status.warning ? SemanticColor::systemOrange : SemanticColor::secondaryLabel, table, false);
        cell->setObjectName(QStringLiteral("kb-panel-rows-status"));
        g->addWidget(cell, row, static_cast<int>(now.cells[r].size()), Qt::AlignLeft);
    }
    // Stretches the empty column after the last one, index 3 for three columns, so that spare
    // width gathers on the right and the columns stay close together.
    g->setColumnStretch(static_cast<int>(now.columns.size()), 1);
    scroll->setWidget(table);
    // Vertical scrolling is off, so the area must be as tall as the table. The height of the
    // horizontal bar is added even while it is hidden; otherwise it would cover the last row on
    // appearing.
    scroll->setFixedHeight(table->sizeHint().height() + scroll->horizontalScrollBar()->sizeHint().height());
    bodyLayout_->addWidget(scroll);
}

}  // namespace kelvane
