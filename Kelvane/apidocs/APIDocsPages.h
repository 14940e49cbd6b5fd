// The pages, sections and small enumerations of the API documentation window, with their
// fixed texts, and the collapsed-section setting's text form. Titles are English keys the
// GUI translates; path summaries are never translated. No state: any thread.
#pragma once

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::apidocs {

enum class Bereich { recipes, system, documents, ai, integration, admin };

enum class Endpoint {
    recipes,
    ping,
    process,
    ocr,
    metadata,
    extract,
    ask,
    draftReply,
    prompt,
    summarize,
    translate,
    workflow,
    openAI,
    clip,
    mailDraft,
    shortcuts,
    web,
    openapi,
    adminProjects,
    adminDocuments,
    adminTags,
    adminDeadlines,
    adminRows,
    adminNotes,
    adminVersions,
    adminFolders,
    adminChats,
    adminQA,
    adminSmartFolders,
    adminDocumentTypes,
    adminSearch,
    adminSettings,
    adminStats,
};

enum class ProcessKind { pdf, image, json };

//! The HTTP method of an operation card.
enum class Method { get, post, patch, put, del };

//! What a try-it parameter accepts.
enum class ParameterForm { text, textOrJSON, number, file };

//! The named system colours the window's sections, badges and cards use.
enum class NamedColour { teal, green, blue, purple, orange, gray, red, secondary };

struct Pages {
    static const std::array<Endpoint, 33>& allEndpoints();
    static const std::array<Bereich, 6>& allSections();
    static const std::array<ProcessKind, 3>& allProcessKinds();

    static std::string_view rawValue(Endpoint page);
    static std::optional<Endpoint> endpoint(std::string_view raw);
    static std::string_view title(Endpoint page);
    static std::string_view pathSummary(Endpoint page);
    //! The path summary without a leading "GET " or "POST ".
    static std::string_view sidebarPath(Endpoint page);
    static Bereich bereich(Endpoint page);
    //! The section's pages in sidebar order.
    static std::vector<Endpoint> pages(Bereich section);
    //! The store picker stands on exactly these sixteen pages.
    static bool hasProjectPicker(Endpoint page);

    static std::string_view rawValue(Bereich section);
    static std::optional<Bereich> bereich(std::string_view raw);
    static std::string_view title(Bereich section);
    static std::string_view symbol(Bereich section);
    static NamedColour colour(Bereich section);

    static std::string_view rawValue(ProcessKind kind);
    static std::optional<ProcessKind> processKind(std::string_view raw);

    static std::string_view wireName(Method method);
    static NamedColour colour(Method method);

    static std::string_view label(ParameterForm form);
};

//! The text form of "apiDocsCollapsedSections".
struct CollapsedSections {
    //! Split at ",", empty pieces dropped, nothing trimmed; unknown names kept.
    static std::set<std::string> read(std::string_view stored);
    static bool isOpen(std::string_view stored, Bereich section);
    //! The text to store after the section was opened or closed: the whole set, sorted,
    //! joined with ",".
    static std::string written(std::string_view stored, Bereich section, bool open);
};

}  // namespace kelvane::apidocs
