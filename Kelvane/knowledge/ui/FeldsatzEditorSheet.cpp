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

void faerben(QWidget* widget, SemanticColor color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, Style::color(color, palette));
    palette.setColor(QPalette::Text, Style::color(color, palette));
    widget->setPalette(palette);
}

QPushButton* symbolKnopf(std::string_view symbol, const QString& id, const QString& name, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setIcon(Symbols::icon(symbol, Style::color(SemanticColor::secondaryLabel, parent->palette()), 14));
    button->setFlat(true);
    button->setAutoDefault(false);
    button->setFixedSize(22, 22);
    Style::identifyIconOnly(button, id, name);
    return button;
}

// A row's background: the secondary colour at 7 %, rounded by 8.
class Kachel final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = Style::color(SemanticColor::secondaryLabel, palette());
        fill.setAlphaF(0.07f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }
};

}  // namespace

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
    kopfLayout->addWidget(Style::sheetTitle(model_.titel(), QStringLiteral("feldsatzEditorTitel"), kopf));
    kopfLayout->addWidget(
        Style::label(FeldsatzEditorViewModel::beschreibung(), 11, SemanticColor::secondaryLabel, kopf));
    if (model_.hinweis()) {
        auto* zeile = new QHBoxLayout;
        zeile->setContentsMargins(0, 4, 0, 0);
        zeile->setSpacing(4);
        auto* symbol = new QLabel(kopf);
        symbol->setPixmap(Symbols::pixmap("sparkles", Style::color(SemanticColor::systemOrange), 12));
        symbol->setAlignment(Qt::AlignTop);
        zeile->addWidget(symbol);
        auto* note = Style::label(*model_.hinweis(), 11, SemanticColor::systemOrange, kopf);
        note->setObjectName(QStringLiteral("feldsatzEditorHinweis"));
        zeile->addWidget(note, 1);
        kopfLayout->addLayout(zeile);
    }
    layout->addWidget(kopf);
    layout->addWidget(Style::divider(this));

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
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
    zweck->setTabChangesFocus(true);
    const int zeilenHoehe = zweck->fontMetrics().lineSpacing();
    zweck->setMinimumHeight(zeilenHoehe + 12);
    zweck->setMaximumHeight(3 * zeilenHoehe + 12);
    zweckLabel->setBuddy(zweck);
    connect(zweck, &QPlainTextEdit::textChanged, this, [this, zweck] { model_.setZweck(zweck->toPlainText()); });
    zweckSpalte->addWidget(zweck);
    zweckSpalte->addWidget(
        Style::label(tr("Example: everything about one vehicle – workshop invoices, inspection reports, "
                        "registration, insurance."),
                     10, SemanticColor::tertiaryLabel, inhalt));
    grid->addLayout(zweckSpalte, 1, 1);
    grid->setColumnStretch(1, 1);
    inhaltLayout->addLayout(grid);

    auto* felderZeile = new QHBoxLayout;
    felderKopf_ = new QLabel(inhalt);
    felderKopf_->setObjectName(QStringLiteral("feldsatzFelderKopf"));
    QFont kopfFont = Style::font(10);
    kopfFont.setWeight(QFont::DemiBold);
    felderKopf_->setFont(kopfFont);
    faerben(felderKopf_, SemanticColor::secondaryLabel);
    felderZeile->addWidget(felderKopf_);
    felderZeile->addStretch();
    auto* neu = new QPushButton(Symbols::icon("plus", Style::color(SemanticColor::label), 12), tr("Add Field"), inhalt);
    Style::identify(neu, QStringLiteral("feldsatz-feld-neu"));
    neu->setAutoDefault(false);
    connect(neu, &QPushButton::clicked, this, [this] { model_.feldHinzufuegen(); });
    felderZeile->addWidget(neu);
    inhaltLayout->addLayout(felderZeile);

    leer_ = Style::label(FeldsatzEditorViewModel::leerText(), 11, SemanticColor::tertiaryLabel, inhalt);
    leer_->setObjectName(QStringLiteral("feldsatzFelderLeer"));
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
    fuss_->setObjectName(QStringLiteral("feldsatzFuss"));
    fuss_->setFont(Style::font(11));
    fuss_->setWordWrap(true);
    fuss_->setMaximumHeight(2 * fuss_->fontMetrics().lineSpacing() + 2);
    fussLayout->addWidget(fuss_, 1);
    auto* knoepfe = new QDialogButtonBox(fuss);
    auto* abbrechen = knoepfe->addButton(QDialogButtonBox::Cancel);
    abbrechen->setText(tr("Cancel"));
    abbrechen->setObjectName(QStringLiteral("feldsatz-abbrechen"));
    sichern_ = knoepfe->addButton(tr("Save"), QDialogButtonBox::AcceptRole);
    Style::identify(sichern_, QStringLiteral("feldsatz-sichern"));
    sichern_->setDefault(true);
    connect(knoepfe, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(sichern_, &QPushButton::clicked, this, [this] { model_.sichern(); });
    fussLayout->addWidget(knoepfe);
    layout->addWidget(fuss);

    connect(&model_, &FeldsatzEditorViewModel::changed, this, &FeldsatzEditorSheet::folgen);
    connect(&model_, &FeldsatzEditorViewModel::zeilenChanged, this, &FeldsatzEditorSheet::zeilenBauen);
    connect(&model_, &FeldsatzEditorViewModel::closeRequested, this, &QDialog::accept);
    zeilenBauen();
}

void FeldsatzEditorSheet::showEvent(QShowEvent* event) {
    ResizableDialog::apply(*this, mindest);
    QDialog::showEvent(event);
}

QWidget* FeldsatzEditorSheet::zeileBauen(const FeldsatzEditorViewModel::Zeile& zeile) {
    const QUuid id = zeile.id;
    const QString nr = QString::number(model_.index(id));
    auto* kachel = new Kachel(zeilen_);
    kachel->setObjectName(QStringLiteral("feldsatzZeile-") + nr);
    auto* spalte = new QVBoxLayout(kachel);
    spalte->setContentsMargins(10, 10, 10, 10);
    spalte->setSpacing(6);
    auto* erste = new QHBoxLayout;
    erste->setSpacing(8);

    auto* titel = new QLineEdit(QString::fromStdString(zeile.feld.titel), kachel);
    titel->setObjectName(QStringLiteral("feldsatzZeileTitel-") + nr);
    titel->setPlaceholderText(tr("Column title"));
    titel->setMinimumWidth(140);
    connect(titel, &QLineEdit::textEdited, this, [this, id](const QString& s) { model_.setTitel(id, s); });
    erste->addWidget(titel, 1);

    auto* schluessel = new QLineEdit(QString::fromStdString(zeile.feld.schluessel), kachel);
    schluessel->setObjectName(QStringLiteral("feldsatzZeileSchluessel-") + nr);
    schluessel->setPlaceholderText(tr("key"));
    QFont mono = monospaceFont();
    mono.setPixelSize(11);
    schluessel->setFont(mono);
    schluessel->setFixedWidth(150);
    schluessel->setToolTip(FeldsatzEditorViewModel::schluesselHilfe());
    connect(schluessel, &QLineEdit::textEdited, this, [this, id](const QString& s) { model_.setSchluessel(id, s); });
    erste->addWidget(schluessel);

    auto* art = new QComboBox(kachel);
    art->setObjectName(QStringLiteral("feldsatzZeileArt-") + nr);
    art->setAccessibleName(tr("Kind"));
    for (auto a : Feldsatzfeld::alleArten) art->addItem(QString::fromStdString(Feldsatzfeld::artTitel(a)));
    art->setCurrentIndex(static_cast<int>(zeile.feld.art));
    art->setFixedWidth(90);
    connect(art, &QComboBox::activated, this,
            [this, id](int i) { model_.setArt(id, Feldsatzfeld::alleArten[static_cast<std::size_t>(i)]); });
    erste->addWidget(art);

    auto* pflicht = new QCheckBox(tr("Required"), kachel);
    pflicht->setObjectName(QStringLiteral("feldsatzZeilePflicht-") + nr);
    pflicht->setChecked(zeile.feld.pflicht);
    pflicht->setToolTip(FeldsatzEditorViewModel::pflichtHilfe());
    connect(pflicht, &QCheckBox::toggled, this, [this, id](bool on) { model_.setPflicht(id, on); });
    erste->addWidget(pflicht);
    erste->addStretch();

    auto* hoch = symbolKnopf("chevron.up", QStringLiteral("feldsatzZeileHoch-") + nr, tr("Move up"), kachel);
    hoch->setEnabled(model_.kannHoch(id));
    connect(hoch, &QPushButton::clicked, this, [this, id] { model_.verschieben(model_.index(id), -1); });
    erste->addWidget(hoch);
    auto* runter = symbolKnopf("chevron.down", QStringLiteral("feldsatzZeileRunter-") + nr, tr("Move down"), kachel);
    runter->setEnabled(model_.kannRunter(id));
    connect(runter, &QPushButton::clicked, this, [this, id] { model_.verschieben(model_.index(id), 1); });
    erste->addWidget(runter);
    auto* weg = symbolKnopf("trash", QStringLiteral("feldsatzZeileEntfernen-") + nr, tr("Remove field"), kachel);
    connect(weg, &QPushButton::clicked, this, [this, id] { model_.entfernen(id); });
    erste->addWidget(weg);
    spalte->addLayout(erste);

    auto* hinweis = new QLineEdit(QString::fromStdString(zeile.feld.hinweis), kachel);
    hinweis->setObjectName(QStringLiteral("feldsatzZeileHinweis-") + nr);
    hinweis->setPlaceholderText(tr("Hint for the model: what to read, one sentence (optional)"));
    hinweis->setFont(Style::font(11));
    connect(hinweis, &QLineEdit::textEdited, this, [this, id](const QString& s) { model_.setHinweis(id, s); });
    spalte->addWidget(hinweis);

    felder_[id] = {titel, schluessel};
    return kachel;
}

void FeldsatzEditorSheet::zeilenBauen() {
    felder_.clear();
    while (auto* item = zeilenLayout_->takeAt(0)) {
        if (auto* w = item->widget()) w->deleteLater();
        delete item;
    }
    for (const auto& zeile : model_.zeilen()) zeilenLayout_->addWidget(zeileBauen(zeile));
    if (model_.fokus()) {
        auto it = felder_.find(*model_.fokus());
        if (it != felder_.end()) it->second.titel->setFocus();
    }
    folgen();
}

void FeldsatzEditorSheet::folgen() {
    felderKopf_->setText(model_.felderKopf());
    leer_->setVisible(model_.zeilen().empty());
    zeilen_->setVisible(!model_.zeilen().empty());
    const auto doppelt = model_.schluesselDoppelt();
    for (const auto& zeile : model_.zeilen()) {
        auto it = felder_.find(zeile.id);
        if (it == felder_.end()) continue;
        QLineEdit* schluessel = it->second.schluessel;
        const QString key = QString::fromStdString(zeile.feld.schluessel);
        if (schluessel->text() != key) schluessel->setText(key);
        schluessel->setProperty("doppelt", doppelt.count(zeile.feld.schluessel) > 0);
        QPalette palette = schluessel->palette();
        palette.setColor(QPalette::Text, doppelt.count(zeile.feld.schluessel)
                                             ? Style::color(SemanticColor::systemRed, palette)
                                             : Style::color(SemanticColor::label, palette));
        schluessel->setPalette(palette);
    }
    const auto fehler = model_.fehler();
    fehlerSymbol_->setVisible(fehler.has_value());
    fuss_->setText(fehler.value_or(FeldsatzEditorViewModel::fussText()));
    faerben(fuss_, fehler ? SemanticColor::systemOrange : SemanticColor::secondaryLabel);
    sichern_->setEnabled(!fehler);
}

}  // namespace kelvane
