/*
 * Streams a recording's decoded 16-bit samples into a speech transcriber and joins the final
 * results into one trimmed text. A video takes one step more: its sound is decoded whole, written
 * to a temporary WAV file and transcribed from there, while a scope guard deletes that file at the
 * end. The speech part first matches the user's locale to one the backend supports, then installs
 * a missing language asset, and only then decodes. Calls share nothing but the constant extension
 * sets.
 */
#include "KelvaneCore/extraction/MediaTranscriber.h"
#include "KelvaneCore/services/TextFolding.h"

#include "KelvaneCore/extraction/WorkingFiles.h"
#include "KelvaneCore/extraction/Whitespace.h"
#include "KelvaneCore/services/CoreServices.h"
#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/storeerrors/KBStoreError.h"
#include "platform/media/AudioDecoder.h"
#include "platform/paths/Paths.h"
#include "platform/paths/TemporaryWork.h"
#include "platform/speech/SpeechBackend.h"

#include <algorithm>

namespace kelvane {

namespace {

const std::string logTag = "TRANSCRIBE";

// The one place that raises this reader's store error.
[[noreturn]] void throwStoreError(const std::string& sentence) {
    // A file this reader cannot take: its sentence is about the file, not about the store.
    throw KBStoreError::refusedFile(sentence);
}

// "Talk.MP4" gives "mp4"; a name without an extension gives an empty string, which is in none of
// the sets. Only A to Z are lowered, enough for the ASCII names in the sets.
std::string lowerExtension(const std::filesystem::path& file) {
    std::string extension = file.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return extension;
}

bool contains(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Removes the exported sound track however the transcription ends.
struct RemoveOnExit {
    std::filesystem::path file;
    ~RemoveOnExit() {
        // The overload with an error code does not throw. A destructor that threw here, perhaps
        // while another exception is already passing through, would end the program.
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
    }
};

}  // namespace

const std::set<std::string>& MediaTranscriber::audioExtensions() {
    static const std::set<std::string> set = {"mp3", "m4a", "aac", "wav", "aiff", "aif", "caf", "flac"};
    return set;
}

const std::set<std::string>& MediaTranscriber::videoExtensions() {
    static const std::set<std::string> set = {"mp4", "mov", "m4v"};
    return set;
}

const std::set<std::string>& MediaTranscriber::mediaExtensions() {
    static const std::set<std::string> set = [] {
        std::set<std::string> all = audioExtensions();
        all.insert(videoExtensions().begin(), videoExtensions().end());
        return all;
    }();
    return set;
}

std::string MediaTranscriber::transcribe(const std::filesystem::path& file) {
    return transcribe(file, platform::SpeechBackend::shared());
}

std::string MediaTranscriber::transcribe(const std::filesystem::path& file, platform::SpeechBackend& backend) {
    // Whatever is not a known video extension goes straight to the decoder, unknown extensions
    // included.
    if (!videoExtensions().contains(lowerExtension(file))) return transcribeAudioFile(file, backend);
    RemoveOnExit exported{exportAudioTrack(file)};
    return transcribeAudioFile(exported.file, backend);
}

std::filesystem::path MediaTranscriber::exportAudioTrack(const std::filesystem::path& video) {
    std::vector<std::int16_t> samples;
    try {
        samples = platform::AudioDecoder::decodeAll(video);
    } catch (const platform::MediaError& error) {
        // Only a missing sound track is reworded for the user; the bare rethrow below passes every
        // other media error on with its type and kind intact.
        if (error.kind() == platform::MediaError::Case::noAudioTrack) {
            throwStoreError("The file contains no readable audio track.");
        }
        throw;
    }
    std::filesystem::path output = platform::TemporaryWork::path(platform::TemporaryWork::Kind::transcription, ".wav");
    platform::AudioDecoder::writeWav(output, samples);
    return output;
}

std::optional<std::string> MediaTranscriber::servingLocale(const std::string& locale,
                                                           const std::vector<std::string>& supported) {
    // The exact locale goes first so that a regional model wins over its siblings. With "en-US"
    // and "en-GB" supported, "en-GB" gives itself, while "en-AU" falls through to the language
    // comparison and gives "en-US", the first in the list.
    if (contains(supported, locale)) return locale;
    const auto language = [](std::string_view tag) {
        std::string out(tag.substr(0, tag.find('-')));
        out = textFolding::asciiLowercased(out);
        return out;
    };
    const std::string wanted = language(locale);
    if (wanted.empty()) return std::nullopt;
    for (const std::string& candidate : supported)
        if (language(candidate) == wanted) return candidate;
    return std::nullopt;
}

std::string MediaTranscriber::transcribeAudioFile(const std::filesystem::path& file, platform::SpeechBackend& backend) {
    const std::string identifier = platform::SpeechLocale::currentIdentifier();
    const auto served = servingLocale(platform::SpeechLocale::bcp47(identifier), backend.supportedLocales());
    if (!served) {
        CoreLog::write(logTag, "locale " + identifier + " not supported – skipping");
        return {};
    }
    const std::string& locale = *served;
    if (!contains(backend.installedLocales(), locale)) {
        if (auto installation = backend.assetInstallation(locale)) {
            CoreLog::write(logTag, "downloading language asset for " + identifier + " …");
            (*installation)();
        }
    }
    std::string transcript;
    // Interim results are dropped, since a final one covers the same words again. The callback
    // writes to the transcript by reference, so that string is declared before the transcriber and
    // outlives it.
    auto transcriber = backend.makeTranscriber(locale, [&](const std::string& text, bool isFinal) {
        if (isFinal) transcript += text;
    });
    platform::AudioDecoder::decode(file, [&](std::span<const std::int16_t> samples) { transcriber->feed(samples); });
    // Must come before the transcript is read, so that text delivered while finishing is still
    // included.
    transcriber->finish();
    return trimmedWhiteSpace(transcript);
}

}  // namespace kelvane
