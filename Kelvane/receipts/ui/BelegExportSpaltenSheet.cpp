/*
 * Builds the dialog for choosing export columns and keeps it in line with the view-model it owns.
 * Controls and grid cells write to the view-model, whose `changed` signal runs `follow()`, and
 * that reads the state back into the widgets. A click on a cell, a group button or a footer button
 * thus takes one path. The constructor has to create the grids, the checkbox, the counter and the
 * export button before its closing `follow()`, which touches them all. Closing after an export
 * comes through `closeRequested`.
 */
#include "Kelvane/receipts/ui/BelegExportSpaltenSheet.h"

#include "Kelvane/ui/ResizableDialog.h"
#include "Kelvane/ui/Style.h"

#include <QAbstractListModel>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvane {

namespace {

// Push buttons in a dialog are auto-default unless told otherwise and would take the Return key
// when focused. Turning that off leaves Return to Export.
QPushButton* small(const QString& titel, const QString& id, QWidget* parent) {
    auto* button = new QPushButton(titel, parent);
    button->setObjectName(id);
    button->setAutoDefault(false);
    button->setFont(Style::font(11));
    return button;
}

// The columns of one grid; the check state is the view-model's choice.
class ColumnList final : public QAbstractListModel {
public:
    ColumnList(BelegExportSpaltenViewModel& model, std::vector<BelegBlatt::Spalte> spalten, QObject* parent)
        : QAbstractListModel(parent), model_(model), spalten_(std::move(spalten)) {}
    // The list is flat: asked for the children of a row, it answers 0.
    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(spalten_.size());
    }
    // The check state is asked of the view-model on each call and not cached here, so a
    // `dataChanged` is enough to bring a cell up to date.
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= static_cast<int>(spalten_.size())) return {};
        const auto& spalte = spalten_[static_cast<std::size_t>(index.row())];
        switch (role) {
            case Qt::DisplayRole:
            // The cell may elide the title, so the tooltip carries it in full.
            case Qt::ToolTipRole: return QString::fromStdString(spalte.titel);
            case Qt::CheckStateRole: return model_.istGewaehlt(spalte.id) ? Qt::Checked : Qt::Unchecked;
            case Style::AccessibilityIdRole: return QString::fromStdString(spalte.id);
            default: return {};
        }
    }
    // Not user-checkable: a click anywhere on the cell toggles it (the view's clicked).
    Qt::ItemFlags flags(const QModelIndex&) const override { return Qt::ItemIsEnabled; }
    // Writes the opposite of the current choice and sends no `dataChanged` itself. `setGewaehlt()`
    // emits `changed`, and the sheet's `follow()` then refreshes its grids, so a column id that
    // stands in two of them changes in both.
    void toggle(const QModelIndex& index) {
        if (!index.isValid()) return;
        const auto& spalte = spalten_[static_cast<std::size_t>(index.row())];
        model_.setGewaehlt(spalte.id, !model_.istGewaehlt(spalte.id));
    }
    // Names the check state alone because titles stay as they were at construction. With 5 columns
    // the range is rows 0 to 4; an empty list has no first or last index, hence the guard.
    void refresh() {
        if (!spalten_.empty()) Q_EMIT dataChanged(index(0), index(rowCount({}) - 1), {Qt::CheckStateRole});
    }

private:
    BelegExportSpaltenViewModel& model_;
    std::vector<BelegBlatt::Spalte> spalten_;
};

// A cell as wide as the grid's, so long titles are elided at the cell's edge.
class CellDelegate final : public QStyledItemDelegate {
public:
    explicit CellDelegate(QListView* view) : QStyledItemDelegate(view), view_(view) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // Four less than the grid's width leaves a gap between neighbours: a 166 wide grid cell
        // gives a 162 wide item. Until `arrange()` has set a grid size the style's own width
        // stands.
        if (view_->gridSize().isValid()) size.setWidth(view_->gridSize().width() - 4);
        return size;
    }

private:
    QListView* view_;
};

}  // namespace

ColumnGrid::ColumnGrid(BelegExportSpaltenViewModel& model, std::vector<BelegBlatt::Spalte> spalten, QWidget* parent)
    : QListView(parent) {
    // The list model and the delegate are children of the grid and go with it. The member has the
    // base type because `ColumnList` is known to this source file alone.
    auto* liste = new ColumnList(model, std::move(spalten), this);
    liste_ = liste;
    setModel(liste);
    setItemDelegate(new CellDelegate(this));
    setViewMode(QListView::ListMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(true);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // No scroll bar is needed here: `arrange()` fixes the height to hold all rows, and the scroll
    // area around the grids does the scrolling.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QListView::clicked, this, [liste](const QModelIndex& index) { liste->toggle(index); });
    // Gives the grid a height before its first resize event, which the surrounding layout needs to
    // place it.
    arrange();
}

void ColumnGrid::refresh() {
    // The cast holds because the constructor puts nothing but a `ColumnList` into `liste_`.
    static_cast<ColumnList*>(liste_)->refresh();
}

void ColumnGrid::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    // `arrange()` sets the height and so causes a resize event of its own. Reacting to a changed
    // width alone keeps the two from calling each other.
    if (event->size().width() != event->oldSize().width()) arrange();
}

// Works out columns, cell size and total height from the viewport's width. At 500 wide, 500 / 160
// gives 3 columns of 500 / 3 = 166; 7 titles then need (7 + 2) / 3 = 3 rows.
void ColumnGrid::arrange() {
    // A viewport narrower than one cell, as before the first layout, counts as 160 and gives one
    // column, so the divisions below never meet a zero.
    const int breite = std::max(viewport()->width(), minCellWidth);
    columnsPerRow_ = std::max(1, breite / minCellWidth);
    // Rounds down so that a full row never exceeds the viewport and wraps early: 3 times 166 is
    // 498 of 500.
    const int zelle = breite / columnsPerRow_;
    const int height = fontMetrics().height() + 8;  // 4 between rows
    setGridSize(QSize(zelle, height));
    const int n = liste_->rowCount({});
    // Rounds up to whole rows. With 3 per row, 6 titles give 8 / 3 = 2 rows, and no titles give 2
    // / 3 = 0, so an empty grid has no height.
    const int zeilen = (n + columnsPerRow_ - 1) / columnsPerRow_;
    setFixedHeight(zeilen * height);
}

BelegExportSpaltenSheet::BelegExportSpaltenSheet(QString titel, std::optional<QString> gruppeFelderTitel,
                                                 std::vector<BelegBlatt::Spalte> felder,
                                                 std::vector<BelegBlatt::Spalte> attribute,
                                                 std::set<std::string> selten, std::vector<std::string> vorgabe,
                                                 int anzahlZeilen, BelegExportSpaltenViewModel::OnExport onExport,
                                                 QWidget* parent)
    : QDialog(parent),
      model_(std::move(titel), std::move(gruppeFelderTitel), std::move(felder), std::move(attribute), std::move(selten),
             std::move(vorgabe), anzahlZeilen, std::move(onExport)) {
    setObjectName(QStringLiteral("beleg-export-spalten"));
    setWindowModality(Qt::WindowModal);
    // The arguments have been moved into `model_`, so from here on the title is read from there
    // and not from the parameter.
    setWindowTitle(model_.titel());
    setMinimumSize(mindest);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* kopf = new QWidget(this);
    auto* kl = new QVBoxLayout(kopf);
    kl->setContentsMargins(20, 20, 20, 20);
    kl->setSpacing(3);
    kl->addWidget(Style::sheetTitle(model_.titel(), QStringLiteral("belegExportTitel"), kopf));
    kl->addWidget(Style::label(BelegExportSpaltenViewModel::kopfText(), 11, SemanticColor::secondaryLabel, kopf));
    layout->addWidget(kopf);
    layout->addWidget(Style::divider(this));

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // A bar that is always there keeps the width constant when a rare group opens, so the grids
    // don't change their number of columns.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* inhalt = new QWidget(scroll);
    auto* il = new QVBoxLayout(inhalt);
    il->setContentsMargins(20, 20, 20, 20);
    il->setSpacing(14);
    int nr = 0;
    // Numbers the groups from 0 for their object names: the field group is 0, the attribute group,
    // if there is one, 1.
    for (const auto& g : model_.gruppen()) il->addWidget(gruppe(g, nr++));
    il->addStretch();
    scroll->setWidget(inhalt);
    layout->addWidget(scroll, 1);
    layout->addWidget(Style::divider(this));

    auto* filesBlock = new QWidget(this);
    auto* dl = new QVBoxLayout(filesBlock);
    dl->setContentsMargins(20, 10, 20, 10);
    dl->setSpacing(2);
    files_ = new QCheckBox(BelegExportSpaltenViewModel::filesText(), filesBlock);
    Style::identify(files_, QStringLiteral("beleg-export-files"));
    // Also fires when `follow()` sets the box. The value written back is then the same, and the
    // next `follow()` finds nothing left to change.
    connect(files_, &QCheckBox::toggled, this, [this](bool an) { model_.setMitDateien(an); });
    dl->addWidget(files_);
    auto* hinweis =
        Style::label(BelegExportSpaltenViewModel::filesHint(), 11, SemanticColor::secondaryLabel, filesBlock);
    hinweis->setContentsMargins(24, 0, 0, 0);
    dl->addWidget(hinweis);
    layout->addWidget(filesBlock);
    layout->addWidget(Style::divider(this));

    auto* fuss = new QWidget(this);
    auto* fl = new QHBoxLayout(fuss);
    fl->setContentsMargins(20, 20, 20, 20);
    // The three buttons on the left act on both groups at once, including rare columns that are
    // folded away.
    auto* alle = small(tr("All"), QStringLiteral("belegExportAlle"), fuss);
    connect(alle, &QPushButton::clicked, this, [this] { model_.alle(); });
    fl->addWidget(alle);
    auto* none = small(tr("None"), QStringLiteral("belegExportKeine"), fuss);
    connect(none, &QPushButton::clicked, this, [this] { model_.none(); });
    fl->addWidget(none);
    auto* liste = small(tr("As shown in the list"), QStringLiteral("belegExportWieListe"), fuss);
    connect(liste, &QPushButton::clicked, this, [this] { model_.wieInDerListe(); });
    fl->addWidget(liste);
    fl->addStretch();
    counter_ = Style::label({}, 11, SemanticColor::secondaryLabel, fuss, false);
    counter_->setObjectName(QStringLiteral("beleg-export-counter"));
    fl->addWidget(counter_);
    auto* buttons = new QDialogButtonBox(fuss);
    auto* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setText(tr("Cancel"));
    cancel->setObjectName(QStringLiteral("beleg-export-cancel"));
    export_ = buttons->addButton(tr("Export"), QDialogButtonBox::AcceptRole);
    Style::identify(export_, QStringLiteral("beleg-export-confirm"));
    export_->setDefault(true);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The click goes to the view-model and doesn't accept the dialog directly. If no column is
    // chosen, `exportieren()` returns without `closeRequested` and the sheet stays open.
    connect(export_, &QPushButton::clicked, this, [this] { model_.exportieren(); });
    fl->addWidget(buttons);
    layout->addWidget(fuss);

    connect(&model_, &BelegExportSpaltenViewModel::changed, this, &BelegExportSpaltenSheet::follow);
    connect(&model_, &BelegExportSpaltenViewModel::closeRequested, this, &QDialog::accept);
    // The first run fills the counter, sets the arrows and hides the rare grids, none of which is
    // done where they are created.
    follow();
}

QWidget* BelegExportSpaltenSheet::gruppe(const BelegExportSpaltenViewModel::Gruppe& g, int nr) {
    const QString n = QString::number(nr);
    // The box starts without a parent; adding it to the scroll area's layout gives it one.
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("beleg-export-group-") + n);
    auto* l = new QVBoxLayout(box);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(4);
    auto* kopf = new QHBoxLayout;
    auto* titel = Style::label(g.titel.toUpper(), 10, SemanticColor::secondaryLabel, box, false);
    titel->setObjectName(QStringLiteral("beleg-export-groups-title-") + n);
    QFont f = titel->font();
    f.setWeight(QFont::DemiBold);
    titel->setFont(f);
    kopf->addWidget(titel);
    kopf->addStretch();
    auto* alle = small(tr("All"), QStringLiteral("belegExportGruppeAlle-") + n, box);
    // The group is captured by value: `g` belongs to a temporary vector that is gone once the
    // constructor's loop ends, long before a click.
    connect(alle, &QPushButton::clicked, this, [this, g] { model_.groupAll(g); });
    kopf->addWidget(alle);
    auto* none = small(tr("None"), QStringLiteral("belegExportGruppeKeine-") + n, box);
    connect(none, &QPushButton::clicked, this, [this, g] { model_.groupNone(g); });
    kopf->addWidget(none);
    l->addLayout(kopf);
    // The field group is there even without fields and then shows a text in place of grids.
    // Leaving early adds nothing to `raster_` or `selten_`, so `follow()` has no work for it.
    if (g.alle.empty()) {
        auto* leer = Style::label(BelegExportSpaltenViewModel::leerText(), 11, SemanticColor::tertiaryLabel, box);
        leer->setObjectName(QStringLiteral("beleg-export-empty-") + n);
        l->addWidget(leer);
        return box;
    }
    // If all columns of the group are rare, this grid is empty and has height 0.
    auto* raster = new ColumnGrid(model_, g.haeufig, box);
    raster->setObjectName(QStringLiteral("beleg-export-grid-") + n);
    raster_.push_back(raster);
    l->addWidget(raster);
    if (!g.selten.empty()) {
        auto* button = new QToolButton(box);
        button->setObjectName(QStringLiteral("beleg-export-rare-button-") + n);
        button->setText(BelegExportSpaltenViewModel::seltenTitle(static_cast<int>(g.selten.size())));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setAutoRaise(true);
        button->setCheckable(true);
        button->setFont(Style::font(11));
        const QString groupTitle = g.titel;
        // Reports the state and no more; showing the grid and turning the arrow are left to
        // `follow()`.
        connect(button, &QToolButton::toggled, this,
                [this, groupTitle](bool offen) { model_.setSeltenOffen(groupTitle, offen); });
        l->addWidget(button);
        auto* seltenGrid = new ColumnGrid(model_, g.selten, box);
        seltenGrid->setObjectName(QStringLiteral("beleg-export-rare-") + n);
        raster_.push_back(seltenGrid);
        l->addWidget(seltenGrid);
        selten_.push_back({groupTitle, button, seltenGrid});
    }
    return box;
}

void BelegExportSpaltenSheet::showEvent(QShowEvent* event) {
    ResizableDialog::apply(*this, mindest);
    QDialog::showEvent(event);
}

void BelegExportSpaltenSheet::follow() {
    // Folded grids are refreshed too, so their check marks are right when they open.
    for (auto* raster : raster_) raster->refresh();
    for (auto& s : selten_) {
        const bool offen = model_.istSeltenOffen(s.titel);
        if (s.button->isChecked() != offen) {
            // Without the blocker `setChecked()` would emit `toggled`, write to the view-model and
            // start a nested `follow()`.
            const QSignalBlocker blocker(s.button);
            s.button->setChecked(offen);
        }
        // Stands outside the comparison above. After a user's click the button already has the new
        // state, yet arrow and grid still lag behind; on the first run closed equals unchecked,
        // yet the grid must still be hidden.
        s.button->setArrowType(offen ? Qt::DownArrow : Qt::RightArrow);
        s.raster->setVisible(offen);
    }
    if (files_->isChecked() != model_.mitDateien()) files_->setChecked(model_.mitDateien());
    counter_->setText(model_.counts());
    // Matches the early return in `exportieren()`: without a chosen column there is nothing to
    // hand over.
    export_->setEnabled(model_.canExport());
}

}  // namespace kelvane
