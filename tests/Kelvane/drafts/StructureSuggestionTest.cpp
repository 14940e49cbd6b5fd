// The structure suggestion through the real chat front door (a scripted local model behind
// it), its request lines, and the title taken from a text.
#include "tests/Kelvane/drafts/DraftStoreFixture.h"

#include "Kelvane/models/LLMClient.h"
#include "KelvaneCore/drafts/DraftEngine.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/ModelReply.h"

namespace kelvane::testing {
namespace {

// Runs structure suggestions from DraftStore through a real LLMClient down to a local model that
// returns a preset reply and stop reason and records what it was asked. The fixture connects the
// parts in SetUp; suggest() then sets the reply, starts the operation, settles it and returns the
// Markdown or the exception the callback got. A test that needs a stop reason has to set it on the
// model before calling suggest(), which sets the reply alone. The request lines and the title from
// a text come from static functions and are tested without the fixture.
class ScriptedLocalModel final : public LocalModelClient {
public:
    CoreChatResult chatDetailed(RequestContext&, const std::optional<std::string>& system, const std::string& user,
                                const std::optional<Data>& image, const std::string&, const std::vector<Data>&,
                                const std::optional<VideoAnhang>&, const TokenCallback& onToken) override {
        // Calls may come from a worker thread. The tests read the recorded fields without this
        // lock, after settle() has finished the operation.
        std::lock_guard lock(mutex);
        // Makes a missing system message distinguishable from an empty one.
        systems.push_back(system.value_or("<none>"));
        users.push_back(user);
        // Both flags latch: once a call has carried an image or a token callback they stay true,
        // so a later plain call cannot hide it.
        sawImage = sawImage || image.has_value();
        streamed = streamed || static_cast<bool>(onToken);
        CoreChatResult result;
        result.text = reply;
        result.stopReason = stopReason;
        return result;
    }
    // Neither counter gives a figure, so the code in front has to manage without token counts
    // here.
    std::optional<int> countTokens(RequestContext&, const std::string&) override { return std::nullopt; }
    std::optional<int> countTokensIfLoaded(const std::string&) override { return std::nullopt; }

    std::mutex mutex;
    std::string reply;
    // Stays as set from one call to the next; unset, the result carries no stop reason.
    std::optional<std::string> stopReason;
    std::vector<std::string> systems;
    std::vector<std::string> users;
    bool sawImage = false;
    bool streamed = false;
};

struct StructureSuggestionTest : DraftStoreFixture {
    LogManager log{home.path() / "logs", "com.oskadel.kelvane.test.log"};
    ScriptedLocalModel model;
    UnavailableVideoFrameSampler sampler;
    // Declared last and so destroyed first, while the log, the model and the sampler it was built
    // with still exist.
    std::unique_ptr<LLMClient> client;

    void SetUp() override {
        // Has to come first: drafts and settings, used below, belong to the base fixture.
        DraftStoreFixture::SetUp();
        client = std::make_unique<LLMClient>(
            LLMClient::Services{settings, log, debugLog, model, sampler, FoundationModelsClient::shared()});
        // The chat call captures a plain pointer and does not keep the client alive, so the client
        // must outlive every suggestion started through drafts.
        LLMClient* front = client.get();
        // Passes on the context, the system message and the user text and nothing else. Image and
        // token callback are left to the defaults of chatDetailed, which is what the checks on
        // sawImage and streamed rely on.
        drafts->useChat([front](RequestContext& context, const std::optional<std::string>& system,
                                const std::string& user) { return front->chatDetailed(context, system, user); });
    }
    void TearDown() override {
        // The base tears down while the client behind the chat call is still alive; flushing
        // afterwards includes what was logged during that.
        DraftStoreFixture::TearDown();
        log.flush();
    }

    // The tests expect one of the two: the Markdown on success, the error on failure.
    struct Outcome {
        std::optional<std::string> markdown;
        std::exception_ptr error;
    };
    // The callback writes to locals of this function by reference, so the operation must have
    // ended before the return; settle() sees to that.
    Outcome suggest(const std::string& reply) {
        model.reply = reply;
        Outcome outcome;
        bool done = false;
        // With everything but the name empty, the user message comes down to the single line "Kind
        // of document: Offer".
        drafts->suggestStructure("Offer", "", std::nullopt, "", "", "",
                                 [&](std::optional<std::string> markdown, std::exception_ptr error) {
                                     outcome = {std::move(markdown), error};
                                     done = true;
                                 });
        settle();
        // Without this check a callback that never came would look like an outcome with neither
        // Markdown nor error.
        EXPECT_TRUE(done);
        return outcome;
    }
};

TEST(StructureRequest, SystemMessageVerbatimAndUserLinesOnlyForWhatIsGiven) {
    const auto plain = DraftStore::structureRequest("Name", "", std::nullopt, "", "", "");
    // Compared word for word, because the model's reply is used as Markdown and its form rests on
    // this instruction. The double braces are literal text for the model.
    EXPECT_EQ(plain.system,
              "You describe how a document of a given kind is structured. Reply ONLY with Markdown: one \"## "
              "heading\" per section, in the usual order, and below each heading a single short line saying what "
              "belongs there. Where a value differs from document to document, write it as a placeholder in double "
              "braces \u2013 {{Customer}}, {{Date}}, {{Amount}} \u2013 right inside that line. No introduction, no "
              "closing remark.");

    struct Case {
        std::string kind;
        std::optional<DraftTone> tone;
        std::string purpose, audience, extent;
        std::string user;
    };
    // A value of nothing but white space counts as not given and adds no line, nor brackets after
    // the name. The kind is inserted as typed, so " Offer " gives "( Offer )", while the purpose
    // is trimmed. The lines keep a fixed order: kind, tone, purpose, audience, extent.
    for (const Case& c : {
             Case{"", std::nullopt, "", "", "", "Kind of document: Name"},
             Case{"  ", std::nullopt, " \n", "\t", "\n\n", "Kind of document: Name"},
             Case{"Offer", std::nullopt, "", "", "", "Kind of document: Name (Offer)"},
             Case{" Offer ", std::nullopt, "", "", "", "Kind of document: Name ( Offer )"},
             Case{"", DraftTone::bestimmt, "", "", "", "Kind of document: Name\nTone: Firm"},
             Case{"Letter", DraftTone::freundlich, "  win back a customer\n", "the customer", "one page",
                  "Kind of document: Name (Letter)\nTone: Friendly\nPurpose and context: win back a customer\nWho "
                  "reads it: the customer\nExtent: one page"},
         }) {
        EXPECT_EQ(DraftStore::structureRequest("Name", c.kind, c.tone, c.purpose, c.audience, c.extent).user, c.user)
            << "kind '" << c.kind << "'";
    }
}

TEST_F(StructureSuggestionTest, OneCallWithoutImageOrStreamingAndTheReplyTrimmed) {
    // Blank lines around the reply go, the line break inside it stays.
    const auto outcome = suggest("\n  ## Parties\nWho signs {{Customer}}\n\n");
    ASSERT_FALSE(outcome.error);
    EXPECT_EQ(outcome.markdown, "## Parties\nWho signs {{Customer}}");
    // Stops the test before the index access below; systems grows together with users, so its
    // first entry exists too.
    ASSERT_EQ(model.users.size(), 1u);
    EXPECT_EQ(model.users[0], "Kind of document: Offer");
    // Built here with another name, "x", which shows that the system message does not depend on
    // the document.
    EXPECT_EQ(model.systems[0], DraftStore::structureRequest("x", "", std::nullopt, "", "", "").system);
    EXPECT_FALSE(model.sawImage);
    EXPECT_FALSE(model.streamed);
}

TEST_F(StructureSuggestionTest, ABlankReplyIsTheEmptyAnswerAfterTheResponseEntry) {
    const auto outcome = suggest("  \n \n  ");
    EXPECT_FALSE(outcome.markdown);
    // Must hold before the rethrow, since rethrowing a null exception pointer is undefined
    // behaviour.
    ASSERT_TRUE(outcome.error);
    try {
        // An exception pointer can be inspected only by throwing it again. An exception of another
        // type passes the catch below and fails the test.
        std::rethrow_exception(outcome.error);
    } catch (const DraftEngine::DraftError& error) {
        EXPECT_EQ(error.kind(), DraftEngine::DraftError::Case::emptyAnswer);
        EXPECT_STREQ(error.what(), "The model returned nothing.");
    }
    // The raw reply is logged before it is judged, so even a blank one leaves its entry.
    EXPECT_NE(debugText().find("===== RESPONSE ====="), std::string::npos);
    EXPECT_EQ(model.users.size(), 1u) << "no retry";
}

TEST_F(StructureSuggestionTest, AReplyThatIsNoStructureIsNotProposed) {
    // Text and stop reason can each reject a reply alone. The refusal and "N/A" end with a normal
    // "stop" and are recognised by their text; "## Parties" would pass as a structure and is
    // rejected for "content_filter", with the same error as a refusal.
    const struct {
        const char* name;
        std::string reply;
        std::optional<std::string> stopReason;
        std::string error;
    } cases[] = {
        {"a refusal", "I'm sorry, but I can't help with that.", "stop", ModelReplyError::refusal().what()},
        {"cut at its length", "## Parties\nWho signs", "length", ModelReplyError::cutOff().what()},
        {"in a loop", "## Parties\n## Parties\n## Parties", std::string(ModelReply::repetitionLoop),
         ModelReplyError::repeating().what()},
        {"filtered", "## Parties", "content_filter", ModelReplyError::refusal().what()},
        {"a placeholder", "N/A", "stop", ModelReplyError::noValue().what()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set for each row, because the model keeps the stop reason of the row before.
        model.stopReason = c.stopReason;
        const auto outcome = suggest(c.reply);
        EXPECT_FALSE(outcome.markdown);
        ASSERT_TRUE(outcome.error);
        try {
            std::rethrow_exception(outcome.error);
        } catch (const std::exception& error) {
            // Compares the message, the part a user gets to read, and not the type of the
            // exception.
            EXPECT_EQ(std::string(error.what()), c.error);
        }
    }
    // The model's reasoning is no part of the structure.
    model.stopReason = "stop";
    // The reasoning block goes together with the line break after it, so the result starts at the
    // first heading.
    EXPECT_EQ(suggest("<think>Offers have parties.</think>\n## Parties\nWho signs").markdown, "## Parties\nWho signs");
}

TEST_F(StructureSuggestionTest, WithoutAChatCallTheSuggestionFails) {
    // A second store on the same database, because the fixture's own drafts already got a chat
    // call in SetUp.
    DraftStore bare(store);
    std::exception_ptr error;
    bare.suggestStructure("Offer", "", std::nullopt, "", "", "",
                          [&](std::optional<std::string>, std::exception_ptr e) { error = e; });
    while (bare.runningTasks() > 0) MainExecutor::shared().drain();
    // The loop ends as soon as no task is counted as running; this last drain delivers a callback
    // that was posted just before that.
    MainExecutor::shared().drain();
    EXPECT_TRUE(error);
}

TEST(NameFromText, FirstLineWithTextWithoutLeadingMarksAtMostSixtyCharacters) {
    const std::string fifty9(59, 'a');
    // Three emoji joined by two zero-width joiners: 18 bytes and five code points, yet one
    // character on screen.
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
    struct Case {
        std::string text;
        std::optional<std::string> title;
    };
    // Lines that hold nothing but "#" and blanks are skipped, and without another line there is no
    // title. Just "#" counts as a leading mark: "- item" and "**bold**" keep theirs, and so does a
    // "#" at the end. The emoji family is character 60 and is kept whole; the "c" after it is cut,
    // and the ellipsis comes on top of the sixty.
    for (const Case& c : {
             Case{"## Word", "Word"},
             Case{"\n###\nHello", "Hello"},
             Case{" \t#\t Title # \nnext", "Title #"},
             Case{"#**bold** text", "**bold** text"},
             Case{"- item", "- item"},
             Case{fifty9 + "b", fifty9 + "b"},
             Case{fifty9 + family + "c", fifty9 + family + "\u2026"},
             Case{"", std::nullopt},
             Case{"#\n\n# #", std::nullopt},
             Case{"  \n\t\n", std::nullopt},
         }) {
        EXPECT_EQ(DraftStore::nameAusText(c.text), c.title) << c.text;
    }
}

}  // namespace
}  // namespace kelvane::testing
