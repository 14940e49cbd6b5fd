/*
 * Keeps a working copy of one template, changes it in memory on each edit and hands it whole to
 * the draft store when `sichern` runs. A template is looked up by id in the store's current list
 * by `listed`, and `open` makes it the copy and tells the editors to re-read it. Setters change
 * the copy and end in `edited`, which signals without writing. Saves with a follow-up, reloads,
 * deletions and proposals finish later in callbacks that test `alive_` before they touch a member.
 * Creating and adding run in the order save, check or reload, select.
 */
#include "Kelvane/drafts/ui/DocumentTemplatesSheetModel.h"

#include "Kelvane/drafts/DraftStore.h"
#include "KelvaneCore/drafts/DraftFacts.h"
#include "KelvaneCore/services/GivenName.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include <chrono>
#include <exception>
#include <stdexcept>
#include <utility>

namespace kelvane {

namespace {

// An exception_ptr gives up its content only by being thrown again, so the text is read in a
// catch. The pointer must not be null; `vorschlagen` tests it before the call.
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
    : QObject(parent), drafts_(drafts), options_(std::move(options)) {
    // A template of this store the database refused is said in the sheet's error line; the
    // store outlives a test's sheet only maybe, so a closed sheet's handler ends itself.
    auto alive = alive_;
    // Bound to the signal itself, because the handler may run after the model is gone, when
    // `drafts_` can no longer be read through `this`.
    auto& refusedSignal = drafts_.writeRefused;
    // The handler needs its own connection to end itself, but that exists only once `connect` has
    // returned. It therefore captures this shared slot, which the assignment below fills.
    auto connection = std::make_shared<Signal<DraftStore::Refusal>::Connection>();
    *connection = refusedSignal.connect([this, alive, connection, &refusedSignal](const DraftStore::Refusal& refused) {
        // This must come before any use of a member. The handler holds the flag itself, so the
        // flag can still be read after the model's end.
        if (!*alive) {
            refusedSignal.disconnect(*connection);
            return;
        }
        using Write = DraftStore::Refusal::Write;
        // The signal also reports other projects and other kinds of write; those leave this
        // sheet's error line as it is.
        if (refused.projectId != options_.projectId ||
            (refused.write != Write::docTemplate && refused.write != Write::templateDeletion))
            return;
        fehler_ = refused.sentence();
        Q_EMIT changed();
    });
}

// The flag goes down before the last write, so a completion or a refusal that arrives from here on
// finds it false and leaves the members alone.
DocumentTemplatesSheetModel::~DocumentTemplatesSheetModel() {
    *alive_ = false;
    if (options_.eingebettet) sichern();
}

// Returns a copy, so callers can walk it while the store's own list changes. A project the store
// has no entry for gives an empty list.
std::vector<KBDocTemplate> DocumentTemplatesSheetModel::vorlagen() const {
    const auto& all = drafts_.templatesByProject();
    const auto it = all.find(options_.projectId);
    return it == all.end() ? std::vector<KBDocTemplate>{} : it->second;
}

// Gives a copy of the template, or nothing when there is no id or the list lacks it. `anlegen`
// uses the same lookup to learn whether a save was accepted.
std::optional<KBDocTemplate> DocumentTemplatesSheetModel::listed(const std::optional<std::string>& id) const {
    if (!id) return std::nullopt;
    for (const auto& t : vorlagen())
        if (t.id == *id) return t;
    return std::nullopt;
}

// Stores nothing itself: whoever needs the old copy kept calls `sichern` before. Passing no
// template empties the editor. `draftReplaced` goes out ahead of `changed`, so the editors have
// re-read the copy when the general refresh comes.
void DocumentTemplatesSheetModel::open(std::optional<KBDocTemplate> vorlage) {
    entwurf_ = std::move(vorlage);
    Q_EMIT draftReplaced();
    Q_EMIT changed();
}

void DocumentTemplatesSheetModel::edited() {
    Q_EMIT changed();
}

void DocumentTemplatesSheetModel::appear() {
    std::weak_ptr<bool> alive = alive_;
    drafts_.reload(options_.projectId, [this, alive] {
        // Expiry alone does not tell that the model is gone, because the constructor's signal
        // handler holds a strong reference to the flag. Hence its value is tested too, here and in
        // the other completions.
        if (alive.expired() || !*alive.lock()) return;
        std::optional<KBDocTemplate> found = listed(options_.einzelneVorlage);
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
        // `setAuswahl` stores the open copy first when embedded. With the copy already set to the
        // listed template, that write repeats what was just read.
        entwurf_ = *found;
        setAuswahl(found->id);
    });
}

void DocumentTemplatesSheetModel::setAuswahl(const std::optional<std::string>& id) {
    // Choosing the selected id again does not re-read the list, so edits not yet stored stay in
    // the copy.
    if (id == auswahl_) {
        Q_EMIT changed();
        return;
    }
    // Embedded, the copy is stored as it is before another one replaces it.
    if (options_.eingebettet) sichern();
    auswahl_ = id;
    open(listed(id));
}

// No completion is passed; a refused write comes back through the handler connected in the
// constructor and shows as `fehler_`.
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
    // Positions count from 0, so with three templates listed (0, 1, 2) the new one gets 3.
    neu.position = static_cast<std::int64_t>(vorlagen().size());
    neu.createdAt = std::chrono::system_clock::now();
    neu.modifiedAt = std::chrono::system_clock::now();
    std::weak_ptr<bool> alive = alive_;
    drafts_.saveTemplate(neu, [this, alive, neu] {
        if (alive.expired() || !*alive.lock()) return;
        // Refused, it is not in the list: the sheet stays on the template it showed and says why.
        if (!listed(neu.id)) return;
        // Set ahead of the selection, so that the write `setAuswahl` makes when embedded carries
        // the new template. The previous copy was stored at the start of `anlegen`.
        entwurf_ = neu;
        setAuswahl(neu.id);
    });
}

// The positions passed in are overwritten. With four templates listed, two added ones get 4 and 5.
// An empty list saves nothing and just reloads.
void DocumentTemplatesSheetModel::hinzufuegen(std::vector<KBDocTemplate> added) {
    const auto basis = static_cast<std::int64_t>(vorlagen().size());
    for (std::size_t i = 0; i < added.size(); ++i) {
        added[i].position = basis + static_cast<std::int64_t>(i);
        drafts_.saveTemplate(added[i]);
    }
    std::weak_ptr<bool> alive = alive_;
    const std::optional<std::string> sole = added.size() == 1 ? std::optional(added.front().id) : std::nullopt;
    // The store's queue runs the saves and this reload in the order they were called.
    drafts_.reload(options_.projectId, [this, alive, sole] {
        if (alive.expired() || !*alive.lock()) return;
        if (sole) {
            // Taken from the reloaded list, so the editor works on what the store now holds.
            entwurf_ = listed(sole);
            setAuswahl(sole);
        } else {
            Q_EMIT changed();
        }
    });
}

void DocumentTemplatesSheetModel::goBack() {
    sichern();
    Q_EMIT backRequested();
}

void DocumentTemplatesSheetModel::fertig() {
    sichern();
    Q_EMIT closeRequested();
}

void DocumentTemplatesSheetModel::requestDelete(const KBDocTemplate& vorlage) {
    // A copy is kept, so the question and the later deletion do not depend on the list staying as
    // it is.
    zuLoeschen_ = vorlage;
    Q_EMIT changed();
}

void DocumentTemplatesSheetModel::confirmDelete() {
    if (zuLoeschen_) {
        std::weak_ptr<bool> alive = alive_;
        drafts_.deleteTemplate(*zuLoeschen_, [this, alive] {
            if (alive.expired() || !*alive.lock()) return;
            // Cleared here and not through `setAuswahl`, which would store the open copy first
            // when embedded and so write the deleted template back.
            auswahl_.reset();
            open(std::nullopt);
        });
    }
    // Drops the pending template at once and closes the question, while the deletion itself may
    // still be running. The selection waits for the completion above.
    cancelDelete();
}

void DocumentTemplatesSheetModel::cancelDelete() {
    zuLoeschen_.reset();
    Q_EMIT changed();
}

// ---- Structure column ----

void DocumentTemplatesSheetModel::setName(const std::string& name) {
    // Without an open copy the setters do nothing and send no signal.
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

bool DocumentTemplatesSheetModel::canSuggest() const {
    return entwurf_ && !givenname::isBlank(entwurf_->name);
}

void DocumentTemplatesSheetModel::fragen() {
    // A running proposal blocks the questionnaire, so a second request cannot be started from it.
    if (!canSuggest() || laeuft_) return;
    fragtVorVorschlag_ = true;
    Q_EMIT changed();
}

void DocumentTemplatesSheetModel::cancelAsking() {
    fragtVorVorschlag_ = false;
    Q_EMIT changed();
}

void DocumentTemplatesSheetModel::submitAsking() {
    fragtVorVorschlag_ = false;
    Q_EMIT changed();
    vorschlagen();
}

// The three answers send no signal, and nothing in the model clears them, so they carry over to
// the next proposal, for another template too.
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
    // The id and structure as they were at the request travel with the callback; the reply is
    // measured against them.
    const KBDocTemplate copy = *entwurf_;
    laeuft_ = true;
    fehler_.reset();
    Q_EMIT changed();
    std::weak_ptr<bool> alive = alive_;
    drafts_.suggestStructure(
        copy.name, copy.kind, copy.tone, zweck_, fuerWen_, umfang_,
        [this, alive, id = copy.id, asked = copy.structure](std::optional<std::string> markdown,
                                                            std::exception_ptr error) {
            if (alive.expired() || !*alive.lock()) return;
            laeuft_ = false;
            // Suppose the request went out with the structure "A". If the copy still reads "A",
            // the reply replaces it; if it reads "AB" by now, the text stays and the error line
            // says so. Other fields are not compared, so a name changed meanwhile does not block
            // the reply. With neither text nor error, just the running state ends.
            if (error) {
                fehler_ = beschreibung(error);
            } else if (markdown && entwurf_ && entwurf_->id == id && entwurf_->structure != asked) {
                // Written into meanwhile: what the user wrote is not replaced unseen.
                fehler_ = tr("The structure was changed while the proposal was written, so it was kept and the "
                             "proposal dropped.")
                              .toStdString();
            } else if (markdown && entwurf_ && entwurf_->id == id) {
                // Another template opened meanwhile gets nothing: the reply is dropped.
                entwurf_->structure = *markdown;
                // Writes the whole copy, so other edits made while waiting are stored along with
                // the new structure.
                sichern();
                Q_EMIT draftReplaced();
            }
            Q_EMIT changed();
        });
}

// ---- Key facts and checklist ----

std::optional<std::string> DocumentTemplatesSheetModel::optionalText(const std::string& text) {
    if (text.empty()) return std::nullopt;
    return text;
}

// The pointer leads into the copy's vector and holds until a field is added or removed or the copy
// is replaced, so use it at once and do not keep it. With three fields, 0 to 2 are valid; other
// indices, or no open copy, give null.
KBTemplateField* DocumentTemplatesSheetModel::feld(int index) {
    if (!entwurf_ || index < 0 || index >= static_cast<int>(entwurf_->fields.size())) return nullptr;
    return &entwurf_->fields[static_cast<std::size_t>(index)];
}

KBChecklistItem* DocumentTemplatesSheetModel::checklistItem(int index) {
    if (!entwurf_ || index < 0 || index >= static_cast<int>(entwurf_->checklist.size())) return nullptr;
    return &entwurf_->checklist[static_cast<std::size_t>(index)];
}

void DocumentTemplatesSheetModel::fillFromPlaceholders() {
    if (!entwurf_) return;
    const auto names = DraftFacts::placeholders(entwurf_->structure);
    if (names.empty()) return;
    entwurf_->setFieldNames(names);
    Q_EMIT draftReplaced();
    edited();
}

void DocumentTemplatesSheetModel::appendField() {
    if (!entwurf_) return;
    entwurf_->fields.push_back(KBTemplateField::named(""));
    // The number of rows changed, so the editors must re-read. Text setters such as `setFeldName`
    // send `changed` alone, as their rows stay the same.
    Q_EMIT draftReplaced();
    edited();
}

void DocumentTemplatesSheetModel::removeField(int index) {
    // Null also covers the case of no open copy, which makes the access to `entwurf_` below valid.
    // Later fields move up: after removing 1 of 0 to 3, the former 2 is 1, so row indices held
    // outside are stale until re-read.
    if (!feld(index)) return;
    entwurf_->fields.erase(entwurf_->fields.begin() + index);
    Q_EMIT draftReplaced();
    edited();
}

void DocumentTemplatesSheetModel::setFeldName(int index, const std::string& name) {
    if (auto* f = feld(index)) {
        f->name = name;
        edited();
    }
}

void DocumentTemplatesSheetModel::setFieldType(int index, KBFieldType type) {
    if (auto* f = feld(index)) {
        f->type = type;
        edited();
    }
}

void DocumentTemplatesSheetModel::setHinweis(int index, const std::string& text) {
    if (auto* f = feld(index)) {
        f->hint = optionalText(text);
        edited();
    }
}

void DocumentTemplatesSheetModel::setFrage(int index, const std::string& text) {
    if (auto* f = feld(index)) {
        f->question = optionalText(text);
        edited();
    }
}

void DocumentTemplatesSheetModel::setVorgabe(int index, const std::string& text) {
    if (auto* f = feld(index)) {
        f->defaultAnswer = optionalText(text);
        edited();
    }
}

int DocumentTemplatesSheetModel::questionsAtStart() const {
    return entwurf_ ? static_cast<int>(entwurf_->questions().size()) : 0;
}

void DocumentTemplatesSheetModel::addChecklistItem() {
    if (!entwurf_) return;
    entwurf_->checklist.push_back(KBChecklistItem{KnowledgeBaseStore::makeUUID(), "", std::nullopt});
    Q_EMIT draftReplaced();
    edited();
}

// Follows `removeField`: the check covers a missing copy too, and the items behind the removed one
// move up by one index.
void DocumentTemplatesSheetModel::removeChecklistItem(int index) {
    if (!checklistItem(index)) return;
    entwurf_->checklist.erase(entwurf_->checklist.begin() + index);
    Q_EMIT draftReplaced();
    edited();
}

void DocumentTemplatesSheetModel::setCheckText(int index, const std::string& text) {
    if (auto* p = checklistItem(index)) {
        p->text = text;
        edited();
    }
}

void DocumentTemplatesSheetModel::setMustContain(int index, const std::string& text) {
    if (auto* p = checklistItem(index)) {
        p->mustContain = optionalText(text);
        edited();
    }
}

}  // namespace kelvane
