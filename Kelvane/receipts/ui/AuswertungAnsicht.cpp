/*
 * Builds the header and the switch, and keeps one content view in step with the model. A click on
 * a segment only changes the model; the model's signal then makes `visible` replace the view. A
 * change made directly through the model takes the same path, so the switch follows it as well.
 * Both kinds of view are built from the model's data basis.
 */
#include "Kelvane/receipts/ui/AuswertungAnsicht.h"

#include "Kelvane/ui/BelegDiagrammAnsicht.h"
#include "Kelvane/ui/BelegPivotAnsicht.h"
#include "Kelvane/ui/Style.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace kelvane {

AuswertungAnsicht::AuswertungAnsicht(BelegDatenbasis basis, QString titel, AuswertungViewModel::Darstellung start,
                                     QWidget* parent)
    : QWidget(parent),
      model_(std::move(basis), std::move(titel), start),
      layout_(new QVBoxLayout(this)),
      schalter_(new QButtonGroup(this)) {
    setMinimumSize(760, 420);
    layout_->setContentsMargins(20, 20, 20, 20);
    layout_->setSpacing(12);
    auto* kopf = new QHBoxLayout;
    auto* titelLabel = Style::sheetTitle(model_.titel(), QStringLiteral("auswertung-titel"), this);
    auto* anzahl = new QLabel(model_.anzahlText(), this);
    anzahl->setObjectName(QStringLiteral("auswertung-anzahl"));
    QPalette palette = anzahl->palette();
    palette.setColor(QPalette::WindowText, Style::color(SemanticColor::secondaryLabel));
    anzahl->setPalette(palette);
    kopf->addWidget(titelLabel);
    kopf->addWidget(anzahl);
    kopf->addSpacing(12);

    // A segmented switch: two checkable buttons side by side, exactly one checked.
    auto* segments = new QWidget(this);
    segments->setObjectName(QStringLiteral("auswertung-darstellung"));
    segments->setAccessibleName(tr("View"));
    auto* segmentReihe = new QHBoxLayout(segments);
    segmentReihe->setContentsMargins(0, 0, 0, 0);
    segmentReihe->setSpacing(0);
    for (const auto d : AuswertungViewModel::allDisplays) {
        auto* button = new QToolButton(segments);
        button->setObjectName(QStringLiteral("auswertung-darstellung:") +
                              QString::fromLatin1(AuswertungViewModel::rawValue(d).data()));
        button->setText(AuswertungViewModel::titel(d));
        button->setCheckable(true);
        button->setChecked(d == start);
        // The enum value serves as the button's id, pivot 0 and diagramm 1, and is cast back in
        // the click handler and in `visible`.
        schalter_->addButton(button, static_cast<int>(d));
        segmentReihe->addWidget(button);
    }
    schalter_->setExclusive(true);
    kopf->addWidget(segments);
    kopf->addStretch(1);
    layout_->addLayout(kopf);

    // `idClicked` fires for clicks but not for `setChecked`, so the correction in `visible`
    // doesn't feed back into the model. A click on the segment already checked ends in
    // `setDarstellung`, which ignores an unchanged value.
    connect(schalter_, &QButtonGroup::idClicked, this,
            [this](int id) { model_.setDarstellung(static_cast<AuswertungViewModel::Darstellung>(id)); });
    connect(&model_, &AuswertungViewModel::displayChanged, this, &AuswertungAnsicht::visible);
    // Called directly, because the model already holds `start` and setting it again would emit
    // nothing.
    visible(start);
}

void AuswertungAnsicht::visible(AuswertungViewModel::Darstellung d) {
    if (auto* button = schalter_->button(static_cast<int>(d)); button && !button->isChecked()) button->setChecked(true);
    // Null on the first call, which `delete` accepts. Deleting the widget also takes it out of the
    // layout. It dies at once, so a view must not switch the model from within its own event
    // handlers.
    delete inhalt_;
    if (d == AuswertungViewModel::Darstellung::pivot)
        inhalt_ = new BelegPivotAnsicht(model_.basis(), this);
    else
        inhalt_ = new BelegDiagrammAnsicht(model_.basis(), this);
    layout_->addWidget(inhalt_, 1);
    // A child added to a widget already on screen stays hidden until shown. During construction
    // this is skipped, and the view appears together with its parent.
    if (isVisible()) inhalt_->show();
}

}  // namespace kelvane
