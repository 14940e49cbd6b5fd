// The official OpenAI client (Node.js) against the real server: it lists the models,
// sends a plain and a streamed chat completion and an embeddings request, and reads them.
#include "tests/Kelvane/api/OpenAIFixture.h"

#include <gmock/gmock.h>

namespace kelvane {
namespace {

using namespace kelvane::testing;
using J = nlohmann::json;

// Writes small JavaScript modules, runs them in Node.js with the OpenAI client pointed at the
// test's server, and checks the JSON they print. Behind that server stands a fake model whose
// reply is set before a script runs and stays until another is set. It also records its requests,
// so the tests can check both what the client reads and what the model was sent. Script and output
// files are reused within a test, so a result has to be read before the next run.
class OpenAIClientTest : public OpenAIFixture {};

TEST_F(OpenAIClientTest, OfficialClientReadsEveryAnswer) {
    // The module is imported by its absolute path, because the script lies in the test's home
    // directory, away from the client's package.
    const std::filesystem::path package = std::filesystem::path(KELVANE_SOURCE_DIR) / ".deps/openai/index.mjs";
    ASSERT_TRUE(std::filesystem::exists(package)) << "scripts/setup fetches the client";
    storeWithDocument("Contracts");
    // The answer comes in two pieces, so the client has to join them. Its [1] is the citation that
    // the source list resolves below.
    replyStreamed({"The rent", " is 900 [1]."});

    // The .mjs ending makes Node.js read the script as an ES module, which its import and
    // top-level await need.
    const auto script = home.path() / "client.mjs";
    // Dumping the path as JSON quotes and escapes it, which also makes it a valid JavaScript
    // string.
    writeFile(script, "import OpenAI from " + J(package.string()).dump() + ";\n" + R"JS(
const client = new OpenAI({ apiKey: process.argv[2], baseURL: process.argv[3], maxRetries: 0 });
const out = {};
out.models = [];
for await (const model of client.models.list()) out.models.push(model.id);
const stream = await client.chat.completions.create({
  model: 'kelvane/Contracts', stream: true, messages: [{ role: 'user', content: 'What is the rent?' }] });
out.streamed = '';
for await (const chunk of stream) {
  out.streamed += chunk.choices[0]?.delta?.content ?? '';
  if (chunk.sources) out.sources = chunk.sources;
}
const embeddings = await client.embeddings.create({ model: 'local', input: ['one', 'three'] });
out.dimensions = embeddings.data.map((e) => e.embedding.length);
out.firstVector = embeddings.data[0].embedding;
console.log(JSON.stringify(out));
)JS");
    const auto output = home.path() / "client.out";
    // Node.js puts its own path and the script's first in process.argv, so the key is argv[2] and
    // the base URL argv[3].
    const std::vector<std::string> args = {script.string(), apiKey, "http://127.0.0.1:" + std::to_string(port) + "/v1"};
    int status = runNode(args, output);
    // runNode() gives a wait status, not an exit code: WEXITSTATUS means something only once
    // WIFEXITED holds. A script that throws exits non-zero and fails here, with its output as the
    // message.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readFile(output);
    // With exceptions off, output that is not JSON becomes a discarded value. The next check then
    // reports the raw output instead of an exception ending the test.
    auto result = J::parse(readFile(output), nullptr, false);
    ASSERT_TRUE(result.is_object()) << readFile(output);
    // The list holds the plain name, the "none" variant and one entry for the store created above.
    EXPECT_EQ(result["models"], J({"kelvane", "kelvane/none", "kelvane/Contracts"}));
    // Streamed text ends with a readable source list, and the same sources also come as data in a
    // chunk's own field.
    EXPECT_EQ(result["streamed"], "The rent is 900 [1].\n\nSources:\n[1] lease.pdf, p. 3");
    EXPECT_EQ(result["sources"][0]["document"], "lease.pdf");
    // Two inputs give two vectors, each of four numbers.
    EXPECT_EQ(result["dimensions"], J({4, 4}));
    EXPECT_EQ(result["firstVector"][0], 1.0);  // Base64 on the wire, decoded by the client

    // The plain completion through the same client.
    replyPlain("Plain answer.");
    // This overwrites the first script at the same path, so args still fits.
    writeFile(script, "import OpenAI from " + J(package.string()).dump() + ";\n" + R"JS(
const client = new OpenAI({ apiKey: process.argv[2], baseURL: process.argv[3], maxRetries: 0 });
const reply = await client.chat.completions.create({
  model: 'kelvane/none', messages: [{ role: 'user', content: 'Hi' }] });
console.log(JSON.stringify({ content: reply.choices[0].message.content, id: reply.id }));
)JS");
    status = runNode(args, output);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readFile(output);
    auto plain = J::parse(readFile(output), nullptr, false);
    EXPECT_EQ(plain["content"], "Plain answer.");
    // Just the prefix of the id is checked, as the rest is not fixed by the test.
    EXPECT_THAT(plain["id"].get<std::string>(), ::testing::StartsWith("chatcmpl-"));
}

// What OpenAI clients rely on, through the official client: JSON mode gives content JSON.parse
// takes, usage comes through plain and streamed, a busy model raises the client's rate-limit
// error, a parameter that cannot be honoured a 400 naming it, and "user" carries no conversation.
TEST_F(OpenAIClientTest, OfficialClientGetsWhatItReliesOn) {
    const std::filesystem::path package = std::filesystem::path(KELVANE_SOURCE_DIR) / ".deps/openai/index.mjs";
    ASSERT_TRUE(std::filesystem::exists(package)) << "scripts/setup fetches the client";
    storeWithDocument("Contracts");
    const auto script = home.path() / "client.mjs";
    const auto output = home.path() / "client.out";
    const std::vector<std::string> args = {script.string(), apiKey, "http://127.0.0.1:" + std::to_string(port) + "/v1"};
    // Wraps a fragment of JavaScript with the client and an "out" object, runs it and returns what
    // the fragment put into "out". The checks are EXPECT because ASSERT returns without a value,
    // which a lambda returning JSON cannot do.
    auto run = [&](const std::string& body) {
        // maxRetries is 0 because the client would otherwise retry a 429 by itself, which would
        // delay the error and send the model further requests.
        writeFile(script, "import OpenAI from " + J(package.string()).dump() + ";\n" +
                              "const client = new OpenAI({ apiKey: process.argv[2], baseURL: process.argv[3], "
                              "maxRetries: 0 });\nconst out = {};\n" +
                              body + "\nconsole.log(JSON.stringify(out));\n");
        const int status = runNode(args, output);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readFile(output);
        auto result = J::parse(readFile(output), nullptr, false);
        EXPECT_TRUE(result.is_object()) << readFile(output);
        return result;
    };
    // No total is given here, yet the client must read one: 12 + 5 = 17.
    const J counts = {{"prompt_tokens", 12}, {"completion_tokens", 5}};

    // JSON mode: the content is the model's JSON alone, the sources have their own field, and
    // the model was asked for JSON.
    model.setReply(FakeChatServer::json(
        200, J({{"model", "served-model"},
                {"choices",
                 {{{"message", {{"role", "assistant"}, {"content", "{\"rent\": 900}"}}}, {"finish_reason", "stop"}}}},
                {"usage", counts}})
                 .dump()));
    // This asks a model name with a store, so there are sources to report. A source list appended
    // to the content, as in plain text mode, would make JSON.parse throw and the script fail.
    auto plain = run(R"JS(
const reply = await client.chat.completions.create({ model: 'kelvane/Contracts', response_format: { type: 'json_object' },
  messages: [{ role: 'user', content: 'The rent as JSON?' }] });
out.parsed = JSON.parse(reply.choices[0].message.content);
out.sources = reply.sources;
out.usage = reply.usage;
)JS");
    EXPECT_EQ(plain["parsed"], J({{"rent", 900}}));
    EXPECT_EQ(plain["sources"][0]["document"], "lease.pdf");
    EXPECT_EQ(plain["usage"], J({{"prompt_tokens", 12}, {"completion_tokens", 5}, {"total_tokens", 17}}));
    EXPECT_EQ(modelBodies().back()["response_format"], J({{"type", "json_object"}}));

    // Streamed, with include_usage: the last chunk carries the model's counts.
    model.setReply(FakeChatServer::sse(
        {"data: " + piece("The rent"), "data: " + piece(" is 900."),
         "data: " + J({{"choices", J::array()}, {"usage", {{"prompt_tokens", 20}, {"completion_tokens", 4}}}}).dump(),
         "data: [DONE]"}));
    // The chunk with the counts can have an empty "choices", hence the optional chaining and the
    // empty string as fallback.
    auto streamed = run(R"JS(
const stream = await client.chat.completions.create({ model: 'kelvane/none', stream: true,
  stream_options: { include_usage: true }, messages: [{ role: 'user', content: 'Rent?' }] });
out.text = '';
for await (const chunk of stream) {
  out.text += chunk.choices[0]?.delta?.content ?? '';
  if (chunk.usage) out.usage = chunk.usage;
}
)JS");
    EXPECT_EQ(streamed["text"], "The rent is 900.");
    // The total is again worked out from the model's counts: 20 + 4 = 24.
    EXPECT_EQ(streamed["usage"], J({{"prompt_tokens", 20}, {"completion_tokens", 4}, {"total_tokens", 24}}));

    // The model's server is busy: the client's own rate-limit error, with the server's wait.
    FakeChatServer::Reply busy = FakeChatServer::json(429, R"({"error":{"message":"slow down"}})");
    busy.headers.emplace_back("Retry-After", "7");
    model.setReply(busy);
    // 'nothing' is recorded if the call succeeds, so a missing error shows up in the comparison.
    // The wait is read both from a Headers object and from a plain one.
    auto limited = run(R"JS(
try {
  await client.chat.completions.create({ model: 'kelvane/none', messages: [{ role: 'user', content: 'Hi' }] });
  out.raised = 'nothing';
} catch (error) {
  out.raised = error instanceof OpenAI.RateLimitError ? 'RateLimitError' : String(error);
  out.retryAfter = error.headers?.get?.('retry-after') ?? error.headers?.['retry-after'];
}
)JS");
    EXPECT_EQ(limited["raised"], "RateLimitError");
    EXPECT_EQ(limited["retryAfter"], "7");

    // The same while streaming: the client sees the status before any text, and would wait and retry.
    auto streamedLimit = run(R"JS(
try {
  const stream = await client.chat.completions.create({ model: 'kelvane/none', stream: true,
    messages: [{ role: 'user', content: 'Hi' }] });
  for await (const chunk of stream) {}
  out.raised = 'nothing';
} catch (error) {
  out.raised = error instanceof OpenAI.RateLimitError ? 'RateLimitError' : String(error);
  out.status = error.status;
  out.retryAfter = error.headers?.get?.('retry-after') ?? error.headers?.['retry-after'];
}
)JS");
    EXPECT_EQ(streamedLimit["raised"], "RateLimitError");
    // The busy reply set above still stands for this call. A stream that had already begun with
    // 200 could not show this status.
    EXPECT_EQ(streamedLimit["status"], 429);
    EXPECT_EQ(streamedLimit["retryAfter"], "7");

    // What cannot be honoured is refused by name, before the model is asked.
    const std::size_t asked = model.requests().size();
    // All six refusals run in one script. The model's reply is still the 429, so a request that
    // got through would add a rate-limit error to the list instead of a parameter name.
    auto refused = run(R"JS(
out.params = [];
for (const extra of [{ n: 3 }, { tools: [{ type: 'function', function: { name: 'f', parameters: {} } }], tool_choice: 'required' },
                     { logprobs: true }, { temperature: 'hot' }, { temperature: 2.5 }, { max_tokens: 0 }]) {
  try {
    await client.chat.completions.create({ model: 'kelvane/none', messages: [{ role: 'user', content: 'Hi' }], ...extra });
    out.params.push('answered');
  } catch (error) {
    out.params.push(error instanceof OpenAI.BadRequestError ? error.param : String(error));
  }
}
)JS");
    // The names follow the order of the requests. "temperature" comes twice, once for a value that
    // is no number and once for 2.5, which is too high.
    EXPECT_EQ(refused["params"], J({"n", "tools", "logprobs", "temperature", "temperature", "max_tokens"}));
    // An unchanged count shows that the refusals came from this server and not from the model's.
    EXPECT_EQ(model.requests().size(), asked);

    // What it takes reaches the model as sent.
    replyPlain("Short.");
    // The returned value is not needed: run() itself checks that the script ended well, and the
    // proof is in the body the model received.
    run(R"JS(
await client.chat.completions.create({ model: 'kelvane/none', messages: [{ role: 'user', content: 'Hi' }],
  max_tokens: 5, temperature: 1.7, top_p: 0.5, stop: ['END'], n: 1 });
)JS");
    const J sent = modelBodies().back();
    EXPECT_EQ(sent["max_tokens"], 5);
    EXPECT_EQ(sent["temperature"], 1.7);
    EXPECT_EQ(sent["top_p"], 0.5);
    EXPECT_EQ(sent["stop"], J({"END"}));

    // Two clients with the same "user" share nothing: the second prompt holds no word of the first.
    replyPlain("Mara Lindqvist [1].");
    // The loop awaits each answer, so the last recorded body belongs to the second question.
    run(R"JS(
for (const question of ['Who is the tenant of Flat 4B?', 'What is the rent?'])
  await client.chat.completions.create({ model: 'kelvane/Contracts', user: 'shared-user',
    messages: [{ role: 'user', content: question }] });
)JS");
    // The search covers the whole body, so the first question would be found wherever it was
    // carried along, as a message or inside the prompt.
    EXPECT_EQ(modelBodies().back().dump().find("Flat 4B"), std::string::npos) << modelBodies().back().dump();
}

// Every OpenAI parameter, sent by the official client: what a model can honour reaches the model
// server as sent, what this server cannot honour is refused with 400 naming it, before the
// model is asked; with the local model, what only a model server knows is refused too.
TEST_F(OpenAIClientTest, OfficialClientParametersReachTheModelOrAreRefused) {
    const std::filesystem::path package = std::filesystem::path(KELVANE_SOURCE_DIR) / ".deps/openai/index.mjs";
    ASSERT_TRUE(std::filesystem::exists(package)) << "scripts/setup fetches the client";
    const auto script = home.path() / "client.mjs";
    const auto output = home.path() / "client.out";
    const std::vector<std::string> args = {script.string(), apiKey, "http://127.0.0.1:" + std::to_string(port) + "/v1"};
    struct Case {
        // Merged into the request as it stands. It may hold several parameters, and when the case
        // is accepted each of them is checked.
        J extra;
        std::optional<std::string> refused;  // the `param` of the 400; else each key reaches the model
        // Chooses the local model as provider for this case instead of the model server.
        bool local = false;
    };
    // Accepted cases come first, then refusals by value or kind, then those that depend on the
    // provider. The bias of 5 for "15" passes with the model server and is refused with the local
    // model. The limits show in pairs: a bias of -100 is taken and 101 is not, a presence penalty
    // of 0.5 is taken and 2.5 is not. When "modalities" and "audio" are both sent, the error names
    // "modalities".
    const std::vector<Case> cases = {
        {{{"presence_penalty", 0.5}}, std::nullopt},
        {{{"frequency_penalty", -0.5}}, std::nullopt},
        {{{"logit_bias", {{"50256", -100}, {"15", 5}}}}, std::nullopt},
        {{{"reasoning_effort", "low"}}, std::nullopt},
        {{{"verbosity", "high"}}, std::nullopt},
        {{{"service_tier", "flex"}}, std::nullopt},
        {{{"user", "u-7"}, {"safety_identifier", "s-7"}, {"prompt_cache_key", "k-7"}, {"metadata", {{"run", "7"}}}},
         std::nullopt},
        {{{"presence_penalty", 2.5}}, "presence_penalty"},
        {{{"frequency_penalty", "more"}}, "frequency_penalty"},
        {{{"logit_bias", {{"word", 1}}}}, "logit_bias"},
        {{{"logit_bias", {{"15", 101}}}}, "logit_bias"},
        {{{"reasoning_effort", "extreme"}}, "reasoning_effort"},
        {{{"parallel_tool_calls", true}}, "parallel_tool_calls"},
        {{{"modalities", {"text", "audio"}}, {"audio", {{"voice", "alloy"}, {"format", "wav"}}}}, "modalities"},
        {{{"audio", {{"voice", "alloy"}, {"format", "wav"}}}}, "audio"},
        {{{"prediction", {{"type", "content"}, {"content", "The rent"}}}}, "prediction"},
        {{{"web_search_options", J::object()}}, "web_search_options"},
        {{{"store", true}}, "store"},
        {{{"top_logprobs", 2}}, "top_logprobs"},
        {{{"function_call", "auto"}}, "function_call"},
        {{{"logit_bias", {{"15", 5}}}}, "logit_bias", true},
        {{{"reasoning_effort", "low"}}, "reasoning_effort", true},
        {{{"verbosity", "low"}}, "verbosity", true},
        {{{"service_tier", "priority"}}, "service_tier", true},
    };
    replyPlain("Short.");
    for (const auto& c : cases) {
        // Set anew for each case, so that no case depends on the provider its predecessor used.
        settings.set(SettingsKeys::provider, c.local ? "localMLX" : "ollama");
        // Counted inside the loop, because each accepted case adds a request.
        const std::size_t asked = model.requests().size();
        // The dumped JSON is also a valid JavaScript object, so it can be spread into the call.
        // The script catches the client's error and prints its fields, so a refusal still exits
        // with 0 and the exit check below holds for both outcomes.
        writeFile(script,
                  "import OpenAI from " + J(package.string()).dump() + ";\n" +
                      "const client = new OpenAI({ apiKey: process.argv[2], baseURL: process.argv[3], "
                      "maxRetries: 0 });\nconst out = {};\ntry {\n  await client.chat.completions.create({ "
                      "model: 'kelvane/none', messages: [{ role: 'user', content: 'Hi' }], ..." +
                      c.extra.dump() +
                      " });\n  out.answered = true;\n} catch (error) {\n  out.status = error.status;\n  "
                      "out.param = error.param;\n  out.code = error.code;\n}\nconsole.log(JSON.stringify(out));\n");
        const int status = runNode(args, output);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readFile(output);
        const J result = J::parse(readFile(output), nullptr, false);
        ASSERT_TRUE(result.is_object()) << readFile(output);
        // For a refusal three things must agree: the status, the parameter named and a model that
        // was not asked.
        if (c.refused) {
            EXPECT_EQ(result["status"], 400) << c.extra.dump() << ": " << result.dump();
            EXPECT_EQ(result["param"], *c.refused) << c.extra.dump();
            EXPECT_EQ(model.requests().size(), asked) << c.extra.dump() << " reached the model";
            continue;
        }
        EXPECT_EQ(result["answered"], true) << c.extra.dump() << ": " << result.dump();
        // This has to stop the test on failure: without a new request, the last body would be that
        // of an earlier case and the comparison below would mislead.
        ASSERT_EQ(model.requests().size(), asked + 1) << c.extra.dump();
        const J sent = modelBodies().back();
        // Looking up with a null default turns a parameter that was dropped into a plain mismatch.
        // The [] operator must not be used for a missing key on a const object.
        for (auto it = c.extra.begin(); it != c.extra.end(); ++it)
            EXPECT_EQ(sent.value(it.key(), J()), it.value()) << it.key() << " in " << sent.dump();
    }
    // The last cases left the local model selected, and the request below needs the fake model
    // server again.
    settings.set(SettingsKeys::provider, "ollama");

    // What holds anyway is taken: no tool is called, the answer is text.
    replyPlain("Short.");
    // These are the harmless settings of parameters refused above: parallel_tool_calls and store
    // were refused as true and are taken as false, and "modalities" passes when it asks for text
    // alone.
    writeFile(script, "import OpenAI from " + J(package.string()).dump() + ";\n" + R"JS(
const client = new OpenAI({ apiKey: process.argv[2], baseURL: process.argv[3], maxRetries: 0 });
const reply = await client.chat.completions.create({ model: 'kelvane/none', messages: [{ role: 'user', content: 'Hi' }],
  parallel_tool_calls: false, modalities: ['text'], store: false, logprobs: false });
console.log(JSON.stringify({ content: reply.choices[0].message.content }));
)JS");
    const int status = runNode(args, output);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readFile(output);
    EXPECT_EQ(J::parse(readFile(output), nullptr, false)["content"], "Short.");
}

}  // namespace
}  // namespace kelvane
