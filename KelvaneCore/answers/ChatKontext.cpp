#include "KelvaneCore/answers/ChatKontext.h"

#include "KelvaneCore/answers/AntwortText.h"
#include "KelvaneCore/services/CoreServices.h"
#include "KelvaneCore/services/ModelReply.h"
#include "KelvaneCore/services/TextEnds.h"
#include "platform/paths/NewUUID.h"

namespace kelvane {

const std::string ChatKontext::compactSystemPrompt =
    "You condense a conversation between a user and an assistant into a compact summary that a language model will "
    "use as its memory of what was discussed: the user's questions and goals, the facts and figures that were "
    "established, decisions, open points, and the names of documents or sources that were cited. Keep every "
    "concrete number, name and date. Write in the language of the conversation. Plain prose or short bullet points "
    "– no preamble, no closing remark.";

std::string ChatKontext::summaryText(const std::string& transcript) {
    // CoreServices::chatDetailed fails with notConfigured("LLM") when no hook is installed.
    const CoreChatResult reply =
        CoreServices::chatDetailed(compactSystemPrompt, transcript, std::nullopt, "image/jpeg", TokenCallback{});
    // The summary stands in for the older turns from now on: one cut off, refused, empty,
    // only reasoning or a placeholder would lose the conversation.
    return ModelReply::requireAnswer(reply).text();
}

std::string ChatKontext::newId() {
    return platform::newUUID();
}

}  // namespace kelvane
