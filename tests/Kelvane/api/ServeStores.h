// What the tests over a running `kelvane serve` read and set of its stores: the data folder, a
// binding made between two runs, and whether documents and folders lie in folders that are there.
#pragma once

#include "tests/Kelvane/api/ServeProcess.h"

#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <set>
#include <string>

namespace kelvane::testing {

//! The data folder the server keeps its database and stored files in.
inline std::filesystem::path dataFolderOf(const TempHome& home) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path()))
        if (entry.path().filename() == "KnowledgeBase.sqlite") return entry.path().parent_path();
    ADD_FAILURE() << "no database below " << home.path();
    return home.path();
}

//! Binds the store to `folder` as the program keeps it, in the store's row, between two runs
//! of the server: `serve` takes no binding, the next start resumes it and runs its passes.
inline void bindBetweenRuns(Server& server, const TempHome& home, const std::string& project,
                            const std::filesystem::path& folder) {
    server.stop(SIGTERM);
    {
        KnowledgeBaseStore store{dataFolderOf(home)};
        const std::string text = folder.string();
        store.setProjectFolderBookmark(project, Data(text.begin(), text.end()));
    }
    server.start();
}

inline std::set<std::string> folderIds(const Server& server, const std::string& project) {
    std::set<std::string> ids;
    // Held here: a range over a member of the temporary would outlive the temporary.
    const nlohmann::json answer = parsed(server.call("GET", "/admin/folders?project=" + project));
    for (const auto& folder : answer["folders"]) ids.insert(folder.value("id", ""));
    return ids;
}

//! Every document's and folder's folder is one the store holds.
inline void expectNothingInAFolderThatIsGone(const Server& server, const std::string& project,
                                             const std::string& when) {
    SCOPED_TRACE(when);
    const auto folders = parsed(server.call("GET", "/admin/folders?project=" + project));
    ASSERT_TRUE(folders.contains("folders")) << folders.dump();
    // The folders' parents are looked for in the same listing: after a start the folder pass of
    // a bound store may remove a folder, with what it held moved up, between two reads.
    std::set<std::string> ids;
    for (const auto& folder : folders["folders"]) ids.insert(folder.value("id", ""));
    for (const auto& folder : folders["folders"])
        if (folder.contains("parentId")) {
            EXPECT_TRUE(ids.count(folder["parentId"].get<std::string>()))
                << "folder " << folder.dump() << " lies in a folder that is not there";
        }
    // A document read after the listing may lie in a folder the pass made since: a folder not
    // listed before is looked for once more, as the store holds it now.
    const auto there = [&](const std::string& id) {
        if (!ids.count(id)) ids = folderIds(server, project);
        return ids.count(id) > 0;
    };
    const auto listed = parsed(server.call("GET", "/admin/documents?project=" + project));
    ASSERT_TRUE(listed.contains("documents")) << listed.dump();
    for (const auto& entry : listed["documents"]) {
        const auto detail = parsed(server.call("GET", "/admin/documents/" + entry.value("id", "")));
        if (detail.contains("folderId")) {
            EXPECT_TRUE(there(detail["folderId"].get<std::string>()))
                << "document " << detail.value("id", "") << " lies in a folder that is not there: " << detail.dump();
        }
    }
}

}  // namespace kelvane::testing
