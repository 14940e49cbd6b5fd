/*
 * Checks the JSON text that sourcesJSON writes from a list of cited file names with pages and a
 * map from file name to document id. The result is optional: it is empty when no citation can be
 * written. Where there is text, it is read back through RAGSource::decodeList or a JSON parser, so
 * both the exact bytes and their meaning are covered.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "KelvaneCore/answers/RAGSource.h"
#include "content/demo/DemoContent.h"

namespace kelvane::DemoContent {
namespace {

TEST(DemoSources, NothingToWriteGivesNone) {
    const std::map<std::string, std::string> ids{{"a.pdf", "id-a"}};
    EXPECT_FALSE(sourcesJSON({}, ids));
    EXPECT_FALSE(sourcesJSON({{"a.pdf", 1}}, {}));
    // Citations are present and so are ids, but no name matches, which gives no value instead of
    // an empty array.
    EXPECT_FALSE(sourcesJSON({{"b.pdf", 1}, {"c.pdf", 2}}, ids));
}

TEST(DemoSources, CitationsInOrderAsRagSources) {
    const std::map<std::string, std::string> ids{{"Rahmenvertrag Wartung.pdf", "doc-7"}, {"other.pdf", "doc-8"}};
    const auto json =
        sourcesJSON({{"Rahmenvertrag Wartung.pdf", 2}, {"missing.pdf", 1}, {"Rahmenvertrag Wartung.pdf", 1}}, ids);
    ASSERT_TRUE(json);
    // Compact: the only blank is the one inside the file name.
    EXPECT_EQ(std::count(json->begin(), json->end(), ' '), 2);
    EXPECT_EQ(json->find('\n'), std::string::npos);
    const auto sources = RAGSource::decodeList(*json);
    // Three citations go in and two come out: missing.pdf has no id and is dropped. Page 2 stays
    // ahead of page 1, so nothing is sorted by page.
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[0],
              (RAGSource{.document = "Rahmenvertrag Wartung.pdf", .page = 2, .docId = "doc-7", .type = "document"}));
    EXPECT_EQ(sources[1].page, 1);
    EXPECT_EQ(sources[1].docId, "doc-7");
    for (const auto& object : nlohmann::json::parse(*json)) EXPECT_EQ(object.size(), 4u);
}

TEST(DemoSources, RepeatedCitationGivesEqualObjects) {
    const auto json = sourcesJSON({{"a.pdf", 1}, {"a.pdf", 1}}, {{"a.pdf", "x"}});
    ASSERT_TRUE(json);
    const auto parsed = nlohmann::json::parse(*json);
    ASSERT_EQ(parsed.size(), 2u);
    EXPECT_EQ(parsed[0], parsed[1]);
}

TEST(DemoSources, RawUnicodeEscapedSlashesAndInvalidText) {
    const auto json = sourcesJSON({{"Garantie Kühlschrank.pdf", 1}}, {{"Garantie Kühlschrank.pdf", "a/b"}});
    ASSERT_TRUE(json);
    EXPECT_NE(json->find("Kühlschrank"), std::string::npos);
    // The slash is written as \/ in the JSON text, and decoding turns it back into a plain one.
    EXPECT_NE(json->find(R"("a\/b")"), std::string::npos);
    EXPECT_EQ(json->find("a/b"), std::string::npos);
    EXPECT_EQ(RAGSource::decodeList(*json).at(0).docId, "a/b");

    // The byte 0xFF never occurs in valid UTF-8. The id is found, yet the result is still empty.
    const std::string invalid = "bad\xff.pdf";
    EXPECT_FALSE(sourcesJSON({{invalid, 1}}, {{invalid, "id"}}));
}

}  // namespace
}  // namespace kelvane::DemoContent
