/*
 * Matches the files in the request log's folder to a store's rows and takes them between plain and
 * sealed form. A file counts as the store's own when the id in its name is among those the
 * database lists for the project; sealing and twin writing both start from that match.
 * writePlainTwins() leaves the sealed files in place, so that removeTwins() can afterwards drop
 * either the plain or the sealed half.
 */
#include "Kelvane/knowledge/RequestLogFiles.h"

#include "Kelvane/knowledge/StoredFiles.h"
#include "KelvaneCore/answers/RAGEngine.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "platform/paths/AtomicFile.h"

#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace kelvane::requestlogfiles {
namespace fs = std::filesystem;

std::string rowIdOf(const std::string& name) {
    // Leading points are skipped first, so ".abc.txt" and "abc.txt.enc" both give "abc"; a name
    // made of points alone gives an empty id.
    std::size_t start = 0;
    while (start < name.size() && name[start] == '.') ++start;
    std::size_t end = name.find('.', start);
    return name.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

bool answerMayHoldVaultText(KnowledgeBaseStore& store, const std::string& projectId) {
    try {
        // A vault's own rows and files are sealed with its key.
        return !RAGEngine::vaultsOutsideHome(store, projectId).empty();
    } catch (const std::exception&) {
        return true;
    }
}

namespace {

Data readBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("a file of the request log could not be read");
    return Data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::set<std::string> rowIds(KnowledgeBaseStore& store, const std::string& projectId) {
    std::set<std::string> ids;
    for (auto& record : store.listAPIRequests(projectId, -1)) ids.insert(std::move(record.id));
    return ids;
}

// The files of the folder that belong to `ids`, sealed or plain.
std::vector<fs::path> filesOf(KnowledgeBaseStore& store, const std::set<std::string>& ids, bool sealed) {
    std::vector<fs::path> found;
    std::error_code error;
    // A folder that is missing or cannot be opened counts as one without files, so it is not
    // reported as a failure.
    fs::directory_iterator it(store.dataFolder() / folderName, error);
    if (error) return found;
    for (const auto& item : it) {
        const std::string name = item.path().filename().string();
        if (name.ends_with(sealedSuffix) == sealed && ids.count(rowIdOf(name))) found.push_back(item.path());
    }
    return found;
}

}  // namespace

std::string sealPlainFiles(KnowledgeBaseStore& store, const std::string& projectId, const SymmetricKey& key) {
    std::set<std::string> ids;
    try {
        ids = rowIds(store, projectId);
    } catch (const std::exception& e) {
        return e.what();
    }
    if (ids.empty()) return {};
    std::string failure;
    // A file that fails does not keep the ones after it from being sealed.
    for (const auto& file : filesOf(store, ids, false)) {
        try {
            StoredFiles::sealFile(file, key);
        } catch (const std::exception& e) {
            if (failure.empty()) failure = e.what();
        }
    }
    return failure;
}

std::vector<fs::path> writePlainTwins(KnowledgeBaseStore& store, const std::string& projectId,
                                      const SymmetricKey& key) {
    std::vector<fs::path> written;
    try {
        const auto ids = rowIds(store, projectId);
        if (ids.empty()) return written;
        for (const auto& file : filesOf(store, ids, true)) {
            const Data plain = VaultCrypto::open(readBytes(file), key);
            std::string name = file.filename().string();
            // filesOf() has let through names with the suffix here, so the subtraction cannot
            // wrap: "abc.txt.enc" becomes "abc.txt".
            name.resize(name.size() - sealedSuffix.size());
            const fs::path twin = file.parent_path() / name;
            if (!platform::AtomicFile::write(twin, std::string(plain.begin(), plain.end()), 0600))
                throw std::runtime_error("a file of the request log could not be written");
            written.push_back(twin);
        }
    } catch (...) {
        removeTwins(written, true);
        throw;
    }
    return written;
}

void removeTwins(const std::vector<fs::path>& twins, bool plain) {
    for (const auto& twin : twins) {
        std::error_code ignored;
        // The list holds the plain paths in both cases; the sealed path is built by adding the
        // suffix. A file that is already gone does not stop the loop.
        fs::remove(plain ? twin : fs::path(twin.string() + std::string(sealedSuffix)), ignored);
    }
}

}  // namespace kelvane::requestlogfiles
