// Showing documents and folders in the file manager and opening documents, from their
// own file first, then the stored copy.
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "KelvaneCore/services/TextFolding.h"
#include "Kelvane/knowledge/ProjectFolderWatcher.h"
#include "KelvaneCore/services/GivenName.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "platform/desktop/Desktop.h"

namespace kelvane {

namespace fs = std::filesystem;

namespace {

std::string lowered(std::string text) {
    text = textFolding::asciiLowercased(text);
    return text;
}

// What a sentence calls the file: the name the store shows, never the stored copy's "<id>.ext".
std::string shownName(const KBDocument& document) {
    return givenname::shownForm(document.filename, givenname::NameKind::document);
}

std::string shownName(const KBFolder& folder) {
    return givenname::shownForm(folder.name, givenname::NameKind::folder);
}

}  // namespace

void KnowledgeBaseManager::showInFileManager(const fs::path& file, const std::string& projectId,
                                             const std::string& shownName) {
    if (documentServices_.reveal) {
        documentServices_.reveal(file);
        return;
    }
    if (platform::Desktop::reveal(file).succeeded()) return;
    // Nothing opens on a desktop without a file manager: the store's window says so.
    const std::string sentence = revealFailure(shownName);
    log().log(sentence, LogLevel::warning);
    onMain([&] {
        lastErrorProjectId = projectId;
        lastError.set(sentence);
    });
}

std::string KnowledgeBaseManager::revealFailure(const std::string& shownName) {
    return "No file manager could show \xE2\x80\x9C" + shownName + "\xE2\x80\x9D.";
}

void KnowledgeBaseManager::openFile(const fs::path& file, const std::string& projectId, const std::string& shownName) {
    if (documentServices_.open) {
        documentServices_.open(file);
        return;
    }
    if (platform::Desktop::open(file.string()).succeeded()) return;
    // Without a program for the type (or without xdg-open) nothing would show: the store's
    // window says so.
    const std::string sentence = "No program could open \xE2\x80\x9C" + shownName + "\xE2\x80\x9D.";
    log().log(sentence, LogLevel::warning);
    onMain([&] {
        lastErrorProjectId = projectId;
        lastError.set(sentence);
    });
}

std::optional<fs::path> KnowledgeBaseManager::fileProviderURL(const KBDocument& document) {
    if (!with_.settings->boolValue(SettingsKeys::fileProviderEnabled)) return std::nullopt;
    if (document.sourceType == KBSourceType::qa) return std::nullopt;
    bool vaultStore = false;
    onMain([&] {
        for (const auto& project : projects())
            if (project.id == document.projectId) vaultStore = project.isVault;
    });
    if (vaultStore) return std::nullopt;
    // No file-provider domain is ever registered here, so there is no manager to ask.
    return std::nullopt;
}

std::optional<fs::path> KnowledgeBaseManager::fileProviderURL(const KBFolder& folder) {
    if (!with_.settings->boolValue(SettingsKeys::fileProviderEnabled)) return std::nullopt;
    bool vaultStore = false;
    onMain([&] {
        for (const auto& project : projects())
            if (project.id == folder.projectId) vaultStore = project.isVault;
    });
    if (vaultStore) return std::nullopt;
    return std::nullopt;
}

bool KnowledgeBaseManager::revealInFinder(const KBDocument& document) {
    if (auto own = StoredFiles::fileOnDisk(document)) {
        showInFileManager(*own, document.projectId, shownName(document));
        return true;
    }
    if (auto item = fileProviderURL(document)) {
        showInFileManager(*item, document.projectId, shownName(document));
        return true;
    }
    if (auto stored = openableStoredFile(document.id, document.projectId)) {
        showInFileManager(*stored, document.projectId, shownName(document));
        return true;
    }
    log().log("\"" + document.filename + "\" has no file to show \xE2\x80\x93 it was only indexed.", LogLevel::warning);
    return false;
}

bool KnowledgeBaseManager::revealInFinder(const KBFolder& folder) {
    std::vector<KBFolder> shown;
    onMain([&] { shown = folders(); });
    if (auto directory = folderWatcher().diskURL(folder, shown)) {
        std::error_code ec;
        if (fs::exists(*directory, ec)) {
            showInFileManager(*directory, folder.projectId, shownName(folder));
            return true;
        }
    }
    if (auto item = fileProviderURL(folder)) {
        showInFileManager(*item, folder.projectId, shownName(folder));
        return true;
    }
    log().log(
        "The folder can only be shown in the file manager when \xE2\x80\x9CShow knowledge stores in the file "
        "manager\xE2\x80\x9D is on.",
        LogLevel::warning);
    return false;
}

void KnowledgeBaseManager::openDocument(const KBDocument& document) {
    // xdg-open returns only once the program for the type has the file, which may be long
    // after a click: it never runs on the caller's thread.
    launch([this, document] {
        if (auto own = StoredFiles::fileOnDisk(document)) {
            openFile(*own, document.projectId, shownName(document));
            return;
        }
        const std::size_t dot = document.filename.find_last_of('.');
        const std::string ext = dot == std::string::npos ? std::string() : lowered(document.filename.substr(dot + 1));
        // Stored content of another type than the name says goes straight to the copy.
        const bool sameType = !document.storedExt || lowered(*document.storedExt) == ext;
        if (sameType)
            if (auto item = fileProviderURL(document)) {
                debug("KB OPEN", document.filename + " via Finder folder (scoped: false)");
                openFile(*item, document.projectId, shownName(document));
                return;
            }
        if (auto stored = openableStoredFile(document.id, document.projectId)) {
            debug("KB OPEN", document.filename + " via stored copy (read-only for other apps)");
            openFile(*stored, document.projectId, shownName(document));
        }
    });
}

}  // namespace kelvane
