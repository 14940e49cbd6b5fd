#include "Kelvane/drafts/ui/DocumentDraftViewModel.h"

#include "Kelvane/drafts/DraftStore.h"
#include "Kelvane/drafts/DraftWording.h"
#include "Kelvane/ui/FileChooser.h"
#include "Kelvane/ui/KeyedTask.h"
#include "Kelvane/ui/SettingBinding.h"
#include "KelvaneCore/drafts/DraftFacts.h"
#include "KelvaneCore/drafts/DraftText.h"
#include "KelvaneCore/documents/FieldSuggestions.h"
#include "KelvaneCore/drafts/Entwurfspruefung.h"
#include "KelvaneCore/drafts/Langschrift.h"
#include "KelvaneCore/extraction/Tokenschaetzung.h"
#include "KelvaneCore/services/CoreServices.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/services/TextPrefix.h"
#include "KelvaneCore/services/TextUnits.h"
#include "Kelvane/shelllib/DebugLog.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "Kelvane/ui/Plural.h"

#include <QStringList>
#include <QTimer>
#include <QUuid>

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace kelvane {

namespace {

std::string errorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error.";
    }
}

std::string formatted(const QString& format, const std::string& value) {
    return format.arg(QString::fromStdString(value)).toStdString();
}

// A medium date without time in the user's locale and zone ("Feb 28, 2026").
std::string mediumDate(UDate date) {
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, icu::Locale::getDefault()));
    if (!format) return {};
    icu::UnicodeString text;
    format->format(date, text);
    std::string result;
    text.toUTF8String(result);
    return result;
}

}  // namespace

// ---- Nested types ----

const std::vector<DocumentDraftViewModel::Ansicht>& DocumentDraftViewModel::views() {
    static const std::vector<Ansicht> all{Ansicht::markdown, Ansicht::vorschau};
    return all;
}

QString DocumentDraftViewModel::titel(Ansicht ansicht) {
    return ansicht == Ansicht::markdown ? tr("Markdown") : tr("Preview");
}

const std::vector<DocumentDraftViewModel::Schnellbefehl>& DocumentDraftViewModel::schnellbefehle() {
    static const std::vector<Schnellbefehl> all{Schnellbefehl::verbessern, Schnellbefehl::grammatik,
                                                Schnellbefehl::laenger, Schnellbefehl::kuerzer};
    return all;
}

std::string DocumentDraftViewModel::rawValue(Schnellbefehl befehl) {
    switch (befehl) {
        case Schnellbefehl::verbessern: return "verbessern";
        case Schnellbefehl::grammatik: return "grammatik";
        case Schnellbefehl::laenger: return "laenger";
        case Schnellbefehl::kuerzer: return "kuerzer";
    }
    return {};
}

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
      zeigeEinstellungen_(std::make_unique<SettingBinding>(settings, showSettingsKey, true)),
      vorbelegungenTask_(std::make_unique<KeyedTask>(leser())),
      anhangTask_(std::make_unique<KeyedTask>(leser())),
      artTask_(std::make_unique<KeyedTask>(leser())) {
    connect(zeigeEinstellungen_.get(), &SettingBinding::changed, this, &DocumentDraftViewModel::changed);
}

DocumentDraftViewModel::~DocumentDraftViewModel() {
    *alive_ = false;
}

void DocumentDraftViewModel::after(std::chrono::milliseconds delay, std::function<void()> step) {
    if (services_.after) {
        services_.after(delay, std::move(step));
        return;
    }
    QTimer::singleShot(delay, this, std::move(step));
}

Executor& DocumentDraftViewModel::leser() const {
    return services_.leser ? *services_.leser : ThreadPool::shared();
}

Date DocumentDraftViewModel::now() const {
    return services_.now ? services_.now() : std::chrono::system_clock::now();
}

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
void DocumentDraftViewModel::ergaenze(Zug zug) {
    verlauf_.push_back(zug);
    sichere(zug);
    Q_EMIT changed();
}

// ---- Loading ----

void DocumentDraftViewModel::laden() {
    if (loading_) return;
    loading_ = true;
    auto alive = alive_;
    drafts_.draft(target_.draftId, target_.projectId, [this, alive](std::optional<KBDraft> draft) {
        if (!*alive) return;
        draft_ = std::move(draft);
        ladenDraft();
    });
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
             starteFragen();
             ladenText();
         });
}

void DocumentDraftViewModel::ladenText() {
    KnowledgeBaseStore* store = &drafts_.store();
    const std::string draftId = target_.draftId;
    lies([store, draftId] { return store->listDraftSections(draftId); },
         [this](std::vector<KBDraftSection> sections) {
             std::vector<std::string> pieces;
             for (const auto& s : sections)
                 pieces.push_back(s.heading.empty() ? s.text : "## " + s.heading + "\n" + s.text);
             text_ = drafttext::joined(pieces, "\n\n");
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

void DocumentDraftViewModel::finishLoading() {
    istGeladen_ = true;
    fokus_ = fragen_.empty() ? Fokusziel::anweisung : Fokusziel::frageantwort;
    Q_EMIT changed();
}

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

bool DocumentDraftViewModel::gleich(const KBDraft& draft, const Snapshot& s) {
    return draft.title == s.titel && draft.task == s.eckdaten && draft.kind == s.art && draft.tone == s.ton &&
           draft.citeSources == s.zitieren;
}

void DocumentDraftViewModel::write(const Snapshot& s) {
    // Text and record are queued together, so a write queued later (filing's final record)
    // always lands after this one.
    drafts_.replaceContent(target_.draftId, s.text);
    if (!s.draft || gleich(*s.draft, s)) return;
    KBDraft copy = *s.draft;
    copy.title = s.titel;
    copy.task = s.eckdaten;
    copy.kind = s.art;
    copy.tone = s.ton;
    copy.citeSources = s.zitieren;
    drafts_.save(std::move(copy));
}

bool DocumentDraftViewModel::isUntouched() const {
    const auto blank = [](const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; };
    return istGeladen_ && draft_ && blank(text_) && blank(eckdaten_) && verlauf_.empty() &&
           drafts_.heisstNochWieVorgegeben(*draft_) && (titel_.empty() || titel_ == draft_->title);
}

void DocumentDraftViewModel::discardUntouched() {
    if (!isUntouched()) return;
    istGeladen_ = false;
    ++sicherung_;  // a save still waiting writes nothing
    drafts_.deleteDraft(target_.draftId, target_.projectId);
}

void DocumentDraftViewModel::sichern(bool sofort) {
    if (!istGeladen_) return;
    ++sicherung_;
    sicherungPending_ = false;
    titelAusText();
    const Snapshot s = snapshot();
    if (sofort) {
        write(s);
        return;
    }
    sicherungPending_ = true;
    const std::uint64_t lauf = sicherung_;
    auto alive = alive_;
    after(sicherungDelay, [this, alive, lauf, s] {
        if (!*alive || lauf != sicherung_) return;
        sicherungPending_ = false;
        write(s);
        if (draft_) {
            draft_->title = s.titel;
            draft_->task = s.eckdaten;
            draft_->kind = s.art;
            draft_->tone = s.ton;
            draft_->citeSources = s.zitieren;
        }
    });
}

// The store names a draft that still bears the title it was made with after its text. The
// editor shows and saves that name too: kept apart, the editor's next save of its record would
// write the old title back over it.
void DocumentDraftViewModel::titelAusText() {
    if (!draft_ || titel_ != draft_->title || !drafts_.heisstNochWieVorgegeben(*draft_)) return;
    const auto name = DraftStore::nameAusText(text_);
    if (!name || *name == titel_) return;
    titel_ = *name;
    Q_EMIT changed();
}

void DocumentDraftViewModel::sichere(const Zug& zug) {
    std::int64_t order = static_cast<std::int64_t>(verlauf_.size());
    for (std::size_t i = 0; i < verlauf_.size(); ++i)
        if (verlauf_[i].id == zug.id) {
            order = static_cast<std::int64_t>(i);
            break;
        }
    drafts_.saveTurn(zug.gespeichert(target_.draftId, order));
}

void DocumentDraftViewModel::sichereFeld(const KBDraftField& feld) {
    pruefeAufNachzug(feld);
    alteWerte_[feld.id] = feld.value;
    drafts_.saveField(feld);
}

// ---- Checklist checks ----

std::vector<KBChecklistItem> DocumentDraftViewModel::checklistItems() const {
    return vorlage_ ? vorlage_->checklist : std::vector<KBChecklistItem>{};
}

void DocumentDraftViewModel::pruefeJetzt(const std::vector<KBChecklistItem>& punkte) {
    pruefungLaeuft_ = true;
    Q_EMIT changed();
    LogManager* log = services_.log ? services_.log : &LogManager::shared();
    KnowledgeBaseStore* store = &drafts_.store();
    const auto target = target_;
    inBackground<std::vector<KBChecklistResult>>(
        [punkte, text = text_, log, store, target] {
            auto befunde = Entwurfspruefung::pruefe(
                punkte, text,
                [](const std::string& system, const std::string& user) {
                    return CoreServices::chatDetailed(system, user).text;
                },
                [log](const std::string& message, bool isError) {
                    log->log(message, isError ? LogLevel::error : LogLevel::warning);
                });
            try {
                store->setChecklistResults(befunde, target.draftId, target.projectId);
            } catch (const std::exception&) {
                // The results are shown all the same; reopening brings back the stored ones.
            }
            return befunde;
        },
        [this](std::vector<KBChecklistResult> befunde) {
            befunde_ = std::move(befunde);
            pruefungLaeuft_ = false;
            Q_EMIT changed();
        },
        [this](std::exception_ptr) {
            pruefungLaeuft_ = false;
            Q_EMIT changed();
        });
}

int DocumentDraftViewModel::beanstandet() const {
    return static_cast<int>(std::count_if(befunde_.begin(), befunde_.end(), [](const KBChecklistResult& r) {
        return r.outcome != KBChecklistResult::Outcome::passed;
    }));
}

QString DocumentDraftViewModel::checkHeader() const {
    const int n = beanstandet();
    return n > 0 ? tr("Check log (%1 notes)").arg(n) : tr("Check log – all clear");
}

bool DocumentDraftViewModel::canFix() const {
    return !laeuft_ && eignung_.kind != DraftEngine::ModelSuitability::Kind::blocked;
}

QString DocumentDraftViewModel::checkTime(Date checkedAt) {
    const UDate ms = std::chrono::duration<double, std::milli>(checkedAt.time_since_epoch()).count();
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, icu::Locale::getDefault()));
    std::string time;
    if (format) {
        icu::UnicodeString text;
        format->format(ms, text);
        text.toUTF8String(time);
    }
    return tr("Checked %1 – the text may have changed since.").arg(QString::fromStdString(time));
}

void DocumentDraftViewModel::behebeBeanstandetes() {
    std::string auftrag;
    for (const auto& r : befunde_) {
        if (r.outcome == KBChecklistResult::Outcome::passed) continue;
        if (auftrag.empty())
            auftrag = tr("Fix the following points in the document. Change only what is needed for them, and leave "
                         "the rest of the text as it is:")
                          .toStdString();
        auftrag += "\n\xE2\x80\x93 " + r.text;
        if (r.note && !r.note->empty()) auftrag += " (" + *r.note + ")";
        if (r.outcome == KBChecklistResult::Outcome::unknown)
            auftrag += " " + tr("[could not be judged – check it yourself]").toStdString();
    }
    if (auftrag.empty()) return;
    setEingabe(auftrag);
    senden(false);
}

// ---- Kind suggestions ----

void DocumentDraftViewModel::ladeArtVorschlaege() {
    if (!felder_.empty()) {
        artTask_->cancel();
        if (artVorschlaege_.empty()) return;
        artVorschlaege_.clear();
        Q_EMIT changed();
        return;
    }
    const auto vorlagen = drafts_.templatesByProject().find(target_.projectId);
    KnowledgeBaseStore* store = &drafts_.store();
    artTask_->run(
        art_,
        [store, art = art_, projectId = target_.projectId,
         vorlagen = vorlagen == drafts_.templatesByProject().end() ? std::vector<KBDocTemplate>{} : vorlagen->second] {
            StoreDraftSource source(*store);
            return FieldSuggestions::fuer(art, projectId, source, vorlagen);
        },
        [this](std::vector<KBTemplateField> vorschlaege) {
            artVorschlaege_ = std::move(vorschlaege);
            Q_EMIT changed();
        });
}

void DocumentDraftViewModel::uebernimm(const std::vector<KBTemplateField>& felder) {
    auto alive = alive_;
    drafts_.createFields(felder, target_.draftId, [this, alive, felder](std::vector<KBDraftField> neu) {
        if (!*alive) return;
        for (auto& f : neu) {
            alteWerte_[f.id] = f.value;
            felder_.push_back(std::move(f));
        }
        std::erase_if(artVorschlaege_, [&](const KBTemplateField& v) {
            return std::any_of(felder.begin(), felder.end(),
                               [&](const KBTemplateField& f) { return f.name == v.name; });
        });
        Q_EMIT changed();
    });
}

void DocumentDraftViewModel::noKindSuggestions() {
    if (artVorschlaege_.empty()) return;
    artVorschlaege_.clear();
    Q_EMIT changed();
}

// ---- Key facts ----

KBDraftField* DocumentDraftViewModel::feld(const std::string& id) {
    const auto it = std::find_if(felder_.begin(), felder_.end(), [&](const KBDraftField& f) { return f.id == id; });
    return it == felder_.end() ? nullptr : &*it;
}

void DocumentDraftViewModel::discardNachzug() {
    if (!nachziehen_) return;
    nachziehen_.reset();
    Q_EMIT changed();
}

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

struct DocumentDraftViewModel::NachzugRun {
    std::vector<DraftEngine::FactOccurrence> stellen;
    std::size_t nextPlace = 0;
    std::string anweisung;
};

void DocumentDraftViewModel::nachziehenStarten(const Nachzug& nachzug) {
    nachziehen_.reset();
    Q_EMIT changed();
    if (laeuft_) return;
    auto stellen = DraftEngine::occurrences(nachzug.alt, text_);
    if (stellen.empty()) return;
    const QString alt = QString::fromStdString(nachzug.alt);
    const QString neu = QString::fromStdString(nachzug.neu);
    auto lauf = std::make_shared<NachzugRun>();
    lauf->anweisung = tr("Replace %1 with %2. Adjust inflection and sentence structure; change nothing else.")
                          .arg(alt, neu)
                          .toStdString();
    const std::string zeile =
        tr("%1 → %2 in %3")
            .arg(alt, neu, counted(static_cast<qlonglong>(stellen.size()), tr("passage"), tr("passages")))
            .toStdString();
    lauf->stellen = std::move(stellen);
    ergaenze(Zug{QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString(), Zug::Frage{}, zeile, {}});
    laeuft_ = true;
    Q_EMIT changed();
    carryForward(std::move(lauf));
}

void DocumentDraftViewModel::carryForward(std::shared_ptr<NachzugRun> lauf) {
    if (lauf->nextPlace >= lauf->stellen.size()) {
        laeuft_ = false;
        Q_EMIT changed();
        return;
    }
    const DraftEngine::FactOccurrence place = lauf->stellen[lauf->nextPlace];
    // Title, text and facts as they are now: they may have changed since the last place.
    KBDraftSection abschnitt;
    abschnitt.id = target_.draftId;
    abschnitt.draftId = target_.draftId;
    abschnitt.order = 0;
    abschnitt.heading = titel_;
    abschnitt.text = text_;
    abschnitt.origin = DraftOrigin::erzeugt;
    abschnitt.state = DraftSectionState::fertig;
    abschnitt.modifiedAt = now();
    const std::string facts = DraftFacts::promptBlock(felder_);
    const std::optional<std::string> modell = services_.localModelId ? services_.localModelId() : std::nullopt;
    const AppLanguage sprache = AppLanguage::current();
    inBackground<std::string>(
        [abschnitt, satz = place.sentence, anweisung = lauf->anweisung, facts, modell, sprache] {
            const CoreAnswerSettings answerSettings =
                CoreServices::settings ? CoreServices::settings() : CoreAnswerSettings{};
            std::optional<std::int64_t> tokens;
            if (CoreServices::contextWindow)
                if (auto info = CoreServices::contextWindow()) tokens = info->tokens;
            return DraftEngine::rewrite(abschnitt, satz, anweisung, facts, answerSettings, modell, tokens, sprache);
        },
        [this, lauf, place](std::string neu) {
            ergaenze(Zug{QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString(),
                         Zug::Vorschlag{place.sentenceRange.location, place.sentenceRange.length, place.sentence,
                                        std::move(neu), std::nullopt},
                         lauf->anweisung,
                         {}});
            ++lauf->nextPlace;
            carryForward(lauf);
        },
        [this](std::exception_ptr fehler) {
            fehler_ = errorText(fehler);
            laeuft_ = false;
            Q_EMIT changed();
        });
}

void DocumentDraftViewModel::pruefeAufNachzug(const KBDraftField& feld) {
    if (feld.suggested) return;
    const auto alt_ = alteWerte_.find(feld.id);
    const std::string alt = alt_ == alteWerte_.end() ? std::string() : drafttext::trimmed(alt_->second);
    const std::string neu = drafttext::trimmed(feld.value);
    if (alt.empty() || neu.empty() || alt == neu) return;
    const auto stellen = static_cast<std::int64_t>(DraftEngine::occurrences(alt, text_).size());
    if (stellen == 0) return;
    nachziehen_ = Nachzug{QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString(), feld.name, alt,
                          neu, stellen};
    Q_EMIT changed();
}

void DocumentDraftViewModel::changeField(const KBDraftField& neu, bool typing) {
    KBDraftField* f = feld(neu.id);
    if (!f) return;
    *f = neu;
    const KBDraftField copy = *f;
    Q_EMIT changed();
    if (typing)
        drafts_.saveField(copy);
    else
        sichereFeld(copy);
}

void DocumentDraftViewModel::valueEditFinished(const std::string& id) {
    if (const KBDraftField* f = feld(id)) sichereFeld(KBDraftField(*f));
}

void DocumentDraftViewModel::setType(const std::string& id, KBFieldType typ) {
    KBDraftField* f = feld(id);
    if (!f) return;
    KBDraftField neu = *f;
    neu.type = typ;
    changeField(neu);
}

void DocumentDraftViewModel::confirm(const std::string& id) {
    KBDraftField* f = feld(id);
    if (!f) return;
    KBDraftField neu = *f;
    neu.suggested = false;
    changeField(neu);
}

void DocumentDraftViewModel::discardField(const std::string& id) {
    KBDraftField* f = feld(id);
    if (!f) return;
    KBDraftField neu = *f;
    neu.value.clear();
    neu.suggested = false;
    neu.sourceDocId.reset();
    changeField(neu);
}

void DocumentDraftViewModel::removeField(const std::string& id) {
    const KBDraftField* f = feld(id);
    if (!f) return;
    auto alive = alive_;
    drafts_.deleteField(*f, [this, alive, id] {
        if (!*alive) return;
        std::erase_if(felder_, [&](const KBDraftField& x) { return x.id == id; });
        Q_EMIT changed();
    });
}

void DocumentDraftViewModel::newField() {
    KBDraftField f;
    f.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    f.draftId = target_.draftId;
    f.order = static_cast<std::int64_t>(felder_.size());
    felder_.push_back(f);
    drafts_.saveField(f);
    Q_EMIT changed();
}

int DocumentDraftViewModel::factTokens() const {
    return DraftFacts::estimatedTokens(felder_) +
           static_cast<int>(Tokenschaetzung::tokens(drafttext::trimmed(eckdaten_)));
}

std::optional<QString> DocumentDraftViewModel::tokenZeile() const {
    const int total = factTokens();
    if (total <= 400) return std::nullopt;
    return tr("Key facts: about %1 of %2 tokens").arg(total).arg(DraftFacts::tokenLimit);
}

void DocumentDraftViewModel::vorschlagen() {
    if (schlaegtVor_) return;
    schlaegtVor_ = true;
    fehler_.reset();
    Q_EMIT changed();
    FactFinder finder = services_.factFinder;
    if (!finder) {
        KnowledgeBaseStore* store = &drafts_.store();
        SettingsStore* settings = &settings_;
        finder = [store, settings](const std::vector<KBDraftField>& felder, const std::string& projectId,
                                   const std::string& art) {
            return DraftEngine::suggestFacts(felder, projectId, art, AppLanguage::current(),
                                             RAGEngine::Environment{*store, *settings});
        };
    }
    const std::string projectId = target_.projectId;
    inBackground<std::vector<DraftEngine::FactSuggestion>>(
        [finder, felder = felder_, projectId, art = art_] { return finder(felder, projectId, art); },
        [this, projectId](std::vector<DraftEngine::FactSuggestion> vorschlaege) {
            if (vorschlaege.empty()) {
                melde(tr("Nothing found for the empty fields.").toStdString());
                schlaegtVor_ = false;
                Q_EMIT changed();
                return;
            }
            std::vector<std::string> quellen;
            for (const auto& v : vorschlaege) {
                if (v.sourceDocId && std::find(quellen.begin(), quellen.end(), *v.sourceDocId) == quellen.end())
                    quellen.push_back(*v.sourceDocId);
                KBDraftField* f = feld(v.fieldId);
                if (!f) continue;
                f->value = v.value;
                f->suggested = true;
                f->sourceDocId = v.sourceDocId;
                alteWerte_[f->id] = f->value;
                drafts_.saveField(*f);
            }
            Q_EMIT changed();
            const auto anzahl = static_cast<qlonglong>(vorschlaege.size());
            auto alive = alive_;
            drafts_.documentNames(quellen, projectId, [this, alive, anzahl](std::map<std::string, std::string> names) {
                if (!*alive) return;
                for (auto& [id, name] : names) quellennamen_[id] = std::move(name);
                melde(tr("%1 – please confirm.")
                          .arg(counted(static_cast<qlonglong>(anzahl), tr("suggestion"), tr("suggestions")))
                          .toStdString());
                schlaegtVor_ = false;
                Q_EMIT changed();
            });
        },
        [this](std::exception_ptr fehler) {
            fehler_ = errorText(fehler);
            schlaegtVor_ = false;
            Q_EMIT changed();
        });
}

// ---- Opening questions ----

void DocumentDraftViewModel::starteFragen() {
    fragen_.clear();
    if (vorlage_) {
        for (const auto& frage : vorlage_->questions()) {
            const auto feld = std::find_if(felder_.begin(), felder_.end(),
                                           [&](const KBDraftField& f) { return f.name == frage.name; });
            if (feld == felder_.end() || drafttext::trimmed(feld->value).empty()) fragen_.push_back(frage);
        }
    }
    ladeVorbelegungen();
}

std::vector<std::string> DocumentDraftViewModel::dateSuggestions(Date today) {
    const UDate ms = std::chrono::duration<double, std::milli>(today.time_since_epoch()).count();
    std::vector<std::string> out{mediumDate(ms)};
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(status));
    if (U_FAILURE(status) || !calendar) return out;
    calendar->setTime(ms, status);
    calendar->set(UCAL_DATE, 1);
    calendar->add(UCAL_MONTH, 1, status);
    calendar->add(UCAL_DATE, -1, status);
    const UDate last = calendar->getTime(status);
    if (U_SUCCESS(status)) out.push_back(mediumDate(last));
    return out;
}

std::optional<std::string> DocumentDraftViewModel::successor(const std::string& value) {
    std::string digits;
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(value);
    for (std::int32_t i = 0; i < text.length();) {
        const UChar32 c = text.char32At(i);
        i += U16_LENGTH(c);
        if (u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) == U_NT_NONE) continue;
        // Only ASCII digits read as a decimal; other number characters make it fail.
        if (c < '0' || c > '9') return std::nullopt;
        digits.push_back(static_cast<char>(c));
    }
    if (digits.empty()) return std::nullopt;
    std::int64_t number = 0;
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    for (char d : digits) {
        const int digit = d - '0';
        if (number > (largest - digit) / 10) return std::nullopt;
        number = number * 10 + digit;
    }
    if (number <= 0 || number == largest) return std::nullopt;
    return std::to_string(number + 1);
}

void DocumentDraftViewModel::ladeVorbelegungen() {
    frageAntwort_.clear();
    vorbelegungen_.clear();
    if (fragen_.empty()) {
        vorbelegungenTask_->cancel();
        Q_EMIT changed();
        return;
    }
    const KBTemplateField frage = fragen_.front();
    if (frage.defaultAnswer) {
        const auto vorgabe = drafttext::trimmed(*frage.defaultAnswer);
        if (!vorgabe.empty()) frageAntwort_ = vorgabe;
    }
    KBFieldType typ = frage.type;
    for (const auto& f : felder_)
        if (f.name == frage.name) {
            typ = f.type;
            break;
        }
    std::vector<std::string> daten;
    if (typ == KBFieldType::date) daten = dateSuggestions(now());
    Q_EMIT changed();

    // Keyed by the question shown: an answer given meanwhile makes this result void.
    KnowledgeBaseStore* store = &drafts_.store();
    const std::string name = frage.name;
    const std::string projectId = target_.projectId;
    vorbelegungenTask_->run(
        std::to_string(++questionRun_),
        [store, name, projectId]() -> std::optional<std::string> {
            try {
                return store->lastDraftFieldValue(name, projectId);
            } catch (...) {
                return std::nullopt;
            }
        },
        [this, daten, typ](std::optional<std::string> previous) {
            std::vector<std::string> kandidaten = daten;
            if (previous && !previous->empty()) {
                kandidaten.push_back(*previous);
                if (typ == KBFieldType::number)
                    if (auto next = successor(*previous)) kandidaten.push_back(*next);
            }
            std::vector<std::string> withoutRepeats;
            for (auto& k : kandidaten)
                if (std::find(withoutRepeats.begin(), withoutRepeats.end(), k) == withoutRepeats.end())
                    withoutRepeats.push_back(std::move(k));
            if (withoutRepeats.size() > 4) withoutRepeats.resize(4);
            vorbelegungen_ = std::move(withoutRepeats);
            Q_EMIT changed();
        });
}

void DocumentDraftViewModel::beantworte(const std::string& antwort) {
    const std::string text = drafttext::trimmed(antwort);
    if (fragen_.empty()) return;
    const std::string name = fragen_.front().name;
    if (!text.empty()) {
        for (auto& f : felder_)
            if (f.name == name) {
                f.value = text;
                f.suggested = false;
                sichereFeld(f);
                break;
            }
    }
    fragen_.erase(fragen_.begin());
    if (fragen_.empty()) fokus_ = Fokusziel::anweisung;
    ladeVorbelegungen();
}

void DocumentDraftViewModel::skipAllQuestions() {
    fragen_.clear();
    frageAntwort_.clear();
    vorbelegungenTask_->cancel();
    Q_EMIT changed();
}

QString DocumentDraftViewModel::questionCounter() const {
    const auto gesamt = vorlage_ ? static_cast<qlonglong>(vorlage_->questions().size()) : 0;
    const auto currentPart = gesamt - static_cast<qlonglong>(fragen_.size()) + 1;
    return tr("%1 of %2").arg(currentPart).arg(gesamt);
}

QString DocumentDraftViewModel::questionHint() const {
    if (!fragen_.empty() && fragen_.front().hint) return QString::fromStdString(*fragen_.front().hint);
    return tr("Your answer");
}

void DocumentDraftViewModel::showSettings() {
    if (services_.openSettings) services_.openSettings();
}

// ---- The settings column ----

const std::vector<std::string>& DocumentDraftViewModel::artvorschlaege() {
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

void DocumentDraftViewModel::setzeArt(const std::string& art) {
    setArt(art);
    sichern(false);
    ladeArtVorschlaege();
}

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
    return !drafttext::trimmed(text_).empty();
}

QString DocumentDraftViewModel::checkHelp() const {
    if (vorlage_ && !vorlage_->checklist.empty())
        return tr("Checks %1 from the template, plus the basics")
            .arg(counted(static_cast<qlonglong>(vorlage_->checklist.size()), tr("point"), tr("points")));
    return tr("Checks the basics; a template can add its own points");
}

void DocumentDraftViewModel::copyToClipboard() {
    if (!services_.clipboard) {
        setFehler(tr("The clipboard is not available.").toStdString());
        return;
    }
    DraftExport::copyToClipboard(titel_, exportAbschnitte(), *services_.clipboard);
    melde(tr("Copied to the clipboard.").toStdString());
}

// ---- The document page ----

int DocumentDraftViewModel::woerter(std::string_view text) {
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    int count = 0;
    bool imWort = false;
    for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) {
        const UChar32 c = u.char32At(i);
        // White space and line breaks as the system's character set names them.
        const bool trenner = u_isUWhiteSpace(c) || c == 0x85;
        if (!trenner && !imWort) ++count;
        imWort = !trenner;
    }
    return count;
}

void DocumentDraftViewModel::mark(const std::string& text, std::int64_t location, std::int64_t length,
                                  const QRectF& rahmen) {
    std::optional<Markierung> neu;
    if (!text.empty()) neu = Markierung{text, location, length, rahmen};
    if (neu == markierung_ && zeigtStellenmenue_ == neu.has_value()) return;
    markierung_ = std::move(neu);
    zeigtStellenmenue_ = markierung_.has_value();
    Q_EMIT changed();
}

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
    return drafttext::trimmed(eingabe_).empty();
}

QString DocumentDraftViewModel::inputHint() const {
    if (markierung_) return tr("What should be different about the selected passage?");
    if (text_.empty()) return tr("What should be written?");
    return tr("What should be different?");
}

bool DocumentDraftViewModel::canChange() const {
    return canAsk() && eignung_.kind != DraftEngine::ModelSuitability::Kind::blocked;
}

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

void DocumentDraftViewModel::stelleBearbeiten() {
    const std::string auftrag = drafttext::trimmed(stellenauftrag_);
    if (auftrag.empty()) return;
    zeigtStellenmenue_ = false;
    stellenauftrag_.clear();
    eingabe_ = auftrag;
    Q_EMIT changed();
    senden(false);
}

// ---- Sending ----

namespace {

std::string newId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
}

std::int64_t utf16Size(const std::string& text) {
    return QString::fromStdString(text).size();
}

DocumentDraftViewModel::Zug proposalZug(const std::string& auftrag, std::int64_t location, std::int64_t length,
                                        std::string vorher, std::string nachher,
                                        std::vector<std::string> quellen = {}) {
    DocumentDraftViewModel::Zug zug;
    zug.id = newId();
    zug.text = auftrag;
    zug.quellen = std::move(quellen);
    DocumentDraftViewModel::Zug::Vorschlag v;
    v.location = location;
    v.length = length;
    v.vorher = std::move(vorher);
    v.nachher = std::move(nachher);
    zug.art = std::move(v);
    return zug;
}

DocumentDraftViewModel::Zug antwortZug(std::string text, std::vector<std::string> quellen = {}) {
    DocumentDraftViewModel::Zug zug;
    zug.id = newId();
    zug.art = DocumentDraftViewModel::Zug::Antwort{};
    zug.text = std::move(text);
    zug.quellen = std::move(quellen);
    return zug;
}

}  // namespace

template <typename T>
void DocumentDraftViewModel::inBackground(std::function<T()> work, Continuation<T> ok, Failure fail) {
    auto alive = alive_;
    leser().post([alive, work = std::move(work), ok = std::move(ok), fail = std::move(fail)]() mutable {
        std::optional<T> wert;
        std::exception_ptr fehler;
        try {
            wert = work();
        } catch (...) {
            fehler = std::current_exception();
        }
        MainExecutor::shared().post(
            [alive, wert = std::move(wert), fehler, ok = std::move(ok), fail = std::move(fail)]() mutable {
                if (!*alive) return;
                if (fehler)
                    fail(fehler);
                else
                    ok(std::move(*wert));
            });
    });
}

void DocumentDraftViewModel::senden(bool fragen) {
    if (laeuft_ || eingabeLeer()) return;
    const std::string auftrag = drafttext::trimmed(eingabe_);
    eingabe_.clear();
    fehler_.reset();
    Zug zug;
    zug.id = newId();
    zug.art = Zug::Frage{};
    zug.text = auftrag;
    verlauf_.push_back(zug);
    sichere(zug);
    laeuft_ = true;
    stroemt_.reset();
    Q_EMIT changed();
    ausfuehren(fragen, auftrag);
}

void DocumentDraftViewModel::ausfuehren(bool fragen, const std::string& auftrag) {
    auto fail = [this](std::exception_ptr fehler) { fertig(std::nullopt, fehler); };
    if (fragen) {
        frage(
            auftrag, false, [this](Ergebnis e) { fertig(antwortZug(std::move(e.text), std::move(e.quellen)), {}); },
            fail);
        return;
    }
    if (markierung_) {
        const Markierung place = *markierung_;
        umschreiben(
            place.text, auftrag,
            [this, place, auftrag](std::string neu) {
                fertig(proposalZug(auftrag, place.location, place.length, place.text, std::move(neu)), {});
            },
            fail);
        return;
    }
    if (!drafttext::trimmed(text_).empty()) {
        const std::string ganz = text_;
        umschreiben(
            ganz, auftrag,
            [this, ganz, auftrag](std::string neu) {
                if (auto askback = DraftEngine::Askback::question(neu)) {
                    fertig(antwortZug(std::move(*askback)), {});
                    return;
                }
                fertig(proposalZug(auftrag, 0, utf16Size(ganz), ganz, std::move(neu)), {});
            },
            fail);
        return;
    }
    std::optional<std::int64_t> gewuenscht = Langschrift::gewuenschteWoerter(auftrag);
    if (!gewuenscht) gewuenscht = Langschrift::gewuenschteWoerter(vorgabenBlock());
    const std::size_t abschnitte = Langschrift::abschnitte(vorlage_ ? vorlage_->structure : std::string()).size();
    if (abschnitte > 1 || (gewuenscht && *gewuenscht > Langschrift::woerterJeAufruf)) {
        langesDokument(
            auftrag, gewuenscht,
            [this, auftrag](std::string dokument) { fertig(proposalZug(auftrag, 0, 0, {}, std::move(dokument)), {}); },
            fail);
        return;
    }
    frage(
        auftrag, true,
        [this, auftrag](Ergebnis e) {
            if (auto askback = DraftEngine::Askback::question(e.text)) {
                fertig(antwortZug(std::move(*askback)), {});
                return;
            }
            fertig(proposalZug(auftrag, 0, 0, {}, std::move(e.text), std::move(e.quellen)), {});
        },
        fail);
}

void DocumentDraftViewModel::fertig(std::optional<Zug> zug, std::exception_ptr fehler) {
    if (fehler) {
        fortschritt_.reset();
        fehler_ = errorText(fehler);
    } else if (zug) {
        ergaenze(std::move(*zug));
    }
    laeuft_ = false;
    stroemt_.reset();
    Q_EMIT changed();
}

void DocumentDraftViewModel::setFortschritt(std::optional<std::string> fortschritt) {
    if (fortschritt == fortschritt_) return;
    fortschritt_ = std::move(fortschritt);
    Q_EMIT changed();
}

// ---- Questions to the answer engine ----

std::string DocumentDraftViewModel::stilzusatz() const {
    std::vector<std::string> saetze;
    if (const std::string kind = drafttext::trimmed(art_); !kind.empty())
        saetze.push_back(formatted(tr("This is a %1."), kind));
    saetze.push_back(formatted(tr("Tone: %1."), DraftWording::tonAnweisung(ton_)));
    saetze.push_back(zitieren_
                         ? tr("Name the source document in the text where a statement comes from one.").toStdString()
                         : tr("Do not name sources in the text.").toStdString());
    std::string note = drafttext::joined(saetze, " ");
    if (vorlage_)
        if (auto structureText = vorlage_->structureInstruction())
            note += "\n" + tr("Structure to follow:").toStdString() + "\n" + *structureText;
    return note;
}

std::string DocumentDraftViewModel::vorgabenBlock() const {
    const std::string guidance = drafttext::trimmed(eckdaten_);
    if (guidance.empty()) return {};
    return tr("Additional guidance for this document – follow it word for word:").toStdString() + "\n" + guidance;
}

std::vector<RAGEngine::HistoryTurn> DocumentDraftViewModel::verlaufFuerModell() const {
    std::vector<RAGEngine::HistoryTurn> turns;
    for (const Zug& zug : verlauf_) {
        if (std::holds_alternative<Zug::Vorschlag>(zug.art)) continue;
        RAGEngine::HistoryTurn turn;
        turn.role = std::holds_alternative<Zug::Frage>(zug.art) ? ChatRole::user : ChatRole::assistant;
        turn.text = zug.text;
        turns.push_back(std::move(turn));
    }
    return turns;
}

void DocumentDraftViewModel::frage(const std::string& text, bool alsDokument, Continuation<Ergebnis> ok, Failure fail) {
    std::string extra;
    if (const std::string style = stilzusatz(); !style.empty()) extra += style + "\n\n";
    if (const std::string facts = DraftFacts::promptBlock(felder_); !facts.empty())
        extra += tr("Binding details for this document – in case of contradiction these count, not the excerpts:")
                     .toStdString() +
                 "\n" + facts + "\n\n";
    if (const std::string guidance = vorgabenBlock(); !guidance.empty()) extra += guidance + "\n\n";
    if (alsDokument)
        extra += tr("Write the document itself: no salutation, no commentary, no questions. Use short Markdown "
                    "headings where it helps.")
                     .toStdString();

    RAGEngine::AnswerRequest request;
    request.question = text;
    request.projectId = target_.projectId;
    request.history = verlaufFuerModell();
    if (anhang_) {
        request.attachmentName = anhang_->name;
        request.attachmentText = anhang_->text;
    }
    if (!extra.empty()) request.extraInstructions = extra;
    request.writing = alsDokument;
    auto alive = alive_;
    request.onToken = [this, alive](const std::string& stueck) {
        MainExecutor::shared().post([this, alive, stueck] {
            if (!*alive) return;
            stroemt_ = stroemt_.value_or(std::string()) + stueck;
            Q_EMIT changed();
        });
    };
    AnswerEngine engine = services_.answerEngine ? services_.answerEngine : AnswerEngine(RAGEngine::answer);
    KnowledgeBaseStore& store = drafts_.store();
    SettingsStore& settings = settings_;
    inBackground<Ergebnis>(
        [request = std::move(request), engine, &store, &settings] {
            const RAGEngine::Answer answer = engine(request, RAGEngine::Environment{store, settings});
            Ergebnis e;
            e.text = DraftWording::ohneZitate(answer.text);
            for (const RAGSource& source : answer.sources) e.quellen.push_back(source.document);
            std::sort(e.quellen.begin(), e.quellen.end());
            e.quellen.erase(std::unique(e.quellen.begin(), e.quellen.end()), e.quellen.end());
            return e;
        },
        std::move(ok), std::move(fail));
}

// ---- Passage rewriting ----

void DocumentDraftViewModel::umschreiben(const std::string& passage, const std::string& anweisung,
                                         Continuation<std::string> ok, Failure fail) {
    KBDraftSection abschnitt;
    abschnitt.id = target_.draftId;
    abschnitt.draftId = target_.draftId;
    abschnitt.order = 0;
    abschnitt.heading = titel_;
    abschnitt.text = text_;
    abschnitt.origin = DraftOrigin::erzeugt;
    abschnitt.state = DraftSectionState::fertig;
    abschnitt.modifiedAt = now();

    std::vector<std::string> teile{stilzusatz(), vorgabenBlock()};
    if (anhang_)
        teile.push_back(formatted(tr("Content of the attached file “%1”:"), anhang_->name) + "\n" +
                        drafttext::prefix(anhang_->text, 12000));
    std::erase_if(teile, [](const std::string& teil) { return teil.empty(); });
    const std::string extra = drafttext::joined(teile, "\n");
    const std::string full = extra.empty() ? anweisung : anweisung + "\n" + extra;
    const std::string strict =
        full + "\n\n" +
        formatted(tr("IMPORTANT: Replace ONLY this passage, nothing around it: “%1”. Your answer replaces exactly "
                     "these words – about the same length, no salutation, no closing, no further paragraphs."),
                  drafttext::prefix(passage, 300));
    const std::string facts = DraftFacts::promptBlock(felder_);
    const std::optional<std::string> modell = services_.localModelId ? services_.localModelId() : std::nullopt;
    const AppLanguage sprache = AppLanguage::current();

    // One run: the hooks may ask a running model server, so they are read off the GUI thread too.
    auto lauf = [abschnitt, passage, facts, modell, sprache](std::string anweisung) {
        return [abschnitt, passage, facts, modell, sprache, anweisung = std::move(anweisung)] {
            const CoreAnswerSettings answerSettings =
                CoreServices::settings ? CoreServices::settings() : CoreAnswerSettings{};
            std::optional<std::int64_t> tokens;
            if (CoreServices::contextWindow)
                if (auto info = CoreServices::contextWindow()) tokens = info->tokens;
            return DraftEngine::rewrite(abschnitt, passage, anweisung, facts, answerSettings, modell, tokens, sprache);
        };
    };
    DebugLog* log = services_.debugLog;
    inBackground<std::string>(
        lauf(full),
        [this, lauf, strict, passage, log, ok, fail](std::string first) {
            if (!DraftWording::starkGewachsen(passage, first)) {
                ok(std::move(first));
                return;
            }
            const std::string zeile = "Vorschlag zu gross (" + std::to_string(drafttext::length(passage)) +
                                      " \xE2\x86\x92 " + std::to_string(drafttext::length(first)) +
                                      ") \xE2\x80\x93 zweiter Anlauf";
            if (log)
                log->append("ENTWURF", zeile);
            else
                DebugLog::write("ENTWURF", zeile);
            inBackground<std::string>(
                lauf(strict),
                [ok, first](std::string secondTry) {
                    ok(drafttext::length(secondTry) < drafttext::length(first) ? std::move(secondTry) : first);
                },
                // A failing second try leaves the first answer.
                [ok, first](std::exception_ptr) { ok(first); });
        },
        fail);
}

// ---- Long documents ----

struct DocumentDraftViewModel::LongRun {
    std::string anweisung;
    std::optional<std::int64_t> gewuenscht;
    std::vector<Langschrift::Abschnitt> abschnitte;
    std::string outline;
    Langschrift::Written written;
    std::size_t nextIndex = 0;
    Continuation<std::string> ok;
    Failure fail;
};

void DocumentDraftViewModel::langesDokument(const std::string& anweisung, std::optional<std::int64_t> gewuenscht,
                                            Continuation<std::string> ok, Failure fail) {
    auto lauf = std::make_shared<LongRun>();
    lauf->anweisung = anweisung;
    lauf->gewuenscht = gewuenscht;
    lauf->ok = std::move(ok);
    lauf->fail = std::move(fail);
    const std::string structureText = drafttext::trimmed(vorlage_ ? vorlage_->structure : std::string());
    lauf->abschnitte = Langschrift::abschnitte(structureText);
    if (lauf->abschnitte.size() > 1) {
        lauf->outline = structureText;
        writeSection(lauf);
        return;
    }
    setFortschritt(tr("Building the outline …").toStdString());
    const std::string umfang =
        gewuenscht ? tr("about %1 words").arg(static_cast<qlonglong>(*gewuenscht)).toStdString() : std::string();
    auto alive = alive_;
    drafts_.suggestStructure(titel_, art_, ton_, anweisung, "", umfang,
                             [this, alive, lauf](std::optional<std::string> vorschlag, std::exception_ptr fehler) {
                                 if (!*alive) return;
                                 if (fehler) {
                                     lauf->fail(fehler);
                                     return;
                                 }
                                 const std::string text = vorschlag.value_or(std::string());
                                 lauf->abschnitte = Langschrift::abschnitte(text);
                                 if (lauf->abschnitte.size() < 2) {
                                     lauf->fail(std::make_exception_ptr(DraftEngine::DraftError::emptyAnswer()));
                                     return;
                                 }
                                 lauf->outline = text;
                                 writeSection(lauf);
                             });
}

void DocumentDraftViewModel::writeSection(std::shared_ptr<LongRun> lauf) {
    const std::size_t n = lauf->abschnitte.size();
    if (lauf->nextIndex >= n) {
        setFortschritt(std::nullopt);
        if (lauf->written.empty()) {
            lauf->fail(std::make_exception_ptr(DraftEngine::DraftError::emptyAnswer()));
            return;
        }
        lauf->ok(Langschrift::zusammenbauen(lauf->written));
        return;
    }
    const Langschrift::Abschnitt& abschnitt = lauf->abschnitte[lauf->nextIndex];
    const auto i = static_cast<qlonglong>(lauf->nextIndex + 1);
    setFortschritt(tr("Section %1 of %2: %3")
                       .arg(i)
                       .arg(static_cast<qlonglong>(n))
                       .arg(QString::fromStdString(abschnitt.ueberschrift))
                       .toStdString());
    std::string prompt = formatted(tr("Write ONLY the section “%1” of this document. Do not write the heading "
                                      "itself, and do not write any other section."),
                                   abschnitt.ueberschrift);
    if (!abschnitt.hinweis.empty()) prompt += "\n" + formatted(tr("What belongs in it: %1"), abschnitt.hinweis);
    if (auto woerter = Langschrift::woerterJeAbschnitt(lauf->gewuenscht, static_cast<std::int64_t>(n)))
        prompt += "\n" + tr("About %1 words.").arg(static_cast<qlonglong>(*woerter)).toStdString();
    prompt += "\n\n" + tr("The document as a whole:").toStdString() + "\n" + lauf->outline;
    if (!lauf->written.empty())
        prompt += "\n\n" + tr("Already written – do not repeat it:").toStdString() + "\n" +
                  Langschrift::kurzfassung(lauf->written, 900);
    prompt += "\n\n" + tr("The assignment:").toStdString() + "\n" + lauf->anweisung;
    const std::string ueberschrift = abschnitt.ueberschrift;
    frage(
        prompt, true,
        [this, lauf, ueberschrift](Ergebnis e) {
            if (std::string text = drafttext::trimmed(e.text); !text.empty())
                lauf->written.emplace_back(ueberschrift, std::move(text));
            ++lauf->nextIndex;
            writeSection(lauf);
        },
        [lauf](std::exception_ptr fehler) { lauf->fail(fehler); });
}

// ---- The suggestion review ----

namespace {

std::string stueck(const std::string& text, std::int64_t location, std::int64_t length) {
    return QString::fromStdString(text).mid(location, length).toStdString();
}

std::string replaced(const std::string& text, std::int64_t location, std::int64_t length,
                     const std::string& replacement) {
    return QString::fromStdString(text).replace(location, length, QString::fromStdString(replacement)).toStdString();
}

}  // namespace

void DocumentDraftViewModel::uebernehmen(const Zug& zug) {
    const auto* v = std::get_if<Zug::Vorschlag>(&zug.art);
    if (!v) return;
    std::optional<drafttext::Utf16Range> place;
    if (v->vorher.empty()) {
        place = drafttext::Utf16Range{0, drafttext::utf16Length(text_)};
    } else if (v->location >= 0 && v->length >= 0 && drafttext::utf16Length(text_) >= v->location + v->length &&
               drafttext::canonicallyEqual(stueck(text_, v->location, v->length), v->vorher)) {
        place = drafttext::Utf16Range{v->location, v->length};
    } else {
        place = drafttext::firstOccurrence(text_, v->vorher);
    }
    if (!place) {
        erledige(zug, Zug::Erledigt::verschoben);
        return;
    }
    replacements_[zug.id] = Ersetzung{place->location, stueck(text_, place->location, place->length)};
    text_ = replaced(text_, place->location, place->length, v->nachher);
    markierung_.reset();
    zeigtStellenmenue_ = false;
    erledige(zug, Zug::Erledigt::uebernommen);
    const std::string titelVorher = titel_;
    Q_EMIT changed();
    sichern(false);
    // Saving names a draft still titled as made after its new text; undo gives that name back.
    if (const auto it = replacements_.find(zug.id); it != replacements_.end() && titel_ != titelVorher) {
        it->second.titelVorher = titelVorher;
        it->second.titelNachher = titel_;
    }
}

void DocumentDraftViewModel::zuruecknehmen(const Zug& zug) {
    const auto* v = std::get_if<Zug::Vorschlag>(&zug.art);
    if (!v) return;
    std::string neu;
    if (v->vorher.empty()) {
        if (text_ != v->nachher) return;
    } else if (auto remembered = replacements_.find(zug.id);
               remembered != replacements_.end() &&
               stueck(text_, remembered->second.location, drafttext::utf16Length(v->nachher)) == v->nachher) {
        // Exactly what was replaced, where it was replaced.
        neu = replaced(text_, remembered->second.location, drafttext::utf16Length(v->nachher),
                       remembered->second.replaced);
    } else if (auto place = drafttext::firstOccurrence(text_, v->nachher)) {
        neu = replaced(text_, place->location, place->length, v->vorher);
    } else {
        erledige(zug, Zug::Erledigt::verschoben);
        return;
    }
    if (const auto remembered = replacements_.find(zug.id); remembered != replacements_.end()) {
        const auto& r = remembered->second;
        // Only a title the draft still carries from taking the proposal over; one typed since stays.
        if (r.titelVorher && titel_ == r.titelNachher) titel_ = *r.titelVorher;
        replacements_.erase(remembered);
    }
    text_ = std::move(neu);
    markierung_.reset();
    zeigtStellenmenue_ = false;
    erledige(zug, std::nullopt);
    Q_EMIT changed();
    sichern(false);
}

void DocumentDraftViewModel::erledige(const Zug& zug, std::optional<Zug::Erledigt> erledigt) {
    const auto it = std::find_if(verlauf_.begin(), verlauf_.end(), [&](const Zug& z) { return z.id == zug.id; });
    if (it == verlauf_.end()) return;
    auto* v = std::get_if<Zug::Vorschlag>(&it->art);
    if (!v) return;
    v->erledigt = erledigt;
    sichere(*it);
    Q_EMIT changed();
}

DocumentDraftViewModel::Change DocumentDraftViewModel::change(std::string_view vorher, std::string_view nachher) {
    Change out;
    if (vorher.empty()) {
        std::string shown = drafttext::prefix(nachher, newTextChars);
        if (shown.size() < nachher.size()) shown += "…";
        out.zeilen = DraftDiff::lines("", shown);
    } else {
        out.zeilen = DraftDiff::condensed(vorher, nachher, 1);
    }
    if (out.zeilen.size() > maxChangeLines) {
        out.more = out.zeilen.size() - maxChangeLines;
        out.zeilen.resize(maxChangeLines);
    }
    return out;
}

QString DocumentDraftViewModel::moreLines(std::size_t more) {
    return tr("… and %1 more lines").arg(static_cast<qlonglong>(more));
}

QString DocumentDraftViewModel::vorschlagTitle(std::string_view vorher) {
    return vorher.empty() ? tr("New text") : tr("Proposal");
}

std::optional<QString> DocumentDraftViewModel::growthWarning(std::string_view vorher, std::string_view nachher) {
    if (!DraftWording::starkGewachsen(vorher, nachher)) return std::nullopt;
    return tr("This replaces %1 characters with %2 – that looks like more than the marked passage. Check it before "
              "applying.")
        .arg(static_cast<qlonglong>(drafttext::length(vorher)))
        .arg(static_cast<qlonglong>(drafttext::length(nachher)));
}

QString DocumentDraftViewModel::sourcesText(const std::vector<std::string>& quellen) {
    QStringList names;
    for (const auto& name : quellen) names << QString::fromStdString(name);
    return names.join(QStringLiteral(" · "));
}

QString DocumentDraftViewModel::erledigtText(Zug::Erledigt erledigt) {
    switch (erledigt) {
        case Zug::Erledigt::uebernommen: return tr("Applied");
        case Zug::Erledigt::verworfen: return tr("Discarded");
        case Zug::Erledigt::verschoben: return tr("The passage has changed in the meantime – nothing was replaced.");
    }
    return {};
}

// ---- The history page ----

void DocumentDraftViewModel::clearHistory() {
    verlauf_.clear();
    // Undo falls back to the search for turns that come back after reopening.
    replacements_.clear();
    Q_EMIT changed();
    drafts_.clearTurns(target_.draftId);
}

QString DocumentDraftViewModel::laufend() const {
    if (fortschritt_) return QString::fromStdString(*fortschritt_);
    if (stroemt_ && !stroemt_->empty()) return tr("Writing …");
    return tr("Searching the document store …");
}

std::optional<QString> DocumentDraftViewModel::templateLine() const {
    if (!vorlage_ || !text_.empty()) return std::nullopt;
    return tr("Template: %1").arg(QString::fromStdString(vorlage_->name));
}

QString DocumentDraftViewModel::emptyHint() const {
    if (text_.empty()) return tr("Say what should be written. The model looks it up in this knowledge store.");
    return tr(
        "Select a passage and say what should be different – or leave everything unselected for the whole "
        "document.");
}

// ---- The attachment ----

bool DocumentDraftViewModel::nimmAn(const QList<QUrl>& urls) {
    const auto datei = std::find_if(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); });
    if (datei == urls.end()) return false;
    const std::uint64_t lauf = ++attachmentRun_;
    anhangLaeuft_ = true;
    Q_EMIT changed();
    const QString pfad = datei->toLocalFile();
    auto alive = alive_;
    if (pfad.isEmpty()) {
        // No file behind the item: the indicator goes, nothing is said.
        anhangTask_->cancel();
        after(anhangPause, [this, alive, lauf] {
            if (!*alive || lauf != attachmentRun_) return;
            anhangLaeuft_ = false;
            Q_EMIT changed();
        });
        return true;
    }
    const std::filesystem::path file(pfad.toStdString());
    const std::string name = file.filename().string();
    // One file is read; the others of the drop are named, not dropped without a word.
    QStringList others;
    for (auto it = std::next(datei); it != urls.end(); ++it)
        if (it->isLocalFile())
            others << QStringLiteral("“%1”").arg(
                QString::fromStdString(std::filesystem::path(it->toLocalFile().toStdString()).filename().string()));
    const std::optional<std::string> leftOut =
        others.isEmpty() ? std::nullopt
                         : std::optional(formatted(tr("One file is attached at a time, so %1 stayed behind."),
                                                   others.join(QStringLiteral(", ")).toStdString()));
    auto leser = services_.attachmentReader;
    auto read = [this, alive, lauf, name, leftOut](std::optional<std::string> text) {
        after(anhangPause, [this, alive, lauf, name, leftOut, text = std::move(text)] {
            if (!*alive || lauf != attachmentRun_) return;
            attachmentRead(name, text);
            if (!leftOut) return;
            fehler_ = fehler_ ? *fehler_ + " " + *leftOut : *leftOut;
            Q_EMIT changed();
        });
    };
    anhangTask_->run(
        std::to_string(lauf), [leser, file] { return leser ? leser(file) : std::optional<std::string>(); }, read,
        [read](std::exception_ptr) { read(std::nullopt); });
    return true;
}

void DocumentDraftViewModel::attachmentRead(const std::string& name, const std::optional<std::string>& text) {
    anhangLaeuft_ = false;
    if (text && !drafttext::trimmed(*text).empty()) {
        anhang_ = Anhang{name, *text, graphemeCount(*text)};
        fehler_.reset();
        drafts_.debugLog().append("ENTWURF", "Anhang: " + name + ", " + std::to_string(anhang_->chars) + " Zeichen");
    } else {
        fehler_ = formatted(tr("No readable text in “%1”."), name);
    }
    Q_EMIT changed();
}

void DocumentDraftViewModel::removeAttachment() {
    if (!anhang_) return;
    anhang_.reset();
    Q_EMIT changed();
}

void DocumentDraftViewModel::setAnhangZiel(bool ziel) {
    if (ziel == anhangZiel_) return;
    anhangZiel_ = ziel;
    Q_EMIT changed();
}

// ---- Export ----

void DocumentDraftViewModel::frageDannExportiere(DraftExport::Format format) {
    exportFormat_ = format;
    const bool uebernommen = std::any_of(verlauf_.begin(), verlauf_.end(), [](const Zug& z) {
        const auto* v = std::get_if<Zug::Vorschlag>(&z.art);
        return v && v->erledigt == Zug::Erledigt::uebernommen;
    });
    // Asked once for a text: three exports in a row of the same text ask once.
    if (uebernommen && exportConfirmedFor_ != text_) {
        fragtVorExport_ = true;
        Q_EMIT changed();
        return;
    }
    exportieren(format);
}

void DocumentDraftViewModel::exportConfirmed(bool proceed) {
    fragtVorExport_ = false;
    if (proceed) exportConfirmedFor_ = text_;
    Q_EMIT changed();
    if (proceed) exportieren(exportFormat_);
}

void DocumentDraftViewModel::exportieren(DraftExport::Format format) {
    const QString filter = QString::fromStdString(DraftExport::nameFilter(format));
    const QString name = QString::fromStdString(dateiname() + "." + DraftExport::fileExtension(format));
    std::optional<std::filesystem::path> ziel;
    if (services_.targetChoice) {
        ziel = services_.targetChoice(filter, name);
    } else {
        FileChooser::SaveRequest request;
        request.nameFilter = filter;
        request.proposedName = name;
        ziel = FileChooser::save(nullptr, request);
    }
    if (!ziel || ziel->empty()) return;
    const std::string title = titel_;
    const auto sections = exportAbschnitte();
    try {
        if (format == DraftExport::Format::pdf) {
            DraftExport::writePDF(DraftExport::attributed(title, sections), *ziel);
        } else {
            DraftExport::write(title, sections, format, *ziel);
        }
    } catch (...) {
        setFehler(errorText(std::current_exception()));
        return;
    }
    melde(formatted(tr("Exported to %1."), ziel->filename().string()));
}

std::vector<KBDraftSection> DocumentDraftViewModel::exportAbschnitte() const {
    std::vector<KBDraftSection> out;
    std::string heading;
    int level = 2;
    std::vector<std::string> lines;
    auto abschliessen = [&] {
        const std::string body = drafttext::trimmed(drafttext::joined(lines, "\n"));
        if (!body.empty() || !heading.empty()) {
            KBDraftSection s;
            s.id = KnowledgeBaseStore::makeUUID();
            s.draftId = target_.draftId;
            s.order = static_cast<std::int64_t>(out.size());
            s.heading = heading;
            s.headingLevel = level;
            s.text = body;
            s.origin = DraftOrigin::erzeugt;
            s.state = DraftSectionState::fertig;
            s.modifiedAt = std::chrono::system_clock::now();
            out.push_back(std::move(s));
        }
        heading.clear();
        level = 2;
        lines.clear();
    };
    for (const auto line : drafttext::linesAtEveryBreak(text_)) {
        const std::string trimmed = drafttext::trimmedSpacesAndTabs(line);
        if (!trimmed.empty() && trimmed.front() == '#') {
            abschliessen();
            const auto first = trimmed.find_first_not_of('#');
            level = static_cast<int>(std::min<std::size_t>(first == std::string::npos ? trimmed.size() : first, 3));
            heading = first == std::string::npos
                          ? std::string()
                          : drafttext::trimmedSpacesAndTabs(std::string_view(trimmed).substr(first));
        } else {
            lines.emplace_back(line);
        }
    }
    abschliessen();
    return out;
}

// ---- Filing ----

std::string DocumentDraftViewModel::mediaType(DraftExport::Format format) {
    switch (format) {
        case DraftExport::Format::docx:
            return "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
        case DraftExport::Format::pdf: return "application/pdf";
        case DraftExport::Format::markdown: return "text/markdown";
    }
    return "application/octet-stream";
}

void DocumentDraftViewModel::ablegen(DraftExport::Format format) {
    if (!draft_ || legtAb_) return;
    legtAb_ = true;
    Q_EMIT changed();
    sichern(true);
    // The values the immediate save just wrote; the final record carries them.
    const Snapshot held = snapshot();
    std::string data;
    try {
        data = DraftExport::data(held.titel, exportAbschnitte(), format);
    } catch (...) {
        fehler_ = errorText(std::current_exception());
        legtAb_ = false;
        Q_EMIT changed();
        return;
    }
    const std::string extension = "." + DraftExport::fileExtension(format);
    const std::string filename = DraftExport::dateiname(held.titel) + extension;
    const std::string mime = mediaType(format);
    const std::string projectId = held.draft->projectId;
    auto filing = services_.filing;
    auto alive = alive_;
    ThreadPool::shared().post(
        [this, alive, filing, filename, mime, data = std::move(data), projectId, held, extension] {
            std::exception_ptr error;
            try {
                if (!filing) throw std::runtime_error("Filing is not available.");
                filing(filename, mime, data, projectId);
            } catch (...) {
                error = std::current_exception();
            }
            MainExecutor::shared().post([this, alive, error, held, extension] {
                if (!*alive) return;
                if (error) {
                    fehler_ = errorText(error);
                    legtAb_ = false;
                    Q_EMIT changed();
                    return;
                }
                KBDraft final = *held.draft;
                final.title = held.titel;
                final.task = held.eckdaten;
                final.kind = held.art;
                final.tone = held.ton;
                final.citeSources = held.zitieren;
                final.status = DraftStatus::endgueltig;
                drafts_.save(std::move(final));
                melde(formatted(tr("Filed in the document store as %1."), DraftExport::dateiname(titel_) + extension));
                legtAb_ = false;
                Q_EMIT changed();
            });
        });
}

void DocumentDraftViewModel::filingConfirmed(std::optional<DraftExport::Format> format) {
    setFragtVorAblage(false);
    if (format) ablegen(*format);
}

// ---- Notices ----

void DocumentDraftViewModel::melde(const std::string& nachricht) {
    hinweis_ = nachricht;
    Q_EMIT changed();
    auto alive = alive_;
    after(hintDuration, [this, alive, nachricht] {
        if (!*alive || hinweis_ != nachricht) return;
        hinweis_.reset();
        Q_EMIT changed();
    });
}

}  // namespace kelvane
