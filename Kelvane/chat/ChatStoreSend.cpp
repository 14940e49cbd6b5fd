// Sending a question: store it, build the history, narrow a smart-folder chat to its
// hits, run the answer engine with the text streamed live, store the answer or the stop
// or error text, report to cloud sync and reset the answer state.
#include "Kelvane/chat/ChatStore.h"
#include "Kelvane/chat/ChatAttachments.h"

#include "Kelvane/chat/ChatStoreInternal.h"
#include "Kelvane/localmodels/MLXClientError.h"
#include "Kelvane/sync/CloudSyncService.h"
#include "KelvaneCore/answers/ChatKontext.h"
#include "KelvaneCore/answers/EngineText.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/LLMError.h"
#include "KelvaneCore/services/PositionalFormat.h"
#include "KelvaneCore/services/RequestContext.h"
#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/services/TextPrefix.h"
#include "KelvaneCore/services/TextUnits.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "KelvaneCore/storeerrors/DiskFullSentence.h"

#include <algorithm>
#include <chrono>

namespace kelvane {

namespace {

// Whether a question's attached file was read and its text sent: a file that yields no
// text, or only blanks, is refused before the model is asked.
bool sentFileText(const ChatMessage& question) {
    return question.attachmentName && question.attachmentText && !trimmedWhiteSpace(*question.attachmentText).empty();
}

std::string titleFor(const std::string& question) {
    if (graphemeCount(question) <= 40) return question;
    return prefixCharacters(question, 40) + std::string(EngineText::ellipsis);
}

}  // namespace

void ChatStore::send(std::string text, const std::string& sessionId, const std::optional<Data>& imageData,
                     const std::optional<std::filesystem::path>& attachmentURL,
                     const std::optional<std::set<std::string>>& tagFilterIds,
                     const std::optional<std::set<std::string>>& docFilterIds,
                     const std::optional<std::string>& displayText,
                     const std::optional<std::string>& extraInstructions) {
    // Trimmed in place: a long question is not copied for it.
    std::string t = std::move(text);
    trimWhiteSpace(t);
    if (t.empty() && !imageData && !attachmentURL) return;
    if (isAnswering_) return;
    const ChatSession* session = findSession(sessionId);
    if (!session) return;

    SendInput input;
    input.questionId = KnowledgeBaseStore::makeUUID();
    input.replyId = KnowledgeBaseStore::makeUUID();
    input.session = *session;
    input.messages = loadedMessages(sessionId);
    if (t.empty()) {
        if (attachmentURL && ChatAttachments::isMailFile(*attachmentURL))
            t = chatText::mailQuestion;
        else if (!attachmentURL)
            t = chatText::photoQuestion;
        else
            t = chatText::documentQuestion;
    }
    input.question = std::move(t);
    if (imageData) {
        auto scaled = downscaledJPEG(*imageData, chatText::photoMaxDimension);
        input.photo = scaled ? std::move(scaled) : imageData;
    }
    input.attachmentURL = attachmentURL;
    input.tagFilterIds = tagFilterIds;
    input.docFilterIds = docFilterIds;
    input.displayText = displayText;
    input.extraInstructions = extraInstructions;
    input.smartScopeHits = with_.smartScopeHits;
    if (auto end = carryOverEnds_.find(sessionId); end != carryOverEnds_.end()) input.carryOverEnd = end->second;

    std::stop_source stop;
    setAnswering(sessionId, stop);
    answerTask_ = ChatAnswerTask(stop);
    launch([this, input = std::move(input), token = stop.get_token()]() mutable {
        try {
            runAnswer(input, token);
        } catch (...) {
            // Only a fault of our own lands here; the state must be reset all the same.
        }
        onMain([this, id = input.session.id] { finishAnswer(id); });
    });
}

void ChatStore::endAttachmentCarryOver(const std::string& sessionId) {
    const auto messages = loadedMessages(sessionId);
    carryOverEnds_[sessionId] = messages.empty() ? std::string() : messages.back().id;
}

void ChatStore::runAnswer(SendInput& input, std::stop_token stop) {
    const ChatSession& session = input.session;
    // The question is held once: it moves into the stored message and on to the engine.
    const std::string title = input.messages.empty() ? titleFor(input.question) : std::string();
    const std::string& sessionId = session.id;

    // The history: what may enter it, oldest first.
    std::vector<RAGEngine::HistoryTurn> history;
    for (const auto& m : ChatKontext::kandidaten(input.messages)) history.push_back(ChatKontext::historyTurn(m));

    std::optional<std::string> attachmentName;
    std::optional<std::string> fileText;
    if (input.attachmentURL) {
        attachmentName = input.attachmentURL->filename().string();
        OCRService::PageWork work = with_.attachmentPageWork();
        fileText = ChatAttachments::extractAttachmentText(*input.attachmentURL, work);
        if (!work.unread().empty())
            onMain([this, &sessionId, sentence = unreadText(work.unread())] {
                attachmentPagesLeftUnread.emitNow(sessionId, sentence);
            });
    }

    ChatMessage question;
    question.id = input.questionId;
    question.sessionId = sessionId;
    question.role = ChatRole::user;
    if (input.displayText)
        question.text = *input.displayText;
    else
        question.text = std::move(input.question);
    question.createdAt = std::chrono::system_clock::now();
    question.imageData = input.photo;
    question.attachmentName = attachmentName;
    question.attachmentText = fileText;

    // What the engine sees as attachment: this file's text, else (without a photo) the
    // newest earlier attachment text, so a follow-up still sees the file or the photo. A file
    // the newest such turn could not read, or one the window refused since, ends the carry-over:
    // an older file would be answered about as if it were that one.
    std::optional<std::string> contextName = attachmentName;
    std::optional<std::string> contextText;
    if (fileText) {
        contextText = fileText;
    } else if (!input.photo) {
        for (auto it = input.messages.rbegin(); it != input.messages.rend(); ++it) {
            if (input.carryOverEnd && it->id == *input.carryOverEnd) break;
            if (!it->attachmentName && !it->attachmentText) continue;
            if (!it->attachmentName || sentFileText(*it)) {
                contextName = it->attachmentName;
                contextText = it->attachmentText;
            }
            break;
        }
    }

    std::exception_ptr unstored;
    try {
        store_.addMessage(question, false);
    } catch (const std::exception&) {
        unstored = std::current_exception();
    }
    if (unstored) {
        // Nothing of this turn can be kept (a full disk, a locked vault): the model is not
        // asked for an answer that would be lost as well, and the question stays on screen
        // with the reason until the chat is read again.
        std::string reason;
        try {
            std::rethrow_exception(unstored);
        } catch (const std::exception& error) {
            reason = error.what();
        }
        const std::string sentence = PositionalFormat::format(chatText::questionNotStored, {failedWriteReason(reason)});
        logLine(PositionalFormat::format(chatText::chatAnswerFailed, {sentence}), true);
        ChatMessage reply;
        reply.id = input.replyId;
        reply.sessionId = sessionId;
        reply.role = ChatRole::assistant;
        reply.text = std::string(chatText::failurePrefix) + sentence;
        reply.createdAt = std::chrono::system_clock::now();
        keepAnswerFailure(input.replyId, unstored);
        onMain([this, &question, &reply, &sessionId] {
            auto shown = messagesBySession_.find(sessionId);
            if (shown == messagesBySession_.end()) return;
            shown->second.push_back(question);
            shown->second.push_back(reply);
            messagesChanged.emitNow(sessionId);
        });
        return;
    }
    onMain([this, &question, &session] { sync().messageChanged(question.id, session.projectId); });

    // A file that yields no text is refused before the model is asked: an earlier file's
    // text would otherwise be answered about as if it were this one.
    const bool unreadable = attachmentName && !sentFileText(question);
    if (unreadable) {
        const std::string sentence = PositionalFormat::format(chatText::attachmentUnreadable, {*attachmentName});
        logLine(PositionalFormat::format(chatText::chatAnswerFailed, {sentence}), true);
        ChatMessage reply;
        reply.id = input.replyId;
        reply.sessionId = sessionId;
        reply.role = ChatRole::assistant;
        reply.text = std::string(chatText::failurePrefix) + sentence;
        reply.createdAt = std::chrono::system_clock::now();
        storeMessage(reply);
        if (input.messages.empty()) {
            try {
                store_.renameSession(sessionId, title);
            } catch (const std::exception&) {
            }
        }
        refreshMessagesFromWorker(sessionId);
        reloadSessionsFromWorker();
        onMain([this, &session] { sync().sessionChanged(session.id, session.projectId, false); });
        return;
    }

    if (input.messages.empty()) {
        try {
            store_.renameSession(sessionId, title);
        } catch (const std::exception&) {
        }
    }
    refreshMessagesFromWorker(sessionId);
    reloadSessionsFromWorker();

    // The documents to search: a smart-folder chat searches only its hits.
    std::optional<std::set<std::string>> docIds = input.docFilterIds;
    if (session.smartSearchId) {
        std::optional<KBSmartSearch> search;
        try {
            for (auto& s : store_.listSmartSearches(session.projectId))
                if (s.id == *session.smartSearchId) search = std::move(s);
        } catch (const std::exception&) {
            search.reset();
        }
        std::set<std::string> ids;
        if (search) {
            std::vector<SmartScopeHit> hits;
            try {
                if (input.smartScopeHits) hits = input.smartScopeHits(search->query, session.projectId);
            } catch (const std::exception&) {
                hits.clear();  // no hits: the folder searches nothing rather than everything
            }
            for (const auto& hit : hits) ids.insert(hit.docId);
            // An empty pin list narrows nothing, as it does in the engine; intersecting with
            // it would make a smart folder with hits search no document at all.
            if (input.docFilterIds && !input.docFilterIds->empty()) {
                std::set<std::string> both;
                std::set_intersection(ids.begin(), ids.end(), input.docFilterIds->begin(), input.docFilterIds->end(),
                                      std::inserter(both, both.end()));
                ids = std::move(both);
            }
        } else if (input.docFilterIds) {
            ids = *input.docFilterIds;
        }
        if (ids.empty()) ids = {std::string(chatText::smartFolderEmpty)};
        docIds = std::move(ids);
    }

    RAGEngine::AnswerRequest request;
    // The stored question's text is the engine's question unless another text was shown: a
    // long question is not held once more for the engine.
    if (input.displayText)
        request.question = std::move(input.question);
    else
        request.question = std::move(question.text);
    request.projectId = session.projectId;
    request.history = std::move(history);
    request.imageData = input.photo;
    request.imageMimeType = "image/jpeg";
    request.attachmentName = contextName;
    request.attachmentText = contextText;
    request.tagFilterIds = input.tagFilterIds;
    request.docFilterIds = std::move(docIds);
    request.extraInstructions = input.extraInstructions;
    request.writing = false;
    // Each piece goes to the main executor in the order the engine produced it, so all
    // of them are applied before the step that follows the engine's return.
    request.onToken = [this](const std::string& piece) {
        MainExecutor::shared().post([this, piece] {
            if (piece.empty()) {
                isGenerating_ = true;
            } else {
                streamingText_ = streamingText_.value_or(std::string()) + piece;
            }
            answerStateChanged.emitNow();
        });
    };

    RequestContext context;
    context.stop = stop;
    std::optional<RAGEngine::Answer> answer;
    std::optional<std::string> failure;
    // The text of an answer that broke off, kept with the reason.
    std::string cutOffText;
    std::vector<RAGSource> found;
    if (!stop.stop_requested()) {
        try {
            RequestContext::Binding binding(context);
            RAGEngine::Environment environment{store_, *with_.settings, context};
            environment.sourcesBeforeModel = &found;
            RAGEngine::Answer given = with_.answerEngine(request, environment);
            // The chat shows what the model answered, a refusal and a short "OK." too; one cut
            // off at its limit is kept and marked.
            answer = std::move(given);
        } catch (const CancellationError&) {
            answer.reset();
        } catch (const std::exception& error) {
            if (!stop.stop_requested()) {
                failure = error.what();
                keepAnswerFailure(input.replyId, std::current_exception());
            }
            if (const auto* model = dynamic_cast<const LLMError*>(&error))
                cutOffText = trimmedWhiteSpace(model->partialText());
        }
    }
    // A stopped answer is stopped whatever the engine made of it: the clients end a stopped
    // request with errors of their own, or return what they had.
    if (stop.stop_requested()) {
        answer.reset();
        failure.reset();
    }
    // The engine is done with the question: it goes before the answer is stored. Moved out, as
    // assigning an empty request would keep the room of its long texts.
    { const RAGEngine::AnswerRequest spent = std::move(request); }

    if (answer) {
        ChatMessage reply;
        reply.id = input.replyId;
        reply.sessionId = sessionId;
        reply.role = ChatRole::assistant;
        reply.text = answer->text;
        try {
            reply.sourcesJSON = RAGSource::encodeList(answer->sources);
        } catch (const std::exception&) {
        }
        reply.createdAt = std::chrono::system_clock::now();
        try {
            reply.contextJSON = RAGEngine::UsedContextEntry::encodeList(answer->usedContext);
        } catch (const std::exception&) {
        }
        if (answer->imageDescription && !answer->imageDescription->empty())
            reply.attachmentText = answer->imageDescription;
        if (answer->trace) reply.traceJSON = AnswerTrace::jsonStringOf(std::move(*answer->trace), false);
        // The message holds all of the answer now; the answer's own texts go before it is written.
        answer.reset();
        std::optional<std::string> unstoredReason;
        try {
            store_.addMessage(reply, false);
        } catch (const std::exception& error) {
            unstoredReason = error.what();
        }
        if (unstoredReason) {
            // The model's answer found no room (a full disk): it stays on screen, told as not
            // kept yet, and is written again after a pause until it is stored.
            const std::string sentence =
                PositionalFormat::format(chatText::answerNotStored, {failedWriteReason(*unstoredReason)});
            logLine(PositionalFormat::format(chatText::chatAnswerFailed, {sentence}), true);
            ChatMessage note;
            note.id = KnowledgeBaseStore::makeUUID();
            note.sessionId = sessionId;
            note.role = ChatRole::assistant;
            note.text = std::string(chatText::failurePrefix) + sentence;
            note.createdAt = reply.createdAt;
            const std::uint64_t read = ++reads_;
            std::vector<ChatMessage> stored;
            try {
                stored = store_.listMessages(sessionId, KnowledgeBaseStore::MessageTraces::stopReasonAndExcerpts);
            } catch (const std::exception&) {
                stored.clear();
            }
            onMain([this, read, &sessionId, &session, &reply, &note, stored = std::move(stored)]() mutable {
                unstoredAnswers_[sessionId].push_back({reply, note, session.projectId});
                retryUnstoredLater();
                std::uint64_t& shown = messagesShownRead_[sessionId];
                if (read < shown) return;
                shown = read;
                messagesBySession_[sessionId] = withUnstoredAnswers(sessionId, std::move(stored));
                messagesChanged.emitNow(sessionId);
            });
            reloadSessionsFromWorker();
            onMain([this, &session] { sync().sessionChanged(session.id, session.projectId, false); });
            return;
        }
        onMain([this, &reply, &session] { sync().messageChanged(reply.id, session.projectId); });
    } else {
        std::string textOfReply;
        if (failure) {
            logLine(PositionalFormat::format(chatText::chatAnswerFailed, {*failure}), true);
            textOfReply = cutOffText.empty() ? std::string(chatText::failurePrefix) + *failure
                                             : cutOffText + std::string(ChatKontext::cutOffMark) + *failure;
        } else {
            textOfReply = chatText::answerStopped;
        }
        ChatMessage reply;
        reply.id = input.replyId;
        reply.sessionId = sessionId;
        reply.role = ChatRole::assistant;
        reply.text = std::move(textOfReply);
        // What the search found stays with the failed answer, as it would with an answer.
        if (failure && !found.empty()) {
            try {
                reply.sourcesJSON = RAGSource::encodeList(found);
            } catch (const std::exception&) {
            }
        }
        reply.createdAt = std::chrono::system_clock::now();
        storeMessage(reply);
    }

    refreshMessagesFromWorker(sessionId);
    reloadSessionsFromWorker();
    onMain([this, &session] { sync().sessionChanged(session.id, session.projectId, false); });
}

}  // namespace kelvane
