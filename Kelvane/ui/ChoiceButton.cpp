/*
 * Implements a picker: a button with a short summary and a pop-over with a searchable list, both
 * working on the same WahlViewModel. A click on the button only flips the model's open state;
 * offenChanged then leads to display(), which shows or hides the pop-over, and the pop-over's
 * hideEvent() reports back when it closes by itself. Rows pass the user's choice to the model
 * through toggle() or choose(), and geaendert refreshes the list and the summary. Neither class
 * owns the model.
 */
#include "Kelvane/ui/ChoiceButton.h"

#include "Kelvane/ui/ScreenFit.h"
#include "Kelvane/ui/ShownName.h"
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
constexpr int spacing = 6;
constexpr int captionGroesse = 11;

// Works on a copy and changes only the text colour, so the widget's other palette roles are kept.
QPalette secondary(QPalette palette) {
    palette.setColor(QPalette::WindowText, Style::color(SemanticColor::secondaryLabel, palette));
    return palette;
}

QLabel* symbol(std::string_view name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(Symbols::pixmap(name, Style::color(SemanticColor::label), captionGroesse));
    // Mouse events pass through to the button the icon lies on, which would otherwise miss clicks
    // made there.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

}  // namespace

// As a Qt::Popup this is a window of its own although it has a parent, and a click outside closes
// it.
WahlPopover::WahlPopover(WahlViewModel& model, QWidget* parent)
    : QFrame(parent, Qt::Popup), model_(model), suche_(new QLineEdit(this)), liste_(new QScrollArea(this)) {
    setObjectName(QStringLiteral("wahl-popover"));
    // A click on the picker's button closes the pop-over and does not open it again.
    setAttribute(Qt::WA_NoMouseReplay);
    setFrameShape(QFrame::StyledPanel);
    // The size is taken once from the model; a longer list scrolls instead of making the pop-over
    // grow.
    setFixedSize(model.groesse());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(rand, rand, rand, rand);
    layout->setSpacing(spacing);
    suche_->setObjectName(QStringLiteral("wahl-suche"));
    suche_->setPlaceholderText(tr("Search fields"));
    suche_->setAccessibleName(tr("Search fields"));
    suche_->setClearButtonEnabled(true);
    suche_->setText(QString::fromStdString(model.suche()));
    // Connected after setText(), so taking over the model's search text is not reported back as a
    // new search.
    connect(suche_, &QLineEdit::textChanged, this,
            [this](const QString& text) { model_.setSuche(text.toStdString()); });
    liste_->setObjectName(QStringLiteral("wahl-liste"));
    liste_->setWidgetResizable(true);
    liste_->setFrameShape(QFrame::NoFrame);
    liste_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(suche_);
    layout->addWidget(liste_, 1);
    // Rebuilt after the signal's sender has returned: a row may be what changed the model.
    connect(&model_, &WahlViewModel::geaendert, this, &WahlPopover::rebuild, Qt::QueuedConnection);
    // The queued connection only serves later changes, so the first list is built directly.
    rebuild();
}

// Throws the whole list away and builds it again from model_.zeilen(), so no row has to be updated
// in place. The search field lies outside the list and keeps its text, cursor and focus.
void WahlPopover::rebuild() {
    // Read before the old content is taken out, because the scroll range depends on it.
    const int scroll = liste_->verticalScrollBar() ? liste_->verticalScrollBar()->value() : 0;
    // Deleted later: a row of the old list may be what is being handled.
    if (QWidget* alt = liste_->takeWidget()) alt->deleteLater();
    // Has no parent until setWidget() at the end hands it to the scroll area, which then owns it.
    inhalt_ = new QWidget;
    inhalt_->setObjectName(QStringLiteral("wahl-inhalt"));
    auto* spalte = new QVBoxLayout(inhalt_);
    spalte->setContentsMargins(0, 0, 0, 0);
    // In this mode rows are check boxes that switch on and off one by one; otherwise each row is a
    // button that makes a single choice.
    const bool schalter = model_.mode() == WahlViewModel::Mode::schalter;
    spalte->setSpacing(schalter ? 4 : 2);
    using Art = BelegChoice::Zeile::Art;
    for (const auto& z : model_.zeilen()) {
        const QString text = QString::fromStdString(z.text);
        const QString id = QString::fromStdString(z.id);
        switch (z.art) {
            case Art::noHit: {
                auto* label = new QLabel(text, inhalt_);
                label->setObjectName(QStringLiteral("wahl-kein-treffer"));
                label->setPalette(secondary(label->palette()));
                spalte->addWidget(label);
                break;
            }
            case Art::seltenHeader: {
                auto* kopf = new QToolButton(inhalt_);
                kopf->setObjectName(QStringLiteral("wahl-selten"));
                kopf->setText(text);
                kopf->setCheckable(true);
                // For this header z.an means unfolded, which the arrow shows as well.
                kopf->setChecked(z.an);
                kopf->setArrowType(z.an ? Qt::DownArrow : Qt::RightArrow);
                kopf->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
                kopf->setAutoRaise(true);
                kopf->setPalette(secondary(kopf->palette()));
                connect(kopf, &QToolButton::clicked, this, [this] { model_.toggleSelten(); });
                spalte->addWidget(kopf);
                break;
            }
            // The row for no choice is built like an entry and differs only in its object name and
            // in what it passes to choose().
            case Art::none:
            case Art::eintrag: {
                if (schalter) {
                    auto* zeile = new QWidget(inhalt_);
                    auto* reihe = new QHBoxLayout(zeile);
                    // Rows marked selten are indented, which sets them under their header.
                    reihe->setContentsMargins(z.selten ? 14 : 0, 0, 0, 0);
                    reihe->setSpacing(spacing);
                    auto* box = new QCheckBox(onControl(text), zeile);
                    box->setObjectName(QStringLiteral("wahl-zeile:") + id);
                    box->setChecked(z.an);
                    box->setEnabled(z.active);
                    // The lambda runs long after the loop, when z is gone, so it needs its own
                    // copy of the key.
                    const std::string key = z.id;
                    // clicked comes only from a click, not from setChecked(), so filling the list
                    // does not write to the model.
                    connect(box, &QCheckBox::clicked, this, [this, key](bool an) { model_.toggle(key, an); });
                    reihe->addWidget(box);
                    // A number of 0 or less gets no label.
                    if (z.nummer > 0) {
                        auto* nummer = new QLabel(QString::number(z.nummer), zeile);
                        nummer->setObjectName(QStringLiteral("wahl-nummer:") + id);
                        nummer->setFont(Style::font(captionGroesse));
                        nummer->setPalette(secondary(nummer->palette()));
                        reihe->addWidget(nummer);
                    }
                    reihe->addStretch(1);
                    spalte->addWidget(zeile);
                } else {
                    auto* button = new QPushButton(inhalt_);
                    button->setObjectName(z.art == Art::none ? QStringLiteral("wahl-keine")
                                                             : QStringLiteral("wahl-zeile:") + id);
                    button->setFlat(true);
                    button->setAccessibleName(text);
                    auto* reihe = new QHBoxLayout(button);
                    reihe->setContentsMargins(z.selten ? 18 : 4, 2, 4, 2);
                    reihe->setSpacing(spacing);
                    auto* checkmark = symbol("checkmark", button);
                    checkmark->setObjectName(QStringLiteral("wahl-haken"));
                    // Transparent rather than hidden, so the text keeps its place.
                    if (!z.an) checkmark->setPixmap(Symbols::pixmap("checkmark", Qt::transparent, captionGroesse));
                    // The label exists in both states, so the property records which one it shows.
                    checkmark->setProperty("gewaehlt", z.an);
                    auto* label = new QLabel(text, button);
                    label->setAttribute(Qt::WA_TransparentForMouseEvents);
                    reihe->addWidget(checkmark);
                    reihe->addWidget(label, 1);
                    // A QPushButton derives its size from its own text and icon and ignores the
                    // layout inside it, so the height is set from the layout.
                    button->setMinimumHeight(reihe->sizeHint().height());
                    // Stays empty for the row without a choice, which keeps that apart from an
                    // entry whose id is an empty string.
                    std::optional<std::string> wahl;
                    if (z.art == Art::eintrag) wahl = z.id;
                    connect(button, &QPushButton::clicked, this, [this, wahl] { model_.choose(wahl); });
                    spalte->addWidget(button);
                }
                break;
            }
        }
    }
    // Takes up the spare height, so that a short list stays at the top instead of spreading out.
    spalte->addStretch(1);
    liste_->setWidget(inhalt_);
    // Puts the user back where the list was; the scroll bar limits a position beyond its range, as
    // after a search that leaves few rows.
    liste_->verticalScrollBar()->setValue(scroll);
}

void WahlPopover::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    // Reached however the pop-over closes, also by a click outside or Escape, so the model does
    // not go on counting as open.
    model_.setOffen(false);
}

// The labels and the pop-over are children of the button and are deleted with it.
ChoiceButton::ChoiceButton(WahlViewModel& model, QWidget* parent)
    : QPushButton(parent),
      model_(model),
      titel_(new QLabel(model.titel() + QStringLiteral(":"), this)),
      wahl_(new QLabel(this)),
      arrow_(symbol("chevron.down", this)),
      popover_(new WahlPopover(model, this)) {
    auto* reihe = new QHBoxLayout(this);
    reihe->setContentsMargins(8, 2, 8, 2);
    reihe->setSpacing(4);
    titel_->setPalette(secondary(titel_->palette()));
    for (auto* label : {titel_, wahl_}) label->setAttribute(Qt::WA_TransparentForMouseEvents);
    wahl_->setObjectName(QStringLiteral("wahl-zusammenfassung"));
    reihe->addWidget(titel_);
    reihe->addWidget(wahl_, 1);
    reihe->addWidget(arrow_);
    setAccessibleName(model.titel());
    // Only the state changes here; the pop-over follows through offenChanged, so opening it from
    // code takes the same path as a click.
    connect(this, &QPushButton::clicked, this, [this] { model_.setOffen(!model_.offen()); });
    connect(&model_, &WahlViewModel::offenChanged, this, &ChoiceButton::display);
    connect(&model_, &WahlViewModel::geaendert, this, &ChoiceButton::updateLabel);
    // Nothing has been announced yet, so the first summary is fetched here.
    updateLabel();
}

QString ChoiceButton::summaryText() const {
    // Returns the uncut text, not the possibly shortened one on the label.
    return fullSummary_;
}

QSize ChoiceButton::sizeHint() const {
    const QSize inhalt = layout()->sizeHint();
    // The inherited hint knows nothing of the labels, so the layout's hint decides. The width
    // stops at 280, and the height does not fall below that of an ordinary push button.
    return {std::min(inhalt.width(), 280), std::max(inhalt.height(), QPushButton::sizeHint().height())};
}

void ChoiceButton::updateLabel() {
    fullSummary_ = model_.summaryText();
    // One line, cut off at its end.
    const int breite = std::max(40, 280 - titel_->sizeHint().width() - arrow_->sizeHint().width() - 24);
    wahl_->setText(wahl_->fontMetrics().elidedText(fullSummary_, Qt::ElideRight, breite));
    wahl_->setToolTip(fullSummary_);
    // The new text may change sizeHint(), so the surrounding layout has to ask again.
    updateGeometry();
}

void ChoiceButton::display(bool offen) {
    if (!offen) {
        // When the pop-over closed by itself, there may be nothing left to hide.
        if (popover_->isVisible()) popover_->hide();
        return;
    }
    // Called directly, so the list is up to date even while a queued rebuild is still waiting.
    popover_->rebuild();
    popover_->show();
    ScreenFit::besideAnchor(*popover_, *this, ScreenFit::Side::below, ScreenFit::Align::leading);
    // Makes the pop-over the active window, so that typing goes to it and not to the window
    // behind.
    popover_->activateWindow();
}

}  // namespace kelvane
