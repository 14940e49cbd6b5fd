/*
 * Builds the demo library for many language codes, moments and audience sets and checks rules that
 * must hold whatever the wording is. The test walks the combinations; checkLibrary examines one
 * library for unique names and for references that resolve, and hands the texts of its documents
 * to checkTexts. The where string travels down through the helpers so that a failure names the
 * code, the mask and the store. Exact texts are not compared here, so a new translation needs no
 * change as long as its names and references agree.
 */
#include <gtest/gtest.h>

#include <set>

#include "content/defaults/AppLanguage.h"
#include "content/demo/DemoContent.h"
#include "tests/content/demo/DemoTestSupport.h"

namespace kelvane::DemoContent {
namespace {

using demotest::local;
using demotest::ScopedZone;

void checkTexts(const DemoDocument& d, const std::string& where) {
    // Texts are built from templates with %@ as the slot for a value, so a %@ left in the result
    // means that a slot was not filled.
    auto check = [&](const std::string& text) {
        EXPECT_EQ(text.find("%@"), std::string::npos) << where << ": " << text;
    };
    check(d.filename);
    check(d.sender);
    check(d.title);
    for (const auto& line : d.lines) check(line);
    if (d.secondPage) {
        for (const auto& line : *d.secondPage) check(line);
    }
    if (d.note) check(*d.note);
}

void checkLibrary(const DemoLibrary& library, const std::string& where) {
    std::set<std::string> tags;
    for (const DemoTag& tag : library.tags) EXPECT_TRUE(tags.insert(tag.name).second) << where << " tag " << tag.name;
    std::map<std::string, const DemoProject*> stores;
    for (const DemoProject& p : library.projects) {
        // The map is filled in a pass of its own, before the parents are looked up, so a store may
        // name a parent that comes later in the list.
        EXPECT_TRUE(stores.emplace(p.name, &p).second) << where << " store " << p.name;
    }
    for (const DemoProject& p : library.projects) {
        const std::string at = where + " / " + p.name;
        EXPECT_EQ(p.name.find("%@"), std::string::npos) << at;
        std::set<std::string> folders;
        for (const DemoFolder& f : p.folders) EXPECT_TRUE(folders.insert(f.key).second) << at << " folder " << f.key;
        std::set<std::string> fields;
        for (const DemoField& f : p.fields) fields.insert(f.name);
        // Keeps the document behind each file name, because citations need to know whether the
        // cited document has a second page.
        std::map<std::string, const DemoDocument*> files;
        const auto checkDocument = [&](const DemoDocument& d) {
            checkTexts(d, at);
            for (const auto& tag : d.tags) EXPECT_TRUE(tags.contains(tag)) << at << " tag " << tag;
            if (d.folderKey) {
                EXPECT_TRUE(folders.contains(*d.folderKey)) << at << " folder " << *d.folderKey;
            }
            for (const auto& [key, value] : d.fieldValues) EXPECT_TRUE(fields.contains(key)) << at << " field " << key;
        };
        for (const DemoDocument& d : p.documents) {
            EXPECT_TRUE(files.emplace(d.filename, &d).second) << at << " file " << d.filename;
            checkDocument(d);
        }
        // New versions are matched by file name against the documents collected just before, so
        // this loop has to follow the one above. Their names are not put into the map, where they
        // would count as duplicates.
        for (const DemoDocument& d : p.newVersions) {
            EXPECT_TRUE(files.contains(d.filename)) << at << " new version of " << d.filename;
            checkDocument(d);
        }
        for (const DemoSmartFolder& s : p.smartFolders) {
            // Stops here on an empty query, since the next lines read its first character. The
            // return leaves checkLibrary, not the calling test, which goes on with the next
            // combination.
            ASSERT_FALSE(s.query.empty());
            EXPECT_EQ(s.query[0], '#') << at;
            // Narrowing may drop the tag from the list; it still is a tag of the full library.
            EXPECT_FALSE(s.query.substr(1).empty()) << at;
        }
        if (p.chat) {
            EXPECT_EQ(p.chat->title.find("%@"), std::string::npos) << at;
            for (const DemoTurn& turn : p.chat->turns) {
                EXPECT_EQ(turn.text.find("%@"), std::string::npos) << at << ": " << turn.text;
                for (const DemoCitation& c : turn.citations) {
                    const auto file = files.find(c.filename);
                    ASSERT_NE(file, files.end()) << at << " cites " << c.filename;
                    EXPECT_GE(c.page, 1);
                    // Pages count from 1: a document without a second page may be cited with page
                    // 1, one with a second page with 1 or 2.
                    EXPECT_LE(c.page, file->second->secondPage ? 2 : 1) << at << " cites " << c.filename;
                }
            }
        }
        for (const std::string& parent : p.parentNames) {
            const auto found = stores.find(parent);
            // The parent has to be in the same narrowed library. As it also shares the audience of
            // its child, choosing audiences cannot separate the two.
            ASSERT_NE(found, stores.end()) << at << " parent " << parent;
            EXPECT_TRUE(found->second->canBeParent) << at;
            EXPECT_EQ(found->second->audience, p.audience) << at;
        }
    }
}

TEST(DemoInvariants, EveryLanguageAudienceSetAndMoment) {
    const ScopedZone zone("Europe/Vienna");
    std::vector<std::string> codes{"de", "en", "ru"};
    for (AppLanguage language : AppLanguage::allCases()) codes.emplace_back(language.rawValue());
    // Moments where date arithmetic slips easily: a leap day, the 31st before a short month, half
    // an hour before the new year and half an hour into a new month.
    const std::vector<Date> nows{local(2024, 2, 29, 12), local(2025, 1, 31, 10), local(2025, 12, 31, 23, 30),
                                 local(2026, 3, 1, 0, 30)};
    const auto audiences = DemoAudience::allCases();
    for (const std::string& code : codes) {
        for (const Date now : nows) {
            // Smart-folder queries are checked against the full library, which keeps every tag.
            const DemoLibrary full = library(code, {audiences.begin(), audiences.end()}, now);
            std::set<std::string> allTags;
            for (const DemoTag& tag : full.tags) allTags.insert(tag.name);
            EXPECT_EQ(full.projects.size(), 8u) << code;
            EXPECT_EQ(full.tags.size(), 14u) << code;
            for (const DemoProject& p : full.projects) {
                for (const DemoSmartFolder& s : p.smartFolders) {
                    EXPECT_TRUE(allTags.contains(s.query.substr(1))) << code << " " << s.query;
                }
            }
            // The bits of mask choose the audiences: mask 5 is binary 0101 and takes audiences[0]
            // and audiences[2], mask 0 takes none, mask 15 takes four.
            for (unsigned mask = 0; mask < 16; ++mask) {
                std::set<DemoAudience> chosen;
                for (unsigned bit = 0; bit < 4; ++bit) {
                    if (mask & (1u << bit)) chosen.insert(audiences[bit]);
                }
                const std::string where = code + " mask " + std::to_string(mask);
                const DemoLibrary result = library(code, chosen, now);
                checkLibrary(result, where);
                for (const DemoProject& p : result.projects) EXPECT_TRUE(chosen.contains(p.audience)) << where;
                // Building again from the same input must give an equal library, so nothing in it
                // may hang on chance or on the clock.
                EXPECT_EQ(result, library(code, chosen, now)) << where;
            }
        }
    }
}

}  // namespace
}  // namespace kelvane::DemoContent
