// Translation and form read-out in a chat: the request and answer messages, renaming a
// new session, progress lines, unread marks, failures and the stop.
#include "tests/Kelvane/chat/ChatFixture.h"

#include "Kelvane/localmodels/MLXClientError.h"
#include "KelvaneCore/extraction/Uebersetzung.h"
#include "platform/image/ImageBands.h"
#include "tests/platform/image/fixtures/ImageFixtures.h"

namespace kelvane::testing {
namespace {

using Change = CloudSyncService::PendingChange;

// Each model call is recorded as its system prompt and text, and the reply carries the number of
// the call. A joined translation therefore shows how many sections were sent and in which order
// they were put together.
struct ChatTranslation : ChatFixture {
    std::mutex hookMutex;
    std::vector<std::pair<std::string, std::string>> calls;  // (system, text)

    void installModel() {
        CoreServices::chatHandler = [this](const std::optional<std::string>& system, const std::string& user,
                                           const std::optional<Data>&, const std::string&, const TokenCallback&) {
            // The lock covers both the append and the count, so the first call answers
            // "Translation 1." and the second "Translation 2.".
            std::lock_guard lock(hookMutex);
            calls.emplace_back(system.value_or(""), user);
            return "Translation " + std::to_string(calls.size()) + ".";
        };
    }
};

TEST_F(ChatTranslation, ShortTextInANewSession) {
    installModel();
    const std::string id = session(storeA, false);
    std::vector<Change> reports;
    sync.onQueued = [&](const Change& change) { reports.push_back(change); };
    // The first argument is what gets translated, the last is the command as typed. The model
    // receives the trimmed text, while the chat stores the command as the user's message and takes
    // the title from it.
    chat->uebersetze("  Guten Morgen  ", std::string("de"), id, "/translate de Guten Morgen");
    EXPECT_TRUE(chat->isAnswering());
    settle();

    ASSERT_EQ(calls.size(), 1u);
    // The code "de" reaches the prompt as the language name "German".
    EXPECT_EQ(calls[0].first, Uebersetzung::systemPrompt("German"));
    EXPECT_EQ(calls[0].second, "Guten Morgen");
    const auto list = store.listMessages(id);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].role, ChatRole::user);
    EXPECT_EQ(list[0].text, "/translate de Guten Morgen");
    EXPECT_EQ(list[1].role, ChatRole::assistant);
    EXPECT_EQ(list[1].text, "Translation 1.");
    EXPECT_FALSE(list[1].kind.has_value());
    EXPECT_FALSE(list[1].sourcesJSON.has_value());
    EXPECT_FALSE(list[1].traceJSON.has_value());
    EXPECT_EQ(title(id), "/translate de Guten Morgen");
    // The request comes first and the renamed session last. The translation in list[1] is stored
    // but not among the reports.
    EXPECT_EQ(reports, (std::vector<Change>{{Change::Kind::chatMessage, storeA, list[0].id, false},
                                            {Change::Kind::chatSession, storeA, id, false}}));
    // A text that fits into one section writes no progress line.
    EXPECT_TRUE(logLines(LogLevel::info).empty());
    // The session was opened off screen, so the finished translation leaves an unread mark.
    EXPECT_TRUE(chat->unreadSessionIds().count(id));
    EXPECT_FALSE(chat->isAnswering());
    EXPECT_FALSE(chat->streamingText().has_value());
}

TEST_F(ChatTranslation, LongTextGoesSectionBySectionWithProgressLines) {
    installModel();
    const std::string id = session();
    // An earlier message, loaded before the call, makes this a session that is not new. That is
    // why the title is expected to stay.
    stored(id, ChatRole::user, "Earlier");
    chat->reloadCurrentMessages();
    settle();
    // Two paragraphs of 2000 characters and the blank line make 4002 characters. They go out as
    // two calls, and the answers are joined with a blank line again.
    const std::string paragraph(2000, 'a');
    chat->uebersetze(paragraph + "\n\n" + paragraph, std::nullopt, id, "/translate");
    settle();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(store.listMessages(id).back().text, "Translation 1.\n\nTranslation 2.");
    EXPECT_EQ(logLines(LogLevel::info), (std::vector<std::string>{"Translating section 1 of 2 \xE2\x80\xA6",
                                                                  "Translating section 2 of 2 \xE2\x80\xA6"}));
    EXPECT_EQ(title(id), "New Chat");               // messages were loaded: no rename
    EXPECT_TRUE(chat->unreadSessionIds().empty());  // on screen
}

TEST_F(ChatTranslation, BlankTextDoesNothing) {
    installModel();
    const std::string id = session();
    // Blank text and an unknown session are both turned away before a run begins, which is why
    // isAnswering() is asked before settle().
    chat->uebersetze(" \n\t", std::string("en"), id, "/translate en");
    chat->uebersetze("Hallo", std::string("en"), "no-such-session", "/translate en Hallo");
    EXPECT_FALSE(chat->isAnswering());
    settle();
    EXPECT_TRUE(store.listMessages(id).empty());
    EXPECT_TRUE(calls.empty());
}

TEST_F(ChatTranslation, FailureIsPostedAndLogged) {
    const std::string id = session();
    // No model handler is installed, so the run starts and fails when it asks for the model.
    chat->uebersetze("Hallo", std::string("en"), id, "/translate en Hallo");
    settle();
    const std::string sentence = CoreServiceError::notConfigured("LLM").what();
    EXPECT_EQ(store.listMessages(id).back().text, "\xE2\x9D\x8C " + sentence);
    EXPECT_EQ(logLines(LogLevel::error), std::vector<std::string>{"Translation failed: " + sentence});
    // The session is still reported after a failure, and nothing is queued behind it.
    EXPECT_EQ(sync.pending().back(), (Change{Change::Kind::chatSession, storeA, id, false}));
    EXPECT_FALSE(chat->isAnswering());
}

TEST_F(ChatTranslation, StopReachesTheModelCall) {
    std::atomic<bool> entered{false};
    CoreServices::chatHandler = [&](const std::optional<std::string>&, const std::string&, const std::optional<Data>&,
                                    const std::string&, const TokenCallback&) -> std::string {
        waitForBoundStop(entered);
        // A different error type than in the compaction test: whatever the model call throws after
        // the stop, its own sentence is posted behind the cross mark.
        throw MLXClientError::abgebrochen();
    };
    const std::string id = session();
    chat->uebersetze("Hallo", std::string("en"), id, "/translate en Hallo");
    drainUntil([&] { return entered.load() || !chat->isAnswering(); });
    ASSERT_TRUE(entered.load()) << store.listMessages(id).back().text;
    chat->stopAnswer();
    settle();
    EXPECT_EQ(store.listMessages(id).back().text, std::string("\xE2\x9D\x8C ") + MLXClientError::abgebrochen().what());
    EXPECT_FALSE(chat->isAnswering());
}

// The reader records its arguments before it produces a result, so a test can compare what was
// handed to the reader with what was stored in the chat, even when the reader throws.
struct ChatReadout : ChatFixture {
    std::mutex readerMutex;
    struct Call {
        Data bild;
        std::string mimeType;
        std::optional<std::string> dokumenttyp;
    };
    std::vector<Call> calls;

    // The result function is copied into the reader, so it outlives this call. What it captures by
    // reference still has to live until the run has settled.
    void installReader(std::function<kelvane::ChatFormReadout(const Call&)> result) {
        chat->useFormReader([this, result](const Data& bild, const std::string& mimeType,
                                           const std::optional<std::string>& dokumenttyp) {
            Call call{bild, mimeType, dokumenttyp};
            {
                // The lock ends before result() is called. The stop test blocks inside result(),
                // and holding the mutex there would shut out everyone else who needs the list.
                std::lock_guard lock(readerMutex);
                calls.push_back(call);
            }
            return result(call);
        });
    }
};

TEST_F(ChatReadout, StoresTheSmallPhotoAndReadsTheFullImage) {
    installReader([](const Call& call) {
        return kelvane::ChatFormReadout{call.dokumenttyp, "Read as **" + call.dokumenttyp.value_or("?") + "**."};
    });
    const Data photo = jpegImage(2400, 1800);
    const std::string id = session(storeA, false);
    chat->extrahiere(photo, id, std::string("Invoice"), "/extract Invoice");
    settle();

    ASSERT_EQ(calls.size(), 1u);
    // The reader gets the original bytes, so small print is not lost to the scaling done for
    // storage.
    EXPECT_EQ(calls[0].bild, photo);
    EXPECT_EQ(calls[0].mimeType, "image/jpeg");
    EXPECT_EQ(calls[0].dokumenttyp, "Invoice");
    const auto list = store.listMessages(id);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].text, "/extract Invoice");
    ASSERT_TRUE(list[0].imageData.has_value());
    // The longer side is brought down to 1280 and the other follows: 1800 * 1280 / 2400 = 960.
    EXPECT_EQ(platform::ImageBands::size(*list[0].imageData), (platform::ImageBands::Size{1280, 960}));
    EXPECT_EQ(list[1].text, "Read as **Invoice**.");
    EXPECT_FALSE(list[1].imageData.has_value());
    EXPECT_EQ(title(id), "/extract Invoice");
    EXPECT_TRUE(chat->unreadSessionIds().count(id));
}

TEST_F(ChatReadout, BytesThatCannotBeScaledAreStoredAsTheyCame) {
    installReader([](const Call&) { return kelvane::ChatFormReadout{std::nullopt, "No type matched."}; });
    // Four bytes that are no image: scaling fails, yet the request is stored with them and the
    // reader still runs.
    const Data bytes{0x00, 0x01, 0x02, 0x03};
    const std::string id = session();
    chat->extrahiere(bytes, id, std::nullopt, "/extract");
    settle();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].bild, bytes);
    EXPECT_FALSE(calls[0].dokumenttyp.has_value());
    EXPECT_EQ(store.listMessages(id).front().imageData, bytes);
    EXPECT_EQ(store.listMessages(id).back().text, "No type matched.");
}

TEST_F(ChatReadout, FailuresArePostedAndLogged) {
    struct Case {
        const char* name;
        bool installed;
        std::string sentence;
    };
    const Case cases[] = {
        {"the read-out finds nothing", true, "Neither text nor image contained anything readable."},
        {"no read-out installed", false, "Reading forms is not available in this version."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case compares the whole list of error lines, so lines from the case before must go.
        log.clear();
        // The reader stays installed between cases. Without this reset the second case would run
        // with the reader of the first.
        chat->useFormReader(nullptr);
        // The reader throws through a reference to the current case, which holds because settle()
        // ends the run within the same iteration.
        if (c.installed) installReader([&](const Call&) -> kelvane::ChatFormReadout { throw Error(c.sentence); });
        const std::string id = session(storeA, false);
        chat->extrahiere(Data{1}, id, std::nullopt, "/extract");
        settle();
        EXPECT_EQ(store.listMessages(id).back().text, "\xE2\x9D\x8C " + c.sentence);
        EXPECT_EQ(logLines(LogLevel::error), std::vector<std::string>{"Reading the form failed: " + c.sentence});
        EXPECT_TRUE(chat->unreadSessionIds().count(id));
        EXPECT_FALSE(chat->isAnswering());
    }
}

TEST_F(ChatReadout, StopReachesTheReadOut) {
    std::atomic<bool> entered{false};
    installReader([&](const Call&) -> kelvane::ChatFormReadout {
        waitForBoundStop(entered);
        throw CancellationError();
    });
    const std::string id = session();
    chat->extrahiere(Data{1}, id, std::nullopt, "/extract");
    // The wait also ends when the run is over without having entered the reader, so a failure
    // shows up in the assertion and not as a hang.
    drainUntil([&] { return entered.load() || !chat->isAnswering(); });
    ASSERT_TRUE(entered.load()) << store.listMessages(id).back().text;
    chat->stopAnswer();
    settle();
    EXPECT_EQ(store.listMessages(id).back().text, std::string("\xE2\x9D\x8C ") + CancellationError().what());
    EXPECT_FALSE(chat->isAnswering());
}

}  // namespace
}  // namespace kelvane::testing
