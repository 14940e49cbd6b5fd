/*
 * Estimates how much of the model's context window the next question would fill, and which earlier
 * turns would still fit. The fixed costs (system text, instructions, excerpts, draft and answer)
 * are added up first, and selectHistory then chooses turns with that sum reserved. History passes
 * through the same ChatKontext functions as a real send, so a change there shows up here too. The
 * result lists the parts by name, and ratio() sets their sum against the window.
 */
#include "Kelvane/chat/ContextEstimator.h"

#include "KelvaneCore/answers/ChatKontext.h"
#include "KelvaneCore/answers/RAGEngine.h"
#include "KelvaneCore/extraction/Tokenschaetzung.h"
#include "KelvaneCore/services/RequestContext.h"
#include "Kelvane/models/LLMClient.h"
#include "content/defaults/AppLanguage.h"
#include "content/defaults/LocalizedContent.h"

#include <algorithm>
#include <climits>

namespace kelvane {

// An unknown window (below 1) gives 0 instead of a division by zero. Parts of 4000 tokens in a
// window of 8000 give 0.5; 10000 tokens are capped at 1.0.
double ContextEstimate::ratio() const {
    if (window.tokens < 1) return 0;
    double sum = 0;
    for (const auto& part : parts) sum += part.tokens;
    return std::min(1.0, sum / window.tokens);
}

ContextEstimate ContextEstimator::estimate(const AppSettings& settings, const std::optional<std::string>& instructions,
                                           const std::vector<ChatMessage>& history, const std::string& draft) {
    RequestContext fresh;
    // Uses the context already bound by the caller, else the local one, which therefore has to
    // live until the last count.
    RequestContext& context = RequestContext::boundOr(fresh);
    // Exact only where that is cheap (a loaded local model, the on-device model).
    auto count = [&](const std::string& text) -> int {
        if (auto exact = LLMClient::shared().countTokensIfCheap(context, text)) return *exact;
        return static_cast<int>(std::min<std::size_t>(Tokenschaetzung::tokens(text), INT_MAX));
    };

    ContextEstimate estimate;
    estimate.window = ContextLengthService::window(settings);

    const auto strings = LocalizedContent::table(AppLanguage::current());
    const int system = count(strings.chatSystemMessage + " " + strings.chatNoSourceListInstruction);
    const bool hasInstructions = instructions && !instructions->empty();
    const int instructionTokens = hasInstructions ? count(*instructions) : 0;
    const int question = draft.empty() ? 0 : count(draft);
    const int excerpts = settings.provider == LLMProvider::appleIntelligence ? onDeviceExcerptReserve : excerptReserve;
    // Summed in a wide type because each count may itself be as large as INT_MAX; the total is
    // clamped afterwards.
    const long long reservedWide =
        static_cast<long long>(system) + instructionTokens + excerpts + question + answerReserve;
    const int reserved = static_cast<int>(std::min<long long>(reservedWide, INT_MAX));

    const auto candidates = ChatKontext::kandidaten(history);
    std::vector<RAGEngine::HistoryTurn> turns;
    turns.reserve(candidates.size());
    for (const auto& message : candidates) turns.push_back(ChatKontext::historyTurn(message));
    const auto selection = RAGEngine::selectHistory(turns, estimate.window.tokens, reserved, count);

    long long historyTokens = 0;
    for (int tokens : selection.tokens) historyTokens += tokens;

    estimate.parts.push_back({"system", system});
    if (hasInstructions) estimate.parts.push_back({"instructions", instructionTokens});
    if (!selection.turns.empty())
        estimate.parts.push_back({"history", static_cast<int>(std::min<long long>(historyTokens, INT_MAX))});
    estimate.parts.push_back({"excerpts", excerpts});
    if (!draft.empty()) estimate.parts.push_back({"question", question});
    estimate.parts.push_back({"answer", answerReserve});

    estimate.estimated = true;
    estimate.includedTurns = static_cast<int>(selection.turns.size());
    estimate.totalTurns = static_cast<int>(history.size());
    for (const auto& message : history) estimate.estimatedIds.insert(message.id);
    // The indices point into candidates, not into history, as turns was built from candidates one
    // to one. The entries of indices and turns belong together by position.
    for (std::size_t i = 0; i < selection.indices.size(); ++i) {
        const int at = selection.indices[i];
        if (at >= 0 && static_cast<std::size_t>(at) < candidates.size()) estimate.includedIds.insert(candidates[at].id);
        if (selection.turns[i].pinned) ++estimate.pinnedTurns;
    }
    // Counted against the whole history, so messages that kandidaten left out count as dropped
    // too: 12 messages with 7 selected give 5.
    estimate.droppedTurns = estimate.totalTurns - estimate.includedTurns;
    estimate.historyBudgetTokens = selection.budgetTokens;
    return estimate;
}

}  // namespace kelvane
