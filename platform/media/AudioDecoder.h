// Decoding of the sound track of audio and video files (FFmpeg), resampled to 16 kHz
// mono signed 16-bit samples, the form the speech recogniser takes. Only local files
// in the usual audio and video containers are opened: playlists and other formats that
// make the demuxer read further files or URLs are refused.
#pragma once

#include "platform/errors/Error.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace kelvane::platform {

class MediaError : public Error {
public:
    enum class Case { unreadable, noAudioTrack, unwritable };
    static MediaError unreadable() { return MediaError(Case::unreadable, "The file could not be read as audio."); }
    static MediaError unwritable() { return MediaError(Case::unwritable, "The audio file could not be written."); }
    static MediaError noAudioTrack() { return MediaError(Case::noAudioTrack, "The file contains no audio track."); }
    Case kind() const { return case_; }

private:
    MediaError(Case c, std::string sentence) : Error(std::move(sentence)), case_(c) {}
    Case case_;
};

struct AudioDecoder {
    static constexpr int sampleRate = 16000;
    using Sink = std::function<void(std::span<const std::int16_t> samples)>;

    //! Decodes the file's best audio stream and hands the samples to `sink` in pieces,
    //! in order. Throws MediaError (unreadable file, no decodable audio stream).
    static void decode(const std::filesystem::path& file, const Sink& sink);
    //! All samples at once.
    static std::vector<std::int16_t> decodeAll(const std::filesystem::path& file);

    //! Writes 16 kHz mono samples as a new WAV file with mode 0600; the file must not
    //! exist yet. Throws std::filesystem::filesystem_error.
    static void writeWav(const std::filesystem::path& file, std::span<const std::int16_t> samples);

    AudioDecoder() = delete;
};

}  // namespace kelvane::platform
