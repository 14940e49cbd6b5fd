// Keeps a local answer from ending while it holds an unclosed JSON object (up to 900
// generated tokens), counts how often it had to step in, and keeps the blocked special
// tokens from being sampled at all.
#pragma once

#include "platform/llm/LocalRuntime.h"

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

//! Reads text piece by piece and tells whether it holds an unclosed JSON object so far.
struct JSONOpenScan {
    int depth = 0;
    bool sawBrace = false, inString = false, escaped = false;
    void feed(std::string_view text);
    bool open() const { return sawBrace && (depth > 0 || inString); }
};

class JSONStopGuard {
public:
    JSONStopGuard(std::set<int> stopTokenIds, std::set<int> gesperrteTokenIds,
                  const platform::llm::Tokenizer& tokenizer)
        : stopTokenIds(std::move(stopTokenIds)),
          gesperrteTokenIds(std::move(gesperrteTokenIds)),
          tokenizer(tokenizer) {}

    const std::set<int> stopTokenIds;
    const std::set<int> gesperrteTokenIds;
    const platform::llm::Tokenizer& tokenizer;
    std::vector<int> generatedTokenIds;
    bool jsonIsOpen = false;
    int interventions = 0;
    // Each token's text scanned once, not the whole answer again per token.
    JSONOpenScan scan;
    static constexpr int suppressionTokenLimit = 900;

    void record(int token);
    void process(std::span<float> logits);
    static bool hasUnclosedJSONObject(const std::string& text);
};

//! The runtime's logit hook around one guard; copies share it.
class JSONGuardLogitProcessor final : public platform::llm::LogitProcessor {
public:
    explicit JSONGuardLogitProcessor(std::shared_ptr<JSONStopGuard> state) : state(std::move(state)) {}
    void prompt(const std::vector<int>&) override {}
    void process(std::span<float> logits) override { state->process(logits); }
    void didSample(int token) override { state->record(token); }
    std::unique_ptr<platform::llm::LogitProcessor> copy() const override {
        return std::make_unique<JSONGuardLogitProcessor>(state);
    }

    std::shared_ptr<JSONStopGuard> state;
};

}  // namespace kelvane
