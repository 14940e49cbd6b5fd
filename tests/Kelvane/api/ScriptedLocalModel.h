// A local model client that answers every call with a fixed text and keeps what it was
// asked, including the request's sampling preset. A test can make calls wait for each other,
// so that a given number of them run at once.
#pragma once

#include "Kelvane/models/LocalModelClient.h"
#include "Kelvane/models/Videobilder.h"
#include "KelvaneCore/services/Error.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kelvane::testing {

class ScriptedLocalModel final : public LocalModelClient {
public:
    CoreChatResult chatDetailed(RequestContext& context, const std::optional<std::string>& system,
                                const std::string& user, const std::optional<Data>& image, const std::string&,
                                const std::vector<Data>&, const std::optional<VideoAnhang>& video,
                                const TokenCallback&) override {
        std::unique_lock lock(mutex);
        systems.push_back(system.value_or("<none>"));
        users.push_back(user);
        presets.push_back(context.samplingPreset.value_or("<none>"));
        images.push_back(image.has_value());
        videos.push_back(video);
        ++arrived;
        changed.notify_all();
        // Released once enough calls have arrived; a missing partner must not hang the run.
        changed.wait_for(lock, std::chrono::seconds(20), [&] { return arrived >= together; });
        if (failure) throw Error(*failure);
        return CoreChatResult{answer, "localMLX", "m", 3, 4, {}, {}, {}, {}};
    }
    //! Lets every waiting call go on.
    void release() {
        std::lock_guard lock(mutex);
        together = 0;
        changed.notify_all();
    }
    std::optional<int> countTokens(RequestContext&, const std::string& text) override {
        return static_cast<int>(text.size());
    }
    std::optional<int> countTokensIfLoaded(const std::string&) override { return std::nullopt; }

    std::mutex mutex;
    std::condition_variable changed;
    int arrived = 0;
    //! Each call waits until this many calls have arrived, so that many run at once.
    int together = 1;
    std::string answer = "A reply.";
    std::optional<std::string> failure;
    std::vector<std::string> systems, users, presets;
    std::vector<bool> images;
    std::vector<std::optional<VideoAnhang>> videos;
};

}  // namespace kelvane::testing
