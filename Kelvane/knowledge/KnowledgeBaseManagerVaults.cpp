// Turning a store into a vault and back.
//
// Into a vault: once the rows have moved (encryptProjectData) the store is a vault
// whatever happens to its files, so from there on nothing throws: a failure to seal is
// logged and returned with the recovery code, and the session's next unlock seals what
// is still plain (the request log's files too). The backup taken before the move holds the store's rows in plaintext
// and is deleted as soon as the move has succeeded.
//
// Back to plain: the plain files are written beside the sealed ones and their names
// recorded before the rows move, and the sealed files go only afterwards, so no moment
// leaves sealed files that no password opens any more. The request log's files go the
// same way, as its rows move with the others.
#include "Kelvane/knowledge/KnowledgeBaseManager.h"

#include "Kelvane/chat/ChatStore.h"
#include "Kelvane/knowledge/RequestLogFiles.h"
#include "Kelvane/knowledge/VaultSession.h"
#include "Kelvane/shelllib/DebugLog.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/SpotlightIndexer.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "KelvaneCore/storeerrors/KBStoreError.h"
#include "platform/paths/AtomicFile.h"
#include "platform/paths/Paths.h"

#include <nlohmann/json.hpp>

namespace kelvane {

namespace fs = std::filesystem;

KnowledgeBaseManager::VaultCreation KnowledgeBaseManager::encryptProject(const std::string& id,
                                                                         const std::string& password,
                                                                         bool enableBiometrics) {
    std::optional<KBProject> record;
    try {
        record = store_.project(id);
    } catch (const std::exception&) {
        // A missing record does not stop the conversion.
    }
    // Writes into the store take turns with the conversion: none is left plain in a vault.
    auto converting = convertStore(id);
    VaultCrypto::CreatedBundle created = VaultCrypto::createBundle(password);
    const fs::path backup = store_.backupDatabase();
    debug("VAULT", "database backup: " + backup.filename().string());
    store_.encryptProjectData(id, created.bundle, created.dek);
    KnowledgeBaseStore::removeBackup(backup);

    VaultCreation result{created.recoveryCode, std::nullopt};
    std::vector<KBDocument> documents;
    try {
        documents = store_.listDocuments(id, std::nullopt);
    } catch (const std::exception&) {
        // Nothing listed, nothing sealed; the next unlock tries again.
    }
    StoredFiles& area = files();
    for (const auto& document : documents) {
        try {
            if (with_.vaultFault) with_.vaultFault("seal", document.id);
            area.sealStoredFile(document.id, created.dek);
        } catch (const std::exception& e) {
            result.sealingFailure = std::string(e.what());
            log().log(*result.sealingFailure, LogLevel::error);
            break;
        }
    }
    // The request log's rows moved with the others; its files beside them are sealed now.
    if (auto failure = requestlogfiles::sealPlainFiles(store_, id, created.dek); !failure.empty()) {
        if (!result.sealingFailure) result.sealingFailure = failure;
        log().log(failure, LogLevel::error);
    }
    VaultSession& session = vault();
    if (enableBiometrics && session.biometricsAvailable()) session.storeBiometricKey(created.dek, id);
    if (with_.spotlight) with_.spotlight->removeProject(id);
    onMain([&] { session.unlock(id, created.dek); });
    refreshBody();
    onMain([&] { chat().reloadSessions(); });
    std::string name = record ? record->name : id;
    onMain([&] {
        for (const auto& project : projects.get())
            if (project.id == id) name = project.name;
    });
    log().log("Knowledge Store \"" + name + "\" is now an encrypted vault.", LogLevel::success);
    return result;
}

void KnowledgeBaseManager::decryptProject(const std::string& id) {
    VaultSession& session = vault();
    const auto key = session.key(id);
    if (!key) throw KBStoreError::vaultLocked();
    // Writes into the store take turns with the conversion: none is left sealed with a key
    // that goes, nor a deletion's sealed file behind.
    auto converting = convertStore(id);
    store_.backupDatabase();

    std::vector<KBDocument> documents;
    try {
        documents = store_.listDocuments(id, std::nullopt);
    } catch (const std::exception&) {
        // A store whose documents cannot be listed has no files to open here.
    }
    StoredFiles& area = files();
    std::size_t touched = 0;
    std::vector<fs::path> requestTwins;
    const auto takeBack = [&] {
        for (std::size_t i = 0; i < touched; ++i) area.removePlainTwins(documents[i].id);
        area.sync();
        requestlogfiles::removeTwins(requestTwins, true);
    };
    // A run that ends before the twins are settled leaves the note, and the next start
    // settles them by the form the rows are in then.
    const fs::path note = conversionNotesFolder() / id;
    const auto writeNote = [&] {
        nlohmann::json text = {{"documents", nlohmann::json::array()},
                               {"requestFiles", nlohmann::json::array()},
                               {"process", platform::Paths::processId()}};
        for (const auto& document : documents) text["documents"].push_back(document.id);
        for (const auto& twin : requestTwins) text["requestFiles"].push_back(twin.string());
        std::error_code made;
        fs::create_directories(note.parent_path(), made);
        if (made || !platform::AtomicFile::write(note, text.dump(), 0600))
            throw KBStoreError::sqlError("The vault could not be turned back: its conversion note cannot be written.");
    };
    writeNote();
    try {
        requestTwins = requestlogfiles::writePlainTwins(store_, id, *key);
        writeNote();
        for (const auto& document : documents) {
            ++touched;
            if (with_.vaultFault) with_.vaultFault("unseal", document.id);
            std::vector<fs::path> written;
            area.writePlainTwins(document.id, *key, written);
        }
        // The plain names reach the vault database before its rows move.
        area.sync();
        if (with_.vaultFault) with_.vaultFault("rows", id);
        store_.decryptProjectData(id, *key);
    } catch (...) {
        takeBack();
        std::error_code ignored;
        fs::remove(note, ignored);
        throw;
    }
    for (const auto& document : documents) area.removeSealedTwins(document.id);
    requestlogfiles::removeTwins(requestTwins, false);
    {
        std::error_code ignored;
        fs::remove(note, ignored);
    }

    session.removeBiometricKey(id);
    onMain([&] { session.lock(id); });
    refreshBody();
    onMain([&] { chat().reloadSessions(); });
    if (with_.spotlight) with_.spotlight->indexProject(id);
}

fs::path KnowledgeBaseManager::conversionNotesFolder() const {
    return files().storedFilesDirectory() / ".conversions";
}

void KnowledgeBaseManager::settleInterruptedConversions() {
    std::error_code listError;
    std::vector<fs::path> notes;
    for (const auto& entry : fs::directory_iterator(conversionNotesFolder(), listError)) notes.push_back(entry.path());
    StoredFiles& area = files();
    for (const auto& note : notes) {
        const std::string id = note.filename().string();
        const auto text = platform::AtomicFile::read(note);
        const auto parsed = text ? nlohmann::json::parse(*text, nullptr, false) : nlohmann::json();
        // A conversion under way in another program on the same data folder.
        if (noteOfWorkUnderWay(note, parsed.is_object() ? parsed.value("process", 0L) : 0L)) continue;
        std::optional<KBProject> project;
        try {
            project = store_.project(id);
        } catch (const std::exception& e) {
            debug("VAULT", "settling the interrupted conversion of " + id + " waits: " + e.what());
            continue;  // tried again at the next start
        }
        if (project && parsed.is_object()) {
            // Still a vault: its rows never moved, and no plain copy stays beside a sealed file.
            // Plain: the rows moved, and the sealed files go, as their key went with the rows.
            const bool vault = project->isVault;
            std::vector<fs::path> requestTwins;
            for (const auto& twin : parsed.value("requestFiles", nlohmann::json::array()))
                if (twin.is_string()) requestTwins.emplace_back(twin.get<std::string>());
            for (const auto& docId : parsed.value("documents", nlohmann::json::array())) {
                if (!docId.is_string()) continue;
                if (vault)
                    area.removePlainTwins(docId.get<std::string>());
                else
                    area.removeSealedTwins(docId.get<std::string>());
            }
            area.sync();
            requestlogfiles::removeTwins(requestTwins, vault);
            debug("VAULT", std::string("settled the conversion the last run left of ") + id +
                               (vault ? ": still a vault" : ": a plain store"));
        }
        std::error_code ignored;
        fs::remove(note, ignored);
    }
}

}  // namespace kelvane
