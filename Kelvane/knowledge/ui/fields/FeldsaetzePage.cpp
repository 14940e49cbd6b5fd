/*
 * Builds the field set list, the bar below it and the dialogs on top, and keeps them in step with
 * the model. A click only calls the model, which changes its state and emits; buildList() or one
 * of the follow methods then brings the widgets in line. Each follow method reads an optional of
 * the model: filled means a new dialog, empty means closing the open one. A dialog reports its end
 * through finished, and the model ignores a report about state it has already cleared, which ends
 * the loop between the two.
 */
#include "Kelvane/knowledge/ui/fields/FeldsaetzePage.h"

#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/ui/FeldsatzEditorSheet.h"
#include "Kelvane/ui/LineLimitLabel.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"
#include "Kelvane/ui/ViewRegistry.h"
#include "KelvaneCore/services/SettingsStore.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvane {

namespace {

// Three 22 px buttons 8 px apart.
constexpr int buttonsWidth = 3 * 22 + 2 * 8;

// With text interaction off, a label leaves mouse presses unhandled, so a double click on it
// reaches the row around it instead of selecting text.
QLabel* text(const QString& s, int pixelSize, SemanticColor color, QWidget* parent, bool wordWrap = true) {
    auto* label = Style::label(s, pixelSize, color, parent, wordWrap);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

// The string itself is upper-cased, not just its display through the font, so the label's text()
// returns capitals too. Headings do not wrap.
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
    // The callback is called without a check, so it must not be empty.
    Zeile(std::function<void()> doubleClick, QWidget* parent) : QWidget(parent), doubleClick_(std::move(doubleClick)) {}

protected:
    // Other buttons are swallowed without effect: the event stays accepted and does not travel on
    // to the list.
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) doubleClick_();
    }

private:
    std::function<void()> doubleClick_;
};

// The tint is resolved against the parent's palette once, at creation. The 22 px size is part of
// the sum in buttonsWidth: 3 * 22 + 2 * 8 = 82, so a change here, to the row's button spacing or
// to the number of buttons has to be made there as well.
QPushButton* symbolButton(std::string_view symbol, SemanticColor tint, const QString& id, const QString& help,
                          QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setIcon(Symbols::icon(symbol, Style::color(tint, parent->palette()), 14));
    button->setFlat(true);
    button->setFixedSize(22, 22);
    Style::identifyIconOnly(button, id, help);
    return button;
}

}  // namespace

// The fixed parts, from title to bottom bar, are built once here; the rows come from buildList(),
// which runs again on each listeChanged. The model must live on the heap and have no other owner,
// because the page becomes its QObject parent and deletes it.
FeldsaetzePage::FeldsaetzePage(FeldsaetzeViewModel* model, QWidget* parent) : QWidget(parent), model_(model) {
    model_->setParent(this);
    setObjectName(QStringLiteral("field-sets-page"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);

    auto* kopfBlock = new QVBoxLayout;
    kopfBlock->setSpacing(4);
    auto* titel = new QLabel(FeldsaetzeViewModel::titel(), this);
    titel->setObjectName(QStringLiteral("feldsaetze-title"));
    QFont titelFont = Style::font(Metrics::titleFontSize);
    titelFont.setWeight(QFont::DemiBold);
    titel->setFont(titelFont);
    kopfBlock->addWidget(titel);
    kopfBlock->addWidget(text(FeldsaetzeViewModel::erklaerung(), 12, SemanticColor::secondaryLabel, this));
    layout->addLayout(kopfBlock);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("feldsaetze-list"));
    // The list follows the viewport's width, which makes its resize events the right moment to
    // refit the columns.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The columns narrow to the page's width instead.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    liste_ = new QWidget(scroll);
    // The list's own width decides the column widths, so its resize is watched rather than the
    // page's.
    liste_->installEventFilter(this);
    listeLayout_ = new QVBoxLayout(liste_);
    listeLayout_->setContentsMargins(0, 0, 0, 0);
    listeLayout_->setSpacing(0);
    listeLayout_->setAlignment(Qt::AlignTop);
    scroll->setWidget(liste_);
    layout->addWidget(scroll, 1);

    auto* bottom = new QHBoxLayout;
    auto* neu =
        new QPushButton(Symbols::icon("plus", Style::color(SemanticColor::label), 12), tr("Add Field Set"), this);
    Style::identify(neu, QStringLiteral("feldsatz-neu"));
    connect(neu, &QPushButton::clicked, this, [this] { model_->neu(); });
    bottom->addWidget(neu);
    auto* vorlage = new QToolButton(this);
    vorlage->setObjectName(QStringLiteral("feldsatz-vorlage"));
    vorlage->setText(tr("Add from Template"));
    vorlage->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(vorlage);
    menu->setObjectName(QStringLiteral("feldsatz-templates"));
    // The templates are read once, when the page is built. Each action keeps its own copy of the
    // set, since the loop's reference ends with the iteration while the action can be triggered
    // much later.
    for (const auto& satz : Feldsatz::eingebaute()) {
        QAction* action = menu->addAction(QString::fromStdString(satz.name));
        action->setObjectName(QStringLiteral("feldsatz-template-") + QString::fromStdString(satz.id));
        connect(action, &QAction::triggered, this, [this, satz] { model_->fromTemplate(satz); });
    }
    vorlage->setMenu(menu);
    bottom->addWidget(vorlage);
    auto* hint = text(FeldsaetzeViewModel::proposalHint(), 11, SemanticColor::secondaryLabel, this);
    hint->setObjectName(QStringLiteral("feldsaetze-proposal-hint"));
    hint->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    bottom->addWidget(hint, 1);
    layout->addLayout(bottom);

    connect(model_, &FeldsaetzeViewModel::listeChanged, this, &FeldsaetzePage::buildList);
    connect(model_, &FeldsaetzeViewModel::zielChanged, this, &FeldsaetzePage::followTarget);
    connect(model_, &FeldsaetzeViewModel::nachleseFrageChanged, this, &FeldsaetzePage::followNachlese);
    connect(model_, &FeldsaetzeViewModel::loeschFrageChanged, this, &FeldsaetzePage::followDeleteQuestion);
    // The model loads its list in its constructor, before the page could connect to it, so the
    // first build has to be started by hand.
    buildList();
}

// Throws away all rows and builds them anew from the model's list; nothing is updated in place.
// The cell lists are emptied first so that fitColumns() handles just the cells of the new header
// and rows.
void FeldsaetzePage::buildList() {
    nameCells_.clear();
    usedCells_.clear();
    // takeAt() hands over the layout item but leaves the widget with its parent, so both are
    // released separately; the stretch at the end has no widget. deleteLater() keeps a row alive
    // until control is back in the event loop, in case the rebuild starts inside one of its
    // handlers. Until then old and new rows can carry the same object names.
    while (auto* item = listeLayout_->takeAt(0)) {
        if (auto* w = item->widget()) w->deleteLater();
        delete item;
    }
    auto* headerRow = new QWidget(liste_);
    headerRow->setObjectName(QStringLiteral("feldsaetze-header"));
    // Margins at the sides, spacing and column order have to match those in zeile(), or the
    // headings no longer stand over their columns.
    auto* k = new QHBoxLayout(headerRow);
    k->setContentsMargins(0, 6, 0, 6);
    k->setSpacing(12);
    auto* name = kopf(tr("Name"), headerRow);
    nameCells_.emplace_back(name);
    k->addWidget(name);
    k->addWidget(kopf(tr("Fields"), headerRow), 1);
    auto* usedBy = kopf(tr("Used by"), headerRow);
    usedCells_.emplace_back(usedBy);
    k->addWidget(usedBy);
    // An empty cell over the buttons (a spacer would get no spacing beside it).
    auto* overButtons = new QWidget(headerRow);
    overButtons->setFixedWidth(buttonsWidth);
    k->addWidget(overButtons);
    listeLayout_->addWidget(headerRow);
    listeLayout_->addWidget(Style::divider(liste_));
    // The number is the row's position, counted from 0, and ends up in the object names of its
    // widgets. It belongs to the place and not to the set, so it can change with the next build.
    int nr = 0;
    for (const auto& satz : model_->liste()) {
        listeLayout_->addWidget(zeile(satz, nr++));
        listeLayout_->addWidget(Style::divider(liste_));
    }
    if (model_->liste().empty()) {
        auto* leer = text(FeldsaetzeViewModel::leerText(), 11, SemanticColor::tertiaryLabel, liste_);
        leer->setObjectName(QStringLiteral("feldsaetze-empty"));
        leer->setContentsMargins(0, 12, 0, 12);
        listeLayout_->addWidget(leer);
    }
    // The room the rows do not need stays below the last one, not spread over them.
    listeLayout_->addStretch(1);
    // New cells have no fixed width yet, and a rebuild need not resize the list, so the fit cannot
    // be left to the event filter.
    fitColumns();
}

// Both columns take 22 percent of the list's width within their limits, in whole pixels. At 600 px
// each gets 132; at 400 px the 88 is raised to 100; at 1000 px the 220 is cut to 180 for the name
// and 200 for the used-by column. The fields column stretches over the rest.
void FeldsaetzePage::fitColumns() {
    const int width = liste_->width();
    const int name = std::clamp(width * 22 / 100, 100, 180);
    const int used = std::clamp(width * 22 / 100, 100, 200);
    // The cells are guarded pointers, so one that has been deleted in the meantime is skipped.
    for (auto& cell : nameCells_)
        if (cell) cell->setFixedWidth(name);
    for (auto& cell : usedCells_)
        if (cell) cell->setFixedWidth(used);
}

// The event is only observed: it goes on to the base class, and the list still handles its own
// resize.
bool FeldsaetzePage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == liste_ && event->type() == QEvent::Resize) fitColumns();
    return QWidget::eventFilter(watched, event);
}

// Builds one row of four columns: name, fields with purpose, users and buttons. Name and used-by
// cells are entered in the lists that fitColumns() works through; a cell left out would keep its
// natural width and fall out of line with the header. The caller puts the row into the layout.
QWidget* FeldsaetzePage::zeile(const Feldsatz& satz, int nr) {
    const QString n = QString::number(nr);
    // The handlers of the row hold a copy of the set, because laden() replaces the model's list
    // and a reference into it would dangle. The copy is as old as the row, and a reload builds new
    // rows.
    auto* row = new Zeile([this, satz] { model_->bearbeiten(satz); }, liste_);
    row->setObjectName(QStringLiteral("feldsatz-row-") + n);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 8, 0, 8);
    h->setSpacing(12);

    auto* nameSpalte = new QWidget(row);
    nameCells_.emplace_back(nameSpalte);
    auto* ns = new QVBoxLayout(nameSpalte);
    ns->setContentsMargins(0, 0, 0, 0);
    ns->setSpacing(2);
    auto* name = text(QString::fromStdString(satz.name), Metrics::bodyFontSize, SemanticColor::label, nameSpalte);
    name->setObjectName(QStringLiteral("feldsatz-name-") + n);
    QFont medium = name->font();
    medium.setWeight(QFont::Medium);
    name->setFont(medium);
    ns->addWidget(name);
    if (satz.eingebaut) {
        auto* mark = text(tr("Built-in"), 10, SemanticColor::tertiaryLabel, nameSpalte);
        mark->setObjectName(QStringLiteral("feldsatz-builtin-") + n);
        ns->addWidget(mark);
    }
    ns->addStretch();
    // Columns without an alignment of their own get the height their wrapped text needs;
    // their stretch keeps the text at the top.
    h->addWidget(nameSpalte);

    auto* felderSpalte = new QWidget(row);
    auto* fs = new QVBoxLayout(felderSpalte);
    fs->setContentsMargins(0, 0, 0, 0);
    fs->setSpacing(2);
    auto* felder = text(FeldsaetzeViewModel::felderText(satz), 11, SemanticColor::label, felderSpalte);
    felder->setObjectName(QStringLiteral("feldsatz-fields-") + n);
    fs->addWidget(felder);
    if (!satz.zweck.empty()) {
        // At most two lines, the second ending in "…" when the purpose needs more.
        auto* zweck = new LineLimitLabel(QString::fromStdString(satz.zweck), 2, felderSpalte);
        zweck->setFont(Style::font(10));
        QPalette secondary = zweck->palette();
        secondary.setColor(QPalette::WindowText, Style::color(SemanticColor::secondaryLabel, secondary));
        zweck->setPalette(secondary);
        zweck->setObjectName(QStringLiteral("feldsatz-purpose-") + n);
        fs->addWidget(zweck);
    }
    fs->addStretch();
    h->addWidget(felderSpalte, 1);

    // The names only pick the colour here: without a user, usedByText() yields a dash, which is
    // shown fainter than real names.
    const QStringList names = model_->speicherNamen(satz);
    auto* usedSpalte = new QWidget(row);
    usedCells_.emplace_back(usedSpalte);
    auto* us = new QVBoxLayout(usedSpalte);
    us->setContentsMargins(0, 0, 0, 0);
    auto* usedBy = text(model_->usedByText(satz), 11,
                        names.isEmpty() ? SemanticColor::tertiaryLabel : SemanticColor::secondaryLabel, usedSpalte);
    usedBy->setObjectName(QStringLiteral("feldsatz-used-") + n);
    us->addWidget(usedBy);
    us->addStretch();
    h->addWidget(usedSpalte);

    auto* buttons = new QWidget(row);
    buttons->setFixedWidth(buttonsWidth);
    auto* kl = new QHBoxLayout(buttons);
    kl->setContentsMargins(0, 0, 0, 0);
    kl->setSpacing(8);
    kl->setAlignment(Qt::AlignCenter);
    auto* bearbeiten = symbolButton("pencil", SemanticColor::label, QStringLiteral("feldsatzBearbeiten-") + n,
                                    tr("Edit field set"), buttons);
    connect(bearbeiten, &QPushButton::clicked, this, [this, satz] { model_->bearbeiten(satz); });
    kl->addWidget(bearbeiten);
    auto* duplicate = symbolButton("doc.on.doc", SemanticColor::label, QStringLiteral("feldsatzDuplizieren-") + n,
                                   tr("Duplicate field set"), buttons);
    connect(duplicate, &QPushButton::clicked, this, [this, satz] { model_->duplicate(satz); });
    kl->addWidget(duplicate);
    auto* loeschen = symbolButton("trash", SemanticColor::secondaryLabel, QStringLiteral("feldsatzLoeschen-") + n,
                                  tr("Delete field set"), buttons);
    connect(loeschen, &QPushButton::clicked, this, [this, satz] { model_->askDelete(satz); });
    kl->addWidget(loeschen);
    // Aligned to the top, the buttons stay beside the name when wrapped text makes the row taller.
    h->addWidget(buttons, 0, Qt::AlignTop);
    return row;
}

// Opens an editor for the model's target or closes the open one when the target is gone. An editor
// still there when a new target arrives is replaced, not reused, so unsaved input in it is
// dropped.
void FeldsaetzePage::followTarget() {
    const auto& ziel = model_->ziel();
    if (!ziel) {
        if (editor_) editor_->close();
        return;
    }
    if (editor_) editor_->deleteLater();
    // Copied out because the save callback runs later, when the target may already have been
    // cleared or replaced.
    const bool istNeu = ziel->istNeu;
    editor_ = new FeldsatzEditorSheet(
        ziel->feldsatz, istNeu, std::nullopt,
        [this, istNeu](const Feldsatz& satz) { model_->gespeichert(satz, istNeu); }, this);
    editor_->setAttribute(Qt::WA_DeleteOnClose);
    // However the editor ends, the model's target must be cleared. That emits zielChanged and
    // leads back here with an empty target; a further editorClosed() then finds nothing to do.
    connect(editor_, &QDialog::finished, this, [this] { model_->editorClosed(); });
    // open() returns at once, so the outcome arrives through the callback and the signal, not as a
    // return value.
    editor_->open();
}

// Shows the model's re-read question or closes the box once the question is settled. The texts are
// taken from the model while the box is built, so a changed question needs a new box.
void FeldsaetzePage::followNachlese() {
    if (!model_->nachleseFrage()) {
        if (nachlese_) nachlese_->close();
        return;
    }
    if (nachlese_) nachlese_->deleteLater();
    nachlese_ = new QMessageBox(QMessageBox::Question, model_->nachleseTitle(), model_->nachleseTitle(),
                                QMessageBox::NoButton, this);
    nachlese_->setObjectName(QStringLiteral("feldsatz-nachlese-frage"));
    nachlese_->setInformativeText(model_->nachleseText());
    auto* jetzt = nachlese_->addButton(tr("Read again now"), QMessageBox::AcceptRole);
    jetzt->setObjectName(QStringLiteral("feldsatz-nachlese-jetzt"));
    auto* later = nachlese_->addButton(tr("Later"), QMessageBox::RejectRole);
    later->setObjectName(QStringLiteral("feldsatz-nachlese-spaeter"));
    nachlese_->setDefaultButton(jetzt);
    // Escape and the window's close button count as this button, so leaving the box without a
    // choice postpones the question.
    nachlese_->setEscapeButton(later);
    nachlese_->setAttribute(Qt::WA_DeleteOnClose);
    // buttonClicked comes before finished. rereadNow() has therefore cleared the question by the
    // time finished calls later(), which then returns without recording a postponement.
    connect(nachlese_, &QMessageBox::buttonClicked, this, [this, jetzt](QAbstractButton* button) {
        if (button == jetzt)
            model_->rereadNow();
        else
            model_->later();
    });
    connect(nachlese_, &QDialog::finished, this, [this] { model_->later(); });
    nachlese_->open();
}

// Works like followNachlese(), with the roles turned round: here the harmless answer is the
// default.
void FeldsaetzePage::followDeleteQuestion() {
    if (!model_->loeschFrage()) {
        if (loeschen_) loeschen_->close();
        return;
    }
    if (loeschen_) loeschen_->deleteLater();
    loeschen_ = new QMessageBox(QMessageBox::Warning, model_->deleteTitle(), model_->deleteTitle(),
                                QMessageBox::NoButton, this);
    loeschen_->setObjectName(QStringLiteral("feldsatz-loesch-frage"));
    loeschen_->setInformativeText(model_->deleteText());
    auto* drop = loeschen_->addButton(tr("Delete"), QMessageBox::DestructiveRole);
    drop->setObjectName(QStringLiteral("feldsatz-loeschen-bestaetigen"));
    auto* cancel = loeschen_->addButton(tr("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("feldsatz-loeschen-abbrechen"));
    // Return and Escape both cancel; deleting takes a deliberate choice of the other button.
    loeschen_->setDefaultButton(cancel);
    loeschen_->setEscapeButton(cancel);
    loeschen_->setAttribute(Qt::WA_DeleteOnClose);
    // The same order matters here: deleteConfirmed() must take the question before finished calls
    // deleteCancelled(), which would otherwise clear it and leave nothing to delete.
    connect(loeschen_, &QMessageBox::buttonClicked, this, [this, drop](QAbstractButton* button) {
        if (button == drop)
            model_->deleteConfirmed();
        else
            model_->deleteCancelled();
    });
    connect(loeschen_, &QDialog::finished, this, [this] { model_->deleteCancelled(); });
    loeschen_->open();
}

// The factory runs for each page requested and gives it a model of its own; the settings and the
// manager are shared between them and have to outlive every page.
void FeldsaetzePage::registerView() {
    ViewRegistry::shared().add(QStringLiteral("field-sets-page"), [](const ViewContext& context) -> QWidget* {
        return new FeldsaetzePage(new FeldsaetzeViewModel(SettingsStore::standard(), KnowledgeBaseManager::shared()),
                                  context.parent);
    });
}

}  // namespace kelvane
