// The official OpenAI client (Node.js) against the real server: it lists the models,
// sends a plain and a streamed chat completion and an embeddings request, and reads them.
#include "tests/Kelvane/api/OpenAIFixture.h"

#include <gmock/gmock.h>

namespace kelvane {
namespace {

using namespace kelvane::testing;
using J = nlohmann::json;

class OpenAIClientTest : public OpenAIFixture {};

TEST_F(OpenAIClientTest, OfficialClientReadsEveryAnswer) {
    const std::filesystem::path package = std::filesystem::path(KELVANE_SOURCE_DIR) / ".deps/openai/index.mjs";
    ASSERT_TRUE(std::filesystem::exists(package)) << "scripts/setup fetches the client";
    storeWithDocument("Contracts");
    replyStreamed({"The rent", " is 900 [1]."});

    const auto script = home.path() / "client.mjs";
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
    const std::vector<std::string> args = {script.string(), apiKey, "http://127.0.0.1:" + std::to_string(port) + "/v1"};
    int status = runNode(args, output);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readFile(output);
    auto result = J::parse(readFile(output), nullptr, false);
    ASSERT_TRUE(result.is_object()) << readFile(output);
    EXPECT_EQ(result["models"], J({"kelvane", "kelvane/none", "kelvane/Contracts"}));
    EXPECT_EQ(result["streamed"], "The rent is 900 [1].\n\nSources:\n[1] lease.pdf, p. 3");
    EXPECT_EQ(result["sources"][0]["document"], "lease.pdf");
    EXPECT_EQ(result["dimensions"], J({4, 4}));
    EXPECT_EQ(result["firstVector"][0], 1.0);  // Base64 on the wire, decoded by the client

    // The plain completion through the same client.
    replyPlain("Plain answer.");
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
    EXPECT_THAT(plain["id"].get<std::string>(), ::testing::StartsWith("chatcmpl-"));
}

}  // namespace
}  // namespace kelvane
