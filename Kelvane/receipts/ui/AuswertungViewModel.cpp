#include "Kelvane/receipts/ui/AuswertungViewModel.h"

namespace kelvane {

std::string_view AuswertungViewModel::rawValue(Darstellung d) {
    return d == Darstellung::pivot ? "pivot" : "diagramm";
}

AuswertungViewModel::AuswertungViewModel(BelegDatenbasis basis, QString titel, Darstellung start, QObject* parent)
    : QObject(parent), basis_(std::move(basis)), titel_(std::move(titel)), darstellung_(start) {}

void AuswertungViewModel::setDarstellung(Darstellung d) {
    if (darstellung_ == d) return;
    darstellung_ = d;
    Q_EMIT displayChanged(d);
}

QString AuswertungViewModel::windowTitle() const {
    return tr("Evaluation") + QStringLiteral(" \u2013 ") + titel_;
}

QString AuswertungViewModel::anzahlText() const {
    return tr("%1 documents").arg(static_cast<qulonglong>(basis_.zeilen.size()));
}

QString AuswertungViewModel::titel(Darstellung d) {
    return d == Darstellung::pivot ? tr("Pivot Table") : tr("Chart");
}

}  // namespace kelvane
