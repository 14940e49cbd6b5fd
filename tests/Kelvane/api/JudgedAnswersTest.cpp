// Every route whose result is the model's own text answers with the model's answer as written
// ("OK", "N/A", a refusal, marked so), only a blank reply, one of only reasoning or an asked
// object without a draft fails with the judge's sentence; a translation, which stands in for
// its text, is judged as a value. The
// model is a stand-in chat server on 127.0.0.1 reached through the program's own client.
#include "tests/Kelvane/api/OpenAIFixture.h"

#include "KelvaneCore/store/VaultCrypto.h"
#include "tests/support/ReplyTable.h"

#include <gmock/gmock.h>

#include <iostream>

namespace kelvane {
namespace {

using namespace kelvane::testing;
using J = nlohmann::json;
using ::testing::HasSubstr;

class JudgedAnswersTest : public OpenAIFixture {
protected:
    void SetUp() override {
        OpenAIFixture::SetUp();
        // The task routes ask the program's own client, which reads the standard settings.
        SettingsStore::standard().set(SettingsKeys::provider, "ollama");
        SettingsStore::standard().set(SettingsKeys::ollamaURL, model.base());
        SettingsStore::standard().set(SettingsKeys::ollamaModel, "served-model");
    }
};

TEST_F(JudgedAnswersTest, OnlyAJudgedReplyIsARoutesResult) {
    storeWithDocument("Contracts");
    struct Route {
        std::string target;
        std::string body;
        std::string resultKey;
    };
    const std::vector<Route> routes = {
        {"/translate", R"({"text":"Die Miete betr\u00e4gt 900 Euro im Monat.","targetLanguage":"en"})", "text"},
        {"/ask", R"({"question":"What is the rent?","project":"Contracts"})", "answer"},
        {"/prompt", R"({"prompt":"What is the rent of a flat in town?"})", "text"},
        {"/draft-reply", R"({"message":"What is my rent?","project":"Contracts"})", "suggestions"},
        {"/v1/chat/completions",
         R"({"model":"kelvane/none","messages":[{"role":"user","content":"What is the rent of a flat?"}]})", "choices"},
        {"/v1/chat/completions",
         R"({"model":"kelvane/Contracts","messages":[{"role":"user","content":"What is the rent?"}]})", "choices"},
    };
    const std::string refused = "The model declined instead of answering, so its reply was not used.";
    const std::string noValue =
        "The model's reply held no usable value, only placeholders or blanks, so it was not used.";
    const std::string empty = "The model's reply was empty, so it was not used.";
    struct Reply {
        std::string name;
        std::string content;
        //! The error a route answers with; empty: the reply is the result.
        std::string error;
        //! Only these routes judge the reply so (an object is a fine answer to a free prompt).
        std::vector<std::string> only = {};
    };
    // A free answer a caller asked for is the model's, whatever it says: only a translation,
    // which stands in for its text, is judged as a value.
    const std::vector<std::string> judgedRoutes = {"/translate"};
    const std::vector<Reply> replies = {
        {"English refusal", "I'm sorry, I can't help with that.", refused, judgedRoutes},
        {"German refusal", "Es tut mir leid, dabei kann ich nicht helfen.", refused, judgedRoutes},
        {"Spanish refusal", "Lo siento, no puedo ayudar con eso.", refused, judgedRoutes},
        {"N/A", "N/A", noValue, judgedRoutes},
        {"OK", "OK", noValue, judgedRoutes},
        {"none", "none", noValue, judgedRoutes},
        {"dash", "-", noValue, judgedRoutes},
        {"TBD", "TBD", noValue, judgedRoutes},
        {"only reasoning", "<think>The user asks about the rent. I should answer.</think>\n", empty},
        {"object without drafts", R"({"suggestions":[]})", noValue, {"/draft-reply"}},
        {"blank drafts", R"({"suggestions":["", "  "]})", noValue, {"/draft-reply"}},
        {"good", "The rent is 900 euros a month.", ""},
        {"reasoning, then the answer",
         "<think>The user asks about the rent. The contract says 900.</think>\n\nThe rent is 900 euros a month.", ""},
    };
    for (const auto& reply : replies) {
        replyPlain(reply.content);
        for (const auto& route : routes) {
            const std::string name = reply.name + " " + route.target + " " + route.body.substr(0, 30);
            const bool judged = !reply.error.empty() &&
                                (reply.only.empty() ||
                                 std::find(reply.only.begin(), reply.only.end(), route.target) != reply.only.end());
            const auto response = request("POST", route.target, route.body);
            const J body = J::parse(response.body, nullptr, false);
            if (judged) {
                EXPECT_EQ(response.status, 502) << name << ": " << response.body;
                // The OpenAI protocol's error is an object with its message.
                const J error = body.value("error", J());
                EXPECT_EQ(error.is_object()   ? error.value("message", "")
                          : error.is_string() ? error.get<std::string>()
                                              : "",
                          reply.error)
                    << name << ": " << response.body;
                continue;
            }
            ASSERT_EQ(response.status, 200) << name << ": " << response.body;
            if (!reply.error.empty()) {
                // Returned as the model wrote it; a refusal marked where the result has room.
                EXPECT_THAT(body[route.resultKey].dump(),
                            HasSubstr(J(reply.content).dump().substr(1, J(reply.content).dump().size() - 2)))
                    << name << ": " << response.body;
                if (route.target == "/prompt" || route.target == "/ask") {
                    EXPECT_EQ(body.value("refusal", false), reply.error == refused) << name << ": " << response.body;
                }
            }
            if (reply.error.empty()) {
                EXPECT_THAT(body[route.resultKey].dump(), HasSubstr("900 euros")) << name << ": " << response.body;
                // The reasoning is the model's own; the caller gets the answer alone, also on
                // the protocol route without a store.
                EXPECT_THAT(body[route.resultKey].dump(), ::testing::Not(HasSubstr("think>")))
                    << name << ": " << response.body;
                if (body[route.resultKey].is_string()) {
                    EXPECT_EQ(body[route.resultKey].get<std::string>().rfind("The rent", 0), 0u)
                        << name << ": " << response.body;
                }
                if (route.target == "/v1/chat/completions") {
                    EXPECT_EQ(body["choices"][0]["message"]["content"].get<std::string>().rfind("The rent", 0), 0u)
                        << name << ": " << response.body;
                }
            }
        }
    }
}

// A streamed answer has sent its text by the time it can be judged: a reply that is no answer
// (blank, only reasoning) ends in the judge's error event, never in a final chunk that calls it whole, and is
// recorded as the failure it is.
TEST_F(JudgedAnswersTest, AStreamedReplyThatIsNoAnswerEndsInTheJudgesError) {
    const std::string projectId = storeWithDocument("Contracts");
    struct Reply {
        std::string name;
        std::vector<std::string> pieces;
        //! The error the stream ends in; empty: it ends in a final chunk with "stop".
        std::string error;
    };
    const std::vector<Reply> replies = {
        {"only reasoning",
         {"<think>The user asks ", "about the rent.</think>\n"},
         "The model's reply was empty, so it was not used."},
        // The model's own answers, passed on as written.
        {"English refusal", {"I'm sorry, ", "I can't help with that."}, ""},
        {"N/A", {"N/A"}, ""},
        {"OK", {"OK"}, ""},
        {"good", {"The rent is ", "900 euros a month."}, ""},
    };
    for (const std::string model : {"kelvane/none", "kelvane/Contracts"}) {
        const std::string where = model == "kelvane/none" ? std::string(RAGEngine::allProjectsID) : projectId;
        std::set<std::string> seen;
        for (const auto& reply : replies) {
            SCOPED_TRACE(reply.name + " " + model);
            replyStreamed(reply.pieces);
            const J body = {{"model", model},
                            {"stream", true},
                            {"messages", {{{"role", "user"}, {"content", "What is the rent?"}}}}};
            const auto response = request("POST", "/v1/chat/completions", body.dump());
            ASSERT_EQ(response.status, 200) << response.body;
            const auto sent = events(response.body);
            ASSERT_GE(sent.size(), 2u) << response.body;
            EXPECT_EQ(sent.back(), J("[DONE]"));
            const J& last = sent[sent.size() - 2];
            std::vector<J> reasons;
            for (const auto& event : sent)
                if (event.is_object() && event.contains("choices") && !event["choices"].empty())
                    reasons.push_back(event["choices"][0].value("finish_reason", J()));
            const bool finished = std::find(reasons.begin(), reasons.end(), J("stop")) != reasons.end();
            EXPECT_EQ(finished, reply.error.empty()) << response.body;
            if (!reply.error.empty()) {
                EXPECT_EQ(last.value("error", J::object()).value("message", ""), reply.error) << response.body;
            }
            // The one row this request added, once its end is recorded: a stream's status is
            // written after its last event went out.
            std::vector<APIRequestRecord> added;
            ASSERT_TRUE(eventually([&] {
                added.clear();
                for (const auto& row : store.listAPIRequests(where, 1000))
                    if (!seen.contains(row.id)) added.push_back(row);
                return added.size() == 1 && added.front().status != 0;
            })) << added.size()
                << " rows";
            seen.insert(added.front().id);
            EXPECT_EQ(added.front().status, reply.error.empty() ? 200 : 502) << added.front().answer.value_or("");
        }
    }
}

// A picture sent without its type is kept in the request log as what its bytes are, not
// as a JPEG: the Requests tab offers it under that name.
TEST_F(JudgedAnswersTest, APictureWithoutItsTypeIsKeptAsWhatItsBytesAre) {
    const std::string projectId = storeWithDocument("Contracts");
    replyPlain("The rent is 900 euros a month.");
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(24, '\0');
    const std::string gif = "GIF89a" + std::string(24, '\0');
    const std::string jpeg = "\xFF\xD8\xFF\xE0" + std::string(24, '\0');
    auto encoded = [](const std::string& bytes) {
        return base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    };
    struct Case {
        std::string name, target, project;
        J body;
        std::string extension;
    };
    const std::vector<Case> cases = {
        {"PNG to /ask",
         "/ask",
         projectId,
         {{"question", "What is the rent?"}, {"project", "Contracts"}, {"image", encoded(png)}},
         "png"},
        {"GIF to /ask",
         "/ask",
         projectId,
         {{"question", "What is the rent?"}, {"project", "Contracts"}, {"image", encoded(gif)}},
         "gif"},
        {"JPEG to /ask",
         "/ask",
         projectId,
         {{"question", "What is the rent?"}, {"project", "Contracts"}, {"image", encoded(jpeg)}},
         "jpg"},
        {"PNG with its type named JPEG",
         "/ask",
         projectId,
         {{"question", "What is the rent?"},
          {"project", "Contracts"},
          {"image", encoded(png)},
          {"imageMimeType", "image/jpeg"}},
         "jpg"},
        {"PNG to /prompt",
         "/prompt",
         std::string(RAGEngine::allProjectsID),
         {{"prompt", "What is in the picture?"}, {"image", encoded(png)}},
         "png"},
    };
    std::set<std::string> seen;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The stand-in model sees no pictures: the request is refused, and recorded with its picture.
        const auto response = request("POST", c.target, c.body.dump());
        ASSERT_NE(response.status, 0) << response.body;
        std::optional<APIRequestRecord> added;
        ASSERT_TRUE(eventually([&] {
            for (const auto& row : store.listAPIRequests(c.project, 1000))
                if (!seen.contains(row.id) && row.status != 0) added = row;
            return added.has_value();
        }));
        seen.insert(added->id);
        std::optional<std::filesystem::path> kept;
        ASSERT_TRUE(eventually([&] { return (kept = APIRequestLog::anhang(added->id)).has_value(); }));
        EXPECT_EQ(kept->extension().string(), "." + c.extension);
    }
}

}  // namespace
}  // namespace kelvane

namespace kelvane {
namespace {

// The routes that store or hand on a model's values, over the table of bad replies in every
// language documents come in: a summary that is one fails, a field of a caller's extraction
// that is one becomes null and leaves the reply's other fields; a value the text holds is kept
// whatever it looks like.
TEST_F(JudgedAnswersTest, ABadReplyIsNoSummaryNorFieldAndWhatTheTextHoldsIsKept) {
    const std::string letter =
        "Berg GmbH, Hauptstrasse 5, Berlin. Invoice 4711 for the repair of the heating, total "
        "120.00 EUR, due 2024-03-05. Kind regards, Berg GmbH accounts.";
    const std::string prompt = "Vendor and amount of {{DOKUMENTTEXT}} as JSON.";
    std::size_t summaryOut = 0, fieldOut = 0, neighbours = 0, summaryKept = 0, fieldKept = 0;
    for (const auto& bad : badReplies()) {
        replyPlain(bad.text);
        const auto summary = request("POST", "/summarize", J{{"text", letter}}.dump());
        summaryOut += summary.status == 502;
        EXPECT_EQ(summary.status, 502) << bad.language << " " << bad.kind << ": " << bad.text << " " << summary.body;
        replyPlain(J{{"vendor", bad.text}, {"amount", "120.00 EUR"}}.dump());
        const auto extracted = request("POST", "/extract", J{{"text", letter}, {"prompt", prompt}}.dump());
        const J body = J::parse(extracted.body, nullptr, false);
        const J fields = body.is_object() ? body.value("extraction", body) : J();
        ASSERT_EQ(extracted.status, 200) << bad.text << " " << extracted.body;
        fieldOut += fields.value("vendor", J()).is_null();
        neighbours += fields.value("amount", J()) == "120.00 EUR";
        EXPECT_TRUE(fields.value("vendor", J()).is_null()) << bad.language << " " << bad.kind << ": " << extracted.body;
        EXPECT_EQ(fields.value("amount", J()), "120.00 EUR") << bad.text << " " << extracted.body;
    }
    for (const auto& real : realValues()) {
        replyPlain(real.document);
        const auto summary = request("POST", "/summarize", J{{"text", real.document}}.dump());
        summaryKept += summary.status == 200;
        EXPECT_EQ(summary.status, 200) << real.value << " " << summary.body;
        replyPlain(J{{"vendor", real.value}}.dump());
        const auto extracted = request("POST", "/extract", J{{"text", real.document}, {"prompt", prompt}}.dump());
        const J body = J::parse(extracted.body, nullptr, false);
        const J fields = body.is_object() ? body.value("extraction", body) : J();
        fieldKept += fields.value("vendor", J()) == real.value;
        EXPECT_EQ(fields.value("vendor", J()), real.value) << extracted.body;
    }
    const auto n = badReplies().size();
    std::cout << "/summarize: bad kept out " << summaryOut << "/" << n << ", real kept " << summaryKept << "/"
              << realValues().size() << "\n/extract (own prompt): bad kept out " << fieldOut << "/" << n
              << ", the other field kept " << neighbours << "/" << n << ", real kept " << fieldKept << "/"
              << realValues().size() << "\n";
}

}  // namespace
}  // namespace kelvane
