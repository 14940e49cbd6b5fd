/*
 * A crawl's waiting queue is saved as JSON, one file for each pair of project and host, and read
 * back under strict rules. The tests write through persist() or place an edited file directly,
 * then look at the result through savedCrawl(), savedQueueCount() or the file itself. A file that
 * can't be read in full counts as no saved crawl, and a state that can't or need not be saved
 * removes the file. Limits are applied separately by clamped(), not while reading. Each test that
 * touches files makes its TempHome first, because the paths are expected below it.
 */
#include "Kelvane/crawler/WebCrawler.h"

#include "tests/support/TempHome.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <cmath>
#include <limits>

namespace kelvane {
namespace {

namespace fs = std::filesystem;
using kelvane::testing::readFile;
using kelvane::testing::TempHome;
using kelvane::testing::writeFile;
using nlohmann::json;

// The depth, the delay and the mode differ from the standard options, so a field lost on the way
// through the file would come back as a visible difference. The two queue entries are where the
// count of 2 in the later tests comes from.
WebCrawler::PersistedCrawl sampleCrawl() {
    WebCrawler::PersistedCrawl state;
    state.projectId = "STORE-1";
    state.host = "example.org";
    state.scheme = "https";
    state.queue = {{"https://example.org/a", 1}, {"https://example.org/b/c?x=1", 2}};
    state.seen = {"https://example.org/", "https://example.org/a"};
    state.options.maxDepth = 3;
    // 1.25 has an exact binary form, so comparing it for equality after a trip through text is
    // sound.
    state.options.delaySeconds = 1.25;
    state.options.existingMode = WebCrawler::ExistingMode::addOnly;
    return state;
}

TEST(CrawlQueueFileTest, TheStandardOptions) {
    WebCrawler::Options o;
    EXPECT_TRUE(o.respectRobots);
    EXPECT_EQ(o.maxDepth, 2);
    EXPECT_EQ(o.maxDocuments, 50);
    EXPECT_EQ(o.delaySeconds, 0.5);
    EXPECT_EQ(o.maxConnections, 5);
    EXPECT_EQ(o.minBytes, 200);
    EXPECT_EQ(o.maxBytes, 20'971'520);
    EXPECT_FALSE(o.fetchImages);
    EXPECT_EQ(o.minImageBytes, 25'000);
    EXPECT_TRUE(o.stripRepeatedBlocks);
    EXPECT_EQ(o.existingMode, WebCrawler::ExistingMode::refetch);
    EXPECT_EQ(WebCrawler::rawValue(WebCrawler::ExistingMode::refetch), "refetch");
    EXPECT_EQ(WebCrawler::rawValue(WebCrawler::ExistingMode::addOnly), "addOnly");
    // The sheet's values stay as they are.
    EXPECT_EQ(o.clamped(), o);
}

TEST(CrawlQueueFileTest, SavesCompactJSONAndReadsItBack) {
    TempHome home;
    auto state = sampleCrawl();
    WebCrawler::persist(state, "STORE-1", "example.org");
    fs::path file = home.path() / "data/kelvane/Kelvane/CrawlQueues/STORE-1_example.org.json";
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(WebCrawler::stateFileURL("STORE-1", "example.org"), file);
    std::string text = readFile(file);
    // The two searches together establish the compact form. The second works because no string in
    // the sample holds a colon followed by a blank; the addresses have a slash after theirs.
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.find(": "), std::string::npos);
    json object = json::parse(text);
    // The mode is stored under its rawValue text, so changing that text makes files already saved
    // unreadable.
    EXPECT_EQ(object["options"]["existingMode"], "addOnly");
    EXPECT_EQ(object["options"]["delaySeconds"], 1.25);
    EXPECT_EQ(object["queue"][1]["depth"], 2);
    EXPECT_EQ(WebCrawler::savedCrawl("STORE-1", "example.org"), state);
    EXPECT_EQ(WebCrawler::savedQueueCount("STORE-1", "example.org"), 2);
    // Another store or host has its own file.
    EXPECT_EQ(WebCrawler::savedQueueCount("STORE-2", "example.org"), 0);
    // A missing file is not an error for the count; it gives 0.
    EXPECT_EQ(WebCrawler::savedQueueCount("STORE-1", "example.com"), 0);
}

TEST(CrawlQueueFileTest, NothingOrAnEmptyQueueDeletesTheFile) {
    TempHome home;
    auto state = sampleCrawl();
    // The file name comes from the arguments alone. The sample still says STORE-1 and example.org
    // inside, and reading under "S" and "h" does not compare the two.
    fs::path file = WebCrawler::stateFileURL("S", "h");
    WebCrawler::persist(state, "S", "h");
    ASSERT_TRUE(fs::exists(file));
    // An empty queue leaves nothing to continue, so saving such a state removes the file instead
    // of writing one with no entries.
    state.queue.clear();
    WebCrawler::persist(state, "S", "h");
    EXPECT_FALSE(fs::exists(file));

    WebCrawler::persist(sampleCrawl(), "S", "h");
    WebCrawler::persist(std::nullopt, "S", "h");
    EXPECT_FALSE(fs::exists(file));
    // Deleting a file that is not there reports nothing.
    WebCrawler::persist(std::nullopt, "S", "h");
    EXPECT_FALSE(fs::exists(file));
}

TEST(CrawlQueueFileTest, AStateThatDoesNotEncodeDeletesTheFile) {
    TempHome home;
    fs::path file = WebCrawler::stateFileURL("S", "h");
    // JSON has no form for either number. A good file is written first in each round, so its
    // absence afterwards shows that the failed save removed it and left no older state to be
    // resumed.
    for (double delay : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        WebCrawler::persist(sampleCrawl(), "S", "h");
        ASSERT_TRUE(fs::exists(file));
        auto bad = sampleCrawl();
        bad.options.delaySeconds = delay;
        WebCrawler::persist(bad, "S", "h");
        EXPECT_FALSE(fs::exists(file)) << delay;
    }
    WebCrawler::persist(sampleCrawl(), "S", "h");
    auto notText = sampleCrawl();
    // The bytes FF and FE occur nowhere in valid UTF-8, so a JSON string can't carry them and the
    // whole state fails to encode.
    notText.seen.push_back("https://example.org/\xFF\xFE");
    WebCrawler::persist(notText, "S", "h");
    EXPECT_FALSE(fs::exists(file));
}

TEST(CrawlQueueFileTest, FileNamesAndTheFolder) {
    TempHome home;
    fs::path folder = home.path() / "data/kelvane/Kelvane/CrawlQueues";
    // This makes sure that the folder seen below was made by the count and not by an earlier step.
    ASSERT_FALSE(fs::exists(folder));
    // Counting for a host never crawled gives 0 and makes the folder.
    EXPECT_EQ(WebCrawler::savedQueueCount("S", "never.example"), 0);
    EXPECT_TRUE(fs::is_directory(folder));
    // A slash in the host would otherwise name a subfolder. Each becomes a hyphen, while blanks
    // and letter case stay as they are.
    EXPECT_EQ(WebCrawler::stateFileURL("S", "a/b").filename(), "S_a-b.json");
    EXPECT_EQ(WebCrawler::stateFileURL("Store X", "A/b/c").filename(), "Store X_A-b-c.json");
    // Saving has to make the folder again; it can't count on an earlier call having done so.
    fs::remove_all(folder);
    WebCrawler::persist(sampleCrawl(), "S", "a/b");
    EXPECT_TRUE(fs::exists(folder / "S_a-b.json"));
}

TEST(CrawlQueueFileTest, ReadingIsStrict) {
    TempHome home;
    // Each case changes one thing in a copy of this accepted object, so a refusal can only come
    // from that change.
    const json good = json::parse(*WebCrawler::encode(sampleCrawl()));
    // The sample has two queue entries, so 2 means that the file was accepted and 0 that it was
    // refused as a whole.
    auto countOf = [](const json& object) {
        writeFile(WebCrawler::stateFileURL("S", "h"), object.dump());
        return WebCrawler::savedQueueCount("S", "h");
    };
    // If the unchanged object were refused, the zeros below would prove nothing.
    ASSERT_EQ(countOf(good), 2);

    // A missing key is not filled in from the standard options, neither here nor within "options".
    for (const char* key : {"projectId", "host", "scheme", "queue", "seen", "options"}) {
        json missing = good;
        missing.erase(key);
        EXPECT_EQ(countOf(missing), 0) << key;
    }
    for (const char* key : {"respectRobots", "maxDepth", "maxDocuments", "delaySeconds", "maxConnections", "minBytes",
                            "maxBytes", "fetchImages", "minImageBytes", "stripRepeatedBlocks", "existingMode"}) {
        json missing = good;
        missing["options"].erase(key);
        EXPECT_EQ(countOf(missing), 0) << key;
    }
    // The copy keeps one changed option from reaching the next case.
    auto withOption = [&](const char* key, json value) {
        json changed = good;
        changed["options"][key] = std::move(value);
        return changed;
    };
    EXPECT_EQ(countOf(withOption("existingMode", "add")), 0);
    EXPECT_EQ(countOf(withOption("existingMode", "Refetch")), 0);
    EXPECT_EQ(countOf(withOption("existingMode", "refetch")), 2);
    EXPECT_EQ(countOf(withOption("respectRobots", "true")), 0);
    // Types are not converted: 1 is no truth value, "2" is no number, and 2.5 is refused rather
    // than cut to 2.
    EXPECT_EQ(countOf(withOption("respectRobots", 1)), 0);
    EXPECT_EQ(countOf(withOption("maxDepth", "2")), 0);
    EXPECT_EQ(countOf(withOption("maxDepth", 2.5)), 0);
    EXPECT_EQ(countOf(withOption("maxDepth", nullptr)), 0);
    EXPECT_EQ(countOf(withOption("delaySeconds", 1)), 2);  // a whole number is a number
    EXPECT_EQ(countOf(withOption("delaySeconds", "0.5")), 0);

    json entryWithoutDepth = good;
    // The second entry is still whole, so dropping just the damaged one would give 1. The expected
    // 0 shows that one bad entry refuses the file.
    entryWithoutDepth["queue"][0].erase("depth");
    EXPECT_EQ(countOf(entryWithoutDepth), 0);
    json seenNotStrings = good;
    seenNotStrings["seen"] = json::array({1});
    EXPECT_EQ(countOf(seenNotStrings), 0);
    // The key must be present, but its list may be empty.
    json emptySeen = good;
    emptySeen["seen"] = json::array();
    EXPECT_EQ(countOf(emptySeen), 2);

    // Broken JSON, and valid JSON whose outermost value is no object, both end in a plain 0 and
    // not in an exception that leaves the count.
    writeFile(WebCrawler::stateFileURL("S", "h"), "{\"projectId\":");
    EXPECT_EQ(WebCrawler::savedQueueCount("S", "h"), 0);
    writeFile(WebCrawler::stateFileURL("S", "h"), "[]");
    EXPECT_EQ(WebCrawler::savedQueueCount("S", "h"), 0);
}

TEST(CrawlQueueFileTest, EscapedSlashesAndExtraKeys) {
    TempHome home;
    fs::path file = WebCrawler::stateFileURL("S", "h");
    json object = json::parse(*WebCrawler::encode(sampleCrawl()));
    // Keys the reader does not know are passed over. They have no place in the state, so the next
    // save writes the file without them.
    object["extra"] = "kept until the next save";
    object["options"]["future"] = true;
    std::string text = object.dump();
    // Slashes written escaped read the same as plain ones.
    for (std::size_t at = text.find("https://"); at != std::string::npos; at = text.find("https://", at + 1))
        text.replace(at, 8, "https:\\/\\/");
    writeFile(file, text);
    auto read = WebCrawler::savedCrawl("S", "h");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, sampleCrawl());
    WebCrawler::persist(*read, "S", "h");
    json saved = json::parse(readFile(file));
    EXPECT_FALSE(saved.contains("extra"));
    EXPECT_FALSE(saved["options"].contains("future"));
}

TEST(CrawlQueueFileTest, ClampingMakesAnyOptionsRunnable) {
    TempHome home;
    json object = json::parse(*WebCrawler::encode(sampleCrawl()));
    // None of these three values can be used as it stands, yet the file is accepted. Whoever runs
    // a crawl from a saved state has to call clamped() first.
    object["options"]["maxConnections"] = 0;
    object["options"]["delaySeconds"] = 1e300;
    object["options"]["maxBytes"] = 1'000'000'000'000LL;
    writeFile(WebCrawler::stateFileURL("S", "h"), object.dump());
    auto read = WebCrawler::savedCrawl("S", "h");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->options.maxConnections, 0);  // read as written
    auto clamped = read->options.clamped();
    EXPECT_EQ(clamped.maxConnections, 1);
    // 1e300 is huge but finite, so it goes to the upper bound of 10 seconds and not to the
    // standard pause.
    EXPECT_EQ(clamped.delaySeconds, 10.0);
    EXPECT_EQ(clamped.maxBytes, 268'435'456);
    EXPECT_EQ(clamped.maxDepth, read->options.maxDepth);

    struct Case {
        std::int64_t connections;
        double delay;
        std::int64_t maxBytes;
        std::int64_t wantConnections;
        double wantDelay;
        std::int64_t wantMaxBytes;
    };
    // A delay that is not finite falls back to 0.5, even for the two infinities, while a finite
    // one goes to the nearer bound: -1.0 gives 0.0. Connections stay within 1 to 10. The byte
    // limit is cut from above, 268,435,457 to 268,435,456, and 0 passes unchanged.
    const Case cases[] = {
        {11, std::nan(""), 268'435'456, 10, 0.5, 268'435'456},
        {-3, -1.0, 268'435'457, 1, 0.0, 268'435'456},
        {10, std::numeric_limits<double>::infinity(), 1000, 10, 0.5, 1000},
        {1, -std::numeric_limits<double>::infinity(), 0, 1, 0.5, 0},
        {7, 10.0, 20'971'520, 7, 10.0, 20'971'520},
        {5, 0.0, 200, 5, 0.0, 200},
    };
    for (const auto& c : cases) {
        WebCrawler::Options o;
        o.maxConnections = c.connections;
        o.delaySeconds = c.delay;
        o.maxBytes = c.maxBytes;
        auto r = o.clamped();
        EXPECT_EQ(r.maxConnections, c.wantConnections) << c.connections;
        EXPECT_EQ(r.delaySeconds, c.wantDelay) << c.delay;
        EXPECT_EQ(r.maxBytes, c.wantMaxBytes) << c.maxBytes;
    }
}

TEST(CrawlQueueFileTest, TheFileIsPrivate) {
    TempHome home;
    WebCrawler::persist(sampleCrawl(), "S", "h");
    // The word struct is needed because stat is also the name of the function called below.
    struct stat info {};
    ASSERT_EQ(::stat(WebCrawler::stateFileURL("S", "h").c_str(), &info), 0);
    // The mask drops the file type bits. The comparison is exact, so any right for the group or
    // for others fails it.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace kelvane
