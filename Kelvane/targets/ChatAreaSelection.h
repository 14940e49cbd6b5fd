// What the main window's sidebar has selected: the overview, a store, its knowledge base,
// a smart folder, a chat, a draft or a store's request log.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace kelvane {

struct ChatAreaSelection {
    enum class Kind { overview, project, knowledgeBase, smartFolder, chat, draft, requests };

    Kind kind = Kind::overview;
    //! The store, smart-search, session or draft id of the case (empty for the overview).
    std::string id;
    //! The store of a draft or a smart folder (empty for the other cases, and for a smart
    //! folder coded before it was kept).
    std::string projectId;

    static ChatAreaSelection overview() { return {}; }
    static ChatAreaSelection project(std::string projectId) { return {Kind::project, std::move(projectId), {}}; }
    static ChatAreaSelection knowledgeBase(std::string projectId) {
        return {Kind::knowledgeBase, std::move(projectId), {}};
    }
    static ChatAreaSelection smartFolder(std::string searchId, std::string projectId) {
        return {Kind::smartFolder, std::move(searchId), std::move(projectId)};
    }
    static ChatAreaSelection chat(std::string sessionId) { return {Kind::chat, std::move(sessionId), {}}; }
    static ChatAreaSelection draft(std::string draftId, std::string projectId) {
        return {Kind::draft, std::move(draftId), std::move(projectId)};
    }
    static ChatAreaSelection requests(std::string projectId) { return {Kind::requests, std::move(projectId), {}}; }

    //! The store whose contents the selection shows, where the selection names it: a store,
    //! its knowledge base, and a smart folder or draft of it. A chat names only its session;
    //! the request log is the program's.
    std::optional<std::string> insideStore() const;

    //! Texts compare as canonically equivalent Unicode (in NFC); the coded form keeps them as read.
    //! A smart folder is told by its id alone: its store is known once it is listed.
    bool operator==(const ChatAreaSelection& other) const;
};

//! The NFC form of a UTF-8 text (the text itself when it cannot be normalised).
std::string canonicalSelectionText(const std::string& text);

}  // namespace kelvane
