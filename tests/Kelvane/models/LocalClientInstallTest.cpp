#include "Kelvane/models/LLMClient.h"

#include "KelvaneCore/services/SettingsKeys.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

class AnsweringLocalClient final : public LocalModelClient {
public:
    CoreChatResult chatDetailed(RequestContext&, const std::optional<std::string>&, const std::string& user,
                                const std::optional<Data>&, const std::string&, const std::vector<Data>&,
                                const std::optional<VideoAnhang>&, const TokenCallback&) override {
        return CoreChatResult{"local: " + user, "localMLX", "m", 1, 1, {}, {}, {}, {}};
    }
    std::optional<int> countTokens(RequestContext&, const std::string& text) override {
        return static_cast<int>(text.size());
    }
    std::optional<int> countTokensIfLoaded(const std::string&) override { return 5; }
};

// The model library cannot name the local models above it: the program installs a way to
// reach its client at start, and the shared front door uses it only for a local call, so
// installing builds nothing (the server blocks its stop signals before any thread starts).
TEST(LocalClientInstall, TheSharedClientReachesTheInstalledClientOnlyOnUse) {
    testing::TempHome home;
    SettingsStore::standard().set(SettingsKeys::provider, std::string("localMLX"));
    RequestContext context;
    EXPECT_THROW(LLMClient::shared().chatDetailed(context, std::nullopt, "hi"), LocalModelUnavailable);

    AnsweringLocalClient local;
    int reached = 0;
    LLMClient::installLocalClient([&]() -> LocalModelClient& {
        ++reached;
        return local;
    });
    EXPECT_EQ(reached, 0);
    EXPECT_EQ(LLMClient::shared().chatDetailed(context, std::nullopt, "hi").text, "local: hi");
    EXPECT_EQ(LLMClient::shared().countTokens(context, "abcd"), 4);
    EXPECT_EQ(LLMClient::shared().countTokensIfCheap(context, "abcd"), 5);
    EXPECT_EQ(reached, 3);

    // Nothing installed is the stand-in again.
    LLMClient::installLocalClient({});
    EXPECT_THROW(LLMClient::shared().chatDetailed(context, std::nullopt, "hi"), LocalModelUnavailable);
    LogManager::shared().flush();
    DebugLog::shared().sync();
}

}  // namespace
}  // namespace kelvane
