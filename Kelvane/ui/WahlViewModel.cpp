#include "Kelvane/ui/WahlViewModel.h"

#include <QSize>

#include <algorithm>

namespace kelvane {

WahlViewModel::WahlViewModel(QString titel, QObject* parent) : QObject(parent), titel_(std::move(titel)) {}

void WahlViewModel::umschalten(const std::string&, bool) {}

void WahlViewModel::waehlen(const std::optional<std::string>&) {}

QSize WahlViewModel::groesse() const {
    return {320, 360};
}

void WahlViewModel::setOffen(bool offen) {
    if (offen_ == offen) return;
    offen_ = offen;
    Q_EMIT offenGeaendert(offen_);
}

void WahlViewModel::setSuche(const std::string& suche) {
    if (suche_ == suche) return;
    suche_ = suche;
    Q_EMIT geaendert();
}

void WahlViewModel::seltenUmschalten() {
    bool offen = seltenOffen_;
    for (const auto& z : zeilen())
        if (z.art == BelegWahl::Zeile::Art::seltenKopf) offen = z.an;
    seltenOffen_ = !offen;
    Q_EMIT geaendert();
}

void WahlViewModel::aktualisieren() {
    Q_EMIT geaendert();
}

DimensionenWahl::DimensionenWahl(QString titel, std::vector<BelegDimension> alle,
                                 std::function<std::vector<BelegDimension>()> lesen,
                                 std::function<void(std::vector<BelegDimension>)> schreiben, std::size_t hoechstens,
                                 QObject* parent)
    : WahlViewModel(std::move(titel), parent),
      alle_(std::move(alle)),
      lesen_(std::move(lesen)),
      schreiben_(std::move(schreiben)),
      hoechstens_(hoechstens) {}

QString DimensionenWahl::zusammenfassung() const {
    return QString::fromStdString(BelegWahl::zusammenfassung(lesen_()));
}

std::vector<BelegWahl::Zeile> DimensionenWahl::zeilen() const {
    return BelegWahl::zeilen(alle_, lesen_(), hoechstens_, suche(), seltenOffen());
}

void DimensionenWahl::umschalten(const std::string& id, bool an) {
    const auto it = std::find_if(alle_.begin(), alle_.end(), [&](const auto& d) { return d.id() == id; });
    if (it == alle_.end()) return;
    auto gewaehlt = lesen_();
    if (an)
        BelegWahl::einschalten(gewaehlt, *it, hoechstens_);
    else
        BelegWahl::ausschalten(gewaehlt, *it);
    schreiben_(std::move(gewaehlt));
    Q_EMIT geaendert();
}

WerteWahl::WerteWahl(QString titel, std::vector<BelegBlatt::Spalte> alle, std::set<std::string> selten,
                     std::function<std::vector<std::string>()> lesen,
                     std::function<void(std::vector<std::string>)> schreiben, QObject* parent)
    : WahlViewModel(std::move(titel), parent),
      alle_(std::move(alle)),
      selten_(std::move(selten)),
      lesen_(std::move(lesen)),
      schreiben_(std::move(schreiben)) {}

QString WerteWahl::zusammenfassung() const {
    return QString::fromStdString(BelegWahl::zusammenfassung(lesen_(), alle_));
}

std::vector<BelegWahl::Zeile> WerteWahl::zeilen() const {
    return BelegWahl::zeilen(alle_, selten_, lesen_(), suche(), seltenOffen());
}

void WerteWahl::umschalten(const std::string& id, bool an) {
    auto gewaehlt = lesen_();
    if (an)
        BelegWahl::einschalten(gewaehlt, id);
    else
        BelegWahl::ausschalten(gewaehlt, id);
    schreiben_(std::move(gewaehlt));
    Q_EMIT geaendert();
}

QSize WerteWahl::groesse() const {
    return {300, 340};
}

EinzelWahl::EinzelWahl(QString titel, std::vector<BelegWahl::Element> alle, bool keineErlaubt,
                       std::function<std::optional<std::string>()> lesen,
                       std::function<void(std::optional<std::string>)> schreiben, QObject* parent)
    : WahlViewModel(std::move(titel), parent),
      alle_(std::move(alle)),
      keineErlaubt_(keineErlaubt),
      lesen_(std::move(lesen)),
      schreiben_(std::move(schreiben)) {}

QString EinzelWahl::zusammenfassung() const {
    return QString::fromStdString(BelegWahl::zusammenfassung(lesen_(), alle_));
}

std::vector<BelegWahl::Zeile> EinzelWahl::zeilen() const {
    return BelegWahl::zeilen(alle_, lesen_(), keineErlaubt_, suche(), seltenOffen());
}

void EinzelWahl::waehlen(const std::optional<std::string>& id) {
    schreiben_(id);
    setOffen(false);
    Q_EMIT geaendert();
}

}  // namespace kelvane
