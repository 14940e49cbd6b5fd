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
    try {
        requestTwins = requestlogfiles::writePlainTwins(store_, id, *key);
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
        throw;
    }
    for (const auto& document : documents) area.removeSealedTwins(document.id);
    requestlogfiles::removeTwins(requestTwins, false);

    session.removeBiometricKey(id);
    onMain([&] { session.lock(id); });
    refreshBody();
    onMain([&] { chat().reloadSessions(); });
    if (with_.spotlight) with_.spotlight->indexProject(id);
}

}  // namespace kelvane
