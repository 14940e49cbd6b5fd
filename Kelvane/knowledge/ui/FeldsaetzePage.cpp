/*
 * Shows the field sets as a table with buttons to add, edit, duplicate and delete them, and puts
 * up the dialogs that go with those actions. Clicks only call the model; the page changes nothing
 * itself and reacts to the model's change signals. A changed list rebuilds the rows, while a
 * changed target or question opens, replaces or closes its dialog. The dialogs run without
 * blocking, so their answers return to the model through callbacks and signals.
 */
#include "Kelvane/knowledge/ui/FeldsaetzePage.h"

#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/ui/FeldsatzEditorSheet.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"
#include "Kelvane/ui/ViewRegistry.h"
#include "KelvaneCore/services/SettingsStore.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace kelvane {

namespace {

// Text interaction is turned off so that a QLabel leaves mouse presses to its parent: a double
// click on a name or field text then reaches the Zeile around it. With selectable text the label
// would take the click itself.
QLabel* text(const QString& s, int pixelSize, SemanticColor color, QWidget* parent, bool umbrechen = true) {
    auto* label = Style::label(s, pixelSize, color, parent, umbrechen);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

QLabel* kopf(const QString& titel, QWidget* parent) {
    auto* label = text(titel.toUpper(), 10, SemanticColor::secondaryLabel, parent, false);
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

// A row whose whole rectangle opens the editor on a double click.
class Zeile final : public QWidget {
public:
    // The callback must not be empty, because the double click calls it without a test and an
    // empty std::function throws.
    Zeile(std::function<void()> doppelklick, QWidget* parent) : QWidget(parent), doppelklick_(std::move(doppelklick)) {}

protected:
    // Reached for the row's bare areas and its labels. The buttons accept their own presses, so a
    // fast second click on one of them does not open the editor through here.
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) doppelklick_();
    }

private:
    std::function<void()> doppelklick_;
};

// The tint is resolved from the parent's palette once, when the button is made. Since the button
// shows no text, the id and the help text are what identify it.
QPushButton* symbolKnopf(std::string_view symbol, SemanticColor tint, const QString& id, const QString& hilfe,
                         QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setIcon(Symbols::icon(symbol, Style::color(tint, parent->palette()), 14));
    button->setFlat(true);
    button->setFixedSize(22, 22);
    Style::identifyIconOnly(button, id, hilfe);
    return button;
}

}  // namespace

FeldsaetzePage::FeldsaetzePage(FeldsaetzeViewModel* model, QWidget* parent) : QWidget(parent), model_(model) {
    // The page takes ownership of the model, so it must not be null or be deleted elsewhere. The
    // lambdas below may use model_ for as long as the page lives.
    model_->setParent(this);
    setObjectName(QStringLiteral("field-sets-page"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);
    layout->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* kopfBlock = new QVBoxLayout;
    kopfBlock->setSpacing(4);
    auto* titel = new QLabel(FeldsaetzeViewModel::titel(), this);
    titel->setObjectName(QStringLiteral("feldsaetzeTitel"));
    QFont titelFont = Style::font(Metrics::titleFontSize);
    titelFont.setWeight(QFont::DemiBold);
    titel->setFont(titelFont);
    kopfBlock->addWidget(titel);
    kopfBlock->addWidget(text(FeldsaetzeViewModel::erklaerung(), 12, SemanticColor::secondaryLabel, this));
    layout->addLayout(kopfBlock);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("feldsaetzeListe"));
    // The list widget follows the width of the viewport, which gives the stretching middle column
    // its room and lets long texts wrap instead of scrolling sideways.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // With the bar always present, the viewport keeps its width when the list grows past the
    // visible height, so the columns do not shift.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    liste_ = new QWidget(scroll);
    listeLayout_ = new QVBoxLayout(liste_);
    listeLayout_->setContentsMargins(0, 0, 0, 0);
    listeLayout_->setSpacing(0);
    listeLayout_->setAlignment(Qt::AlignTop);
    // The scroll area takes ownership of liste_. Its layout is set beforehand, as QScrollArea
    // expects; the rows can still come and go later.
    scroll->setWidget(liste_);
    layout->addWidget(scroll, 1);

    auto* unten = new QHBoxLayout;
    auto* neu =
        new QPushButton(Symbols::icon("plus", Style::color(SemanticColor::label), 12), tr("Add Field Set"), this);
    Style::identify(neu, QStringLiteral("feldsatz-neu"));
    connect(neu, &QPushButton::clicked, this, [this] { model_->neu(); });
    unten->addWidget(neu);
    auto* vorlage = new QToolButton(this);
    vorlage->setObjectName(QStringLiteral("feldsatz-vorlage"));
    vorlage->setText(tr("Add from Template"));
    // A click opens the menu directly; the button has no action of its own.
    vorlage->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(vorlage);
    menu->setObjectName(QStringLiteral("feldsatzVorlagen"));
    for (const auto& satz : Feldsatz::eingebaute()) {
        QAction* action = menu->addAction(QString::fromStdString(satz.name));
        action->setObjectName(QStringLiteral("feldsatzVorlage-") + QString::fromStdString(satz.id));
        // The template is captured by value, because the loop's reference ends long before the
        // menu entry is chosen.
        connect(action, &QAction::triggered, this, [this, satz] { model_->ausVorlage(satz); });
    }
    vorlage->setMenu(menu);
    unten->addWidget(vorlage);
    unten->addStretch();
    unten->addWidget(text(FeldsaetzeViewModel::vorschlagHinweis(), 11, SemanticColor::secondaryLabel, this, false));
    layout->addLayout(unten);

    // These signals carry no data that is used here: each slot reads the current state from the
    // model. The first list is built by hand below, after listeLayout_ exists.
    connect(model_, &FeldsaetzeViewModel::listeChanged, this, &FeldsaetzePage::listeBauen);
    connect(model_, &FeldsaetzeViewModel::zielChanged, this, &FeldsaetzePage::zielFolgen);
    connect(model_, &FeldsaetzeViewModel::nachleseFrageChanged, this, &FeldsaetzePage::nachleseFolgen);
    connect(model_, &FeldsaetzeViewModel::loeschFrageChanged, this, &FeldsaetzePage::loeschFolgen);
    listeBauen();
}

// Rebuilds the whole table, heading included, instead of updating single rows. This keeps the
// copies held by the row callbacks in step with the model's list.
void FeldsaetzePage::listeBauen() {
    while (auto* item = listeLayout_->takeAt(0)) {
        // A rebuild can be set off by a click inside a row, so the old widgets are deleted later,
        // when that button's signal has returned. The layout item belongs to the caller after
        // takeAt and can go at once.
        if (auto* w = item->widget()) w->deleteLater();
        delete item;
    }
    auto* kopfZeile = new QWidget(liste_);
    kopfZeile->setObjectName(QStringLiteral("feldsaetzeKopf"));
    auto* k = new QHBoxLayout(kopfZeile);
    k->setContentsMargins(0, 6, 0, 6);
    k->setSpacing(12);
    auto* name = kopf(tr("Name"), kopfZeile);
    // The widths 180 here and 200 under "Used by" repeat the fixed widths in zeile; change them
    // together.
    name->setFixedWidth(180);
    k->addWidget(name);
    k->addWidget(kopf(tr("Fields"), kopfZeile), 1);
    auto* verwendet = kopf(tr("Used by"), kopfZeile);
    verwendet->setFixedWidth(200);
    k->addWidget(verwendet);
    // Stands in for the button block of the rows, which has no heading.
    k->addSpacing(80);
    listeLayout_->addWidget(kopfZeile);
    listeLayout_->addWidget(Style::divider(liste_));
    // Rows are numbered by place, not by id: the first is feldsatzZeile-0, and after a removal the
    // later rows get smaller numbers at the next rebuild.
    int nr = 0;
    for (const auto& satz : model_->liste()) {
        listeLayout_->addWidget(zeile(satz, nr++));
        listeLayout_->addWidget(Style::divider(liste_));
    }
    if (model_->liste().empty()) {
        auto* leer = text(FeldsaetzeViewModel::leerText(), 11, SemanticColor::tertiaryLabel, liste_);
        leer->setObjectName(QStringLiteral("feldsaetzeLeer"));
        leer->setContentsMargins(0, 12, 0, 12);
        listeLayout_->addWidget(leer);
    }
}

// Builds one row for listeBauen. Its callbacks keep their own copy of the set, so they do not
// depend on the model's list staying unchanged while the row is shown.
QWidget* FeldsaetzePage::zeile(const Feldsatz& satz, int nr) {
    const QString n = QString::number(nr);
    auto* row = new Zeile([this, satz] { model_->bearbeiten(satz); }, liste_);
    row->setObjectName(QStringLiteral("feldsatzZeile-") + n);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 8, 0, 8);
    h->setSpacing(12);
    h->setAlignment(Qt::AlignTop);

    auto* nameSpalte = new QWidget(row);
    nameSpalte->setFixedWidth(180);
    auto* ns = new QVBoxLayout(nameSpalte);
    ns->setContentsMargins(0, 0, 0, 0);
    ns->setSpacing(2);
    auto* name = text(QString::fromStdString(satz.name), Metrics::bodyFontSize, SemanticColor::label, nameSpalte);
    name->setObjectName(QStringLiteral("feldsatzName-") + n);
    QFont medium = name->font();
    medium.setWeight(QFont::Medium);
    name->setFont(medium);
    ns->addWidget(name);
    if (satz.eingebaut) {
        auto* mark = text(tr("Built-in"), 10, SemanticColor::tertiaryLabel, nameSpalte);
        mark->setObjectName(QStringLiteral("feldsatzEingebaut-") + n);
        ns->addWidget(mark);
    }
    ns->addStretch();
    h->addWidget(nameSpalte, 0, Qt::AlignTop);

    auto* felderSpalte = new QWidget(row);
    auto* fs = new QVBoxLayout(felderSpalte);
    fs->setContentsMargins(0, 0, 0, 0);
    fs->setSpacing(2);
    auto* felder = text(FeldsaetzeViewModel::felderText(satz), 11, SemanticColor::label, felderSpalte);
    felder->setObjectName(QStringLiteral("feldsatzFelder-") + n);
    fs->addWidget(felder);
    if (!satz.zweck.empty()) {
        auto* zweck = text(QString::fromStdString(satz.zweck), 10, SemanticColor::secondaryLabel, felderSpalte);
        zweck->setObjectName(QStringLiteral("feldsatzZweck-") + n);
        // Limits the purpose to two lines, with one pixel to spare: a line spacing of 13 gives 27
        // pixels. Longer text is cut off, so one set cannot stretch its row at will.
        zweck->setMaximumHeight(2 * zweck->fontMetrics().lineSpacing() + 1);
        fs->addWidget(zweck);
    }
    fs->addStretch();
    h->addWidget(felderSpalte, 1, Qt::AlignTop);

    // The names only choose the colour, fainter when no store uses the set; the wording comes from
    // verwendetText.
    const QStringList namen = model_->speicherNamen(satz);
    auto* verwendet = text(model_->verwendetText(satz), 11,
                           namen.isEmpty() ? SemanticColor::tertiaryLabel : SemanticColor::secondaryLabel, row);
    verwendet->setObjectName(QStringLiteral("feldsatzVerwendet-") + n);
    verwendet->setFixedWidth(200);
    h->addWidget(verwendet, 0, Qt::AlignTop);

    auto* knoepfe = new QWidget(row);
    knoepfe->setFixedWidth(80);
    auto* kl = new QHBoxLayout(knoepfe);
    kl->setContentsMargins(0, 0, 0, 0);
    kl->setSpacing(8);
    kl->setAlignment(Qt::AlignCenter);
    auto* bearbeiten = symbolKnopf("pencil", SemanticColor::label, QStringLiteral("feldsatzBearbeiten-") + n,
                                   tr("Edit field set"), knoepfe);
    connect(bearbeiten, &QPushButton::clicked, this, [this, satz] { model_->bearbeiten(satz); });
    kl->addWidget(bearbeiten);
    auto* duplizieren = symbolKnopf("doc.on.doc", SemanticColor::label, QStringLiteral("feldsatzDuplizieren-") + n,
                                    tr("Duplicate field set"), knoepfe);
    connect(duplizieren, &QPushButton::clicked, this, [this, satz] { model_->duplizieren(satz); });
    kl->addWidget(duplizieren);
    auto* loeschen = symbolKnopf("trash", SemanticColor::secondaryLabel, QStringLiteral("feldsatzLoeschen-") + n,
                                 tr("Delete field set"), knoepfe);
    // This only raises the question. The deletion is confirmed in loeschFolgen.
    connect(loeschen, &QPushButton::clicked, this, [this, satz] { model_->loeschenFragen(satz); });
    kl->addWidget(loeschen);
    h->addWidget(knoepfe, 0, Qt::AlignTop);
    return row;
}

// Brings the editor in line with the model's target: none closes it, a target opens a new sheet
// for it. The sheet deletes itself on closing, so the tests on editor_ rely on the pointer
// clearing itself then.
void FeldsaetzePage::zielFolgen() {
    const auto& ziel = model_->ziel();
    if (!ziel) {
        if (editor_) editor_->close();
        return;
    }
    // The replaced sheet is deleted, not closed: closing would emit finished, and
    // editorGeschlossen would then be reported while the new target is being opened.
    if (editor_) editor_->deleteLater();
    // Copied, because ziel refers to the model's own state, which may have changed by the time the
    // user saves.
    const bool istNeu = ziel->istNeu;
    editor_ = new FeldsatzEditorSheet(
        ziel->feldsatz, istNeu, std::nullopt,
        [this, istNeu](const Feldsatz& satz) { model_->gespeichert(satz, istNeu); }, this);
    editor_->setAttribute(Qt::WA_DeleteOnClose);
    // Finished follows saving, cancelling and the close above alike, so editorGeschlossen must
    // also cope with a target that is already gone.
    connect(editor_, &QDialog::finished, this, [this] { model_->editorGeschlossen(); });
    editor_->open();
}

// Follows the same pattern as zielFolgen, for the question whether to read again now or later.
void FeldsaetzePage::nachleseFolgen() {
    if (!model_->nachleseFrage()) {
        if (nachlese_) nachlese_->close();
        return;
    }
    if (nachlese_) nachlese_->deleteLater();
    nachlese_ = new QMessageBox(QMessageBox::Question, model_->nachleseTitel(), model_->nachleseTitel(),
                                QMessageBox::NoButton, this);
    nachlese_->setObjectName(QStringLiteral("feldsatz-nachlese-frage"));
    nachlese_->setInformativeText(model_->nachleseText());
    auto* jetzt = nachlese_->addButton(tr("Read again now"), QMessageBox::AcceptRole);
    jetzt->setObjectName(QStringLiteral("feldsatz-nachlese-jetzt"));
    auto* spaeter = nachlese_->addButton(tr("Later"), QMessageBox::RejectRole);
    spaeter->setObjectName(QStringLiteral("feldsatz-nachlese-spaeter"));
    nachlese_->setDefaultButton(jetzt);
    nachlese_->setEscapeButton(spaeter);
    nachlese_->setAttribute(Qt::WA_DeleteOnClose);
    // The pressed button is recognised by its pointer, which is valid here because the box owns it
    // and is the one sending the signal.
    connect(nachlese_, &QMessageBox::buttonClicked, this, [this, jetzt](QAbstractButton* button) {
        if (button == jetzt)
            model_->jetztNachlesen();
        else
            model_->spaeter();
    });
    // Closing the box by its window emits finished without buttonClicked, and this counts as
    // "Later". It also runs after a button press, so after "Read again now" the model gets
    // jetztNachlesen first and then spaeter, which must not undo it.
    connect(nachlese_, &QDialog::finished, this, [this] { model_->spaeter(); });
    nachlese_->open();
}

// Asks before a field set is deleted; a question withdrawn by the model closes the box.
void FeldsaetzePage::loeschFolgen() {
    if (!model_->loeschFrage()) {
        if (loeschen_) loeschen_->close();
        return;
    }
    if (loeschen_) loeschen_->deleteLater();
    loeschen_ = new QMessageBox(QMessageBox::Warning, model_->loeschTitel(), model_->loeschTitel(),
                                QMessageBox::NoButton, this);
    loeschen_->setObjectName(QStringLiteral("feldsatz-loesch-frage"));
    loeschen_->setInformativeText(model_->loeschText());
    auto* weg = loeschen_->addButton(tr("Delete"), QMessageBox::DestructiveRole);
    weg->setObjectName(QStringLiteral("feldsatz-loeschen-bestaetigen"));
    auto* abbrechen = loeschen_->addButton(tr("Cancel"), QMessageBox::RejectRole);
    abbrechen->setObjectName(QStringLiteral("feldsatz-loeschen-abbrechen"));
    // Return and Escape both lead to Cancel, so deleting takes a deliberate choice of the other
    // button.
    loeschen_->setDefaultButton(abbrechen);
    loeschen_->setEscapeButton(abbrechen);
    loeschen_->setAttribute(Qt::WA_DeleteOnClose);
    connect(loeschen_, &QMessageBox::buttonClicked, this, [this, weg](QAbstractButton* button) {
        if (button == weg)
            model_->loeschenBestaetigt();
        else
            model_->loeschenAbgebrochen();
    });
    // Covers closing without a button. After "Delete" it still follows loeschenBestaetigt, so
    // loeschenAbgebrochen has to be harmless once the question is settled.
    connect(loeschen_, &QDialog::finished, this, [this] { model_->loeschenAbgebrochen(); });
    loeschen_->open();
}

// Each page created gets a new model over the shared settings and manager, so open questions and
// the edit target belong to one page. The model starts without a parent and is adopted by the
// page's constructor.
void FeldsaetzePage::registerView() {
    ViewRegistry::shared().add(QStringLiteral("field-sets-page"), [](const ViewContext& context) -> QWidget* {
        return new FeldsaetzePage(new FeldsaetzeViewModel(SettingsStore::standard(), KnowledgeBaseManager::shared()),
                                  context.parent);
    });
}

}  // namespace kelvane
