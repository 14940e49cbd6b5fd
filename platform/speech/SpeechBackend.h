// On-device speech recognition behind two small interfaces: a `SpeechBackend` knows its
// locales and makes a `Transcriber` for one of them, which takes 16 kHz mono samples and
// reports results as they become final. The system's backend is PocketSphinx with its
// US-English model; other locales are not supported. Nothing is sent anywhere.
#pragma once

#include "platform/errors/Error.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelvane::platform {

class SpeechError : public Error {
public:
    explicit SpeechError(std::string sentence) : Error(std::move(sentence)) {}
};

class Transcriber {
public:
    //! Receives each result; `isFinal` false for a result that may still change.
    using ResultHandler = std::function<void(const std::string& text, bool isFinal)>;
    virtual ~Transcriber() = default;
    //! More 16 kHz mono samples, in order.
    virtual void feed(std::span<const std::int16_t> samples) = 0;
    //! End of the audio: the last results are reported before this returns.
    virtual void finish() = 0;
};

class SpeechBackend {
public:
    virtual ~SpeechBackend() = default;
    //! BCP-47 identifiers ("en-US") the backend can recognise.
    virtual std::vector<std::string> supportedLocales() const = 0;
    //! BCP-47 identifiers whose models are on this machine.
    virtual std::vector<std::string> installedLocales() const = 0;
    //! An installation of the locale's models, when the backend offers one; it blocks
    //! until the models are installed and throws on failure.
    virtual std::optional<std::function<void()>> assetInstallation(const std::string& locale) = 0;
    //! A transcriber for a supported locale. Throws SpeechError when its model cannot be
    //! loaded. Transcribers of one backend may be used from several threads; they take
    //! turns on the recogniser, so making one may wait while another lives. `progressive`:
    //! the running hypothesis is also reported, as a result that is not final, whenever it
    //! changed.
    virtual std::unique_ptr<Transcriber> makeTranscriber(const std::string& locale, Transcriber::ResultHandler onResult,
                                                         bool progressive = false) = 0;

    //! The system's backend (PocketSphinx); its model is loaded on first use and kept.
    static SpeechBackend& shared();
};

//! The user's current locale: identifier as written in the environment without encoding
//! and modifier ("de_DE"); "en_US" for the C and POSIX locales.
struct SpeechLocale {
    static std::string currentIdentifier();
    //! "de_DE" → "de-DE".
    static std::string bcp47(const std::string& identifier);
    SpeechLocale() = delete;
};

}  // namespace kelvane::platform
