// The trace window's re-run: the traced question answered once more with other retrieval
// settings or another model, for this one run only. Nothing is stored.
#pragma once

#include "Kelvane/trace/RerunSettings.h"
#include "Kelvane/trace/TraceComparison.h"
#include "KelvaneCore/services/Error.h"

#include <string>

namespace kelvane {

class KnowledgeBaseStore;
class SettingsStore;

//! A re-run that did not give a comparison for a reason of its own (the engine's errors pass unchanged).
class AnswerTraceToolsError : public Error {
public:
    static constexpr const char* domain = "AnswerTraceTools";
    enum class Case { noTrace = 1 };
    explicit AnswerTraceToolsError(Case c) : Error("The run produced no trace."), case_(c) {}
    Case kind() const { return case_; }
    int code() const { return static_cast<int>(case_); }

private:
    Case case_;
};

struct AnswerTraceTools {
    struct Services {
        KnowledgeBaseStore& store;
        SettingsStore& settings;
    };

    //! Answers `question` in `projectId` without history, photo, attachment, filters or extra
    //! instructions, with every retrieval setting taken from `settings` and the model settings
    //! of `settings.appSettings` bound for this call only. Blocks; call it on a pool thread.
    //! Throws what the engine throws, or AnswerTraceToolsError when the answer has no trace.
    static TraceComparison rerun(const std::string& question, const std::string& projectId,
                                 const RerunSettings& settings, Services services);
};

}  // namespace kelvane
