/*
 * Turns the memo recorder's state into texts and flags for the sheet, and its buttons into
 * recorder calls. The recorder's `changed` is passed on as a Qt signal. cancel() and add() settle
 * the take first and emit closeRequested last, because the close leads back into closed().
 */
#include "Kelvane/audio/ui/RecordAudioSheetViewModel.h"

#include "Kelvane/knowledge/KnowledgeBaseManager.h"

namespace kelvane {

RecordAudioSheetViewModel::RecordAudioSheetViewModel(Services services, QObject* parent)
    : QObject(parent),
      manager_(services.manager),
      projectId_(std::move(services.projectId)),
      capture_(std::move(services.capture)) {
    // The recorder keeps working on `*capture_`, so the capture must be set by now and must
    // outlive it; the member order destroys the recorder first.
    recorder_ = std::make_unique<AudioMemoRecorder>(
        AudioMemoRecorder::Services{*capture_, services.main, std::move(services.root), std::move(services.now)});
    connection_ = recorder_->changed.connect([this] { Q_EMIT changed(); });
}

RecordAudioSheetViewModel::~RecordAudioSheetViewModel() {
    // Disconnected first, so that discarding a running take below sends no `changed` from an
    // object being destroyed.
    recorder_->changed.disconnect(connection_);
    closed();
}

QString RecordAudioSheetViewModel::title() {
    return tr("Record Audio");
}

QString RecordAudioSheetViewModel::elapsedText() const {
    return QString::fromStdString(recorder_->elapsedText());
}

bool RecordAudioSheetViewModel::isRecording() const {
    return recorder_->isRecording();
}

std::string RecordAudioSheetViewModel::toggleSymbol() const {
    return recorder_->isRecording() ? "stop.circle.fill" : "record.circle";
}

QString RecordAudioSheetViewModel::toggleName() const {
    return recorder_->isRecording() ? tr("Stop Recording") : tr("Start Recording");
}

std::optional<QString> RecordAudioSheetViewModel::error() const {
    if (const auto& e = recorder_->lastError()) return QString::fromStdString(*e);
    return std::nullopt;
}

QString RecordAudioSheetViewModel::caption() const {
    if (recorder_->isRecording()) return tr("Recording … stop, then add it to the knowledge store.");
    return tr(
        "The memo is stored as an audio file in the knowledge store and transcribed on this computer, so you "
        "can ask about it right away. Nothing leaves this computer.");
}

QString RecordAudioSheetViewModel::cancelTitle() {
    return tr("Cancel");
}

QString RecordAudioSheetViewModel::addTitle() {
    return tr("Add to Knowledge Store");
}

bool RecordAudioSheetViewModel::canAdd() const {
    // A running take counts too, since add() stops it before importing.
    return recorder_->hasRecording() || recorder_->isRecording();
}

void RecordAudioSheetViewModel::toggle() {
    if (recorder_->isRecording())
        recorder_->stop();
    else
        recorder_->start();
}

void RecordAudioSheetViewModel::cancel() {
    recorder_->discard();
    Q_EMIT closeRequested();
}

void RecordAudioSheetViewModel::add() {
    if (recorder_->isRecording()) recorder_->stop();
    if (recorder_->hasRecording() && recorder_->fileURL()) {
        const auto file = *recorder_->fileURL();
        // The callback holds its own copy of the path and not `this`, so it still works when the
        // import ends after the sheet is gone.
        manager_.ingest({file}, projectId_, std::nullopt, {}, {},
                        [file](int, int, int) { AudioMemoRecorder::removeTake(file); });
    }
    Q_EMIT closeRequested();
}

void RecordAudioSheetViewModel::closed() {
    // A stopped take must stay: after add() the import may still need its file.
    if (recorder_->isRecording()) recorder_->discard();
}

}  // namespace kelvane
