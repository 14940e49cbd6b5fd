/*
 * Asks for a purpose, starts a proposal through model_ and shows whether it is running or has
 * failed. The widgets are made once; after that the model's changed signal leads to follow, which
 * sets visibility and enabled state from the model alone. There are two ways out: closeRequested
 * from the model ends the dialog as accepted, while Cancel, Escape and closing the window go
 * through reject, which first cancels the model's work.
 */
#include "Kelvane/knowledge/ui/FeldsatzVorschlagSheet.h"

#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace kelvane {

namespace {}  // namespace

FeldsatzVorschlagSheet::FeldsatzVorschlagSheet(std::string speicherName, std::vector<KBDocument> dokumente,
                                               FeldsatzVorschlagViewModel::TextSource text_,
                                               FeldsatzVorschlagViewModel::OnVorschlag onVorschlag,
                                               FeldsatzVorschlagViewModel::Options options, QWidget* parent)
    : QDialog(parent),
      model_(std::move(speicherName), std::move(dokumente), std::move(text_), std::move(onVorschlag),
             std::move(options)) {
    setObjectName(QStringLiteral("feldsatz-vorschlag"));
    setWindowModality(Qt::WindowModal);
    setWindowTitle(FeldsatzVorschlagViewModel::ueberschrift());
    // Only the width is fixed; the height is left to the layout, as the error row comes and goes.
    setFixedWidth(breite);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);

    auto* kopf = new QVBoxLayout;
    kopf->setSpacing(3);
    auto* titel = new QLabel(FeldsatzVorschlagViewModel::ueberschrift(), this);
    QFont titelFont = Style::font(Metrics::bodyFontSize);
    titelFont.setWeight(QFont::DemiBold);
    titel->setFont(titelFont);
    kopf->addWidget(titel);
    auto* erklaerung = Style::label(model_.erklaerung(), 11, SemanticColor::secondaryLabel, this);
    erklaerung->setObjectName(QStringLiteral("feldsatz-proposal-explanation"));
    kopf->addWidget(erklaerung);
    layout->addLayout(kopf);

    auto* frage = new QVBoxLayout;
    frage->setSpacing(4);
    auto* label = Style::label(FeldsatzVorschlagViewModel::purposeQuestion(), 11, SemanticColor::secondaryLabel, this);
    frage->addWidget(label);
    zweck_ = new QLineEdit(model_.zweck(), this);
    zweck_->setPlaceholderText(FeldsatzVorschlagViewModel::purposePlaceholder());
    Style::identify(zweck_, QStringLiteral("feldsatz-vorschlag-zweck"));
    label->setBuddy(zweck_);
    // Reacts to typing only. follow doesn't write the text back, so the cursor isn't disturbed.
    connect(zweck_, &QLineEdit::textEdited, this, [this](const QString& s) { model_.setZweck(s); });
    frage->addWidget(zweck_);
    layout->addLayout(frage);

    // Symbol and message share one container, so follow can hide both with a single call and the
    // layout leaves no gap.
    errorRow_ = new QWidget(this);
    auto* fehlerLayout = new QHBoxLayout(errorRow_);
    fehlerLayout->setContentsMargins(0, 0, 0, 0);
    fehlerLayout->setSpacing(4);
    auto* symbol = new QLabel(errorRow_);
    symbol->setPixmap(Symbols::pixmap("exclamationmark.triangle", Style::color(SemanticColor::systemOrange), 12));
    fehlerLayout->addWidget(symbol);
    fehler_ = Style::label({}, 11, SemanticColor::systemOrange, errorRow_);
    fehler_->setObjectName(QStringLiteral("feldsatz-proposal-error"));
    fehlerLayout->addWidget(fehler_, 1);
    layout->addWidget(errorRow_);

    auto* zeile = new QHBoxLayout;
    busy_ = new QProgressBar(this);
    busy_->setObjectName(QStringLiteral("feldsatz-proposal-busy"));
    // An empty range turns the bar into a busy indicator without a percentage, since no progress
    // figure is passed to it.
    busy_->setRange(0, 0);
    busy_->setFixedSize(16, 16);
    busy_->setTextVisible(false);
    zeile->addWidget(busy_);
    laeuft_ = Style::label(FeldsatzVorschlagViewModel::laeuftText(), 11, SemanticColor::secondaryLabel, this);
    laeuft_->setObjectName(QStringLiteral("feldsatz-proposal-running"));
    laeuft_->setWordWrap(false);
    zeile->addWidget(laeuft_);
    zeile->addStretch();
    auto* buttons = new QDialogButtonBox(this);
    auto* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setText(tr("Cancel"));
    cancel->setObjectName(QStringLiteral("feldsatz-vorschlag-abbrechen"));
    start_ = buttons->addButton(tr("Propose"), QDialogButtonBox::AcceptRole);
    Style::identify(start_, QStringLiteral("feldsatz-vorschlag-start"));
    start_->setDefault(true);
    // Connected to this class's reject, not QDialog's, so that the Cancel button also stops a
    // running proposal.
    connect(buttons, &QDialogButtonBox::rejected, this, &FeldsatzVorschlagSheet::reject);
    // Starting doesn't close the sheet: it stays open to show the running state or an error until
    // the model asks to close.
    connect(start_, &QPushButton::clicked, this, [this] { model_.starten(); });
    zeile->addWidget(buttons);
    layout->addLayout(zeile);

    connect(&model_, &FeldsatzVorschlagViewModel::changed, this, &FeldsatzVorschlagSheet::follow);
    // Calls done directly and so bypasses reject, which would cancel the model and report the
    // dialog as rejected.
    connect(&model_, &FeldsatzVorschlagViewModel::closeRequested, this, [this] { QDialog::done(QDialog::Accepted); });
    // Sets the initial state. Without this call the busy bar, the running text and the empty error
    // row would be visible from the start.
    follow();
}

void FeldsatzVorschlagSheet::reject() {
    // Cancel, Escape or the window's close: a running proposal stops and nothing follows.
    {
        // While cancel runs, the model's signals are held back, so it can neither refresh the
        // widgets nor close the sheet as accepted in the middle of being rejected. The inner block
        // ends the blocking before the dialog itself is closed.
        const QSignalBlocker blocker(&model_);
        model_.cancel();
    }
    QDialog::reject();
}

// Can be called at any time and any number of times, because it sets each state outright instead
// of toggling it.
void FeldsatzVorschlagSheet::follow() {
    const bool laeuft = model_.laeuft();
    // The purpose can't be edited while a proposal is running; Cancel isn't touched here and so
    // remains available.
    zweck_->setEnabled(!laeuft);
    errorRow_->setVisible(model_.fehler().has_value());
    // The text is emptied when there is no error, so no old message is left behind in the hidden
    // row.
    fehler_->setText(model_.fehler().value_or(QString()));
    busy_->setVisible(laeuft);
    laeuft_->setVisible(laeuft);
    // The model alone decides when a start is possible, so the conditions aren't repeated here.
    start_->setEnabled(model_.canStart());
}

}  // namespace kelvane
