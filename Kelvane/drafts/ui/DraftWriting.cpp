/*
 * Turns what the user typed into a model call and the reply into a new turn of the conversation.
 * senden records the instruction and marks a run as active; ausfuehren picks the route: a
 * question, a rewrite of the marked passage or of the whole text, or a new document. The routes
 * hand their outcome to fertig, which ends the run. Model work goes through the view-model's
 * inBackground with one continuation for success and one for failure, and all lasting state sits
 * in the view-model. A long document is a chain of calls, one per section, sharing a LongRun.
 */
#include "Kelvane/drafts/ui/DraftWriting.h"

#include "Kelvane/drafts/ui/DraftParts.h"
#include "KelvaneCore/services/ModelReply.h"
#include "KelvaneCore/services/TextEnds.h"

namespace kelvane {

using namespace draftparts;

namespace {

// Ranges in the draft count UTF-16 units while the strings here are UTF-8, so their byte size
// would place a range too far along: "für" has 4 bytes but 3 units.
std::int64_t utf16Size(const std::string& text) {
    return QString::fromStdString(text).size();
}

// The range is in UTF-16 units and covers the words in `vorher`; 0, 0 and an empty `vorher` stand
// for a document that has no text yet. The callers here get `nachher` from offerable, so a reply
// becomes a proposal only after that check.
DocumentDraftViewModel::Zug proposalZug(const std::string& auftrag, std::int64_t location, std::int64_t length,
                                        std::string vorher, const JudgedValue& nachher,
                                        std::vector<std::string> quellen = {}) {
    DocumentDraftViewModel::Zug zug;
    zug.id = newId();
    zug.text = auftrag;
    zug.quellen = std::move(quellen);
    DocumentDraftViewModel::Zug::Vorschlag v;
    v.location = location;
    v.length = length;
    v.vorher = std::move(vorher);
    v.nachher = nachher.text();
    zug.art = std::move(v);
    return zug;
}

// The marked passage without the white space and line breaks at its ends. The model rewrites
// its words only: a proposal over the whole marking (a triple click takes the paragraph's line
// breaks along) would glue the next paragraph onto the new words.
DocumentDraftViewModel::Markierung wordsOf(DocumentDraftViewModel::Markierung place) {
    const std::string words = trimmedWhiteSpace(place.text);
    // A marking of nothing but white space stays as it is, and so does one with nothing to trim.
    // Comparing sizes is enough, because trimming can only shorten the text.
    if (words.empty() || words.size() == place.text.size()) return place;
    // What precedes the match is the trimmed white space. "\n Hallo \n" at location 10 with length
    // 9 has a lead of 2 and becomes "Hallo" at location 12 with length 5. The lead is cut from the
    // old text, so place.text may only be replaced afterwards.
    const std::size_t lead = place.text.find(words);
    place.location += utf16Size(place.text.substr(0, lead));
    place.length = utf16Size(words);
    place.text = words;
    return place;
}

// Also used when the model asks back instead of writing. Such a turn is later sent to the model as
// history, which a proposal is not.
DocumentDraftViewModel::Zug antwortZug(std::string text, std::vector<std::string> quellen = {}) {
    DocumentDraftViewModel::Zug zug;
    zug.id = newId();
    zug.art = DocumentDraftViewModel::Zug::Antwort{};
    zug.text = std::move(text);
    zug.quellen = std::move(quellen);
    return zug;
}

}  // namespace

// The state of one run by sections. It is shared because the reply to a section arrives after
// writeSection has returned, and the continuations keep it alive until then.
struct DraftWriting::LongRun {
    std::string anweisung;
    // Empty when neither the assignment nor the guidance names a number of words; the section
    // prompts then give no length.
    std::optional<std::int64_t> gewuenscht;
    std::vector<Langschrift::Abschnitt> abschnitte;
    // The whole structure as text, repeated in the prompt of each section so that the model knows
    // what the others cover.
    std::string outline;
    Langschrift::Written written;
    // Counts the sections already dealt with, blank ones included, so it can be larger than the
    // number of entries in `written`.
    std::size_t nextIndex = 0;
    Continuation<std::string> ok;
    Failure fail;
};

// Does nothing while a run is active or the input is empty, so two runs never write to the same
// streaming text and progress.
void DraftWriting::senden(bool fragen) {
    if (m_.laeuft_ || m_.eingabeLeer()) return;
    const std::string auftrag = trimmedWhiteSpace(m_.eingabe_);
    m_.eingabe_.clear();
    m_.fehler_.reset();
    Zug zug;
    zug.id = newId();
    zug.art = Zug::Frage{};
    zug.text = auftrag;
    m_.verlauf_.push_back(zug);
    m_.sichere(zug);
    // Set before ausfuehren because fertig clears it: set afterwards, a run that failed at once
    // would leave the editor busy for good.
    m_.laeuft_ = true;
    m_.stroemt_.reset();
    Q_EMIT m_.changed();
    ausfuehren(fragen, auftrag);
}

// The order of the cases decides. A question comes first, even with a marking; a marking goes
// before the whole text; only a document without text is written from scratch.
void DraftWriting::ausfuehren(bool fragen, const std::string& auftrag) {
    auto fail = [this](std::exception_ptr fehler) { fertig(std::nullopt, fehler); };
    if (fragen) {
        // A question leads to an answer turn and leaves the draft's text alone, so the reply needs
        // no range and no check by offerable.
        frage(
            auftrag, false, [this](Ergebnis e) { fertig(antwortZug(std::move(e.text), std::move(e.quellen)), {}); },
            fail);
        return;
    }
    if (m_.markierung_) {
        // Taken by value when the run starts: the user may mark something else while the model
        // works, and the proposal must still name the passage that was sent.
        const Markierung place = wordsOf(*m_.markierung_);
        umschreiben(
            place.text, auftrag,
            [this, place, auftrag](std::string neu) {
                std::exception_ptr failure;
                // The check sees the passage and the instruction beside the reply. Without a
                // result, `failure` carries the error that fertig shows.
                if (const auto text = offerable(neu, place.text + "\n" + auftrag, failure))
                    fertig(proposalZug(auftrag, place.location, place.length, place.text, *text), {});
                else
                    fertig(std::nullopt, failure);
            },
            fail);
        return;
    }
    if (!m_.hasNoText()) {
        const std::string ganz = m_.text_;
        umschreiben(
            ganz, auftrag,
            [this, ganz, auftrag](std::string neu) {
                // Looked for before the reply is offered, since a question back from the model
                // would otherwise be proposed as a replacement for the entire document.
                if (auto askback = DraftEngine::Askback::question(neu)) {
                    fertig(antwortZug(std::move(*askback)), {});
                    return;
                }
                std::exception_ptr failure;
                if (const auto text = offerable(neu, ganz + "\n" + auftrag, failure))
                    fertig(proposalZug(auftrag, 0, utf16Size(ganz), ganz, *text), {});
                else
                    fertig(std::nullopt, failure);
            },
            fail);
        return;
    }
    // A word count in the assignment wins; the guidance is searched only when the assignment has
    // none.
    std::optional<std::int64_t> gewuenscht = Langschrift::gewuenschteWoerter(auftrag);
    if (!gewuenscht) gewuenscht = Langschrift::gewuenschteWoerter(vorgabenBlock());
    const std::size_t abschnitte = Langschrift::abschnitte(m_.vorlage_ ? m_.vorlage_->structure : std::string()).size();
    // Either condition is enough. A template with three sections takes the long route without any
    // word count; without a template, a wish of exactly woerterJeAufruf still fits one call and
    // only a larger one is split.
    if (abschnitte > 1 || (gewuenscht && *gewuenscht > Langschrift::woerterJeAufruf)) {
        langesDokument(
            auftrag, gewuenscht,
            [this, auftrag](std::string dokument) {
                std::exception_ptr failure;
                if (const auto text = offerable(dokument, auftrag, failure))
                    fertig(proposalZug(auftrag, 0, 0, {}, *text), {});
                else
                    fertig(std::nullopt, failure);
            },
            fail);
        return;
    }
    // Only this route attaches sources to a proposal; the run by sections keeps the texts alone.
    frage(
        auftrag, true,
        [this, auftrag](Ergebnis e) {
            if (auto askback = DraftEngine::Askback::question(e.text)) {
                fertig(antwortZug(std::move(*askback)), {});
                return;
            }
            std::exception_ptr failure;
            if (const auto text = offerable(e.text, auftrag, failure))
                fertig(proposalZug(auftrag, 0, 0, {}, *text, std::move(e.quellen)), {});
            else
                fertig(std::nullopt, failure);
        },
        fail);
}

// The common end of a run. An error takes precedence over a turn, and the running flag falls in
// both cases before `changed` is emitted, so listeners see the finished state.
void DraftWriting::fertig(std::optional<Zug> zug, std::exception_ptr fehler) {
    if (fehler) {
        // A long run can fail between two sections with its progress line still set; the failure
        // paths rely on this reset.
        m_.fortschritt_.reset();
        m_.fehler_ = errorText(fehler);
    } else if (zug) {
        m_.ergaenze(std::move(*zug));
    }
    m_.laeuft_ = false;
    // The finished turn takes the place of the streamed preview, which would otherwise stay beside
    // it.
    m_.stroemt_.reset();
    Q_EMIT m_.changed();
}

void DraftWriting::setFortschritt(std::optional<std::string> fortschritt) {
    if (fortschritt == m_.fortschritt_) return;
    m_.fortschritt_ = std::move(fortschritt);
    Q_EMIT m_.changed();
}

// The sentences on tone and sources are always present, so the result is never empty; the kind of
// document and the structure join only when they are set.
std::string DraftWriting::stilzusatz() const {
    std::vector<std::string> saetze;
    if (const std::string kind = trimmedWhiteSpace(m_.art_); !kind.empty())
        saetze.push_back(formatted(tr("This is a %1."), kind));
    saetze.push_back(formatted(tr("Tone: %1."), DraftWording::tonAnweisung(m_.ton_)));
    saetze.push_back(m_.zitieren_
                         ? tr("Name the source document in the text where a statement comes from one.").toStdString()
                         : tr("Do not name sources in the text.").toStdString());
    std::string note = drafttext::joined(saetze, " ");
    if (m_.vorlage_)
        if (auto structureText = m_.vorlage_->structureInstruction())
            note += "\n" + tr("Structure to follow:").toStdString() + "\n" + *structureText;
    return note;
}

// Blank guidance gives an empty string without the heading line, which lets callers drop the
// block.
std::string DraftWriting::vorgabenBlock() const {
    const std::string guidance = trimmedWhiteSpace(m_.eckdaten_);
    if (guidance.empty()) return {};
    return tr("Additional guidance for this document – follow it word for word:").toStdString() + "\n" + guidance;
}

std::vector<RAGEngine::HistoryTurn> DraftWriting::verlaufFuerModell() const {
    std::vector<RAGEngine::HistoryTurn> turns;
    for (const Zug& zug : m_.verlauf_) {
        // Proposals are left out, while the instruction that led to one stays in as a user turn.
        if (std::holds_alternative<Zug::Vorschlag>(zug.art)) continue;
        RAGEngine::HistoryTurn turn;
        turn.role = std::holds_alternative<Zug::Frage>(zug.art) ? ChatRole::user : ChatRole::assistant;
        turn.text = zug.text;
        turns.push_back(std::move(turn));
    }
    return turns;
}

// Collects the rules for the model in a fixed order: style, binding details, guidance and, for a
// document, the demand to write only the text. Blank parts leave no gap.
void DraftWriting::frage(const std::string& text, bool alsDokument, Continuation<Ergebnis> ok, Failure fail) {
    std::string extra;
    if (const std::string style = stilzusatz(); !style.empty()) extra += style + "\n\n";
    if (const std::string facts = DraftFacts::promptBlock(m_.felder_); !facts.empty())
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
    request.projectId = m_.target_.projectId;
    request.history = verlaufFuerModell();
    if (m_.anhang_) {
        request.attachmentName = m_.anhang_->name;
        request.attachmentText = m_.anhang_->text;
    }
    if (!extra.empty()) request.extraInstructions = extra;
    request.writing = alsDokument;
    // A token can arrive after the view-model is gone. The flag is shared and copied, so it can be
    // read before `this` is touched.
    auto alive = m_.alive_;
    request.onToken = [this, alive](const std::string& stueck) {
        MainExecutor::shared().post([this, alive, stueck] {
            if (!*alive) return;
            // A run by sections does not reset this in between, so the preview grows from one
            // section to the next.
            m_.stroemt_ = m_.stroemt_.value_or(std::string()) + stueck;
            Q_EMIT m_.changed();
        });
    };
    AnswerEngine engine = m_.services_.answerEngine ? m_.services_.answerEngine : AnswerEngine(RAGEngine::answer);
    // The background task holds references to the store and the settings, so both must outlive it.
    KnowledgeBaseStore& store = m_.drafts_.store();
    SettingsStore& settings = m_.settings_;
    m_.inBackground<Ergebnis>(
        [request = std::move(request), engine, &store, &settings] {
            const RAGEngine::Answer answer = engine(request, RAGEngine::Environment{store, settings});
            // A reply cut at its length limit, in a loop or by the model's filter is only the start
            // of one: applied, it would stand for the whole document or answer.
            ModelReply::requireWhole(answer.trace ? answer.trace->model.stopReason : std::nullopt);
            Ergebnis e;
            e.text = DraftWording::ohneZitate(answer.text);
            for (const RAGSource& source : answer.sources) e.quellen.push_back(source.document);
            // unique removes only neighbouring duplicates, hence the sort: b, a, b becomes a, b.
            // The order in which the engine listed its sources is lost.
            std::sort(e.quellen.begin(), e.quellen.end());
            e.quellen.erase(std::unique(e.quellen.begin(), e.quellen.end()), e.quellen.end());
            return e;
        },
        std::move(ok), std::move(fail));
}

// Asks once and accepts the reply unless it has grown far beyond the passage. In that case a
// second, stricter request runs and the shorter of the two replies wins.
void DraftWriting::umschreiben(const std::string& passage, const std::string& anweisung, Continuation<std::string> ok,
                               Failure fail) {
    const KBDraftSection abschnitt = m_.sectionNow();

    std::vector<std::string> teile{stilzusatz(), vorgabenBlock()};
    // Only the start of the attachment goes in, limited to 12000, whereas frage hands it to the
    // engine whole.
    if (m_.anhang_)
        teile.push_back(formatted(tr("Content of the attached file “%1”:"), m_.anhang_->name) + "\n" +
                        drafttext::prefix(m_.anhang_->text, 12000));
    // Removed before joining, as an empty part would leave a blank line in the instruction.
    std::erase_if(teile, [](const std::string& teil) { return teil.empty(); });
    const std::string extra = drafttext::joined(teile, "\n");
    const std::string full = extra.empty() ? anweisung : anweisung + "\n" + extra;
    // The quote is limited to 300 and only points at the passage; rewriteNow still receives all of
    // it.
    const std::string strict =
        full + "\n\n" +
        formatted(tr("IMPORTANT: Replace ONLY this passage, nothing around it: “%1”. Your answer replaces exactly "
                     "these words – about the same length, no salutation, no closing, no further paragraphs."),
                  drafttext::prefix(passage, 300));
    // Read once for both tries, so a change of details, model or language in between cannot make
    // their replies incomparable.
    const std::string facts = DraftFacts::promptBlock(m_.felder_);
    const std::optional<std::string> modell = m_.services_.localModelId ? m_.services_.localModelId() : std::nullopt;
    const AppLanguage sprache = AppLanguage::current();

    // One run: the hooks may ask a running model server, so they are read off the GUI thread too.
    auto lauf = [abschnitt, passage, facts, modell, sprache](std::string anweisung) {
        // The task owns copies of all it needs and does not touch the view-model, which the user
        // may be changing meanwhile.
        return [abschnitt, passage, facts, modell, sprache, anweisung = std::move(anweisung)] {
            return rewriteNow(abschnitt, passage, anweisung, facts, modell, sprache);
        };
    };
    DebugLog* log = m_.services_.debugLog;
    m_.inBackground<std::string>(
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
            m_.inBackground<std::string>(
                lauf(strict),
                [ok, first](std::string secondTry) {
                    // With 900 for the first reply and 400 for the second, the second is taken; at
                    // equal length the first stays. The winner is not measured against the passage
                    // again.
                    ok(drafttext::length(secondTry) < drafttext::length(first) ? std::move(secondTry) : first);
                },
                // A failing second try leaves the first answer.
                [ok, first](std::exception_ptr) { ok(first); });
        },
        fail);
}

// Takes the sections from the template when it has at least two, and otherwise asks for an outline
// first. Either way writeSection then does the writing.
void DraftWriting::langesDokument(const std::string& anweisung, std::optional<std::int64_t> gewuenscht,
                                  Continuation<std::string> ok, Failure fail) {
    auto lauf = std::make_shared<LongRun>();
    lauf->anweisung = anweisung;
    lauf->gewuenscht = gewuenscht;
    lauf->ok = std::move(ok);
    lauf->fail = std::move(fail);
    const std::string structureText = trimmedWhiteSpace(m_.vorlage_ ? m_.vorlage_->structure : std::string());
    lauf->abschnitte = Langschrift::abschnitte(structureText);
    if (lauf->abschnitte.size() > 1) {
        lauf->outline = structureText;
        writeSection(lauf);
        return;
    }
    setFortschritt(tr("Building the outline …").toStdString());
    const std::string umfang =
        gewuenscht ? tr("about %1 words").arg(static_cast<qlonglong>(*gewuenscht)).toStdString() : std::string();
    // This callback does not pass through inBackground, so it checks for itself that the
    // view-model still exists; lauf's continuations would otherwise reach into a destroyed object.
    auto alive = m_.alive_;
    m_.drafts_.suggestStructure(m_.titel_, m_.art_, m_.ton_, anweisung, "", umfang,
                                [this, alive, lauf](std::optional<std::string> vorschlag, std::exception_ptr fehler) {
                                    if (!*alive) return;
                                    if (fehler) {
                                        lauf->fail(fehler);
                                        return;
                                    }
                                    const std::string text = vorschlag.value_or(std::string());
                                    lauf->abschnitte = Langschrift::abschnitte(text);
                                    // A missing suggestion counts as empty text and fails here
                                    // too, as does an outline with a single section.
                                    if (lauf->abschnitte.size() < 2) {
                                        lauf->fail(std::make_exception_ptr(DraftEngine::DraftError::emptyAnswer()));
                                        return;
                                    }
                                    lauf->outline = text;
                                    writeSection(lauf);
                                });
}

// Writes the section at nextIndex and calls itself again from the reply. The sections therefore
// run strictly one after another, which lets each prompt include a digest of the earlier ones.
void DraftWriting::writeSection(std::shared_ptr<LongRun> lauf) {
    const std::size_t n = lauf->abschnitte.size();
    if (lauf->nextIndex >= n) {
        setFortschritt(std::nullopt);
        // Blank replies are skipped along the way, so a run can reach the end with nothing to
        // offer; that counts as a failure.
        if (lauf->written.empty()) {
            lauf->fail(std::make_exception_ptr(DraftEngine::DraftError::emptyAnswer()));
            return;
        }
        lauf->ok(Langschrift::zusammenbauen(lauf->written));
        return;
    }
    const Langschrift::Abschnitt& abschnitt = lauf->abschnitte[lauf->nextIndex];
    const auto i = static_cast<qlonglong>(lauf->nextIndex + 1);
    // The heading is filled in last: chained arg calls replace the lowest marker left, so a "%2"
    // inside a heading would otherwise swallow the section count.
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
            // A blank section is left out; a refused one or a placeholder fails the whole run, so
            // that no apology is offered as the document's text.
            if (std::string text = trimmedWhiteSpace(e.text); !text.empty()) {
                std::exception_ptr failure;
                // The heading goes into the check together with the assignment, since the
                // section's prompt was built from both.
                const auto kept = offerable(text, lauf->anweisung + "\n" + ueberschrift, failure);
                if (!kept) {
                    setFortschritt(std::nullopt);
                    lauf->fail(failure);
                    return;
                }
                lauf->written.emplace_back(ueberschrift, kept->text());
            }
            // Advances after a blank section as well; otherwise the same section would be
            // requested forever.
            ++lauf->nextIndex;
            writeSection(lauf);
        },
        [lauf](std::exception_ptr fehler) { lauf->fail(fehler); });
}

}  // namespace kelvane
