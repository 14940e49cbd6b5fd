/*
 * Runs the embedding service with a tiny real encoder, from settings through model lookup and
 * loading to finished vectors. The settings choose a custom repository, a counting downloader
 * supplies its folder, and the service keeps the loaded model under a key made of source,
 * repository and prompt style. Tests compare vectors within tolerances and use the download count
 * and the cached key to see when a model was loaded, kept or dropped.
 */
#include "Kelvane/localmodels/EmbeddingService.h"
#include "Kelvane/localmodels/HubClient.h"
#include "Kelvane/localmodels/MLXClientError.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "platform/llm/LlamaRuntime.h"
#include "tests/platform/llm/fixtures/TinyModels.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kelvane::testing {
namespace {

// The tiny encoder stands in for one repository; every other id goes to a hub client,
// which refuses invalid ids before it asks anything.
class TinyDownloads final : public platform::llm::Downloader {
public:
    // The endpoint is a loopback one, so an id that got past the check would be tried on this
    // computer and not on the public hub.
    explicit TinyDownloads(std::filesystem::path root) {
        HubClient::Options options;
        options.cacheRoot = std::move(root);
        options.endpoint = "http://127.0.0.1:9";
        hub_ = HubClient(options);
    }
    std::filesystem::path download(const std::string& id, const std::string& revision,
                                   const std::vector<std::string>& patterns,
                                   const platform::llm::ProgressHandler& progress, std::stop_token stop) override {
        // Counted before the id is looked at, so a refused id adds to the number too.
        ++calls;
        if (id == "acme/encoder") return tinyModelFolder(tinyEncoder());
        return hub_.download(id, revision, patterns, progress, stop);
    }
    int calls = 0;

private:
    HubClient hub_;
};

// One runtime serves the tests of this process. It is created on first use and outlives each
// fixture that refers to it.
platform::llm::LlamaRuntime& runtime() {
    static platform::llm::LlamaRuntime instance(2);
    return instance;
}

class EmbeddingServiceTest : public ::testing::Test {
protected:
    std::filesystem::path folder = makeTempFolder("kelvane-embedding");
    SettingsStore settings{folder / "settings.json",
                           std::make_shared<platform::FileSecretStore>(folder / "secrets.json")};
    TinyDownloads downloads{folder / "hub"};
    // Declared last because it is built from the settings and the downloader above; members are
    // destroyed in reverse order, so the service also goes first.
    EmbeddingService service{EmbeddingService::Services{settings, runtime(), downloads}};

    // Together with the default prompt style these settings give the key
    // "custom|acme/encoder|none" that the tests expect.
    void SetUp() override {
        settings.set(SettingsKeys::kbEmbeddingModel, "custom");
        settings.set(SettingsKeys::kbEmbeddingCustomRepo, "acme/encoder");
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    static double norm(const std::vector<float>& v) {
        double sum = 0;
        for (float x : v) sum += double(x) * x;
        return std::sqrt(sum);
    }
    // The largest difference in any one component, not a Euclidean distance. The loop runs over a,
    // so b must be at least as long.
    static double distance(const std::vector<float>& a, const std::vector<float>& b) {
        double worst = 0;
        for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(double(a[i]) - b[i]));
        return worst;
    }
};

TEST_F(EmbeddingServiceTest, SeventeenTextsInOrderAsUnitVectorsIndependentOfTheirBatch) {
    // An empty list returns early: the model is not even downloaded for it.
    EXPECT_TRUE(service.embed({}, KBEmbeddingKind::passage).empty());
    EXPECT_EQ(downloads.calls, 0);
    std::vector<std::string> texts;
    // The two endings give the texts different lengths, so short and long ones are mixed in the
    // same call: 0, 3 and 6 end in the lease, 1, 2 and 4 in the invoices.
    for (int i = 0; i < 17; ++i)
        texts.push_back("section " + std::to_string(i) + (i % 3 ? " about taxes and invoices" : " on a lease"));
    const auto vectors = service.embed(texts, KBEmbeddingKind::passage);
    ASSERT_EQ(vectors.size(), 17u);
    for (std::size_t i = 0; i < vectors.size(); ++i) {
        EXPECT_NEAR(norm(vectors[i]), 1.0, 1e-5) << i;
        // Embedding each text again by itself checks two things at once: the vectors come back in
        // input order, and the neighbours in a call do not change them beyond rounding.
        const auto alone = service.embed({texts[i]}, KBEmbeddingKind::passage);
        // The attention's 16-bit keys and values round a little differently beside other texts.
        EXPECT_LT(distance(vectors[i], alone[0]), 1e-3) << i;
    }
    // Different texts are at least fifty times further apart than the tolerance above, so a
    // swapped order could not pass unnoticed.
    EXPECT_GT(distance(vectors[0], vectors[1]), 0.05);
    // Eighteen calls with texts share one load because the key stayed the same.
    EXPECT_EQ(downloads.calls, 1);
    EXPECT_EQ(service.cachedKey(), "custom|acme/encoder|none");
}

TEST_F(EmbeddingServiceTest, OverLongTextsAreCutToTheModelsPositions) {
    std::string longText;
    for (int i = 0; i < 120; ++i) longText += "word" + std::to_string(i % 10) + " ";
    const auto vectors =
        service.embed({longText, longText + "and a different ending", "short"}, KBEmbeddingKind::passage);
    // The two long texts differ only after 120 words, behind the cut, so the model sees the same
    // input twice. The short text shows that the vectors are not simply all equal.
    EXPECT_LT(distance(vectors[0], vectors[1]), 1e-6);
    EXPECT_GT(distance(vectors[0], vectors[2]), 1e-3);
}

TEST_F(EmbeddingServiceTest, PrefixesFollowThePromptStyle) {
    settings.set(SettingsKeys::kbEmbeddingCustomPrompt, "e5");
    const auto query = service.embed({"rent"}, KBEmbeddingKind::query);
    settings.set(SettingsKeys::kbEmbeddingCustomPrompt, "none");
    const auto plain = service.embed({"query: rent"}, KBEmbeddingKind::query);
    // Under the e5 style a query gets "query: " put in front, so "rent" must match the text
    // "query: rent" embedded without any style.
    EXPECT_LT(distance(query[0], plain[0]), 1e-5);
    EXPECT_EQ(downloads.calls, 2);  // another key loads again
}

TEST_F(EmbeddingServiceTest, CancellationAndFailedLoads) {
    // Loads the model first, so the cancelled call below meets a warm service and the cached key
    // has a value to keep.
    service.embed({"warm"}, KBEmbeddingKind::passage);
    RequestContext context;
    std::stop_source stop;
    context.stop = stop.get_token();
    stop.request_stop();
    EXPECT_THROW(service.embed({"a", "b"}, KBEmbeddingKind::passage, std::nullopt, std::nullopt, context),
                 CancellationError);

    settings.set(SettingsKeys::kbEmbeddingCustomRepo, "a/../../x");
    try {
        service.embed({"x"}, KBEmbeddingKind::passage);
        ADD_FAILURE() << "no error";
    } catch (const HubError& error) {
        EXPECT_EQ(error.kind(), HubError::Case::invalidRepositoryID);
    }
    // A failed load must not push out the model that is already loaded; the old key stays until
    // invalidateCache() is called.
    EXPECT_EQ(service.cachedKey(), "custom|acme/encoder|none");
    service.invalidateCache();
    EXPECT_FALSE(service.cachedKey().has_value());
}

}  // namespace
}  // namespace kelvane::testing

namespace kelvane::testing {
namespace {

TEST_F(EmbeddingServiceTest, ACustomFolderOnThisComputerIsLoadedWithoutTheDownloader) {
    // Hides the fixture's member of the same name on purpose of this test alone: TearDown still
    // removes the fixture's temporary folder and not the model folder used here.
    const auto folder = tinyModelFolder(tinyEncoder());
    settings.set(SettingsKeys::kbEmbeddingCustomRepo, folder.string());
    const auto model = KBEmbeddingModel::current(settings);
    EXPECT_EQ(model.localFolder(), folder);
    EXPECT_TRUE(model.isDownloaded());
    const auto vectors = service.embed({"a lease"}, KBEmbeddingKind::query);
    ASSERT_EQ(vectors.size(), 1u);
    EXPECT_NEAR(norm(vectors[0]), 1.0, 1e-5);
    // A folder path in the repository setting is used directly, so the downloader is not asked at
    // all.
    EXPECT_EQ(downloads.calls, 0);
}

}  // namespace
}  // namespace kelvane::testing
