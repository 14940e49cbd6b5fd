// POST "/summarize": two or three sentences about an e-mail from the configured model.
// No store is involved; the request is recorded under all stores.
#include "Kelvane/api/APIRequestBodies.h"
#include "Kelvane/api/APIServer.h"
#include "Kelvane/models/LLMClient.h"
#include "KelvaneCore/services/ModelReply.h"
#include "KelvaneCore/drafts/DraftText.h"
#include "KelvaneCore/services/RequestContext.h"
#include "KelvaneCore/services/TextEnds.h"

namespace kelvane {
namespace {

constexpr std::string_view instruction =
    "Summarize the following email in two to three sentences: what is it about, and what does the sender want? "
    "Answer in the language of the email, no preamble.";

}  // namespace

void APIServer::handleSummarize(const Data& body, const Headers& headers, const ConnectionPtr& connection) {
    auto request = SummarizeRequest::decode(body);
    if (!request || trimmedWhiteSpace(request->text).empty()) {
        protokolliere(connection, "/summarize", protokollFrageUnlesbar(body, {"text"}), headers, std::nullopt,
                      std::nullopt, std::nullopt);
        sendJSON(connection, 400, "Bad Request", {{"error", SummarizeRequest::failureMessage}});
        return;
    }
    auto registered = protokolliere(connection, "/summarize", protokollFrage(request->text), headers, std::nullopt,
                                    std::nullopt, std::nullopt);
    adminDetached(connection, [connection, text = std::move(request->text), stop = registered.stop](APIServer&) {
        // A fresh context: no sampling preset or token counter of another request applies.
        RequestContext context;
        context.stop = stop;
        try {
            auto result = LLMClient::shared().chatDetailed(context, std::string(instruction),
                                                           drafttext::prefix(text, maximumSummaryChars));
            // A cut-off reply, a refusal or a placeholder is no summary. A filtered reply is
            // refused whatever it holds; a text that is no summary is the model declining when
            // it says so in any words, else it held no value.
            ModelReply::requireWhole(result.stopReason);
            const auto summary = ModelReply::usableSummary(result.text, text, instruction);
            if (!summary)
                throw ModelReply::declines(result.text) ? ModelReplyError::refusal() : ModelReplyError::noValue();
            sendJSON(connection, 200, "OK", {{"summary", *summary}});
        } catch (const std::exception& error) {
            const auto failure = modelFailureOf(error);
            sendJSON(connection, failure.status, failure.reason, {{"error", errorText(error)}}, failure.headers);
        }
    });
}

}  // namespace kelvane
