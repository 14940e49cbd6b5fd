/*
 * Turns string identifiers into drive items and checks the parent, name, revision, dates and tag
 * that come out. Lookups read what the test wrote before asking, a database or inbox files,
 * although the extension object was built earlier, so they have to see later writes. The
 * conversions from a record to an item or a name work on plain values and need no database. Names
 * run both ways: a stored name becomes a showable one, with an extension for emails, and a rename
 * takes that extension off again.
 */
#include "drive/FileProviderExtension.h"
#include "tests/support/StoredNames.h"
#include "tests/drive/DriveFixture.h"

#include <gtest/gtest.h>

#include <chrono>

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;
using drive::DriveError;
using drive::FileProviderExtension;
using drive::FileProviderItem;
using drive::FileProviderStore;

class FileProviderExtensionTest : public DriveFixture {
protected:
    FileProviderExtension extension;

    FileProviderStore::Document emailDocument(const std::string& filename, const std::string& storedName) {
        return {"d", "S", std::nullopt, filename, 10, at(1), 0, storedName, std::nullopt};
    }
};

TEST_F(FileProviderExtensionTest, ContainersResolveToTheirOwnDirectory) {
    // Nothing has been written at this point, so both containers resolve without a library, and
    // each is its own parent: a walk up the tree has to stop there by itself.
    for (const std::string id : {"root", "working-set"}) {
        const auto item = extension.resolveItem(id);
        ASSERT_TRUE(item) << id;
        EXPECT_EQ(item->itemIdentifier(), id);
        EXPECT_EQ(item->parentItemIdentifier(), id);
        EXPECT_EQ(item->filename(), "Kelvane");
        EXPECT_TRUE(item->isDirectory());
        EXPECT_EQ(item->revision(), "0");
        EXPECT_FALSE(item->writable());
        EXPECT_EQ(item->creationDate(), std::nullopt);
        EXPECT_EQ(item->tagData(), std::nullopt);
    }
}

TEST_F(FileProviderExtensionTest, WhatCannotBeServedIsNoSuchItem) {
    buildLibrary();
    // Prefixes match by case and at the very start, so P_1 and x_p_1 fail. The vault store storeV
    // exists and is refused all the same. FileProviderStore::folder does return fv, so the refusal
    // of f_fv comes on top of that read. An inbox id that climbs with ../ is refused, and so is
    // the last one, well formed but without files in the inbox.
    const std::string unknown[] = {
        "trash",
        "P_1",
        "x_p_1",
        "p_" + storeV,
        "p_missing",
        "f_fv",
        "f_fm",
        "f_nope",
        "d_dv",
        "d_dm",
        "d_dq",
        "d_dx",
        "i_",
        "i_../../KnowledgeBase",
        "i_11111111-1111-4111-8111-111111111111",
    };
    for (const auto& id : unknown) {
        EXPECT_FALSE(extension.resolveItem(id)) << id;
        const auto result = extension.item(id);
        ASSERT_TRUE(std::holds_alternative<DriveError>(result)) << id;
        EXPECT_EQ(std::get<DriveError>(result), DriveError::noSuchItem);
    }
    EXPECT_TRUE(std::holds_alternative<FileProviderItem>(extension.item("d_d1")));
    // Without a data folder no store can be read, while root needs none and still resolves.
    EXPECT_FALSE(FileProviderExtension(std::nullopt).resolveItem("p_" + storeA));
    EXPECT_TRUE(FileProviderExtension(std::nullopt).resolveItem("root"));
}

TEST_F(FileProviderExtensionTest, StoresFoldersAndDocumentsResolveWithTheirParents) {
    buildLibrary();
    const auto store = extension.resolveItem("p_" + storeA);
    ASSERT_TRUE(store);
    EXPECT_EQ(store->parentItemIdentifier(), "root");
    EXPECT_EQ(store->filename(), "Akten");
    EXPECT_EQ(store->revision(), "#FF0000");
    EXPECT_EQ(store->creationDate(), at(100));
    EXPECT_EQ(store->contentModificationDate(), at(100));
    EXPECT_TRUE(store->tagData());

    // f2 lies in f1 and gets f_f1 as its parent; a folder without a parent id, like f1 or f3,
    // hangs directly below its store.
    const auto top = extension.resolveItem("f_f1"), nested = extension.resolveItem("f_f2");
    ASSERT_TRUE(top && nested);
    EXPECT_EQ(top->parentItemIdentifier(), "p_" + storeA);
    EXPECT_EQ(nested->parentItemIdentifier(), "f_f1");
    EXPECT_EQ(nested->filename(), "Alpha");
    EXPECT_TRUE(nested->isDirectory());
    EXPECT_TRUE(nested->writable());
    EXPECT_EQ(nested->revision(), "0");
    EXPECT_EQ(nested->creationDate(), at(2));
    EXPECT_EQ(extension.resolveItem("f_f3")->parentItemIdentifier(), "p_" + storeA);

    const auto document = extension.resolveItem("d_d1");
    ASSERT_TRUE(document);
    EXPECT_EQ(document->parentItemIdentifier(), "f_f1");
    EXPECT_EQ(document->filename(), "a.pdf");
    // File revision 3 and size 812, joined by a dash. The file revision of d2 is NULL in the
    // database and reads as 0, so the same rule gives 0-100.
    EXPECT_EQ(document->revision(), "3-812");
    EXPECT_EQ(document->size(), 812);
    EXPECT_EQ(document->creationDate(), at(30));
    EXPECT_EQ(document->contentModificationDate(), at(30)) << "no modification date of its own";
    EXPECT_EQ(document->capabilities(), 43u);
    EXPECT_EQ(extension.resolveItem("d_d2")->parentItemIdentifier(), "p_" + storeA);
    EXPECT_EQ(extension.resolveItem("d_d2")->revision(), "0-100");
}

TEST_F(FileProviderExtensionTest, InboxEntriesResolveFromTheirFiles) {
    // No database is filled here: an entry resolves from its own files, and the parents f_F and
    // p_S are formed from the ids in the JSON without looking them up.
    const fs::path inbox = *extension.store.inboxDirectory();
    const std::string withBin = "11111111-1111-4111-8111-111111111111";
    const std::string withoutBin = "22222222-2222-4222-8222-222222222222";
    const std::string broken = "33333333-3333-4333-8333-333333333333";
    const std::string onlyBin = "44444444-4444-4444-8444-444444444444";
    writeFile(inbox / (withBin + ".json"), R"({"projectId":"S","folderId":"F","filename":"a/b.pdf"})");
    writeFile(inbox / (withBin + ".bin"), "12345");
    writeFile(inbox / (withoutBin + ".json"), R"({"projectId":"S","filename":""})");
    writeFile(inbox / (broken + ".json"), "{");
    writeFile(inbox / (broken + ".bin"), "x");
    writeFile(inbox / (onlyBin + ".bin"), "x");

    // Taken after the files were written, so a creation date at or past this moment stems from
    // resolving the entry, not from the files' times.
    const auto before = std::chrono::system_clock::now();
    const auto item = extension.resolveItem("i_" + withBin);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->parentItemIdentifier(), "f_F");
    EXPECT_EQ(item->filename(), "a/b.pdf") << "inbox entries keep their names";
    EXPECT_EQ(item->size(), 5);
    EXPECT_FALSE(item->isDirectory());
    EXPECT_TRUE(item->writable());
    EXPECT_EQ(item->revision(), drive::BridgeWriter(extension.store).inboxRevision(withBin));
    EXPECT_GE(*item->creationDate(), before);

    // An entry without its .bin is still an item, with size 0 and the fixed revision pending.
    // Without a folderId it sits directly below its store.
    const auto empty = extension.resolveItem("i_" + withoutBin);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->size(), 0);
    EXPECT_EQ(empty->parentItemIdentifier(), "p_S");
    EXPECT_EQ(empty->revision(), "pending");
    EXPECT_FALSE(extension.resolveItem("i_" + broken));
    EXPECT_FALSE(extension.resolveItem("i_" + onlyBin));
}

TEST_F(FileProviderExtensionTest, DisplayNamesNumberLaterNamesakesIgnoringCase) {
    {
        KnowledgeBaseStore kb(data);
        const struct {
            std::string id;
            std::string name;
        } stores[] = {
            {"10000000-0000-4000-8000-000000000001", "Akten"},
            {"10000000-0000-4000-8000-000000000002", "akten"},
            {"10000000-0000-4000-8000-000000000003", "AKTEN"},
            {"10000000-0000-4000-8000-000000000004", ""},
            {"10000000-0000-4000-8000-000000000005", ""},
            {"10000000-0000-4000-8000-000000000006", "A/B"},
            {"10000000-0000-4000-8000-000000000007", "\xC3\x84RGER"},  // ÄRGER
            {"10000000-0000-4000-8000-000000000008", "\xC3\xA4rger"},  // ärger
        };
        double created = 1;
        for (const auto& s : stores) {
            // A blank name no writer takes any longer; an older store may still hold it.
            kb.upsertProject(s.id, kelvane::testing::storeName(s.name.empty() ? "blank" : s.name), at(created++),
                             std::nullopt);
            if (s.name.empty()) kelvane::testing::writeOldNameOfStore(kb, s.id, s.name);
        }
    }
    // Stores are numbered in order of creation, and the earliest namesake keeps the plain name.
    // The third Akten has two before it and becomes AKTEN (3) in its own spelling. An empty name
    // turns into Unbenannt first and is numbered after that. The last pair shows that case is
    // folded beyond ASCII.
    const std::map<std::string, std::string> expected = {
        {"10000000-0000-4000-8000-000000000001", "Akten"},
        {"10000000-0000-4000-8000-000000000002", "akten (2)"},
        {"10000000-0000-4000-8000-000000000003", "AKTEN (3)"},
        {"10000000-0000-4000-8000-000000000004", "Unbenannt"},
        {"10000000-0000-4000-8000-000000000005", "Unbenannt (2)"},
        {"10000000-0000-4000-8000-000000000006", "A:B"},
        {"10000000-0000-4000-8000-000000000007", "\xC3\x84RGER"},
        {"10000000-0000-4000-8000-000000000008", "\xC3\xA4rger (2)"},
    };
    EXPECT_EQ(extension.projectDisplayNames(), expected);
    EXPECT_EQ(extension.resolveItem("p_10000000-0000-4000-8000-000000000003")->filename(), "AKTEN (3)");
    EXPECT_EQ(drive::presentableName("a/b/"), "a:b:");
    EXPECT_EQ(drive::presentableName(" "), " ");
}

TEST_F(FileProviderExtensionTest, StoreItemsCarryTheirColourAsRevisionAndTag) {
    const FileProviderStore::Project red{"S", "Rot", at(5), "#FF0000"};
    const Data redTag = {'b',  'p', 'l', 'i', 's', 't', '0', '0',  0xA1, 0x01, 0x55, 0x52, 0x65, 0x64, 0x0A, 0x36, 0x08,
                         0x0A, 0,   0,   0,   0,   0,   0,   0x01, 0x01, 0,    0,    0,    0,    0,    0,    0,    2,
                         0,    0,   0,   0,   0,   0,   0,   0,    0,    0,    0,    0,    0,    0,    0,    16};
    ASSERT_EQ(redTag.size(), 50u);
    const auto item = extension.projectItem(red, "Rot");
    EXPECT_EQ(item.tagData(), redTag);
    EXPECT_EQ(item.revision(), "#FF0000");
    EXPECT_EQ(item.itemIdentifier(), "p_S");

    const auto plain = extension.projectItem({"S", "Grau", at(5), std::nullopt}, "Grau");
    EXPECT_EQ(plain.revision(), "0");
    EXPECT_EQ(plain.tagData(), std::nullopt);
    // The revision takes the colour text as it stands, whereas a tag needs a colour that parses: G
    // is no hex digit, so the second item has none.
    EXPECT_EQ(extension.projectItem({"S", "G", at(5), "#34C759"}, "G").revision(), "#34C759");
    EXPECT_EQ(extension.projectItem({"S", "G", at(5), "#GG0000"}, "G").tagData(), std::nullopt);

    // Every label's document is 8 + 2 + 1 + length + 2 + 32 bytes.
    const auto orange = FileProviderExtension::finderTagData("#FF8800");
    ASSERT_TRUE(orange);
    EXPECT_EQ(orange->size(), 8u + 2 + 1 + 8 + 2 + 32);
    EXPECT_EQ((*orange)[10], 0x58);
    // The last byte counts what lies before the closing 2 + 32 bytes: 8 + 2 + 1 and a label of
    // eight make 19.
    EXPECT_EQ(orange->back(), 8 + 2 + 1 + 8);
}

TEST_F(FileProviderExtensionTest, LabelIndexOfAColour) {
    // Spaces and # signs are stripped from both ends, and six characters must remain. Nearly equal
    // channels count as grey: #7F8A80 spans 0x7F to 0x8A, a spread of 11, and gets 1 like #808080.
    // A leading sign is read as part of the number: +FF000 is 0x0FF000, so red 0x0F, green 0xF0,
    // blue 0 and thus 2. In the same way -00000 is zero, black, and gets 1, while -00001 is
    // negative and gets nothing.
    const struct {
        std::string colour;
        std::optional<int> index;
    } cases[] = {
        {"#FF0000", 6},
        {"#FF8800", 7},
        {"#FFFF00", 5},
        {"#00FF00", 2},
        {"#00FFFF", 4},
        {"#0000FF", 4},
        {"#FF00FF", 3},
        {"#808080", 1},
        {"#7F8A80", 1},
        {"  ##00ff00", 2},
        {"00ff00# ", 2},
        {"#FF5500", 7},
        {"#FF0055", 6},
        {"#FF0080", 3},
        {"#FFF", std::nullopt},
        {"00FF00FF", std::nullopt},
        {"#GG0000", std::nullopt},
        {"", std::nullopt},
        {"#+FF000", 2},
        {"-00000", 1},
        {"-00001", std::nullopt},
        {"+", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(FileProviderExtension::finderColorIndex(c.colour), c.index) << c.colour;
    EXPECT_EQ(FileProviderExtension::finderTagData(std::nullopt), std::nullopt);
}

TEST_F(FileProviderExtensionTest, EmailDocumentsShowTheirExtensionAndRenamesTakeItOffAgain) {
    // The extension comes from the stored file, in lower case, and eml and msg are added while pdf
    // is not. A name that already ends in the same one, whatever its case, stays as it is; a
    // different one, as in Antwort.eml with x.msg, does not count.
    const struct {
        std::string filename;
        std::string storedName;
        std::string shown;
    } shown[] = {
        {"Antwort", "x.EML", "Antwort.eml"},
        {"Antwort.Eml", "x.eml", "Antwort.Eml"},
        {"Antwort", "x.pdf", "Antwort"},
        {"Antwort", "x.msg", "Antwort.msg"},
        {"Antwort.eml", "x.msg", "Antwort.eml.msg"},
        {"a/b", "x.eml", "a:b.eml"},
        {"", "x.eml", "Unbenannt.eml"},
    };
    for (const auto& c : shown)
        EXPECT_EQ(extension.finderName(emailDocument(c.filename, c.storedName)), c.shown) << c.filename;

    // The reverse takes the extension off just where finderName had added it. Antwort.eml carries
    // its own, so Neu.eml is stored whole, while the same rename of Antwort with x.EML stores Neu.
    // A colon in the new name stays a colon and is not turned into a slash.
    const struct {
        std::string filename;
        std::string storedName;
        std::string finderName;
        std::string stored;
    } renamed[] = {
        {"Antwort", "x.EML", "Neu.eml", "Neu"},     {"Antwort", "x.EML", "Neu.EML", "Neu"},
        {"Antwort", "x.EML", "Neu.txt", "Neu.txt"}, {"Antwort.eml", "x.eml", "Neu.eml", "Neu.eml"},
        {"Antwort", "x.pdf", "Neu.pdf", "Neu.pdf"}, {"Antwort", "x.eml", "a:b.eml", "a:b"},
    };
    for (const auto& c : renamed)
        EXPECT_EQ(extension.storeName(c.finderName, emailDocument(c.filename, c.storedName)), c.stored)
            << c.filename << " " << c.finderName;
}

TEST_F(FileProviderExtensionTest, DocumentItemsTakeAGivenDisplayName) {
    const FileProviderStore::Document document{"7", "S", "F", "Antwort", 812, at(9), 3, "7.eml", std::nullopt};
    // Without a given name the item gets the one finderName works out. A given name is taken as it
    // is, with no .eml added, so a caller can pass one that is already numbered.
    EXPECT_EQ(extension.documentItem(document, std::nullopt).filename(), "Antwort.eml");
    const auto named = extension.documentItem(document, "Anders");
    EXPECT_EQ(named.filename(), "Anders");
    EXPECT_EQ(named.itemIdentifier(), "d_7");
    EXPECT_EQ(named.parentItemIdentifier(), "f_F");
    EXPECT_EQ(named.revision(), "3-812");
    EXPECT_EQ(named.contentModificationDate(), at(9));
}

}  // namespace
}  // namespace kelvane::testing
