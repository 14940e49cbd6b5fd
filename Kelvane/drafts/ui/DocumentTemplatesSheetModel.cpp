#include "Kelvane/drafts/ui/DocumentTemplatesSheetModel.h"

#include "Kelvane/drafts/DraftStore.h"
#include "KelvaneCore/drafts/DraftFacts.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include <chrono>
#include <exception>
#include <stdexcept>
#include <utility>

namespace kelvane {

namespace {

bool blankAfterSpacesAndTabs(const std::string& text) {
    return text.find_first_not_of(" \t") == std::string::npos;
}

std::string beschreibung(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error";
    }
}

}  // namespace

DocumentTemplatesSheetModel::DocumentTemplatesSheetModel(DraftStore& drafts, Options options, QObject* parent)
    : QObject(parent), drafts_(drafts), options_(std::move(options)) {}

DocumentTemplatesSheetModel::~DocumentTemplatesSheetModel() {
    *alive_ = false;
    if (options_.eingebettet) sichern();
}

std::vector<KBDocTemplate> DocumentTemplatesSheetModel::vorlagen() const {
    const auto& all = drafts_.templatesByProject();
    const auto it = all.find(options_.projectId);
    return it == all.end() ? std::vector<KBDocTemplate>{} : it->second;
}

std::optional<KBDocTemplate> DocumentTemplatesSheetModel::gelistet(const std::optional<std::string>& id) const {
    if (!id) return std::nullopt;
    for (const auto& t : vorlagen())
        if (t.id == *id) return t;
    return std::nullopt;
}

void DocumentTemplatesSheetModel::oeffne(std::optional<KBDocTemplate> vorlage) {
    entwurf_ = std::move(vorlage);
    Q_EMIT entwurfErsetzt();
    Q_EMIT changed();
}

void DocumentTemplatesSheetModel::edited() {
    Q_EMIT changed();
}

void DocumentTemplatesSheetModel::erscheinen() {
    std::weak_ptr<bool> alive = alive_;
    drafts_.reload(options_.projectId, [this, alive] {
        if (alive.expired() || !*alive.lock()) return;
        std::optional<KBDocTemplate> found = gelistet(options_.einzelneVorlage);
        if (!found && options_.auswahlName) {
            for (const auto& t : vorlagen()) {
                if (t.name == *options_.auswahlName) {
                    found = t;
                    break;
                }
            }
        }
        if (!found) {
            Q_EMIT changed();
            return;
        }
        entwurf_ = *found;
        setAuswahl(found->id);
    });
}

void DocumentTemplatesSheetModel::setAuswahl(const std::optional<std::string>& id) {
    if (id == auswahl_) {
        Q_EMIT changed();
        return;
    }
    // Embedded, the copy is stored as it is before another one replaces it.
    if (options_.eingebettet) sichern();
    auswahl_ = id;
    oeffne(gelistet(id));
}

void DocumentTemplatesSheetModel::sichern() {
    if (entwurf_) drafts_.saveTemplate(*entwurf_);
}

void DocumentTemplatesSheetModel::anlegen() {
    sichern();
    KBDocTemplate neu;
    neu.id = KnowledgeBaseStore::makeUUID();
    neu.projectId = options_.projectId;
    neu.name = tr("New Template").toStdString();
    neu.tone = DraftTone::sachlich;
    neu.position = static_cast<std::int64_t>(vorlagen().size());
    neu.createdAt = std::chrono::system_clock::now();
    neu.modifiedAt = std::chrono::system_clock::now();
    std::weak_ptr<bool> alive = alive_;
    drafts_.saveTemplate(neu, [this, alive, neu] {
        if (alive.expired() || !*alive.lock()) return;
        entwurf_ = neu;
        setAuswahl(neu.id);
    });
}

void DocumentTemplatesSheetModel::hinzufuegen(std::vector<KBDocTemplate> neue) {
    const auto basis = static_cast<std::int64_t>(vorlagen().size());
    for (std::size_t i = 0; i < neue.size(); ++i) {
        neue[i].position = basis + static_cast<std::int64_t>(i);
        drafts_.saveTemplate(neue[i]);
    }
    std::weak_ptr<bool> alive = alive_;
    const std::optional<std::string> einzig = neue.size() == 1 ? std::optional(neue.front().id) : std::nullopt;
    // The store's queue runs the saves and this reload in the order they were called.
    drafts_.reload(options_.projectId, [this, alive, einzig] {
        if (alive.expired() || !*alive.lock()) return;
        if (einzig) {
            entwurf_ = gelistet(einzig);
            setAuswahl(einzig);
        } else {
            Q_EMIT changed();
        }
    });
}

void DocumentTemplatesSheetModel::zurueckGehen() {
    sichern();
    Q_EMIT zurueckVerlangt();
}

void DocumentTemplatesSheetModel::fertig() {
    sichern();
    Q_EMIT schliessenVerlangt();
}

void DocumentTemplatesSheetModel::loeschenAnfragen(const KBDocTemplate& vorlage) {
    zuLoeschen_ = vorlage;
    Q_EMIT changed();
}

void DocumentTemplatesSheetModel::loeschenBestaetigen() {
    if (zuLoeschen_) {
        std::weak_ptr<bool> alive = alive_;
        drafts_.deleteTemplate(*zuLoeschen_, [this, alive] {
            if (alive.expired() || !*alive.lock()) return;
            auswahl_.reset();
            oeffne(std::nullopt);
        });
    }
    loeschenAbbrechen();
}

void DocumentTemplatesSheetModel::loeschenAbbrechen() {
    zuLoeschen_.reset();
    Q_EMIT changed();
}

// ---- Structure column ----

void DocumentTemplatesSheetModel::setName(const std::string& name) {
    if (!entwurf_) return;
    entwurf_->name = name;
    edited();
}

void DocumentTemplatesSheetModel::setKind(const std::string& kind) {
    if (!entwurf_) return;
    entwurf_->kind = kind;
    edited();
}

void DocumentTemplatesSheetModel::setTone(DraftTone tone) {
    if (!entwurf_) return;
    entwurf_->tone = tone;
    edited();
}

void DocumentTemplatesSheetModel::setCiteSources(bool cite) {
    if (!entwurf_) return;
    entwurf_->citeSources = cite;
    edited();
}

void DocumentTemplatesSheetModel::setStructure(const std::string& structure) {
    if (!entwurf_) return;
    entwurf_->structure = structure;
    edited();
}

bool DocumentTemplatesSheetModel::kannVorschlagen() const {
    return entwurf_ && !blankAfterSpacesAndTabs(entwurf_->name);
}

void DocumentTemplatesSheetModel::fragen() {
    if (!kannVorschlagen() || laeuft_) return;
    fragtVorVorschlag_ = true;
    Q_EMIT changed();
}

void DocumentTemplatesSheetModel::fragenAbbrechen() {
    fragtVorVorschlag_ = false;
    Q_EMIT changed();
}

void DocumentTemplatesSheetModel::fragenAbschicken() {
    fragtVorVorschlag_ = false;
    Q_EMIT changed();
    vorschlagen();
}

void DocumentTemplatesSheetModel::setZweck(const std::string& text) {
    zweck_ = text;
}

void DocumentTemplatesSheetModel::setFuerWen(const std::string& text) {
    fuerWen_ = text;
}

void DocumentTemplatesSheetModel::setUmfang(const std::string& text) {
    umfang_ = text;
}

void DocumentTemplatesSheetModel::vorschlagen() {
    if (!entwurf_) return;
    const KBDocTemplate kopie = *entwurf_;
    laeuft_ = true;
    fehler_.reset();
    Q_EMIT changed();
    std::weak_ptr<bool> alive = alive_;
    drafts_.suggestStructure(
        kopie.name, kopie.kind, kopie.tone, zweck_, fuerWen_, umfang_,
        [this, alive, id = kopie.id](std::optional<std::string> markdown, std::exception_ptr error) {
            if (alive.expired() || !*alive.lock()) return;
            laeuft_ = false;
            if (error) {
                fehler_ = beschreibung(error);
            } else if (markdown && entwurf_ && entwurf_->id == id) {
                // Another template opened meanwhile gets nothing: the reply is dropped.
                entwurf_->structure = *markdown;
                sichern();
                Q_EMIT entwurfErsetzt();
            }
            Q_EMIT changed();
        });
}

// ---- Key facts and checklist ----

std::optional<std::string> DocumentTemplatesSheetModel::optionalerText(const std::string& text) {
    if (text.empty()) return std::nullopt;
    return text;
}

KBTemplateField* DocumentTemplatesSheetModel::feld(int index) {
    if (!entwurf_ || index < 0 || index >= static_cast<int>(entwurf_->fields.size())) return nullptr;
    return &entwurf_->fields[static_cast<std::size_t>(index)];
}

KBChecklistItem* DocumentTemplatesSheetModel::pruefpunkt(int index) {
    if (!entwurf_ || index < 0 || index >= static_cast<int>(entwurf_->checklist.size())) return nullptr;
    return &entwurf_->checklist[static_cast<std::size_t>(index)];
}

void DocumentTemplatesSheetModel::ausPlatzhaltern() {
    if (!entwurf_) return;
    const auto names = DraftFacts::placeholders(entwurf_->structure);
    if (names.empty()) return;
    entwurf_->setFieldNames(names);
    Q_EMIT entwurfErsetzt();
    edited();
}

void DocumentTemplatesSheetModel::feldHinzufuegen() {
    if (!entwurf_) return;
    entwurf_->fields.push_back(KBTemplateField::named(""));
    Q_EMIT entwurfErsetzt();
    edited();
}

void DocumentTemplatesSheetModel::feldEntfernen(int index) {
    if (!feld(index)) return;
    entwurf_->fields.erase(entwurf_->fields.begin() + index);
    Q_EMIT entwurfErsetzt();
    edited();
}

void DocumentTemplatesSheetModel::setFeldName(int index, const std::string& name) {
    if (auto* f = feld(index)) {
        f->name = name;
        edited();
    }
}

void DocumentTemplatesSheetModel::setFeldTyp(int index, KBFieldType type) {
    if (auto* f = feld(index)) {
        f->type = type;
        edited();
    }
}

void DocumentTemplatesSheetModel::setHinweis(int index, const std::string& text) {
    if (auto* f = feld(index)) {
        f->hint = optionalerText(text);
        edited();
    }
}

void DocumentTemplatesSheetModel::setFrage(int index, const std::string& text) {
    if (auto* f = feld(index)) {
        f->question = optionalerText(text);
        edited();
    }
}

void DocumentTemplatesSheetModel::setVorgabe(int index, const std::string& text) {
    if (auto* f = feld(index)) {
        f->defaultAnswer = optionalerText(text);
        edited();
    }
}

int DocumentTemplatesSheetModel::fragenAmAnfang() const {
    return entwurf_ ? static_cast<int>(entwurf_->questions().size()) : 0;
}

void DocumentTemplatesSheetModel::pruefpunktHinzufuegen() {
    if (!entwurf_) return;
    entwurf_->checklist.push_back(KBChecklistItem{KnowledgeBaseStore::makeUUID(), "", std::nullopt});
    Q_EMIT entwurfErsetzt();
    edited();
}

void DocumentTemplatesSheetModel::pruefpunktEntfernen(int index) {
    if (!pruefpunkt(index)) return;
    entwurf_->checklist.erase(entwurf_->checklist.begin() + index);
    Q_EMIT entwurfErsetzt();
    edited();
}

void DocumentTemplatesSheetModel::setPruefText(int index, const std::string& text) {
    if (auto* p = pruefpunkt(index)) {
        p->text = text;
        edited();
    }
}

void DocumentTemplatesSheetModel::setMussEnthalten(int index, const std::string& text) {
    if (auto* p = pruefpunkt(index)) {
        p->mustContain = optionalerText(text);
        edited();
    }
}

}  // namespace kelvane
