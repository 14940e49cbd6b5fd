// Sending a question: the one-answer guard, default questions, titles, history and
// attachment context, smart folders, streaming, stop and failure, and the order of the
// writes and cloud reports.
#include "tests/Kelvane/chat/ChatFixture.h"
#include "KelvaneCore/services/ModelReply.h"
#include "tests/support/StoredNames.h"
#include "KelvaneCore/store/Sql.h"

#include "Kelvane/localmodels/MLXClientError.h"
#include "platform/image/ImageBands.h"
#include "tests/platform/image/fixtures/ImageFixtures.h"

#include <gmock/gmock.h>

#include <algorithm>

namespace kelvane::testing {
namespace {

using Change = CloudSyncService::PendingChange;

struct ChatSend : ChatFixture {
    // An empty session yields a default message, so a comparison of its text fails cleanly instead
    // of reading the end of an empty list.
    ChatMessage last(const std::string& sessionId) {
        auto list = store.listMessages(sessionId);
        return list.empty() ? ChatMessage{} : list.back();
    }
};

TEST_F(ChatSend, NothingHappensWhileAnyAnswerRuns) {
    const std::string a = session();
    const std::string b = session();
    stored(b, ChatRole::user, "Earlier");
    stored(b, ChatRole::assistant, "Reply");
    // B's two turns must be in memory, or compact(b) would do nothing for want of turns and the
    // test would say nothing about the guard.
    chat->reloadCurrentMessages();
    settle();
    // The latch keeps A's answer inside the engine while the other calls are tried. It is captured
    // by reference, so it has to be released and the run settled before the test returns.
    Latch latch;
    behaviour = [&](const RAGEngine::AnswerRequest&) {
        latch.wait();
        return answered("Done.");
    };
    chat->send("Question in A", a);
    // Counted after send() has returned. The three reports expected later include the question, so
    // its report comes from the running task and not from send() itself.
    const auto reportsBefore = reported.size();

    // All four ways to start a run share one guard across sessions: B is idle, but the answer
    // running in A is enough to turn each of them away.
    chat->send("Question in B", b);
    chat->compact(b);
    chat->uebersetze("Hallo Welt", std::string("en"), b, "/translate en Hallo Welt");
    chat->extrahiere(Data{1, 2, 3}, b, std::nullopt, "/extract");
    EXPECT_TRUE(chat->isAnswering());
    EXPECT_EQ(chat->answeringSessionId(), a);

    latch.release();
    settle();
    // Neither the question nor the commands left a message in B, and its title was not touched.
    EXPECT_EQ(store.listMessages(b).size(), 2u);
    EXPECT_EQ(title(b), "New Chat");
    EXPECT_EQ(requestCount(), 1u);
    EXPECT_EQ(reported.size(), reportsBefore + 3);  // the question, answer and session of A
    EXPECT_FALSE(chat->isAnswering());

    // Empty text without attachment and an unknown session do nothing either.
    chat->send(" \n ", a);
    EXPECT_FALSE(chat->isAnswering());
    chat->send("Hello?", "no-such-session");
    EXPECT_FALSE(chat->isAnswering());
    settle();
    EXPECT_EQ(requestCount(), 1u);
}

TEST_F(ChatSend, DefaultQuestionsForAttachmentsWithoutText) {
    testing::writeFile(home.path() / "in" / "Reply.EML", "Subject: Hi\r\n\r\nHello there\r\n");
    testing::writeFile(home.path() / "in" / "notes.txt", "Some notes");
    // The two texts can differ: stored is what the chat shows as the user's message, asked is what
    // the engine receives. A display text changes the first and leaves the second alone.
    struct Case {
        const char* name;
        std::optional<Data> photo;
        std::optional<std::filesystem::path> file;
        std::optional<std::string> displayText;
        std::string stored;
        std::string asked;
    };
    const std::string photoQ = "What does the photo show and what could the problem be?";
    const Case cases[] = {
        {"photo only", Data{0xFF, 0x01, 0x02}, std::nullopt, std::nullopt, photoQ, photoQ},
        {"photo with a display text", Data{0xFF, 0x01}, std::nullopt, std::string("Look at this"), "Look at this",
         photoQ},
        {"mail file with a capital extension", std::nullopt, home.path() / "in" / "Reply.EML", std::nullopt,
         "Draft a friendly, complete reply to this email. Use the document store for facts and cite sources.",
         "Draft a friendly, complete reply to this email. Use the document store for facts and cite sources."},
        {"any other file", std::nullopt, home.path() / "in" / "notes.txt", std::nullopt,
         "Summarize the attached document.", "Summarize the attached document."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = session();
        // The blank text makes send() choose the question from the attachment. A photo, a mail
        // file and any other file each have their own, and the extension is compared without
        // regard to case.
        chat->send("  ", id, c.photo, c.file, std::nullopt, std::nullopt, c.displayText);
        settle();
        const auto list = store.listMessages(id);
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(list[0].text, c.stored);
        EXPECT_EQ(list[0].imageData, c.photo);  // bytes that are no image stay as they came
        const auto request = lastRequest();
        EXPECT_EQ(request.question, c.asked);
        EXPECT_EQ(request.imageData, c.photo);
        // The type is filled in for the file cases as well, where there is no image.
        EXPECT_EQ(request.imageMimeType, "image/jpeg");
        if (c.file) {
            EXPECT_EQ(list[0].attachmentName, c.file->filename().string());
        }
    }
}

TEST_F(ChatSend, PhotoIsScaledDownBeforeItIsStoredAndSent) {
    const std::string id = session();
    chat->send("What is this?", id, jpegImage(2000, 1000));
    settle();
    const auto question = store.listMessages(id).front();
    ASSERT_TRUE(question.imageData.has_value());
    // The longer side becomes 1280 and the other keeps the proportion: 1000 * 1280 / 2000 = 640.
    EXPECT_EQ(platform::ImageBands::size(*question.imageData), (platform::ImageBands::Size{1280, 640}));
    // Stored and sent are the same bytes, so the image is scaled once, before both uses.
    EXPECT_EQ(lastRequest().imageData, question.imageData);
}

TEST_F(ChatSend, FirstQuestionTitlesTheSessionAfterFortyCharacters) {
    // Forty characters but eighty bytes. A limit counted in bytes would cut this text after twenty
    // characters, and an odd one would split a character.
    std::string umlauts40;
    for (int i = 0; i < 40; ++i) umlauts40 += "\xC3\xA4";  // "ä", two bytes each
    struct Case {
        std::string question;
        std::string title;
    };
    // Exactly forty characters are kept whole. With the forty-first, the title is the first forty
    // and an ellipsis.
    const Case cases[] = {
        {umlauts40, umlauts40},
        {umlauts40 + "b", umlauts40 + "\xE2\x80\xA6"},
    };
    for (const auto& c : cases) {
        const std::string id = session();
        chat->send(c.question, id);
        settle();
        EXPECT_EQ(title(id), c.title);
        // Now the session has messages in memory, so a later question does not rename it.
        chat->send("A second question", id);
        settle();
        EXPECT_EQ(title(id), c.title);
    }

    // A session whose messages are not loaded counts as new: no history, a new title.
    const std::string hidden = session(storeA, false);
    stored(hidden, ChatRole::user, "Earlier question");
    chat->send("Fresh question", hidden);
    settle();
    EXPECT_EQ(title(hidden), "Fresh question");
    EXPECT_TRUE(lastRequest().history.empty());
}

TEST_F(ChatSend, FollowUpsSeeAnEarlierAttachmentUnlessAPhotoComes) {
    const std::string id = session(storeA, false);
    // Built by hand because the attachment's name and text have to be set as if a file had been
    // read with an earlier question.
    ChatMessage withFile;
    withFile.id = KnowledgeBaseStore::makeUUID();
    withFile.sessionId = id;
    withFile.text = "Check the offer";
    withFile.createdAt = std::chrono::system_clock::now();
    withFile.attachmentName = "offer.pdf";
    withFile.attachmentText = "Offer: 3 chairs";
    store.addMessage(withFile, false);
    stored(id, ChatRole::assistant, "It lists three chairs.");
    stored(id, ChatRole::user, "Off the record", false, true);
    chat->chatAppeared(id);
    settle();

    // No file comes with this question, so the one from the earlier message is passed on with its
    // text.
    chat->send("And the price?", id);
    settle();
    auto request = lastRequest();
    EXPECT_EQ(request.attachmentName, "offer.pdf");
    EXPECT_EQ(request.attachmentText, "Offer: 3 chairs");
    ASSERT_EQ(request.history.size(), 2u);  // the excluded message is left out
    EXPECT_EQ(request.history[0].text, "Check the offer");
    EXPECT_EQ(request.history[1].role, ChatRole::assistant);

    // A photo takes the place of the earlier file. Sending both would let the model answer about
    // the offer instead of the picture.
    chat->send("And this?", id, Data{1, 2, 3});
    settle();
    request = lastRequest();
    EXPECT_FALSE(request.attachmentName.has_value());
    EXPECT_FALSE(request.attachmentText.has_value());
}

TEST_F(ChatSend, AnAttachmentWithoutTextIsRefusedAndNamedInsteadOfAnEarlierOne) {
    const std::string id = session(storeA, false);
    ChatMessage withFile;
    withFile.id = KnowledgeBaseStore::makeUUID();
    withFile.sessionId = id;
    withFile.text = "Check the premium";
    withFile.createdAt = std::chrono::system_clock::now();
    withFile.attachmentName = "premium.pdf";
    withFile.attachmentText = "Premium: 120 EUR a year";
    store.addMessage(withFile, false);
    stored(id, ChatRole::assistant, "The premium is 120 EUR.");
    chat->chatAppeared(id);
    settle();
    // The baseline for the checks below, so they show that neither refused file led to a request.
    const std::size_t asked = requestCount();

    // A .docx file is a zip archive, so these bytes cannot be opened as one. The second file can
    // be read but holds nothing except white space. Both end as a file without text.
    testing::writeFile(home.path() / "in" / "broken.docx", "no zip at all");
    testing::writeFile(home.path() / "in" / "blank.txt", "  \n\n ");
    for (const std::string name : {"broken.docx", "blank.txt"}) {
        SCOPED_TRACE(name);
        chat->send("Summarize the attached letter please.", id, std::nullopt, home.path() / "in" / name);
        settle();
        const auto list = store.listMessages(id);
        // The refusal is the last message and the question stands before it. The question keeps
        // the file's name, which is how later turns can tell that a newer attachment came after
        // premium.pdf.
        EXPECT_EQ(list[list.size() - 2].attachmentName, name);
        EXPECT_EQ(last(id).text, "\xE2\x9D\x8C The attached file \"" + name +
                                     "\" could not be read: no text was found in it, so nothing was sent to the "
                                     "model.");
        EXPECT_EQ(requestCount(), asked);  // the model was not asked about premium.pdf
        EXPECT_FALSE(chat->isAnswering());
    }
    // The refused file ended the carry-over: asked again without one, premium.pdf stays out.
    chat->send("And what exactly does it say?", id);
    settle();
    // One request more than before, so the chat takes questions again right after a refusal.
    ASSERT_EQ(requestCount(), asked + 1);
    EXPECT_FALSE(lastRequest().attachmentName.has_value());
    EXPECT_FALSE(lastRequest().attachmentText.has_value());
    // A second follow-up, because the turn in between must not let the search for an attachment
    // reach back to premium.pdf.
    chat->send("And the year after?", id);
    settle();
    EXPECT_FALSE(lastRequest().attachmentText.has_value());
}

// A file the window refused (one the chat does not take) ends the carry-over the same way;
// a file read after it is carried again.
TEST_F(ChatSend, AFileTheWindowRefusedEndsTheCarryOver) {
    const std::string id = session(storeA, false);
    testing::writeFile(home.path() / "in" / "secret-notes.txt", "The garden shed combination is 4471.");
    testing::writeFile(home.path() / "in" / "lease.txt", "The lease runs until 2027.");
    chat->chatAppeared(id);
    settle();
    chat->send("What is in the notes?", id, std::nullopt, home.path() / "in" / "secret-notes.txt");
    settle();
    EXPECT_EQ(lastRequest().attachmentName, "secret-notes.txt");
    // Shows that the carry-over works before it is ended. Without this step the checks after
    // endAttachmentCarryOver() would also pass if nothing had ever been carried.
    chat->send("And the shed?", id);
    settle();
    EXPECT_EQ(lastRequest().attachmentName, "secret-notes.txt");

    chat->endAttachmentCarryOver(id);
    // Two questions in a row: the end has to hold for later turns too, not just for the next one.
    for (const std::string question : {"What does it say?", "And what exactly does it say?"}) {
        chat->send(question, id);
        settle();
        EXPECT_FALSE(lastRequest().attachmentName.has_value()) << question;
        EXPECT_FALSE(lastRequest().attachmentText.has_value()) << question;
    }

    chat->send("And the lease?", id, std::nullopt, home.path() / "in" / "lease.txt");
    settle();
    // Asked without a file, so the lease comes from the carry-over. The end set above therefore
    // covers earlier files and does not block new ones.
    chat->send("Until when?", id);
    settle();
    EXPECT_EQ(lastRequest().attachmentName, "lease.txt");
    EXPECT_EQ(lastRequest().attachmentText, "The lease runs until 2027.");
}

TEST_F(ChatSend, TheModelsPhotoDescriptionIsKeptForTheNextQuestion) {
    const std::string id = session();
    behaviour = [](const RAGEngine::AnswerRequest&) {
        RAGEngine::Answer answer;
        answer.text = "A leaking pipe.";
        answer.imageDescription = "A copper pipe with a wet joint.";
        return answer;
    };
    chat->send("", id, Data{9, 9, 9});
    settle();
    // The description is kept on the answer message, in the field that otherwise holds the text of
    // a file.
    EXPECT_EQ(last(id).attachmentText, "A copper pipe with a wet joint.");
    // With no behaviour set the fixture gives its standard reply, "The answer.", without a
    // description, so the text found below can only come from the turn before.
    behaviour = nullptr;
    chat->send("How do I fix it?", id);
    settle();
    // It travels like the text of a file, but without a name, because no file was attached.
    EXPECT_EQ(lastRequest().attachmentText, "A copper pipe with a wet joint.");
    EXPECT_FALSE(lastRequest().attachmentName.has_value());
}

TEST_F(ChatSend, SmartFolderChatsSearchOnlyTheirHits) {
    KBSmartSearch search{"S1000000-0000-4000-8000-000000000001", storeA, "Invoices", "tag:invoice", Date{}, {}};
    kelvane::testing::upsertSmartSearch(store, search);
    // The hook returns whatever this list holds when it is called. Each case refills it before
    // sending and settles before the next one.
    std::vector<SmartScopeHit> hits;
    std::vector<std::pair<std::string, std::string>> asked;
    chat->useSmartScopeHits([&](const std::string& query, const std::string& projectId) {
        asked.emplace_back(query, projectId);
        return hits;
    });
    using Ids = std::optional<std::set<std::string>>;
    // The expected filter when no document may be searched. It holds one id that is neither a hit
    // nor a pinned document, so the filter is still set and matches none of them. An absent filter
    // is how a plain chat searches without limits.
    const std::set<std::string> none{"smart-folder-empty"};
    struct Case {
        const char* name;
        std::string searchId;
        std::vector<std::string> hits;
        Ids pinned;
        Ids expected;
    };
    // Hits and pinned documents are intersected: hits d1 and d2 with pinned d2 and d3 leave d2,
    // while hit d1 with pinned d3 leaves nothing. An empty pin list counts as no pins, so d1
    // stays. When the search has been deleted, the pinned documents are used as they are.
    const Case cases[] = {
        {"deleted search, nothing pinned", "gone", {}, std::nullopt, none},
        {"deleted search, pinned documents", "gone", {}, std::set<std::string>{"d1"}, std::set<std::string>{"d1"}},
        {"hits only", search.id, {"d1", "d2"}, std::nullopt, std::set<std::string>{"d1", "d2"}},
        {"hits and an empty pin list", search.id, {"d1"}, std::set<std::string>{}, std::set<std::string>{"d1"}},
        {"hits and pinned", search.id, {"d1", "d2"}, std::set<std::string>{"d2", "d3"}, std::set<std::string>{"d2"}},
        {"pinned outside the hits", search.id, {"d1"}, std::set<std::string>{"d3"}, none},
        {"no hits", search.id, {}, std::nullopt, none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hits.clear();
        for (const auto& d : c.hits) hits.push_back({d, 1.0});
        const std::string id = session(storeA, true, c.searchId);
        chat->send("What is due?", id, std::nullopt, std::nullopt, std::nullopt, c.pinned);
        settle();
        EXPECT_EQ(lastRequest().docFilterIds, c.expected);
    }
    // The cases with the deleted search come first. The first recorded call already carries the
    // stored query, so they did not reach the hook with some other one.
    EXPECT_EQ(asked.front(), (std::pair<std::string, std::string>{"tag:invoice", storeA}));

    // An ordinary chat passes the pinned documents unchanged.
    const std::string plain = session();
    chat->send("Anything?", plain, std::nullopt, std::nullopt, std::set<std::string>{"t1"}, std::set<std::string>{"d9"},
               std::nullopt, std::string("Be brief."));
    settle();
    const auto request = lastRequest();
    EXPECT_EQ(request.docFilterIds, (Ids{{"d9"}}));
    EXPECT_EQ(request.tagFilterIds, (Ids{{"t1"}}));
    EXPECT_EQ(request.extraInstructions, "Be brief.");
    // The fields send() was not given stay unset, so the engine works with its own defaults for an
    // ordinary question.
    EXPECT_FALSE(request.topK.has_value());
    EXPECT_FALSE(request.overrides.has_value());
    EXPECT_FALSE(request.writing);
    EXPECT_EQ(request.projectId, storeA);
}

TEST_F(ChatSend, StreamedPiecesShowUntilTheAnswerIsStored) {
    const std::string id = session();
    // Two latches split the run into steps the test can look at: the first holds back the text
    // after the empty piece, the second holds back the finished answer after the text. Without
    // them the states could pass unseen.
    Latch started, pieces;
    behaviour = [&](const RAGEngine::AnswerRequest& request) {
        // The empty piece carries no text but tells the chat that the model has begun, so
        // generating turns on while there is still nothing to show.
        request.onToken("");
        started.wait();
        request.onToken("Hel");
        request.onToken("lo");
        pieces.wait();
        return answered("Hello");
    };
    chat->send("Greet me", id);
    EXPECT_TRUE(chat->isAnswering());
    // The answer is taken but no piece has been handled yet, so answering and generating are
    // separate states.
    EXPECT_FALSE(chat->isGenerating());
    drainUntil([&] { return chat->isGenerating(); });
    EXPECT_FALSE(chat->streamingText().has_value());
    started.release();
    // The pieces are added up, "Hel" and "lo" making "Hello", and not shown one in place of the
    // other.
    drainUntil([&] { return chat->streamingText() == std::optional<std::string>("Hello"); });
    pieces.release();
    settle();
    EXPECT_FALSE(chat->isAnswering());
    EXPECT_FALSE(chat->isGenerating());
    // Once the answer is stored the streamed text is cleared, or the same words would stand in the
    // chat twice.
    EXPECT_FALSE(chat->streamingText().has_value());
    EXPECT_FALSE(chat->answeringSessionId().has_value());
    EXPECT_EQ(messages(id).back().text, "Hello");
}

TEST_F(ChatSend, WritesAndReportsComeInOrder) {
    const std::string id = session();
    RAGSource source{"a.pdf", 2, "d1", std::string("document"), std::nullopt, std::nullopt, std::nullopt};
    AnswerTrace trace;
    trace.question = "Where?";
    behaviour = [&](const RAGEngine::AnswerRequest&) {
        RAGEngine::Answer answer;
        answer.text = "There [1].";
        answer.sources = {source};
        answer.usedContext = {{"a.pdf", 2, "excerpt", 0.8f}};
        answer.trace = trace;
        return answer;
    };
    // At each report: whether the database already holds what it reports.
    std::vector<bool> writtenFirst;
    std::vector<Change> reports;
    // The callback looks into the store at the moment of each report. A message counts as written
    // when its id is listed, the session when its title is the new one. A report ahead of its
    // write would leave a false in the list, which a check at the end of the run could not show.
    sync.onQueued = [&](const Change& change) {
        reports.push_back(change);
        const auto stored = store.listMessages(id);
        writtenFirst.push_back(change.kind == Change::Kind::chatSession
                                   ? title(id) == "Where?"
                                   : std::any_of(stored.begin(), stored.end(),
                                                 [&](const ChatMessage& m) { return m.id == change.recordName; }));
    };
    chat->send("Where?", id);
    settle();

    const auto list = store.listMessages(id);
    ASSERT_EQ(list.size(), 2u);
    // Question, answer, session: the session comes last, after both of its messages.
    EXPECT_EQ(reports, (std::vector<Change>{{Change::Kind::chatMessage, storeA, list[0].id, false},
                                            {Change::Kind::chatMessage, storeA, list[1].id, false},
                                            {Change::Kind::chatSession, storeA, id, false}}));
    EXPECT_EQ(writtenFirst, (std::vector<bool>{true, true, true}));

    const auto& answer = list[1];
    EXPECT_EQ(answer.role, ChatRole::assistant);
    EXPECT_EQ(answer.sourcesJSON, RAGSource::encodeList({source}));
    EXPECT_EQ(ChatStore::decodeSources(answer.sourcesJSON), std::vector<RAGSource>{source});
    // Encoded from the same literal values as the engine's answer, 0.8f included, so the strings
    // can be compared exactly.
    EXPECT_EQ(answer.contextJSON, RAGEngine::UsedContextEntry::encodeList({{"a.pdf", 2, "excerpt", 0.8f}}));
    EXPECT_EQ(answer.traceJSON, trace.jsonString(false));
    // This field is filled on an answer when the model described a photo, which it did not do
    // here.
    EXPECT_FALSE(answer.attachmentText.has_value());
    EXPECT_EQ(messages(id).size(), 2u);
}

TEST_F(ChatSend, StopCancelsTheAnswerAndItsRequest) {
    const std::string id = session();
    std::atomic<bool> entered{false};
    std::stop_token bound;
    behaviour = [&](const RAGEngine::AnswerRequest&) -> RAGEngine::Answer {
        // Copied inside the engine call, where the request is bound, and compared once the run has
        // settled.
        bound = RequestContext::bound()->stop;
        waitForBoundStop(entered);
        throw MLXClientError::abgebrochen();  // what the local client ends a stopped run with
    };
    std::vector<Change> reports;
    sync.onQueued = [&](const Change& change) { reports.push_back(change); };
    chat->send("Long question", id);
    // The handle is taken while the answer runs, so the cancellation can still be checked after
    // the chat has moved on.
    const auto task = chat->answerTask();
    ASSERT_TRUE(task.has_value());
    drainUntil([&] { return entered.load() || !chat->isAnswering(); });
    ASSERT_TRUE(entered.load()) << store.listMessages(id).back().text;
    chat->stopAnswer();
    // Asked before settle(): the task is marked as cancelled within stopAnswer() and not when the
    // engine gives up.
    EXPECT_TRUE(task->isCancelled());
    settle();

    // Two stop tokens are equal when they share one stop state, so the environment and the engine
    // call listen to the same stop.
    EXPECT_EQ(environmentStops.back(), bound);
    // A stop the user asked for is no failure: the text has no cross mark and nothing goes to the
    // error log.
    EXPECT_EQ(last(id).text, "The answer was stopped.");
    EXPECT_EQ(last(id).role, ChatRole::assistant);
    EXPECT_FALSE(chat->isAnswering());
    EXPECT_FALSE(chat->answeringSessionId().has_value());
    EXPECT_TRUE(logLines(LogLevel::error).empty());
    ASSERT_EQ(reports.size(), 2u);  // the question and the session, not the stop text
    EXPECT_EQ(reports[0].kind, Change::Kind::chatMessage);
    EXPECT_EQ(reports[1].kind, Change::Kind::chatSession);

    // The next question is taken at once, with a fresh stop.
    behaviour = nullptr;
    // Were the old stop still in force, this answer would end at once with the stop text instead
    // of "The answer.".
    chat->send("Next", id);
    EXPECT_TRUE(chat->isAnswering());
    settle();
    EXPECT_EQ(last(id).text, "The answer.");
}

// Deleting the chat whose answer runs stops that answer: the model is not kept busy for a
// chat that is gone, and nothing is written for it. Deleting another chat leaves it running.
TEST_F(ChatSend, DeletingTheChatWhoseAnswerRunsStopsIt) {
    // Both directions are needed. With the first alone, a chat that stopped its answer on any
    // deletion would pass too.
    for (const bool deletesTheAnsweringChat : {true, false}) {
        SCOPED_TRACE(deletesTheAnsweringChat);
        const std::string answering = session();
        const std::string other = session();
        // Fresh for each round, as a flag left from the first one would let the second go on
        // before its engine call has begun.
        std::atomic<bool> entered{false};
        behaviour = [&](const RAGEngine::AnswerRequest&) -> RAGEngine::Answer {
            waitForBoundStop(entered);
            throw MLXClientError::abgebrochen();
        };
        chat->send("Long question", answering);
        const auto task = chat->answerTask();
        ASSERT_TRUE(task.has_value());
        drainUntil([&] { return entered.load() || !chat->isAnswering(); });
        ASSERT_TRUE(entered.load());

        const std::string deleted = deletesTheAnsweringChat ? answering : other;
        chat->deleteSession(deleted);
        // Waits until the deletion has reached the list of sessions. What is checked next would
        // otherwise describe the state before it.
        drainUntil([&] {
            const auto& listed = chat->sessions();
            return std::none_of(listed.begin(), listed.end(), [&](const ChatSession& s) { return s.id == deleted; });
        });
        if (deletesTheAnsweringChat) {
            EXPECT_TRUE(task->isCancelled()) << "the answer of the deleted chat goes on";
            // Ends the wait where the deletion did not.
            chat->stopAnswer();
            settle();
            EXPECT_FALSE(chat->isAnswering());
            EXPECT_TRUE(store.listMessages(answering).empty()) << "a message was written for the deleted chat";
        } else {
            EXPECT_TRUE(chat->isAnswering()) << "deleting another chat stopped the answer";
            EXPECT_FALSE(task->isCancelled());
            chat->stopAnswer();
            settle();
            // The answer was still waiting for its stop, so it ends with the usual text in the
            // chat that was kept.
            EXPECT_EQ(last(answering).text, "The answer was stopped.");
        }
        // The behaviour refers to this round's flag, which ends with the round, so it must not
        // stay installed.
        behaviour = nullptr;
    }
}

TEST_F(ChatSend, EngineErrorIsPostedWithACrossMarkAndLogged) {
    const std::string id = session();
    behaviour = [](const RAGEngine::AnswerRequest&) -> RAGEngine::Answer {
        throw RAGError(RAGError::Case::nothingRelevant);
    };
    const std::string sentence(RAGError::description(RAGError::Case::nothingRelevant));
    chat->send("Unrelated?", id);
    settle();
    EXPECT_EQ(last(id).text, "\xE2\x9D\x8C " + sentence);
    EXPECT_EQ(logLines(LogLevel::error), std::vector<std::string>{"Chat answer failed: " + sentence});
    EXPECT_FALSE(chat->isAnswering());
    EXPECT_EQ(reported.back().kind, Change::Kind::chatSession);
    // The posted error is not among the reports. It is written to the chat but not queued for the
    // cloud.
    EXPECT_EQ(reported.size(), 3u);  // session created, question, session
}

// A reply in which the model declines is posted as a failure with its sentence, as the other
// routes that ask the model refuse it, not kept as the answer that later questions build on.
// The chat shows what the model answered: a refusal, "OK" or "N/A" is its answer, not a failure.
TEST_F(ChatSend, TheModelsAnswerIsPostedAsItWroteIt) {
    for (const std::string reply :
         {"I'm sorry, but I can't help with that.", "Leider kann ich dabei nicht helfen.", "OK", "N/A"}) {
        SCOPED_TRACE(reply);
        const std::string id = session();
        // The callable gets its own copy of the text and does not depend on the loop variable.
        behaviour = [reply = reply](const RAGEngine::AnswerRequest&) {
            RAGEngine::Answer answer;
            answer.text = reply;
            return answer;
        };
        chat->send("What is the rent?", id);
        settle();
        EXPECT_EQ(last(id).text, reply);
    }
    behaviour = nullptr;
    const std::string id = session();
    chat->send("What is the rent?", id);
    settle();
    EXPECT_EQ(last(id).text, "The answer.");
}

// The real answer engine with stub hooks: its errors and the stop reach the chat.
struct ChatSendEngine : ChatSend {
    // The collaborators are the fixture's, except that no answer engine is passed in, which leaves
    // the store to use the real one. The result replaces the fixture's chat, so call it before
    // opening a session and settle afterwards.
    std::unique_ptr<ChatStore> withEngine() {
        auto c = collaborators();
        c.answerEngine = nullptr;
        return std::make_unique<ChatStore>(store, c);
    }
};

TEST_F(ChatSendEngine, StopReachesTheModelHookThroughTheBoundRequest) {
    chat = withEngine();
    settle();
    const std::string id = session(storeA, false);
    ChatMessage withFile;
    withFile.id = KnowledgeBaseStore::makeUUID();
    withFile.sessionId = id;
    withFile.text = "Read this";
    withFile.createdAt = std::chrono::system_clock::now();
    // The attached text gives the engine something to answer from, so it gets as far as the model
    // although the store has no documents.
    withFile.attachmentName = "memo.txt";
    withFile.attachmentText = "The memo.";
    store.addMessage(withFile, false);
    chat->chatAppeared(id);
    settle();

    CoreServices::embeddingModelId = [] { return std::string("m"); };
    // One vector of the same length for each text. The values do not matter here; the engine just
    // has to get past this step to reach the model hook.
    CoreServices::embedHandler = [](const std::vector<std::string>& texts, KBEmbeddingKind,
                                    const std::optional<std::string>&) {
        return std::vector<std::vector<float>>(texts.size(), std::vector<float>{1.0f, 0.0f});
    };
    std::atomic<bool> entered{false};
    CoreServices::detailedChatHandler = [&](const std::optional<std::string>&, const std::string&,
                                            const std::optional<Data>&, const std::string&,
                                            const TokenCallback&) -> CoreChatResult {
        waitForBoundStop(entered);
        throw CancellationError();
    };
    chat->send("Summarise it", id);
    drainUntil([&] { return entered.load() || !chat->isAnswering(); });
    ASSERT_TRUE(entered.load()) << store.listMessages(id).back().text;
    chat->stopAnswer();
    settle();
    // The hook throws CancellationError, the earlier stop test the local client's own error. After
    // a stop, both end in the same text.
    EXPECT_EQ(last(id).text, "The answer was stopped.");
    EXPECT_FALSE(chat->isAnswering());
}

// A keyword-only store and a language model that is not on this computer: the search ran,
// so its sources stand under the model's sentence as they would under an answer.
TEST_F(ChatSendEngine, AModelThatIsNotHereKeepsTheFoundSourcesUnderItsSentence) {
    chat = withEngine();
    settle();
    const std::string docId = KnowledgeBaseStore::makeUUID();
    store.addDocument(docId, storeA, kelvane::testing::storedName("lease.txt"), KBSourceType::document, 10, "",
                      std::nullopt, std::nullopt, std::chrono::system_clock::now());
    // The chunk is stored without a vector, so the document can be found through its words and not
    // through its meaning.
    store.insertChunks(docId, storeA, {{0, std::nullopt, "The lease of the Lindqvist mill ends in March.", {}}}, {});
    const std::string id = session();
    CoreServices::embeddingModelId = [] { return std::string("m"); };
    // A model is named but reported as unavailable. The engine then searches by keywords instead
    // of failing as it does when no embeddings are configured.
    CoreServices::embeddingModelAvailable = [] { return false; };
    const MLXClientError notHere =
        MLXClientError::notOnThisComputer("Gemma 4 – E4B", "Could not resolve host: kelvane-hub.invalid");
    CoreServices::detailedChatHandler = [&](const std::optional<std::string>&, const std::string&,
                                            const std::optional<Data>&, const std::string&,
                                            const TokenCallback&) -> CoreChatResult { throw notHere; };
    // "Lindqvist" and "lease" both occur in the chunk, which is what lets the keyword search find
    // it.
    chat->send("When does the Lindqvist lease end?", id);
    settle();
    const ChatMessage reply = last(id);
    EXPECT_EQ(reply.text, "\xE2\x9D\x8C " + std::string(notHere.what()));
    // The sources are kept although there is no answer, so the reader still sees where the search
    // led.
    const auto sources = ChatStore::decodeSources(reply.sourcesJSON);
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(sources[0].docId, docId);
}

TEST_F(ChatSendEngine, WithoutEmbeddingsTheEnginesSentenceIsPosted) {
    chat = withEngine();
    settle();
    const std::string id = session();
    // No embedding hook is set, so the engine fails before it searches.
    chat->send("Anything?", id);
    settle();
    const std::string sentence = CoreServiceError::notConfigured("Embeddings").what();
    EXPECT_EQ(last(id).text, "\xE2\x9D\x8C " + sentence);
    // Nothing was searched: no sources.
    EXPECT_FALSE(last(id).sourcesJSON.has_value());
    EXPECT_EQ(logLines(LogLevel::error), std::vector<std::string>{"Chat answer failed: " + sentence});
}

// A question the database does not take (a full disk, here a refusing trigger) keeps nothing of
// the turn: the model is not asked for an answer that would be lost too, and the chat shows the
// question with the reason instead of dropping both without a word.
TEST_F(ChatSend, AQuestionTheStoreDoesNotTakeIsShownWithItsReasonAndTheModelIsNotAsked) {
    const std::string id = session();
    {
        // A second connection to the store's own file. The timeout makes it wait up to 30 seconds
        // for a lock instead of failing at once, and the block closes it before the chat writes.
        // The trigger stays in the database and aborts each insert into the message table.
        auto db = sql::Db::open(home.path() / "kb" / "KnowledgeBase.sqlite");
        db.exec("PRAGMA busy_timeout = 30000");
        db.exec("CREATE TRIGGER refuse BEFORE INSERT ON chat_messages BEGIN SELECT RAISE(ABORT, 'no room'); END");
    }
    chat->send("When is the rent due?", id);
    settle();
    EXPECT_EQ(requestCount(), 0u);
    EXPECT_TRUE(store.listMessages(id).empty());
    // The database is empty while the chat shows two messages, so both exist in memory alone.
    const auto shown = messages(id);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].role, ChatRole::user);
    EXPECT_EQ(shown[0].text, "When is the rent due?");
    EXPECT_EQ(shown[1].role, ChatRole::assistant);
    EXPECT_THAT(shown[1].text, ::testing::StartsWith("\xE2\x9D\x8C The question could not be stored: "));
    // The text raised by the trigger is passed through, so the reader learns the actual reason.
    EXPECT_THAT(shown[1].text, ::testing::HasSubstr("no room"));
    EXPECT_FALSE(chat->isAnswering());
}

// The model's answer the database does not take (the disk filled while the model wrote): the
// chat shows the question, the answer and a line that it was not stored, instead of the
// question alone as if the model had said nothing; once there is room the next turn is kept.
TEST_F(ChatSend, AnAnswerTheStoreDoesNotTakeStaysOnScreenWithItsReason) {
    const std::string id = session();
    {
        auto db = sql::Db::open(home.path() / "kb" / "KnowledgeBase.sqlite");
        db.exec("PRAGMA busy_timeout = 30000");
        // The condition lets the user's question in and refuses the assistant's message, so the
        // failure falls after the model has answered.
        db.exec(
            "CREATE TRIGGER refuse BEFORE INSERT ON chat_messages WHEN NEW.role = 'assistant' "
            "BEGIN SELECT RAISE(ABORT, 'no room'); END");
    }
    chat->send("When is the rent due?", id);
    settle();
    EXPECT_EQ(requestCount(), 1u);
    // The question is the one row that got in. The chat shows two messages more: the answer and
    // the line about it.
    ASSERT_EQ(store.listMessages(id).size(), 1u);
    const auto shown = messages(id);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].text, "When is the rent due?");
    EXPECT_EQ(shown[1].role, ChatRole::assistant);
    EXPECT_EQ(shown[1].text, "The answer.");
    EXPECT_THAT(shown[2].text, ::testing::StartsWith("\xE2\x9D\x8C The answer above could not be stored: "));
    EXPECT_THAT(shown[2].text, ::testing::HasSubstr("no room"));
    EXPECT_FALSE(chat->isAnswering());
    {
        auto db = sql::Db::open(home.path() / "kb" / "KnowledgeBase.sqlite");
        db.exec("PRAGMA busy_timeout = 30000");
        db.exec("DROP TRIGGER refuse");
    }
    chat->send("And the deposit?", id);
    settle();
    // The first question plus the new question and its answer. The refused answer is still not
    // stored, because its repeated attempt is delayed and this test does not run it.
    EXPECT_EQ(store.listMessages(id).size(), 3u);
    EXPECT_EQ(messages(id).back().text, "The answer.");
}

// A refused answer outlives a new reading of the chat, and is written again after the pause
// until it is stored: then the line saying it is not kept goes, and sync hears of the answer.
TEST_F(ChatSend, ARefusedAnswerIsStoredOnceThereIsRoom) {
    const std::string id = session();
    // Each call opens and closes its own connection, so none is held while the chat writes.
    // Turning it off removes the trigger by name, so it must have been turned on before.
    const auto refuse = [&](bool on) {
        auto db = sql::Db::open(home.path() / "kb" / "KnowledgeBase.sqlite");
        db.exec("PRAGMA busy_timeout = 30000");
        db.exec(on ? "CREATE TRIGGER refuse BEFORE INSERT ON chat_messages WHEN NEW.role = 'assistant' "
                     "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END"
                   : "DROP TRIGGER refuse");
    };
    // Each message's first words.
    const auto texts = [&] {
        std::vector<std::string> out;
        // Cut by bytes: the question has 21 and stays whole, while the last line keeps 24, three
        // for the cross mark and 21 for " The answer above cou". The reason behind it can then
        // change without touching these comparisons.
        for (const auto& m : messages(id)) out.push_back(m.text.substr(0, 24));
        return out;
    };
    const std::vector<std::string> refused{"When is the rent due?", "The answer.", "\xE2\x9D\x8C The answer above cou"};
    refuse(true);
    chat->send("When is the rent due?", id);
    settle();
    EXPECT_EQ(texts(), refused);
    // The new reading comes from a database that lacks the answer, so the chat has to add the
    // refused answer and its line again.
    chat->reloadCurrentMessages();
    settle();
    EXPECT_EQ(texts(), refused);

    // This message for a full disk is put into plain words. The other tests raise a different
    // text, which is shown as it is.
    EXPECT_EQ(messages(id).back().text, "\xE2\x9D\x8C The answer above could not be stored: the disk is full.");
    ASSERT_EQ(delayed.size(), 1u);
    // The trigger is still there, so this attempt fails too. It must change nothing on screen and
    // plan the next one.
    runDelayed();
    EXPECT_EQ(store.listMessages(id).size(), 1u);
    EXPECT_EQ(texts(), refused);

    refuse(false);
    // Cleared so that the list holds what the successful attempt reports, without the question and
    // session from before.
    reported.clear();
    // Exactly one attempt is waiting again: the failed one planned a successor and did not pile up
    // more.
    ASSERT_EQ(delayed.size(), 1u);
    runDelayed();
    const auto kept = store.listMessages(id);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[1].text, "The answer.");
    EXPECT_EQ(texts(), (std::vector<std::string>{"When is the rent due?", "The answer."}));
    ASSERT_EQ(reported.size(), 1u);
    // The report names the id of the stored row, so the cloud record belongs to the message that
    // was kept.
    EXPECT_EQ(reported[0].recordName, kept[1].id);
    // Nothing is left waiting, or a later attempt would write the same answer again.
    EXPECT_TRUE(delayed.empty());
}

}  // namespace
}  // namespace kelvane::testing
