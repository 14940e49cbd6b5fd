// What the chat store's source files share: the sentences it posts and logs, and the
// inputs its tasks carry. Not for use outside Kelvane/chat.
#pragma once

#include "Kelvane/chat/ChatStore.h"

#include <functional>
#include <string_view>

namespace kelvane {

namespace chatText {
inline constexpr std::string_view newChatTitle = "New Chat";
inline constexpr std::string_view mailQuestion =
    "Draft a friendly, complete reply to this email. Use the document store for facts and cite sources.";
inline constexpr std::string_view photoQuestion = "What does the photo show and what could the problem be?";
inline constexpr std::string_view documentQuestion = "Summarize the attached document.";
inline constexpr std::string_view answerStopped = "The answer was stopped.";
inline constexpr std::string_view chatAnswerFailed = "Chat answer failed: %@";
inline constexpr std::string_view questionNotStored = "The question could not be stored: %@";
inline constexpr std::string_view answerNotStored = "The answer above could not be stored: %@";
inline constexpr std::string_view attachmentUnreadable =
    "The attached file \"%@\" could not be read: no text was found in it, so nothing was sent to the model.";
inline constexpr std::string_view translationFailed = "Translation failed: %@";
inline constexpr std::string_view readingFormFailed = "Reading the form failed: %@";
inline constexpr std::string_view translatingSection = "Translating section %1$d of %2$d \xE2\x80\xA6";
//! Put in front of an error's sentence in the chat: the cross mark and one space.
inline constexpr std::string_view failurePrefix = "\xE2\x9D\x8C ";
//! The id no document has: a smart folder without hits searches nothing.
inline constexpr std::string_view smartFolderEmpty = "smart-folder-empty";
//! Longest side of a photo as it is stored and sent.
inline constexpr double photoMaxDimension = 1280;
}  // namespace chatText

// Message ids are made on the main executor when an operation starts, so the workers
// draw no random numbers (OpenSSL would keep a generator per pool thread until exit).

//! Everything one answer's task needs, captured on the main executor when it starts.
struct ChatStore::SendInput {
    std::string questionId;
    std::string replyId;
    ChatSession session;
    std::vector<ChatMessage> messages;  // the turns before this question
    std::string question;               // trimmed, or the default question
    std::optional<Data> photo;          // downscaled when that worked
    std::optional<std::filesystem::path> attachmentURL;
    std::optional<std::set<std::string>> tagFilterIds;
    std::optional<std::set<std::string>> docFilterIds;
    std::optional<std::string> displayText;
    std::optional<std::string> extraInstructions;
    SmartScopeHits smartScopeHits;  // as installed when the question was sent
    //! An earlier file is carried only from turns after this message (see carryOverEnds_).
    std::optional<std::string> carryOverEnd;
};

//! One request, one piece of model work, one result: translation and form read-out.
struct ChatStore::OneShot {
    std::string requestId;
    std::string replyId;
    ChatSession session;
    bool sessionWasEmpty = false;  // no message loaded when the call was made
    std::string request;           // the user message's text
    std::optional<Data> image;     // the user message's photo
    //! The work; blocks on the worker with the operation's context bound.
    std::function<std::string()> work;
    std::string_view failureFormat;
};

}  // namespace kelvane
