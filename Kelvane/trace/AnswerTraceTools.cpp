#include "Kelvane/trace/AnswerTraceTools.h"

#include "KelvaneCore/answers/RAGEngine.h"
#include "KelvaneCore/services/RequestContext.h"

namespace kelvane {

TraceComparison AnswerTraceTools::rerun(const std::string& question, const std::string& projectId,
                                        const RerunSettings& settings, Services services) {
    RequestContext outer;
    const AppSettings fresh = AppSettings::current(services.settings, RequestContext::boundOr(outer));

    RAGEngine::Environment environment{.store = services.store, .settings = services.settings};
    AppSettings::bind(environment.context, settings.appSettings(fresh));
    // The hooks read the bound context: the copy reaches the model call, the context-window
    // lookup and the provider limits of this call, and no other thread's work.
    RequestContext::Binding binding(environment.context);

    RAGEngine::AnswerRequest request;
    request.question = question;
    request.projectId = projectId;
    RAGEngine::RetrievalOverrides overrides;
    overrides.topK = settings.topK;
    overrides.minSimilarity = static_cast<float>(settings.minSimilarity);
    overrides.neighborChars = settings.neighborChars;
    overrides.rankingEnabled = settings.ranking;
    overrides.companions = settings.companions;
    request.overrides = overrides;

    RAGEngine::Answer answer = RAGEngine::answer(request, environment);
    if (!answer.trace) throw AnswerTraceToolsError(AnswerTraceToolsError::Case::noTrace);
    return TraceComparison{std::move(*answer.trace), std::move(answer.text), "Re-run \u00B7 " + settings.summary()};
}

}  // namespace kelvane
