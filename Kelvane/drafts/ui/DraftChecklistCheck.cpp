/*
 * Runs the checklist over the draft's text in the background and turns what it flagged into one
 * instruction for the model. The state lives in the view-model: pruefeJetzt raises the running
 * flag, and either completion callback lowers it and emits changed(). The count, the header and
 * the fix instruction all read the results stored there.
 */
#include "Kelvane/drafts/ui/DraftChecklistCheck.h"

#include "Kelvane/drafts/ui/DraftParts.h"
#include "Kelvane/ui/Plural.h"

namespace kelvane {

using namespace draftparts;

std::vector<KBChecklistItem> DraftChecklistCheck::checklistItems() const {
    return m_.vorlage_ ? m_.vorlage_->checklist : std::vector<KBChecklistItem>{};
}

void DraftChecklistCheck::pruefeJetzt(const std::vector<KBChecklistItem>& punkte) {
    m_.pruefungLaeuft_ = true;
    Q_EMIT m_.changed();
    LogManager* log = m_.services_.log ? m_.services_.log : &LogManager::shared();
    KnowledgeBaseStore* store = &m_.drafts_.store();
    // A copy, like the text below: the results are stored under the draft the check began with,
    // even if target_ changes meanwhile.
    const auto target = m_.target_;
    m_.inBackground<std::vector<KBChecklistResult>>(
        [punkte, text = m_.text_, log, store, target] {
            auto befunde = Entwurfspruefung::pruefe(
                punkte, text,
                [](const std::string& system, const std::string& user) {
                    return CoreServices::chatDetailed(system, user).text;
                },
                [log](const std::string& message, bool isError) {
                    log->log(message, isError ? LogLevel::error : LogLevel::warning);
                });
            // Caught here, a failed save does not reach the error callback, which would drop the
            // fresh results.
            try {
                store->setChecklistResults(befunde, target.draftId, target.projectId);
            } catch (const std::exception&) {
                // The results are shown all the same; reopening brings back the stored ones.
            }
            return befunde;
        },
        [this](std::vector<KBChecklistResult> befunde) {
            m_.befunde_ = std::move(befunde);
            m_.pruefungLaeuft_ = false;
            Q_EMIT m_.changed();
        },
        [this](std::exception_ptr) {
            // The results of the previous check stay in place; only the running flag is cleared.
            m_.pruefungLaeuft_ = false;
            Q_EMIT m_.changed();
        });
}

// Counts unknown outcomes too: of five results with three passed and one unknown, it returns 2.
int DraftChecklistCheck::beanstandet() const {
    return static_cast<int>(std::count_if(m_.befunde_.begin(), m_.befunde_.end(), [](const KBChecklistResult& r) {
        return r.outcome != KBChecklistResult::Outcome::passed;
    }));
}

QString DraftChecklistCheck::checkHeader() const {
    const int n = beanstandet();
    return n > 0 ? tr("Check log (%1)").arg(counted(n, tr("note"), tr("notes"))) : tr("Check log – all clear");
}

bool DraftChecklistCheck::canFix() const {
    return !m_.laeuft_ && m_.eignung_.kind != DraftEngine::ModelSuitability::Kind::blocked;
}

void DraftChecklistCheck::behebeBeanstandetes() {
    std::string auftrag;
    for (const auto& r : m_.befunde_) {
        if (r.outcome == KBChecklistResult::Outcome::passed) continue;
        // The opening sentence is added with the first flagged point, so an empty auftrag after
        // the loop means there is nothing to fix and nothing is sent.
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
    // senden is given no text, so the instruction has to be in the input first.
    m_.setEingabe(auftrag);
    m_.senden(false);
}

QString DocumentDraftViewModel::checkTime(Date checkedAt) {
    // ICU counts time as a double of milliseconds since the epoch.
    const UDate ms = std::chrono::duration<double, std::milli>(checkedAt.time_since_epoch()).count();
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, icu::Locale::getDefault()));
    std::string time;
    // Without a formatter the time stays empty and the sentence is still returned.
    if (format) {
        icu::UnicodeString text;
        format->format(ms, text);
        text.toUTF8String(time);
    }
    return tr("Checked %1 – the text may have changed since.").arg(QString::fromStdString(time));
}

}  // namespace kelvane
