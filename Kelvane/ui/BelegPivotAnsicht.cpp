/*
 * Builds the pivot widget and keeps it in step with its view model. The pickers and the aggregate
 * box write into model_, whose geaendert signal runs display(), which reads the state back and
 * shows either the message or a newly built table. The choice models listen to the same signal, so
 * they also follow changes that did not start in them, such as the defaults that showEvent() asks
 * for. The state lives in model_ and not in the controls, so a further control needs both a way
 * into the model and a refresh from it.
 */
#include "Kelvane/ui/BelegPivotAnsicht.h"

#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/ChoiceButton.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace kelvane {

namespace {

// Dividers below the header row and above the totals row.
class TrennerDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The cell is painted first, so that the line lies on top of its background.
        QStyledItemDelegate::paint(painter, option, index);
        const int last = index.model()->rowCount() - 1;
        if (index.row() != 0 && index.row() != last) return;
        // The view uses one painter for many cells, so the pen must not carry over to the next
        // one.
        painter->save();
        painter->setPen(Style::color(SemanticColor::tertiaryLabel));
        const QRect r = option.rect;
        // Each cell draws only its own piece of the line, from its left to its right edge; side by
        // side the pieces form one line across the table.
        const int y = index.row() == 0 ? r.bottom() : r.top();
        painter->drawLine(r.left(), y, r.right(), y);
        painter->restore();
    }
};

std::vector<BelegChoice::Element> numberElements(const BelegDatenbasis& basis) {
    std::vector<BelegChoice::Element> out;
    // The third member is true for the columns that are not listed in selten.
    for (const auto& s : basis.zahlenSpalten) out.push_back({s.id, s.titel, !basis.selten.count(s.id)});
    return out;
}

}  // namespace

// The basis is moved into model_ first, so the later initialisers read model_.basis() and not the
// emptied parameter. This relies on the header declaring model_ before the choices, and inhalt_
// before meldung_, which takes it as parent.
BelegPivotAnsicht::BelegPivotAnsicht(BelegDatenbasis basis, QWidget* parent)
    : QWidget(parent),
      model_(std::move(basis)),
      rowChoice_(
          tr("Rows"), model_.basis().dimensionen, [this] { return model_.zeilenDims(); },
          [this](std::vector<BelegDimension> d) { model_.setZeilenDims(std::move(d)); }, 3),
      columnChoice_(
          tr("Columns"), model_.basis().dimensionen, [this] { return model_.spaltenDims(); },
          [this](std::vector<BelegDimension> d) { model_.setSpaltenDims(std::move(d)); }, 2),
      valueChoice_(
          tr("Value"), numberElements(model_.basis()), false,
          [this]() -> std::optional<std::string> {
              // The first numeric column whose key equals the value column.
              for (const auto& s : model_.basis().zahlenSpalten)
                  if (s.id == model_.wertSpalte()) return s.id;
              // No numeric column has the stored key. In the other direction the setter below
              // stores an empty string for an empty choice.
              return std::nullopt;
          },
          [this](std::optional<std::string> id) { model_.setWertSpalte(id.value_or(std::string())); }),
      aggregat_(new QComboBox(this)),
      inhalt_(new QStackedWidget(this)),
      meldung_(new QLabel(inhalt_)),
      ansicht_(new QTableView) {
    auto* spalte = new QVBoxLayout(this);
    spalte->setContentsMargins(0, 0, 0, 0);
    spalte->setSpacing(10);
    auto* reihe = new QHBoxLayout;
    reihe->setSpacing(14);
    auto* zeilen = new ChoiceButton(rowChoice_, this);
    zeilen->setObjectName(QStringLiteral("pivot-zeilen"));
    auto* spalten = new ChoiceButton(columnChoice_, this);
    spalten->setObjectName(QStringLiteral("pivot-spalten"));
    wert_ = new ChoiceButton(valueChoice_, this);
    wert_->setObjectName(QStringLiteral("pivot-wert"));
    aggregat_->setObjectName(QStringLiteral("pivot-aggregat"));
    aggregat_->setAccessibleName(tr("Aggregate"));
    aggregat_->setToolTip(tr("Aggregate"));
    aggregat_->setFixedWidth(180);
    // The enum value travels as item data, so that entries are found by value and not by their
    // position in the box.
    for (const auto a : allBelegAggregates) aggregat_->addItem(QString::fromStdString(titel(a)), static_cast<int>(a));
    auto* aggregateTitle = new QLabel(tr("Aggregate") + QStringLiteral(":"), this);
    aggregateTitle->setBuddy(aggregat_);
    reihe->addWidget(zeilen);
    reihe->addWidget(spalten);
    reihe->addWidget(wert_);
    reihe->addWidget(aggregateTitle);
    reihe->addWidget(aggregat_);
    reihe->addStretch(1);
    spalte->addLayout(reihe);

    meldung_->setObjectName(QStringLiteral("pivot-meldung"));
    meldung_->setAlignment(Qt::AlignCenter);
    QPalette palette = meldung_->palette();
    palette.setColor(QPalette::WindowText, Style::color(SemanticColor::secondaryLabel));
    meldung_->setPalette(palette);

    auto* rahmen = new QWidget(inhalt_);
    rahmen->setObjectName(QStringLiteral("pivot-rahmen"));
    rahmen->setAttribute(Qt::WA_StyledBackground);
    // The selector names the frame, so its background and radius do not spread to the child
    // widgets.
    rahmen->setStyleSheet(QStringLiteral("#pivot-rahmen { background: palette(base); border-radius: 8px; }"));
    auto* rahmenLayout = new QVBoxLayout(rahmen);
    rahmenLayout->setContentsMargins(12, 12, 12, 12);
    // The table was created without a parent because the frame did not exist yet; from here on the
    // frame owns it.
    ansicht_->setParent(rahmen);
    ansicht_->setObjectName(QStringLiteral("pivot-tabelle"));
    ansicht_->setModel(&tabelle_);
    ansicht_->setItemDelegate(new TrennerDelegate(ansicht_));
    ansicht_->horizontalHeader()->hide();
    ansicht_->verticalHeader()->hide();
    ansicht_->setShowGrid(false);
    ansicht_->setFrameShape(QFrame::NoFrame);
    ansicht_->setSelectionMode(QAbstractItemView::NoSelection);
    ansicht_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ansicht_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ansicht_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ansicht_->setStyleSheet(QStringLiteral("QTableView { background: transparent; }"));
    ansicht_->verticalHeader()->setDefaultSectionSize(20);
    rahmenLayout->addWidget(ansicht_);
    // The order of these two calls fixes the page numbers used in display(): 0 is the message, 1
    // the framed table.
    inhalt_->addWidget(meldung_);
    inhalt_->addWidget(rahmen);
    spalte->addWidget(inhalt_, 1);

    // Connected after the box is filled: the first addItem() moves the index from -1 to 0, which
    // would otherwise write the first aggregate into the model.
    connect(aggregat_, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (i >= 0) model_.setAggregat(static_cast<BelegAggregat>(aggregat_->itemData(i).toInt()));
    });
    connect(&model_, &BelegPivotViewModel::geaendert, this, &BelegPivotAnsicht::display);
    // The casts give the list a single element type, as the choices belong to two different
    // classes.
    for (auto* wahl : {static_cast<WahlViewModel*>(&rowChoice_), static_cast<WahlViewModel*>(&columnChoice_),
                       static_cast<WahlViewModel*>(&valueChoice_)})
        connect(&model_, &BelegPivotViewModel::geaendert, wahl, &WahlViewModel::aktualisieren);
    // No signal has been sent yet, and with an empty basis vorbelegen() sends none, so the first
    // state is shown here.
    display();
}

void BelegPivotAnsicht::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Runs at every show, but returns early once the defaults are set, so the user's choices
    // survive hiding and showing.
    model_.vorbelegen();
}

void BelegPivotAnsicht::display() {
    wert_->setEnabled(model_.valueEnabled());
    const int index = aggregat_->findData(static_cast<int>(model_.aggregat()));
    // A new index comes back through setAggregat() and geaendert as a nested display(); that one
    // finds both indexes equal, which ends the recursion.
    if (aggregat_->currentIndex() != index) aggregat_->setCurrentIndex(index);
    const QString meldung = model_.meldung();
    // The previous table stays in tabelle_ behind the message page and is replaced only when a
    // table can be shown again.
    if (!meldung.isEmpty()) {
        meldung_->setText(meldung);
        inhalt_->setCurrentIndex(0);
        return;
    }
    tabelle_.setTabelle(model_.tabelle());
    ansicht_->resizeColumnsToContents();
    // Adds 14 pixels of air, so a column measured at 60 becomes 74. The fresh measurement just
    // before keeps this from adding up over repeated calls.
    for (int c = 0; c < tabelle_.columnCount(); ++c) ansicht_->setColumnWidth(c, ansicht_->columnWidth(c) + 14);
    inhalt_->setCurrentIndex(1);
}

}  // namespace kelvane
