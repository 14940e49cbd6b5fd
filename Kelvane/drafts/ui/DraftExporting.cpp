/*
 * Turns the draft's text into sections and hands them to the clipboard, a chosen file or the
 * document store. frageDannExportiere() may park the format and raise a question;
 * exportConfirmed() then picks the format up again and goes on to exportieren(). Filing runs from
 * filingConfirmed() to ablegen(), which saves and renders on the calling thread, files on a pool
 * thread and finishes on the main executor. The busy flag, the open question and the messages live
 * in the view-model.
 */
#include "Kelvane/drafts/ui/DraftExporting.h"

#include "Kelvane/drafts/ui/DraftParts.h"
#include "KelvaneCore/services/TextEnds.h"

namespace kelvane {

using namespace draftparts;

void DraftExporting::copyToClipboard() {
    if (!m_.services_.clipboard) {
        m_.setFehler(tr("The clipboard is not available.").toStdString());
        return;
    }
    DraftExport::copyToClipboard(m_.titel_, exportAbschnitte(), *m_.services_.clipboard);
    m_.melde(tr("Copied to the clipboard.").toStdString());
}

// Asks first when the history holds a proposal marked uebernommen and the current text has not
// been confirmed yet; otherwise exports at once. The format is stored before the check because
// exportConfirmed() gets only a yes or no.
void DraftExporting::frageDannExportiere(DraftExport::Format format) {
    m_.exportFormat_ = format;
    const bool uebernommen = std::any_of(m_.verlauf_.begin(), m_.verlauf_.end(), [](const Zug& z) {
        const auto* v = std::get_if<Zug::Vorschlag>(&z.art);
        return v && v->erledigt == Zug::Erledigt::uebernommen;
    });
    // Asked once for a text: three exports in a row of the same text ask once.
    if (uebernommen && m_.exportConfirmedFor_ != m_.text_) {
        m_.fragtVorExport_ = true;
        Q_EMIT m_.changed();
        return;
    }
    exportieren(format);
}

void DraftExporting::exportConfirmed(bool proceed) {
    m_.fragtVorExport_ = false;
    // The confirmation is tied to the exact text, so it no longer counts after an edit. A refusal
    // stores nothing, and the same text is asked about again.
    if (proceed) m_.exportConfirmedFor_ = m_.text_;
    Q_EMIT m_.changed();
    if (proceed) exportieren(m_.exportFormat_);
}

void DraftExporting::exportieren(DraftExport::Format format) {
    const QString filter = QString::fromStdString(DraftExport::nameFilter(format));
    const QString name = QString::fromStdString(m_.dateiname() + "." + DraftExport::fileExtension(format));
    std::optional<std::filesystem::path> ziel;
    if (m_.services_.targetChoice) {
        ziel = m_.services_.targetChoice(filter, name);
    } else {
        FileChooser::SaveRequest request;
        request.nameFilter = filter;
        request.proposedName = name;
        ziel = FileChooser::save(nullptr, request);
    }
    if (!ziel || ziel->empty()) return;
    const std::string title = m_.titel_;
    const auto sections = exportAbschnitte();
    try {
        if (format == DraftExport::Format::pdf) {
            DraftExport::writePDF(DraftExport::attributed(title, sections), *ziel);
        } else {
            DraftExport::write(title, sections, format, *ziel);
        }
    } catch (...) {
        m_.setFehler(errorText(std::current_exception()));
        return;
    }
    m_.melde(formatted(tr("Exported to %1."), ziel->filename().string()));
}

// A line counts as a heading when its first character after spaces and tabs is "#", so "#Tag"
// starts a section too. From the lines "Intro", "# A", "x", "## B" come three sections: an empty
// heading with "Intro", "A" with "x", and "B" with an empty body. Each call makes new ids.
std::vector<KBDraftSection> DraftExporting::exportAbschnitte() const {
    std::vector<KBDraftSection> out;
    std::string heading;
    std::vector<std::string> lines;
    auto abschliessen = [&] {
        const std::string body = trimmedWhiteSpace(drafttext::joined(lines, "\n"));
        // A text that opens with a heading closes an empty section first; this check drops it. A
        // heading without a body is kept.
        if (!body.empty() || !heading.empty()) {
            KBDraftSection s;
            s.id = KnowledgeBaseStore::makeUUID();
            s.draftId = m_.target_.draftId;
            s.order = static_cast<std::int64_t>(out.size());
            s.heading = heading;
            s.text = body;
            s.origin = DraftOrigin::erzeugt;
            s.state = DraftSectionState::fertig;
            s.modifiedAt = std::chrono::system_clock::now();
            out.push_back(std::move(s));
        }
        heading.clear();
        lines.clear();
    };
    // Every line that starts with "#" begins a section, however many "#" it has: the export
    // knows sections, not levels.
    for (const auto line : drafttext::linesAtEveryBreak(m_.text_)) {
        const std::string trimmed = drafttext::trimmedSpacesAndTabs(line);
        if (!trimmed.empty() && trimmed.front() == '#') {
            abschliessen();
            const auto first = trimmed.find_first_not_of('#');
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

void DraftExporting::ablegen(DraftExport::Format format) {
    // One filing at a time: the flag stays set until a failed rendering or the step on the main
    // executor clears it.
    if (!m_.draft_ || m_.legtAb_) return;
    m_.legtAb_ = true;
    Q_EMIT m_.changed();
    m_.sichern(true);
    // The values the immediate save just wrote; the final record carries them.
    const Snapshot held = m_.snapshot();
    std::string data;
    try {
        // Rendered here and not in the worker, since exportAbschnitte() reads the view-model's
        // live text.
        data = DraftExport::data(held.titel, exportAbschnitte(), format);
    } catch (...) {
        m_.fehler_ = errorText(std::current_exception());
        m_.legtAb_ = false;
        Q_EMIT m_.changed();
        return;
    }
    const std::string extension = "." + DraftExport::fileExtension(format);
    const std::string filename = DraftExport::dateiname(held.titel) + extension;
    const std::string mime = m_.mediaType(format);
    const std::string projectId = held.draft->projectId;
    auto filing = m_.services_.filing;
    // Copies for the worker, which uses only what it captured and passes this on without touching
    // the object behind it.
    auto alive = m_.alive_;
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
                // Checked before anything behind this is used, because the view-model may have
                // gone while the filing ran.
                if (!*alive) return;
                if (error) {
                    m_.fehler_ = errorText(error);
                    m_.legtAb_ = false;
                    Q_EMIT m_.changed();
                    return;
                }
                KBDraft final = *held.draft;
                DocumentDraftViewModel::copyInto(held, final);
                // Set only after the filing went through; a failure leaves the stored status as it
                // was.
                final.status = DraftStatus::endgueltig;
                m_.drafts_.save(std::move(final));
                m_.melde(
                    formatted(tr("Filed in the document store as %1."), DraftExport::dateiname(m_.titel_) + extension));
                m_.legtAb_ = false;
                Q_EMIT m_.changed();
            });
        });
}

void DraftExporting::filingConfirmed(std::optional<DraftExport::Format> format) {
    // The question closes on either answer; without a format nothing is filed.
    m_.setFragtVorAblage(false);
    if (format) ablegen(*format);
}

std::string DocumentDraftViewModel::mediaType(DraftExport::Format format) {
    switch (format) {
        case DraftExport::Format::docx:
            return "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
        case DraftExport::Format::pdf: return "application/pdf";
        case DraftExport::Format::markdown: return "text/markdown";
    }
    // Reached only by a value outside the listed formats. With no default label, a compiler can
    // warn when a new format has no case.
    return "application/octet-stream";
}

}  // namespace kelvane
