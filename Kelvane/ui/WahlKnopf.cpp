/*
 * Draws a picker as a button with caption, shortened summary and arrow, plus a pop-over with a
 * search field and a list of rows. Neither widget owns the choice: clicks go to the model, and the
 * model's signals update both widgets. The open state lives there too, so a click on the button
 * only flips it, and the resulting signal shows or hides the pop-over. On a change the button
 * relabels directly, while the pop-over rebuilds its whole list later from the event loop. Both
 * hold the model by reference, so it must outlive them.
 */
#include "Kelvane/ui/WahlKnopf.h"

#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace kelvane {

namespace {

constexpr int rand = 12;
constexpr int abstand = 6;
constexpr int captionGroesse = 11;

// Works on a copy of the palette, so the caller has to set the result on its widget.
QPalette sekundaer(QPalette palette) {
    palette.setColor(QPalette::WindowText, Style::color(SemanticColor::secondaryLabel, palette));
    return palette;
}

// The colour is baked into the pixmap when the label is made. Mouse events pass through the label,
// so a click on the glyph reaches the button beneath it.
QLabel* symbol(std::string_view name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(Symbols::pixmap(name, Style::color(SemanticColor::label), captionGroesse));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

}  // namespace

WahlPopover::WahlPopover(WahlViewModel& model, QWidget* parent)
    : QFrame(parent, Qt::Popup), model_(model), suche_(new QLineEdit(this)), liste_(new QScrollArea(this)) {
    setObjectName(QStringLiteral("wahl-popover"));
    // A click on the picker's button closes the pop-over and does not open it again.
    setAttribute(Qt::WA_NoMouseReplay);
    setFrameShape(QFrame::StyledPanel);
    setFixedSize(model.groesse());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(rand, rand, rand, rand);
    layout->setSpacing(abstand);
    suche_->setObjectName(QStringLiteral("wahl-suche"));
    suche_->setPlaceholderText(tr("Search fields"));
    suche_->setAccessibleName(tr("Search fields"));
    suche_->setClearButtonEnabled(true);
    // Restores the search text kept in the model. This happens before the connection below, so
    // filling the field does not count as typing.
    suche_->setText(QString::fromStdString(model.suche()));
    connect(suche_, &QLineEdit::textChanged, this,
            [this](const QString& text) { model_.setSuche(text.toStdString()); });
    liste_->setObjectName(QStringLiteral("wahl-liste"));
    liste_->setWidgetResizable(true);
    liste_->setFrameShape(QFrame::NoFrame);
    liste_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(suche_);
    // The list takes the height left over. The search field sits outside the rebuilt content, so
    // it keeps focus and cursor while typing changes the rows.
    layout->addWidget(liste_, 1);
    // Rebuilt after the signal's sender has returned: a row may be what changed the model.
    connect(&model_, &WahlViewModel::geaendert, this, &WahlPopover::neuAufbauen, Qt::QueuedConnection);
    neuAufbauen();
}

// Discards the rows and creates them anew from the model, so no row has to be updated in place.
// The scroll position is read first and put back at the end, because the new content would
// otherwise start at the top.
void WahlPopover::neuAufbauen() {
    const int scroll = liste_->verticalScrollBar() ? liste_->verticalScrollBar()->value() : 0;
    // Deleted later: a row of the old list may be what is being handled.
    if (QWidget* alt = liste_->takeWidget()) alt->deleteLater();
    // Created without a parent; setWidget below hands ownership to the scroll area.
    inhalt_ = new QWidget;
    inhalt_->setObjectName(QStringLiteral("wahl-inhalt"));
    auto* spalte = new QVBoxLayout(inhalt_);
    spalte->setContentsMargins(0, 0, 0, 0);
    const bool schalter = model_.modus() == WahlViewModel::Modus::schalter;
    spalte->setSpacing(schalter ? 4 : 2);
    using Art = BelegWahl::Zeile::Art;
    for (const auto& z : model_.zeilen()) {
        const QString text = QString::fromStdString(z.text);
        const QString id = QString::fromStdString(z.id);
        switch (z.art) {
            case Art::keinTreffer: {
                auto* label = new QLabel(text, inhalt_);
                label->setObjectName(QStringLiteral("wahl-kein-treffer"));
                label->setPalette(sekundaer(label->palette()));
                spalte->addWidget(label);
                break;
            }
            case Art::seltenKopf: {
                auto* kopf = new QToolButton(inhalt_);
                kopf->setObjectName(QStringLiteral("wahl-selten"));
                kopf->setText(text);
                kopf->setCheckable(true);
                // The click also flips the button's own check mark, but the rebuild that follows
                // sets it again from the model's row.
                kopf->setChecked(z.an);
                kopf->setArrowType(z.an ? Qt::DownArrow : Qt::RightArrow);
                kopf->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
                kopf->setAutoRaise(true);
                kopf->setPalette(sekundaer(kopf->palette()));
                connect(kopf, &QToolButton::clicked, this, [this] { model_.seltenUmschalten(); });
                spalte->addWidget(kopf);
                break;
            }
            case Art::keine:
            case Art::eintrag: {
                if (schalter) {
                    auto* zeile = new QWidget(inhalt_);
                    auto* reihe = new QHBoxLayout(zeile);
                    reihe->setContentsMargins(z.selten ? 14 : 0, 0, 0, 0);
                    reihe->setSpacing(abstand);
                    auto* box = new QCheckBox(text, zeile);
                    box->setObjectName(QStringLiteral("wahl-zeile:") + id);
                    box->setChecked(z.an);
                    box->setEnabled(z.aktiv);
                    // Copied because z refers to a row in a temporary vector that is gone once the
                    // loop ends, while the click comes later.
                    const std::string key = z.id;
                    connect(box, &QCheckBox::clicked, this, [this, key](bool an) { model_.umschalten(key, an); });
                    reihe->addWidget(box);
                    // Zero or less means the row has no number to show.
                    if (z.nummer > 0) {
                        auto* nummer = new QLabel(QString::number(z.nummer), zeile);
                        nummer->setObjectName(QStringLiteral("wahl-nummer:") + id);
                        nummer->setFont(Style::font(captionGroesse));
                        nummer->setPalette(sekundaer(nummer->palette()));
                        reihe->addWidget(nummer);
                    }
                    reihe->addStretch(1);
                    spalte->addWidget(zeile);
                } else {
                    auto* knopf = new QPushButton(inhalt_);
                    knopf->setObjectName(z.art == Art::keine ? QStringLiteral("wahl-keine")
                                                             : QStringLiteral("wahl-zeile:") + id);
                    knopf->setFlat(true);
                    knopf->setAccessibleName(text);
                    auto* reihe = new QHBoxLayout(knopf);
                    reihe->setContentsMargins(z.selten ? 18 : 4, 2, 4, 2);
                    reihe->setSpacing(abstand);
                    auto* haken = symbol("checkmark", knopf);
                    haken->setObjectName(QStringLiteral("wahl-haken"));
                    // Transparent rather than hidden, so the text keeps its place.
                    if (!z.an) haken->setPixmap(Symbols::pixmap("checkmark", Qt::transparent, captionGroesse));
                    // Exposes the chosen state as a property, since otherwise it shows only in the
                    // colour of the pixmap.
                    haken->setProperty("gewaehlt", z.an);
                    auto* label = new QLabel(text, knopf);
                    label->setAttribute(Qt::WA_TransparentForMouseEvents);
                    reihe->addWidget(haken);
                    reihe->addWidget(label, 1);
                    // A push button's own size hint ignores a layout placed inside it, so without
                    // this minimum the row could be too low for its label.
                    knopf->setMinimumHeight(reihe->sizeHint().height());
                    // Stays empty for the row that stands for no choice, which is how the model
                    // tells it from an entry's id.
                    std::optional<std::string> wahl;
                    if (z.art == Art::eintrag) wahl = z.id;
                    connect(knopf, &QPushButton::clicked, this, [this, wahl] { model_.waehlen(wahl); });
                    spalte->addWidget(knopf);
                }
                break;
            }
        }
    }
    // Pushes the rows to the top when they are fewer than the visible height holds.
    spalte->addStretch(1);
    liste_->setWidget(inhalt_);
    // The scroll bar limits the value to its range, so an old position beyond a now shorter list
    // ends at the bottom.
    liste_->verticalScrollBar()->setValue(scroll);
}

// A pop-up window closes by itself on an outside click or Escape, so the model learns of it here.
// If the model started the closing, its flag is already false and setOffen returns without another
// signal.
void WahlPopover::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    model_.setOffen(false);
}

WahlKnopf::WahlKnopf(WahlViewModel& model, QWidget* parent)
    : QPushButton(parent),
      model_(model),
      titel_(new QLabel(model.titel() + QStringLiteral(":"), this)),
      wahl_(new QLabel(this)),
      pfeil_(symbol("chevron.down", this)),
      popover_(new WahlPopover(model, this)) {
    auto* reihe = new QHBoxLayout(this);
    reihe->setContentsMargins(8, 2, 8, 2);
    reihe->setSpacing(4);
    titel_->setPalette(sekundaer(titel_->palette()));
    // Without this the labels covering the button would be what the mouse hits.
    for (auto* label : {titel_, wahl_}) label->setAttribute(Qt::WA_TransparentForMouseEvents);
    wahl_->setObjectName(QStringLiteral("wahl-zusammenfassung"));
    reihe->addWidget(titel_);
    reihe->addWidget(wahl_, 1);
    reihe->addWidget(pfeil_);
    setAccessibleName(model.titel());
    connect(this, &QPushButton::clicked, this, [this] { model_.setOffen(!model_.offen()); });
    connect(&model_, &WahlViewModel::offenGeaendert, this, &WahlKnopf::anzeigen);
    connect(&model_, &WahlViewModel::geaendert, this, &WahlKnopf::beschriften);
    beschriften();
}

// Returns the full text, not the one cut to fit the label.
QString WahlKnopf::zusammenfassung() const {
    return volleZusammenfassung_;
}

// Caps the width at 280 and keeps at least a plain button's height. A layout hint of 400 × 20 with
// a button hint 24 high gives 280 × 24.
QSize WahlKnopf::sizeHint() const {
    const QSize inhalt = layout()->sizeHint();
    return {std::min(inhalt.width(), 280), std::max(inhalt.height(), QPushButton::sizeHint().height())};
}

// The summary gets what remains of the 280 pixels after caption, arrow and 24 for side margins (8
// + 8) and two gaps (4 + 4). A caption of 90 and an arrow of 11 leave 155; a very long caption
// still leaves 40. The tooltip carries the uncut text.
void WahlKnopf::beschriften() {
    volleZusammenfassung_ = model_.zusammenfassung();
    // One line, cut off at its end.
    const int breite = std::max(40, 280 - titel_->sizeHint().width() - pfeil_->sizeHint().width() - 24);
    wahl_->setText(wahl_->fontMetrics().elidedText(volleZusammenfassung_, Qt::ElideRight, breite));
    wahl_->setToolTip(volleZusammenfassung_);
    updateGeometry();
}

void WahlKnopf::anzeigen(bool offen) {
    if (!offen) {
        // The pop-over may be hidden already, when its own hideEvent set the model to closed.
        if (popover_->isVisible()) popover_->hide();
        return;
    }
    // Rebuilt directly rather than queued, so the pop-over appears with current rows, its upper
    // left corner at the button's lower left.
    popover_->neuAufbauen();
    popover_->move(mapToGlobal(QPoint(0, height())));
    popover_->show();
    popover_->activateWindow();
}

}  // namespace kelvane
