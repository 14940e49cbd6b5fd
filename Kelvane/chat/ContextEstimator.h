// How the next chat question would share out the model's context window: the system
// message, the store's instructions, the history the answer engine would send, fixed
// reserves for the excerpts and the answer, and the question being typed. Describes only;
// changes nothing.
#pragma once

#include "Kelvane/chat/ContextLengthService.h"
#include "Kelvane/models/AppSettings.h"
#include "KelvaneCore/store/KBRecords.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kelvane {

struct ContextEstimate {
    struct Part {
        //! "system", "instructions", "history", "excerpts", "question" or "answer".
        std::string name;
        int tokens = 0;
        const std::string& id() const { return name; }
        bool operator==(const Part&) const = default;
    };

    ContextLengthService::Window window;
    std::vector<Part> parts;
    bool estimated = true;
    int includedTurns = 0;
    int totalTurns = 0;
    std::set<std::string> includedIds;
    //! The messages the estimate weighed; a newer one is not yet known to it.
    std::set<std::string> estimatedIds;
    int pinnedTurns = 0;
    int droppedTurns = 0;
    //! Nothing when the window was too small for the budget rule.
    std::optional<int> historyBudgetTokens;

    //! The parts' sum over the window, at most 1; 0 for a window below one token.
    double ratio() const;
    bool operator==(const ContextEstimate&) const = default;
};

struct ContextEstimator {
    static constexpr int onDeviceExcerptReserve = 750;
    static constexpr int excerptReserve = 1500;
    static constexpr int answerReserve = 1024;

    //! `history` is the chat's messages, oldest first. Blocks while the window is resolved
    //! (a provider query the first time a model is seen) and while exact counts are taken.
    static ContextEstimate estimate(const AppSettings& settings, const std::optional<std::string>& instructions,
                                    const std::vector<ChatMessage>& history, const std::string& draft);
};

}  // namespace kelvane
