// The sample knowledge stores of the first-run assistant: where their folders go, and
// whether the database is still fresh enough to offer them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kelvane {

class FolderChooser;
class KnowledgeBaseStore;

namespace SampleProjects {

//! The folder the examples go into, inside the chosen parent.
inline constexpr std::string_view examplesFolderName = "Kelvane Examples";

//! The proposed parent: the user's documents folder (the XDG documents folder, else the user
//! database's home + "Documents", else $HOME + "Documents"). Nothing is created.
std::filesystem::path suggestedParent();

//! The text above the folder dialog.
std::string parentFolderMessage();

//! Asks for the parent folder, starting in suggestedParent(), with "Create Here" as the
//! accept button; none when the user cancels. Main executor (the dialog is modal).
std::optional<std::filesystem::path> chooseParentFolder(FolderChooser& chooser);

//! True while no open database (the main one and every unlocked vault) holds a document or
//! a question-and-answer pair; also when the listing fails. Blocks; off the main executor.
bool storeIsFresh(KnowledgeBaseStore& store);

}  // namespace SampleProjects

}  // namespace kelvane
