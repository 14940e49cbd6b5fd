/*
 * Checks the rules that decide which panel is shown and what it offers, as plain functions called
 * with literal values and without any window or store. Most are tables with one row per case, run
 * through a single expectation that prints the failing row. The share role is an optional
 * throughout: nullopt stands for a store without a role and grants as much as an owner, except
 * that a script button appears for nullopt alone.
 */
#include "Kelvane/knowledge/inspector/PanelRules.h"

#include <gtest/gtest.h>

namespace kelvane::inspector {
namespace {

// The default filename serves tests that look at ids only; tests on extensions pass their own.
KBDocument doc(std::string id, std::string filename = "a.pdf") {
    KBDocument d;
    d.id = std::move(id);
    d.projectId = "p";
    d.filename = std::move(filename);
    return d;
}

// The rows fix the order of the rules. With no ids the host wins even over a folder; one known
// document beats the host, but a folder beats the document. Two ids make a multiple selection as
// long as at least one is still known: {"a", "gone"} counts, {"gone", "lost"} falls through to
// empty.
TEST(PanelDispatch, FirstRuleThatHoldsWins) {
    struct Case {
        const char* name;
        bool host;
        std::set<std::string> ids;
        bool folder;
        bool document;
        PanelKind kind;
    };
    const Case cases[] = {
        {"host alone", true, {}, false, false, PanelKind::host},
        {"host and folder without documents", true, {}, true, false, PanelKind::host},
        {"host with one document", true, {"a"}, false, true, PanelKind::document},
        {"host with two documents", true, {"a", "b"}, false, false, PanelKind::multiSelection},
        {"folder and one document", false, {"a"}, true, true, PanelKind::folder},
        {"one document", false, {"a"}, false, true, PanelKind::document},
        {"one unknown id", false, {"gone"}, false, false, PanelKind::empty},
        {"two ids", false, {"a", "b"}, false, false, PanelKind::multiSelection},
        {"two ids, one of them deleted", false, {"a", "gone"}, false, false, PanelKind::multiSelection},
        {"two ids, both deleted", false, {"gone", "lost"}, false, false, PanelKind::empty},
        {"nothing", false, {}, false, false, PanelKind::empty},
    };
    const std::vector<KBDocument> documents{doc("a"), doc("b")};
    // folder and document come after the list here, unlike in Case. They tell whether the lookups
    // found something, so a row must set document to match its ids.
    for (const auto& c : cases) EXPECT_EQ(panelKind(c.host, c.ids, documents, c.folder, c.document), c.kind) << c.name;
}

TEST(PanelDispatch, LookupsNeedExactlyOneKnownId) {
    const std::vector<KBDocument> documents{doc("a"), doc("b")};
    EXPECT_EQ(panelDocument({"b"}, documents)->id, "b");
    EXPECT_FALSE(panelDocument({"a", "b"}, documents));
    EXPECT_FALSE(panelDocument({"c"}, documents));
    EXPECT_FALSE(panelDocument({}, documents));

    KBFolder folder;
    folder.id = "f";
    EXPECT_EQ(selectedFolder(std::string("f"), {folder})->id, "f");
    EXPECT_FALSE(selectedFolder(std::string("g"), {folder}));
    EXPECT_FALSE(selectedFolder(std::nullopt, {folder}));
}

// A count of 0 is left out instead of shown as "(0)", and the dot appears as soon as the stored
// note is not empty.
TEST(PanelLabels, TabsFollowStoredTagsAndNote) {
    EXPECT_EQ(tagsTabLabel(0), "Tags");
    EXPECT_EQ(tagsTabLabel(3), "Tags (3)");
    EXPECT_EQ(notesTabLabel(""), "Notes");
    EXPECT_EQ(notesTabLabel("x"), "Notes •");
}

TEST(PanelLabels, PlaceholderCountsFilteredDocumentsAndTheirBytes) {
    EXPECT_EQ(placeholderCountLine({}), "0 files · 0 bytes");
    auto a = doc("a");
    a.byteSize = 1'500'000;
    auto b = doc("b");
    b.byteSize = 800'000;
    // 1,500,000 and 800,000 make 2,300,000 bytes. Units go by thousands; with 1024 the line would
    // read 2.2 MB.
    EXPECT_EQ(placeholderCountLine({a, b}), "2 files · 2.3 MB");
    EXPECT_EQ(placeholderCountLine({a}), "1 file · 1.5 MB");
    EXPECT_EQ(kindAndSize("PDF Document", 0), "PDF Document – 0 bytes");
}

// The last extension decides, in any case: "deploy.SH" counts as sh, "run.command.txt" as txt. The
// file must also be available and the store must have no role, so even an owner gets no button.
TEST(PanelCommands, ScriptButtonByExtensionFileAndShare) {
    struct Case {
        const char* filename;
        bool available;
        std::optional<ShareRole> role;
        bool shown;
    };
    const Case cases[] = {
        {"deploy.SH", true, std::nullopt, true},
        {"setup.command", true, std::nullopt, true},
        {"x.zsh", true, std::nullopt, true},
        {"tool.py", true, std::nullopt, false},
        {"run.command.txt", true, std::nullopt, false},
        {"deploy.sh", false, std::nullopt, false},
        // Someone else may have put it into a shared store: no role runs it from here.
        {"deploy.sh", true, ShareRole::owner, false},
        {"deploy.sh", true, ShareRole::read, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(panelCommands(doc("a", c.filename), {c.available, c.role, true}).scriptButton, c.shown)
            << c.filename << " " << c.available;
}

// In each row editImage equals canAddHere, because an edited image needs a place to be added,
// while trash depends on the role. The last row separates the two: across all stores nothing can
// be added, yet a document can be thrown away.
TEST(PanelCommands, RoleMatrixForEditImageAndTrash) {
    struct Case {
        std::optional<ShareRole> role;
        bool canAddHere;
        bool editImage;
        bool trash;
    };
    const Case cases[] = {
        {ShareRole::read, false, false, false}, {ShareRole::add, true, true, false},
        {ShareRole::full, true, true, true},    {ShareRole::owner, true, true, true},
        {std::nullopt, true, true, true},       {std::nullopt, false, false, true},  // all stores
    };
    for (const auto& c : cases) {
        const auto commands = panelCommands(doc("a", "photo.jpg"), {true, c.role, c.canAddHere});
        EXPECT_EQ(commands.editImage, c.editImage);
        EXPECT_EQ(commands.trash, c.trash);
        EXPECT_TRUE(commands.openButton);
    }
    // The extension decides whether a document is an image, in any case; a PDF is refused although
    // role and place would allow it.
    EXPECT_TRUE(panelCommands(doc("a", "IMG.HEIC"), {true, std::nullopt, true}).editImage);
    EXPECT_FALSE(panelCommands(doc("a", "scan.pdf"), {true, std::nullopt, true}).editImage);
}

TEST(PanelCommands, WithoutFileOnlyTrashAndWebsite) {
    auto page = doc("a", "page.html");
    page.sourceURL = "https://example.org/a";
    // The first value says that the file is not available. Opening needs it, but removing the
    // record and visiting its address do not.
    const auto commands = panelCommands(page, {false, std::nullopt, true});
    EXPECT_FALSE(commands.openButton);
    EXPECT_FALSE(commands.editImage);
    EXPECT_TRUE(commands.trash);
    EXPECT_TRUE(commands.websiteBlock);
    EXPECT_TRUE(commands.addressOpens);
}

TEST(PanelCommands, WebsiteBlockAndWhichAddressesOpen) {
    struct Case {
        std::optional<std::string> url;
        bool block;
        bool opens;
    };
    const Case cases[] = {
        {std::nullopt, false, false},       {"", false, false},
        {"not an address", false, false},   {"https://example.org/a?b=1", true, true},
        {"HTTP://example.org", true, true}, {"file:///etc/passwd", true, false},
        {"kelvane://open", true, false},    {"https://", true, false},
    };
    for (const auto& c : cases) {
        auto d = doc("a");
        d.sourceURL = c.url;
        const auto commands = panelCommands(d, {true, std::nullopt, true});
        EXPECT_EQ(commands.websiteBlock, c.block) << c.url.value_or("none");
        EXPECT_EQ(commands.addressOpens, c.opens) << c.url.value_or("none");
    }
}

TEST(PanelCommands, EditorsRefuseOnlyReaders) {
    EXPECT_TRUE(panelEditable(std::nullopt));
    EXPECT_FALSE(panelEditable(ShareRole::read));
    for (auto role : {ShareRole::add, ShareRole::full, ShareRole::owner}) EXPECT_TRUE(panelEditable(role));
}

TEST(PanelCommands, InterpreterAndTerminalArguments) {
    // Expects the extension in lower case and without its dot, as fileExtension returns it;
    // nullopt means that no interpreter is known.
    EXPECT_EQ(scriptInterpreter("sh"), "sh");
    EXPECT_EQ(scriptInterpreter("command"), "sh");
    EXPECT_EQ(scriptInterpreter("bash"), "bash");
    EXPECT_EQ(scriptInterpreter("zsh"), "zsh");
    EXPECT_FALSE(scriptInterpreter("py"));
    // The path goes over as one argument, blanks and quotes included.
    const std::filesystem::path file = "/tmp/my \"dir\"/run it.sh";
    EXPECT_EQ(terminalCommand(std::nullopt, "sh", file),
              (std::vector<std::string>{"x-terminal-emulator", "-e", "sh", file.string()}));
    // A terminal that is given replaces the first element; the rest of the list stays the same.
    EXPECT_EQ(terminalCommand(std::string("/usr/bin/xterm"), "bash", file),
              (std::vector<std::string>{"/usr/bin/xterm", "-e", "bash", file.string()}));
}

// The last dot counts, so "a.tar.GZ" gives gz. A dot at the very start begins a hidden name and no
// extension, so ".profile" is treated like "README".
TEST(PanelCommands, ExtensionIsLowerCasedAndHiddenFilesHaveNone) {
    EXPECT_EQ(fileExtension("Photo.JPG"), "jpg");
    EXPECT_EQ(fileExtension("README"), "");
    EXPECT_EQ(fileExtension(".profile"), "");
    EXPECT_EQ(fileExtension("a.tar.GZ"), "gz");
}

}  // namespace
}  // namespace kelvane::inspector
