// Reading a photographed form: the type text (typed, asked of the model or none), the
// document type it matches, the extraction, and the chat's "/extract" through the reader.
#include "Kelvane/knowledge/Formularauslesung.h"
#include "tests/support/StoredNames.h"
#include "Kelvane/localmodels/MLXClientError.h"
#include "Kelvane/processing/FileProcessor.h"
#include "content/defaults/TagRulesStore.h"
#include "tests/Kelvane/knowledge/ManagerFixture.h"

#include <atomic>
#include <condition_variable>

namespace kelvane::testing {
namespace {

using nlohmann::json;

//! Answers every document-information request with `type` (or throws `fehler`).
struct FakeFileProcessor final : FileProcessor {
    // Guards the push to `gefragt`. `type`, `fehler` and `vorher` are read without it, so a test
    // has to set them before a request starts.
    std::mutex mutex;
    std::vector<std::string> gefragt;
    std::optional<std::string> type;
    // Takes precedence over `type`: when both are set, the request throws.
    std::optional<std::string> fehler;
    //! Called with the context the request came with, before answering.
    std::function<void(RequestContext&)> vorher;

    void enqueue(const std::vector<std::filesystem::path>&) override {}
    std::string suggestFilename(RequestContext&, const std::string&, const std::string&) override { return {}; }
    std::string buildFilename(const LLMDocumentInfo&, const std::string&) const override { return {}; }
    LLMDocumentInfo requestDocumentInfo(RequestContext& context, const std::string& text) override {
        {
            // The lock ends with this block, before `vorher` runs, because `vorher` may wait for a
            // long time. The text is recorded first, so a request that fails afterwards still
            // counts as asked.
            std::lock_guard lock(mutex);
            gefragt.push_back(text);
        }
        if (vorher) vorher(context);
        if (fehler) throw Error(*fehler);
        // Only the type is filled in; the other values stay empty.
        return LLMDocumentInfo::judged(std::nullopt, type, std::nullopt, ReplyGround::none());
    }
};

// Runs the real read-out with its outer ends replaced: recognition returns `ocrText` or throws,
// the type request goes to `files`, and the extraction's model call ends in the chat handler,
// which answers with `antwort`. Tests steer it by changing these members before calling `lies`.
struct FormReadout : ManagerFixture {
    FakeFileProcessor files;
    std::string ocrText = "DELIVERY NOTE 4711";
    bool ocrFails = false;
    std::string antwort = R"({"supplier": "Depot"})";
    // One model call as the chat handler received it: the user prompt and the image sent along.
    struct Anfrage {
        std::string user;
        std::optional<Data> bild;
    };
    std::mutex modelMutex;
    std::vector<Anfrage> requests;

    void SetUp() override {
        ManagerFixture::SetUp();
        CoreServices::modelSupportsImages = [] { return true; };
        // The handler captures this fixture, so every test installs its own during set-up. A test
        // that needs a failing model replaces it.
        CoreServices::chatHandler = [this](const std::optional<std::string>&, const std::string& user,
                                           const std::optional<Data>& bild, const std::string&, const TokenCallback&) {
            // The stop is checked before the call is recorded, so a cancelled call leaves
            // `requests` empty. Without a bound context the pointer is null and the call is
            // answered normally.
            if (RequestContext* context = RequestContext::bound(); context && context->stop.stop_requested())
                throw CancellationError();
            std::lock_guard lock(modelMutex);
            requests.push_back({user, bild});
            return antwort;
        };
        // The first prompt has blanks around it to show that it is trimmed before use. "Bare type"
        // has no prompt and "Blank type" only white space, which must count the same. The last
        // rule has no keywords and serves as the fallback.
        TagRulesStore(settings).save(
            {TagRule{"delivery", "Delivery note", {"delivery"}, {}, std::string("  Read the delivery note.\n"), false},
             TagRule{"bare", "Bare type", {"bare"}, {}, std::nullopt, false},
             TagRule{"blank", "Blank type", {"blank"}, {}, std::string(" \n "), false},
             TagRule{"other", "Other", {}, {}, std::string(" "), true}});
    }

    // `extrahiere` is left unset, so the read-out uses its own extraction and reaches the chat
    // handler. The recognition lambda reads `ocrText` and `ocrFails` when it is called, so changes
    // made after this call still take effect.
    Formularauslesung::Services services() {
        Formularauslesung::Services d;
        d.textRecognition = [this](const Data&) -> std::string {
            if (ocrFails) throw std::runtime_error("no image");
            return ocrText;
        };
        d.files = &files;
        d.settings = &settings;
        return d;
    }
    Formularauslesung::Ergebnis lies(const std::optional<std::string>& typ) {
        return Formularauslesung::lies(Data{1, 2, 3}, "image/png", typ, services());
    }
};

TEST_F(FormReadout, TheTypeTextAndTheTypeItMatches) {
    struct Fall {
        const char* name;
        std::optional<std::string> typed;
        std::string ocr;
        std::optional<std::string> modelType;  // what the model names
        bool modelError;
        bool gefragt;                         // whether the model was asked for the type
        std::optional<std::string> erwartet;  // the read-out's document type
        bool mitPrompt;                       // whether the type's prompt was used
    };
    // The typed text and the model's answer go through the same keyword match: "Delivery slip"
    // contains "delivery" in another case and gives the display name "Delivery note", not the
    // model's wording. A rule that matches but has no usable prompt gives no document type, and
    // the general prompt is used. A failed type request is no error either; it ends the same way.
    const Fall cases[] = {
        {"a typed keyword gives the display name", "  the delivery of May\n", "X", std::nullopt, false, false,
         "Delivery note", true},
        {"a blank typed type with text asks the model", " \n\t", "X", std::string("Delivery slip"), false, true,
         "Delivery note", true},
        {"no typed type with text asks the model", std::nullopt, "X", std::string("delivery"), false, true,
         "Delivery note", true},
        {"the model names no type", std::nullopt, "X", std::nullopt, false, true, std::nullopt, false},
        {"the model's request fails", std::nullopt, "X", std::string("delivery"), true, true, std::nullopt, false},
        {"no type and no text: nobody is asked", std::nullopt, "", std::string("delivery"), false, false, std::nullopt,
         false},
        {"a type without a prompt", std::string("bare"), "X", std::nullopt, false, false, std::nullopt, false},
        {"a type with a blank prompt", std::string("blank"), "X", std::nullopt, false, false, std::nullopt, false},
        {"no keyword: the fallback without a prompt", std::string("receipt"), "X", std::nullopt, false, false,
         std::nullopt, false},
    };
    for (const auto& f : cases) {
        SCOPED_TRACE(f.name);
        // The cases share one fixture, so what the previous case recorded has to go before the
        // counts below mean anything.
        files.gefragt.clear();
        files.type = f.modelType;
        files.fehler = f.modelError ? std::optional<std::string>("The model is not reachable.") : std::nullopt;
        requests.clear();
        ocrText = f.ocr;

        const auto ergebnis = lies(f.typed);
        EXPECT_EQ(files.gefragt, f.gefragt ? std::vector<std::string>{f.ocr} : std::vector<std::string>{});
        EXPECT_EQ(ergebnis.dokumenttyp, f.erwartet);
        // The extraction makes exactly one model call, whether or not a type was found. It is an
        // ASSERT because the lines below read `requests[0]`.
        ASSERT_EQ(requests.size(), 1u);
        // `rfind(prefix, 0) == 0` tests for a prefix. The rule's prompt is stored with two leading
        // blanks, so a match at position 0 also proves the trimming.
        EXPECT_EQ(requests[0].user.rfind(f.mitPrompt ? "Read the delivery note." : "This is a filled-in form.", 0), 0u)
            << requests[0].user;
        EXPECT_EQ(requests[0].bild, (Data{1, 2, 3}));
        // `ergebnis` is const, and `operator[]` on a const JSON object needs the key to exist.
        EXPECT_EQ(ergebnis.daten["supplier"], "Depot");
        EXPECT_EQ(ergebnis.nachricht, Formularauslesung::alsNachricht(ergebnis.daten, f.erwartet));
    }
}

TEST_F(FormReadout, TheExtractorGetsTheTypeTextTheTextTwiceAndTheImage) {
    // The arguments of one extraction call in their order, except for the barcodes, of which only
    // the number is kept.
    struct Call {
        std::optional<std::string> typ;
        std::string text;
        std::size_t barcodes;
        std::optional<Data> bild;
        std::string mimeType;
        std::optional<std::string> ocr;
        bool general;
    };
    std::vector<Call> calls;
    auto d = services();
    d.extrahiere = [&](const std::optional<std::string>& typ, const std::string& text,
                       const std::vector<BarcodeHit>& barcodes, const std::optional<Data>& bild,
                       const std::string& mimeType, const std::optional<std::string>& ocr,
                       bool general) -> std::optional<JudgedFields> {
        calls.push_back({typ, text, barcodes.size(), bild, mimeType, ocr, general});
        // An empty object is a valid result. Returning `nullopt` here would make `lies` throw
        // instead.
        return JudgedFields::judge(json::object(), {}, ReplyGround::none());
    };
    ocrText = "Lieferschein";
    Formularauslesung::lies(Data{9}, "image/heic", std::string(" my delivery "), d);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].typ, "my delivery") << "the trimmed text, not the type's name";
    EXPECT_EQ(calls[0].text, "Lieferschein");
    EXPECT_EQ(calls[0].barcodes, 0u);
    EXPECT_EQ(calls[0].bild, Data{9});
    EXPECT_EQ(calls[0].mimeType, "image/heic");
    EXPECT_EQ(calls[0].ocr, "Lieferschein");
    EXPECT_TRUE(calls[0].general);

    // `d` was built earlier but sees the change, since its recognition lambda reads the flag
    // through the fixture.
    ocrFails = true;
    Formularauslesung::lies(Data{9}, "image/jpeg", std::nullopt, d);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].text, "") << "a failed recognition counts as no text";
    EXPECT_FALSE(calls[1].typ.has_value());
    // Neither call asked for a type: the first had one typed, and the second had no text to ask
    // about.
    EXPECT_TRUE(files.gefragt.empty());
}

TEST_F(FormReadout, EmptyDataIsDataButNoDataIsNothingReadable) {
    // The model's empty object passes through as a result with a heading and a block. It is the
    // missing result further down that counts as a failure.
    antwort = "{}";
    const auto leer = lies(std::string("delivery"));
    EXPECT_EQ(leer.daten, json::object());
    EXPECT_EQ(leer.nachricht, "Read as **Delivery note**.\n```json\n{}\n```");

    auto d = services();
    d.extrahiere = [](const auto&, const auto&, const auto&, const auto&, const auto&, const auto&,
                      bool) -> std::optional<JudgedFields> { return std::nullopt; };
    // A plain try block is used because both the kind and the text of the error are checked.
    // ADD_FAILURE covers the case that nothing is thrown.
    try {
        Formularauslesung::lies(Data{1}, "image/jpeg", std::nullopt, d);
        ADD_FAILURE() << "no error";
    } catch (const Formularauslesung::Fehler& e) {
        EXPECT_EQ(e.kind(), Formularauslesung::Fehler::Case::nichtsLesbar);
        EXPECT_STREQ(e.what(), "Neither text nor image contained anything readable.");
    }
}

TEST_F(FormReadout, ModelErrorsReachTheCaller) {
    // Unlike a failed request for the type, a failed extraction is not swallowed. The typed text
    // makes sure that the only model call is the extraction's.
    CoreServices::chatHandler = [](const auto&, const auto&, const auto&, const auto&, const auto&) -> std::string {
        throw Error("The model is not reachable.");
    };
    EXPECT_THROW(
        {
            try {
                lies(std::string("delivery"));
            } catch (const Error& e) {
                EXPECT_STREQ(e.what(), "The model is not reachable.");
                // Thrown again so that EXPECT_THROW, which wraps this block, still sees the
                // exception after its text was checked.
                throw;
            }
        },
        Error);
}

TEST_F(FormReadout, WithoutAProcessorTheStandInGivesNoType) {
    // The recognized text "DELIVERY NOTE 4711" contains the keyword, yet no type comes out: the
    // text itself is not matched against the rules, only a typed or a model-given type is. The
    // extraction still runs once.
    auto d = services();
    d.files = nullptr;
    const auto ergebnis = Formularauslesung::lies(Data{1}, "image/jpeg", std::nullopt, d);
    EXPECT_FALSE(ergebnis.dokumenttyp.has_value());
    ASSERT_EQ(requests.size(), 1u);
}

struct FormReadoutInTheChat : FormReadout {
    // The project has to be in the store before a chat session can be opened for it; the pending
    // work is settled before the id is handed out.
    std::string session() {
        store.createProject(storeA, kelvane::testing::storeName("Alpha"));
        const std::string id = chat->newSession(storeA, std::nullopt, false);
        settle();
        return id;
    }
};

TEST_F(FormReadoutInTheChat, ExtractPostsTheMessage) {
    Formularauslesung::install(*chat, services());
    const std::string id = session();
    chat->extrahiere(Data{1, 2, 3}, id, std::string("delivery"), "/extract delivery");
    settle();
    const auto list = store.listMessages(id);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].text, "/extract delivery");
    // Runs the read-out a second time, outside the chat, to get the expected message. This works
    // because the fixture's answer and text are the same for both runs.
    const auto erwartet = Formularauslesung::lies(Data{1, 2, 3}, "image/jpeg", std::string("delivery"), services());
    EXPECT_EQ(list[1].text, erwartet.nachricht);
    const auto read = Formularauslesung::auslesung(list[1].text);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->dokumenttyp, "Delivery note");
    EXPECT_EQ(read->daten["supplier"], "Depot");
}

TEST_F(FormReadoutInTheChat, FailuresArePosted) {
    struct Fall {
        const char* name;
        std::function<void()> prepare;
        std::string satz;
    };
    // The first case leaves its failing chat handler in place. That does not disturb the second,
    // whose own `extrahiere` returns nothing without calling the model.
    const Fall cases[] = {
        {"a model error",
         [] {
             CoreServices::chatHandler = [](const auto&, const auto&, const auto&, const auto&,
                                            const auto&) -> std::string { throw Error("The model is not reachable."); };
         },
         "The model is not reachable."},
        {"nothing readable",
         [this] {
             auto d = services();
             d.extrahiere = [](const auto&, const auto&, const auto&, const auto&, const auto&, const auto&,
                               bool) -> std::optional<JudgedFields> { return std::nullopt; };
             Formularauslesung::install(*chat, d);
         },
         "Neither text nor image contained anything readable."},
    };
    const std::string id = session();
    for (const auto& f : cases) {
        SCOPED_TRACE(f.name);
        // Installed anew for each case and before `prepare`, so that a case can replace the
        // services and the next one starts from the usual ones again.
        Formularauslesung::install(*chat, services());
        f.prepare();
        chat->extrahiere(Data{1}, id, std::nullopt, "/extract");
        settle();
        // All cases post to the same session, so only the last message belongs to the current one.
        EXPECT_EQ(store.listMessages(id).back().text, "\xE2\x9D\x8C " + f.satz);
    }
}

TEST_F(FormReadoutInTheChat, TheChatsStopReachesTheModelCalls) {
    // Set on the thread of the type request and read by the test's loop, hence atomic.
    std::atomic<bool> entered{false};
    files.vorher = [&](RequestContext& context) {
        // Waits for the chat's stop on the context the chat bound.
        std::mutex mutex;
        // `condition_variable_any` is needed because `std::condition_variable` has no wait that
        // takes a stop token.
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        entered = true;
        // The predicate is always false, so nothing but the stop request ends this wait.
        wake.wait(lock, context.stop, [] { return false; });
    };
    // With a type set, the request returns normally after the stop. The read-out then goes on to
    // the extraction, and it is the handler's own check of the context that has to end it.
    files.type = std::string("delivery");
    Formularauslesung::install(*chat, services());
    const std::string id = session();
    chat->extrahiere(Data{1}, id, std::nullopt, "/extract");
    // Pumps the main executor while waiting, since the chat's work may need it to get as far as
    // the request. The second condition ends the loop if the chat finishes without ever asking for
    // the type; the ASSERT below then reports it.
    while (!entered.load() && chat->isAnswering()) {
        MainExecutor::shared().drain();
        std::this_thread::yield();
    }
    ASSERT_TRUE(entered.load());
    chat->stopAnswer();
    settle();
    EXPECT_EQ(store.listMessages(id).back().text, std::string("\xE2\x9D\x8C ") + CancellationError().what());
    EXPECT_TRUE(requests.empty()) << "the extraction's model call saw the stop";
}

}  // namespace
}  // namespace kelvane::testing
