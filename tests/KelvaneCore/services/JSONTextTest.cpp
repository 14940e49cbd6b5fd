/*
 * Checks that escaping the slashes in dumped JSON changes only its spelling, so parsing gives back
 * the same value.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "KelvaneCore/services/JSONText.h"

namespace kelvane {
namespace {

TEST(JSONText, EscapesEverySlashAndStillReadsBack) {
    struct Case {
        std::string value;
        std::string written;
    };
    const std::vector<Case> cases = {
        {"a/b", R"(["a\/b"])"},
        {"//", R"(["\/\/"])"},
        {"no slash", R"(["no slash"])"},
        {R"(back\/slash)", R"(["back\\\/slash"])"},
    };
    for (const Case& c : cases) {
        // For back\/slash, dump() has already doubled the backslash; the slash then gains its own,
        // so three backslashes stand before it.
        const std::string json = JSONText::escapeSlashes(nlohmann::json::array({c.value}).dump());
        EXPECT_EQ(json, c.written);
        EXPECT_EQ(nlohmann::json::parse(json)[0].get<std::string>(), c.value);
    }
    EXPECT_EQ(JSONText::escapeSlashes(""), "");
}

}  // namespace
}  // namespace kelvane
