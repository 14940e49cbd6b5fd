/*
 * Puts proposals into the draft text and takes them out again. uebernehmen finds the passage in
 * the current text, swaps it and remembers under the turn's id what stood there; zuruecknehmen
 * uses that entry to restore it. Both note the outcome through erledige, which updates the turn in
 * the history, and a changed text is saved last, after changed(). The view-model functions at the
 * end prepare the change lines and wordings that the proposal view shows.
 */
#include "Kelvane/drafts/ui/DraftProposalReview.h"

#include "Kelvane/drafts/ui/DraftParts.h"

namespace kelvane {

using namespace draftparts;

namespace {

// Positions count UTF-16 units, as QString does, while the std::string holds UTF-8 bytes. In "für
// x" the x is at position 4 but at byte 5, so cutting the std::string directly would hit the wrong
// place.
std::string stueck(const std::string& text, std::int64_t location, std::int64_t length) {
    return QString::fromStdString(text).mid(location, length).toStdString();
}

std::string replaced(const std::string& text, std::int64_t location, std::int64_t length,
                     const std::string& replacement) {
    return QString::fromStdString(text).replace(location, length, QString::fromStdString(replacement)).toStdString();
}

}  // namespace

// Tries the recorded range first, then a search. If the passage occurs twice, the recorded range
// makes sure the marked one is replaced and not simply the first.
void DraftProposalReview::uebernehmen(const Zug& zug) {
    const auto* v = std::get_if<Zug::Vorschlag>(&zug.art);
    if (!v) return;
    std::optional<drafttext::Utf16Range> place;
    if (v->vorher.empty()) {
        // A new text was written for a blank draft; what was typed since is not replaced unseen.
        if (m_.hasNoText()) place = drafttext::Utf16Range{0, drafttext::utf16Length(m_.text_)};
    } else if (v->location >= 0 && v->length >= 0 && drafttext::utf16Length(m_.text_) >= v->location + v->length &&
               drafttext::canonicallyEqual(stueck(m_.text_, v->location, v->length), v->vorher)) {
        // The range was checked against the text's length before it was read. The comparison is by
        // canonical equivalence, so a composed and a decomposed "ü" still match.
        place = drafttext::Utf16Range{v->location, v->length};
    } else {
        // Edits elsewhere may have shifted the passage, so it is looked for by its wording.
        place = drafttext::firstOccurrence(m_.text_, v->vorher);
    }
    if (!place) {
        erledige(zug, Zug::Erledigt::verschoben);
        return;
    }
    // Has to run before the swap, because it reads the old passage from text_. It keeps what
    // really stood there, which may be encoded differently from vorher.
    m_.replacements_[zug.id] = Ersetzung{place->location, stueck(m_.text_, place->location, place->length)};
    m_.text_ = replaced(m_.text_, place->location, place->length, v->nachher);
    m_.markierung_.reset();
    m_.zeigtStellenmenue_ = false;
    erledige(zug, Zug::Erledigt::uebernommen);
    // Read before sichern, the call that can change the title.
    const std::string titelVorher = m_.titel_;
    Q_EMIT m_.changed();
    m_.sichern(false);
    // Saving names a draft still titled as made after its new text; undo gives that name back.
    if (const auto it = m_.replacements_.find(zug.id); it != m_.replacements_.end() && m_.titel_ != titelVorher) {
        it->second.titelVorher = titelVorher;
        it->second.titelNachher = m_.titel_;
    }
}

// Prefers the remembered place. If "old" at position 4 became "newer", the 5 units from 4 are
// compared with "newer" and exchanged for "old" when they match; otherwise the first occurrence of
// the new wording is used.
void DraftProposalReview::zuruecknehmen(const Zug& zug) {
    const auto* v = std::get_if<Zug::Vorschlag>(&zug.art);
    if (!v) return;
    std::string neu;
    if (v->vorher.empty()) {
        // A proposal written for a blank draft is undone only while the text is still exactly that
        // proposal. neu then stays empty and the draft is blank again; after any edit nothing
        // changes, not even the status.
        if (m_.text_ != v->nachher) return;
    } else if (auto remembered = m_.replacements_.find(zug.id);
               remembered != m_.replacements_.end() &&
               stueck(m_.text_, remembered->second.location, drafttext::utf16Length(v->nachher)) == v->nachher) {
        // Exactly what was replaced, where it was replaced.
        neu = replaced(m_.text_, remembered->second.location, drafttext::utf16Length(v->nachher),
                       remembered->second.replaced);
    } else if (auto place = drafttext::firstOccurrence(m_.text_, v->nachher)) {
        // Without a usable entry, the turn's own vorher is put back.
        neu = replaced(m_.text_, place->location, place->length, v->vorher);
    } else {
        erledige(zug, Zug::Erledigt::verschoben);
        return;
    }
    if (const auto remembered = m_.replacements_.find(zug.id); remembered != m_.replacements_.end()) {
        const auto& r = remembered->second;
        // Only a title the draft still carries from taking the proposal over; one typed since stays.
        if (r.titelVorher && m_.titel_ == r.titelNachher) m_.titel_ = *r.titelVorher;
        // Erased only now, since neu and the title were taken from it. A later takeover of the
        // same turn writes a new entry.
        m_.replacements_.erase(remembered);
    }
    m_.text_ = std::move(neu);
    m_.markierung_.reset();
    m_.zeigtStellenmenue_ = false;
    // No decision means open again, so the proposal can be applied or discarded once more.
    erledige(zug, std::nullopt);
    Q_EMIT m_.changed();
    m_.sichern(false);
}

// The turn passed in may be a copy, so the stored one is found by id and changed there. An unknown
// id or a turn that is not a proposal leaves without saving or signalling.
void DraftProposalReview::erledige(const Zug& zug, std::optional<Zug::Erledigt> erledigt) {
    const auto it = std::find_if(m_.verlauf_.begin(), m_.verlauf_.end(), [&](const Zug& z) { return z.id == zug.id; });
    if (it == m_.verlauf_.end()) return;
    auto* v = std::get_if<Zug::Vorschlag>(&it->art);
    if (!v) return;
    v->erledigt = erledigt;
    m_.sichere(*it);
    Q_EMIT m_.changed();
}

// The draft's text and the changes already taken over stay as they are.
void DraftProposalReview::clearHistory() {
    m_.verlauf_.clear();
    // Undo falls back to the search for turns that come back after reopening.
    m_.replacements_.clear();
    Q_EMIT m_.changed();
    m_.drafts_.clearTurns(m_.target_.draftId);
}

QString DraftProposalReview::laufend() const {
    if (m_.fortschritt_) return QString::fromStdString(*m_.fortschritt_);
    // A stream that has started but is still empty counts as searching.
    if (m_.stroemt_ && !m_.stroemt_->empty()) return tr("Writing …");
    return tr("Searching the document store …");
}

std::optional<QString> DraftProposalReview::templateLine() const {
    if (!m_.vorlage_ || !m_.text_.empty()) return std::nullopt;
    return tr("Template: %1").arg(QString::fromStdString(m_.vorlage_->name));
}

QString DraftProposalReview::emptyHint() const {
    if (m_.text_.empty()) return tr("Say what should be written. The model looks it up in this knowledge store.");
    return tr(
        "Select a passage and say what should be different – or leave everything unselected for the whole "
        "document.");
}

DocumentDraftViewModel::Change DocumentDraftViewModel::change(std::string_view vorher, std::string_view nachher) {
    Change out;
    if (vorher.empty()) {
        std::string shown = drafttext::prefix(nachher, newTextChars);
        // The prefix is shorter in bytes exactly when something was cut off, so a text that fits
        // gets no ellipsis.
        if (shown.size() < nachher.size()) shown += "…";
        out.zeilen = DraftDiff::lines("", shown);
    } else {
        out.zeilen = DraftDiff::condensed(vorher, nachher, 1);
    }
    if (out.zeilen.size() > maxChangeLines) {
        // Counted before the resize drops the lines: 25 lines against a limit of 20 would give 5
        // more.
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
    // The switch has no default, so compilers can warn when a new status lacks a text; this return
    // serves a value outside the enumerators.
    return {};
}

}  // namespace kelvane
