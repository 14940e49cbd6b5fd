// The speakers a player sends its sound to. Qt's FFmpeg playback writes to the sink it opens
// without looking whether it opened, so an output on a machine without a usable sound device
// ends the program on the first play; players get their output only from here, once a sink on
// the device did open.
#pragma once

#include <memory>

class QAudioOutput;

namespace kelvane {

class SoundOutput {
public:
    //! An output on the system's default device; none when there is no device or it refuses
    //! to open.
    static std::unique_ptr<QAudioOutput> open();
    //! Playback goes through FFmpeg, which the program links anyway; Debian's GStreamer
    //! backend crashes on a machine without its plugins. Qt reads the choice once, when the
    //! first of its media objects or device lists is made: every one is made after this.
    static void chooseBackend();

    SoundOutput() = delete;
};

}  // namespace kelvane
