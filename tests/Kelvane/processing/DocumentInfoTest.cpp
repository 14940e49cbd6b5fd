/*
 * Asks the fixture's chat server for the date, type and details of a document text and checks both
 * directions: the prompt and schema that go out, and what is taken from the reply. A reply has to
 * be set before the call; the messages sent are read back from the server afterwards. A usable
 * reply becomes an LLMDocumentInfo, any other ends in LLMError when it is no JSON object or in
 * ModelReplyError when it names nothing. Later tests follow the tokens counted for a caller and
 * carry the parts on into a file name.
 */
#include "Kelvane/processing/ModelCalls.h"

#include "Kelvane/processing/LooseFileProcessor.h"

#include "KelvaneCore/services/LLMError.h"
#include "KelvaneCore/services/ModelReply.h"
#include "content/defaults/AppLanguage.h"
#include "content/defaults/LocalizedContent.h"
#include "tests/Kelvane/processing/ProcessingFixture.h"
#include "tests/support/ReplyTable.h"
#include "Kelvane/processing/FileNames.h"

#include <iostream>

namespace kelvane {
namespace {

using std::nullopt;
using std::string;
using testing::FakeChatServer;

class DocumentInfoTest : public testing::ProcessingFixture {
protected:
    // Each call has its own RequestContext; the token test makes its contexts itself because it
    // looks into them afterwards.
    LLMDocumentInfo ask(const string& text) {
        RequestContext context;
        return ModelCalls::requestDocumentInfo(modelServices(), context, text);
    }
    // Logged only when text was cut, so counting this line tells a text of exactly the limit from
    // one above it.
    const string truncated = "Text truncated to 6000 characters for the LLM request.";
};

TEST_F(DocumentInfoTest, CapsTheTextAtSixThousandCharacters) {
    server.setReply(answer(R"({"date":"2024-01-02","type":"Invoice","details":"A"})"));
    // The brackets mark where the inserted text begins and ends, so a lost or added character at
    // either end shows.
    settings.set(SettingsKeys::pdfPromptTemplate, string("<{{DOKUMENTTEXT}}>"));
    // "é" as a letter and a combining accent: one character, three bytes.
    string exact;
    // 6000 characters here are 12000 code points and 18000 bytes. A limit counted in either of
    // those would cut this text, which has to go through whole.
    for (int i = 0; i < 6000; ++i) exact += "e\xcc\x81";
    ask(exact);
    EXPECT_EQ(lastUserText(), "<" + exact + ">");
    EXPECT_EQ(countLogged(truncated), 0);

    // One character over: the X is dropped, the 6000 before it stay, and the cut is logged once.
    ask(exact + "X");
    EXPECT_EQ(lastUserText(), "<" + exact + ">");
    EXPECT_EQ(countLogged(truncated), 1);
}

TEST_F(DocumentInfoTest, BuildsThePromptFromTheTemplate) {
    const auto table = LocalizedContent::table(AppLanguage::current());
    server.setReply(answer(R"({"type":"Letter"})"));
    const struct {
        const char* name;
        std::optional<string> stored;
        string expected;
    } cases[] = {
        {"placeholder twice", "A {{DOKUMENTTEXT}} B {{DOKUMENTTEXT}}", "A the text B the text"},
        {"no placeholder", "Name it.", "Name it.\n\n" + table.documentTextFallbackLabel + "\nthe text"},
        {"empty template", "", "\n\n" + table.documentTextFallbackLabel + "\nthe text"},
        {"nothing stored", nullopt, ""},
    };
    // Every placeholder is filled, not just the first. A template without one still gets the
    // document, below a label after an empty line. An empty template counts as stored and is used
    // as it is; only a missing setting leads to the language's own prompt.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stored)
            settings.set(SettingsKeys::pdfPromptTemplate, *c.stored);
        else
            settings.remove(SettingsKeys::pdfPromptTemplate);
        // The setting outlives a case, which is why the case with nothing stored removes it;
        // otherwise it would run with the template of the case before.
        EXPECT_EQ(ask("the text").type, "Letter");
        if (c.stored) {
            EXPECT_EQ(lastUserText(), c.expected);
        } else {
            // The language's own prompt, with the text where its placeholder stood.
            const string user = lastUserText();
            EXPECT_EQ(user.find("{{DOKUMENTTEXT}}"), string::npos);
            EXPECT_NE(user.find("the text"), string::npos);
            // The start is enough to tell whose prompt it is; the whole cannot be compared, as the
            // placeholder in it has been replaced.
            EXPECT_EQ(user.substr(0, 20), table.mainPrompt.substr(0, 20));
        }
        const auto messages = lastMessages();
        // Fatal, since the next lines index into the list.
        ASSERT_GE(messages.size(), 2u);
        EXPECT_EQ(messages[0]["role"], "system");
        EXPECT_EQ(messages[0]["content"], table.analysisSystemMessage);
    }
}

TEST_F(DocumentInfoTest, DecodesTheReplyStrictly) {
    // Strict about the shape, lenient about the parts: the reply must hold an object, but a
    // missing key, null or a value of the wrong type empties only its own part. A reply cut off
    // inside a string keeps what had arrived, here "Invoi".
    const struct {
        const char* name;
        string reply;
        std::optional<LLMDocumentInfo> expected;  // none: invalidJSON
    } cases[] = {
        {"prose around the object", "Here you go:\n{\"date\":\"2024-05\",\"type\":\"Quote\",\"details\":\"Roof\"}\nBye",
         LLMDocumentInfo::judged("2024-05", "Quote", "Roof", ReplyGround::none())},
        {"null date, no details", R"({"date":null,"type":"Letter"})",
         LLMDocumentInfo::judged(nullopt, "Letter", nullopt, ReplyGround::none())},
        {"other keys ignored", R"({"type":"Letter","confidence":0.9})",
         LLMDocumentInfo::judged(nullopt, "Letter", nullopt, ReplyGround::none())},
        {"cut off inside type", R"({"date":"2024-01-02","type":"Invoi)",
         LLMDocumentInfo::judged("2024-01-02", "Invoi", nullopt, ReplyGround::none())},
        // A value of another type is none for its own key only.
        {"a number as date", R"({"date":5,"type":"Invoice"})",
         LLMDocumentInfo::judged(nullopt, "Invoice", nullopt, ReplyGround::none())},
        {"an array as details", R"({"date":"2024-05","type":"Invoice","details":["a"]})",
         LLMDocumentInfo::judged("2024-05", "Invoice", nullopt, ReplyGround::none())},
        {"no object at all", string(300, 'z'), nullopt},
        {"an array", R"(["Invoice"])", nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.setReply(answer(c.reply));
        try {
            const LLMDocumentInfo info = ask("text");
            // Ends the test when a reply that should fail was decoded, before the empty optional
            // is read on the next line.
            ASSERT_TRUE(c.expected) << "decoded";
            EXPECT_EQ(info, *c.expected);
        } catch (const LLMError& error) {
            ASSERT_FALSE(c.expected) << error.what();
            EXPECT_EQ(error.kind(), LLMError::Case::invalidJSON);
            // The description shows at most 200 characters of the whole reply.
            EXPECT_EQ(string(error.what()), "The LLM response could not be read as JSON: " + c.reply.substr(0, 200));
        }
    }
}

// JSON of another shape is read: the error says which keys it lacked, not that it was no JSON
// or held only blanks.
TEST_F(DocumentInfoTest, JSONOfAnotherShapeSaysWhichKeysItLacked) {
    const string lacked =
        "The model's reply lacked the keys \u201Cdate\u201D, \u201Ctype\u201D and \u201Cdetails\u201D that "
        "were asked for, so it was not used.";
    // Three ways to hold JSON without the wanted keys: an object with other keys, one after some
    // prose, and an empty one. None is a syntax error, so none may end in invalidJSON.
    for (const string& reply : {string(R"({"summary":"A lease of the mill.","documentType":"Lease"})"),
                                string(R"(Sure: {"filename":"Lease_Mill"})"), string("{}")}) {
        SCOPED_TRACE(reply);
        server.setReply(answer(reply));
        try {
            ask("text");
            FAIL() << "decoded";
        } catch (const ModelReplyError& error) {
            EXPECT_EQ(error.kind(), ModelReplyError::Case::lacksKeys);
            EXPECT_EQ(string(error.what()), lacked);
        }
    }
}

TEST_F(DocumentInfoTest, AsksForANameShapeWithNoneForEachPart) {
    // Gives a null value when the request carried no response_format, so is_null() tells whether
    // the shape was sent. The index counts all requests of this test, and at() throws if there was
    // no such request.
    const auto shapeOf = [&](std::size_t index) {
        const auto body = nlohmann::json::parse(server.requests().at(index).body);
        return body.contains("response_format") ? body["response_format"] : nlohmann::json();
    };
    // "none" for a part is no value of it; the parts given stay.
    server.setReply(answer(R"({"date": null, "type": "Invoice", "details": null})"));
    EXPECT_EQ(ask("Invoice 17 of Velmar"), LLMDocumentInfo::judged(nullopt, "Invoice", nullopt, ReplyGround::none()));
    const auto shape = shapeOf(0);
    EXPECT_EQ(shape["type"], "json_schema");
    // Strict mode goes with all three keys being required, so the model cannot leave one out. That
    // is why each also allows null, the way to say that the document has no such part.
    EXPECT_EQ(shape["json_schema"]["strict"], true);
    const auto& schema = shape["json_schema"]["schema"];
    EXPECT_EQ(schema["required"], nlohmann::json::parse(R"(["date", "type", "details"])"));
    for (const char* key : {"date", "type", "details"})
        EXPECT_EQ(schema["properties"][key]["type"], nlohmann::json::parse(R"(["string", "null"])")) << key;

    // Every part "none" names nothing: the file keeps its own name.
    server.setReply(answer(R"({"date": null, "type": null, "details": null})"));
    // One part is enough for a name, as the first reply showed; with all three null there is
    // nothing to build one from, and the call throws.
    EXPECT_THROW(ask("Invoice 17 of Velmar"), ModelReplyError);

    // A server that refuses the shape is asked once more without it, and the name still comes.
    server.queueReplies({FakeChatServer::json(400, R"({"error": "unknown field: response_format"})")});
    // The queued 400 answers the first request and this reply the repeated one, so the caller only
    // sees the name.
    server.setReply(answer(R"({"date": "2024-03-01", "type": "Invoice", "details": "Velmar"})"));
    EXPECT_EQ(ask("Invoice 17 of Velmar"),
              LLMDocumentInfo::judged("2024-03-01", "Invoice", "Velmar", ReplyGround::none()));
    // One request for the first reply, one for the empty parts, then the refused one and its
    // repeat. Index 2 still has the shape, index 3 has not.
    ASSERT_EQ(server.requests().size(), 4u);
    EXPECT_FALSE(shapeOf(2).is_null());
    EXPECT_TRUE(shapeOf(3).is_null());
}

TEST_F(DocumentInfoTest, TokensGoOnlyToTheCallersCounter) {
    // Each reply reports 120 and 8 tokens, so two calls with the same context add up to 240 and
    // 16, and the flag records that counts were reported.
    server.setReply(answer(R"({"type":"Invoice"})", 120, 8));
    RequestContext counted;
    ModelCalls::requestDocumentInfo(modelServices(), counted, "text");
    ModelCalls::requestDocumentInfo(modelServices(), counted, "text");
    EXPECT_EQ(LLMClient::TokenZaehler::stand(counted), (LLMClient::TokenZaehler::Stand{240, 16, true}));

    RequestContext unbound;
    // Without a counter the call works as usual, and its tokens go nowhere; above all they are not
    // added to the context used before.
    unbound.tokens = nullptr;
    EXPECT_EQ(ModelCalls::requestDocumentInfo(modelServices(), unbound, "text").type, "Invoice");
    EXPECT_EQ(LLMClient::TokenZaehler::stand(counted), (LLMClient::TokenZaehler::Stand{240, 16, true}));

    // A reply without counts leaves the counter unmarked; a failing call counts nothing.
    server.setReply(answer(R"({"type":"Invoice"})"));
    RequestContext quiet;
    ModelCalls::requestDocumentInfo(modelServices(), quiet, "text");
    // Equal to a fresh Stand, flag included, so a reply without counts can be told from one that
    // reported some.
    EXPECT_EQ(LLMClient::TokenZaehler::stand(quiet), LLMClient::TokenZaehler::Stand{});
    server.setReply(FakeChatServer::json(500, R"({"error":"down"})"));
    EXPECT_ANY_THROW(ModelCalls::requestDocumentInfo(modelServices(), quiet, "text"));
    EXPECT_EQ(LLMClient::TokenZaehler::stand(quiet), LLMClient::TokenZaehler::Stand{});
}

TEST_F(DocumentInfoTest, TheInstalledProcessorNamesDocumentsWithTheModel) {
    // Holds the processor for the whole test; the reference below is only valid as long as this
    // lives.
    auto shared = makeProcessor();
    LooseFileProcessor& processor = *shared;
    settings.set(SettingsKeys::pdfPromptTemplate, string("[{{DOKUMENTTEXT}}]"));
    server.setReply(answer(R"({"date":"2024-03-07","type":"Invoice","details":"Hardware: Store"})"));
    RequestContext context;
    // A colon cannot stand in the file name and becomes a hyphen, so "Hardware: Store" is written
    // "Hardware- Store".
    EXPECT_EQ(processor.suggestFilename(context, "Invoice of the store", "pdf"),
              "2024-03-07 - Invoice - Hardware- Store.pdf");
    EXPECT_EQ(lastUserText(), "[Invoice of the store]");
    EXPECT_EQ(processor.requestDocumentInfo(context, "x").type, "Invoice");
    // With no part at all the name falls back to "Document". This is the one name built here
    // without a date, hence the single log line below.
    EXPECT_EQ(processor.buildFilename({nullopt, nullopt, nullopt}, "txt"), "Document.txt");
    EXPECT_EQ(countLogged("No document date recognized – filename created without a date."), 1);
}

}  // namespace
}  // namespace kelvane

namespace kelvane {
namespace {

// Naming over the table of bad replies in every language documents come in: a refusal, a hedge,
// a placeholder as the details never becomes a part of the name, and the other parts stay; a
// plain reply that is one fails the naming; a name the document holds is kept whatever it
// looks like.
TEST_F(DocumentInfoTest, ABadPartIsNoNameAndWhatTheDocumentHoldsIsOne) {
    using testing::badReplies;
    using testing::realValues;
    // The bad values are judged against this one text, while each real value further down brings a
    // document of its own. The document matters: what it holds is kept as a name.
    const string document = "Invoice 4711 from Berg GmbH, Hauptstrasse 5, Berlin. Total 120.00 EUR, due 2024-03-05.";
    std::size_t plainOut = 0, partOut = 0, kept = 0;
    for (const auto& bad : badReplies()) {
        // First the bad text is the whole reply, which has to throw. The handler takes any
        // standard exception, as the kind of error is not the point here, and the failure is
        // non-fatal so that the remaining entries still run.
        server.setReply(answer(bad.text));
        try {
            ask(document);
            ADD_FAILURE() << "named from " << bad.text;
        } catch (const std::exception&) {
            ++plainOut;
        }
        // Then the same text comes as the details of a proper reply. Only that part may go;
        // dropping the date and type with it would lose a usable name.
        server.setReply(
            answer(nlohmann::json{{"date", "2024-03-05"}, {"type", "Invoice"}, {"details", bad.text}}.dump()));
        const auto info = ask(document);
        const bool out = !info.details && info.type == "Invoice" && info.date == "2024-03-05";
        // A bool adds 0 or 1, so this counts the entries where just the details were removed.
        partOut += out;
        EXPECT_TRUE(out) << bad.language << " " << bad.kind << ": " << bad.text << " -> "
                         << JudgedValue::textOr(info.details, "none");
    }
    for (const auto& real : realValues()) {
        server.setReply(answer(nlohmann::json{{"type", "Invoice"}, {"details", real.value}}.dump()));
        const auto info = ask(real.document);
        // An empty optional never equals a string, so a dropped value is not counted as kept.
        kept += info.details == real.value;
        EXPECT_EQ(JudgedValue::textOr(info.details, "none"), real.value) << real.language;
        // The name on disk holds it (a slash is no character of a file name).
        if (real.value.find('/') == string::npos) {
            EXPECT_NE(FileNames::buildFilename(info, "pdf", nullptr).find(real.value), string::npos)
                << FileNames::buildFilename(info, "pdf", nullptr);
        }
    }
    // Printed whether or not checks failed, so a run shows how many entries of each table held.
    std::cout << "naming: plain bad kept out " << plainOut << "/" << badReplies().size() << ", as details " << partOut
              << "/" << badReplies().size() << ", real kept " << kept << "/" << realValues().size() << "\n";
}

}  // namespace
}  // namespace kelvane
