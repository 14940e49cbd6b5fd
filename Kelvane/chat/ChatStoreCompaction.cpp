// Compaction: the model condenses the earlier turns of a chat into one summary message
// of kind "compact". Nothing is deleted; the history sent with later questions starts at
// the newest summary, with pinned messages kept.
#include "Kelvane/chat/ChatStore.h"

#include "Kelvane/chat/ChatStoreInternal.h"
#include "Kelvane/shelllib/DebugLog.h"
#include "Kelvane/sync/CloudSyncService.h"
#include "KelvaneCore/answers/ChatKontext.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/PositionalFormat.h"
#include "KelvaneCore/services/RequestContext.h"
#include "KelvaneCore/services/TextUnits.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include <chrono>

namespace kelvane {

// Runs on the main executor and does only the cheap checks here. When zuVerdichten picks no turns
// it returns before setAnswering, so a chat with nothing to condense never enters the busy state.
void ChatStore::compact(const std::string& sessionId) {
    if (isAnswering_) return;
    const ChatSession* session = findSession(sessionId);
    if (!session) return;
    std::vector<ChatMessage> selected = ChatKontext::zuVerdichten(loadedMessages(sessionId));
    if (selected.empty()) return;

    std::stop_source stop;
    setAnswering(sessionId, stop);
    // The task outlives this call, so it takes its own copy of the session; the pointer from
    // findSession must not be captured. The failure id is drawn here even though only the catch
    // branch of runCompaction uses it.
    launch([this, session = *session, selected = std::move(selected), failureId = KnowledgeBaseStore::makeUUID(),
            token = stop.get_token()] {
        // Whatever runCompaction lets through ends here, because the reset below has to run on
        // every path: while isAnswering_ stays set, compact, send and the one-shot calls all
        // return at once.
        try {
            runCompaction(session, selected, failureId, token);
        } catch (...) {
        }
        // Unlike an answer, a compaction leaves no unread mark.
        onMain([this] { resetAnswerState(); });
    });
}

void ChatStore::runCompaction(const ChatSession& session, const std::vector<ChatMessage>& selected,
                              const std::string& failureId, std::stop_token stop) {
    // No text is streamed during a compaction, so the generating state is set up front instead of
    // by a first token.
    onMain([this] {
        isGenerating_ = true;
        answerStateChanged.emitNow();
    });
    RequestContext context;
    context.stop = stop;
    try {
        ChatMessage summary;
        {
            // The binding covers the model call alone and ends before the summary is written.
            RequestContext::Binding binding(context);
            summary = ChatKontext::verdichte(selected, session.id);
        }
        // Store first, report second: if the write throws, the sync call is skipped and the catch
        // below posts the reason in the chat.
        store_.addMessage(summary, false);
        onMain([this, &summary, &session] { sync().messageChanged(summary.id, session.projectId); });
        with_.debugLog->append("COMPACT", std::to_string(selected.size()) + " turns condensed into " +
                                              std::to_string(graphemeCount(summary.text)) + " characters");
    } catch (const std::exception& error) {
        const std::string sentence = error.what();
        logLine(PositionalFormat::format(chatText::chatAnswerFailed, {sentence}), true);
        ChatMessage failure;
        failure.id = failureId;
        failure.sessionId = session.id;
        failure.role = ChatRole::assistant;
        failure.text = std::string(chatText::failurePrefix) + sentence;
        failure.createdAt = std::chrono::system_clock::now();
        storeMessage(failure);
    }
    // Reached after success and after a caught failure alike, so the chat shows either the summary
    // or the failure message.
    refreshMessagesFromWorker(session.id);
    reloadSessionsFromWorker();
}

}  // namespace kelvane
