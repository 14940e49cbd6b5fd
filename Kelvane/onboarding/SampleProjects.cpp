#include "Kelvane/onboarding/SampleProjects.h"

#include "Kelvane/folders/FolderChooser.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "platform/paths/Paths.h"

#include <exception>

namespace kelvane::SampleProjects {

std::filesystem::path suggestedParent() {
    return platform::Paths::documentsFolder();
}

std::string parentFolderMessage() {
    return "Where should the examples go? Kelvane creates a folder “" + std::string(examplesFolderName) +
           "” with one subfolder per example – they stay visible in the file manager and can be deleted at any "
           "time.";
}

std::optional<std::filesystem::path> chooseParentFolder(FolderChooser& chooser) {
    return chooser.chooseDirectory(parentFolderMessage(), "Create Here", suggestedParent());
}

bool storeIsFresh(KnowledgeBaseStore& store) {
    try {
        return store.listDocuments(std::nullopt, std::nullopt).empty();
    } catch (const std::exception&) {
        // An unreadable database still gets the offer.
        return true;
    }
}

}  // namespace kelvane::SampleProjects
