// AAC in an MPEG-4 audio file (".m4a") from mono signed 16-bit samples, encoded by FFmpeg's
// own AAC encoder. The file is created new (never over an existing one or through a link)
// with mode 0600, and written through its descriptor.
#pragma once

#include "platform/media/AudioDecoder.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

namespace kelvane::platform {

class AacFileWriter {
public:
    static constexpr int defaultBitRate = 128'000;

    //! Creates `file`. Throws std::filesystem::filesystem_error when it cannot be created,
    //! MediaError::unwritable() when the encoder cannot be set up.
    AacFileWriter(const std::filesystem::path& file, int sampleRate, int bitRate = defaultBitRate);
    //! Finishes the file when finish() was not called; never throws.
    ~AacFileWriter();
    AacFileWriter(const AacFileWriter&) = delete;
    AacFileWriter& operator=(const AacFileWriter&) = delete;

    //! Encodes more samples, in order. Throws MediaError::unwritable().
    void write(std::span<const std::int16_t> samples);
    //! Encodes what is left and writes the end of the file. Throws MediaError::unwritable().
    void finish();
    //! Samples taken so far.
    std::uint64_t samplesWritten() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace kelvane::platform
