/*
 * Holds the evaluation window's data and selected tab, announces real tab changes and supplies the
 * window's texts.
 */
#include "Kelvane/receipts/ui/AuswertungViewModel.h"

#include "Kelvane/ui/Plural.h"

namespace kelvane {

// The results point at string literals and so end in a null character, which the view relies on
// when it passes `data()` on for object names.
std::string_view AuswertungViewModel::rawValue(Darstellung d) {
    return d == Darstellung::pivot ? "pivot" : "diagramm";
}

AuswertungViewModel::AuswertungViewModel(BelegDatenbasis basis, QString titel, Darstellung start, QObject* parent)
    : QObject(parent), basis_(std::move(basis)), titel_(std::move(titel)), darstellung_(start) {}

// The value is stored before the signal, so slots already read the new tab.
void AuswertungViewModel::setDarstellung(Darstellung d) {
    if (darstellung_ == d) return;
    darstellung_ = d;
    Q_EMIT displayChanged(d);
}

QString AuswertungViewModel::windowTitle() const {
    return tr("Evaluation") + QStringLiteral(" \u2013 ") + titel_;
}

QString AuswertungViewModel::anzahlText() const {
    return counted(static_cast<qlonglong>(basis_.zeilen.size()), tr("document"), tr("documents"));
}

QString AuswertungViewModel::titel(Darstellung d) {
    return d == Darstellung::pivot ? tr("Pivot Table") : tr("Chart");
}

}  // namespace kelvane
