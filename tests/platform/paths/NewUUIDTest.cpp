// Every identifier the program makes is a random version-4 UUID in one form: the stored
// formats (calendar files, store ids, window ids, prompt ids) compare and parse it as such.
#include "platform/paths/NewUUID.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <set>
#include <string>

namespace kelvane::platform {
namespace {

TEST(NewUUID, EveryIdHasTheOneFormAndNoneRepeats) {
    static const std::regex form("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$");
    struct Rule {
        const char* name;
        std::function<bool(const std::string&)> holds;
    };
    const Rule rules[] = {
        {"8-4-4-4-12 upper-case hex digits", [](const std::string& id) { return std::regex_match(id, form); }},
        {"version nibble 4", [](const std::string& id) { return id.size() > 14 && id[14] == '4'; }},
        {"variant 8, 9, A or B",
         [](const std::string& id) { return id.size() > 19 && std::string("89AB").find(id[19]) != std::string::npos; }},
    };
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        const std::string id = newUUID();
        for (const Rule& rule : rules) EXPECT_TRUE(rule.holds(id)) << rule.name << ": " << id;
        EXPECT_TRUE(seen.insert(id).second) << "repeated: " << id;
    }
}

}  // namespace
}  // namespace kelvane::platform
