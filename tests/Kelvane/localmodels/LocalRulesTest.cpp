/*
 * Pins the rules for a local model's answer: how long it may be, how it is sampled, when it counts
 * as repeating itself, which markup is removed or blocked, and when an unfinished JSON object
 * holds back the end tokens. The rules are checked through tables and direct calls without loading
 * a model, and two small tokenizers supply the text for token ids. In the last test a logit
 * processor and its copy work on one shared guard, whose state decides whether the answer may end.
 */
#include "Kelvane/localmodels/JSONGuard.h"
#include "Kelvane/localmodels/MLXClient.h"
#include "platform/llm/FakeRuntime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kelvane {
namespace {

TEST(LocalRules, AnswerCapTable) {
    struct Case {
        int window, prompt;
        std::int64_t wish;
        int cap;
    };
    // Without a wish the cap is 4096 or the room left, whichever is smaller: 8192 - 7000 leaves
    // 1192, and 128 held back gives 1064. A wish of 0 or less counts as none. The cap never drops
    // below 1024 here, not even for a wish of 500 or a prompt larger than the window. Note that
    // the call takes the prompt before the window, the reverse of the struct.
    for (auto c : {Case{8192, 3000, 0, 4096}, Case{4096, 3900, 0, 1024}, Case{4096, 3900, 500, 1024},
                   Case{32768, 1000, 20000, 20000}, Case{8192, 7000, -3, 1064}, Case{2048, 9000, 0, 1024}})
        EXPECT_EQ(MLXClient::antwortObergrenze(c.prompt, c.window, c.wish), c.cap) << c.window << " " << c.prompt;
}

TEST(LocalRules, FreePromptSamplingTable) {
    struct Case {
        std::optional<double> t;
        std::string text;
        float temperature, topP;
        int topK;
        std::string grund;
    };
    // A requested temperature wins over the prompt text and is clamped to 0 to 2, so 5.0 becomes
    // 2.0 and the reason names the clamped value. At 0.15 top-p and top-k are off (1.0 and 0);
    // from 0.2 on they are 0.95 and 64. Without a temperature, the word JSON in the prompt selects
    // 0.1, but letters split by spaces do not.
    const std::vector<Case> cases = {
        {0.15, "", 0.15f, 1.0f, 0, "temperature 0.15 from the request"},
        {0.2, "", 0.2f, 0.95f, 64, "temperature 0.2 from the request, top-p 0.95, top-k 64"},
        {5.0, "", 2.0f, 0.95f, 64, "temperature 2.0 from the request, top-p 0.95, top-k 64"},
        {-1.0, "", 0.0f, 1.0f, 0, "temperature 0.0 from the request"},
        {std::nullopt, "Give me JSON", 0.1f, 1.0f, 0, "the prompt names JSON → extraction setting 0.1"},
        {std::nullopt, "j s o n, jso n", 1.0f, 0.95f, 64, "free prompt → the model's recommendation 1.0 / 0.95 / 64"},
    };
    for (const auto& c : cases) {
        auto wahl = MLXClient::samplingFreierPrompt(c.text, c.t);
        EXPECT_FLOAT_EQ(wahl.parameter.temperature, c.temperature) << c.grund;
        EXPECT_FLOAT_EQ(wahl.parameter.topP, c.topP) << c.grund;
        EXPECT_EQ(wahl.parameter.topK, c.topK) << c.grund;
        EXPECT_EQ(wahl.grund, c.grund);
        // The choice covers temperature, top-p and top-k only; cap, seed and penalty stay unset.
        EXPECT_FALSE(wahl.parameter.maxTokens || wahl.parameter.seed || wahl.parameter.repetitionPenalty);
        EXPECT_EQ(wahl.parameter.repetitionContextSize, 20);
    }
    // The float 0.1f must not show its binary rounding error, and a whole number keeps one
    // decimal. These texts end up in the reasons compared above.
    EXPECT_EQ(MLXClient::shortNumber(0.1f), "0.1");
    EXPECT_EQ(MLXClient::shortNumber(1.0f), "1.0");
}

TEST(LocalRules, SamplingPresetTravelsWithTheRequest) {
    RequestContext context;
    // An untouched context carries no preset, which is distinct from one that holds default
    // values.
    EXPECT_FALSE(MLXClient::samplingVorgabe(context).has_value());
    auto wahl = MLXClient::samplingFreierPrompt("free", std::nullopt);
    MLXClient::bindSampling(context, wahl.parameter);
    EXPECT_EQ(MLXClient::samplingVorgabe(context), wahl.parameter);
}

TEST(LocalRules, RepetitionDetectorTable) {
    const std::string piece = "0123456789ab";
    // Only the end has to repeat: the leading wxyz does not matter, and 12 characters three times
    // are enough.
    EXPECT_EQ(MLXClient::wiederholungErkannt("wxyz" + piece + piece + piece), (MLXClient::Repetition{12, piece}));
    // One character short of 3 x 12 = 36, so even a run of a single letter is not reported yet.
    EXPECT_FALSE(MLXClient::wiederholungErkannt(std::string(35, 'a')).has_value());
    std::string eleven;
    // A piece of 11 is shorter than the smallest period of 12, so the repetition is found at twice
    // its length: 22 fits three times into the 88 characters.
    for (int i = 0; i < 8; ++i) eleven += "0123456789x";
    auto found = MLXClient::wiederholungErkannt(eleven);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->periode, 22);
    EXPECT_FALSE(MLXClient::wiederholungErkannt("a fresh sentence that never repeats itself at all.").has_value());
    // Characters, not bytes: twelve umlauts thrice.
    std::string umlauts;
    // Each of these letters takes two bytes in UTF-8, so a piece is 24 bytes long but 12
    // characters, and the whole text has just the 36 characters needed.
    for (int i = 0; i < 3; ++i) umlauts += "äöüÄÖÜßéèêàç";
    ASSERT_TRUE(MLXClient::wiederholungErkannt(umlauts).has_value());
    EXPECT_EQ(MLXClient::wiederholungErkannt(umlauts)->stueck, "äöüÄÖÜßéèêàç");
}

TEST(LocalRules, CleaningAndImagePreparation) {
    // Known markup names are removed wherever they stand, but the mere shape is not enough: <|A|>
    // is no known name and stays.
    EXPECT_EQ(MLXClient::cleaned("a<|im_end|>b<start_of_image>c<image|>d<image_soft_token>e<|A|>"), "abcde<|A|>");
    EXPECT_FALSE(MLXClient::bildAufbereitung(0).resize.has_value());
    EXPECT_EQ(MLXClient::bildAufbereitung(448).resize, 448);
    // The source has 4 x 2 pixels of three bytes, the result 3 x 3 x 3 = 27. Byte 13 belongs to
    // the middle pixel, and an evenly coloured picture must keep its 200 there.
    auto square = platform::llm::resizedSquare({4, 2, std::vector<std::uint8_t>(24, 200)}, 3);
    EXPECT_EQ(square.width, 3);
    EXPECT_EQ(square.rgb.size(), 27u);
    EXPECT_EQ(square.rgb[13], 200);
}

// A tokenizer whose "<|image_pad|>" maps to the unknown id and whose "<|box_end|>"
// decodes to another text: neither may be blocked.
class OddTokenizer final : public platform::llm::Tokenizer {
public:
    std::vector<int> encode(const std::string&, bool) const override { return {}; }
    std::string decode(const std::vector<int>& ids, bool) const override {
        std::string text;
        // Ids without a text of their own give "x", including 0, the unknown id. The guard test
        // below relies on 1 and 9 as well.
        for (int id : ids) text += id == 1 ? "<start_of_image>" : id == 3 ? "[box]" : id == 9 ? "}" : "x";
        return text;
    }
    std::optional<int> tokenToId(const std::string& t) const override {
        if (t == "<start_of_image>") return 1;
        if (t == "<|image_pad|>") return 0;
        if (t == "<|box_end|>") return 3;
        return std::nullopt;
    }
    std::optional<std::string> idToToken(int) const override { return std::nullopt; }
    std::optional<int> eosTokenId() const override { return 2; }
    std::optional<int> unknownTokenId() const override { return 0; }
    std::string applyChatTemplate(const std::vector<platform::llm::ChatMessage>&) const override { return {}; }
};

TEST(LocalRules, BlockedSpecialTokens) {
    OddTokenizer tokenizer;
    // A name is blocked only if its id is a real one and decodes back to that name.
    // <start_of_image> passes with id 1; id 0 is the unknown token, and id 3 decodes to [box], so
    // blocking either would hit other text.
    EXPECT_EQ(MLXClient::gesperrteSondertoken(tokenizer), std::set<int>{1});
    // Adding or dropping a name in the list means changing this number as well.
    EXPECT_EQ(MLXClient::sondertokenNamen.size(), 27u);
}

TEST(JSONGuard, UnclosedObjectTable) {
    struct Case {
        std::string text;
        bool open;
    };
    // Only curly braces outside strings count, so an open square bracket is not an open object. An
    // escaped quote does not end a string, while a backslash outside a string does not hide the
    // brace after it. In "} {" the stray closing brace keeps the later opening one from counting
    // as open.
    for (const auto& c : std::vector<Case>{{"no braces at all", false},
                                           {"{\"key\": \"val", true},
                                           {"{\"key\": \"a } b\"}", false},
                                           {"{\"key\": \"ends with \\\"", true},
                                           {"} {", false},
                                           {"{\"a\": {\"b\": 1}", true},
                                           {"\\{", true},
                                           {"[1, 2", false}})
        EXPECT_EQ(JSONStopGuard::hasUnclosedJSONObject(c.text), c.open) << c.text;
}

// Each id decodes to its own piece of a JSON answer.
class PieceTokenizer final : public platform::llm::Tokenizer {
public:
    explicit PieceTokenizer(std::vector<std::string> pieces) : pieces_(std::move(pieces)) {}
    std::vector<int> encode(const std::string&, bool) const override { return {}; }
    std::string decode(const std::vector<int>& ids, bool) const override {
        std::string text;
        // The checked at() throws for an id without a piece instead of reading past the end.
        for (int id : ids) text += pieces_.at(std::size_t(id));
        return text;
    }
    std::optional<int> tokenToId(const std::string&) const override { return std::nullopt; }
    std::optional<std::string> idToToken(int) const override { return std::nullopt; }
    std::optional<int> eosTokenId() const override { return std::nullopt; }
    std::optional<int> unknownTokenId() const override { return std::nullopt; }
    std::string applyChatTemplate(const std::vector<platform::llm::ChatMessage>&) const override { return {}; }

private:
    std::vector<std::string> pieces_;
};

// The answer is read token by token: a string, an escape or a brace that a token boundary cuts
// is seen as in the whole text.
TEST(JSONGuard, OpenObjectAcrossTokenBoundaries) {
    // The backslash ends one token and the quote it escapes is the next, so the brace in " } b" is
    // still inside the string. The object closes only with the fifth piece, and the sixth opens a
    // new one.
    const std::vector<std::string> pieces = {"{\"k\": \"a \\", "\"", " } b", "\"", "}", " {", "\"x"};
    PieceTokenizer tokenizer(pieces);
    JSONStopGuard guard({}, {}, tokenizer);
    std::string sofar;
    for (int id = 0; id < int(pieces.size()); ++id) {
        guard.record(id);
        sofar += pieces[std::size_t(id)];
        // Compared after each token, so a state that goes wrong halfway and recovers later is
        // noticed too.
        EXPECT_EQ(guard.jsonIsOpen, JSONStopGuard::hasUnclosedJSONObject(sofar)) << sofar;
    }
    EXPECT_TRUE(guard.jsonIsOpen);
}

TEST(JSONGuard, HoldsEndTokensWhileOpenAndLetsGoAt900) {
    OddTokenizer tokenizer;  // id 1 decodes to markup, 9 to "}", everything else to "x"
    // The first set holds the end tokens, the second the tokens that are blocked at all times.
    auto guard = std::make_shared<JSONStopGuard>(std::set<int>{2}, std::set<int>{1}, tokenizer);
    JSONGuardLogitProcessor processor(guard);
    auto copy = processor.copy();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> logits(10, 0.0f);

    logits[2] = 5;  // nothing open: the end token stays, the blocked one goes
    processor.process(logits);
    EXPECT_EQ(logits[2], 5);
    EXPECT_EQ(logits[1], -inf);
    EXPECT_EQ(guard->interventions, 0);

    guard->jsonIsOpen = true;  // as after "{"
    guard->generatedTokenIds = {4};
    // process changes the logits in place, so they are refilled before each round; otherwise the
    // old -inf would remain.
    std::fill(logits.begin(), logits.end(), 0.0f);
    logits[2] = 5;
    copy->process(logits);
    EXPECT_EQ(logits[2], -inf);
    EXPECT_EQ(guard->interventions, 1);
    std::fill(logits.begin(), logits.end(), 0.0f);
    // The end token is masked again, but token 5 leads and would have been picked anyway. Only a
    // round in which the end token was ahead counts as an intervention, so the number stays at 1.
    logits[5] = 5;
    processor.process(logits);
    EXPECT_EQ(logits[2], -inf);
    EXPECT_EQ(guard->interventions, 1);

    // The object is still open, yet with 900 tokens recorded the end token is let through, so an
    // answer that never closes its object can still end. The blocked token stays masked.
    guard->generatedTokenIds.assign(900, 4);
    std::fill(logits.begin(), logits.end(), 0.0f);
    logits[2] = 5;
    processor.process(logits);
    EXPECT_EQ(logits[2], 5);
    EXPECT_EQ(logits[1], -inf);
    EXPECT_EQ(guard->interventions, 1);

    copy->didSample(9);  // records through the shared state
    EXPECT_EQ(guard->generatedTokenIds.size(), 901u);
}

}  // namespace
}  // namespace kelvane
