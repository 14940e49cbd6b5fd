/*
 * Runs one draft editor's state: it loads a draft, takes the edits, saves them after a pause or at
 * once, and emits changed() so that a view can redraw. Loading is a chain in which each step
 * starts the next: record, facts, checklist findings, text, history, model check. Only at its end
 * is istGeladen_ set, and until then sichern() writes nothing. Reads run on the reader executor
 * and come back on the main one, where alive_ tells whether the editor still exists. Work such as
 * asking the model, reviewing proposals or exporting goes to part objects built on this one, and
 * the methods at the end forward to them.
 */
#include "Kelvane/drafts/ui/DocumentDraftViewModel.h"

#include "Kelvane/drafts/ui/DraftAttachment.h"
#include "Kelvane/drafts/ui/DraftChecklistCheck.h"
#include "Kelvane/drafts/ui/DraftExporting.h"
#include "Kelvane/drafts/ui/DraftKeyFacts.h"
#include "Kelvane/drafts/ui/DraftOpeningQuestions.h"
#include "Kelvane/drafts/ui/DraftParts.h"
#include "Kelvane/drafts/ui/DraftProposalReview.h"
#include "Kelvane/drafts/ui/DraftWriting.h"
#include "KelvaneCore/services/TextEnds.h"

#include <algorithm>
#include <atomic>

namespace kelvane {

using namespace draftparts;

// ---- Nested types ----
const std::vector<DocumentDraftViewModel::Ansicht>& DocumentDraftViewModel::views() {
    static const std::vector<Ansicht> all{Ansicht::markdown, Ansicht::vorschau};
    return all;
}

QString DocumentDraftViewModel::titel(Ansicht ansicht) {
    return ansicht == Ansicht::markdown ? tr("Markdown") : tr("Preview");
}

// schnellbefehl() searches this list to turn a stored word back into a command. A new command has
// to be added here as well as to the switches below, or rawValue() could write a word that is
// never found again.
const std::vector<DocumentDraftViewModel::Schnellbefehl>& DocumentDraftViewModel::schnellbefehle() {
    static const std::vector<Schnellbefehl> all{Schnellbefehl::verbessern, Schnellbefehl::grammatik,
                                                Schnellbefehl::laenger, Schnellbefehl::kuerzer};
    return all;
}

// These words are fixed and not translated, unlike titel(), so they mean the same in every
// interface language. The empty result after the switch is reached only by a value outside the
// enum.
std::string DocumentDraftViewModel::rawValue(Schnellbefehl befehl) {
    switch (befehl) {
        case Schnellbefehl::verbessern: return "verbessern";
        case Schnellbefehl::grammatik: return "grammatik";
        case Schnellbefehl::laenger: return "laenger";
        case Schnellbefehl::kuerzer: return "kuerzer";
    }
    return {};
}

// The match is exact: "laenger" gives Schnellbefehl::laenger, while "Laenger" or an empty word
// gives none.
std::optional<DocumentDraftViewModel::Schnellbefehl> DocumentDraftViewModel::schnellbefehl(std::string_view wert) {
    for (Schnellbefehl befehl : schnellbefehle())
        if (rawValue(befehl) == wert) return befehl;
    return std::nullopt;
}

QString DocumentDraftViewModel::titel(Schnellbefehl befehl) {
    switch (befehl) {
        case Schnellbefehl::verbessern: return tr("Improve Writing");
        case Schnellbefehl::grammatik: return tr("Fix Grammar");
        case Schnellbefehl::laenger: return tr("Make Longer");
        case Schnellbefehl::kuerzer: return tr("Make Shorter");
    }
    return {};
}

// The sentence is put into the input box by schnell() and sent like one the writer typed, so its
// wording is the actual instruction and not just a label.
QString DocumentDraftViewModel::anweisung(Schnellbefehl befehl) {
    switch (befehl) {
        case Schnellbefehl::verbessern:
            return tr("Improve the wording. Keep the meaning, every number and every name exactly as they are.");
        case Schnellbefehl::grammatik: return tr("Correct grammar, spelling and punctuation. Change nothing else.");
        case Schnellbefehl::laenger: return tr("Write this out in more detail. Invent no new facts.");
        case Schnellbefehl::kuerzer: return tr("Say this more briefly. Keep every fact.");
    }
    return {};
}

// Flattens the variant into one record. Only a proposal fills the range, the two texts and a real
// outcome; a question or an answer is stored as open. The time is that of this call and aus() does
// not read it back, so the sequence of the history rests on `order`.
KBDraftTurn DocumentDraftViewModel::Zug::gespeichert(const std::string& draftId, std::int64_t order) const {
    KBDraftTurn turn;
    turn.id = id;
    turn.draftId = draftId;
    turn.order = order;
    turn.text = text;
    turn.sourceNames = quellen;
    turn.createdAt = std::chrono::system_clock::now();
    if (const auto* v = std::get_if<Vorschlag>(&art)) {
        turn.kind = KBDraftTurn::Kind::vorschlag;
        turn.rangeLocation = v->location;
        turn.rangeLength = v->length;
        turn.before = v->vorher;
        turn.after = v->nachher;
        using O = KBDraftTurn::Outcome;
        // An empty `erledigt` means the writer has not decided yet and is stored as open. The last
        // branch takes what is neither accepted nor rejected, so a further Erledigt value would be
        // stored as verschoben unless it gets a branch here.
        turn.outcome = !v->erledigt                            ? O::offen
                       : *v->erledigt == Erledigt::uebernommen ? O::uebernommen
                       : *v->erledigt == Erledigt::verworfen   ? O::verworfen
                                                               : O::verschoben;
    } else {
        turn.kind = std::holds_alternative<Frage>(art) ? KBDraftTurn::Kind::frage : KBDraftTurn::Kind::antwort;
        turn.outcome = KBDraftTurn::Outcome::offen;
    }
    return turn;
}

// The counterpart of gespeichert(): id, text, source names and kind survive the round trip, and
// for a proposal also its range, both texts and its outcome. The draft's id and the order are
// dropped, since the place in verlauf_ supplies the order again.
DocumentDraftViewModel::Zug DocumentDraftViewModel::Zug::aus(const KBDraftTurn& turn) {
    Zug zug;
    zug.id = turn.id;
    zug.text = turn.text;
    zug.quellen = turn.sourceNames;
    switch (turn.kind) {
        case KBDraftTurn::Kind::frage: zug.art = Frage{}; break;
        case KBDraftTurn::Kind::antwort: zug.art = Antwort{}; break;
        case KBDraftTurn::Kind::vorschlag: {
            Vorschlag v;
            v.location = turn.rangeLocation;
            v.length = turn.rangeLength;
            v.vorher = turn.before;
            v.nachher = turn.after;
            switch (turn.outcome) {
                // Leaves `erledigt` empty, which is the form gespeichert() turns back into open.
                case KBDraftTurn::Outcome::offen: break;
                case KBDraftTurn::Outcome::uebernommen: v.erledigt = Erledigt::uebernommen; break;
                case KBDraftTurn::Outcome::verworfen: v.erledigt = Erledigt::verworfen; break;
                case KBDraftTurn::Outcome::verschoben: v.erledigt = Erledigt::verschoben; break;
            }
            zug.art = v;
            break;
        }
    }
    return zug;
}

// ---- Life ----
DocumentDraftViewModel::DocumentDraftViewModel(DraftStore& drafts, SettingsStore& settings, DocumentDraftTarget target,
                                               bool eingebettet, Services services, QObject* parent)
    : QObject(parent),
      drafts_(drafts),
      settings_(settings),
      target_(std::move(target)),
      eingebettet_(eingebettet),
      services_(std::move(services)),
      keyFacts_(std::make_unique<DraftKeyFacts>(*this)),
      questions_(std::make_unique<DraftOpeningQuestions>(*this)),
      check_(std::make_unique<DraftChecklistCheck>(*this)),
      writing_(std::make_unique<DraftWriting>(*this)),
      review_(std::make_unique<DraftProposalReview>(*this)),
      attachment_(std::make_unique<DraftAttachment>(*this)),
      exporting_(std::make_unique<DraftExporting>(*this)),
      zeigeEinstellungen_(std::make_unique<SettingBinding>(settings, showSettingsKey, true)),
      vorbelegungenTask_(std::make_unique<KeyedTask>(leser())),
      anhangTask_(std::make_unique<KeyedTask>(leser())),
      artTask_(std::make_unique<KeyedTask>(leser())) {
    connect(zeigeEinstellungen_.get(), &SettingBinding::changed, this, &DocumentDraftViewModel::changed);
    // The program's draft store outlives every editor, a test's may not: the handler of a
    // closed editor ends itself at the next list rather than in the destructor.
    auto alive = alive_;
    auto& listChanged = drafts_.byProjectChanged;
    // The handler needs its own connection to end itself, but connect() returns that only after
    // the handler has been made. The shared pointer gives both the same slot, which is filled by
    // the assignment. The two handlers below do the same.
    auto connection = std::make_shared<Signal<std::string>::Connection>();
    *connection = listChanged.connect([this, alive, connection, &listChanged](const std::string& projectId) {
        if (!*alive) {
            listChanged.disconnect(*connection);
            return;
        }
        checkStillListed(projectId);
    });
    // A draft may be open in two editors (the main window's and a window of its own): each
    // shows the text the other stored, so neither writes an older text over it.
    auto& contentReplaced = drafts_.contentReplaced;
    auto textConnection = std::make_shared<Signal<std::string, std::string, std::uint64_t>::Connection>();
    *textConnection =
        contentReplaced.connect([this, alive, textConnection, &contentReplaced](
                                    const std::string& draftId, const std::string& text, std::uint64_t writer) {
            if (!*alive) {
                contentReplaced.disconnect(*textConnection);
                return;
            }
            adoptStoredText(draftId, text, writer);
        });
    // A refused write is told here and tried again; the text stays in the editor meanwhile.
    auto& unsavedChanged = drafts_.unsavedChanged;
    auto unsavedConnection = std::make_shared<Signal<std::string>::Connection>();
    *unsavedConnection =
        unsavedChanged.connect([this, alive, unsavedConnection, &unsavedChanged](const std::string& draftId) {
            if (!*alive) {
                unsavedChanged.disconnect(*unsavedConnection);
                return;
            }
            // The signal speaks for any draft in the store, so other drafts' news stops here. For
            // this draft changed() is emitted whether something is still refused or not, because
            // the line from unsavedLine() must also vanish once the write has succeeded.
            if (draftId != target_.draftId) return;
            if (!drafts_.unsaved(draftId).empty()) retryLater();
            Q_EMIT changed();
        });
}

// Only the first refusal is told, even when several writes wait. A draft that is gone reports
// none, since there is nothing left to save it to.
std::optional<QString> DocumentDraftViewModel::unsavedLine() const {
    const auto unsaved = drafts_.unsaved(target_.draftId);
    if (unsaved.empty() || draftGone_) return std::nullopt;
    return QString::fromStdString(unsaved.front().sentence());
}

// Lets write() store the record again although the editor's fields equal the known record: after a
// refusal that equality does not mean the store has it.
bool DocumentDraftViewModel::recordUnsaved() const {
    for (const auto& refusal : drafts_.unsaved(target_.draftId))
        if (refusal.write == DraftStore::Refusal::Write::record) return true;
    return false;
}

// At most one retry waits at a time, however many refusals arrive. The flag is cleared before the
// new attempt, so that a write refused again can start the next wait through the unsavedChanged
// handler.
void DocumentDraftViewModel::retryLater() {
    if (retryWaiting_) return;
    retryWaiting_ = true;
    auto alive = alive_;
    after(unsavedRetryDelay, [this, alive] {
        if (!*alive) return;
        retryWaiting_ = false;
        if (drafts_.unsaved(target_.draftId).empty()) return;
        // A save in its pause writes the newer text soon anyway.
        if (!sicherungPending_) sichern(true);
    });
}

// Repeats the refused writes that write() does not cover: facts, deleted facts, history steps and
// a cleared history. It goes by what the editor holds now and not by what was refused then, so a
// retry never brings back an older state.
void DocumentDraftViewModel::retryItems() {
    using Write = DraftStore::Refusal::Write;
    for (const auto& refusal : drafts_.unsaved(target_.draftId)) {
        // Whether the fact is still in felder_ decides what is written. A refused save of a fact
        // removed since becomes a deletion, and a fact that is still there is saved with its
        // present value.
        if (refusal.write == Write::fact || refusal.write == Write::factDeletion) {
            const auto field = std::find_if(felder_.begin(), felder_.end(),
                                            [&](const KBDraftField& f) { return f.id == refusal.itemId; });
            if (field != felder_.end()) {
                drafts_.saveField(*field);
            } else {
                KBDraftField gone;
                gone.id = refusal.itemId;
                gone.draftId = target_.draftId;
                drafts_.deleteField(gone);
            }
        } else if (refusal.write == Write::step) {
            // Saving by way of sichere() gives the step its present place in the history. A step
            // that is no longer in verlauf_ matches nothing and is not written.
            for (const auto& zug : verlauf_)
                if (zug.id == refusal.itemId) sichere(zug);
        } else if (refusal.write == Write::history && verlauf_.empty()) {
            drafts_.clearTurns(target_.draftId);
        }
    }
}

// Timers, reads and store handlers hold a copy of the alive_ pointer and look at it before they
// touch the editor. Setting it here is what makes a late one return, so any new callback that
// outlives its call needs the same check.
DocumentDraftViewModel::~DocumentDraftViewModel() {
    *alive_ = false;
}

// The single-shot timer is bound to this object and dies with it, but a delay supplied through the
// services may still fire after the editor is gone. Callers therefore check alive_ in their step
// in either case.
void DocumentDraftViewModel::after(std::chrono::milliseconds delay, std::function<void()> step) {
    if (services_.after) {
        services_.after(delay, std::move(step));
        return;
    }
    QTimer::singleShot(delay, this, std::move(step));
}

// The supplied executor is used when there is one, otherwise the shared thread pool. The keyed
// tasks made in the constructor take their executor from here too, so services_ must be set before
// them.
Executor& DocumentDraftViewModel::leser() const {
    return services_.leser ? *services_.leser : ThreadPool::shared();
}

Date DocumentDraftViewModel::now() const {
    return services_.now ? services_.now() : std::chrono::system_clock::now();
}

// `work` runs off the main thread and must not touch the editor, which is why callers copy the ids
// and the store pointer into it. `apply` runs on the main executor, and only while the editor
// lives, so it may change members freely. The result type needs a default value, which stands for
// a failed read; `apply` then still runs and the loading chain goes on.
template <typename Work, typename Apply>
void DocumentDraftViewModel::lies(Work work, Apply apply) {
    using Result = decltype(work());
    auto alive = alive_;
    leser().post([alive, work = std::move(work), apply = std::move(apply)]() mutable {
        // A failed read leaves its field empty.
        Result result{};
        try {
            result = work();
        } catch (...) {
            result = Result{};
        }
        MainExecutor::shared().post([alive, result = std::move(result), apply = std::move(apply)]() mutable {
            if (*alive) apply(std::move(result));
        });
    });
}

// ---- Edits ----
void DocumentDraftViewModel::setTitel(const std::string& titel) {
    if (titel == titel_) return;
    titel_ = titel;
    Q_EMIT changed();
}

void DocumentDraftViewModel::setEckdaten(const std::string& eckdaten) {
    if (eckdaten == eckdaten_) return;
    eckdaten_ = eckdaten;
    Q_EMIT changed();
}

void DocumentDraftViewModel::setText(const std::string& text) {
    if (text == text_) return;
    text_ = text;
    Q_EMIT changed();
}

void DocumentDraftViewModel::setArt(const std::string& art) {
    if (art == art_) return;
    art_ = art;
    Q_EMIT changed();
}

void DocumentDraftViewModel::setTon(DraftTone ton) {
    if (ton == ton_) return;
    ton_ = ton;
    Q_EMIT changed();
}

void DocumentDraftViewModel::setZitieren(bool zitieren) {
    if (zitieren == zitieren_) return;
    zitieren_ = zitieren;
    Q_EMIT changed();
}

void DocumentDraftViewModel::setAnsicht(Ansicht ansicht) {
    if (ansicht == ansicht_) return;
    ansicht_ = ansicht;
    Q_EMIT changed();
}

void DocumentDraftViewModel::setFrageAntwort(const std::string& text) {
    if (text == frageAntwort_) return;
    frageAntwort_ = text;
    Q_EMIT changed();
}

void DocumentDraftViewModel::setFokus(std::optional<Fokusziel> fokus) {
    if (fokus == fokus_) return;
    fokus_ = fokus;
    Q_EMIT changed();
}

// A stored value that is not a boolean, such as the text "yes", counts as visible, the same as the
// default given to the binding.
bool DocumentDraftViewModel::zeigeEinstellungen() const {
    const auto value = zeigeEinstellungen_->value();
    return value.is_boolean() ? value.get<bool>() : true;
}

void DocumentDraftViewModel::setZeigeEinstellungen(bool visible) {
    // The binding reports the change to every editor, this one included.
    settings_.set(showSettingsKey, visible);
}

void DocumentDraftViewModel::setFehler(std::optional<std::string> fehler) {
    if (fehler == fehler_) return;
    fehler_ = std::move(fehler);
    Q_EMIT changed();
}

void DocumentDraftViewModel::setLaeuft(bool laeuft) {
    if (laeuft == laeuft_) return;
    laeuft_ = laeuft;
    Q_EMIT changed();
}

void DocumentDraftViewModel::setFragtVorAblage(bool asks) {
    if (asks == fragtVorAblage_) return;
    fragtVorAblage_ = asks;
    Q_EMIT changed();
}

// The step joins verlauf_ before it is saved because sichere() looks up its place there: a third
// step is found at index 2 and stored with order 2. Without a draft record the step is shown but
// not stored.
void DocumentDraftViewModel::ergaenze(Zug zug) {
    verlauf_.push_back(zug);
    sichere(zug);
    Q_EMIT changed();
}

// ---- Loading ----
void DocumentDraftViewModel::laden() {
    // Nothing here clears loading_ again, so showing the editor a second time does not load over
    // the writer's edits.
    if (loading_) return;
    loading_ = true;
    auto alive = alive_;
    drafts_.draft(target_.draftId, target_.projectId, [this, alive](std::optional<KBDraft> draft) {
        if (!*alive) return;
        draft_ = std::move(draft);
        if (!draft_) {
            becomeGone();
            return;
        }
        ladenDraft();
    });
}

// Lists of other projects are ignored, and so is a list that arrives before the record is loaded
// or after the draft was found gone. A draft that is listed may bring changed fields; one that is
// missing is looked up before the editor gives it up.
void DocumentDraftViewModel::checkStillListed(const std::string& projectId) {
    if (projectId != target_.projectId || !draft_ || draftGone_) return;
    if (const auto it = drafts_.byProject().find(projectId); it != drafts_.byProject().end())
        for (const auto& listed : it->second)
            if (listed.id == target_.draftId) {
                adoptListedRecord(listed);
                return;
            }
    // A list that failed to read is empty too: the database says whether the draft is gone.
    auto alive = alive_;
    drafts_.draft(target_.draftId, target_.projectId, [this, alive](std::optional<KBDraft> found) {
        // The answer comes later, so the state is checked anew. A draft that was found stays open,
        // and one already given up in the meantime needs no second becomeGone().
        if (!*alive || found || !draft_) return;
        becomeGone();
    });
}

void DocumentDraftViewModel::adoptListedRecord(const KBDraft& listed) {
    // Shown here only while this editor has changed none of the five itself: its own change is
    // newer than what it was shown.
    if (!istGeladen_ || sicherungPending_ || !gleich(*draft_, snapshot())) return;
    // gleich() compares a record with a snapshot, so the known record is put into snapshot form.
    // Without this test each new list of the project would cause a redraw even when this draft's
    // entry is unchanged.
    const Snapshot known{text_, draft_->title, draft_->task, draft_->kind, draft_->tone, draft_->citeSources, draft_};
    if (gleich(listed, known)) return;
    titel_ = listed.title;
    eckdaten_ = listed.task;
    art_ = listed.kind;
    ton_ = listed.tone;
    zitieren_ = listed.citeSources;
    // The snapshot taken here already holds the listed values, so draft_ takes them over as well.
    // If the title went from A to B, both titel_ and draft_->title are now B, and the next write()
    // sees an unchanged record and does not save it again.
    copyInto(snapshot(), *draft_);
    Q_EMIT changed();
}

// The first call returns 1, the next 2, and 0 is not handed out. The counter is shared by the
// whole process and atomic, so two editors never get the same number at the same time.
std::uint64_t DocumentDraftViewModel::newWriterId() {
    static std::atomic<std::uint64_t> next{0};
    return ++next;
}

// write() passes writerId_ along with the text, so the report of this editor's own write is
// recognised and skipped. Taking over the other editor's text starts no save, as the store already
// has it.
void DocumentDraftViewModel::adoptStoredText(const std::string& draftId, const std::string& text,
                                             std::uint64_t writer) {
    // Edits of this editor's own still to be saved win: they are newer than what it was shown.
    if (writer == writerId_ || draftId != target_.draftId || !istGeladen_ || draftGone_ || sicherungPending_ ||
        text == text_)
        return;
    text_ = text;
    // A title taken from the text follows it here as it did in the store.
    titelAusText();
    Q_EMIT changed();
}

// Both marks are needed: the missing record stops senden(), sichere() and sichereFeld(), while
// sichern() goes by draftGone_. The raised counter makes a waiting save return, as it no longer
// matches the number that save was started with.
void DocumentDraftViewModel::becomeGone() {
    // Nothing to edit: a turn or text saved now would belong to no draft.
    draft_.reset();
    draftGone_ = true;
    ++sicherung_;  // a save still waiting writes nothing
    sicherungPending_ = false;
    titel_.clear();
    Q_EMIT changed();
}

void DocumentDraftViewModel::ladenDraft() {
    if (draft_) {
        titel_ = draft_->title;
        eckdaten_ = draft_->task;
        art_ = draft_->kind;
        ton_ = draft_->tone;
        zitieren_ = draft_->citeSources;
    } else {
        titel_ = tr("New Document").toStdString();
        eckdaten_.clear();
        art_.clear();
        ton_ = DraftTone::sachlich;
        zitieren_ = false;
    }
    // The template has to be known before the facts are read, because loadFields() creates them
    // from it when the draft has none. It is looked up by the record's template id, so without a
    // record there is none.
    vorlage_ = draft_ ? drafts_.docTemplate(draft_->templateId, target_.projectId) : std::nullopt;
    Q_EMIT changed();
    KnowledgeBaseStore* store = &drafts_.store();
    const std::string draftId = target_.draftId;
    lies([store, draftId] { return store->listDraftFields(draftId); },
         [this](std::vector<KBDraftField> felder) {
             felder_ = std::move(felder);
             loadFields();
         });
}

// alteWerte_ keeps each fact's last saved value by id, for pruefeAufNachzug() to look at before a
// new value replaces it. A draft that already has a fact keeps its own list; one with none gets
// the template's fields created first, and loading goes on only in that callback. It is filled a
// second time there, since the first pass saw an empty list.
void DocumentDraftViewModel::loadFields() {
    auto werte = [this] {
        alteWerte_.clear();
        for (const auto& f : felder_) alteWerte_[f.id] = f.value;
    };
    werte();
    if (felder_.empty() && vorlage_ && !vorlage_->fields.empty()) {
        auto alive = alive_;
        drafts_.createFields(vorlage_->fields, target_.draftId, [this, alive, werte](std::vector<KBDraftField> felder) {
            if (!*alive) return;
            felder_ = std::move(felder);
            werte();
            loadFindings();
        });
        return;
    }
    loadFindings();
}

void DocumentDraftViewModel::loadFindings() {
    ladeArtVorschlaege();
    Q_EMIT changed();
    KnowledgeBaseStore* store = &drafts_.store();
    const auto target = target_;
    lies([store, target] { return store->checklistResults(target.draftId, target.projectId); },
         [this](std::vector<KBChecklistResult> befunde) {
             befunde_ = std::move(befunde);
             // The opening questions are started after the facts and findings are in place and
             // before finishLoading(), which looks at whether any are open to choose the focus.
             starteFragen();
             ladenText();
         });
}

// Turns the stored sections into one Markdown text. A section without a heading, "Hello", followed
// by one headed "Terms" with the text "30 days", gives "Hello", a blank line, "## Terms" and "30
// days" on the line after it.
void DocumentDraftViewModel::ladenText() {
    KnowledgeBaseStore* store = &drafts_.store();
    const std::string draftId = target_.draftId;
    lies([store, draftId] { return store->listDraftSections(draftId); },
         [this](std::vector<KBDraftSection> sections) {
             std::vector<std::string> pieces;
             for (const auto& s : sections)
                 pieces.push_back(s.heading.empty() ? s.text : "## " + s.heading + "\n" + s.text);
             text_ = drafttext::joined(pieces, "\n\n");
             // Taken before a kept text may replace text_: the loaded title is to be compared with
             // the text the store holds. Whether the title should follow the newer text is left to
             // titelAusText() at the next save.
             titleSource_ = text_;
             // A text the store refused before this editor opened is the draft's latest.
             if (const auto kept = drafts_.unsavedText(target_.draftId)) {
                 text_ = *kept;
                 retryLater();
             }
             Q_EMIT changed();
             loadHistory();
         });
}

void DocumentDraftViewModel::loadHistory() {
    KnowledgeBaseStore* store = &drafts_.store();
    const std::string draftId = target_.draftId;
    lies([store, draftId] { return store->listDraftTurns(draftId); },
         [this](std::vector<KBDraftTurn> turns) {
             verlauf_.clear();
             for (const auto& t : turns) verlauf_.push_back(Zug::aus(t));
             Q_EMIT changed();
             pruefeModell();
         });
}

// From here on sichern() really writes. Set any earlier, a save could put the still empty text of
// a loading editor over the stored one. The focus goes to the open question if there is one,
// otherwise to the instruction box.
void DocumentDraftViewModel::finishLoading() {
    istGeladen_ = true;
    fokus_ = fragen_.empty() ? Fokusziel::anweisung : Fokusziel::frageantwort;
    Q_EMIT changed();
}

// The first run is the last step of loading; later runs only renew the verdict on the model. A
// hook that throws yields a default Situation, so the editor still finishes loading. The model's
// id is asked for in the second part, back on the main executor.
void DocumentDraftViewModel::pruefeModell() {
    struct Situation {
        std::optional<std::int64_t> tokens;
        CoreLLMProvider provider = CoreAnswerSettings{}.provider;
    };
    // The hooks may ask a running model server: off the GUI thread.
    lies(
        [] {
            Situation situation;
            if (CoreServices::contextWindow)
                if (auto info = CoreServices::contextWindow()) situation.tokens = info->tokens;
            if (CoreServices::settings) situation.provider = CoreServices::settings().provider;
            return situation;
        },
        [this](Situation situation) {
            const auto model = services_.localModelId ? services_.localModelId() : std::nullopt;
            eignung_ = DraftEngine::suitability(situation.provider, model, situation.tokens);
            if (!istGeladen_) {
                finishLoading();
                return;
            }
            Q_EMIT changed();
        });
}

// ---- Saving ----
DocumentDraftViewModel::Snapshot DocumentDraftViewModel::snapshot() const {
    return Snapshot{text_, titel_, eckdaten_, art_, ton_, zitieren_, draft_};
}

// Compares the five fields the editor can change in the record. The text is left out because it is
// stored separately, so an edit to the text alone does not count as a change of the record.
bool DocumentDraftViewModel::gleich(const KBDraft& draft, const Snapshot& s) {
    return draft.title == s.titel && draft.task == s.eckdaten && draft.kind == s.art && draft.tone == s.ton &&
           draft.citeSources == s.zitieren;
}

void DocumentDraftViewModel::copyInto(const Snapshot& s, KBDraft& draft) {
    draft.title = s.titel;
    draft.task = s.eckdaten;
    draft.kind = s.art;
    draft.tone = s.ton;
    draft.citeSources = s.zitieren;
}

void DocumentDraftViewModel::write(const Snapshot& s) {
    // Text and record are queued together, so a write queued later (filing's final record)
    // always lands after this one.
    drafts_.replaceContent(target_.draftId, s.text, {}, writerId_);
    // A record the store refused is written again, changed since or not.
    if (!s.draft || (gleich(*s.draft, s) && !recordUnsaved())) return;
    // The copy starts from the whole known record and only the five edited fields are replaced, so
    // the others, such as the template id, are written back as they were.
    KBDraft copy = *s.draft;
    copyInto(s, copy);
    drafts_.save(std::move(copy));
}

// A text of blanks and line breaks counts as empty, but a single history step or a title of the
// writer's own makes the draft touched. It must be loaded first: before that, text and history are
// empty for any draft, and a full one could be taken for untouched and deleted by
// discardUntouched().
bool DocumentDraftViewModel::isUntouched() const {
    const auto blank = [](const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; };
    return istGeladen_ && draft_ && blank(text_) && blank(eckdaten_) && verlauf_.empty() &&
           drafts_.heisstNochWieVorgegeben(*draft_) && (titel_.empty() || titel_ == draft_->title);
}

void DocumentDraftViewModel::discardUntouched() {
    if (!isUntouched()) return;
    // Closes the way for later saves: sichern() returns at once when nothing is loaded, so hiding
    // or closing the editor afterwards does not write to the deleted draft.
    istGeladen_ = false;
    ++sicherung_;  // a save still waiting writes nothing
    drafts_.deleteDraft(target_.draftId, target_.projectId);
}

// Each call replaces the one still waiting. If the first call makes the counter 5 and the next
// makes it 6, the first timer holds 5, finds 6 and returns, so steady typing is written once after
// the last pause. With `sofort` the text and record are queued at once and earlier refusals are
// tried again. The title is derived before the snapshot so that it is saved together with its
// text.
void DocumentDraftViewModel::sichern(bool sofort) {
    if (!istGeladen_ || draftGone_) return;
    ++sicherung_;
    sicherungPending_ = false;
    titelAusText();
    const Snapshot s = snapshot();
    if (sofort) {
        write(s);
        retryItems();
        return;
    }
    sicherungPending_ = true;
    const std::uint64_t lauf = sicherung_;
    auto alive = alive_;
    after(sicherungDelay, [this, alive, lauf, s] {
        if (!*alive || lauf != sicherung_) return;
        sicherungPending_ = false;
        write(s);
        // The written values become the known record, so later saves that change only the text
        // leave the record alone.
        if (draft_) copyInto(s, *draft_);
    });
}

// The store names a draft that still bears the title it was made with after its text. The
// editor shows and saves that name too: kept apart, the editor's next save of its record would
// write the old title back over it.
// A title that came from the text follows it at every key until the writer names the draft:
// the text that last gave a name is kept, so a title typed letter by letter stays whole.
void DocumentDraftViewModel::titelAusText() {
    // The store judges a whole record, so the title now shown is put into a copy for the question.
    // The title is replaced only if it is still the given one or still follows titleSource_; a
    // text that yields no name leaves both the title and titleSource_ as they are.
    if (!draft_) return;
    KBDraft shown = *draft_;
    shown.title = titel_;
    const bool followsText =
        drafts_.heisstNochWieVorgegeben(shown) || DraftStore::titleFollowsText(titel_, titleSource_);
    const auto name = DraftStore::nameAusText(text_);
    if (!followsText || !name) return;
    // Updated even when the name comes out the same, so that the next comparison is made against
    // the latest text.
    titleSource_ = text_;
    if (*name == titel_) return;
    titel_ = *name;
    Q_EMIT changed();
}

// The stored order is the step's index in verlauf_. A step not found there is placed after the
// rest: with four steps at 0 to 3 it gets 4.
void DocumentDraftViewModel::sichere(const Zug& zug) {
    if (!draft_) return;
    std::int64_t order = static_cast<std::int64_t>(verlauf_.size());
    for (std::size_t i = 0; i < verlauf_.size(); ++i)
        if (verlauf_[i].id == zug.id) {
            order = static_cast<std::int64_t>(i);
            break;
        }
    drafts_.saveTurn(zug.gespeichert(target_.draftId, order));
}

// The order matters: pruefeAufNachzug() has to run while alteWerte_ still holds the value before
// this edit. Swapped, the old and new values would look alike and the change would go unnoticed.
void DocumentDraftViewModel::sichereFeld(const KBDraftField& feld) {
    if (!draft_) return;
    pruefeAufNachzug(feld);
    alteWerte_[feld.id] = feld.value;
    drafts_.saveField(feld);
}

void DocumentDraftViewModel::showSettings() {
    if (services_.openSettings) services_.openSettings();
}

// ---- The settings column ----
const std::vector<std::string>& DocumentDraftViewModel::artvorschlaege() {
    // Built at the first call and kept, so the names stay in the language that was active then,
    // unlike titel(), which translates at each call.
    static const std::vector<std::string> kinds = [] {
        std::vector<std::string> out;
        for (const QString& art :
             {tr("Contract"), tr("Quote"), tr("Comparison of quotes"), tr("Invoice"), tr("Reminder"), tr("Letter"),
              tr("E-mail"), tr("Report"), tr("Minutes"), tr("Blog post"), tr("Recipe"), tr("Poem")})
            out.push_back(art.toStdString());
        return out;
    }();
    return kinds;
}

std::vector<std::string> DocumentDraftViewModel::toneNames() {
    std::vector<std::string> out;
    for (DraftTone t : draftToneAllCases()) out.push_back(DraftWording::tonName(t));
    return out;
}

// Unlike setArt() alone, this also starts a delayed save and asks for new suggestions, so it fits
// a choice made by the writer rather than a value being loaded.
void DocumentDraftViewModel::setzeArt(const std::string& art) {
    setArt(art);
    sichern(false);
    ladeArtVorschlaege();
}

// The tone is found by its displayed name, the same text toneNames() returns. A name that matches
// none changes nothing and saves nothing.
void DocumentDraftViewModel::chooseTon(const std::string& name) {
    for (DraftTone t : draftToneAllCases())
        if (DraftWording::tonName(t) == name) {
            setTon(t);
            sichern(false);
            return;
        }
}

bool DocumentDraftViewModel::hatEtwasZuMelden() const {
    return eignung_.kind != DraftEngine::ModelSuitability::Kind::ok || !befunde_.empty();
}

std::optional<DocumentDraftViewModel::Stand> DocumentDraftViewModel::stand() const {
    switch (eignung_.kind) {
        case DraftEngine::ModelSuitability::Kind::blocked:
            return Stand{tr("Model not suitable for writing"), "exclamationmark.octagon.fill"};
        case DraftEngine::ModelSuitability::Kind::warning:
            return Stand{tr("The selected model may struggle with this"), "exclamationmark.triangle.fill"};
        case DraftEngine::ModelSuitability::Kind::ok: break;
    }
    return std::nullopt;
}

QString DocumentDraftViewModel::grundtext(const std::string& reason, std::optional<std::int64_t> tokens) {
    return QString::fromStdString(DraftWording::grundtext(reason, tokens));
}

// ---- Header ----
bool DocumentDraftViewModel::kannPruefen() const {
    return !draftGone_ && !hasNoText();
}

bool DocumentDraftViewModel::hasNoText() const {
    return trimmedWhiteSpace(text_).empty();
}

QString DocumentDraftViewModel::checkHelp() const {
    if (vorlage_ && !vorlage_->checklist.empty())
        return tr("Checks %1 from the template, plus the basics")
            .arg(counted(static_cast<qlonglong>(vorlage_->checklist.size()), tr("point"), tr("points")));
    return tr("Checks the basics; a template can add its own points");
}

// ---- The document page ----
int DocumentDraftViewModel::woerter(std::string_view text) {
    // Counts runs between white space and skips runs made of Markdown marks only. In "# Two words
    // - **" the "#", the "-" and the closing "**" do not count, which gives 2, while "**bold**"
    // counts as one word because its letters clear marksOnly. The loop moves by whole code points,
    // so a character held in two UTF-16 units is looked at once.
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    int count = 0;
    bool imWort = false;
    bool marksOnly = true;  // the run so far is Markdown marks only ("#", "**", "-", ">")
    const auto markdownMark = [](UChar32 c) {
        return c == '#' || c == '*' || c == '_' || c == '`' || c == '-' || c == '+' || c == '>' || c == '~' ||
               c == '|' || c == '=';
    };
    for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) {
        const UChar32 c = u.char32At(i);
        // White space and line breaks as the system's character set names them.
        const bool trenner = u_isUWhiteSpace(c) || c == 0x85;
        if (trenner) {
            if (imWort && !marksOnly) ++count;
            marksOnly = true;
        } else if (!markdownMark(c)) {
            marksOnly = false;
        }
        imWort = !trenner;
    }
    // A last word has no separator after it to count it, so it is counted here.
    if (imWort && !marksOnly) ++count;
    return count;
}

// An empty text clears the selection and closes the menu. The early return also looks at the menu:
// marking the same passage again after closeStellenmenue() finds the mark equal but the menu shut,
// and so opens it once more.
void DocumentDraftViewModel::mark(const std::string& text, std::int64_t location, std::int64_t length,
                                  const QRectF& rahmen) {
    std::optional<Markierung> neu;
    if (!text.empty()) neu = Markierung{text, location, length, rahmen};
    if (neu == markierung_ && zeigtStellenmenue_ == neu.has_value()) return;
    markierung_ = std::move(neu);
    zeigtStellenmenue_ = markierung_.has_value();
    Q_EMIT changed();
}

// Only the menu goes; the marked passage stays, so inputHint() and schnell() still refer to it.
void DocumentDraftViewModel::closeStellenmenue() {
    if (!zeigtStellenmenue_) return;
    zeigtStellenmenue_ = false;
    Q_EMIT changed();
}

// ---- The input area ----
void DocumentDraftViewModel::setEingabe(const std::string& eingabe) {
    if (eingabe == eingabe_) return;
    eingabe_ = eingabe;
    Q_EMIT changed();
}

bool DocumentDraftViewModel::eingabeLeer() const {
    return trimmedWhiteSpace(eingabe_).empty();
}

QString DocumentDraftViewModel::inputHint() const {
    if (markierung_) return tr("What should be different about the selected passage?");
    if (text_.empty()) return tr("What should be written?");
    return tr("What should be different?");
}

bool DocumentDraftViewModel::canChange() const {
    return canAsk() && eignung_.kind != DraftEngine::ModelSuitability::Kind::blocked;
}

// Makes one line of the text by turning each line break into a blank, including the two- and
// three-byte Unicode ones, whose remaining bytes are skipped so that no broken character is left.
// CR LF gives a single blank.
std::string DocumentDraftViewModel::kurz(std::string_view text, std::size_t limit) {
    std::string zeile;
    zeile.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            // CR LF is one character, so one blank.
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            zeile += ' ';
        } else if (c == '\n' || c == '\v' || c == '\f') {
            zeile += ' ';
        } else if (text.compare(i, 2, "\xC2\x85") == 0) {
            zeile += ' ';
            ++i;
        } else if (text.compare(i, 3, "\xE2\x80\xA8") == 0 || text.compare(i, 3, "\xE2\x80\xA9") == 0) {
            zeile += ' ';
            i += 2;
        } else {
            zeile += c;
        }
    }
    // Length is counted in visible characters, not bytes, and after the breaks were folded. With a
    // limit of 5, "Hello" stays whole and "Hello world" becomes "Hello…", so a shortened line is
    // one character longer than the limit.
    if (graphemeCount(zeile) <= limit) return zeile;
    return prefixCharacters(zeile, limit) + "…";
}

// ---- Quick commands and the passage menu ----
void DocumentDraftViewModel::schnell(Schnellbefehl befehl) {
    if (!markierung_) {
        setFehler(DraftEngine::DraftError::emptySelection().what());
        return;
    }
    setEingabe(anweisung(befehl).toStdString());
    senden(false);
}

void DocumentDraftViewModel::setStellenauftrag(const std::string& auftrag) {
    if (auftrag == stellenauftrag_) return;
    stellenauftrag_ = auftrag;
    Q_EMIT changed();
}

// The trimmed copy is taken before the menu's own box is emptied. eingabe_ is set directly and not
// through setEingabe(), so one changed() covers the closed menu, the emptied box and the new
// instruction, all in place before sending begins. A blank instruction leaves the menu open.
void DocumentDraftViewModel::stelleBearbeiten() {
    const std::string auftrag = trimmedWhiteSpace(stellenauftrag_);
    if (auftrag.empty()) return;
    zeigtStellenmenue_ = false;
    stellenauftrag_.clear();
    eingabe_ = auftrag;
    Q_EMIT changed();
    senden(false);
}

// ---- Notices ----
void DocumentDraftViewModel::melde(const std::string& nachricht) {
    hinweis_ = nachricht;
    Q_EMIT changed();
    auto alive = alive_;
    after(hintDuration, [this, alive, nachricht] {
        // The timer removes only the notice it was started for. If another one with different
        // words has replaced it meanwhile, that one stays until its own time is up.
        if (!*alive || hinweis_ != nachricht) return;
        hinweis_.reset();
        Q_EMIT changed();
    });
}

// Presents the whole document as a single finished section at order 0, with the title as its
// heading. It bears the draft's own id, so repeated calls give the same section id and differ only
// in content and time.
KBDraftSection DocumentDraftViewModel::sectionNow() const {
    KBDraftSection abschnitt;
    abschnitt.id = target_.draftId;
    abschnitt.draftId = target_.draftId;
    abschnitt.order = 0;
    abschnitt.heading = titel_;
    abschnitt.text = text_;
    abschnitt.origin = DraftOrigin::erzeugt;
    abschnitt.state = DraftSectionState::fertig;
    abschnitt.modifiedAt = now();
    return abschnitt;
}

// ---- The parts ----

std::vector<KBChecklistItem> DocumentDraftViewModel::checklistItems() const {
    return check_->checklistItems();
}

void DocumentDraftViewModel::pruefeJetzt(const std::vector<KBChecklistItem>& punkte) {
    check_->pruefeJetzt(punkte);
}

int DocumentDraftViewModel::beanstandet() const {
    return check_->beanstandet();
}

QString DocumentDraftViewModel::checkHeader() const {
    return check_->checkHeader();
}

bool DocumentDraftViewModel::canFix() const {
    return check_->canFix();
}

void DocumentDraftViewModel::behebeBeanstandetes() {
    check_->behebeBeanstandetes();
}

void DocumentDraftViewModel::ladeArtVorschlaege() {
    keyFacts_->ladeArtVorschlaege();
}

void DocumentDraftViewModel::uebernimm(const std::vector<KBTemplateField>& felder) {
    keyFacts_->uebernimm(felder);
}

void DocumentDraftViewModel::noKindSuggestions() {
    keyFacts_->noKindSuggestions();
}

void DocumentDraftViewModel::discardNachzug() {
    keyFacts_->discardNachzug();
}

void DocumentDraftViewModel::nachziehenStarten(const Nachzug& nachzug) {
    keyFacts_->nachziehenStarten(nachzug);
}

void DocumentDraftViewModel::pruefeAufNachzug(const KBDraftField& feld) {
    keyFacts_->pruefeAufNachzug(feld);
}

void DocumentDraftViewModel::changeField(const KBDraftField& neu, bool typing) {
    keyFacts_->changeField(neu, typing);
}

void DocumentDraftViewModel::valueEditFinished(const std::string& id) {
    keyFacts_->valueEditFinished(id);
}

void DocumentDraftViewModel::setType(const std::string& id, KBFieldType typ) {
    keyFacts_->setType(id, typ);
}

void DocumentDraftViewModel::confirm(const std::string& id) {
    keyFacts_->confirm(id);
}

void DocumentDraftViewModel::discardField(const std::string& id) {
    keyFacts_->discardField(id);
}

void DocumentDraftViewModel::removeField(const std::string& id) {
    keyFacts_->removeField(id);
}

void DocumentDraftViewModel::newField() {
    keyFacts_->newField();
}

int DocumentDraftViewModel::factTokens() const {
    return keyFacts_->factTokens();
}

std::optional<QString> DocumentDraftViewModel::tokenZeile() const {
    return keyFacts_->tokenZeile();
}

void DocumentDraftViewModel::vorschlagen() {
    keyFacts_->vorschlagen();
}

void DocumentDraftViewModel::starteFragen() {
    questions_->starteFragen();
}

void DocumentDraftViewModel::ladeVorbelegungen() {
    questions_->ladeVorbelegungen();
}

void DocumentDraftViewModel::beantworte(const std::string& antwort) {
    questions_->beantworte(antwort);
}

void DocumentDraftViewModel::skipAllQuestions() {
    questions_->skipAllQuestions();
}

QString DocumentDraftViewModel::questionCounter() const {
    return questions_->questionCounter();
}

QString DocumentDraftViewModel::questionHint() const {
    return questions_->questionHint();
}

void DocumentDraftViewModel::copyToClipboard() {
    exporting_->copyToClipboard();
}

void DocumentDraftViewModel::senden(bool fragen) {
    // There is no record before loading has fetched it or once the draft is gone. Stopping here
    // also covers schnell() and stelleBearbeiten(), which send through this method.
    if (!draft_) return;
    writing_->senden(fragen);
}

std::string DocumentDraftViewModel::stilzusatz() const {
    return writing_->stilzusatz();
}

std::string DocumentDraftViewModel::vorgabenBlock() const {
    return writing_->vorgabenBlock();
}

std::vector<RAGEngine::HistoryTurn> DocumentDraftViewModel::verlaufFuerModell() const {
    return writing_->verlaufFuerModell();
}

void DocumentDraftViewModel::frage(const std::string& text, bool alsDokument, Continuation<Ergebnis> ok, Failure fail) {
    writing_->frage(text, alsDokument, ok, fail);
}

void DocumentDraftViewModel::umschreiben(const std::string& passage, const std::string& anweisung,
                                         Continuation<std::string> ok, Failure fail) {
    writing_->umschreiben(passage, anweisung, ok, fail);
}

void DocumentDraftViewModel::langesDokument(const std::string& anweisung, std::optional<std::int64_t> gewuenscht,
                                            Continuation<std::string> ok, Failure fail) {
    writing_->langesDokument(anweisung, gewuenscht, ok, fail);
}

void DocumentDraftViewModel::uebernehmen(const Zug& zug) {
    review_->uebernehmen(zug);
}

void DocumentDraftViewModel::zuruecknehmen(const Zug& zug) {
    review_->zuruecknehmen(zug);
}

void DocumentDraftViewModel::erledige(const Zug& zug, std::optional<Zug::Erledigt> erledigt) {
    review_->erledige(zug, erledigt);
}

void DocumentDraftViewModel::clearHistory() {
    review_->clearHistory();
}

QString DocumentDraftViewModel::laufend() const {
    return review_->laufend();
}

std::optional<QString> DocumentDraftViewModel::templateLine() const {
    return review_->templateLine();
}

QString DocumentDraftViewModel::emptyHint() const {
    return review_->emptyHint();
}

bool DocumentDraftViewModel::nimmAn(const QList<QUrl>& urls) {
    return attachment_->nimmAn(urls);
}

void DocumentDraftViewModel::removeAttachment() {
    attachment_->removeAttachment();
}

void DocumentDraftViewModel::setAnhangZiel(bool ziel) {
    attachment_->setAnhangZiel(ziel);
}

void DocumentDraftViewModel::frageDannExportiere(DraftExport::Format format) {
    exporting_->frageDannExportiere(format);
}

void DocumentDraftViewModel::exportConfirmed(bool proceed) {
    exporting_->exportConfirmed(proceed);
}

void DocumentDraftViewModel::exportieren(DraftExport::Format format) {
    exporting_->exportieren(format);
}

std::vector<KBDraftSection> DocumentDraftViewModel::exportAbschnitte() const {
    return exporting_->exportAbschnitte();
}

void DocumentDraftViewModel::ablegen(DraftExport::Format format) {
    exporting_->ablegen(format);
}

void DocumentDraftViewModel::filingConfirmed(std::optional<DraftExport::Format> format) {
    exporting_->filingConfirmed(format);
}

}  // namespace kelvane
