// What the trace window's explanation drawer points at: the fifteen targets with the tab
// that shows each, the "kv-trace://" links that name them, and the drawer's six steps told
// with one answer's numbers.
#pragma once

#include "KelvaneCore/answers/AnswerTrace.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

enum class TraceFlowTarget {
    question,
    rewritten,
    history,
    embedding,
    k,
    minSimilarity,
    hits,
    ranking,
    budget,
    contextWindow,
    promptParts,
    model,
    modelTime,
    citations,
    hints,
};

struct TraceFlow {
    static constexpr std::string_view linkScheme = "kv-trace";

    struct Step {
        int id = 0;
        std::string symbol;
        TraceFlowTarget target = TraceFlowTarget::hits;
        std::string title;
        //! Markdown with "kv-trace://" links, the numbers filled in.
        std::string text;
        bool operator==(const Step&) const = default;
    };

    //! Every target in its fixed order.
    static const std::vector<TraceFlowTarget>& targets();
    //! The target's name, which is also its highlight key.
    static std::string rawValue(TraceFlowTarget target);
    //! The target of exactly this name.
    static std::optional<TraceFlowTarget> target(std::string_view rawValue);
    //! The window's tab that shows the target's number.
    static int tab(TraceFlowTarget target);
    //! The target a link names: the scheme exactly "kv-trace", the host compared
    //! without regard to case.
    static std::optional<TraceFlowTarget> linkTarget(std::string_view scheme, std::string_view host);

    //! The six steps of the chat with this answer's numbers.
    static std::vector<Step> steps(const AnswerTrace& trace);
    //! A step text as rich text: links become anchors, everything else is shown as written.
    //! None when a link is left open.
    static std::optional<std::string> inlineHtml(std::string_view markdown);
};

}  // namespace kelvane
