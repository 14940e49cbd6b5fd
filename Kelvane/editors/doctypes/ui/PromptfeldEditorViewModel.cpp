/*
 * Edits the JSON structure inside a prompt text that the host owns and lends through two
 * callbacks. lesen parses the text into geruest_ and felder_; edits change a copy of the structure
 * and write the whole text back, so both members stay as read until lesen runs again. Names and
 * hints being typed wait as drafts under the field's id, and setFokus has uebernehmen apply or
 * drop them when their field loses the focus.
 */
#include "Kelvane/editors/doctypes/ui/PromptfeldEditorViewModel.h"

#include "KelvaneCore/receipts/Belegfelder.h"
#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/services/TextFolding.h"

#include <QTimer>

namespace kelvane {
namespace {

QString idVon(const Promptfelder::Feld& feld) {
    return QString::fromStdString(feld.id());
}

// Spaces and tabs only: a line break typed into a name stays and is refused by nothing
// but the writer's escape.
QString trimmedBlanks(const QString& text) {
    qsizetype start = 0;
    qsizetype ende = text.size();
    auto leer = [&](qsizetype i) { return text[i] == u' ' || text[i] == u'\t'; };
    while (start < ende && leer(start)) ++start;
    while (ende > start && leer(ende - 1)) --ende;
    return text.mid(start, ende - start);
}

// A path counts as a beginning of itself, and an empty anfang fits every path: {a, b} starts with
// {a}, but {a} does not start with {a, b}.
bool pathStartsWith(const std::vector<std::string>& pfad, const std::vector<std::string>& anfang) {
    if (pfad.size() < anfang.size()) return false;
    for (std::size_t i = 0; i < anfang.size(); ++i)
        if (pfad[i] != anfang[i]) return false;
    return true;
}

}  // namespace

PromptfeldEditorViewModel::PromptfeldEditorViewModel(std::function<QString()> prompt,
                                                     std::function<void(const QString&)> setPrompt, QObject* parent)
    : QObject(parent), prompt_(std::move(prompt)), setPrompt_(std::move(setPrompt)) {
    // Calls prompt at once, so the host's text must be readable by now. Nobody is connected yet to
    // hear this first changed.
    lesen();
}

void PromptfeldEditorViewModel::lesen() {
    geruest_ = Promptfelder::geruest(prompt_().toStdString());
    // Replaces the list, so pointers and references into felder_ end here. Drafts and focus carry
    // over, as they are kept by id.
    felder_ = geruest_ ? Promptfelder::felder(geruest_->wurzel) : std::vector<Feld>{};
    Q_EMIT changed();
}

QString PromptfeldEditorViewModel::titel() const {
    return tr("Fields (%1)").arg(static_cast<qsizetype>(felder_.size())).toUpper();
}

QString PromptfeldEditorViewModel::leerText() const {
    if (trimmedWhiteSpace(prompt_().toStdString()).empty())
        return tr(
            "Insert a template, write a prompt with a JSON structure or create one – the fields then appear here.");
    return tr("The prompt contains no readable JSON structure, so the fields can only be edited in the text.");
}

QString PromptfeldEditorViewModel::jsonText() const {
    if (!geruest_) return {};
    return QString::fromStdString(Promptfelder::text(Promptfelder::Wert::asObject(geruest_->wurzel), 0, true));
}

void PromptfeldEditorViewModel::setZeigtJSON(bool shows) {
    if (shows == zeigtJSON_) return;
    zeigtJSON_ = shows;
    Q_EMIT zeigtJSONChanged();
}

QString PromptfeldEditorViewModel::nameText(const Feld& feld) const {
    auto it = entwurf_.constFind(idVon(feld));
    // A draft wins even when it is empty, so a cleared name stays cleared while it is being
    // edited.
    return it != entwurf_.constEnd() ? *it : QString::fromStdString(feld.name);
}

QString PromptfeldEditorViewModel::hinweisText(const Feld& feld) const {
    auto it = hinweisEntwurf_.constFind(idVon(feld));
    return it != hinweisEntwurf_.constEnd() ? *it : QString::fromStdString(feld.hinweis);
}

void PromptfeldEditorViewModel::setEntwurf(const Feld& feld, const QString& text) {
    entwurf_.insert(idVon(feld), text);
}

void PromptfeldEditorViewModel::setHinweisEntwurf(const Feld& feld, const QString& text) {
    hinweisEntwurf_.insert(idVon(feld), text);
}

QString PromptfeldEditorViewModel::nameFocus(const Feld& feld) {
    // The prefix tells the name field from the hint field of the same id. uebernehmen cuts it off
    // with mid(2), so both prefixes must stay two characters long.
    return "n:" + idVon(feld);
}
QString PromptfeldEditorViewModel::hintFokus(const Feld& feld) {
    return "h:" + idVon(feld);
}

void PromptfeldEditorViewModel::setFokus(std::optional<QString> fokus) {
    if (fokus == fokus_) return;
    auto vorher = std::move(fokus_);
    // Stored before the old draft is applied: uebernehmen may write the prompt, and whoever reacts
    // to that already sees the new focus. fokusChanged follows when the draft is settled.
    fokus_ = std::move(fokus);
    if (vorher) uebernehmen(*vorher);
    Q_EMIT fokusChanged();
}

void PromptfeldEditorViewModel::uebernehmen(const QString& fokus) {
    const QString key = fokus.mid(2);
    const Feld* feld = nullptr;
    for (const auto& f : felder_)
        if (idVon(f) == key) {
            feld = &f;
            break;
        }
    // The field is no longer in the list. Its drafts go too, or they would reappear if a field
    // with the same id came back.
    if (!feld) {
        entwurf_.remove(key);
        hinweisEntwurf_.remove(key);
        return;
    }
    if (fokus.startsWith("h:")) {
        auto it = hinweisEntwurf_.find(key);
        if (it == hinweisEntwurf_.end()) return;
        const QString entwurf = *it;
        // Taken out before the checks, so a refused draft is gone and the stored hint shows again.
        // The name below is handled the same way.
        hinweisEntwurf_.erase(it);
        if (trimmedWhiteSpace(entwurf.toStdString()) == feld->hinweis) return;
        if (entwurf.contains(u'"')) return;
        if (!geruest_) return;
        const auto pfad = feld->pfad;
        writeBack([&](auto& wurzel) { Promptfelder::hinweisSetzen(wurzel, pfad, entwurf.toStdString()); });
        return;
    }
    auto it = entwurf_.find(key);
    if (it == entwurf_.end()) return;
    const QString neu = trimmedBlanks(*it);
    entwurf_.erase(it);
    const std::string name = neu.toStdString();
    // A name cannot be emptied, whereas an emptied hint is passed on.
    if (name == feld->name || neu.isEmpty() || neu.contains(u'"')) return;
    const Pfad parentPath(feld->pfad.begin(), feld->pfad.end() - 1);
    // Names must differ only among siblings, which have the same path length and parent. Renaming
    // {a, b} to c clashes with {a, c}, but not with {c} or {a, d, c}.
    for (const auto& f : felder_) {
        if (f.pfad.size() != feld->pfad.size() || !pathStartsWith(f.pfad, parentPath)) continue;
        if (f.name == name) {
            Q_EMIT beep();
            return;
        }
    }
    if (!geruest_) return;
    const auto pfad = feld->pfad;
    writeBack([&](auto& wurzel) { Promptfelder::umbenennen(wurzel, pfad, name); });
}

void PromptfeldEditorViewModel::hinzufuegen(const Pfad& gruppe) {
    if (!geruest_) return;
    // Chosen before the write, because the path of the new field is needed for the focus below.
    const std::string name = Promptfelder::freierName(geruest_->wurzel, gruppe);
    Pfad pfad = gruppe;
    pfad.push_back(name);
    writeBack([&](auto& wurzel) { Promptfelder::hinzufuegen(wurzel, gruppe, name, Promptfelder::Art::text); });
    Feld neu;
    neu.pfad = pfad;
    const QString fokus = nameFocus(neu);
    // Waits a turn, so that the new field can be read and get its row before the focus moves to
    // it.
    QTimer::singleShot(0, this, [this, fokus] { setFokus(fokus); });
}

void PromptfeldEditorViewModel::vorlageEinfuegen(const Promptfelder::Vorlage& vorlage) {
    if (!geruest_) return;
    // Does not go through writeBack, because the insertion can be refused; the copy is then
    // dropped and the prompt stays unwritten.
    auto copy = geruest_->wurzel;
    if (!Promptfelder::vorlageEinfuegen(vorlage, copy)) {
        Q_EMIT beep();
        return;
    }
    auto geruest = *geruest_;
    geruest.wurzel = std::move(copy);
    setPrompt_(QString::fromStdString(Promptfelder::writtenBack(prompt_().toStdString(), geruest)));
}

void PromptfeldEditorViewModel::geruestAnlegen() {
    // The one edit that does not need a geruest_.
    setPrompt_(QString::fromStdString(Promptfelder::geruestAnlegen(prompt_().toStdString())));
}

// This and the three edits below only supply the change; writeBack does the writing and returns
// early without a structure.
void PromptfeldEditorViewModel::artSetzen(const Feld& feld, Promptfelder::Art art) {
    const auto pfad = feld.pfad;
    writeBack([&](auto& wurzel) { Promptfelder::artSetzen(wurzel, pfad, art); });
}

void PromptfeldEditorViewModel::verschieben(const Feld& feld, bool nachOben) {
    const auto pfad = feld.pfad;
    writeBack([&](auto& wurzel) { Promptfelder::verschieben(wurzel, pfad, nachOben); });
}

void PromptfeldEditorViewModel::inGruppe(const Feld& feld, const Pfad& ziel) {
    const auto pfad = feld.pfad;
    const auto nach = ziel;
    writeBack([&](auto& wurzel) { Promptfelder::inGruppe(wurzel, pfad, nach); });
}

void PromptfeldEditorViewModel::entfernen(const Feld& feld) {
    const auto pfad = feld.pfad;
    writeBack([&](auto& wurzel) { Promptfelder::entfernen(wurzel, pfad); });
}

std::vector<Promptfelder::Feld> PromptfeldEditorViewModel::gruppenZiele(const Feld& feld) const {
    const Pfad parentPath(feld.pfad.begin(), feld.pfad.empty() ? feld.pfad.end() : feld.pfad.end() - 1);
    std::vector<Feld> out;
    for (const auto& g : felder_) {
        // For {a, b}, the group {a} drops out as the present parent, and {a, b} and {a, b, c}
        // because a field cannot move into itself; a group {d} stays.
        if (!Promptfelder::hatKinder(g.art)) continue;
        if (g.pfad == parentPath) continue;
        if (pathStartsWith(g.pfad, feld.pfad)) continue;
        out.push_back(g);
    }
    return out;
}

QString PromptfeldEditorViewModel::templateTitle(const Promptfelder::Vorlage& vorlage) {
    return QString::fromStdString(Belegfelder::standardTitel(vorlage.name) + "  (" + vorlage.name + ")");
}

int PromptfeldEditorViewModel::einzug(const Feld& feld) {
    return 16 * (static_cast<int>(feld.pfad.size()) - 1);
}

int PromptfeldEditorViewModel::nameMaxBreite(const Feld& feld) {
    // Indent and name together keep to 150 px until the minimum applies: depths 1 to 4 give 150,
    // 134, 118 and, instead of 102, 110.
    return std::max(110, 150 - einzug(feld));
}

void PromptfeldEditorViewModel::writeBack(const std::function<void(std::vector<Promptfelder::Paar>&)>& change) {
    if (!geruest_) return;
    // The range belongs to the text it was read from; the host's text is read once here.
    auto geruest = *geruest_;
    // Only the copy changes; geruest_ keeps matching felder_ until the next lesen.
    change(geruest.wurzel);
    setPrompt_(QString::fromStdString(Promptfelder::writtenBack(prompt_().toStdString(), geruest)));
}

}  // namespace kelvane
