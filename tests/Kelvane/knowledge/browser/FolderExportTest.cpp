// The folder walk of a dragged folder and what a move out removes, over small lists built here.
#include "Kelvane/knowledge/browser/FolderExport.h"

#include <gtest/gtest.h>

namespace kelvane::KBBrowser {
namespace {

KBFolder folder(const std::string& id, std::optional<std::string> parent, const std::string& name) {
    KBFolder f;
    f.id = id;
    f.projectId = "p";
    f.parentId = std::move(parent);
    f.name = name;
    return f;
}

// The file name is given apart from the id so that several documents can share one name.
KBDocument document(const std::string& id, std::optional<std::string> folderId, const std::string& filename) {
    KBDocument d;
    d.id = id;
    d.projectId = "p";
    d.filename = filename;
    d.folderId = std::move(folderId);
    return d;
}

// Handed to folderExportItems as the order of the subfolders. The sort is stable, so folders of
// equal name keep the order of the list.
std::vector<KBFolder> byName(std::vector<KBFolder> folders) {
    std::stable_sort(folders.begin(), folders.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return folders;
}

std::vector<std::string> paths(const std::vector<FolderExportItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.relativePath);
    return out;
}

TEST(FolderExport, SafePathComponents) {
    // Slash and NUL turn into a dash; a name that is empty or is just one or two dots turns into
    // an underscore as a whole. Three dots and a leading dot stay. The NUL case needs the length
    // 3, as a string built from the literal alone would end at the NUL.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain.pdf", "plain.pdf"},      {"a/b", "a-b"}, {"../x", "..-x"},       {"..", "_"}, {".", "_"}, {"", "_"},
        {std::string("n\0l", 3), "n-l"}, {"...", "..."}, {".hidden", ".hidden"},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(safePathComponent(name), expected) << name;
}

TEST(FolderExport, OwnDocumentsFirstThenSubfoldersDepthFirstInFolderOrder) {
    // T stands before S in this list while the result has S first, so the order passed in decides
    // and not the list.
    const std::vector<KBFolder> folders = {
        folder("root", std::nullopt, "Root"), folder("t", "root", "T"),    folder("s", "root", "S"),
        folder("empty", "root", "Empty"),     folder("deep", "s", "Deep"), folder("other", std::nullopt, "Other")};
    const std::vector<KBDocument> documents = {
        document("c", "s", "C.pdf"),
        document("a", "root", "A.pdf"),
        document("t1", "t", "T1.pdf"),
        document("b", "root", "B.pdf"),
        document("d", "deep", "D.pdf"),
        document("o", "other", "O.pdf"),
        document("loose", std::nullopt, "L.pdf"),
    };
    // The predicate fills hasFile and filters nothing, so B.pdf keeps its place in the result.
    const auto items =
        folderExportItems("root", documents, folders, byName, [](const KBDocument& d) { return d.id != "b"; });
    // The dragged folder's own name is not part of the paths. Deep is finished before T starts,
    // and Empty leaves no trace, since items stand for documents and not for folders.
    EXPECT_EQ(paths(items), (std::vector<std::string>{"A.pdf", "B.pdf", "S/C.pdf", "S/Deep/D.pdf", "T/T1.pdf"}));
    ASSERT_EQ(items.size(), 5u);
    EXPECT_FALSE(items[1].hasFile) << "a document without a file keeps its entry";
    EXPECT_TRUE(items[0].hasFile);

    EXPECT_TRUE(folderExportItems("empty", documents, folders, byName, [](const KBDocument&) { return true; }).empty());
}

TEST(FolderExport, UnsafeNamesStayInsideAndALoopIsWalkedOnce) {
    // l1 and l2 are each other's parent. From l1 the walk reaches l2 and would come back to l1; a
    // folder already visited is not entered again, so l.pdf appears once and the walk ends.
    const std::vector<KBFolder> folders = {folder("root", std::nullopt, "Root"), folder("x", "root", "../x"),
                                           folder("l1", "l2", "L1"), folder("l2", "l1", "L2")};
    const std::vector<KBDocument> documents = {document("a", "x", "a/b.pdf"), document("l", "l1", "l.pdf")};
    const auto yes = [](const KBDocument&) { return true; };
    // Slashes inside names are replaced before the parts are joined, so a slash in a path marks a
    // folder level and "../x" becomes a single folder below the root.
    EXPECT_EQ(paths(folderExportItems("root", documents, folders, byName, yes)),
              (std::vector<std::string>{"..-x/a-b.pdf"}));
    EXPECT_EQ(paths(folderExportItems("l1", documents, folders, byName, yes)), (std::vector<std::string>{"l.pdf"}));
}

TEST(FolderExport, EveryEntryOfADirectoryGetsAPathOfItsOwn) {
    const std::vector<KBFolder> folders = {folder("root", std::nullopt, "Root"), folder("s", "root", "S"),
                                           folder("slash", "root", "S/"), folder("t", "root", "T")};
    const std::vector<KBDocument> documents = {
        document("m1", "root", "Quarterly report"),
        document("m2", "root", "Quarterly report"),
        document("ab", "root", "a/b.pdf"),
        document("a-b", "root", "a-b.pdf"),
        document("s-doc", "root", "S"),
        document("in-s", "s", "C.pdf"),
        document("in-slash", "slash", "C.pdf"),
        document("nfc", "t", "Caf\u00e9.txt"),
        document("nfd", "t", "Cafe\u0301.txt"),
    };
    const auto all = [](const KBDocument&) { return true; };
    const auto items = folderExportItems("root", documents, folders, byName, all);
    // Names are compared after the replacement, and documents and subfolders of a directory share
    // one set of names. a/b.pdf takes a-b.pdf first, so the document really called that gets a 2
    // before its extension, and document S turns folder S into "S 2". Folder "S/" becomes "S-" and
    // needs no number. The composed and the decomposed spelling of the accented name count as
    // equal although their bytes differ.
    EXPECT_EQ(paths(items),
              (std::vector<std::string>{"Quarterly report", "Quarterly report 2", "a-b.pdf", "a-b 2.pdf", "S",
                                        "S 2/C.pdf", "S-/C.pdf", "T/Caf\u00e9.txt", "T/Cafe\u0301 2.txt"}));
    // Each went into the copy under a path of its own, so a move out takes out only what it copied.
    EXPECT_EQ(dragOutRemoval("root", documents, folders, items), (DragOutRemoval{{"root"}, {}}));
}

TEST(FolderExport, AMoveOutRemovesOnlyWhatTheCopyGot) {
    const std::vector<KBFolder> folders = {folder("root", std::nullopt, "Root"), folder("s", "root", "S"),
                                           folder("k", "root", "K"), folder("e", "root", "E")};
    const std::vector<KBDocument> documents = {document("a", "root", "A.pdf"), document("c", "s", "C.pdf"),
                                               document("kept", "k", "Kept.pdf"), document("k2", "k", "K2.pdf")};
    const auto all = [](const KBDocument&) { return true; };
    const auto items = folderExportItems("root", documents, folders, byName, all);
    // The first list holds folders, the second single documents. A folder that leaves takes its
    // contents along, so nothing below root is named beside it.
    EXPECT_EQ(dragOutRemoval("root", documents, folders, items), (DragOutRemoval{{"root"}, {}}))
        << "everything went: the whole folder leaves";

    const auto partly =
        folderExportItems("root", documents, folders, byName, [](const KBDocument& d) { return d.id != "kept"; });
    // s was copied completely and e holds nothing, so both go as folders, and c is not named
    // beside s. a and k2 are named one by one because the folders they lie in stay.
    EXPECT_EQ(dragOutRemoval("root", documents, folders, partly), (DragOutRemoval{{"s", "e"}, {"a", "k2"}}))
        << "K keeps its document without a file, so K and the root stay";

    // The items still hold all four documents, but with hasFile false, and such an entry does not
    // count as copied.
    const auto none = folderExportItems("root", documents, folders, byName, [](const KBDocument&) { return false; });
    EXPECT_EQ(dragOutRemoval("root", documents, folders, none), (DragOutRemoval{{"e"}, {}}))
        << "no file at hand anywhere: only the folder holding nothing goes";
}

TEST(FolderExport, AFolderLandsInsideItselfOnlyOnItsOwnSubtree) {
    const std::vector<KBFolder> folders = {folder("a", std::nullopt, "A"), folder("b", "a", "B"), folder("c", "b", "C"),
                                           folder("x", std::nullopt, "X")};
    // The first id is the dragged folder, the second the target. The target's parents count at any
    // distance: c leads to a by way of b.
    EXPECT_TRUE(isSelfOrAncestor("a", "a", folders));
    EXPECT_TRUE(isSelfOrAncestor("a", "c", folders));
    EXPECT_TRUE(isSelfOrAncestor("b", "c", folders));
    EXPECT_FALSE(isSelfOrAncestor("c", "a", folders)) << "a child may go up";
    EXPECT_FALSE(isSelfOrAncestor("a", "x", folders));
    EXPECT_FALSE(isSelfOrAncestor("a", std::nullopt, folders)) << "the top level";
    // Equal ids are enough; the folder need not be in the list.
    EXPECT_TRUE(isSelfOrAncestor("gone", "gone", folders));
}

}  // namespace
}  // namespace kelvane::KBBrowser
