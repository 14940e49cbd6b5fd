/*
 * Checks how LocalModelManager turns a search text into a request to the model hub and the reply
 * into a short list of hits. searchURL trims and encodes the text, searchHits filters the reply,
 * and ersteJeFassung keeps one hit per family name from fassungsname; searchModels gives the
 * combined result. FakeHub serves scripted replies and records request heads, which also show when
 * nothing was sent.
 */
#include "Kelvane/localmodels/LocalModelManager.h"
#include "tests/Kelvane/localmodels/FakeHub.h"

#include <gtest/gtest.h>

namespace kelvane::testing {
namespace {

using Hits = std::vector<HFModelSearchResult>;

// searchItem has to bring its own trailing "&", as in "search=qw&"; an empty string gives the
// request without a search term.
std::string listPath(const std::string& searchItem) {
    return "/api/models?" + searchItem + "filter=gguf&sort=downloads&direction=-1&limit=60";
}

std::string requestLine(const std::string& head) {
    return head.substr(0, head.find("\r\n"));
}

TEST(ModelHubSearch, AsksTheHubForGGUFModels) {
    FakeHub hub;
    // The outer blanks and the newline are trimmed, the inner space becomes %20 and the "&"
    // becomes %26, as it would otherwise begin a new query item. A download count that is not a
    // number is read as 0 and the hit is kept.
    hub.route(listPath("search=qwen%20vl%26x&"),
              {200, R"([{"id":"Qwen/Qwen3-VL-8B-Instruct-GGUF","downloads":900,"pipeline_tag":"image-text-to-text"},
                        {"id":"ggml-org/Qwen3-VL-8B-Instruct-Q8_0-GGUF","downloads":"many"}])"});
    hub.route(listPath(""), {200, R"([{"id":"ggml-org/gemma-3-1b-it-GGUF","downloads":5}])"});

    EXPECT_EQ(LocalModelManager::searchModels("  qwen vl&x\n", {}, hub.base()),
              (Hits{{"Qwen/Qwen3-VL-8B-Instruct-GGUF", 900}, {"ggml-org/Qwen3-VL-8B-Instruct-Q8_0-GGUF", 0}}));
    // No search term: the most downloaded models, "filter" first.
    EXPECT_EQ(LocalModelManager::searchModels(" \t", {}, hub.base()), (Hits{{"ggml-org/gemma-3-1b-it-GGUF", 5}}));
    const auto heads = hub.heads();
    ASSERT_EQ(heads.size(), 2u);
    EXPECT_EQ(requestLine(heads[1]), "GET " + listPath("") + " HTTP/1.1");
    for (const auto& head : heads) EXPECT_EQ(head.find("Authorization"), std::string::npos) << head;
}

TEST(ModelHubSearch, OneCharacterSendsNothing) {
    FakeHub hub;
    // The length is counted in characters after trimming, not in bytes: "ä" has two bytes in UTF-8
    // and "€" three, yet both are too short. Two characters are enough for a request.
    for (const char* query : {"q", "  q \n", "ä", "€"}) {
        EXPECT_TRUE(LocalModelManager::searchModels(query, {}, hub.base()).empty()) << query;
        EXPECT_EQ(LocalModelManager::searchURL(query, hub.base()), std::nullopt) << query;
    }
    EXPECT_TRUE(hub.heads().empty());
    EXPECT_EQ(LocalModelManager::searchURL("qw", "http://h"), "http://h" + listPath("search=qw&"));
}

TEST(ModelHubSearch, FailuresGiveAnEmptyList) {
    FakeHub hub;
    const std::string good = R"([{"id":"a/b-GGUF"}])";
    struct Case {
        int status;
        // The first two cases carry a usable body, so it is the status alone that empties the
        // list. The last is valid JSON but an object where a list is expected.
        std::string body;
    } cases[] = {{429, good}, {500, good}, {200, "not json"}, {200, R"({"id":"a/b"})"}};
    for (const auto& c : cases) {
        hub.route(listPath("search=ab&"), {c.status, c.body});
        EXPECT_TRUE(LocalModelManager::searchModels("ab", {}, hub.base()).empty()) << c.status << " " << c.body;
    }
    // Nothing listening.
    EXPECT_TRUE(LocalModelManager::searchModels("ab", {}, "http://127.0.0.1:9").empty());
    // Stopped before it is asked.
    std::stop_source stop;
    stop.request_stop();
    // The hub would now answer with a hit, so the empty list below can only come from the stop.
    hub.route(listPath("search=ab&"), {200, good});
    EXPECT_TRUE(LocalModelManager::searchModels("ab", stop.get_token(), hub.base()).empty());
}

TEST(ModelHubSearch, HitsOfAReply) {
    // A missing or non-text tag does not exclude a model, but a tag for another purpose does, as
    // with a/embed. Entries without a valid owner/name ID are dropped, among them the one with a
    // text-direction character, which the JSON escape produces. Order is kept.
    EXPECT_EQ(LocalModelManager::searchHits(R"([
        {"id":"a/text","pipeline_tag":"text-generation","downloads":7},
        {"id":"a/t2t","pipeline_tag":"text2text-generation"},
        {"id":"a/any","pipeline_tag":"any-to-any"},
        {"id":"a/embed","pipeline_tag":"feature-extraction"},
        {"id":"a/untagged"},
        {"id":"a/oddtag","pipeline_tag":5},
        {"id":7},
        {"downloads":3},
        {"id":"a/float","downloads":2.5},
        {"id":"evil/\u202eflog-gguf","downloads":9},
        {"id":"../../etc"},
        {"id":"a/two words"},
        {"id":"no-owner"},
        3, null, "a/string", ["a/list"],
        {"id":"a/last"}])"),
              (Hits{{"a/text", 7},
                    {"a/t2t", 0},
                    {"a/any", 0},
                    {"a/untagged", 0},
                    {"a/oddtag", 0},
                    {"a/float", 0},
                    {"a/last", 0}}));
}

TEST(ModelHubSearch, FamilyNames) {
    // The family is the last non-empty part of the ID in lower case, with endings for format and
    // quantisation removed one after another: "model-mlx-8bit" loses "-8bit" and then "-mlx".
    // "-instruct" stays, since it names a different model. An ID of slashes alone has no such part
    // and comes back unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"ggml-org/gemma-3-1b-it-GGUF", "gemma-3-1b-it"},
        {"Qwen/Qwen2.5-7B-Instruct-GGUF", "qwen2.5-7b-instruct"},
        {"Qwen/Qwen3-VL-4B-Instruct-GGUF", "qwen3-vl-4b-instruct"},
        {"Qwen/Qwen3-VL-8B-Instruct-GGUF", "qwen3-vl-8b-instruct"},
        {"ggml-org/gemma-4-E4B-it-GGUF", "gemma-4-e4b-it"},
        {"ggml-org/gemma-4-12B-it-GGUF", "gemma-4-12b-it"},
        {"mlx-community/gemma-4-E4B-it-qat-4bit", "gemma-4-e4b-it"},
        {"acme/model-mlx-8bit", "model"},
        {"acme/Qwen-instruct-4bit", "qwen-instruct"},
        {"owner/-4bit", ""},
        {"owner/Plain", "plain"},
        {"//x//Name-GGUF/", "name"},
        {"", ""},
        {"///", "///"},
    };
    for (const auto& [id, family] : cases) EXPECT_EQ(LocalModelManager::fassungsname(id), family) << id;
}

TEST(ModelHubSearch, OneHitPerFamilyAtMostTen) {
    FakeHub hub;
    std::string body = "[";
    for (int i = 0; i < 12; ++i) {
        body += R"({"id":"acme/family)" + std::to_string(i) + R"(-GGUF","downloads":)" + std::to_string(100 - i) + "},";
        // Belongs to the same family as the entry before it, because case and ending are ignored.
        // The 24 entries thus form 12 families, of which the first 10 are returned.
        body += R"({"id":"other/Family)" + std::to_string(i) + R"(-8bit","downloads":1},)";
    }
    // Turns the comma after the last entry into the closing bracket.
    body.back() = ']';
    hub.route(listPath("search=family&"), {200, body});
    const auto hits = LocalModelManager::searchModels("family", {}, hub.base());
    ASSERT_EQ(hits.size(), 10u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(hits[std::size_t(i)].id, "acme/family" + std::to_string(i) + "-GGUF");

    const Hits variants{{"a/m-4bit", 3}, {"b/m-8bit", 2}, {"c/n", 1}};
    EXPECT_EQ(LocalModelManager::ersteJeFassung(variants, 10), (Hits{{"a/m-4bit", 3}, {"c/n", 1}}));
    EXPECT_EQ(LocalModelManager::ersteJeFassung(variants, 1), (Hits{{"a/m-4bit", 3}}));
}

}  // namespace
}  // namespace kelvane::testing
