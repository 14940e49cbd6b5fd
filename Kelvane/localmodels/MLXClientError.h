// The errors of the local model client, and the cancellation of local work.
#pragma once

#include "KelvaneCore/services/Error.h"

#include <optional>
#include <string>

namespace kelvane {

class MLXClientError : public Error {
public:
    enum class Case {
        modelCannotProcessImages,
        timeout,
        noLocalFolderSelected,
        unreadableImage,
        abgebrochen,
        notOnThisComputer
    };

    static MLXClientError modelCannotProcessImages(const std::string& model, const std::optional<std::string>& reason);
    static MLXClientError timeout(int seconds, bool firstTokenSeen);
    static MLXClientError noLocalFolderSelected();
    static MLXClientError unreadableImage();
    static MLXClientError abgebrochen();
    //! The model is not on disk and the hub cannot be reached (`reason` says why, for the
    //! debug log); `model` is the name the settings show.
    static MLXClientError notOnThisComputer(const std::string& model, const std::string& reason);

    Case kind() const { return case_; }
    const std::string& model() const { return model_; }
    const std::optional<std::string>& reason() const { return reason_; }
    int seconds() const { return seconds_; }
    bool firstTokenSeen() const { return firstTokenSeen_; }

private:
    MLXClientError(Case c, std::string sentence) : Error(std::move(sentence)), case_(c) {}
    Case case_;
    std::string model_;
    std::optional<std::string> reason_;
    int seconds_ = 0;
    bool firstTokenSeen_ = false;
};

//! Local work given up because its caller stopped it.
class CancellationError : public Error {
public:
    CancellationError() : Error("The operation was cancelled.") {}
};

}  // namespace kelvane
