// Translation and form read-out in a chat: post the user's request, do one piece of model
// work without searching any store, post the result or the failure, refresh, report the
// session and reset the answer state.
#include "Kelvane/chat/ChatStore.h"

#include "Kelvane/chat/ChatStoreInternal.h"
#include "Kelvane/sync/CloudSyncService.h"
#include "KelvaneCore/answers/EngineText.h"
#include "KelvaneCore/extraction/Uebersetzung.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/ModelReply.h"
#include "KelvaneCore/services/PositionalFormat.h"
#include "KelvaneCore/services/RequestContext.h"
#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "content/defaults/AppLanguage.h"

#include <chrono>

namespace kelvane {

// Checks and prepares on the main executor, then hands a OneShot to startOneShot. Blank text
// returns before anything is posted or marked busy.
void ChatStore::uebersetze(const std::string& text, const std::optional<std::string>& zielsprache,
                           const std::string& sessionId, const std::string& anzeigetext) {
    if (isAnswering_) return;
    const ChatSession* session = findSession(sessionId);
    if (!session) return;
    std::string trimmed = trimmedWhiteSpace(text);
    if (trimmed.empty()) return;
    // Read before the request is stored; afterwards the chat would no longer look empty and
    // runOneShot could not tell that it has to name it.
    const bool wasEmpty = loadedMessages(sessionId).empty();
    // A given target language is turned into its name; without one, vorgabe picks the target from
    // the trimmed text and the app language.
    const std::string ziel = zielsprache ? Uebersetzung::name(*zielsprache)
                                         : Uebersetzung::vorgabe(trimmed, AppLanguage::current().rawValue());

    OneShot shot;
    shot.session = *session;
    shot.sessionWasEmpty = wasEmpty;
    shot.request = anzeigetext;
    LogManager* log = with_.log;
    // The work runs later on a worker, so it owns the text and the target and reaches the log
    // through its own pointer.
    shot.work = [trimmed = std::move(trimmed), ziel, log] {
        std::string translated = Uebersetzung::uebersetze(trimmed, ziel, [log](int stueck, int pieces) {
            // Progress is logged only for a text split into several pieces: piece 2 of 3 gives
            // "Translating section 2 of 3 …", a text in one piece logs nothing.
            if (pieces >= 2)
                log->log(PositionalFormat::format(chatText::translatingSection,
                                                  {std::int64_t(stueck), std::int64_t(pieces)}),
                         LogLevel::info);
        });
        return translated;
    };
    // failureFormat is only a view; it stays valid in the task because the chatText constants live
    // as long as the program.
    shot.failureFormat = chatText::translationFailed;
    startOneShot(std::move(shot));
}

// Follows the same path as uebersetze, with a photo in the request and the form reader as the
// work.
void ChatStore::extrahiere(const Data& bild, const std::string& sessionId,
                           const std::optional<std::string>& dokumenttyp, const std::string& anzeigetext) {
    if (isAnswering_) return;
    const ChatSession* session = findSession(sessionId);
    if (!session) return;
    const bool wasEmpty = loadedMessages(sessionId).empty();
    auto photo = downscaledJPEG(bild, chatText::photoMaxDimension);

    OneShot shot;
    shot.session = *session;
    shot.sessionWasEmpty = wasEmpty;
    shot.request = anzeigetext;
    // When downscaling gives no picture, the request shows the image as it came.
    shot.image = photo ? std::move(photo) : bild;
    FormReader reader = with_.formReader;
    // The read-out works on the image as it came, not on the chat's smaller copy.
    shot.work = [reader = std::move(reader), bild, dokumenttyp] {
        // Thrown inside the work and not checked earlier, so the request is already in the chat
        // and the reason appears as its reply.
        if (!reader) throw ChatStoreError(ChatStoreError::Case::formReadoutUnavailable);
        return reader(bild, "image/jpeg", dokumenttyp).messageText;
    };
    shot.failureFormat = chatText::readingFormFailed;
    startOneShot(std::move(shot));
}

// Common start of both operations. The busy state is set before the launch, so a second call made
// meanwhile stops at its isAnswering_ check.
void ChatStore::startOneShot(OneShot shot) {
    shot.requestId = KnowledgeBaseStore::makeUUID();
    shot.replyId = KnowledgeBaseStore::makeUUID();
    std::stop_source stop;
    setAnswering(shot.session.id, stop);
    launch([this, shot = std::move(shot), token = stop.get_token()] {
        try {
            runOneShot(shot, token);
        } catch (...) {
        }
        // Runs after success and failure alike. The lambda holds a copy of the session id, so it
        // does not depend on the task's shot.
        onMain([this, id = shot.session.id] { finishAnswer(id); });
    });
}

void ChatStore::runOneShot(const OneShot& shot, std::stop_token stop) {
    const ChatSession& session = shot.session;
    auto message = [&](const std::string& id, ChatRole role, std::string text) {
        ChatMessage m;
        m.id = id;
        m.sessionId = session.id;
        m.role = role;
        m.text = std::move(text);
        m.createdAt = std::chrono::system_clock::now();
        return m;
    };

    ChatMessage request = message(shot.requestId, ChatRole::user, shot.request);
    request.imageData = shot.image;
    // Stored and shown before the work starts, so the user sees the request while the model is
    // still busy.
    storeMessage(request);
    onMain([this, &request, &session] { sync().messageChanged(request.id, session.projectId); });
    // The first request names the chat. A failed rename is ignored, since the work can go on
    // without a title.
    if (shot.sessionWasEmpty) {
        try {
            store_.renameSession(session.id, shot.request);
        } catch (const std::exception&) {
        }
    }
    refreshMessagesFromWorker(session.id);
    reloadSessionsFromWorker();

    RequestContext context;
    context.stop = stop;
    try {
        std::string answer;
        {
            RequestContext::Binding binding(context);
            // Blocks this worker until the result is there; the bound context carries the stop
            // token to the work.
            answer = shot.work();
        }
        storeMessage(message(shot.replyId, ChatRole::assistant, std::move(answer)));
    } catch (const std::exception& error) {
        const std::string sentence = error.what();
        logLine(PositionalFormat::format(shot.failureFormat, {sentence}), true);
        // Uses the same id as a successful reply. An error "timeout" in a translation is logged as
        // "Translation failed: timeout", while the chat shows the cross mark and "timeout".
        storeMessage(message(shot.replyId, ChatRole::assistant, std::string(chatText::failurePrefix) + sentence));
    }

    // The second refresh brings in the reply; the first one showed only the request.
    refreshMessagesFromWorker(session.id);
    reloadSessionsFromWorker();
    onMain([this, &session] { sync().sessionChanged(session.id, session.projectId, false); });
}

}  // namespace kelvane
