/*
 * Shows documents with their reading status and lets the user choose which go into the export. The
 * view-model's `changed` signal runs `follow()`, which refills the labels, figures, filters, rows
 * and options. The row model holds a copy of the entries shown, and the delegate paints them and
 * tests mouse positions with the same rectangles. A click on a row's checkbox goes from the
 * delegate through `setData()` to the view-model and comes back as a reset of the rows. The dialog
 * is accepted through `closeRequested`.
 */
#include "Kelvane/receipts/ui/BelegPruefungSheet.h"

#include "Kelvane/ui/ResizableDialog.h"
#include "Kelvane/ui/FlowLayout.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/ShownName.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolTip>
#include <QVBoxLayout>

namespace kelvane {

namespace {

using Color = BelegPruefungViewModel::Color;

// A dot, the count and its label.
QWidget* kennzahl(const BelegPruefungViewModel::Kennzahl& k, int nr, QWidget* parent) {
    auto* tile = new QWidget(parent);
    tile->setObjectName(QStringLiteral("beleg-pruefung-figure-") + QString::number(nr));
    // The tile is a plain widget without text of its own, so count and label are joined into one
    // name for assistive tools.
    tile->setAccessibleName(QString::number(k.anzahl) + QLatin1Char(' ') + k.label);
    auto* l = new QHBoxLayout(tile);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(5);
    auto* punkt = new QLabel(tile);
    QPixmap pixmap(8, 8);
    // A new pixmap has undefined content; without the fill the corners around the dot could show
    // leftovers.
    pixmap.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is handed to the label, as a pixmap
        // shouldn't be copied while it is being painted on.
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(BelegPruefungRowDelegate::color(k.color, parent->palette()));
        p.drawEllipse(QRectF(0, 0, 8, 8));
    }
    punkt->setPixmap(pixmap);
    l->addWidget(punkt);
    auto* zahl = new QLabel(QString::number(k.anzahl), tile);
    zahl->setObjectName(QStringLiteral("beleg-pruefung-figure-value-") + QString::number(nr));
    QFont f = Style::font(13);
    f.setWeight(QFont::DemiBold);
    zahl->setFont(f);
    l->addWidget(zahl);
    auto* label = Style::label(k.label, 11, SemanticColor::secondaryLabel, tile, false);
    label->setObjectName(QStringLiteral("beleg-pruefung-figure-label-") + QString::number(nr));
    l->addWidget(label);
    return tile;
}

}  // namespace

// ---- rows ----

BelegPruefungRows::BelegPruefungRows(BelegPruefungViewModel& model, QObject* parent)
    : QAbstractListModel(parent), model_(model), zeilen_(model.angezeigt()) {}

int BelegPruefungRows::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(zeilen_.size());
}

// Returns null for a row out of range, including the -1 of an invalid index. The pointer leads
// into `zeilen_` and holds until the next `neu()`; whoever needs the entry longer has to copy it.
const BelegPruefungViewModel::Eintrag* BelegPruefungRows::eintrag(int row) const {
    if (row < 0 || row >= static_cast<int>(zeilen_.size())) return nullptr;
    return &zeilen_[static_cast<std::size_t>(row)];
}

QVariant BelegPruefungRows::data(const QModelIndex& index, int role) const {
    const auto* e = eintrag(index.row());
    if (!index.isValid() || !e) return {};
    switch (role) {
        case Qt::DisplayRole: return shownName(e->dokument.filename);
        // The check state, hint and exportability are asked of the view-model at this moment,
        // while the entry itself comes from the copy made by the last `neu()`.
        case Qt::CheckStateRole: return model_.istImExport(*e) ? Qt::Checked : Qt::Unchecked;
        case Style::AccessibilityIdRole: return QString::fromStdString(e->dokument.id);
        case StatusRolle: return BelegPruefungViewModel::statusText(e->pruefung);
        // Passed as a plain number; `paint()` casts it back to the enum.
        case ColorRole: return static_cast<int>(BelegPruefungViewModel::statusColor(e->pruefung));
        case HintRole: return model_.hinweis(*e);
        case HintRedRole: return BelegPruefungViewModel::hintRed(*e);
        case ExportableRole: return model_.exportierbar(*e);
        case CheckboxHelpRole: return model_.checkboxHelp(*e);
        default: return {};
    }
}

bool BelegPruefungRows::setData(const QModelIndex& index, const QVariant& value, int role) {
    const auto* e = eintrag(index.row());
    // Nothing but the check state can be changed, and that for exportable entries alone. A false
    // tells the caller that the model stayed as it was.
    if (role != Qt::CheckStateRole || !e || !model_.exportierbar(*e)) return false;
    // The view-model's change rebuilds the rows.
    model_.setIncluded(e->dokument.id, value.toInt() == Qt::Checked);
    // `e` may point into rows that the call above has already replaced, so it must not be read
    // from here on.
    return true;
}

Qt::ItemFlags BelegPruefungRows::flags(const QModelIndex& index) const {
    const auto* e = eintrag(index.row());
    if (!e) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled;
    // An entry that can't be exported stays enabled but loses this flag, which is what
    // `editorEvent()` checks before toggling.
    if (model_.exportierbar(*e)) f |= Qt::ItemIsUserCheckable;
    return f;
}

void BelegPruefungRows::neu() {
    // The reset brackets have to enclose the assignment, so that views drop their indexes before
    // the rows change. Pointers obtained from `eintrag()` are invalid afterwards.
    beginResetModel();
    zeilen_ = model_.angezeigt();
    endResetModel();
}

// ---- the row's look ----

QColor BelegPruefungRowDelegate::color(Color color, const QPalette& palette) {
    switch (color) {
        case Color::green: return Style::color(SemanticColor::systemGreen, palette);
        case Color::orange: return Style::color(SemanticColor::systemOrange, palette);
        case Color::red: return Style::color(SemanticColor::systemRed, palette);
        // Leaves the switch for the shared return below, which also catches a number that matches
        // no case.
        case Color::secondary: break;
    }
    return Style::color(SemanticColor::secondaryLabel, palette);
}

// The content area of a cell, shared by painting and hit testing so that both agree. A cell of 400
// by 30 at the origin gives a row from x 20, y 5, sized 360 by 20.
QRect BelegPruefungRowDelegate::innen(const QRect& zelle) {
    return zelle.adjusted(20, 5, -20, -5);
}

QRect BelegPruefungRowDelegate::checkboxRect(const QRect& row) {
    // Centres the 16 high box: a row from y 5 with height 20 has its centre at 14, so the box
    // starts at 6 and ends at 21.
    return QRect(row.left(), row.center().y() - 8, 16, 16);
}

QRect BelegPruefungRowDelegate::hintRect(const QRect& row) {
    // `right()` is the last pixel inside the rectangle, one less than left plus width. The + 1
    // makes the column end exactly on that pixel.
    return QRect(row.right() - hintWidth + 1, row.top(), hintWidth, row.height());
}

QSize BelegPruefungRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // At least as high as the checkbox, plus the 5 above and below that `innen()` takes off again:
    // a font height of 14 gives 26, one of 19 gives 29. The entry plays no part, so all rows are
    // equally high, as the list's uniform sizes require.
    return QSize(option.rect.width(), std::max(option.fontMetrics.height(), 16) + 10);
}

void BelegPruefungRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
    // Pen, brush, font and render hints are changed below. The view goes on to use the same
    // painter for other rows, so save and restore must stay paired.
    painter->save();
    const QRect row = innen(option.rect);
    const QPalette& palette = option.palette;
    const bool active = index.data(BelegPruefungRows::ExportableRole).toBool();

    QStyleOptionButton box;
    box.rect = checkboxRect(row);
    box.state = (index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off) |
                (active ? QStyle::State_Enabled : QStyle::State_None);
    box.palette = palette;
    QWidget* widget = const_cast<QWidget*>(option.widget);
    // The option may come without a widget; the application's style then draws the box.
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, widget);

    const QRect hinweis = hintRect(row);
    // The columns are laid out from the right: hint and status have fixed widths, the name gets
    // what is left.
    const QRect status(hinweis.left() - 10 - statusBreite, row.top(), statusBreite, row.height());
    // Leaves 10 free on either side. With the box ending at pixel 35 and the status starting at
    // 200, the name starts at 46 and is 200 - 10 - 35 - 11 = 144 wide, so it ends at 189.
    const QRect name(box.rect.right() + 11, row.top(), status.left() - 10 - box.rect.right() - 11, row.height());

    painter->setPen(Style::color(SemanticColor::label, palette));
    painter->setFont(option.font);
    // Cut in the middle, so a long file name keeps both its beginning and its extension.
    painter->drawText(name, Qt::AlignLeft | Qt::AlignVCenter,
                      option.fontMetrics.elidedText(index.data().toString(), Qt::ElideMiddle, name.width()));

    QFont caption = option.font;
    caption.setPixelSize(11);
    // The smaller font needs its own metrics: measured with the option's, the texts below would be
    // elided at the wrong place.
    const QFontMetrics cm(caption);
    painter->setFont(caption);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(color(static_cast<Color>(index.data(BelegPruefungRows::ColorRole).toInt()), palette));
    painter->drawEllipse(QRectF(status.left(), status.center().y() - 4, 8, 8));
    // The dot was drawn without a pen, but text is drawn with it, so a pen has to be set again
    // first.
    painter->setPen(Style::color(SemanticColor::label, palette));
    // 8 for the dot and 5 for the gap after it.
    const QRect statusText = status.adjusted(13, 0, 0, 0);
    painter->drawText(
        statusText, Qt::AlignLeft | Qt::AlignVCenter,
        cm.elidedText(index.data(BelegPruefungRows::StatusRolle).toString(), Qt::ElideRight, statusText.width()));

    painter->setPen(index.data(BelegPruefungRows::HintRedRole).toBool()
                        ? Style::color(SemanticColor::systemRed, palette)
                        : Style::color(SemanticColor::secondaryLabel, palette));
    painter->drawText(
        hinweis, Qt::AlignLeft | Qt::AlignVCenter,
        cm.elidedText(index.data(BelegPruefungRows::HintRole).toString(), Qt::ElideRight, hinweis.width()));
    QColor lineColor = Style::color(SemanticColor::tertiaryLabel, palette);
    lineColor.setAlphaF(0.5f);
    painter->setPen(lineColor);
    const QRect zelle = option.rect;
    // Drawn at the bottom of the cell and not of the inset row, so it separates neighbours. Its
    // ends use the same 20 as `innen()` and line up with the content.
    painter->drawLine(zelle.left() + 20, zelle.bottom(), zelle.right() - 20, zelle.bottom());
    painter->restore();
}

// Toggles on the release of the left button inside the checkbox. False leaves the event to the
// view; true marks it as handled.
bool BelegPruefungRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                           const QModelIndex& index) {
    // Press and release both arrive here; acting on one of them makes a click count once.
    if (event->type() != QEvent::MouseButtonRelease) return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    if (!checkboxRect(innen(option.rect)).contains(mouse->position().toPoint())) return false;
    // A click on the box of an entry that can't be exported is used up without changing anything.
    if (!(model->flags(index) & Qt::ItemIsUserCheckable)) return true;
    const bool an = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    // The call can reset the model and make `index` stale, so nothing may use it afterwards.
    return model->setData(index, an ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

bool BelegPruefungRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) {
    if (event->type() != QEvent::ToolTip) return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QRect row = innen(option.rect);
    QString tip;
    // Checkbox and hint have tips of their own, the name and status columns none. The hint's tip
    // is the full text that `paint()` may have elided.
    if (checkboxRect(row).contains(event->pos()))
        tip = index.data(BelegPruefungRows::CheckboxHelpRole).toString();
    else if (hintRect(row).contains(event->pos()))
        tip = index.data(BelegPruefungRows::HintRole).toString();
    // Without a text, a tip still showing from another part of the row is taken away.
    if (tip.isEmpty()) {
        QToolTip::hideText();
        return true;
    }
    QToolTip::showText(event->globalPos(), tip, view);
    return true;
}

// ---- the sheet ----

BelegPruefungSheet::BelegPruefungSheet(QString titel, std::optional<Feldsatz> feldsatz,
                                       std::vector<BelegPruefungViewModel::Eintrag> eintraege,
                                       std::optional<BelegPruefungViewModel::Lauf> lauf,
                                       std::optional<QString> weiterTitel,
                                       BelegPruefungViewModel::Dokumente onNachlesen, std::function<void()> onStopp,
                                       BelegPruefungViewModel::Dokumente onWeiter, QWidget* parent)
    : QDialog(parent),
      model_(std::move(titel), std::move(feldsatz), std::move(eintraege), lauf, std::move(weiterTitel),
             std::move(onNachlesen), std::move(onStopp), std::move(onWeiter)),
      zeilen_(model_) {
    // `zeilen_` reads the entries from `model_` in its own constructor, so `model_` has to be
    // declared, and thereby initialised, before it.
    setObjectName(QStringLiteral("beleg-pruefung"));
    setWindowModality(Qt::WindowModal);
    setWindowTitle(model_.ueberschrift());
    setMinimumSize(mindest);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* kopf = new QWidget(this);
    auto* kl = new QVBoxLayout(kopf);
    kl->setContentsMargins(20, 20, 20, 20);
    kl->setSpacing(4);
    kl->addWidget(Style::sheetTitle(model_.ueberschrift(), QStringLiteral("belegPruefungTitel"), kopf));
    // Created empty like the other changing labels; `follow()` supplies the text.
    beschreibung_ = Style::label({}, 11, SemanticColor::secondaryLabel, kopf);
    beschreibung_->setObjectName(QStringLiteral("beleg-pruefung-description"));
    kl->addWidget(beschreibung_);
    layout->addWidget(kopf);
    layout->addWidget(Style::divider(this));

    auto* zahlen = new QWidget(this);
    auto* zl = new QHBoxLayout(zahlen);
    zl->setContentsMargins(20, 10, 20, 10);
    zl->setSpacing(14);
    auto* tiles = new QWidget(zahlen);
    tiles->setObjectName(QStringLiteral("beleg-pruefung-figures"));
    // The figures wrap to a second line beside a running reading instead of being cut.
    keyFigures_ = new FlowLayout(tiles, 14);
    keyFigures_->setContentsMargins(0, 0, 0, 0);
    zl->addWidget(tiles, 1);
    // Bar, text and Stop share this container, so `follow()` shows or hides them with one call.
    lauf_ = new QWidget(zahlen);
    auto* ll = new QHBoxLayout(lauf_);
    ll->setContentsMargins(0, 0, 0, 0);
    fortschritt_ = new QProgressBar(lauf_);
    fortschritt_->setObjectName(QStringLiteral("beleg-pruefung-progress"));
    fortschritt_->setFixedWidth(120);
    fortschritt_->setTextVisible(false);
    ll->addWidget(fortschritt_);
    fortschrittText_ = Style::label({}, 11, SemanticColor::secondaryLabel, lauf_, false);
    fortschrittText_->setObjectName(QStringLiteral("beleg-pruefung-progress-text"));
    ll->addWidget(fortschrittText_);
    auto* stopRun = new QPushButton(tr("Stop"), lauf_);
    stopRun->setObjectName(QStringLiteral("beleg-pruefung-stop"));
    stopRun->setAutoDefault(false);
    connect(stopRun, &QPushButton::clicked, this, [this] { model_.stopRun(); });
    ll->addWidget(stopRun);
    zl->addWidget(lauf_);
    nachlesen_ = new QPushButton(zahlen);
    Style::identify(nachlesen_, QStringLiteral("beleg-pruefung-nachlesen"));
    nachlesen_->setToolTip(BelegPruefungViewModel::nachlesenHelp());
    // Keeps Return with the default button in the footer, as for Stop and the filters.
    nachlesen_->setAutoDefault(false);
    connect(nachlesen_, &QPushButton::clicked, this, [this] { model_.nachlesen(); });
    zl->addWidget(nachlesen_);
    layout->addWidget(zahlen);

    notiz_ = Style::label({}, 10, SemanticColor::secondaryLabel, this);
    notiz_->setObjectName(QStringLiteral("beleg-pruefung-note"));
    notiz_->setContentsMargins(20, 0, 20, 6);
    layout->addWidget(notiz_);
    layout->addWidget(Style::divider(this));

    auto* filterZeile = new QWidget(this);
    auto* fz = new QHBoxLayout(filterZeile);
    fz->setContentsMargins(20, 8, 20, 8);
    fz->setSpacing(0);
    filter_ = new QButtonGroup(this);
    filter_->setExclusive(true);
    int i = 0;
    for (auto f : BelegPruefungViewModel::alleFilter) {
        auto* button = new QPushButton(filterZeile);
        // The raw value is passed with its length, so the name doesn't depend on a terminating
        // zero.
        button->setObjectName(QStringLiteral("beleg-pruefung-filter-") +
                              QString::fromLatin1(BelegPruefungViewModel::rawValue(f).data(),
                                                  static_cast<qsizetype>(BelegPruefungViewModel::rawValue(f).size())));
        button->setCheckable(true);
        button->setAutoDefault(false);
        // The id is the filter's position in `alleFilter`. The click handler turns it back into a
        // filter, and `follow()` looks the buttons up in the same order.
        filter_->addButton(button, i++);
        fz->addWidget(button, 1);
    }
    // `idClicked` comes from clicks and not from `setChecked()`, so `follow()` can mark the
    // current filter without setting it again.
    connect(filter_, &QButtonGroup::idClicked, this,
            [this](int id) { model_.setFilter(BelegPruefungViewModel::alleFilter[static_cast<std::size_t>(id)]); });
    layout->addWidget(filterZeile);

    // The order of the pages matters: `follow()` picks 0 for the list and 1 for the text shown
    // when there are no rows.
    listOrEmpty_ = new QStackedWidget(this);
    liste_ = new QListView(listOrEmpty_);
    liste_->setObjectName(QStringLiteral("beleg-pruefung-list"));
    // The model is a member of the sheet; the view uses it without owning it.
    liste_->setModel(&zeilen_);
    liste_->setItemDelegate(new BelegPruefungRowDelegate(liste_));
    liste_->setUniformItemSizes(true);
    liste_->setSelectionMode(QAbstractItemView::NoSelection);
    liste_->setFrameShape(QFrame::NoFrame);
    liste_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    liste_->setContextMenuPolicy(Qt::CustomContextMenu);
    liste_->setMouseTracking(true);
    // For a scroll area the position arrives in viewport coordinates, so it goes to `indexAt()` as
    // it is and is mapped to the screen through the viewport.
    connect(liste_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        const QModelIndex index = liste_->indexAt(pos);
        if (!index.isValid()) return;
        if (QMenu* menu = contextMenu(index.row(), liste_)) {
            // `popup()` returns at once, so the menu can't be deleted here and has to delete
            // itself when it closes.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(liste_->viewport()->mapToGlobal(pos));
        }
    });
    listOrEmpty_->addWidget(liste_);
    auto* leer = new QWidget(listOrEmpty_);
    auto* leerLayout = new QVBoxLayout(leer);
    leerLayout->setContentsMargins(32, 12, 32, 12);
    auto* leerText = Style::label(BelegPruefungViewModel::leerText(), 11, SemanticColor::tertiaryLabel, leer);
    leerText->setObjectName(QStringLiteral("beleg-pruefung-empty"));
    leerLayout->addWidget(leerText);
    leerLayout->addStretch();
    listOrEmpty_->addWidget(leer);
    layout->addWidget(listOrEmpty_, 1);
    layout->addWidget(Style::divider(this));

    auto* options = new QWidget(this);
    auto* ol = new QVBoxLayout(options);
    ol->setContentsMargins(20, 10, 20, 10);
    ol->setSpacing(6);
    ohneTreffer_ = new QCheckBox(options);
    ohneTreffer_->setObjectName(QStringLiteral("beleg-pruefung-no-hits"));
    ohneTreffer_->setFont(Style::font(12));
    // Reports user changes; `follow()` blocks this signal while it sets the boxes itself.
    connect(ohneTreffer_, &QCheckBox::toggled, this, [this](bool an) { model_.setOhneTrefferAusnehmen(an); });
    ol->addWidget(ohneTreffer_);
    toReread_ = new QCheckBox(BelegPruefungViewModel::toRereadText(), options);
    toReread_->setObjectName(QStringLiteral("beleg-pruefung-nachzulesende"));
    toReread_->setFont(Style::font(12));
    connect(toReread_, &QCheckBox::toggled, this, [this](bool an) { model_.setNachzulesendeMitnehmen(an); });
    ol->addWidget(toReread_);
    layout->addWidget(options);
    layout->addWidget(Style::divider(this));

    auto* fuss = new QWidget(this);
    auto* fl = new QHBoxLayout(fuss);
    fl->setContentsMargins(20, 20, 20, 20);
    fuss_ = Style::label({}, 11, SemanticColor::secondaryLabel, fuss, false);
    fuss_->setObjectName(QStringLiteral("beleg-pruefung-footer"));
    fl->addWidget(fuss_);
    fl->addStretch();
    auto* buttons = new QDialogButtonBox(fuss);
    schliessen_ = buttons->addButton(QDialogButtonBox::Cancel);
    schliessen_->setObjectName(QStringLiteral("beleg-pruefung-schliessen"));
    // The text, and whether the button is seen at all, are settled in `follow()`.
    next_ = buttons->addButton(QString(), QDialogButtonBox::AcceptRole);
    Style::identify(next_, QStringLiteral("beleg-pruefung-weiter"));
    next_->setDefault(true);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Goes to the view-model and not to `accept()`, so whether the sheet closes is decided by its
    // `closeRequested`.
    connect(next_, &QPushButton::clicked, this, [this] { model_.proceed(); });
    fl->addWidget(buttons);
    layout->addWidget(fuss);

    connect(&model_, &BelegPruefungViewModel::changed, this, &BelegPruefungSheet::follow);
    connect(&model_, &BelegPruefungViewModel::closeRequested, this, &QDialog::accept);
    // Needs all widgets above to exist, as it fills every one that shows state.
    follow();
}

// Returns null if the row doesn't exist or its entry has no menu text. Otherwise the menu belongs
// to `parent`, and the caller shows it.
QMenu* BelegPruefungSheet::contextMenu(int row, QWidget* parent) {
    const auto* e = zeilen_.eintrag(row);
    if (!e) return nullptr;
    const auto titel = BelegPruefungViewModel::contextMenuEntry(*e);
    if (!titel) return nullptr;
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("beleg-pruefung-context"));
    // A copy, because the rows can be rebuilt while the menu is open and `e` would then point into
    // freed entries.
    const BelegPruefungViewModel::Eintrag eintrag = *e;
    QAction* action = menu->addAction(*titel);
    action->setObjectName(QStringLiteral("beleg-pruefung-context-nachlesen"));
    connect(action, &QAction::triggered, this, [this, eintrag] { model_.nachlesen(eintrag); });
    return menu;
}

void BelegPruefungSheet::showEvent(QShowEvent* event) {
    ResizableDialog::apply(*this, mindest);
    QDialog::showEvent(event);
}

void BelegPruefungSheet::follow() {
    beschreibung_->setText(model_.beschreibung());

    // `takeAt()` hands over the layout item but leaves its widget alone, so both are disposed of
    // here. It returns null once the layout is empty, which ends the loop.
    while (auto* item = keyFigures_->takeAt(0)) {
        if (auto* w = item->widget()) w->deleteLater();
        delete item;
    }
    // Counting restarts with each rebuild, so a figure at the same position gets the same object
    // name.
    int nr = 0;
    for (const auto& k : model_.keyFigures()) keyFigures_->addWidget(kennzahl(k, nr++, keyFigures_->parentWidget()));

    const auto& lauf = model_.lauf();
    lauf_->setVisible(lauf.has_value());
    if (lauf) {
        // The maximum is set before the value because the bar ignores a value outside its range.
        // For the same reason the value is capped: 12 done of 10 shows as 10.
        fortschritt_->setMaximum(model_.fortschrittMaximum());
        fortschritt_->setValue(std::min(lauf->fertig, model_.fortschrittMaximum()));
        fortschrittText_->setText(model_.fortschrittText());
    }
    nachlesen_->setVisible(model_.nachlesenVisible());
    nachlesen_->setText(model_.nachlesenText());

    const auto notiz = model_.notiz();
    notiz_->setVisible(notiz.has_value());
    // Cleared when there is no note, so the hidden label doesn't keep an old one.
    notiz_->setText(notiz.value_or(QString()));

    int i = 0;
    for (auto f : BelegPruefungViewModel::alleFilter) {
        QAbstractButton* button = filter_->button(i++);
        button->setText(model_.filterText(f));
        // The exclusive group doesn't let its checked button be unchecked directly. Going from the
        // first filter to the third, the false for the first is ignored, and the true for the
        // third then releases it.
        button->setChecked(f == model_.filter());
    }
    // Must come before the next line, which reads the new number of rows.
    zeilen_.neu();
    listOrEmpty_->setCurrentIndex(zeilen_.rowCount() == 0 ? 1 : 0);

    {
        // Without the blockers `setChecked()` would emit `toggled`, and the view-model's setters
        // would be called from within its own update.
        const QSignalBlocker a(ohneTreffer_);
        const QSignalBlocker b(toReread_);
        ohneTreffer_->setText(model_.ohneTrefferText());
        ohneTreffer_->setChecked(model_.ohneTrefferAusnehmen());
        ohneTreffer_->setEnabled(model_.withoutHitsEnabled());
        toReread_->setChecked(model_.nachzulesendeMitnehmen());
        toReread_->setEnabled(model_.toRereadEnabled());
    }

    fuss_->setText(model_.fussText());
    schliessen_->setText(model_.schliessenText());
    const auto proceed = model_.nextText();
    // Without a text there is no next step to offer, and the button disappears.
    next_->setVisible(proceed.has_value());
    next_->setText(proceed.value_or(QString()));
    next_->setEnabled(model_.nextEnabled());
}

}  // namespace kelvane
