// The video sampler of the model clients: the attachment's bytes go to a private
// temporary file once, and FFmpeg takes the frames from there.
#pragma once

#include "Kelvane/models/Videobilder.h"

namespace kelvane {

class MediaVideoFrameSampler final : public VideoFrameSampler {
public:
    //! Throws Videobilder::Fehler, or std::filesystem::filesystem_error when the temporary
    //! file cannot be written. The temporary file is gone when the call ends.
    Videobilder::Ergebnis abtasten(const VideoAnhang& anhang, int kantenlaenge) override;
    std::optional<Data> jpeg(const Videobilder::Bild& bild, double qualityFraction) override;
};

}  // namespace kelvane
