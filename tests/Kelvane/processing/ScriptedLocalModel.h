// A local model that follows a script: each call takes the next step, an answer, an answer
// made from the user text, or an error. Records what each call was given.
#pragma once

#include "Kelvane/localmodels/MLXClientError.h"
#include "Kelvane/models/LocalModelClient.h"

#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace kelvane::testing {

// Answers model calls from a queue of prepared steps. script() loads the queue and empties the
// records; chatDetailed() then records its input, takes the front step and returns its text or
// throws its error. A mutex guards both methods, but the public records are read without it, so a
// test should look at them once its calls have ended.
class ScriptedLocalModel final : public LocalModelClient {
public:
    using Step = std::variant<std::string, std::function<std::string(const std::string& user)>, MLXClientError>;
    void script(std::vector<Step> steps) {
        std::lock_guard lock(mutex_);
        steps_.assign(steps.begin(), steps.end());
        withImage.clear();
        users.clear();
    }
    CoreChatResult chatDetailed(RequestContext&, const std::optional<std::string>&, const std::string& user,
                                const std::optional<Data>& imageData, const std::string&, const std::vector<Data>&,
                                const std::optional<VideoAnhang>&, const TokenCallback&) override {
        std::lock_guard lock(mutex_);
        // Recorded before the queue is checked, so a call that finds no step left still shows up
        // in the records.
        withImage.push_back(imageData.has_value());
        users.push_back(user);
        if (steps_.empty()) throw std::runtime_error("no step left");
        // The step is copied and removed before it is carried out, so a step that throws is used
        // up too and the next call moves on.
        Step step = steps_.front();
        steps_.pop_front();
        if (auto* error = std::get_if<MLXClientError>(&step)) throw *error;
        CoreChatResult result;
        // The function runs with the mutex held, so it must not call script() or chatDetailed() on
        // this model: std::mutex cannot be locked twice by one thread.
        if (auto* make = std::get_if<std::function<std::string(const std::string&)>>(&step))
            result.text = (*make)(user);
        else
            result.text = std::get<std::string>(step);
        return result;
    }
    std::optional<int> countTokens(RequestContext&, const std::string&) override { return std::nullopt; }
    std::optional<int> countTokensIfLoaded(const std::string&) override { return std::nullopt; }

    std::vector<bool> withImage;
    std::vector<std::string> users;

private:
    std::mutex mutex_;
    std::deque<Step> steps_;
};

}  // namespace kelvane::testing
