/*
 * Walks a template's unanswered questions as a queue in fragen_, with the question shown at its
 * front. starteFragen fills the queue, beantworte writes an answer into the field of the same name
 * and drops the front, and both end in ladeVorbelegungen, which prepares the ready answers for the
 * next question. Date answers are worked out at once, while the previously used value comes from
 * the store through vorbelegungenTask_. The state lives in the view-model, whose changed() signal
 * tells the view to read it again.
 */
#include "Kelvane/drafts/ui/DraftOpeningQuestions.h"

#include "Kelvane/drafts/ui/DraftParts.h"
#include "KelvaneCore/services/TextEnds.h"

namespace kelvane {

using namespace draftparts;

void DraftOpeningQuestions::starteFragen() {
    m_.fragen_.clear();
    if (m_.vorlage_) {
        for (const auto& frage : m_.vorlage_->questions()) {
            const auto feld = std::find_if(m_.felder_.begin(), m_.felder_.end(),
                                           [&](const KBDraftField& f) { return f.name == frage.name; });
            // A question without a matching field is asked too, and a value of nothing but white
            // space counts as unanswered.
            if (feld == m_.felder_.end() || trimmedWhiteSpace(feld->value).empty()) m_.fragen_.push_back(frage);
        }
    }
    ladeVorbelegungen();
}

void DraftOpeningQuestions::ladeVorbelegungen() {
    m_.frageAntwort_.clear();
    m_.vorbelegungen_.clear();
    if (m_.fragen_.empty()) {
        m_.vorbelegungenTask_->cancel();
        Q_EMIT m_.changed();
        return;
    }
    // A copy, because its name is still read after changed() is emitted, and a slot run by that
    // signal may alter fragen_.
    const KBTemplateField frage = m_.fragen_.front();
    if (frage.defaultAnswer) {
        const auto vorgabe = trimmedWhiteSpace(*frage.defaultAnswer);
        if (!vorgabe.empty()) m_.frageAntwort_ = vorgabe;
    }
    // The type of the draft's own field wins over the one in the template's question.
    KBFieldType typ = frage.type;
    for (const auto& f : m_.felder_)
        if (f.name == frage.name) {
            typ = f.type;
            break;
        }
    std::vector<std::string> daten;
    if (typ == KBFieldType::date) daten = m_.dateSuggestions(m_.now());
    // Emitted before the lookup starts, so the question appears without waiting for the store; the
    // ready answers follow with a second signal.
    Q_EMIT m_.changed();

    // Keyed by the question shown: an answer given meanwhile makes this result void.
    KnowledgeBaseStore* store = &m_.drafts_.store();
    const std::string name = frage.name;
    const std::string projectId = m_.target_.projectId;
    m_.vorbelegungenTask_->run(
        std::to_string(++m_.questionRun_),
        [store, name, projectId]() -> std::optional<std::string> {
            // A failed lookup counts as no previous value, so the dates are still offered.
            try {
                return store->lastDraftFieldValue(name, projectId);
            } catch (...) {
                return std::nullopt;
            }
        },
        [this, daten, typ](std::optional<std::string> previous) {
            // Order matters: dates come first, then the previous value, then its successor, and
            // the first of two equal entries is the one kept. A previous "41" in a number field
            // gives "41", "42".
            std::vector<std::string> kandidaten = daten;
            if (previous && !previous->empty()) {
                kandidaten.push_back(*previous);
                if (typ == KBFieldType::number)
                    if (auto next = m_.successor(*previous)) kandidaten.push_back(*next);
            }
            std::vector<std::string> withoutRepeats;
            for (auto& k : kandidaten)
                if (std::find(withoutRepeats.begin(), withoutRepeats.end(), k) == withoutRepeats.end())
                    withoutRepeats.push_back(std::move(k));
            if (withoutRepeats.size() > 4) withoutRepeats.resize(4);
            m_.vorbelegungen_ = std::move(withoutRepeats);
            Q_EMIT m_.changed();
        });
}

// A blank answer skips the question: the field keeps its value, but the question still leaves the
// queue.
void DraftOpeningQuestions::beantworte(const std::string& antwort) {
    const std::string text = trimmedWhiteSpace(antwort);
    if (m_.fragen_.empty()) return;
    const std::string name = m_.fragen_.front().name;
    if (!text.empty()) {
        for (auto& f : m_.felder_)
            if (f.name == name) {
                f.value = text;
                f.suggested = false;
                m_.sichereFeld(f);
                break;
            }
    }
    m_.fragen_.erase(m_.fragen_.begin());
    // Set before ladeVorbelegungen, whose changed() then already finds the new focus.
    if (m_.fragen_.empty()) m_.fokus_ = Fokusziel::anweisung;
    ladeVorbelegungen();
}

void DraftOpeningQuestions::skipAllQuestions() {
    m_.fragen_.clear();
    m_.frageAntwort_.clear();
    m_.vorbelegungenTask_->cancel();
    Q_EMIT m_.changed();
}

// Needs an open question. The total includes questions whose fields were filled beforehand: with 5
// in the template and 3 still queued, 5 - 3 + 1 gives "3 of 5".
QString DraftOpeningQuestions::questionCounter() const {
    const auto gesamt = m_.vorlage_ ? static_cast<qlonglong>(m_.vorlage_->questions().size()) : 0;
    const auto currentPart = gesamt - static_cast<qlonglong>(m_.fragen_.size()) + 1;
    return tr("%1 of %2").arg(currentPart).arg(gesamt);
}

QString DraftOpeningQuestions::questionHint() const {
    if (!m_.fragen_.empty() && m_.fragen_.front().hint) return QString::fromStdString(*m_.fragen_.front().hint);
    return tr("Your answer");
}

std::vector<std::string> DocumentDraftViewModel::dateSuggestions(Date today) {
    const UDate ms = std::chrono::duration<double, std::milli>(today.time_since_epoch()).count();
    std::vector<std::string> out{mediumDate(ms)};
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(status));
    if (U_FAILURE(status) || !calendar) return out;
    calendar->setTime(ms, status);
    // The day goes to 1 before the month moves, since adding a month to January 31 would be pinned
    // to the end of February. From February 10 the steps give February 1, March 1, February 28.
    calendar->set(UCAL_DATE, 1);
    calendar->add(UCAL_MONTH, 1, status);
    calendar->add(UCAL_DATE, -1, status);
    const UDate last = calendar->getTime(status);
    // ICU calls do nothing once status holds a failure, so this one check covers the steps above;
    // on failure today's date is offered alone.
    if (U_SUCCESS(status)) out.push_back(mediumDate(last));
    return out;
}

// Joins the digits found anywhere in the value and adds one: "No. 1 200" becomes "1200" and then
// "1201". Text around the digits and leading zeros are not carried over.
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
        // Tested before multiplying, so the sum cannot overflow. With a largest value of 127 and
        // the digit 8, the bound is (127 - 8) / 10 = 11: 118 passes, 128 is refused.
        if (number > (largest - digit) / 10) return std::nullopt;
        number = number * 10 + digit;
    }
    if (number <= 0 || number == largest) return std::nullopt;
    return std::to_string(number + 1);
}

}  // namespace kelvane
