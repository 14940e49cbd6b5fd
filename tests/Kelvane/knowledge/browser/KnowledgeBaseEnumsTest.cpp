/*
 * Pins down the strings and the order of the browser's enum cases. The arrays of all cases are
 * turned into text by rawValue and compared with literal lists; each text is then read back by the
 * matching FromRaw function, which has to return the case it came from, and nothing for a text
 * that differs in case or by a blank. The last test checks the tabs offered by the picker, which
 * have an order of their own.
 */
#include "Kelvane/knowledge/browser/KnowledgeBaseEnums.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvane::KBBrowser {
namespace {

// Enum and N are deduced from the array, so one helper serves all four enums, and the element type
// picks the rawValue overload.
template <typename Enum, std::size_t N>
std::vector<std::string> raws(const std::array<Enum, N>& all) {
    std::vector<std::string> out;
    for (Enum value : all) out.emplace_back(rawValue(value));
    return out;
}

using Texts = std::vector<std::string>;

TEST(KnowledgeBaseEnumsTest, CasesInOrderWithTheirNamesAsRawValues) {
    EXPECT_EQ(raws(allSubTabs), (Texts{"documents", "qa", "statistics", "settings", "expert", "requests", "commands",
                                       "icloud", "mail", "web", "templates"}));
    EXPECT_EQ(raws(allViewModes), (Texts{"list", "icons", "columns", "gallery"}));
    EXPECT_EQ(raws(allSortKeys), (Texts{"name", "dateAdded", "size", "kind", "created", "modified", "tags", "deadline",
                                        "project", "versions", "subfolder", "chunks"}));
    // These are the sort keys without name, in the same order, except that dateAdded is called
    // added here. A raw value of one enum therefore need not fit the other.
    EXPECT_EQ(raws(allListColumns), (Texts{"added", "size", "kind", "created", "modified", "tags", "deadline",
                                           "project", "versions", "subfolder", "chunks"}));
}

TEST(KnowledgeBaseEnumsTest, OnlyTheExactRawValueNamesACase) {
    for (SubTab tab : allSubTabs) EXPECT_EQ(subTabFromRaw(rawValue(tab)), tab);
    for (ViewMode mode : allViewModes) EXPECT_EQ(viewModeFromRaw(rawValue(mode)), mode);
    for (SortKey key : allSortKeys) EXPECT_EQ(sortKeyFromRaw(rawValue(key)), key);
    for (ListColumn column : allListColumns) EXPECT_EQ(listColumnFromRaw(rawValue(column)), column);

    for (const char* text : {"Templates", "", "documents ", " qa", "QA"}) EXPECT_FALSE(subTabFromRaw(text)) << text;
    for (const char* text : {"dateadded", "DateAdded", "", "name "}) EXPECT_FALSE(sortKeyFromRaw(text)) << text;
    for (const char* text : {"List", "grid", ""}) EXPECT_FALSE(viewModeFromRaw(text)) << text;
    // name is a valid sort key but not a list column.
    for (const char* text : {"name", "Size", ""}) EXPECT_FALSE(listColumnFromRaw(text)) << text;
}

TEST(KnowledgeBaseEnumsTest, PickerOffersMailOnlyWithThePlugIn) {
    // documents, requests and icloud are in neither result. With the plug-in, mail goes between
    // commands and expert, and the other tabs keep their order.
    EXPECT_EQ(pickerTabs(false), (std::vector<SubTab>{SubTab::qa, SubTab::templates, SubTab::settings, SubTab::web,
                                                      SubTab::commands, SubTab::expert, SubTab::statistics}));
    EXPECT_EQ(pickerTabs(true),
              (std::vector<SubTab>{SubTab::qa, SubTab::templates, SubTab::settings, SubTab::web, SubTab::commands,
                                   SubTab::mail, SubTab::expert, SubTab::statistics}));
}

}  // namespace
}  // namespace kelvane::KBBrowser
