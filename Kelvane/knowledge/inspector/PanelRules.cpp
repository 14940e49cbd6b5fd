/*
 * Decides from plain values what the info panel shows and offers, without keeping any state. The
 * selection is first resolved to a document or folder, and panelKind ranks the outcomes. For a
 * single document, panelCommands combines the file's extension, the share role and the source
 * address into switches. The script helpers turn an extension into the argument list for a
 * terminal. An absent role counts as no restriction throughout.
 */
#include "Kelvane/knowledge/inspector/PanelRules.h"
#include "KelvaneCore/services/TextFolding.h"

#include "Kelvane/knowledge/CrawledHost.h"
#include "Kelvane/knowledge/DropDecision.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/inspector/DetailRows.h"
#include "KelvaneCore/services/FileSizeText.h"

#include <algorithm>
#include <cctype>

namespace kelvane::inspector {

namespace {

std::string lowered(std::string text) {
    text = textFolding::asciiLowercased(text);
    return text;
}

}  // namespace

std::optional<KBDocument> panelDocument(const std::set<std::string>& selectedDocIds,
                                        const std::vector<KBDocument>& documents) {
    // Also guards the dereference of begin() below against an empty set.
    if (selectedDocIds.size() != 1) return std::nullopt;
    const std::string& id = *selectedDocIds.begin();
    for (const auto& document : documents)
        if (document.id == id) return document;
    return std::nullopt;
}

std::optional<KBFolder> selectedFolder(const std::optional<std::string>& selectedFolderId,
                                       const std::vector<KBFolder>& folders) {
    if (!selectedFolderId) return std::nullopt;
    for (const auto& folder : folders)
        if (folder.id == *selectedFolderId) return folder;
    return std::nullopt;
}

// The order decides: a website gives way as soon as any document is selected, and a folder wins
// over a document. With ids a and b selected and only b left in `documents`, the result is still
// multiSelection; with both gone it is empty.
PanelKind panelKind(bool hostExists, const std::set<std::string>& selectedDocIds,
                    const std::vector<KBDocument>& documents, bool folderExists, bool documentExists) {
    if (hostExists && selectedDocIds.empty()) return PanelKind::host;
    if (folderExists) return PanelKind::folder;
    if (documentExists) return PanelKind::document;
    // Deleted documents stay selected: a selection of none that is left is no selection.
    if (selectedDocIds.size() >= 2)
        for (const auto& document : documents)
            if (selectedDocIds.count(document.id)) return PanelKind::multiSelection;
    // A single selected id ends here too when the caller reports neither a folder nor a document.
    return PanelKind::empty;
}

std::string tagsTabLabel(std::size_t tagCount) {
    return tagCount > 0 ? "Tags (" + std::to_string(tagCount) + ")" : "Tags";
}

std::string notesTabLabel(const std::string& storedNote) {
    return storedNote.empty() ? "Notes" : "Notes •";
}

// The sum is signed and is clamped to 0 before the cast, since a negative value would turn into a
// huge unsigned size.
std::string placeholderCountLine(const std::vector<KBDocument>& documents) {
    std::int64_t bytes = 0;
    for (const auto& document : documents) bytes += document.byteSize;
    return groupedNumber(static_cast<std::int64_t>(documents.size())) +
           (documents.size() == 1 ? " file · " : " files · ") +
           fileSizeText(static_cast<std::uint64_t>(std::max<std::int64_t>(bytes, 0)));
}

std::string kindAndSize(const std::string& kindLabel, std::int64_t bytes) {
    return kindLabel + " – " + fileSizeText(static_cast<std::uint64_t>(std::max<std::int64_t>(bytes, 0)));
}

std::string fileExtension(std::string_view filename) {
    // Cut to the last path component first, so that a dot in a directory doesn't count:
    // "v1.2/readme" has no extension.
    const std::string name = std::filesystem::path(std::string(filename)).filename().string();
    const auto dot = name.rfind('.');
    // A leading dot names a hidden file, not an extension.
    if (dot == std::string::npos || dot == 0) return {};
    // Only the part after the last dot: "a.tar.GZ" gives "gz", and a name ending in a dot gives
    // "".
    return lowered(name.substr(dot + 1));
}

// Expects lower case, as fileExtension returns it. scriptInterpreter knows the same four
// extensions, so a new one belongs in both.
bool isScriptExtension(const std::string& extension) {
    return extension == "sh" || extension == "zsh" || extension == "bash" || extension == "command";
}

bool isWebAddress(const std::string& address) {
    const std::string scheme = lowered(drop::scheme(address));
    // A package or the API may bring any address; only the web opens on a click.
    return (scheme == "http" || scheme == "https") && crawledHost(address).has_value();
}

// A check of characters only: no scheme is needed, so "example" passes, and whether a click may
// open the address is left to isWebAddress.
bool parsesAsAddress(const std::string& address) {
    if (address.empty()) return false;
    // What an address parser refuses: blanks, controls and the characters no address holds.
    return std::none_of(address.begin(), address.end(), [](unsigned char c) {
        // The unsigned parameter matters: where char is signed, the bytes of UTF-8 letters would
        // be negative and fall under the 0x20 test. As it is, they pass.
        return c <= 0x20 || c == 0x7f ||
               std::string_view("<>\"{}|\\^`").find(static_cast<char>(c)) != std::string_view::npos;
    });
}

PanelCommands panelCommands(const KBDocument& document, const CommandInputs& inputs) {
    PanelCommands out;
    const std::string extension = fileExtension(document.filename);
    out.openButton = inputs.fileAvailable;
    // Independent of the file: a document whose file is unavailable can still be deleted if the
    // role allows it.
    out.trash = !inputs.role || CloudSyncService::canDeleteAny(*inputs.role);
    // A shared store's script may come from another participant: it never runs from here.
    out.scriptButton = inputs.fileAvailable && isScriptExtension(extension) && !inputs.role;
    out.editImage =
        inputs.fileAvailable && inputs.canAddHere && KnowledgeBaseManager::imageExtensions().contains(extension);
    out.websiteBlock = document.sourceURL && parsesAsAddress(*document.sourceURL);
    out.addressOpens = out.websiteBlock && isWebAddress(*document.sourceURL);
    return out;
}

bool panelEditable(const std::optional<ShareRole>& role) {
    // An empty optional differs from every role, so a store without a role is editable.
    return role != ShareRole::read;
}

std::optional<std::string> scriptInterpreter(const std::string& extension) {
    if (extension == "sh" || extension == "command") return "sh";
    if (extension == "bash") return "bash";
    if (extension == "zsh") return "zsh";
    return std::nullopt;
}

std::vector<std::string> terminalCommand(const std::optional<std::string>& terminal, const std::string& interpreter,
                                         const std::filesystem::path& file) {
    // The path is an element of its own, so "/tmp/a b.sh" stays one argument without quoting.
    return {terminal.value_or("x-terminal-emulator"), "-e", interpreter, file.string()};
}

}  // namespace kelvane::inspector
