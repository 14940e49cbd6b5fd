// PocketSphinx with Debian's US-English acoustic model, language model and dictionary.
#pragma once

#include "platform/speech/SpeechBackend.h"

#include <filesystem>
#include <mutex>

struct ps_decoder_s;

namespace kelvane::platform {

class PocketSphinxBackend : public SpeechBackend {
public:
    //! `modelFolder` holds "en-us/" (acoustic model), "en-us.lm.bin" and "cmudict-en-us.dict".
    explicit PocketSphinxBackend(std::filesystem::path modelFolder = "/usr/share/pocketsphinx/model/en-us");
    ~PocketSphinxBackend() override;

    std::vector<std::string> supportedLocales() const override;
    std::vector<std::string> installedLocales() const override;
    std::optional<std::function<void()>> assetInstallation(const std::string& locale) override;
    std::unique_ptr<Transcriber> makeTranscriber(const std::string& locale, Transcriber::ResultHandler onResult,
                                                 bool progressive = false) override;

private:
    class Session;
    bool modelInstalled() const;
    std::filesystem::path folder_;
    std::mutex mutex_;  // one utterance at a time on the decoder
    ps_decoder_s* decoder_ = nullptr;
};

}  // namespace kelvane::platform
