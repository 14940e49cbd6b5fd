// Audio and video recordings into plain text on the device. A video's sound track is
// first written as a temporary 16 kHz mono WAV file in the private temporary folder and
// removed again before the call returns. The recogniser is the speech backend's; a user
// locale it does not support gives an empty transcript, not an error.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kelvane {

namespace platform {
class SpeechBackend;
}

struct MediaTranscriber {
    //! Lower-case extensions without dot.
    static const std::set<std::string>& audioExtensions();
    static const std::set<std::string>& videoExtensions();
    static const std::set<std::string>& mediaExtensions();
    static constexpr bool isSupported = true;

    //! The transcript, trimmed; empty when the user's locale cannot be transcribed or
    //! nothing was said. Throws the store error "The file contains no readable audio
    //! track." for a video without sound, and passes decoding and recogniser errors on.
    static std::string transcribe(const std::filesystem::path& file);
    static std::string transcribe(const std::filesystem::path& file, platform::SpeechBackend& backend);

    //! The video's sound track as a new temporary WAV file ("transcribe-<UUID>.wav").
    static std::filesystem::path exportAudioTrack(const std::filesystem::path& video);
    static std::string transcribeAudioFile(const std::filesystem::path& file, platform::SpeechBackend& backend);
    //! The supported locale (BCP-47) that transcribes speech of `locale`: the same one, else
    //! the first of its language, so that one English model serves every English locale.
    static std::optional<std::string> servingLocale(const std::string& locale,
                                                    const std::vector<std::string>& supported);

    MediaTranscriber() = delete;
};

}  // namespace kelvane
