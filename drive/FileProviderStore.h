// The drive's only view of the application's data: the paths of the shared data folder,
// the revision counter, and six read-only statements on "KnowledgeBase.sqlite". Holds no
// state but the folder: every read opens its own read-only connection and closes it again.
#pragma once

#include "KelvaneCore/services/Foundation.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::drive {

class FileProviderStore {
public:
    struct Project {
        std::string id;
        std::string name;
        Date createdAt;
        //! Absent when the column is NULL or empty.
        std::optional<std::string> colorHex;
        bool operator==(const Project&) const = default;
    };
    struct Folder {
        std::string id;
        std::string projectId;
        //! Absent at the top level of the store.
        std::optional<std::string> parentId;
        std::string name;
        Date createdAt;
        bool operator==(const Folder&) const = default;
    };
    struct Document {
        std::string id;
        std::string projectId;
        //! Absent at the top level of the store.
        std::optional<std::string> folderId;
        std::string filename;
        std::int64_t byteSize = 0;
        Date addedAt;
        std::int64_t fileRevision = 0;
        //! Empty for a document that lives only in its store's folder.
        std::string storedName;
        //! Where its file lies in the store's folder, when it has one there.
        std::optional<std::string> sourcePath;
        //! The name whose extension the file has.
        std::string fileName() const {
            if (!storedName.empty() || !sourcePath) return storedName;
            return std::filesystem::path(*sourcePath).filename().string();
        }
        bool operator==(const Document&) const = default;
    };

    //! The application's data folder on this host (KELVANE_HOME moves it). Not created.
    static std::filesystem::path sharedDataDirectory();

    //! Over the shared data folder.
    FileProviderStore();
    //! Over `dataDirectory`; none stands for a host without the data folder, where every
    //! path is absent and nothing is read or written.
    explicit FileProviderStore(std::optional<std::filesystem::path> dataDirectory);

    const std::optional<std::filesystem::path>& dataDirectory() const { return data_; }
    std::optional<std::filesystem::path> requestsDirectory() const;
    std::optional<std::filesystem::path> inboxDirectory() const;
    std::optional<std::filesystem::path> revisionFile() const;

    //! The counter the application raises after each change; 0 when missing or malformed.
    std::int64_t currentRevision() const;
    //! Where the stored original lies; absent without a data folder or when `storedName`
    //! is not a plain file name, so a database value cannot point outside its shard folder.
    std::optional<std::filesystem::path> storedFileURL(std::string_view docId, std::string_view storedName) const;

    //! Stores that are not vaults, oldest first.
    std::vector<Project> projects() const;
    //! The store, unless it is a vault or missing.
    std::optional<Project> project(const std::string& id) const;
    //! Every folder of the store at any depth, by name ignoring ASCII case.
    std::vector<Folder> folders(const std::string& projectId) const;
    std::optional<Folder> folder(const std::string& id) const;
    //! The store's offered documents (with a stored file that is not sealed, or a file in the
    //! store's folder), oldest first.
    std::vector<Document> documents(const std::string& projectId) const;
    std::optional<Document> document(const std::string& id) const;
    //! The document's bytes as the application opens them: its file in the store's folder,
    //! else its stored original (found in its shard folder when the recorded name is older),
    //! else the active version's file; none when neither is on disk.
    std::optional<std::filesystem::path> documentFile(const Document& document) const;

private:
    std::optional<std::filesystem::path> data_;
};

}  // namespace kelvane::drive
