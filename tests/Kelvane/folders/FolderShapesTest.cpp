// Folders keep their shape on every way files come into a store: a folder dropped (or taken
// through Import Folder, which drops it) on a bound store and on a store without a folder, a
// folder bound as it is, and files saved into the bound folder by another program before a
// pass. Each way ends with one document per file at its folder under its exact name, and a
// folder row for each directory, the empty one too. Packages take the same shapes in their
// own test.
#include "tests/Kelvane/folders/ReconcileFixture.h"
#include "tests/support/StoredNames.h"

#include <map>
#include <set>

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;

// One tree of files and folders to bring into a store. Parents of files need no entry of their
// own; emptyFolders names just the folders that no file would bring along.
struct Shape {
    const char* what;
    std::map<std::string, std::string> files;  //!< path below the shape's folder → content
    std::vector<std::string> emptyFolders;
};

const std::vector<Shape>& shapes() {
    // The two Latin-1 names differ in a single byte, 0xE8 against 0xE9, and neither is valid
    // UTF-8. Code that put one replacement character in place of invalid bytes would make them the
    // same name. The last shape has two dots inside longer names, which a search for ".." as plain
    // text would take for a parent folder.
    static const std::vector<Shape> all = {
        {"the same name in two subfolders",
         {{"a/readme.txt", "The readme of part a names the boiler."},
          {"b/readme.txt", "The readme of part b names the roof."},
          {"top.txt", "The top file lists both parts."}},
         {}},
        {"a nested file", {{"x/y/z.md", "# Zed\n\nA note three folders down."}}, {}},
        {"an empty folder beside a file", {{"kept.txt", "A file beside an empty folder."}}, {"empty"}},
        {"names that are not UTF-8, one byte apart",
         {{"r\xe8gle.txt", "The first rule, in Latin-1."}, {"r\xe9gle.txt", "The second rule, in Latin-1."}},
         {}},
        {"names with quotes", {{"q/it's a \"quoted\" name.txt", "A name with both kinds of quotes."}}, {}},
        {"names that look like a way up",
         {{"up../notes...txt", "Dots that are only part of names."}, {"two..dots.md", "# Two dots inside"}},
         {}},
    };
    return all;
}

// Expected and actual paths are built in the same form, beginning with "Shape/", so whole sets can
// be compared. Folder paths end in a slash and document paths don't.
struct FolderShapes : ReconcileTest {
    //! The shape written below `root` as `root`/Shape/…
    fs::path write(const Shape& shape, const fs::path& root) {
        const fs::path top = root / "Shape";
        fs::create_directories(top);
        for (const auto& [path, content] : shape.files) put(top / path, content);
        for (const auto& path : shape.emptyFolders) fs::create_directories(top / path);
        return top;
    }
    //! "Shape/a/readme.txt" for each document of the store.
    std::multiset<std::string> documentPaths(const std::string& projectId) {
        // The folders are read once and used for each document's path. A multiset keeps repeated
        // paths, so a file taken in twice fails the comparison instead of merging into one entry.
        const auto folders = store.listFolders(projectId);
        std::multiset<std::string> paths;
        for (const auto& d : documents(projectId)) paths.insert(folderPath(d.folderId, folders) + d.filename);
        return paths;
    }
    std::set<std::string> folderPaths(const std::string& projectId) {
        const auto folders = store.listFolders(projectId);
        std::set<std::string> paths;
        for (const auto& f : folders) paths.insert(folderPath(f.id, folders));
        return paths;
    }
    // Climbs from a folder to the top through parentId and puts each name in front: for a folder
    // "a" inside "Shape" the path grows from "a/" to "Shape/a/". No id gives an empty path, which
    // leaves a document at the top with its bare filename. An unknown id ends the climb, and the
    // limit of 32 steps ends it when parents form a circle.
    static std::string folderPath(std::optional<std::string> id, const std::vector<KBFolder>& folders) {
        std::string path;
        for (int depth = 0; id && depth < 32; ++depth) {
            const auto it =
                std::find_if(folders.begin(), folders.end(), [&](const KBFolder& f) { return f.id == *id; });
            if (it == folders.end()) break;
            path = it->name + "/" + path;
            id = it->parentId;
        }
        return path;
    }
    static std::multiset<std::string> expectedDocuments(const Shape& shape) {
        std::multiset<std::string> paths;
        for (const auto& [path, content] : shape.files) paths.insert("Shape/" + path);
        return paths;
    }
    static std::set<std::string> expectedFolders(const Shape& shape) {
        std::set<std::string> paths;
        // Adds the folder and each one above it up to Shape: "x/y" gives "Shape/x/" and
        // "Shape/x/y/". The set absorbs parents that several files share.
        const auto addWithParents = [&](const std::string& path) {
            fs::path folder = "Shape";
            for (const auto& part : fs::path(path)) {
                folder /= part;
                paths.insert(folder.string() + "/");
            }
        };
        // Shape itself is added here because addWithParents inserts a path only after appending a
        // part to it.
        paths.insert("Shape/");
        // A file directly in the shape, such as top.txt, has no parent path and adds no folder.
        for (const auto& [path, content] : shape.files)
            if (fs::path(path).has_parent_path()) addWithParents(fs::path(path).parent_path().string());
        for (const auto& path : shape.emptyFolders) addWithParents(path);
        return paths;
    }
};

// Runs each of the six shapes through each of the four ways, 24 rounds in all, every one on a new
// store.
TEST_F(FolderShapes, EveryWayInKeepsEachFileAtItsFolderAndEveryFolder) {
    enum class Way { dropOnBound, dropOnUnbound, bindTheFolder, savedThenPass };
    const std::vector<std::pair<Way, const char*>> ways = {
        {Way::dropOnBound, "dropped on a bound store"},
        {Way::dropOnUnbound, "dropped on a store without a folder"},
        {Way::bindTheFolder, "bound as it is"},
        {Way::savedThenPass, "saved into the bound folder, then a pass"},
    };
    int n = 0;
    for (const auto& shape : shapes()) {
        for (const auto& [way, wayName] : ways) {
            SCOPED_TRACE(std::string(shape.what) + ", " + wayName);
            const std::string projectId = KnowledgeBaseStore::makeUUID();
            // The number goes into the store's name and both directories, so no round finds files
            // that an earlier one left behind.
            ++n;
            store.createProject(projectId, kelvane::testing::storeName("Store " + std::to_string(n)));
            const fs::path bound = u / ("bound-" + std::to_string(n));
            const fs::path outside = u / ("outside-" + std::to_string(n));
            switch (way) {
                case Way::dropOnBound:
                    fs::create_directories(bound);
                    // The folder is bound before the drop, and the dropped tree lies outside it,
                    // so the files have to reach the bound folder through ingest.
                    offMain([&] { watcher->setFolder(bound, projectId); });
                    offMain([&] { watcher->ingest({write(shape, outside)}, projectId); });
                    pass(projectId);
                    break;
                // Nothing is bound in this round and the bound directory is never created, which
                // is why the checks on disk and the later pass leave this way out.
                case Way::dropOnUnbound: offMain([&] { watcher->ingest({write(shape, outside)}, projectId); }); break;
                // The shape lies in the folder before the binding and no pass is called here, so
                // the checks see what setFolder brought in.
                case Way::bindTheFolder:
                    write(shape, bound);
                    offMain([&] { watcher->setFolder(bound, projectId); });
                    break;
                // The reverse order: the folder is empty when it is bound, and the shape appears
                // in it without any call to the watcher until the pass.
                case Way::savedThenPass:
                    fs::create_directories(bound);
                    offMain([&] { watcher->setFolder(bound, projectId); });
                    write(shape, bound);
                    pass(projectId);
                    break;
            }
            EXPECT_EQ(documentPaths(projectId), expectedDocuments(shape));
            EXPECT_EQ(folderPaths(projectId), expectedFolders(shape));
            // Names and bytes are checked on disk as well as in the store, so a store with the
            // right rows over renamed or altered files fails too.
            if (way != Way::dropOnUnbound) {
                for (const auto& [path, content] : shape.files)
                    EXPECT_EQ(readFile(bound / "Shape" / path), content) << path;
                for (const auto& path : shape.emptyFolders)
                    EXPECT_TRUE(fs::is_directory(bound / "Shape" / path)) << path;
            }
            // A later pass changes none of it.
            if (way != Way::dropOnUnbound) {
                pass(projectId);
                EXPECT_EQ(documentPaths(projectId), expectedDocuments(shape));
                EXPECT_EQ(folderPaths(projectId), expectedFolders(shape));
            }
            // Files that share a name in different folders, or differ by one byte, must not
            // displace each other on any of the ways.
            EXPECT_EQ(containing("replaced the existing entry"), 0);
        }
    }
}

}  // namespace
}  // namespace kelvane::testing
