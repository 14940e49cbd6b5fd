/*
 * Builds the widgets for editing the fields of a prompt's JSON structure and keeps them in step
 * with the view model, which holds the data. The constructor lays out the fixed parts once; after
 * that, visible refreshes them on the model's signals and schedules buildRows when the field list
 * differs from the one the rows were built from. User actions go to the model and come back as
 * signals. Focus runs both ways between rows and model, and building_ keeps focus events caused by
 * the view itself from being taken for the user's.
 */
#include "Kelvane/editors/doctypes/ui/PromptfeldEditorView.h"

#include "Kelvane/editors/doctypes/ui/PromptfeldEditorViewModel.h"
#include "Kelvane/editors/doctypes/ui/PromptfeldRow.h"
#include "Kelvane/ui/HilfeKnopf.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"
#include "Kelvane/ui/MonospaceFont.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace kelvane {
namespace {

QFont headerFont() {
    QFont font = Style::font(10);
    font.setWeight(QFont::DemiBold);
    return font;
}

// The field box and the JSON area: the text background, radius 6, a 1 px frame in the
// secondary colour at 30 %.
QString frameStyle(const QString& name) {
    QColor rand = Style::color(SemanticColor::secondaryLabel);
    rand.setAlphaF(0.3f);
    const QColor grund = QApplication::palette().color(QPalette::Base);
    // The selector by object name keeps the frame off the child widgets. HexArgb writes the alpha
    // into the colour text; the plain name() would drop it and draw the border opaque.
    return QString("#%1 { background: %2; border: 1px solid %3; border-radius: 6px; }")
        .arg(name, grund.name(QColor::HexArgb), rand.name(QColor::HexArgb));
}

// An empty widget that holds a place in a row where no title stands; one pixel high, so that it
// does not make the row taller.
QWidget* leer(int breite, QWidget* parent) {
    auto* w = new QWidget(parent);
    w->setFixedSize(breite, 1);
    return w;
}

}  // namespace

QString PromptfeldEditorView::helpText() {
    return tr(
        "This list reads the JSON structure in the prompt. Renaming, changing a type, adding, moving or removing "
        "a field rewrites only that structure – the notes around it stay as they are. Each name becomes a key in "
        "the result and a column in the file list; a hint is written as the placeholder of a text field and the "
        "model follows it.");
}

// vm is held by reference and must outlive the view.
PromptfeldEditorView::PromptfeldEditorView(PromptfeldEditorViewModel& vm, QWidget* parent) : QWidget(parent), vm_(vm) {
    setObjectName("doctype-fields");
    auto* spalte = new QVBoxLayout(this);
    spalte->setContentsMargins(0, 0, 0, 0);
    spalte->setSpacing(6);

    auto* kopf = new QHBoxLayout;
    kopf->setSpacing(6);
    titel_ = Style::label(QString(), 10, SemanticColor::secondaryLabel, this, false);
    titel_->setFont(headerFont());
    titel_->setObjectName("doctype-fields-title");
    kopf->addWidget(titel_);
    kopf->addWidget(new HilfeKnopf(helpText(), QString("doctype-fields-help"), this));
    kopf->addStretch(1);

    vorlagen_ = new QToolButton(this);
    vorlagen_->setObjectName("doctype-field-templates");
    vorlagen_->setText(tr("Common Fields"));
    vorlagen_->setIcon(Symbols::icon("list.bullet.rectangle", Style::color(SemanticColor::label), 12));
    vorlagen_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    vorlagen_->setPopupMode(QToolButton::InstantPopup);
    vorlagen_->setFont(Style::font(11));
    // setMenu does not take ownership, so the button is made the menu's parent.
    auto* popupMenu = new QMenu(vorlagen_);
    for (const auto& vorlage : Promptfelder::vorlagen()) {
        auto* eintrag = popupMenu->addAction(PromptfeldEditorViewModel::templateTitle(vorlage));
        // vorlage is captured by value, because the action runs long after the loop variable is
        // gone.
        connect(eintrag, &QAction::triggered, this, [this, vorlage] { vm_.vorlageEinfuegen(vorlage); });
    }
    vorlagen_->setMenu(popupMenu);
    kopf->addWidget(vorlagen_);

    hinzufuegen_ =
        new QPushButton(Symbols::icon("plus", Style::color(SemanticColor::label), 12), tr("Add Field"), this);
    hinzufuegen_->setObjectName("doctype-field-add");
    hinzufuegen_->setFont(Style::font(11));
    // The empty group path adds the field at the top level of the structure.
    connect(hinzufuegen_, &QPushButton::clicked, this, [this] { vm_.hinzufuegen({}); });
    kopf->addWidget(hinzufuegen_);

    anlegen_ = new QPushButton(tr("Create a structure"), this);
    anlegen_->setObjectName("doctype-field-create");
    anlegen_->setFont(Style::font(11));
    connect(anlegen_, &QPushButton::clicked, this, [this] { vm_.geruestAnlegen(); });
    kopf->addWidget(anlegen_);
    spalte->addLayout(kopf);

    leerText_ = Style::label(QString(), 11, SemanticColor::secondaryLabel, this);
    leerText_->setObjectName("doctype-fields-empty");
    spalte->addWidget(leerText_);

    rahmen_ = new QFrame(this);
    rahmen_->setObjectName("doctype-field-box");
    rahmen_->setStyleSheet(frameStyle("doctype-field-box"));
    auto* box = new QVBoxLayout(rahmen_);
    box->setContentsMargins(6, 6, 6, 6);
    box->setSpacing(2);
    auto* spalten = new QHBoxLayout;
    spalten->setSpacing(6);
    spalten->setContentsMargins(0, 0, 0, 2);
    auto spaltenTitel = [&](const QString& text) {
        auto* label = Style::label(text, 10, SemanticColor::secondaryLabel, rahmen_, false);
        label->setFont(headerFont());
        label->setStyleSheet("background: transparent; border: none;");
        return label;
    };
    // The name and hint columns share the free width 1 to 2, the others are fixed. With 856 px
    // inside the box, 20 + 150 + 62 and four gaps of 6 take 256, and the remaining 600 split into
    // 200 for the name and 400 for the hint.
    spalten->addWidget(leer(20, rahmen_));
    auto* name = spaltenTitel(tr("Name"));
    name->setMinimumWidth(150);
    spalten->addWidget(name, 1);
    auto* typ = spaltenTitel(tr("Type"));
    typ->setFixedWidth(150);
    spalten->addWidget(typ);
    spalten->addWidget(spaltenTitel(tr("Hint for the model")), 2);
    spalten->addWidget(leer(62, rahmen_));
    box->addLayout(spalten);
    // The rows get a layout of their own, so buildRows can replace them without touching the
    // column titles above.
    zeilenSpalte_ = new QVBoxLayout;
    zeilenSpalte_->setSpacing(2);
    zeilenSpalte_->setContentsMargins(0, 0, 0, 0);
    box->addLayout(zeilenSpalte_);
    spalte->addWidget(rahmen_);

    jsonBereich_ = new QWidget(this);
    auto* json = new QVBoxLayout(jsonBereich_);
    json->setContentsMargins(0, 0, 0, 0);
    json->setSpacing(4);
    jsonButton_ = new QToolButton(jsonBereich_);
    jsonButton_->setObjectName("doctype-fields-json");
    jsonButton_->setText(tr("JSON in the prompt"));
    jsonButton_->setCheckable(true);
    jsonButton_->setAutoRaise(true);
    jsonButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    jsonButton_->setFont(Style::font(11));
    Style::tint(jsonButton_, Style::color(SemanticColor::secondaryLabel));
    json->addWidget(jsonButton_, 0, Qt::AlignLeft);
    jsonScroll_ = new QScrollArea(jsonBereich_);
    jsonScroll_->setObjectName("doctype-fields-json-area");
    jsonScroll_->setStyleSheet(frameStyle("doctype-fields-json-area"));
    jsonScroll_->setWidgetResizable(true);
    jsonScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    jsonScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    json_ = new QLabel(jsonScroll_);
    json_->setObjectName("doctype-fields-json-text");
    // Plain text, so that angle brackets in a prompt are shown as typed and not taken for rich
    // text.
    json_->setTextFormat(Qt::PlainText);
    json_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont mono = monospaceFont();
    mono.setPixelSize(11);
    json_->setFont(mono);
    json_->setMargin(8);
    json_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    json_->setStyleSheet("background: transparent; border: none;");
    jsonScroll_->setWidget(json_);
    json->addWidget(jsonScroll_);
    spalte->addWidget(jsonBereich_);
    spalte->addStretch(1);
    // The round trip ends in visible: it calls setChecked with the state the button already has,
    // which emits no second toggled.
    connect(jsonButton_, &QToolButton::toggled, this, [this](bool an) { vm_.setZeigtJSON(an); });
    connect(&vm_, &PromptfeldEditorViewModel::zeigtJSONChanged, this, &PromptfeldEditorView::visible);

    connect(&vm_, &PromptfeldEditorViewModel::changed, this, &PromptfeldEditorView::visible);
    connect(&vm_, &PromptfeldEditorViewModel::fokusChanged, this, &PromptfeldEditorView::setFokus);
    connect(&vm_, &PromptfeldEditorViewModel::beep, this, [] { QApplication::beep(); });
    // If there are fields, visible finds them different from the still empty built_ and queues a
    // build. buildRows then builds at once, so the rows exist when the constructor returns, and
    // the queued call finds nothing left to do.
    visible();
    buildRows();
}

PromptfeldEditorView::~PromptfeldEditorView() = default;

// Brings everything but the rows up to date from the model. It only reads the model's state, so
// repeated calls do no harm.
void PromptfeldEditorView::visible() {
    const bool hasGeruest = vm_.geruest().has_value();
    titel_->setText(vm_.titel());
    vorlagen_->setVisible(hasGeruest);
    hinzufuegen_->setVisible(hasGeruest);
    anlegen_->setVisible(!hasGeruest);
    leerText_->setVisible(!hasGeruest);
    if (!hasGeruest) leerText_->setText(vm_.leerText());
    rahmen_->setVisible(hasGeruest);
    jsonBereich_->setVisible(hasGeruest);
    jsonButton_->setChecked(vm_.zeigtJSON());
    jsonButton_->setIcon(Symbols::icon(vm_.zeigtJSON() ? "chevron.down" : "chevron.right",
                                       Style::color(SemanticColor::secondaryLabel), 10));
    jsonScroll_->setVisible(vm_.zeigtJSON());
    json_->setText(vm_.jsonText());
    // The area scrolls sideways only: it is as tall as the text and its scroll bar.
    json_->adjustSize();
    // A text 120 px high, a bar of 15 and a frame of 1 give 120 + 15 + 2 = 137 px. The bar's room
    // is kept even while no bar is needed, so the height does not depend on the width.
    jsonScroll_->setFixedHeight(json_->sizeHint().height() + jsonScroll_->horizontalScrollBar()->sizeHint().height() +
                                2 * jsonScroll_->frameWidth());
    // Several calls in one turn queue a single rebuild, which reads the field list as it stands
    // when the timer fires. With the view as the timer's context, the call is dropped if the view
    // is destroyed first.
    if (vm_.felder() != built_ && !buildScheduled_) {
        buildScheduled_ = true;
        QTimer::singleShot(0, this, [this] {
            buildScheduled_ = false;
            buildRows();
        });
    }
}

void PromptfeldEditorView::buildRows() {
    // Drafts live in the model beside felder, not in it, so typing alone never replaces a row and
    // the cursor stays where it is.
    if (vm_.felder() == built_ && zeilen_.size() == static_cast<qsizetype>(built_.size())) return;
    // Removing a row that has the keyboard focus can raise focus events. While the flag is set
    // they do not reach the model, whose focus value is still needed at the end to put the cursor
    // back.
    building_ = true;
    for (auto* zeile : zeilen_) {
        zeilenSpalte_->removeWidget(zeile);
        Style::discard(zeile);
    }
    zeilen_.clear();
    // Records what the rows show; visible and the check at the top compare the model with this
    // copy.
    built_ = vm_.felder();
    for (const auto& feld : built_) {
        auto* zeile = new PromptfeldRow(vm_, feld, rahmen_);
        zeile->setStyleSheet("#doctype-field-row { background: transparent; border: none; }");
        connect(zeile, &PromptfeldRow::focusGained, this, [this](const QString& fokus) {
            if (!building_) vm_.setFokus(fokus);
        });
        connect(zeile, &PromptfeldRow::fokusLost, this, &PromptfeldEditorView::onFokusLost);
        zeilenSpalte_->addWidget(zeile);
        zeilen_.push_back(zeile);
    }
    building_ = false;
    // The new rows have no focus yet, so the model's focus value is applied to them again.
    setFokus();
}

// Clears the model's focus when the user leaves the fields altogether, which makes the model apply
// the draft. With no focus widget in the application, neu is null and counts as having left.
void PromptfeldEditorView::onFokusLost(const QString& fokus) {
    if (building_) return;
    // Leaving for another name or hint field sets that one's focus value in its own event.
    QWidget* neu = QApplication::focusWidget();
    for (auto* zeile : zeilen_)
        if (neu && (neu == zeile->nameFeld() || neu == zeile->hintField())) return;
    // Cleared only if the model still names the field that was left; a value set meanwhile for
    // another field has to stay.
    if (vm_.fokus() == fokus) vm_.setFokus(std::nullopt);
}

void PromptfeldEditorView::setFokus() {
    // Done even when no field has the focus: leaving a field takes its draft out of the model, and
    // after a refused draft the row has to return to the stored text.
    for (auto* zeile : zeilen_) zeile->refreshTexts();
    if (!vm_.fokus()) return;
    for (auto* zeile : zeilen_) {
        // A focus value without a matching row changes nothing here; buildRows calls this again
        // once it has made the rows.
        if (auto* feld = zeile->fieldFor(*vm_.fokus())) {
            if (!feld->hasFocus()) {
                // setFocus can deliver its focus events before it returns. The flag keeps the old
                // field's loss and the new field's gain from being sent back to the model that
                // asked for the move.
                building_ = true;
                feld->setFocus(Qt::OtherFocusReason);
                building_ = false;
            }
            return;
        }
    }
}

}  // namespace kelvane
