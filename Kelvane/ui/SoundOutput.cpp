#include "Kelvane/ui/SoundOutput.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QAudioSink>
#include <QMediaDevices>

namespace kelvane {

void SoundOutput::chooseBackend() {
    static const bool chosen = [] {
        if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "ffmpeg");
        return true;
    }();
    (void)chosen;
}

std::unique_ptr<QAudioOutput> SoundOutput::open() {
    chooseBackend();
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) return nullptr;
    // A listed device may still refuse (a sound server that went away, a device another
    // program holds): the sink Qt would write to is tried once here.
    QAudioSink probe(device, device.preferredFormat());
    QIODevice* opened = probe.start();
    const bool usable = opened && probe.error() == QAudio::NoError;
    probe.stop();
    if (!usable) return nullptr;
    return std::make_unique<QAudioOutput>(device);
}

}  // namespace kelvane
