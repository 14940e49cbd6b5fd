// Reading the trace a window shows from the store. Runs on any thread; the store is an
// actor of its own.
#pragma once

#include "Kelvane/targets/WindowTarget.h"
#include "KelvaneCore/answers/AnswerTrace.h"

#include <optional>
#include <string>

namespace kelvane {

class KnowledgeBaseStore;

struct LoadedAnswerTrace {
    //! Absent when nothing could be shown.
    std::optional<AnswerTrace> trace;
    //! The store the answer belongs to; kept from the session even when the trace then fails.
    std::optional<std::string> projectId;
    std::string answerText;
    bool failed() const { return !trace.has_value(); }
};

//! A request id wins over the chat ids, which are then not read; a target with neither
//! fails without asking the store. Store and decoding errors read as "no trace" and are
//! dropped.
LoadedAnswerTrace loadAnswerTrace(KnowledgeBaseStore& store, const AnswerTraceTarget& target);

//! Whether the target can name a trace at all (a request id, or both chat ids).
bool namesTrace(const AnswerTraceTarget& target);

}  // namespace kelvane
