// The values the trace window shows, as text: numbers without grouping and with a full
// stop whatever the locale, "–" for what a trace does not hold, and the labelled rows of
// the Request and Model tabs with their help texts and highlight keys.
#pragma once

#include "KelvaneCore/answers/AnswerTrace.h"
#include "KelvaneCore/services/Foundation.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

struct TraceValueRow {
    std::string label;
    std::string value;
    std::optional<std::string> help;
    //! Where the explanation drawer points; rows sharing a key form one marked group.
    std::optional<std::string> key;
    bool operator==(const TraceValueRow&) const = default;
};

struct TraceValues {
    static inline const std::string missing = "\u2013";

    static std::string integer(long long value);
    //! The number, or "–".
    static std::string integer(const std::optional<int>& value);
    //! Fixed-point with `decimals` places and a full stop.
    static std::string fixed(double value, int decimals);
    //! Abbreviated date and time with seconds in the user's locale and time zone.
    static std::string recorded(Date date);

    //! The Request tab's rows in order; the photo and rewritten rows only where they apply.
    static std::vector<TraceValueRow> requestRows(const AnswerTrace& trace, const std::string& recorded);
    //! The provider's name as the settings show it ("LM Studio (local)"); an unknown raw value as it is.
    static std::string providerName(const std::string& raw);
    //! The Model tab's eight rows.
    static std::vector<TraceValueRow> modelRows(const AnswerTrace& trace);

    //! `fetchedK` alone when it is what was asked for, else "requested (fetched)".
    static std::string kValue(const AnswerTrace& trace);
    //! The display label of a prompt part's name; unknown names as they are.
    static std::string partLabel(std::string_view name);
    //! The size text of a prompt part: characters, and " · n tokens" when counted.
    static std::string partSize(const AnswerTrace::PromptPart& part);
    //! An excerpt's count: what was kept of how much and where, or that it is complete.
    static std::string excerptCount(const AnswerTrace::ExcerptInfo& excerpt);
    //! The "Tokens" figure: "≈ " before an estimate.
    static std::string promptTokens(const AnswerTrace& trace);

    //! Tokens kept free for the answer: the recorded figure, else 1024.
    static int answerReserve(const AnswerTrace& trace) { return trace.answerReserveTokens.value_or(1024); }
    //! The context bar's segment widths in a bar `width` wide: one per prompt part, then the
    //! answer's reserve, each its share of the window (at least 1 token) and at least 1 wide.
    static std::vector<int> contextSegments(const AnswerTrace& trace, int window, int width);
};

}  // namespace kelvane
