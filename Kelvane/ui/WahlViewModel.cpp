/*
 * Holds the state behind the pickers and turns user actions into changes of the host's choice. No
 * picker keeps a copy of that choice: summary and rows are computed from lesen_ on each call, and
 * a change goes out through write_. The signal comes after the write, so listeners that ask again
 * see the new choice.
 */
#include "Kelvane/ui/WahlViewModel.h"

#include <QSize>

#include <algorithm>

namespace kelvane {

WahlViewModel::WahlViewModel(QString titel, QObject* parent) : QObject(parent), titel_(std::move(titel)) {}

// Empty defaults, so a picker overrides only the action its mode uses: toggle for checkbox rows,
// choose for closing rows.
void WahlViewModel::toggle(const std::string&, bool) {}

void WahlViewModel::choose(const std::optional<std::string>&) {}

QSize WahlViewModel::groesse() const {
    return {320, 360};
}

void WahlViewModel::setOffen(bool offen) {
    if (offen_ == offen) return;
    // Stored before the signal, so a listener that calls back with the same value stops at the
    // check above.
    offen_ = offen;
    Q_EMIT offenChanged(offen_);
}

void WahlViewModel::setSuche(const std::string& suche) {
    if (suche_ == suche) return;
    suche_ = suche;
    Q_EMIT geaendert();
}

void WahlViewModel::toggleSelten() {
    // The header row's displayed state wins over the stored flag, which counts only when there is
    // no such row. With the flag false but the header shown open, a click stores false, not true.
    bool offen = seltenOffen_;
    for (const auto& z : zeilen())
        if (z.art == BelegChoice::Zeile::Art::seltenHeader) offen = z.an;
    seltenOffen_ = !offen;
    Q_EMIT geaendert();
}

void WahlViewModel::aktualisieren() {
    Q_EMIT geaendert();
}

DimensionenWahl::DimensionenWahl(QString titel, std::vector<BelegDimension> alle,
                                 std::function<std::vector<BelegDimension>()> lesen,
                                 std::function<void(std::vector<BelegDimension>)> write, std::size_t hoechstens,
                                 QObject* parent)
    : WahlViewModel(std::move(titel), parent),
      alle_(std::move(alle)),
      lesen_(std::move(lesen)),
      write_(std::move(write)),
      hoechstens_(hoechstens) {}

QString DimensionenWahl::summaryText() const {
    return QString::fromStdString(BelegChoice::summaryText(lesen_()));
}

std::vector<BelegChoice::Zeile> DimensionenWahl::zeilen() const {
    return BelegChoice::zeilen(alle_, lesen_(), hoechstens_, suche(), seltenOffen());
}

void DimensionenWahl::toggle(const std::string& id, bool an) {
    const auto it = std::find_if(alle_.begin(), alle_.end(), [&](const auto& d) { return d.id() == id; });
    // An unknown id changes nothing: no write and no signal.
    if (it == alle_.end()) return;
    auto gewaehlt = lesen_();
    if (an)
        BelegChoice::turnOn(gewaehlt, *it, hoechstens_);
    else
        BelegChoice::turnOff(gewaehlt, *it);
    write_(std::move(gewaehlt));
    Q_EMIT geaendert();
}

WerteWahl::WerteWahl(QString titel, std::vector<BelegBlatt::Spalte> alle, std::set<std::string> selten,
                     std::function<std::vector<std::string>()> lesen,
                     std::function<void(std::vector<std::string>)> write, QObject* parent)
    : WahlViewModel(std::move(titel), parent),
      alle_(std::move(alle)),
      selten_(std::move(selten)),
      lesen_(std::move(lesen)),
      write_(std::move(write)) {}

QString WerteWahl::summaryText() const {
    return QString::fromStdString(BelegChoice::summaryText(lesen_(), alle_));
}

std::vector<BelegChoice::Zeile> WerteWahl::zeilen() const {
    return BelegChoice::zeilen(alle_, selten_, lesen_(), suche(), seltenOffen());
}

// The id is passed on without being looked up in alle_, unlike in DimensionenWahl.
void WerteWahl::toggle(const std::string& id, bool an) {
    auto gewaehlt = lesen_();
    if (an)
        BelegChoice::turnOn(gewaehlt, id);
    else
        BelegChoice::turnOff(gewaehlt, id);
    write_(std::move(gewaehlt));
    Q_EMIT geaendert();
}

QSize WerteWahl::groesse() const {
    return {300, 340};
}

EinzelWahl::EinzelWahl(QString titel, std::vector<BelegChoice::Element> alle, bool keineErlaubt,
                       std::function<std::optional<std::string>()> lesen,
                       std::function<void(std::optional<std::string>)> write, QObject* parent)
    : WahlViewModel(std::move(titel), parent),
      alle_(std::move(alle)),
      keineErlaubt_(keineErlaubt),
      lesen_(std::move(lesen)),
      write_(std::move(write)) {}

QString EinzelWahl::summaryText() const {
    return QString::fromStdString(BelegChoice::summaryText(lesen_(), alle_));
}

std::vector<BelegChoice::Zeile> EinzelWahl::zeilen() const {
    return BelegChoice::zeilen(alle_, lesen_(), keineErlaubt_, suche(), seltenOffen());
}

// Writes first, then closes, then signals, so both the closing and the relabelling happen with the
// new choice in place. An empty id is written as no choice.
void EinzelWahl::choose(const std::optional<std::string>& id) {
    write_(id);
    setOffen(false);
    Q_EMIT geaendert();
}

}  // namespace kelvane
