#include "Kelvane/knowledge/ui/FeldsatzVorschlagViewModel.h"
#include "Kelvane/ui/Plural.h"

#include "KelvaneCore/documents/Feldsatzvorschlag.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/RequestContext.h"
#include "content/defaults/LocalizedContent.h"

#include <exception>

namespace kelvane {

namespace {

// Ends the collection of texts when the sheet was cancelled meanwhile.
struct Abgebrochen {};

}  // namespace

FeldsatzVorschlagViewModel::FeldsatzVorschlagViewModel(std::string speicherName, std::vector<KBDocument> dokumente,
                                                       TextSource text, OnVorschlag onVorschlag, Options options,
                                                       QObject* parent)
    : QObject(parent),
      speicherName_(std::move(speicherName)),
      dokumente_(std::move(dokumente)),
      text_(std::move(text)),
      onVorschlag_(std::move(onVorschlag)),
      options_(std::move(options)),
      zweck_(QString::fromStdString(speicherName_)),
      aufgabe_(std::make_unique<KeyedTask>(options_.worker ? *options_.worker : ThreadPool::shared(),
                                           options_.main ? *options_.main : MainExecutor::shared())) {}

FeldsatzVorschlagViewModel::~FeldsatzVorschlagViewModel() {
    if (stopSource_) stopSource_->request_stop();
}

std::vector<std::size_t> FeldsatzVorschlagViewModel::samplePositions(std::size_t n) {
    const auto k = static_cast<std::size_t>(Feldsatzvorschlag::stichprobe);
    std::vector<std::size_t> positions;
    if (n <= k) {
        for (std::size_t i = 0; i < n; ++i) positions.push_back(i);
        return positions;
    }
    for (std::size_t i = 0; i < k; ++i) positions.push_back(n * i / k);
    return positions;
}

std::vector<KBDocument> FeldsatzVorschlagViewModel::stichprobe() const {
    std::vector<KBDocument> out;
    for (auto i : samplePositions(dokumente_.size())) out.push_back(dokumente_[i]);
    return out;
}

void FeldsatzVorschlagViewModel::starten() {
    if (!canStart()) return;
    laeuft_ = true;
    fehler_.reset();
    Q_EMIT changed();

    stopSource_.emplace();
    const std::stop_token stop = stopSource_->get_token();
    auto work = [stichprobe = stichprobe(), zweck = zweck_.toStdString(), text = text_,
                 confidential = options_.confidential, stop]() -> Feldsatz {
        std::vector<std::string> texte;
        for (const auto& dokument : stichprobe) {
            if (stop.stop_requested()) throw Abgebrochen{};
            texte.push_back(text ? text(dokument) : std::string());
        }
        if (stop.stop_requested()) throw Abgebrochen{};
        RequestContext context;
        context.confidential = confidential;
        context.stop = stop;
        RequestContext::Binding binding(context);
        const AppLanguage sprache = AppLanguage::current();
        return Feldsatzvorschlag::vorschlagen(zweck, texte, sprache, LocalizedContent::table(sprache));
    };
    LogManager& log = options_.log ? *options_.log : LogManager::shared();
    const auto anzahl = stichprobe().size();
    aufgabe_->run(
        std::to_string(++runs_), std::move(work),
        [this, &log, anzahl](Feldsatz vorschlag) {
            laeuft_ = false;
            const auto felder = static_cast<qlonglong>(vorschlag.felder.size());
            log.log(tr("Field set proposed from %1: “%2” with %3.")
                        .arg(counted(static_cast<qlonglong>(anzahl), tr("document"), tr("documents")))
                        .arg(QString::fromStdString(vorschlag.name))
                        .arg(counted(felder, tr("field"), tr("fields")))
                        .toStdString(),
                    LogLevel::success);
            Q_EMIT changed();
            Q_EMIT closeRequested();
            if (onVorschlag_) onVorschlag_(vorschlag);
        },
        [this, &log](std::exception_ptr error) {
            laeuft_ = false;
            QString text;
            try {
                std::rethrow_exception(error);
            } catch (const Abgebrochen&) {
                Q_EMIT changed();
                return;
            } catch (const std::exception& e) {
                text = QString::fromStdString(e.what());
            } catch (...) {
                text = tr("The proposal failed.");
            }
            fehler_ = text;
            log.log(tr("Field set proposal failed: %1").arg(text).toStdString(), LogLevel::warning);
            Q_EMIT changed();
        });
}

void FeldsatzVorschlagViewModel::cancel() {
    if (stopSource_) stopSource_->request_stop();
    aufgabe_->cancel();
    laeuft_ = false;
    Q_EMIT closeRequested();
}

QString FeldsatzVorschlagViewModel::ueberschrift() {
    return tr("Propose a field set from the documents");
}

QString FeldsatzVorschlagViewModel::erklaerung() const {
    return tr("The model reads excerpts of %1 of the %2 documents in this knowledge store (up to %3 characters each) "
              "and proposes the columns a table about them should have. You review the proposal before anything is "
              "saved.")
        .arg(stichprobe().size())
        .arg(dokumente_.size())
        .arg(Feldsatzvorschlag::auszugLaenge);
}

QString FeldsatzVorschlagViewModel::purposeQuestion() {
    return tr("What is the table about?");
}
QString FeldsatzVorschlagViewModel::purposePlaceholder() {
    return tr("e.g. my car, health records, receipts 2026");
}
QString FeldsatzVorschlagViewModel::laeuftText() {
    return tr("Asking the model …");
}

}  // namespace kelvane
