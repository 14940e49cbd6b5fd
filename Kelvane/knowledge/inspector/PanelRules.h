// Qt-free rules of the store window's info panel: which panel the selection shows, the two
// lookups the panels and the drafts use, the tab labels, the empty panel's count line, and
// which commands the one-document panel offers.
#pragma once

#include "Kelvane/sync/CloudSyncService.h"
#include "KelvaneCore/store/KBRecords.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::inspector {

using ShareRole = CloudSyncService::ShareRole;

// ---- Dispatch ----

enum class PanelKind { host, folder, document, multiSelection, empty };

//! The one selected document: exactly one id selected and a document of `documents` has it.
std::optional<KBDocument> panelDocument(const std::set<std::string>& selectedDocIds,
                                        const std::vector<KBDocument>& documents);
//! The first folder with the selected id.
std::optional<KBFolder> selectedFolder(const std::optional<std::string>& selectedFolderId,
                                       const std::vector<KBFolder>& folders);

//! The first rule that holds: a website with pages while no document is selected, a folder,
//! one document, two or more ids of which one still names a document of `documents`, else nothing.
PanelKind panelKind(bool hostExists, const std::set<std::string>& selectedDocIds,
                    const std::vector<KBDocument>& documents, bool folderExists, bool documentExists);

// ---- Labels ----

//! "Tags (%1)" with at least one tag, else "Tags".
std::string tagsTabLabel(std::size_t tagCount);
//! "Notes •" while the stored note has text, else "Notes".
std::string notesTabLabel(const std::string& storedNote);
//! "%1 files · %2" over the documents the filters let through, the size of their byte sum.
std::string placeholderCountLine(const std::vector<KBDocument>& documents);
//! "%1 – %2": the kind label and the size.
std::string kindAndSize(const std::string& kindLabel, std::int64_t bytes);

// ---- Commands ----

//! The extension of the file name, lower-cased ("" without one).
std::string fileExtension(std::string_view filename);
//! "sh", "zsh", "bash" and "command".
bool isScriptExtension(const std::string& extension);
//! Whether a click may open the address: "http" or "https" with a host.
bool isWebAddress(const std::string& address);
//! Whether the text parses as an address: not empty, no blanks, controls or characters
//! an address never holds.
bool parsesAsAddress(const std::string& address);

struct PanelCommands {
    bool openButton = false;  // the large "Open" and the action list
    bool trash = false;
    bool scriptButton = false;
    bool editImage = false;     // "Edit the image's text …" in the action list
    bool websiteBlock = false;  // the address link, "Open Website in Browser", "Fetch Again …"
    bool addressOpens = false;  // the link and "Open Website in Browser" open only web addresses
};

struct CommandInputs {
    bool fileAvailable = false;  // the document is among the stored ids
    std::optional<ShareRole> role;
    bool canAddHere = false;
};

PanelCommands panelCommands(const KBDocument& document, const CommandInputs& inputs);

//! Whether the editors of note and summary take input: every role but `read`.
bool panelEditable(const std::optional<ShareRole>& role);

//! The program that runs a script of this extension: "sh" and "command" → sh, "bash",
//! "zsh"; none for others.
std::optional<std::string> scriptInterpreter(const std::string& extension);

//! The program and its arguments that run `file` with `interpreter` in a terminal:
//! `terminal` (the user's $TERMINAL, when set and found), else "x-terminal-emulator",
//! with "-e", the interpreter and the file.
std::vector<std::string> terminalCommand(const std::optional<std::string>& terminal, const std::string& interpreter,
                                         const std::filesystem::path& file);

}  // namespace kelvane::inspector
