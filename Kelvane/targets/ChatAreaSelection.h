// What the main window's sidebar has selected: the overview, a store, its knowledge base,
// a smart folder, a chat, a draft or a store's request log.
#pragma once

#include <string>
#include <utility>

namespace kelvane {

struct ChatAreaSelection {
    enum class Kind { overview, project, knowledgeBase, smartFolder, chat, draft, requests };

    Kind kind = Kind::overview;
    //! The store, smart-search, session or draft id of the case (empty for the overview).
    std::string id;
    //! The draft's store (draft only).
    std::string projectId;

    static ChatAreaSelection overview() { return {}; }
    static ChatAreaSelection project(std::string projectId) { return {Kind::project, std::move(projectId), {}}; }
    static ChatAreaSelection knowledgeBase(std::string projectId) {
        return {Kind::knowledgeBase, std::move(projectId), {}};
    }
    static ChatAreaSelection smartFolder(std::string searchId) { return {Kind::smartFolder, std::move(searchId), {}}; }
    static ChatAreaSelection chat(std::string sessionId) { return {Kind::chat, std::move(sessionId), {}}; }
    static ChatAreaSelection draft(std::string draftId, std::string projectId) {
        return {Kind::draft, std::move(draftId), std::move(projectId)};
    }
    static ChatAreaSelection requests(std::string projectId) { return {Kind::requests, std::move(projectId), {}}; }

    //! Texts compare as canonically equivalent Unicode (in NFC); the coded form keeps them as read.
    bool operator==(const ChatAreaSelection& other) const;
};

//! The NFC form of a UTF-8 text (the text itself when it cannot be normalised).
std::string canonicalSelectionText(const std::string& text);

}  // namespace kelvane
