// What one main window shows: the value its scene carries, copied with a fresh id by
// New Window. The values of the other window groups sit beside it.
#pragma once

#include "Kelvane/targets/ChatAreaSelection.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

//! The mode of a main window.
enum class MainTab { processing, chat };

std::string_view rawValue(MainTab tab);
//! Only "chat" is the chat mode; every other text is processing.
MainTab mainTabFromRaw(std::string_view raw);

struct WindowTarget {
    std::string id;
    std::optional<std::string> scopeProjectId;
    std::optional<ChatAreaSelection> selection;
    std::optional<MainTab> tab;
    std::optional<std::vector<std::string>> folderPath;
    //! The tab of a store's tab row, for a store's selection.
    std::optional<std::string> subTab;
    std::optional<std::string> viewMode;
    std::optional<std::vector<std::string>> collapsedSections;
    std::optional<bool> sidebarVisible;

    bool operator==(const WindowTarget&) const = default;
};

//! The trace of one answer: a chat answer by session and message, a recorded request by its id.
struct AnswerTraceTarget {
    std::optional<std::string> sessionId;
    std::optional<std::string> messageId;
    std::optional<std::string> requestId;

    bool operator==(const AnswerTraceTarget&) const = default;
};

//! A document's sections opened from a citation: the cited section (the page it begins on and
//! its heading, as the citation records them) names the page the citation opens.
struct SectionsTarget {
    std::string docId;
    std::optional<int> sectionPage;
    std::optional<std::string> heading;
    std::optional<int> citedPage;

    bool operator==(const SectionsTarget&) const = default;
};

//! A draft being written from an answer.
struct DocumentDraftTarget {
    std::string draftId;
    std::string projectId;

    bool operator==(const DocumentDraftTarget&) const = default;
};

//! A window's frame in logical pixels.
struct WindowFrame {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    bool operator==(const WindowFrame&) const = default;
};

//! A random version-4 UUID in upper-case text.
std::string makeWindowId();

}  // namespace kelvane
