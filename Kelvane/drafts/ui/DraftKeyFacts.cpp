/*
 * Works on the key facts held by the view-model: it changes them there, has them saved and emits
 * changed() so that the view redraws. Slow work, such as finding values or rewriting sentences,
 * runs in the background on copies, and its results are put into the view-model's state by
 * callbacks. The last accepted or suggested value of a fact is kept in alteWerte_; a later value
 * is compared with it, and if the text still has the old one, an update is offered. Accepting that
 * offer rewrites the passages one after another and adds a proposal for each to the conversation.
 */
#include "Kelvane/drafts/ui/DraftKeyFacts.h"

#include "Kelvane/drafts/ui/DraftParts.h"
#include "KelvaneCore/services/TextEnds.h"

namespace kelvane {

using namespace draftparts;

// State of one update run. It is shared between the callbacks and so lives until the last of them
// is done. The passages are searched once at the start, and nextPlace is the index of the one to
// rewrite next.
struct DraftKeyFacts::NachzugRun {
    std::vector<DraftEngine::FactOccurrence> stellen;
    std::size_t nextPlace = 0;
    std::string anweisung;
};

// Kind suggestions are meant for a draft without facts. Once there are facts, a load still under
// way is cancelled and the list emptied.
void DraftKeyFacts::ladeArtVorschlaege() {
    if (!m_.felder_.empty()) {
        m_.artTask_->cancel();
        // With nothing on show there is nothing to redraw, so changed() is not emitted.
        if (m_.artVorschlaege_.empty()) return;
        m_.artVorschlaege_.clear();
        Q_EMIT m_.changed();
        return;
    }
    const auto vorlagen = m_.drafts_.templatesByProject().find(m_.target_.projectId);
    KnowledgeBaseStore* store = &m_.drafts_.store();
    // The task gets its own copies of the kind, the project id and the templates, with an empty
    // list if the project has none. The store is passed as a pointer and must outlive the task.
    m_.artTask_->run(
        m_.art_,
        [store, art = m_.art_, projectId = m_.target_.projectId,
         vorlagen =
             vorlagen == m_.drafts_.templatesByProject().end() ? std::vector<KBDocTemplate>{} : vorlagen->second] {
            StoreDraftSource source(*store);
            return FieldSuggestions::fuer(art, projectId, source, vorlagen);
        },
        [this](std::vector<KBTemplateField> vorschlaege) {
            m_.artVorschlaege_ = std::move(vorschlaege);
            Q_EMIT m_.changed();
        });
}

// Turns accepted suggestions into facts of this draft. They join the list when the store hands
// them back.
void DraftKeyFacts::uebernimm(const std::vector<KBTemplateField>& felder) {
    auto alive = m_.alive_;
    m_.drafts_.createFields(felder, m_.target_.draftId, [this, alive, felder](std::vector<KBDraftField> neu) {
        // The view-model may be gone by the time the store answers. The callback holds its own
        // copy of the flag and checks it before it touches m_.
        if (!*alive) return;
        for (auto& f : neu) {
            // Noted before the move on the next line, which leaves f without its content. This is
            // the value pruefeAufNachzug() compares with later.
            m_.alteWerte_[f.id] = f.value;
            m_.felder_.push_back(std::move(f));
        }
        // Matched by name, so suggestions that were not accepted stay on offer.
        std::erase_if(m_.artVorschlaege_, [&](const KBTemplateField& v) {
            return std::any_of(felder.begin(), felder.end(),
                               [&](const KBTemplateField& f) { return f.name == v.name; });
        });
        Q_EMIT m_.changed();
    });
}

void DraftKeyFacts::noKindSuggestions() {
    if (m_.artVorschlaege_.empty()) return;
    m_.artVorschlaege_.clear();
    Q_EMIT m_.changed();
}

// Gives null for an unknown id. The pointer leads into the vector, so adding or removing a fact
// makes it invalid; look the fact up again instead of keeping it.
KBDraftField* DraftKeyFacts::feld(const std::string& id) {
    const auto it =
        std::find_if(m_.felder_.begin(), m_.felder_.end(), [&](const KBDraftField& f) { return f.id == id; });
    return it == m_.felder_.end() ? nullptr : &*it;
}

void DraftKeyFacts::discardNachzug() {
    if (!m_.nachziehen_) return;
    m_.nachziehen_.reset();
    Q_EMIT m_.changed();
}

// The offer is withdrawn first, even if no run follows because the model is busy or the old value
// is no longer in the text.
void DraftKeyFacts::nachziehenStarten(const Nachzug& nachzug) {
    m_.nachziehen_.reset();
    Q_EMIT m_.changed();
    if (m_.laeuft_) return;
    // Searched again in the present text, which may have changed since the offer was made. The
    // number stored in the offer is not relied on.
    auto stellen = DraftEngine::occurrences(nachzug.alt, m_.text_);
    if (stellen.empty()) return;
    const QString alt = QString::fromStdString(nachzug.alt);
    const QString neu = QString::fromStdString(nachzug.neu);
    auto lauf = std::make_shared<NachzugRun>();
    // The same instruction serves all passages of the run, so it is built once.
    lauf->anweisung = tr("Replace %1 with %2. Adjust inflection and sentence structure; change nothing else.")
                          .arg(alt, neu)
                          .toStdString();
    // The question shown in the conversation, for example "12 March → 14 March in 3 passages".
    const std::string zeile =
        tr("%1 → %2 in %3")
            .arg(alt, neu, counted(static_cast<qlonglong>(stellen.size()), tr("passage"), tr("passages")))
            .toStdString();
    lauf->stellen = std::move(stellen);
    m_.ergaenze(Zug{newId(), Zug::Frage{}, zeile, {}});
    // Stays set for the whole chain of rewrites, not just for one sentence. carryForward() clears
    // it at the end or on an error.
    m_.laeuft_ = true;
    Q_EMIT m_.changed();
    carryForward(std::move(lauf));
}

// Handles one passage and calls itself from the callback for the next, so the proposals arrive in
// the order of the passages. With three passages nextPlace runs through 0, 1 and 2, and the call
// that finds 3 ends the run.
void DraftKeyFacts::carryForward(std::shared_ptr<NachzugRun> lauf) {
    if (lauf->nextPlace >= lauf->stellen.size()) {
        m_.laeuft_ = false;
        Q_EMIT m_.changed();
        return;
    }
    const DraftEngine::FactOccurrence place = lauf->stellen[lauf->nextPlace];
    // Title, text and facts as they are now: they may have changed since the last place.
    const KBDraftSection abschnitt = m_.sectionNow();
    const std::string facts = DraftFacts::promptBlock(m_.felder_);
    // The model lookup is optional; without it no model id is passed on.
    const std::optional<std::string> modell = m_.services_.localModelId ? m_.services_.localModelId() : std::nullopt;
    const AppLanguage sprache = AppLanguage::current();
    // The background part uses just the values captured here and does not reach into the
    // view-model.
    m_.inBackground<std::string>(
        [abschnitt, satz = place.sentence, anweisung = lauf->anweisung, facts, modell, sprache] {
            return rewriteNow(abschnitt, satz, anweisung, facts, modell, sprache);
        },
        [this, lauf, place](std::string neu) {
            // The new sentence is offered for Apply: a refusal is said, never offered.
            std::exception_ptr failure;
            // An empty result means the sentence was refused, with the reason in failure. The
            // check is given the old sentence and the instruction along with the new text.
            const auto text = offerable(neu, place.sentence + "\n" + lauf->anweisung, failure);
            if (!text) {
                m_.fehler_ = errorText(failure);
                // One refusal ends the run. Proposals already added stay in the conversation, and
                // the remaining passages are not tried.
                m_.laeuft_ = false;
                Q_EMIT m_.changed();
                return;
            }
            // The proposal carries the range and the old sentence from the search at the start, so
            // before and after can be shown together. The text itself is not changed here.
            m_.ergaenze(Zug{newId(),
                            Zug::Vorschlag{place.sentenceRange.location, place.sentenceRange.length, place.sentence,
                                           text->text(), std::nullopt},
                            lauf->anweisung,
                            {}});
            ++lauf->nextPlace;
            carryForward(lauf);
        },
        [this](std::exception_ptr fehler) {
            m_.fehler_ = errorText(fehler);
            m_.laeuft_ = false;
            Q_EMIT m_.changed();
        });
}

// Decides whether a changed fact leads to an offer. A value still marked as suggested does not, as
// nobody has confirmed it yet.
void DraftKeyFacts::pruefeAufNachzug(const KBDraftField& feld) {
    if (feld.suggested) return;
    const auto alt_ = m_.alteWerte_.find(feld.id);
    const std::string alt = alt_ == m_.alteWerte_.end() ? std::string() : trimmedWhiteSpace(alt_->second);
    const std::string neu = trimmedWhiteSpace(feld.value);
    // Both values are trimmed, so a change in outer spaces counts as none. A fact filled for the
    // first time or emptied gives no pair to replace.
    if (alt.empty() || neu.empty() || alt == neu) return;
    const auto stellen = static_cast<std::int64_t>(DraftEngine::occurrences(alt, m_.text_).size());
    if (stellen == 0) return;
    // Takes the place of an earlier offer; there is one at a time. If the old value is found in
    // two passages, stellen is 2.
    m_.nachziehen_ = Nachzug{newId(), feld.name, alt, neu, stellen};
    Q_EMIT m_.changed();
}

// Replaces the whole fact with the given one, found by its id. An unknown id is ignored.
// setType(), confirm() and discardField() pass their changes through here.
void DraftKeyFacts::changeField(const KBDraftField& neu, bool typing) {
    KBDraftField* f = feld(neu.id);
    if (!f) return;
    *f = neu;
    // Copied before changed() goes out: a handler that adds or removes facts would make f invalid.
    const KBDraftField copy = *f;
    Q_EMIT m_.changed();
    // While typing, the value goes straight to the store. Other changes go through sichereFeld(),
    // as valueEditFinished() does when the typing ends.
    if (typing)
        m_.drafts_.saveField(copy);
    else
        m_.sichereFeld(copy);
}

void DraftKeyFacts::valueEditFinished(const std::string& id) {
    if (const KBDraftField* f = feld(id)) m_.sichereFeld(KBDraftField(*f));
}

void DraftKeyFacts::setType(const std::string& id, KBFieldType typ) {
    KBDraftField* f = feld(id);
    if (!f) return;
    KBDraftField neu = *f;
    neu.type = typ;
    changeField(neu);
}

// Keeps the value and takes off the suggestion mark. From then on pruefeAufNachzug() takes the
// fact into account.
void DraftKeyFacts::confirm(const std::string& id) {
    KBDraftField* f = feld(id);
    if (!f) return;
    KBDraftField neu = *f;
    neu.suggested = false;
    changeField(neu);
}

// Empties the fact but keeps its row; removeField() takes the row away. The source goes too, since
// it belonged to the dropped value.
void DraftKeyFacts::discardField(const std::string& id) {
    KBDraftField* f = feld(id);
    if (!f) return;
    KBDraftField neu = *f;
    neu.value.clear();
    neu.suggested = false;
    neu.sourceDocId.reset();
    changeField(neu);
}

void DraftKeyFacts::removeField(const std::string& id) {
    const KBDraftField* f = feld(id);
    if (!f) return;
    auto alive = m_.alive_;
    // The row goes when the store reports back, and it is looked up by id then, because the list
    // may have moved in the meantime.
    m_.drafts_.deleteField(*f, [this, alive, id] {
        if (!*alive) return;
        std::erase_if(m_.felder_, [&](const KBDraftField& x) { return x.id == id; });
        Q_EMIT m_.changed();
    });
}

void DraftKeyFacts::newField() {
    KBDraftField f;
    f.id = newId();
    f.draftId = m_.target_.draftId;
    // Orders count from 0, so a fact added after three others gets 3.
    f.order = static_cast<std::int64_t>(m_.felder_.size());
    m_.felder_.push_back(f);
    m_.drafts_.saveField(f);
    Q_EMIT m_.changed();
}

// An estimate for the facts and the free text in eckdaten_ together.
int DraftKeyFacts::factTokens() const {
    return DraftFacts::estimatedTokens(m_.felder_) +
           static_cast<int>(Tokenschaetzung::tokens(trimmedWhiteSpace(m_.eckdaten_)));
}

std::optional<QString> DraftKeyFacts::tokenZeile() const {
    const int total = factTokens();
    // Small amounts are not worth a line: 400 gives none, 401 gives the first.
    if (total <= 400) return std::nullopt;
    return tr("Key facts: about %1 of %2 tokens").arg(total).arg(DraftFacts::tokenLimit);
}

// Looks for values for the facts. The flag blocks a second search, and each way out of the
// callbacks has to clear it: nothing found, names loaded or an error.
void DraftKeyFacts::vorschlagen() {
    if (m_.schlaegtVor_) return;
    m_.schlaegtVor_ = true;
    m_.fehler_.reset();
    Q_EMIT m_.changed();
    // A finder supplied with the services is used first; otherwise the engine searches with this
    // store and these settings.
    FactFinder finder = m_.services_.factFinder;
    if (!finder) {
        KnowledgeBaseStore* store = &m_.drafts_.store();
        SettingsStore* settings = &m_.settings_;
        finder = [store, settings](const std::vector<KBDraftField>& felder, const std::string& projectId,
                                   const std::string& art) {
            return DraftEngine::suggestFacts(felder, projectId, art, AppLanguage::current(),
                                             RAGEngine::Environment{*store, *settings});
        };
    }
    const std::string projectId = m_.target_.projectId;
    m_.inBackground<std::vector<DraftEngine::FactSuggestion>>(
        [finder, felder = m_.felder_, projectId, art = m_.art_] { return finder(felder, projectId, art); },
        [this, projectId](std::vector<DraftEngine::FactSuggestion> vorschlaege) {
            if (vorschlaege.empty()) {
                m_.melde(tr("Nothing found for the empty fields.").toStdString());
                m_.schlaegtVor_ = false;
                Q_EMIT m_.changed();
                return;
            }
            std::vector<std::string> quellen;
            for (const auto& v : vorschlaege) {
                // Each source is noted once, so a document behind several values has its name
                // looked up a single time.
                if (v.sourceDocId && std::find(quellen.begin(), quellen.end(), *v.sourceDocId) == quellen.end())
                    quellen.push_back(*v.sourceDocId);
                KBDraftField* f = feld(v.fieldId);
                // The fact may have been removed while the search ran.
                if (!f) continue;
                f->value = v.value;
                // Marks the value as not yet confirmed until confirm() or discardField() clears
                // the mark.
                f->suggested = true;
                f->sourceDocId = v.sourceDocId;
                // The suggestion becomes the value to compare with, so a later correction can be
                // traced in the text.
                m_.alteWerte_[f->id] = f->value;
                m_.drafts_.saveField(*f);
            }
            // The values appear right away; the message and the end of the search wait for the
            // source names.
            Q_EMIT m_.changed();
            const auto anzahl = static_cast<qlonglong>(vorschlaege.size());
            auto alive = m_.alive_;
            m_.drafts_.documentNames(
                quellen, projectId, [this, alive, anzahl](std::map<std::string, std::string> names) {
                    if (!*alive) return;
                    for (auto& [id, name] : names) m_.quellennamen_[id] = std::move(name);
                    m_.melde(tr("%1 – please confirm.")
                                 .arg(counted(static_cast<qlonglong>(anzahl), tr("suggestion"), tr("suggestions")))
                                 .toStdString());
                    m_.schlaegtVor_ = false;
                    Q_EMIT m_.changed();
                });
        },
        [this](std::exception_ptr fehler) {
            m_.fehler_ = errorText(fehler);
            m_.schlaegtVor_ = false;
            Q_EMIT m_.changed();
        });
}

// Singular and plural are whole sentences, because more than the noun changes between them. The
// two values go in together and the number last.
QString DocumentDraftViewModel::nachzugText(const Nachzug& nachzug) {
    return pluralForm(nachzug.stellen,
                      tr("%1 is now %2, but the old value still stands in %3 passage. It comes as a proposal with "
                         "before and after – nothing is replaced silently."),
                      tr("%1 is now %2, but the old value still stands in %3 passages. Each one comes as a proposal "
                         "with before and after – nothing is replaced silently."))
        .arg(QString::fromStdString(nachzug.alt), QString::fromStdString(nachzug.neu))
        .arg(nachzug.stellen);
}

QString DocumentDraftViewModel::nachzugButton(const Nachzug& nachzug) {
    return pluralForm(nachzug.stellen, tr("Update %1 passage"), tr("Update %1 passages")).arg(nachzug.stellen);
}

}  // namespace kelvane
