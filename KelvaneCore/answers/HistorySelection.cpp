// Which earlier turns of a conversation go into the prompt: pinned turns always, then
// the newest that fit the model's context window; without a window the last six turns,
// each shortened. Also the labelled transcript lines of support conversations.
#include "KelvaneCore/answers/RAGEngine.h"

#include "KelvaneCore/answers/EngineText.h"
#include "KelvaneCore/services/TextEnds.h"

namespace kelvane {
namespace {

constexpr std::size_t fallbackTurns = 6;
constexpr std::size_t fallbackChars = 600;

}  // namespace

RAGEngine::HistorySelection RAGEngine::selectHistory(const std::vector<HistoryTurn>& turns,
                                                     std::optional<int> windowTokens, int reservedTokens,
                                                     const TokenCounter& count) {
    // An empty std::function tests false, so a caller without a counter gets the CoreServices
    // count.
    auto tokensOf = [&](const std::string& text) {
        return count ? count(text) : CoreServices::countTokens(text).count;
    };
    HistorySelection selection;
    const int total = static_cast<int>(turns.size());

    // The window is usable only when the reservation leaves something: 4096 with 1024 reserved
    // gives a budget of 3072, while 1024 with 1024 reserved goes to the fallback below.
    if (windowTokens && reservedTokens < *windowTokens) {
        const int budget = *windowTokens - reservedTokens;
        std::vector<int> tokens;
        tokens.reserve(turns.size());
        for (const auto& turn : turns) tokens.push_back(tokensOf(turn.text));
        std::vector<bool> chosen(turns.size(), false);
        int used = 0;
        // Pinned turns are charged first and without a check against the budget. They may use it
        // up or exceed it, and then no unpinned turn is added.
        for (std::size_t i = 0; i < turns.size(); ++i) {
            if (!turns[i].pinned) continue;
            chosen[i] = true;
            used += tokens[i];
        }
        // Newest first; the first turn that does not fit ends the walk.
        for (std::size_t i = turns.size(); i-- > 0;) {
            if (turns[i].pinned) continue;
            // With a budget of 100, 30 used by pinned turns and unpinned turns of 50, 40 and 10
            // tokens from the newest back, the 50 fits (80) and the 40 does not (120). The 10 is
            // not tried either, so the history has no hole between the unpinned turns it keeps.
            if (used + tokens[i] > budget) break;
            chosen[i] = true;
            used += tokens[i];
        }
        // A second pass in the original order puts the chosen turns back oldest first and keeps
        // the four lists parallel, one entry per turn.
        for (std::size_t i = 0; i < turns.size(); ++i) {
            if (!chosen[i]) continue;
            selection.turns.push_back(turns[i]);
            selection.indices.push_back(static_cast<int>(i));
            selection.tokens.push_back(tokens[i]);
            selection.truncated.push_back(false);
        }
        selection.budgetTokens = budget;
        selection.dropped = total - static_cast<int>(selection.turns.size());
        return selection;
    }

    // Nine turns start at index 3. The comparison comes first because the unsigned subtraction
    // would wrap around with fewer than six turns. Pinning plays no part in this choice.
    const std::size_t first = turns.size() > fallbackTurns ? turns.size() - fallbackTurns : 0;
    for (std::size_t i = first; i < turns.size(); ++i) {
        // Only role, pin and text are carried over here; kind, date, channel and subject stay
        // empty, unlike in the branch above.
        HistoryTurn turn;
        turn.role = turns[i].role;
        turn.pinned = turns[i].pinned;
        const bool cut = EngineText::length(turns[i].text) > static_cast<int>(fallbackChars);
        turn.text = cut ? EngineText::cut(turns[i].text, fallbackChars) : turns[i].text;
        // Counted on the shortened text, and before the turn is moved into the list.
        selection.tokens.push_back(tokensOf(turn.text));
        selection.turns.push_back(std::move(turn));
        selection.indices.push_back(static_cast<int>(i));
        selection.truncated.push_back(cut);
    }
    selection.dropped = total - static_cast<int>(selection.turns.size());
    return selection;
}

std::string RAGEngine::draftTranscriptLine(const HistoryTurn& turn) {
    std::string line = turn.internalLabel().value_or(turn.role == ChatRole::assistant ? "Agent" : "Customer");
    std::vector<std::string> details;
    // Pointers let one loop read three optional fields without copying them. A field that is
    // absent or only white space is skipped, so the brackets never hold an empty entry.
    for (const auto* field : {&turn.channel, &turn.date, &turn.subject}) {
        if (!*field) continue;
        auto value = trimmedWhiteSpace(**field);
        if (!value.empty()) details.push_back(std::move(value));
    }
    if (!details.empty()) line += " (" + EngineText::joined(details, ", ") + ")";
    return line + ": " + turn.text;
}

}  // namespace kelvane
