// Update checks against a feed and a download served on 127.0.0.1, signed with a key
// made in the test.
#include "Kelvane/shelllib/UpdaterService.h"

#include "platform/http/HttpClient.h"
#include "tests/support/RoutedServer.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

namespace fs = std::filesystem;

namespace kelvane {
namespace {

// Every started group of 3 bytes becomes 4 characters: 32 bytes give 4 * (34 / 3) = 44, 64 bytes
// give 88. EVP_EncodeBlock also writes a closing NUL, which lands on the string's own terminator,
// and its return value leaves that NUL out.
std::string base64(const std::string& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
    out.resize(std::size_t(n));
    return out;
}

// A fresh Ed25519 key pair for each test. The destructor frees the key, so the object stays where
// it was made and is not copied.
struct SigningKey {
    EVP_PKEY* key = nullptr;
    SigningKey() {
        EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(context);
        EVP_PKEY_keygen(context, &key);
        EVP_PKEY_CTX_free(context);
    }
    ~SigningKey() { EVP_PKEY_free(key); }
    // The raw public key of Ed25519 is 32 bytes, handed to the service as 44 characters of base64.
    std::string publicKey() const {
        std::string raw(32, '\0');
        std::size_t length = raw.size();
        EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(raw.data()), &length);
        return base64(raw);
    }
    std::string sign(const std::string& data) const {
        std::string signature(64, '\0');
        std::size_t length = signature.size();
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        // No digest is named because Ed25519 does its own hashing; OpenSSL then takes the data in
        // one EVP_DigestSign call rather than in pieces. The signature is 64 bytes.
        EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key);
        EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(data.data()), data.size());
        EVP_MD_CTX_free(context);
        return base64(signature);
    }
};

class UpdaterServiceTest : public ::testing::Test {
protected:
    fs::path folder = kelvane::testing::makeTempFolder("kelvane-updates");
    SettingsStore settings{folder / "settings.json", nullptr};
    LogManager log{folder / "logs", "updates.log"};
    MainExecutor main;
    ThreadPool pool{1};
    kelvane::testing::RoutedServer server;
    SigningKey key;
    // 4096 filler bytes and 15 of text, 4111 in all, the length a truthful feed states.
    const std::string package = std::string(4096, 'k') + "the new program";

    void TearDown() override {
        log.flush();  // its writes run on a queue of their own
        fs::remove_all(folder);
    }
    // Builds a service on the fixture's parts. Its fetch goes straight to HttpClient because the
    // local server's addresses are not https, which the default fetch refuses. The result is
    // constructed in the caller's variable, so the service need not be movable.
    UpdaterService updater(const std::string& feed, const std::string& publicKey,
                           const std::string& version = "0.1.0") {
        return UpdaterService({feed, publicKey, version, ""}, {.settings = settings,
                                                               .log = log,
                                                               .main = main,
                                                               .pool = pool,
                                                               .downloads = folder / "Updates",
                                                               .fetch = [](const std::string& url) {
                                                                   platform::HttpRequest request;
                                                                   request.url = url;
                                                                   auto response = platform::HttpClient::send(request);
                                                                   // Any status but 200 becomes an exception, so an
                                                                   // error page is not read as a feed.
                                                                   if (response.status != 200)
                                                                       throw std::runtime_error("status");
                                                                   return response.body;
                                                               }});
    }
    // The version, signature and length are just what the feed claims; the package served is the
    // same each time. Tests make a bad update by changing a claim, not the download.
    void serveFeed(const std::string& version, const std::string& signature, std::size_t length) {
        server.route("/package.tar.gz", kelvane::testing::RoutedServer::reply(200, package));
        std::string item = "<item><title>Kelvane " + version + "</title><enclosure url=\"" +
                           server.url("/package.tar.gz") + "\" length=\"" + std::to_string(length) +
                           "\" sparkle:version=\"" + version + "\" sparkle:edSignature=\"" + signature +
                           "\" type=\"application/octet-stream\"/></item>";
        // Stands before the entry under test, so a service that took the first entry would see
        // 0.0.9 and miss the offered version.
        std::string older = "<item><enclosure url=\"" + server.url("/old.tar.gz") +
                            "\" length=\"1\" sparkle:version=\"0.0.9\" sparkle:edSignature=\"x\"/></item>";
        server.route("/feed.xml", kelvane::testing::RoutedServer::reply(
                                      200,
                                      "<?xml version=\"1.0\"?><rss version=\"2.0\" "
                                      "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">"
                                      "<channel><title>Kelvane</title>" +
                                          older + item + "</channel></rss>"));
    }
};

TEST_F(UpdaterServiceTest, WithoutAFeedOrAKeyTheBuildIsNotSetUp) {
    // Half a configuration counts as none: once the feed is missing, once the key.
    for (auto [feed, publicKey] : {std::pair<std::string, std::string>{"", "key"}, {"https://example.org/f", ""}}) {
        auto service = updater(feed, publicKey);
        EXPECT_FALSE(service.istEingerichtet());
        EXPECT_FALSE(service.kannPruefen());
        auto result = service.check();
        EXPECT_EQ(result.outcome, UpdaterService::Outcome::notSetUp);
        EXPECT_EQ(result.message, "Updates are not set up for this build.");
        // A check that could not start leaves no time of a last check.
        EXPECT_FALSE(service.letztePruefung());
    }
    EXPECT_TRUE(server.targets().empty());
    EXPECT_EQ(updater("", "").fassung(), "0.1.0");
    EXPECT_EQ(UpdaterService::Configuration::ofThisBuild().version.empty(), false);
}

TEST_F(UpdaterServiceTest, TheVersionTextNamesTheBuildOnlyWhenThereIsOne) {
    // The build number is added in brackets when there is one, and a missing version shows as "?",
    // so the text is not empty even with neither.
    const struct {
        std::string version, build, shown;
    } cases[] = {
        {"0.1.0", "7", "0.1.0 (7)"},
        {"0.1.0", "", "0.1.0"},
        {"", "7", "? (7)"},
        {"", "", "?"},
    };
    for (const auto& c : cases) {
        // Neither feed nor key is given: the version text does not depend on updates being set up.
        UpdaterService service({"", "", c.version, c.build},
                               {.settings = settings, .log = log, .main = main, .pool = pool, .downloads = folder});
        EXPECT_EQ(service.fassung(), c.shown) << c.version << " / " << c.build;
    }
}

TEST_F(UpdaterServiceTest, ANewerSignedVersionIsKeptAndAnAlteredOneDeleted) {
    struct Case {
        std::string name;
        std::string signature;
        std::size_t length;
        UpdaterService::Outcome outcome;
    };
    std::string altered = package;
    // Flips the lowest bit of the last byte, turning the final "m" into "l". The signature over
    // this copy is well formed and made with the right key, yet does not fit the package that is
    // served.
    altered.back() ^= 1;
    // The last case has a valid signature and states 4112 bytes for a package of 4111, so the
    // length has to be enough to reject it.
    const Case cases[] = {
        {"signed", key.sign(package), package.size(), UpdaterService::Outcome::downloaded},
        {"one byte flipped", key.sign(altered), package.size(), UpdaterService::Outcome::rejected},
        {"another length", key.sign(package), package.size() + 1, UpdaterService::Outcome::rejected},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the file a previous case kept, since the count below is of the whole folder.
        fs::remove_all(folder / "Updates");
        serveFeed("0.2.0", c.signature, c.length);
        auto service = updater(server.url("/feed.xml"), key.publicKey());
        auto result = service.check();
        EXPECT_EQ(result.outcome, c.outcome) << result.message;
        // A rejected update still counts as a check that took place.
        EXPECT_TRUE(service.letztePruefung());
        std::vector<fs::path> kept;
        // The iterator throws on a missing folder, so a rejected download must delete its file and
        // leave the folder.
        for (const auto& entry : fs::directory_iterator(folder / "Updates")) kept.push_back(entry.path());
        if (c.outcome == UpdaterService::Outcome::downloaded) {
            // Stops the case on a mismatch, because the next line reads the first entry. The file
            // is named after the last part of the download address.
            ASSERT_EQ(kept, std::vector<fs::path>{folder / "Updates" / "package.tar.gz"});
            EXPECT_EQ(kelvane::testing::readFile(kept[0]), package);
        } else {
            EXPECT_EQ(result.message, "The update could not be verified and was deleted.");
            EXPECT_TRUE(kept.empty());
        }
    }
}

TEST_F(UpdaterServiceTest, TheSameOrAnOlderVersionIsUpToDate) {
    // The newest entry equals the running version, which is no update; neither is the 0.0.9 before
    // it.
    serveFeed("0.1.0", key.sign(package), package.size());
    auto result = updater(server.url("/feed.xml"), key.publicKey()).check();
    EXPECT_EQ(result.outcome, UpdaterService::Outcome::upToDate);
    EXPECT_EQ(result.message, "Kelvane 0.1.0 is up to date.");
    // The download folder is not even created when there is nothing to fetch.
    EXPECT_FALSE(fs::exists(folder / "Updates"));
    // Parts are compared as numbers, not as text: 1.10 is above 1.9 and 2 is below 10. A missing
    // part counts as 0, so "1.0" equals "1".
    const std::tuple<std::string, std::string, int> versions[] = {
        {"1.10", "1.9", 1}, {"1.0", "1", 0}, {"0.1.0", "0.1.1", -1}, {"2", "10", -1}};
    for (const auto& [a, b, order] : versions) EXPECT_EQ(UpdaterService::compareVersions(a, b), order) << a << " " << b;
}

TEST_F(UpdaterServiceTest, TheDefaultFetchRefusesPlainHttp) {
    serveFeed("0.2.0", key.sign(package), package.size());
    // No fetch is passed, so the service uses its own.
    UpdaterService service({server.url("/feed.xml"), key.publicKey(), "0.1.0", "7"},
                           {.settings = settings, .log = log, .main = main, .pool = pool, .downloads = folder});
    EXPECT_EQ(service.fassung(), "0.1.0 (7)");
    auto result = service.check();
    EXPECT_EQ(result.outcome, UpdaterService::Outcome::failed);
    EXPECT_EQ(result.message, "The update check failed: Update addresses must use https.");
    // The address is refused before anything is sent: the server saw no request.
    EXPECT_TRUE(server.targets().empty());
}

// Runs a task inside post(), on the caller's thread, so a check started by the timer has made its
// request by the time drain() returns.
struct InlinePool final : Executor {
    void post(Task task) override { task(); }
};

TEST_F(UpdaterServiceTest, AutomaticChecksRunDailyWhileOnAndTheChoiceIsStored) {
    // Offers the running version, so a check asks for the feed and downloads nothing: one request
    // is one check, which is what the counts below rely on.
    serveFeed("0.1.0", key.sign(package), package.size());
    MainExecutor::Clock::time_point now{};
    // The executor reads the test's variable by reference, so moving it forward passes hours
    // without waiting; drain() then runs what has come due.
    main.useClock([&] { return now; });
    InlinePool inline_;
    UpdaterService service({server.url("/feed.xml"), key.publicKey(), "0.1.0", ""},
                           {.settings = settings,
                            .log = log,
                            .main = main,
                            .pool = inline_,
                            .downloads = folder / "Updates",
                            .fetch = [](const std::string& url) {
                                platform::HttpRequest request;
                                request.url = url;
                                return platform::HttpClient::send(request).body;
                            }});
    EXPECT_FALSE(service.automatisch());
    service.setAutomatisch(true);
    EXPECT_EQ(settings.persisted(UpdaterService::automaticChecksKey), nlohmann::json(true));
    auto checks = [&] { return server.targets().size(); };
    // Switching on does not check at once: at 23 hours there is nothing, at 24 the first check,
    // and 24 hours later the second.
    now += std::chrono::hours(23);
    main.drain();
    EXPECT_EQ(checks(), 0u);
    now += std::chrono::hours(1);
    main.drain();
    EXPECT_EQ(checks(), 1u);
    now += std::chrono::hours(24);
    main.drain();
    EXPECT_EQ(checks(), 2u);
    ASSERT_FALSE(log.entries().empty());
    EXPECT_EQ(log.entries().back().message, "Kelvane 0.1.0 is up to date.");
    service.setAutomatisch(false);
    // Two more days would bring further checks if switching off did not end them.
    now += std::chrono::hours(48);
    main.drain();
    EXPECT_EQ(checks(), 2u);
    EXPECT_EQ(settings.persisted(UpdaterService::automaticChecksKey), nlohmann::json(false));
}

}  // namespace
}  // namespace kelvane
