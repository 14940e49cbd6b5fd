/*
 * Builds the editor's widgets once in the constructor and then keeps them in step with model_,
 * which holds the values being edited. Input goes from a widget to a model setter, and the model's
 * signals bring the result back: changed leads to follow, which refreshes what is derived, while
 * zeilenChanged leads to buildRows, which replaces the row widgets and ends in follow. Rows are
 * tied to the model by their QUuid, so handlers keep working on the right row whatever its
 * position. felder_ maps these ids to the line edits of the current rows and has to be refilled
 * whenever the rows are rebuilt.
 */
#include "Kelvane/knowledge/ui/FeldsatzEditorSheet.h"

#include "Kelvane/ui/ResizableDialog.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"
#include "Kelvane/ui/MonospaceFont.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTextEdit>
#include <QVBoxLayout>

namespace kelvane {

namespace {

// Sets both text roles because labels draw with WindowText while text inputs draw with Text. The
// colour is fixed at the time of the call, so a widget whose state changes has to be passed in
// again, as follow does with the footer.
void colorize(QWidget* widget, SemanticColor color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, Style::color(color, palette));
    palette.setColor(QPalette::Text, Style::color(color, palette));
    widget->setPalette(palette);
}

// The icon is coloured from the parent's palette when the button is made, and the button doesn't
// recolour itself later. id and name go to Style::identifyIconOnly because the button has no text
// of its own to be known by.
QPushButton* symbolButton(std::string_view symbol, const QString& id, const QString& name, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setIcon(Symbols::icon(symbol, Style::color(SemanticColor::secondaryLabel, parent->palette()), 14));
    button->setFlat(true);
    // A push button in a dialog is auto-default unless told otherwise and would take over Enter
    // when focused; Enter is meant for Save.
    button->setAutoDefault(false);
    button->setFixedSize(22, 22);
    Style::identifyIconOnly(button, id, name);
    return button;
}

// A row's background: the secondary colour at 7 %, rounded by 8.
class Tile final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The colour is looked up on each paint, so a changed palette shows at the next repaint
        // without any stored state.
        QColor fill = Style::color(SemanticColor::secondaryLabel, palette());
        fill.setAlphaF(0.07f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }
};

}  // namespace

// model_ is built from the arguments before the body runs, since nearly every widget below takes
// its first content from it. The widget members get their values only in the body, so nothing may
// call follow or buildRows before all of them exist.
FeldsatzEditorSheet::FeldsatzEditorSheet(const Feldsatz& satz, bool istNeu, std::optional<QString> hinweis,
                                         FeldsatzEditorViewModel::OnSave onSave, QWidget* parent)
    : QDialog(parent), model_(satz, istNeu, std::move(hinweis), std::move(onSave)) {
    setObjectName(QStringLiteral("feldsatz-editor"));
    setWindowModality(Qt::WindowModal);
    setWindowTitle(model_.titel());
    setMinimumSize(mindest);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* kopf = new QWidget(this);
    auto* kopfLayout = new QVBoxLayout(kopf);
    kopfLayout->setContentsMargins(20, 20, 20, 20);
    kopfLayout->setSpacing(3);
    kopfLayout->addWidget(Style::sheetTitle(model_.titel(), QStringLiteral("feldsatz-editor-title"), kopf));
    kopfLayout->addWidget(
        Style::label(FeldsatzEditorViewModel::beschreibung(), 11, SemanticColor::secondaryLabel, kopf));
    // The hint row exists only if the caller passed a hint. It is built once and not touched by
    // follow.
    if (model_.hinweis()) {
        auto* zeile = new QHBoxLayout;
        zeile->setContentsMargins(0, 4, 0, 0);
        zeile->setSpacing(4);
        auto* symbol = new QLabel(kopf);
        symbol->setPixmap(Symbols::pixmap("sparkles", Style::color(SemanticColor::systemOrange), 12));
        symbol->setAlignment(Qt::AlignTop);
        zeile->addWidget(symbol);
        auto* note = Style::label(*model_.hinweis(), 11, SemanticColor::systemOrange, kopf);
        note->setObjectName(QStringLiteral("feldsatz-editor-hint"));
        zeile->addWidget(note, 1);
        kopfLayout->addLayout(zeile);
    }
    layout->addWidget(kopf);
    layout->addWidget(Style::divider(this));

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // With the bar permanently there, the width left for the rows doesn't jump when a new field
    // makes the list overflow.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* inhalt = new QWidget(scroll);
    auto* inhaltLayout = new QVBoxLayout(inhalt);
    inhaltLayout->setContentsMargins(20, 20, 20, 20);
    inhaltLayout->setSpacing(14);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);
    auto* nameLabel = Style::label(tr("Name"), Metrics::bodyFontSize, SemanticColor::secondaryLabel, inhalt);
    nameLabel->setWordWrap(false);
    grid->addWidget(nameLabel, 0, 0, Qt::AlignLeft | Qt::AlignBaseline);
    auto* name = new QLineEdit(model_.name(), inhalt);
    name->setPlaceholderText(tr("e.g. Vehicle, Health, Receipts"));
    Style::identify(name, QStringLiteral("feldsatz-name"));
    nameLabel->setBuddy(name);
    // textEdited fires for typing only, not for setText, so text written by code doesn't run back
    // into the model.
    connect(name, &QLineEdit::textEdited, this, [this](const QString& s) { model_.setName(s); });
    grid->addWidget(name, 0, 1);
    auto* zweckLabel = Style::label(tr("About"), Metrics::bodyFontSize, SemanticColor::secondaryLabel, inhalt);
    zweckLabel->setWordWrap(false);
    grid->addWidget(zweckLabel, 1, 0, Qt::AlignLeft | Qt::AlignTop);
    auto* zweckSpalte = new QVBoxLayout;
    zweckSpalte->setSpacing(2);
    auto* zweck = new QPlainTextEdit(model_.zweck(), inhalt);
    zweck->setPlaceholderText(tr("What the table is about, one sentence – the model reads it"));
    Style::identify(zweck, QStringLiteral("feldsatz-zweck"));
    // Without this, Tab would insert a tab character and keyboard users couldn't leave the field
    // with it.
    zweck->setTabChangesFocus(true);
    // The height grows from one to three text lines, plus 12 for the frame and margins: a line
    // spacing of 16 gives 28 to 60 pixels.
    const int lineHeight = zweck->fontMetrics().lineSpacing();
    zweck->setMinimumHeight(lineHeight + 12);
    zweck->setMaximumHeight(3 * lineHeight + 12);
    zweckLabel->setBuddy(zweck);
    // textChanged carries no text and also fires for changes made by code. It is connected after
    // the initial text is set, and follow doesn't write this field, so no loop arises.
    connect(zweck, &QPlainTextEdit::textChanged, this, [this, zweck] { model_.setZweck(zweck->toPlainText()); });
    zweckSpalte->addWidget(zweck);
    zweckSpalte->addWidget(
        Style::label(tr("Example: everything about one vehicle – workshop invoices, inspection reports, "
                        "registration, insurance."),
                     10, SemanticColor::tertiaryLabel, inhalt));
    grid->addLayout(zweckSpalte, 1, 1);
    grid->setColumnStretch(1, 1);
    inhaltLayout->addLayout(grid);

    auto* fieldsRow = new QHBoxLayout;
    fieldsHeader_ = new QLabel(inhalt);
    fieldsHeader_->setObjectName(QStringLiteral("feldsatz-fields-header"));
    QFont kopfFont = Style::font(10);
    kopfFont.setWeight(QFont::DemiBold);
    fieldsHeader_->setFont(kopfFont);
    colorize(fieldsHeader_, SemanticColor::secondaryLabel);
    fieldsRow->addWidget(fieldsHeader_);
    fieldsRow->addStretch();
    auto* neu = new QPushButton(Symbols::icon("plus", Style::color(SemanticColor::label), 12), tr("Add Field"), inhalt);
    Style::identify(neu, QStringLiteral("feldsatz-feld-neu"));
    neu->setAutoDefault(false);
    // Only the model is changed here; the new row appears when zeilenChanged reaches buildRows.
    connect(neu, &QPushButton::clicked, this, [this] { model_.appendField(); });
    fieldsRow->addWidget(neu);
    inhaltLayout->addLayout(fieldsRow);

    // The empty-list text and the row container sit one below the other, and follow shows exactly
    // one of them.
    leer_ = Style::label(FeldsatzEditorViewModel::leerText(), 11, SemanticColor::tertiaryLabel, inhalt);
    leer_->setObjectName(QStringLiteral("feldsatz-fields-empty"));
    inhaltLayout->addWidget(leer_);
    zeilen_ = new QWidget(inhalt);
    zeilenLayout_ = new QVBoxLayout(zeilen_);
    zeilenLayout_->setContentsMargins(0, 0, 0, 0);
    zeilenLayout_->setSpacing(14);
    inhaltLayout->addWidget(zeilen_);
    inhaltLayout->addStretch();
    scroll->setWidget(inhalt);
    layout->addWidget(scroll, 1);
    layout->addWidget(Style::divider(this));

    auto* fuss = new QWidget(this);
    auto* fussLayout = new QHBoxLayout(fuss);
    fussLayout->setContentsMargins(20, 20, 20, 20);
    fussLayout->setSpacing(10);
    fehlerSymbol_ = new QLabel(fuss);
    fehlerSymbol_->setPixmap(
        Symbols::pixmap("exclamationmark.triangle", Style::color(SemanticColor::systemOrange), 12));
    fussLayout->addWidget(fehlerSymbol_);
    fuss_ = new QLabel(fuss);
    fuss_->setObjectName(QStringLiteral("feldsatz-footer"));
    fuss_->setFont(Style::font(11));
    fuss_->setWordWrap(true);
    // Caps the wrapped footer at two lines so that a long message can't push the rows away: a line
    // spacing of 14 gives 30 pixels.
    fuss_->setMaximumHeight(2 * fuss_->fontMetrics().lineSpacing() + 2);
    fussLayout->addWidget(fuss_, 1);
    auto* buttons = new QDialogButtonBox(fuss);
    auto* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setText(tr("Cancel"));
    cancel->setObjectName(QStringLiteral("feldsatz-abbrechen"));
    sichern_ = buttons->addButton(tr("Save"), QDialogButtonBox::AcceptRole);
    Style::identify(sichern_, QStringLiteral("feldsatz-sichern"));
    // Enter in one of the line edits therefore saves, as long as follow leaves the button enabled.
    sichern_->setDefault(true);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The click goes to the model and doesn't close the dialog itself. sichern refuses while there
    // is a problem, and the sheet then stays open; on success closeRequested closes it.
    connect(sichern_, &QPushButton::clicked, this, [this] { model_.sichern(); });
    fussLayout->addWidget(buttons);
    layout->addWidget(fuss);

    // Value changes must not rebuild the rows, because that would destroy the line edit being
    // typed in together with its cursor. Only a change in the list itself goes to buildRows.
    connect(&model_, &FeldsatzEditorViewModel::changed, this, &FeldsatzEditorSheet::follow);
    connect(&model_, &FeldsatzEditorViewModel::zeilenChanged, this, &FeldsatzEditorSheet::buildRows);
    connect(&model_, &FeldsatzEditorViewModel::closeRequested, this, &QDialog::accept);
    // Comes last since it ends in follow, which uses the header, footer and Save button made
    // above.
    buildRows();
}

// Runs each time the sheet is shown, so the size rule is applied again on every show and before
// the base class handles the event.
void FeldsatzEditorSheet::showEvent(QShowEvent* event) {
    ResizableDialog::apply(*this, mindest);
    QDialog::showEvent(event);
}

// Makes the widgets for one row and enters its line edits in felder_. The handlers capture a copy
// of the id and not the Zeile itself, since the reference points into the model's vector, whose
// elements move when rows are added, swapped or removed.
QWidget* FeldsatzEditorSheet::buildRow(const FeldsatzEditorViewModel::Zeile& zeile) {
    const QUuid id = zeile.id;
    // The object names carry the position, not the id: the third row gets feldsatz-row-2. They
    // stay right after a move because buildRows makes all rows anew.
    const QString nr = QString::number(model_.index(id));
    auto* tile = new Tile(zeilen_);
    tile->setObjectName(QStringLiteral("feldsatz-row-") + nr);
    auto* spalte = new QVBoxLayout(tile);
    spalte->setContentsMargins(10, 10, 10, 10);
    spalte->setSpacing(6);
    auto* first = new QHBoxLayout;
    first->setSpacing(8);

    auto* titel = new QLineEdit(QString::fromStdString(zeile.feld.titel), tile);
    titel->setObjectName(QStringLiteral("feldsatz-row-title-") + nr);
    titel->setPlaceholderText(tr("Column title"));
    titel->setMinimumWidth(140);
    connect(titel, &QLineEdit::textEdited, this, [this, id](const QString& s) { model_.setTitel(id, s); });
    first->addWidget(titel, 1);

    auto* schluessel = new QLineEdit(QString::fromStdString(zeile.feld.schluessel), tile);
    schluessel->setObjectName(QStringLiteral("feldsatz-row-key-") + nr);
    schluessel->setPlaceholderText(tr("key"));
    QFont mono = monospaceFont();
    mono.setPixelSize(11);
    schluessel->setFont(mono);
    schluessel->setFixedWidth(150);
    schluessel->setToolTip(FeldsatzEditorViewModel::keyHelp());
    connect(schluessel, &QLineEdit::textEdited, this, [this, id](const QString& s) { model_.setSchluessel(id, s); });
    first->addWidget(schluessel);

    auto* art = new QComboBox(tile);
    art->setObjectName(QStringLiteral("feldsatz-row-kind-") + nr);
    art->setAccessibleName(tr("Kind"));
    for (auto a : Feldsatzfeld::allKinds) art->addItem(QString::fromStdString(Feldsatzfeld::artTitel(a)));
    // The enum value serves as the list index here, and the handler below turns an index back into
    // a kind through allKinds. Both directions agree only while allKinds lists the kinds in the
    // order of their enum values, starting at 0.
    art->setCurrentIndex(static_cast<int>(zeile.feld.art));
    art->setFixedWidth(90);
    // activated reports a choice by the user only, so the index set above doesn't count as an
    // edit.
    connect(art, &QComboBox::activated, this,
            [this, id](int i) { model_.setArt(id, Feldsatzfeld::allKinds[static_cast<std::size_t>(i)]); });
    first->addWidget(art);

    auto* pflicht = new QCheckBox(tr("Required"), tile);
    pflicht->setObjectName(QStringLiteral("feldsatz-row-required-") + nr);
    pflicht->setChecked(zeile.feld.pflicht);
    pflicht->setToolTip(FeldsatzEditorViewModel::requiredHelp());
    // toggled also fires for setChecked, so it is connected after the initial state is set;
    // otherwise building a row would already write to the model.
    connect(pflicht, &QCheckBox::toggled, this, [this, id](bool on) { model_.setPflicht(id, on); });
    first->addWidget(pflicht);
    first->addStretch();

    auto* up = symbolButton("chevron.up", QStringLiteral("feldsatzZeileHoch-") + nr, tr("Move up"), tile);
    // Whether a row can move is decided when it is built and follow doesn't update it. Any change
    // to the order or number of rows therefore has to come through zeilenChanged.
    up->setEnabled(model_.canMoveUp(id));
    // The position is looked up at the time of the click, from the id, rather than remembered from
    // when the row was built.
    connect(up, &QPushButton::clicked, this, [this, id] { model_.verschieben(model_.index(id), -1); });
    first->addWidget(up);
    auto* moveDown = symbolButton("chevron.down", QStringLiteral("feldsatzZeileRunter-") + nr, tr("Move down"), tile);
    moveDown->setEnabled(model_.canMoveDown(id));
    connect(moveDown, &QPushButton::clicked, this, [this, id] { model_.verschieben(model_.index(id), 1); });
    first->addWidget(moveDown);
    auto* drop = symbolButton("trash", QStringLiteral("feldsatzZeileEntfernen-") + nr, tr("Remove field"), tile);
    connect(drop, &QPushButton::clicked, this, [this, id] { model_.entfernen(id); });
    first->addWidget(drop);
    spalte->addLayout(first);

    auto* hinweis = new QLineEdit(QString::fromStdString(zeile.feld.hinweis), tile);
    hinweis->setObjectName(QStringLiteral("feldsatz-row-hint-") + nr);
    hinweis->setPlaceholderText(tr("Hint for the model: what to read, one sentence (optional)"));
    hinweis->setFont(Style::font(11));
    connect(hinweis, &QLineEdit::textEdited, this, [this, id](const QString& s) { model_.setHinweis(id, s); });
    spalte->addWidget(hinweis);

    felder_[id] = {titel, schluessel};
    return tile;
}

// Throws away the row widgets and makes new ones from the model's list, which keeps order, object
// names and arrow buttons consistent without patching single rows.
void FeldsatzEditorSheet::buildRows() {
    // Cleared first so that no pointer to a discarded line edit is left for follow to use.
    felder_.clear();
    while (auto* item = zeilenLayout_->takeAt(0)) {
        // The rebuild is often started by a click on a button inside one of these rows. Deleting
        // the row at once would destroy that button while its signal is still being delivered, so
        // deletion waits for the event loop.
        if (auto* w = item->widget()) w->deleteLater();
        // takeAt hands over the layout item, which doesn't own its widget; the two have to be
        // freed separately.
        delete item;
    }
    for (const auto& zeile : model_.zeilen()) zeilenLayout_->addWidget(buildRow(zeile));
    if (model_.fokus()) {
        // The model may still name a row that has since been removed, in which case the lookup
        // finds nothing and the focus is left alone.
        auto it = felder_.find(*model_.fokus());
        if (it != felder_.end()) it->second.titel->setFocus();
    }
    follow();
}

// Refreshes everything that depends on the model's values but leaves the row widgets in place. It
// can run after each keystroke, since it writes back only the key text, the one input the model
// alters by itself.
void FeldsatzEditorSheet::follow() {
    fieldsHeader_->setText(model_.fieldsHeader());
    leer_->setVisible(model_.zeilen().empty());
    zeilen_->setVisible(!model_.zeilen().empty());
    // Fetched once before the loop because each call goes through all rows.
    const auto doppelt = model_.schluesselDoppelt();
    for (const auto& zeile : model_.zeilen()) {
        auto it = felder_.find(zeile.id);
        if (it == felder_.end()) continue;
        QLineEdit* schluessel = it->second.schluessel;
        const QString key = QString::fromStdString(zeile.feld.schluessel);
        // Writing only on a difference keeps the cursor where it is while the user types in the
        // key. A difference arises when the key follows the title or a space was dropped: typing
        // "due " stores "due", and the field is set back to that.
        if (schluessel->text() != key) schluessel->setText(key);
        schluessel->setProperty("doppelt", doppelt.count(zeile.feld.schluessel) > 0);
        QPalette palette = schluessel->palette();
        palette.setColor(QPalette::Text, doppelt.count(zeile.feld.schluessel)
                                             ? Style::color(SemanticColor::systemRed, palette)
                                             : Style::color(SemanticColor::label, palette));
        schluessel->setPalette(palette);
    }
    // A single result drives the symbol, the text, the colour and the Save button, so they can't
    // contradict each other.
    const auto fehler = model_.fehler();
    fehlerSymbol_->setVisible(fehler.has_value());
    fuss_->setText(fehler.value_or(FeldsatzEditorViewModel::fussText()));
    colorize(fuss_, fehler ? SemanticColor::systemOrange : SemanticColor::secondaryLabel);
    sichern_->setEnabled(!fehler);
}

}  // namespace kelvane
