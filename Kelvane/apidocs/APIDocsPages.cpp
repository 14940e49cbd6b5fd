/*
 * Holds the catalogue of documentation pages and their sections as constant tables, with lookups
 * from an enum value to its texts and from a raw name back to the value. Forward lookups use the
 * enum value as the table index, reverse lookups scan the rows. CollapsedSections builds on the
 * sections' raw names: it turns a comma-separated text into a set of closed sections and back, and
 * leaves storing that text to its caller.
 */
#include "Kelvane/apidocs/APIDocsPages.h"

#include <algorithm>

namespace kelvane::apidocs {

namespace {

// One page's fixed data. The views point at string literals, so what the lookups hand out stays
// valid for the whole run. `raw` has to be unique, since endpoint() returns the first match;
// `pathSummary` may be empty, as for the recipes.
struct PageRow {
    Endpoint page;
    std::string_view raw;
    Bereich section;
    std::string_view title;
    std::string_view pathSummary;
};

// "…" is U+2026, "→" U+2192. The shortcuts page keeps its raw value; on this system it
// documents the command line.
constexpr std::array<PageRow, 33> pageRows{{
    {Endpoint::recipes, "recipes", Bereich::recipes, "Recipes \u2013 common tasks", ""},
    {Endpoint::ping, "ping", Bereich::system, "Ping \u2013 is the app running?", "GET /ping"},
    {Endpoint::process, "process", Bereich::documents, "Analyze Document", "POST /process"},
    {Endpoint::ocr, "ocr", Bereich::documents, "Read Text (no AI)", "POST /ocr"},
    {Endpoint::metadata, "metadata", Bereich::documents, "Read File Metadata (no AI)", "POST /metadata"},
    {Endpoint::extract, "extract", Bereich::documents, "Extract Fields", "POST /extract"},
    {Endpoint::ask, "ask", Bereich::ai, "Ask the Document Store", "POST /ask"},
    {Endpoint::draftReply, "draftReply", Bereich::ai, "Draft Support Replies", "POST /draft-reply"},
    {Endpoint::prompt, "prompt", Bereich::ai, "Free Prompt", "POST /prompt"},
    {Endpoint::summarize, "summarize", Bereich::ai, "Summarize Text", "POST /summarize"},
    {Endpoint::translate, "translate", Bereich::ai, "Translate Text", "POST /translate"},
    {Endpoint::workflow, "workflow", Bereich::ai, "Support Workflow", "/extract \u2192 \u2026 \u2192 /draft-reply"},
    {Endpoint::openAI, "openAI", Bereich::ai, "OpenAI-Compatible Interface",
     "/v1/models, /v1/chat/completions, /v1/embeddings"},
    {Endpoint::clip, "clip", Bereich::integration, "Clip Web Content", "POST /clip"},
    {Endpoint::mailDraft, "mailDraft", Bereich::integration, "Open a Mail Draft", "POST /mail-draft"},
    {Endpoint::shortcuts, "shortcuts", Bereich::integration, "Command Line",
     "kelvane analyze \u2026, kelvane ask \u2026"},
    {Endpoint::web, "web", Bereich::integration, "Question Page in the Browser", "GET /web"},
    {Endpoint::openapi, "openapi", Bereich::integration, "OpenAPI Description", "GET /openapi.json"},
    {Endpoint::adminProjects, "adminProjects", Bereich::admin, "Manage Knowledge Stores", "/admin/projects"},
    {Endpoint::adminDocuments, "adminDocuments", Bereich::admin, "Manage Documents", "/admin/documents"},
    {Endpoint::adminTags, "adminTags", Bereich::admin, "Tags", "/admin/tags, /admin/documents/<id>/tags"},
    {Endpoint::adminDeadlines, "adminDeadlines", Bereich::admin, "Deadlines", "/admin/documents/<id>/deadline"},
    {Endpoint::adminRows, "adminRows", Bereich::admin, "Form Rows", "/admin/documents/<id>/rows, \u2026/rows.csv"},
    {Endpoint::adminNotes, "adminNotes", Bereich::admin, "Notes", "/admin/documents/<id>/note"},
    {Endpoint::adminVersions, "adminVersions", Bereich::admin, "Versions", "/admin/documents/<id>/versions"},
    {Endpoint::adminFolders, "adminFolders", Bereich::admin, "Folders", "/admin/folders"},
    {Endpoint::adminChats, "adminChats", Bereich::admin, "Chats", "/admin/chats"},
    {Endpoint::adminQA, "adminQA", Bereich::admin, "Manage Q&A Pairs", "/admin/qa"},
    {Endpoint::adminSmartFolders, "adminSmartFolders", Bereich::admin, "Smart Folders", "/admin/smart-searches"},
    {Endpoint::adminDocumentTypes, "adminDocumentTypes", Bereich::admin, "Document Types", "/admin/documenttypes"},
    {Endpoint::adminSearch, "adminSearch", Bereich::admin, "Search", "/admin/search"},
    {Endpoint::adminSettings, "adminSettings", Bereich::admin, "Settings", "/admin/settings"},
    {Endpoint::adminStats, "adminStats", Bereich::admin, "Statistics", "/admin/stats"},
}};

struct SectionRow {
    Bereich section;
    std::string_view raw;
    std::string_view title;
    std::string_view symbol;
    NamedColour colour;
};

// Rows stand in the order of the Bereich values, because row() indexes by them. A raw name must
// not contain a comma, which CollapsedSections uses as its separator.
constexpr std::array<SectionRow, 6> sectionRows{{
    {Bereich::recipes, "recipes", "Recipes", "book.closed", NamedColour::teal},
    {Bereich::system, "system", "System", "waveform.path.ecg", NamedColour::green},
    {Bereich::documents, "documents", "Documents", "doc.text", NamedColour::blue},
    {Bereich::ai, "ai", "AI & Chat", "sparkles", NamedColour::purple},
    {Bereich::integration, "integration", "Integration", "link", NamedColour::orange},
    {Bereich::admin, "admin", "Administration (admin key)", "gearshape", NamedColour::gray},
}};

// Relies on each row standing at the position of its enum value and checks no range. A page
// inserted in the enum but elsewhere in the table would shift the titles and paths of others
// without a compile error. Too few rows would also compile, as std::array fills the rest with
// empty ones.
const PageRow& row(Endpoint page) {
    return pageRows[static_cast<std::size_t>(page)];
}

const SectionRow& row(Bereich section) {
    return sectionRows[static_cast<std::size_t>(section)];
}

}  // namespace

// Built from the table on the first call and kept, so the order is that of the rows and a page
// cannot be in one and missing from the other.
const std::array<Endpoint, 33>& Pages::allEndpoints() {
    static const std::array<Endpoint, 33> all = [] {
        std::array<Endpoint, 33> pages{};
        for (std::size_t i = 0; i < pages.size(); ++i) pages[i] = pageRows[i].page;
        return pages;
    }();
    return all;
}

// Written out by hand, unlike allEndpoints(), so a new section has to be added both here and in
// `sectionRows`.
const std::array<Bereich, 6>& Pages::allSections() {
    static const std::array<Bereich, 6> all{Bereich::recipes, Bereich::system,      Bereich::documents,
                                            Bereich::ai,      Bereich::integration, Bereich::admin};
    return all;
}

const std::array<ProcessKind, 3>& Pages::allProcessKinds() {
    static const std::array<ProcessKind, 3> all{ProcessKind::pdf, ProcessKind::image, ProcessKind::json};
    return all;
}

std::string_view Pages::rawValue(Endpoint page) {
    return row(page).raw;
}

// The match is exact and case-sensitive: "adminTags" is found, "admintags" gives nullopt.
std::optional<Endpoint> Pages::endpoint(std::string_view raw) {
    for (const auto& r : pageRows)
        if (r.raw == raw) return r.page;
    return std::nullopt;
}

std::string_view Pages::title(Endpoint page) {
    return row(page).title;
}

std::string_view Pages::pathSummary(Endpoint page) {
    return row(page).pathSummary;
}

// Drops a leading method: "GET /ping" becomes "/ping" and "POST /draft-reply" becomes
// "/draft-reply". Only these two prefixes are known; summaries that start with a path or a command
// come back unchanged. Moving the view's start copies nothing.
std::string_view Pages::sidebarPath(Endpoint page) {
    std::string_view path = row(page).pathSummary;
    if (path.starts_with("GET "))
        path.remove_prefix(4);
    else if (path.starts_with("POST "))
        path.remove_prefix(5);
    return path;
}

Bereich Pages::bereich(Endpoint page) {
    return row(page).section;
}

// Keeps the table's order, so moving a row within its section changes the order here, though it
// also has to move in the enum.
std::vector<Endpoint> Pages::pages(Bereich section) {
    std::vector<Endpoint> pages;
    for (const auto& r : pageRows)
        if (r.section == section) pages.push_back(r.page);
    return pages;
}

// A page not listed here has no picker, and that includes pages added later. Among the admin
// pages, those for the stores themselves, document types, settings and statistics go without.
bool Pages::hasProjectPicker(Endpoint page) {
    switch (page) {
        case Endpoint::ask:
        case Endpoint::draftReply:
        case Endpoint::prompt:
        case Endpoint::openAI:
        case Endpoint::clip:
        case Endpoint::adminDocuments:
        case Endpoint::adminTags:
        case Endpoint::adminDeadlines:
        case Endpoint::adminRows:
        case Endpoint::adminNotes:
        case Endpoint::adminVersions:
        case Endpoint::adminFolders:
        case Endpoint::adminChats:
        case Endpoint::adminQA:
        case Endpoint::adminSmartFolders:
        case Endpoint::adminSearch: return true;
        default: return false;
    }
}

std::string_view Pages::rawValue(Bereich section) {
    return row(section).raw;
}

std::optional<Bereich> Pages::bereich(std::string_view raw) {
    for (const auto& r : sectionRows)
        if (r.raw == raw) return r.section;
    return std::nullopt;
}

std::string_view Pages::title(Bereich section) {
    return row(section).title;
}

std::string_view Pages::symbol(Bereich section) {
    return row(section).symbol;
}

NamedColour Pages::colour(Bereich section) {
    return row(section).colour;
}

// The switch has no default, so a compiler can warn when a new kind is not handled. The return
// after it only serves values outside the enum.
std::string_view Pages::rawValue(ProcessKind kind) {
    switch (kind) {
        case ProcessKind::pdf: return "pdf";
        case ProcessKind::image: return "image";
        case ProcessKind::json: return "json";
    }
    return "pdf";
}

// Compares against rawValue() instead of a second list of names, so both directions always agree.
std::optional<ProcessKind> Pages::processKind(std::string_view raw) {
    for (const auto kind : allProcessKinds())
        if (rawValue(kind) == raw) return kind;
    return std::nullopt;
}

// `del` stands in for `delete`, a C++ keyword; on the wire it is "DELETE".
std::string_view Pages::wireName(Method method) {
    switch (method) {
        case Method::get: return "GET";
        case Method::post: return "POST";
        case Method::patch: return "PATCH";
        case Method::put: return "PUT";
        case Method::del: return "DELETE";
    }
    return "GET";
}

NamedColour Pages::colour(Method method) {
    switch (method) {
        case Method::get: return NamedColour::green;
        case Method::post: return NamedColour::blue;
        case Method::patch:
        case Method::put: return NamedColour::orange;
        case Method::del: return NamedColour::red;
    }
    return NamedColour::green;
}

std::string_view Pages::label(ParameterForm form) {
    switch (form) {
        case ParameterForm::text: return "Text";
        case ParameterForm::textOrJSON: return "Text or JSON";
        case ParameterForm::number: return "Number";
        case ParameterForm::file: return "File";
    }
    return "Text";
}

// Splits at commas, drops empty pieces and merges duplicates: "ai,,system" gives {"ai", "system"}.
// Spaces are not trimmed, so " ai" would be a different name. Names that match no section are
// kept.
std::set<std::string> CollapsedSections::read(std::string_view stored) {
    std::set<std::string> names;
    std::size_t from = 0;
    // `from` may equal the size: after "ai," it is 3, where substr() still returns an empty piece
    // instead of throwing, and the missing comma then ends the loop.
    while (from <= stored.size()) {
        const auto comma = stored.find(',', from);
        const auto piece = stored.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from);
        if (!piece.empty()) names.emplace(piece);
        if (comma == std::string_view::npos) break;
        from = comma + 1;
    }
    return names;
}

// The text lists the closed sections, so one that is not mentioned, such as a newly added one, is
// open.
bool CollapsedSections::isOpen(std::string_view stored, Bereich section) {
    return !read(stored).contains(std::string(Pages::rawValue(section)));
}

// Returns the new text and leaves `stored` as it was. The set sorts the names: closing documents
// in "system,ai" gives "ai,documents,system", and opening ai after that gives "documents,system".
// Names unknown to this code pass through unchanged.
std::string CollapsedSections::written(std::string_view stored, Bereich section, bool open) {
    auto names = read(stored);
    const std::string raw(Pages::rawValue(section));
    // Both branches may repeat: opening an open section or closing a closed one leaves the set as
    // it is.
    if (open)
        names.erase(raw);
    else
        names.insert(raw);
    std::string text;
    for (const auto& name : names) {
        // A comma goes before each name but the first, so the text never ends in one.
        if (!text.empty()) text += ',';
        text += name;
    }
    return text;
}

}  // namespace kelvane::apidocs
