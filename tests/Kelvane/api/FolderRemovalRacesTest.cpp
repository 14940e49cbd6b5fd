// Clients moving documents into a folder and making subfolders in it while another client
// deletes it, on a running `kelvane serve`: afterwards no document and no folder names a
// folder that is not there, a move or subfolder answered 200 was made before the deletion
// (and went with it, or moved up with it), one refused was not made and says why; also after
// the server is killed with SIGKILL and started again.
#include "tests/Kelvane/api/ServeProcess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <random>
#include <set>
#include <thread>

namespace kelvane {
namespace {

using namespace kelvane::testing;
using nlohmann::json;

std::string base64(const std::string& bytes) {
    return base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::set<std::string> folderIds(const Server& server, const std::string& project) {
    std::set<std::string> ids;
    // Held here: a range over a member of the temporary would outlive the temporary.
    const json answer = parsed(server.call("GET", "/admin/folders?project=" + project));
    for (const auto& folder : answer["folders"]) ids.insert(folder.value("id", ""));
    return ids;
}

// Every document's and folder's folder is one the store holds.
void expectNothingInAFolderThatIsGone(const Server& server, const std::string& project, const std::string& when) {
    SCOPED_TRACE(when);
    const auto folders = parsed(server.call("GET", "/admin/folders?project=" + project));
    ASSERT_TRUE(folders.contains("folders")) << folders.dump();
    const auto ids = folderIds(server, project);
    for (const auto& folder : folders["folders"])
        if (folder.contains("parentId")) {
            EXPECT_TRUE(ids.count(folder["parentId"].get<std::string>()))
                << "folder " << folder.dump() << " lies in a folder that is not there";
        }
    const auto listed = parsed(server.call("GET", "/admin/documents?project=" + project));
    ASSERT_TRUE(listed.contains("documents")) << listed.dump();
    for (const auto& entry : listed["documents"]) {
        const auto detail = parsed(server.call("GET", "/admin/documents/" + entry.value("id", "")));
        if (detail.contains("folderId")) {
            EXPECT_TRUE(ids.count(detail["folderId"].get<std::string>()))
                << "document " << detail.value("id", "") << " lies in a folder that is not there: " << detail.dump();
        }
    }
}

struct Row {
    const char* name;
    bool recursive;
    int movers;
    int subfolders;
};

TEST(FolderRemovalRaces, WritesIntoAFolderBeingDeletedAreMadeBeforeItOrRefused) {
    const std::vector<Row> rows = {
        {"moves racing a folder delete", false, 6, 0},
        {"moves racing a delete of the folder and its contents", true, 6, 0},
        {"subfolders and moves racing a delete of the folder and its contents", true, 2, 4},
    };
    TempHome home;
    Server server(home);
    int sent = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto created = parsed(server.call("POST", "/admin/projects", json{{"name", row.name}}.dump()));
        const std::string project = created.value("id", "");
        ASSERT_FALSE(project.empty()) << created.dump();
        const auto upload = [&] {
            const std::string text = "Note " + std::to_string(++sent) + " of the folder races.\n";
            const json body = {{"filename", "note-" + std::to_string(sent) + ".txt"},
                               {"mimeType", "text/plain"},
                               {"data", base64(text)},
                               {"project", project}};
            const auto answer = parsed(server.call("POST", "/admin/documents", body.dump()));
            return answer.value("id", "");
        };
        std::vector<std::string> documents;
        for (int round = 0; round < 60; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            // A delete of the folder and its contents takes the documents that went in.
            while (static_cast<int>(documents.size()) < row.movers) {
                documents.push_back(upload());
                ASSERT_FALSE(documents.back().empty());
            }
            const auto box = parsed(server.call(
                "POST", "/admin/folders", json{{"name", "Box " + std::to_string(round)}, {"project", project}}.dump()));
            const std::string boxId = box.value("id", "");
            ASSERT_FALSE(boxId.empty()) << box.dump();
            std::mt19937 random(static_cast<unsigned>(round));
            std::vector<int> pauses;
            for (int i = 0; i < row.movers + row.subfolders + 1; ++i) pauses.push_back(static_cast<int>(random() % 12));
            std::vector<Response> moves(row.movers), subfolders(row.subfolders);
            Response deletion;
            std::vector<std::thread> clients;
            for (int i = 0; i < row.movers; ++i)
                clients.emplace_back([&, i] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(pauses[i]));
                    moves[i] =
                        server.call("PATCH", "/admin/documents/" + documents[i], json{{"folderId", boxId}}.dump());
                });
            for (int i = 0; i < row.subfolders; ++i)
                clients.emplace_back([&, i] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(pauses[row.movers + i]));
                    subfolders[i] = server.call(
                        "POST", "/admin/folders",
                        json{{"name", "Sub " + std::to_string(i)}, {"parentId", boxId}, {"project", project}}.dump());
                });
            clients.emplace_back([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(pauses.back()));
                deletion = server.call("DELETE", "/admin/folders/" + boxId + (row.recursive ? "?recursive=true" : ""));
            });
            for (auto& client : clients) client.join();
            ASSERT_EQ(deletion.status, 200) << deletion.body;
            const auto left = folderIds(server, project);
            EXPECT_FALSE(left.count(boxId)) << "the deleted folder is still there";
            const auto listed = parsed(server.call("GET", "/admin/documents?project=" + project));
            std::set<std::string> present;
            for (const auto& entry : listed.value("documents", json::array())) present.insert(entry.value("id", ""));
            std::vector<std::string> kept;
            for (int i = 0; i < row.movers; ++i) {
                const auto& answer = moves[i];
                ASSERT_TRUE(answer.status == 200 || answer.status == 422) << answer.status << " " << answer.body;
                if (answer.status == 422) {
                    EXPECT_NE(parsed(answer).value("error", ""), "") << "a refusal without a sentence";
                    EXPECT_TRUE(present.count(documents[i])) << "a refused move lost its document";
                }
                // Moved in before the deletion: gone with the folder's contents, or moved up with it.
                if (answer.status == 200 && row.recursive) {
                    EXPECT_FALSE(present.count(documents[i])) << "a document moved in outlived its folder's deletion";
                }
                if (present.count(documents[i])) kept.push_back(documents[i]);
            }
            documents = kept;
            for (const auto& answer : subfolders) {
                ASSERT_TRUE(answer.status == 200 || answer.status == 422) << answer.status << " " << answer.body;
                if (answer.status == 200) {
                    EXPECT_FALSE(left.count(parsed(answer).value("id", "")))
                        << "a subfolder made in the folder outlived its deletion";
                }
            }
            if (row.recursive) {
                EXPECT_TRUE(left.empty()) << left.size() << " folders came back";
            }
            expectNothingInAFolderThatIsGone(server, project, "after the round");
            if (::testing::Test::HasFailure()) break;
        }
        server.stop(SIGKILL);
        server.start();
        expectNothingInAFolderThatIsGone(server, project, "after SIGKILL and a new start");
    }
}

}  // namespace
}  // namespace kelvane
