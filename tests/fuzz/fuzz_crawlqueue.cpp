// The strict reading of a crawl's queue file. Whatever decodes must encode again (unless its
// delay is no finite number, which JSON cannot hold) and decode to the same state.
#include "Kelvane/crawler/WebCrawler.h"
#include "tests/fuzz/SeedCorpus.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

using kelvane::WebCrawler;
using kelvane::fuzz::bytesOf;

// Queue files as the crawler writes them, and a few a hand or an older version could leave.
std::vector<kelvane::fuzz::Seed> seeds() {
    WebCrawler::PersistedCrawl state;
    state.projectId = "STORE-1";
    state.host = "example.org";
    state.scheme = "https";
    state.queue = {{"https://example.org/a", 1}, {"https://example.org/b/c?x=1", 2}};
    state.seen = {"https://example.org/", "https://example.org/a"};
    state.options.maxDepth = 3;
    state.options.delaySeconds = 1.25;
    state.options.existingMode = WebCrawler::ExistingMode::addOnly;
    WebCrawler::PersistedCrawl empty;
    empty.projectId = "S";
    empty.host = "h:8080";
    empty.scheme = "http";
    std::vector<kelvane::fuzz::Seed> out;
    out.push_back({"sample", bytesOf(*WebCrawler::encode(state))});
    out.push_back({"empty", bytesOf(*WebCrawler::encode(empty))});
    out.push_back({"extra-keys", bytesOf(R"({"projectId":"P","host":"h","scheme":"https","later":[1,{}],)"
                                         R"("queue":[{"url":"https://h/\u00e9","depth":18446744073709551615}],)"
                                         R"("seen":["https://h/"],"options":{"respectRobots":false,"maxDepth":-1,)"
                                         R"("maxDocuments":0,"delaySeconds":1e308,"maxConnections":0,)"
                                         R"("minBytes":9223372036854775807,"maxBytes":-9223372036854775808,)"
                                         R"("fetchImages":true,"minImageBytes":1.5,"stripRepeatedBlocks":false,)"
                                         R"("existingMode":"refetch","x":null}})")});
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kelvane::fuzz::writeSeeds(seeds());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto state = WebCrawler::decode(text);
    if (!state) return 0;
    const auto encoded = WebCrawler::encode(*state);
    if (!encoded) {
        if (std::isfinite(state->options.delaySeconds)) {
            std::fprintf(stderr, "fuzz_crawlqueue: a decoded state does not encode\n");
            std::abort();
        }
        return 0;
    }
    if (WebCrawler::decode(*encoded) != state) {
        std::fprintf(stderr, "fuzz_crawlqueue: the state changes on the way through: %s\n", encoded->c_str());
        std::abort();
    }
    (void)state->options.clamped();
    return 0;
}
