// The draft editor's whole state for one draft, and its rules: loading the draft, saving the
// text and the record after a pause or at once, the template's opening questions with their
// ready answers, the verdict on the writing model, export, copying, filing into the store and
// the short notices. The editor's panes read and write its fields; later panes add their own.
//
// QtCore only; lives on the main executor, like the draft store it works through. Database
// reads run on the thread pool and come back to the main executor; every wait (the save's
// pause, a notice's time) goes through the one `after` seam, which tests move by hand.
#pragma once

#include "Kelvane/ui/SavesAtQuit.h"
#include "Kelvane/drafts/DraftExport.h"
#include "Kelvane/targets/WindowTarget.h"
#include "KelvaneCore/answers/RAGEngine.h"
#include "KelvaneCore/drafts/DraftDiff.h"
#include "KelvaneCore/drafts/DraftEngine.h"
#include "KelvaneCore/store/KBDraftRecords.h"

#include <QList>
#include <QObject>
#include <QRectF>
#include <QString>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kelvane {

class DraftAttachment;
class DraftChecklistCheck;
class DraftExporting;
class DraftKeyFacts;
class DraftOpeningQuestions;
class DraftProposalReview;
class DraftWriting;
class DebugLog;
class DraftStore;
class Executor;
class KeyedTask;
class LogManager;
class SettingBinding;
class SettingsStore;

namespace platform {
class Clipboard;
}

class DocumentDraftViewModel final : public QObject {
    Q_OBJECT
public:
    //! One value for every editor.
    static constexpr const char* showSettingsKey = "draftShowSettings";
    static constexpr std::chrono::milliseconds sicherungDelay{700};
    //! How long a write the store refused waits before it is tried again.
    static constexpr std::chrono::milliseconds unsavedRetryDelay{5000};
    static constexpr std::chrono::milliseconds hintDuration{4000};
    //! How long the reading indicator stays after a dropped file was read.
    static constexpr std::chrono::milliseconds anhangPause{400};

    enum class Ansicht { markdown, vorschau };
    static const std::vector<Ansicht>& views();
    static QString titel(Ansicht ansicht);

    struct Markierung {
        std::string text;
        //! UTF-16 code units of the document text.
        std::int64_t location = 0;
        std::int64_t length = 0;
        QRectF rahmen;
        bool operator==(const Markierung&) const = default;
    };

    enum class Fokusziel { anweisung, frageantwort };

    //! The four fixed instructions for a marked passage; the raw value is the case name.
    enum class Schnellbefehl { verbessern, grammatik, laenger, kuerzer };
    static const std::vector<Schnellbefehl>& schnellbefehle();
    static std::string rawValue(Schnellbefehl befehl);
    //! None for any other text.
    static std::optional<Schnellbefehl> schnellbefehl(std::string_view rawValue);
    static QString titel(Schnellbefehl befehl);
    static QString anweisung(Schnellbefehl befehl);

    //! The file dropped last: its name and its whole text as read.
    struct Anhang {
        std::string name;
        std::string text;
        //! Its characters (user-perceived), counted once.
        std::size_t chars = 0;
        bool operator==(const Anhang&) const = default;
    };
    //! A dropped file's text, or none; blocks, runs off the main thread.
    using AttachmentReader = std::function<std::optional<std::string>(const std::filesystem::path& file)>;

    struct Zug {
        enum class Erledigt { uebernommen, verworfen, verschoben };
        struct Vorschlag {
            //! UTF-16 range of the passage when it was proposed.
            std::int64_t location = 0;
            std::int64_t length = 0;
            std::string vorher;
            std::string nachher;
            std::optional<Erledigt> erledigt;
            bool operator==(const Vorschlag&) const = default;
        };
        struct Frage {
            bool operator==(const Frage&) const = default;
        };
        struct Antwort {
            bool operator==(const Antwort&) const = default;
        };
        using Art = std::variant<Vorschlag, Frage, Antwort>;

        std::string id;
        Art art = Antwort{};
        std::string text;
        std::vector<std::string> quellen;
        bool operator==(const Zug&) const = default;

        //! The stored form, made now.
        KBDraftTurn gespeichert(const std::string& draftId, std::int64_t order) const;
        //! The way back; the stored draft id, order and creation time are not kept.
        static Zug aus(const KBDraftTurn& turn);
    };

    //! Files the data into a store; throws the import's error. Blocks; called off the main thread.
    using Filing = std::function<void(const std::string& filename, const std::string& mimeType, const std::string& data,
                                      const std::string& projectId)>;
    //! The save dialog; none when cancelled. Main thread.
    using TargetChoice =
        std::function<std::optional<std::filesystem::path>(const QString& nameFilter, const QString& proposedName)>;

    //! The answer engine's entry (RAGEngine::answer by default). Blocks; worker thread.
    using AnswerEngine =
        std::function<RAGEngine::Answer(const RAGEngine::AnswerRequest&, const RAGEngine::Environment&)>;

    //! Blocks; worker thread.
    using FactFinder = std::function<std::vector<DraftEngine::FactSuggestion>(
        const std::vector<KBDraftField>& felder, const std::string& projectId, const std::string& art)>;

    struct Services {
        //! Runs `step` on the main executor after the delay. Default: a single-shot timer.
        std::function<void(std::chrono::milliseconds, std::function<void()>)> after;
        //! Where database reads run. Default: the shared thread pool.
        Executor* leser = nullptr;
        //! Today for the date answers. Default: the system clock.
        std::function<Date()> now;
        //! The configured local model's id (the application's settings). Default: none.
        std::function<std::optional<std::string>()> localModelId;
        //! Without it filing fails with a sentence.
        Filing filing;
        //! Default: FileChooser's save dialog without a parent.
        TargetChoice targetChoice;
        //! "Choose a Model…". Default: nothing.
        std::function<void()> openSettings;
        //! Without it "Copy as Formatted Text" copies nothing and says so.
        platform::Clipboard* clipboard = nullptr;
        //! Reads a dropped file; without it no file gives text.
        AttachmentReader attachmentReader;
        //! Answers and document text from the store. Default: RAGEngine::answer.
        AnswerEngine answerEngine;
        //! Where the rewrite's second try is noted. Default: the shared debug log.
        DebugLog* debugLog = nullptr;
        //! Where a check's messages go. Default: the shared log.
        LogManager* log = nullptr;
        //! Values for the empty facts from the store. Default: DraftEngine::suggestFacts.
        FactFinder factFinder;
    };

    //! An answer of the store: its text without citation markers and its sources' names.
    struct Ergebnis {
        std::string text;
        std::vector<std::string> quellen;
        bool operator==(const Ergebnis&) const = default;
    };
    template <typename T>
    using Continuation = std::function<void(T)>;
    using Failure = std::function<void(std::exception_ptr)>;

    DocumentDraftViewModel(DraftStore& drafts, SettingsStore& settings, DocumentDraftTarget target, bool eingebettet,
                           Services services, QObject* parent = nullptr);
    ~DocumentDraftViewModel() override;

    const DocumentDraftTarget& target() const { return target_; }
    bool eingebettet() const { return eingebettet_; }
    DraftStore& drafts() const { return drafts_; }

    // ---- State ----

    const std::optional<KBDraft>& draft() const { return draft_; }
    const std::string& titelText() const { return titel_; }
    const std::string& eckdaten() const { return eckdaten_; }
    const std::string& text() const { return text_; }
    const std::string& art() const { return art_; }
    DraftTone ton() const { return ton_; }
    bool zitieren() const { return zitieren_; }
    Ansicht ansicht() const { return ansicht_; }
    const std::optional<KBDocTemplate>& vorlage() const { return vorlage_; }
    const std::vector<KBDraftField>& felder() const { return felder_; }
    bool fragtVorAblage() const { return fragtVorAblage_; }
    bool legtAb() const { return legtAb_; }
    bool schlaegtVor() const { return schlaegtVor_; }
    const std::map<std::string, std::string>& quellennamen() const { return quellennamen_; }
    const std::optional<std::string>& fortschritt() const { return fortschritt_; }
    const std::vector<KBChecklistResult>& befunde() const { return befunde_; }
    bool pruefungLaeuft() const { return pruefungLaeuft_; }
    const std::vector<KBTemplateField>& artVorschlaege() const { return artVorschlaege_; }
    const std::map<std::string, std::string>& alteWerte() const { return alteWerte_; }
    const std::optional<Markierung>& markierung() const { return markierung_; }
    bool zeigtStellenmenue() const { return zeigtStellenmenue_; }
    const std::string& stellenauftrag() const { return stellenauftrag_; }
    bool istGeladen() const { return istGeladen_; }
    //! The draft was looked for and is not in its store (deleted, or the store is gone): the
    //! editor shows that and saves nothing.
    bool draftGone() const { return draftGone_; }
    //! Nothing was put into the draft yet: no text, no key facts, no steps, the title it was
    //! made with.
    bool isUntouched() const;
    //! The draft's text is only white space: a request writes it a new text, and only then is
    //! such a text taken over whole.
    bool hasNoText() const;
    //! Deletes a draft the user left as it was made; nothing of it is saved afterwards.
    void discardUntouched();
    bool anhangLaeuft() const { return anhangLaeuft_; }
    bool anhangZiel() const { return anhangZiel_; }
    const std::optional<Fokusziel>& fokus() const { return fokus_; }
    const std::optional<Anhang>& anhang() const { return anhang_; }
    bool zeigeEinstellungen() const;
    const std::vector<KBTemplateField>& fragen() const { return fragen_; }
    const std::string& frageAntwort() const { return frageAntwort_; }
    const std::vector<std::string>& vorbelegungen() const { return vorbelegungen_; }
    const std::vector<Zug>& verlauf() const { return verlauf_; }
    const std::string& eingabe() const { return eingabe_; }
    bool laeuft() const { return laeuft_; }
    const std::optional<std::string>& stroemt() const { return stroemt_; }
    const std::optional<std::string>& fehler() const { return fehler_; }
    const std::optional<std::string>& hinweis() const { return hinweis_; }
    const DraftEngine::ModelSuitability& eignung() const { return eignung_; }
    bool fragtVorExport() const { return fragtVorExport_; }
    DraftExport::Format exportFormat() const { return exportFormat_; }
    //! The editor's line while a write of this draft the store refused is not stored since:
    //! what is not saved and why; none while everything is stored.
    std::optional<QString> unsavedLine() const;
    //! A delayed save waits for its pause.
    bool sicherungPending() const { return sicherungPending_; }
    //! The history page is shown: turns, a running request or open questions.
    bool zeigeVerlauf() const { return !verlauf_.empty() || laeuft_ || !fragen_.empty(); }

    // ---- Edits of the fields (the panes call these; saving is theirs to ask for) ----

    void setTitel(const std::string& titel);
    void setEckdaten(const std::string& eckdaten);
    void setText(const std::string& text);
    void setArt(const std::string& art);
    void setTon(DraftTone ton);
    void setZitieren(bool zitieren);
    void setAnsicht(Ansicht ansicht);
    void setFrageAntwort(const std::string& text);
    void setFokus(std::optional<Fokusziel> fokus);
    void setZeigeEinstellungen(bool visible);
    void toggleSettings() { setZeigeEinstellungen(!zeigeEinstellungen()); }
    void setFehler(std::optional<std::string> fehler);
    //! A model request of this editor runs (sending sets it).
    void setLaeuft(bool laeuft);
    void setFragtVorAblage(bool asks);
    //! Adds a turn to the history and stores it.
    void ergaenze(Zug zug);

    // ---- The document page ----

    //! The runs of characters that are neither white space nor a line break.
    static int woerter(std::string_view text);
    int woerter() const { return woerter(text_); }
    //! A selection of the text view: a passage marks it and opens the passage menu, a caret
    //! forgets the passage and closes the menu.
    void mark(const std::string& text, std::int64_t location, std::int64_t length, const QRectF& rahmen);
    //! A click elsewhere or Escape; the passage stays marked.
    void closeStellenmenue();
    //! Runs a quick command on the marked passage; without one only says so.
    void schnell(Schnellbefehl befehl);
    void setStellenauftrag(const std::string& auftrag);
    //! Sends the passage menu's instruction for the marked passage.
    void stelleBearbeiten();

    // ---- The input area ----

    void setEingabe(const std::string& eingabe);
    //! The instruction holds nothing but white space.
    bool eingabeLeer() const;
    QString inputHint() const;
    bool canAsk() const { return !laeuft_ && !eingabeLeer(); }
    bool canChange() const;
    //! Asks (true) or gives an instruction (false): the person's turn is stored at once,
    //! the answer, clarifying question or proposal follows as a turn when the model is done.
    void senden(bool fragen);
    //! Line breaks become blanks; past `limit` characters the first ones and "…".
    static std::string kurz(std::string_view text, std::size_t limit);

    // ---- The attachment ----

    //! Takes the first local file of a drop and reads it, naming the others in the error line;
    //! false (and nothing changes) when the drop holds none. Of several reads only the newest
    //! drop's applies.
    bool nimmAn(const QList<QUrl>& urls);
    void removeAttachment();
    void setAnhangZiel(bool ziel);

    // ---- The model's work (each step applied on the main executor, in order) ----

    //! Kind, tone, citing and the template's structure for the model.
    std::string stilzusatz() const;
    //! The guidance, to be followed word for word; empty without guidance.
    std::string vorgabenBlock() const;
    //! Questions and answers of the history; proposals are left out.
    std::vector<RAGEngine::HistoryTurn> verlaufFuerModell() const;
    //! One question to the answer engine with the editor's instructions; the text streams
    //! into `stroemt`.
    void frage(const std::string& text, bool alsDokument, Continuation<Ergebnis> ok, Failure fail);
    //! The passage rewritten by the draft engine; a far too long answer gets a stricter try.
    void umschreiben(const std::string& passage, const std::string& anweisung, Continuation<std::string> ok,
                     Failure fail);
    //! A new document written section by section along the template's or the model's outline.
    void langesDokument(const std::string& anweisung, std::optional<std::int64_t> gewuenscht,
                        Continuation<std::string> ok, Failure fail);

    // ---- The history page ----

    //! "Clear Conversation": the history is emptied at once, then the stored turns are deleted.
    void clearHistory();
    //! The running row: the progress, else "Writing …" once text streams, else the search.
    QString laufend() const;
    //! The empty history's template line; only with a template and an empty text.
    std::optional<QString> templateLine() const;
    //! The empty history's hint, by whether the text is empty.
    QString emptyHint() const;

    // ---- The suggestion review ----

    //! Rows of a change view; more are counted, not shown.
    static constexpr std::size_t maxChangeLines = 40;
    //! A new text shows this many characters of itself.
    static constexpr std::size_t newTextChars = 2000;
    struct Change {
        std::vector<DraftDiff::Line> zeilen;
        //! Lines left out after the shown ones.
        std::size_t more = 0;
        bool operator==(const Change&) const = default;
    };
    //! The lines a proposal's change view shows: a new text as added lines (cut short), else
    //! the changes with one line of context.
    static Change change(std::string_view vorher, std::string_view nachher);
    //! "… and 5 more lines".
    static QString moreLines(std::size_t more);
    //! "New text" for an empty passage, else "Proposal".
    static QString vorschlagTitle(std::string_view vorher);
    //! The warning of a replacement far longer than its short passage; none otherwise.
    static std::optional<QString> growthWarning(std::string_view vorher, std::string_view nachher);
    //! The source line's text: the names joined by " · ".
    static QString sourcesText(const std::vector<std::string>& quellen);
    //! The state row's sentence of a decided proposal.
    static QString erledigtText(Zug::Erledigt erledigt);

    //! Writes the proposal's text in place of its passage: at its range while the passage
    //! still stands there, else at its first occurrence; nowhere, it has moved for good.
    void uebernehmen(const Zug& zug);
    //! Puts back what taking over replaced, where it replaced it while the proposal's text
    //! still stands there; else (and after reopening) at the first occurrence of that text.
    void zuruecknehmen(const Zug& zug);
    //! Only the outcome of the proposal in the history changes; it is stored at once.
    void erledige(const Zug& zug, std::optional<Zug::Erledigt> erledigt);

    // ---- The settings column ----

    //! The usual kinds of document the Kind row offers, in menu order.
    static const std::vector<std::string>& artvorschlaege();
    //! The tones' display names in case order.
    static std::vector<std::string> toneNames();
    //! The kind, then the delayed save and the kind suggestions anew.
    void setzeArt(const std::string& art);
    //! The first tone whose display name is `name`, then the delayed save; any other text
    //! changes nothing.
    void chooseTon(const std::string& name);
    //! The Status section shows: a doubtful model, or results of a check.
    bool hatEtwasZuMelden() const;
    //! The Status section's notice and its symbol; none for a suitable model.
    struct Stand {
        QString text;
        std::string symbol;
    };
    std::optional<Stand> stand() const;

    // ---- Checklist checks ----

    //! The template's points; none without a template.
    std::vector<KBChecklistItem> checklistItems() const;
    //! Checks the text as it is now against the points and the basics, stores the results
    //! (a failed write is ignored) and shows them.
    void pruefeJetzt(const std::vector<KBChecklistItem>& punkte);
    //! Results that did not pass (failed or unknown).
    int beanstandet() const;
    //! The check area's header line.
    QString checkHeader() const;
    //! "Fix N point(s)" can be pressed.
    bool canFix() const;
    //! "Checked 14:05 – the text may have changed since." with the time of day only.
    static QString checkTime(Date checkedAt);
    //! Sends one instruction that names every flagged point.
    void behebeBeanstandetes();

    // ---- Key facts ----

    //! A pending offer to update a changed fact's old value where it stands in the text.
    struct Nachzug {
        std::string id;
        std::string feldname;
        //! Old and new value, trimmed.
        std::string alt;
        std::string neu;
        //! Where the old value stood when the offer was made.
        std::int64_t stellen = 0;
        bool operator==(const Nachzug&) const = default;
    };
    const std::optional<Nachzug>& nachziehen() const { return nachziehen_; }
    //! The offer's dialog was answered or dismissed.
    void discardNachzug();
    //! "Update N passage(s)": the dialog closes; unless a request runs, the places are searched
    //! again and each one's sentence, rewritten by the model, comes as an open proposal.
    void nachziehenStarten(const Nachzug& nachzug);
    //! The dialog's message and button.
    static QString nachzugText(const Nachzug& nachzug);
    static QString nachzugButton(const Nachzug& nachzug);
    //! Sets the offer when the fact's change from its last seen value needs one; a pending
    //! offer is replaced.
    void pruefeAufNachzug(const KBDraftField& feld);
    //! A fact changed in a row. Typing in a value is saved at once but checked only when that
    //! editing ends (`valueEditFinished`); every other change is checked and saved at once.
    void changeField(const KBDraftField& feld, bool typing = false);
    //! The value field's editing ended (Return, focus leaving it): the check against the value
    //! from before the editing.
    void valueEditFinished(const std::string& id);
    void setType(const std::string& id, KBFieldType typ);
    //! Keeps value and source; from now on the fact counts for the model.
    void confirm(const std::string& id);
    //! Empties the value, clears mark and source.
    void discardField(const std::string& id);
    //! Deletes the fact; it leaves the list once the store is done, whatever the store did.
    void removeField(const std::string& id);
    //! "Add field": a new empty text fact at the end, saved.
    void newField();
    //! The kind suggestion bar shows.
    bool showsArtBar() const { return felder_.empty() && !artVorschlaege_.empty(); }
    //! What the key facts and the trimmed guidance add to each prompt.
    int factTokens() const;
    //! The estimate's line; none up to 400 tokens.
    std::optional<QString> tokenZeile() const;
    //! "Suggest from the document store": values for the empty facts, each one marked as
    //! suggested with its source; nothing while a run is active.
    void vorschlagen();

    // ---- Loading and saving ----

    //! The loading sequence; once per editor (later calls do nothing).
    void laden();
    //! At once (the record write is queued right behind the text), or after the pause.
    void sichern(bool sofort);
    //! Stores the turn with its position in the history (or the count when not in it).
    void sichere(const Zug& zug);
    //! The follow-up check, the last seen value, then the write.
    void sichereFeld(const KBDraftField& feld);

    // ---- Opening questions and the model ----

    void starteFragen();
    //! Clears the answer field, puts the default answer in and fetches the ready answers;
    //! those are shown only while their question is still the current one.
    void ladeVorbelegungen();
    void beantworte(const std::string& antwort);
    void skipAllQuestions();
    //! The header's counter: "3 of 5".
    QString questionCounter() const;
    //! The answer field's placeholder.
    QString questionHint() const;
    void pruefeModell();
    //! The usual fields of the kind while the draft has no key facts; only the load for the
    //! current kind applies.
    void ladeArtVorschlaege();
    //! Makes key facts of the fields, appended; their names leave the suggestions.
    void uebernimm(const std::vector<KBTemplateField>& felder);
    //! "No thanks": the suggestions go until the next load.
    void noKindSuggestions();
    void showSettings();
    //! The model bar's sentence.
    static QString grundtext(const std::string& reason, std::optional<std::int64_t> tokens);

    // ---- Header, export and filing ----

    //! "Check document" is enabled: the text holds more than white space.
    bool kannPruefen() const;
    QString checkHelp() const;
    void copyToClipboard();
    void frageDannExportiere(DraftExport::Format format);
    //! "Export anyway" (true) or "Cancel".
    void exportConfirmed(bool exportieren);
    void exportieren(DraftExport::Format format);
    //! The text cut into sections at every "#" line.
    std::vector<KBDraftSection> exportAbschnitte() const;
    //! The save dialog's name without extension.
    std::string dateiname() const { return DraftExport::dateiname(titel_); }
    void ablegen(DraftExport::Format format);
    //! A button of the filing dialog: a format files, none cancels; either closes it.
    void filingConfirmed(std::optional<DraftExport::Format> format);
    void melde(const std::string& nachricht);
    static std::string mediaType(DraftExport::Format format);

    //! The date answers for a day: that day and the last day of its month, medium style.
    static std::vector<std::string> dateSuggestions(Date today);
    //! The digits of `value` read as one decimal, plus one; none for 0, no digits or overflow.
    static std::optional<std::string> successor(const std::string& value);

Q_SIGNALS:
    //! Any field changed.
    void changed();

private:
    // The parts the editor's work is split into; each works on the state below.
    friend class DraftAttachment;
    friend class DraftChecklistCheck;
    friend class DraftExporting;
    friend class DraftKeyFacts;
    friend class DraftOpeningQuestions;
    friend class DraftProposalReview;
    friend class DraftWriting;

    struct Snapshot {
        std::string text, titel, eckdaten, art;
        DraftTone ton = DraftTone::sachlich;
        bool zitieren = false;
        std::optional<KBDraft> draft;
    };
    Snapshot snapshot() const;
    void write(const Snapshot& s);
    void titelAusText();
    //! Title and text as they are now, as the one section a rewrite works in.
    KBDraftSection sectionNow() const;
    static bool gleich(const KBDraft& draft, const Snapshot& s);
    //! The snapshot's record fields written into `draft`.
    static void copyInto(const Snapshot& s, KBDraft& draft);
    template <typename Work, typename Apply>
    void lies(Work work, Apply apply);
    void after(std::chrono::milliseconds delay, std::function<void()> step);
    Date now() const;
    Executor& leser() const;

    void ladenDraft();
    void loadFields();
    void loadFindings();
    void ladenText();
    void loadHistory();
    void finishLoading();
    void exportFehler(const std::exception_ptr& error);
    //! `work` on the reader pool, its value or error back on the main executor.
    template <typename T>
    void inBackground(std::function<T()> work, Continuation<T> ok, Failure fail);

    DraftStore& drafts_;
    SettingsStore& settings_;
    DocumentDraftTarget target_;
    bool eingebettet_;
    Services services_;
    std::unique_ptr<DraftKeyFacts> keyFacts_;
    std::unique_ptr<DraftOpeningQuestions> questions_;
    std::unique_ptr<DraftChecklistCheck> check_;
    std::unique_ptr<DraftWriting> writing_;
    std::unique_ptr<DraftProposalReview> review_;
    std::unique_ptr<DraftAttachment> attachment_;
    std::unique_ptr<DraftExporting> exporting_;
    //! False once the view-model is gone; posted steps check it.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    //! Tells this editor's own stored texts from another editor's; never 0.
    static std::uint64_t newWriterId();
    const std::uint64_t writerId_ = newWriterId();
    std::unique_ptr<SettingBinding> zeigeEinstellungen_;
    std::unique_ptr<KeyedTask> vorbelegungenTask_;
    std::unique_ptr<KeyedTask> anhangTask_;
    std::unique_ptr<KeyedTask> artTask_;
    //! The newest drop; an older one's result is void.
    std::uint64_t attachmentRun_ = 0;
    bool loading_ = false;
    //! On every new list of the store's drafts: a draft deleted elsewhere ends this editor.
    void checkStillListed(const std::string& projectId);
    //! The record as another editor of this draft saved it.
    void adoptListedRecord(const KBDraft& listed);
    //! A text another editor of this draft stored.
    void adoptStoredText(const std::string& draftId, const std::string& text, std::uint64_t writer);
    void becomeGone();
    //! Tries the refused writes again after a while (once at a time) while there are any.
    void retryLater();
    //! Writes again the facts and steps of the draft the store refused.
    void retryItems();
    bool recordUnsaved() const;
    bool retryWaiting_ = false;

    std::optional<KBDraft> draft_;
    std::string titel_;
    std::string eckdaten_;
    std::string text_;
    //! The text the title last came from (or the text as loaded).
    std::string titleSource_;
    std::string art_;
    DraftTone ton_ = DraftTone::sachlich;
    bool zitieren_ = false;
    Ansicht ansicht_ = Ansicht::markdown;
    std::optional<KBDocTemplate> vorlage_;
    std::vector<KBDraftField> felder_;
    bool fragtVorAblage_ = false;
    bool legtAb_ = false;
    bool schlaegtVor_ = false;
    std::map<std::string, std::string> quellennamen_;
    std::optional<std::string> fortschritt_;
    std::vector<KBChecklistResult> befunde_;
    bool pruefungLaeuft_ = false;
    std::vector<KBTemplateField> artVorschlaege_;
    std::map<std::string, std::string> alteWerte_;
    std::optional<Nachzug> nachziehen_;
    std::optional<Markierung> markierung_;
    bool zeigtStellenmenue_ = false;
    std::string stellenauftrag_;
    bool istGeladen_ = false;
    bool draftGone_ = false;
    bool anhangLaeuft_ = false;
    bool anhangZiel_ = false;
    std::optional<Fokusziel> fokus_;
    std::optional<Anhang> anhang_;
    std::vector<KBTemplateField> fragen_;
    std::string frageAntwort_;
    std::vector<std::string> vorbelegungen_;
    std::vector<Zug> verlauf_;
    std::string eingabe_;
    bool laeuft_ = false;
    std::optional<std::string> stroemt_;
    std::optional<std::string> fehler_;
    std::optional<std::string> hinweis_;
    DraftEngine::ModelSuitability eignung_;
    bool fragtVorExport_ = false;
    DraftExport::Format exportFormat_ = DraftExport::Format::docx;
    //! The text "Export anyway" was answered for: the same text is not asked about again.
    std::optional<std::string> exportConfirmedFor_;
    //! Which delayed save is pending; a newer call makes older ones void.
    std::uint64_t sicherung_ = 0;
    bool sicherungPending_ = false;
    //! What taking over replaced, by turn id: where the proposal's text was written and the
    //! text it replaced. Held by the editor only.
    struct Ersetzung {
        std::int64_t location = 0;
        std::string replaced;
        //! The title before, when taking the proposal over named the draft from its text.
        std::optional<std::string> titelVorher = std::nullopt;
        std::string titelNachher = {};
    };
    std::map<std::string, Ersetzung> replacements_;
    //! Ready-answer requests, one key per question shown.
    std::uint64_t questionRun_ = 0;
    //! The save in its pause is written at the quit, as at closing.
    SavesAtQuit atQuit_{[this] {
        if (sicherungPending_) sichern(true);
    }};
};

}  // namespace kelvane
