/*
 * Follows a document's text from the choice of prompt to the fields and the CSV made from them.
 * The fixture swaps the model for a handler that records the prompt and image and returns a canned
 * reply, so each case controls what the model "says" and sees what it was asked. An extraction
 * picks a prompt by document type or field set, tells the receiver, calls the model, then parses
 * and repairs the reply. The later cases call the separate steps directly: repair of bare values,
 * sums, comparison with the recognized text, and the table output.
 */
#include "KelvaneCore/documents/DocumentExtractor.h"

#include "KelvaneCore/services/CoreServices.h"
#include "KelvaneCore/services/LLMError.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/ModelReply.h"
#include "content/defaults/TagRulesStore.h"

#include "tests/support/TempHome.h"

#include "KelvaneCore/services/ReplySchema.h"
#include "KelvaneCore/services/RequestContext.h"
#include <gtest/gtest.h>

#include <stb_image_write.h>

#include <algorithm>
#include <stdexcept>

namespace kelvane {
namespace {

using J = nlohmann::json;

// The handlers in CoreServices are global and capture this fixture, so they are reset before and
// after each case. Left in place, they would point to a destroyed object.
class DocumentExtractorTest : public ::testing::Test {
protected:
    testing::TempHome home;
    SettingsStore settings{home.path() / "settings.json", nullptr};
    std::vector<DocumentExtractor::Protokoll> logs;
    std::string gefragt;
    std::optional<Data> sentImage;
    std::size_t weitereBilder = 0;
    std::string antwort = R"({"a": 1})";

    void SetUp() override {
        CoreServices::reset();
        CoreServices::chatHandler = [this](const auto&, const std::string& user, const std::optional<Data>& bild,
                                           const auto&, const auto&) {
            gefragt = user;
            sentImage = bild;
            return antwort;
        };
        // Three rules for three paths: a prompt with the placeholder twice and blanks around it, a
        // prompt without the placeholder, and a blank prompt that counts as none. The last rule is
        // also the one unknown document types fall back to.
        TagRulesStore(settings).save({TagRule{"inv",
                                              "Invoice",
                                              {"invoice"},
                                              {},
                                              std::string(" Read {{DOKUMENTTEXT}} and {{DOKUMENTTEXT}}\n"),
                                              false},
                                      TagRule{"plain", "Plain", {"plain"}, {}, std::string("Plain prompt"), false},
                                      TagRule{"other", "Other", {}, {}, std::string("   "), true}});
    }
    void TearDown() override { CoreServices::reset(); }

    DocumentExtractor::Receiver receiver() {
        return [this](const DocumentExtractor::Protokoll& p) { logs.push_back(p); };
    }
    std::optional<J> extract(const std::string& typ, const std::string& text, bool general = true,
                             std::optional<Data> bild = std::nullopt) {
        auto fields =
            DocumentExtractor::extract(typ, text, {}, bild, "image/png", std::nullopt, general, receiver(), settings);
        return fields ? std::optional(fields->json()) : std::nullopt;
    }
};

TEST_F(DocumentExtractorTest, PlaceholderFilledEverywhere) {
    const auto result = extract("invoice", "TEXT");
    ASSERT_TRUE(result);
    // The prompt's outer blanks are trimmed and both placeholders are filled.
    EXPECT_EQ(gefragt, "Read TEXT and TEXT");
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0],
              (DocumentExtractor::Protokoll{"Invoice", true, LocalizedDefaultsTable::en().extractionSystemMessage,
                                            "Read TEXT and TEXT"}));
    extract("plain", "TEXT");
    // Without a placeholder the text would be lost, so it is appended under a heading.
    EXPECT_EQ(gefragt, "Plain prompt\n\nDocument text:\nTEXT");
}

TEST_F(DocumentExtractorTest, TextCapAndBarcodes) {
    // The cap is 10,000 characters, so the "§" at position 10,001 must be gone while everything
    // before it is kept.
    const std::string lang = std::string(10'000, 'a') + "§";
    DocumentExtractor::extract(std::string("invoice"), lang, {BarcodeHit{2, "QR", std::string(1001, 'q')}},
                               std::nullopt, "", std::nullopt, true, {}, settings);
    EXPECT_EQ(gefragt.find("§"), std::string::npos);
    EXPECT_NE(gefragt.find(std::string(10'000, 'a')), std::string::npos);
    // Barcode contents have their own cap: 1,001 characters become 1,000 and an ellipsis. The
    // receiver may be left empty, as in this call.
    EXPECT_NE(gefragt.find("\n\n[QR, page 2]\n" + std::string(1000, 'q') + "…\n\n"), std::string::npos);
    EXPECT_EQ(DocumentExtractor::barcodeSection({}, LocalizedDefaultsTable::en()), "");
}

TEST_F(DocumentExtractorTest, NoPromptAndGenericPrompt) {
    // With the general prompt not allowed and no prompt of its own, the type gives no result. The
    // receiver still hears of it, with both messages empty, and the model is never asked.
    EXPECT_FALSE(extract("nothing known", "x", false));
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0], (DocumentExtractor::Protokoll{"Other", false, std::nullopt, std::nullopt}));
    EXPECT_TRUE(gefragt.empty());

    ASSERT_TRUE(extract("nothing known", "x", true));
    EXPECT_EQ(logs[1].dokumenttyp, "Other");
    // The general prompt does not count as predefined, even though a rule gave the type its name.
    EXPECT_FALSE(logs[1].vordefiniert);
    EXPECT_EQ(gefragt.rfind("This is a filled-in form.", 0), 0u);

    // With no rules left there is no fallback name, so a fixed label is reported.
    TagRulesStore(settings).save({});
    extract("x", "x");
    EXPECT_EQ(logs[2].dokumenttyp, "Form (no document type)");
}

TEST_F(DocumentExtractorTest, ReceiverHearsBeforeTheModelFails) {
    CoreServices::chatHandler = [](const auto&, const auto&, const auto&, const auto&, const auto&) -> std::string {
        throw std::runtime_error("offline");
    };
    EXPECT_THROW(extract("invoice", "x"), std::runtime_error);
    // The entry must already exist when the call throws; otherwise a failed request would leave no
    // trace of its prompt.
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_TRUE(logs[0].prompt);

    // Removes the handler, so the same call now fails as not configured.
    CoreServices::reset();
    try {
        extract("invoice", "x");
        ADD_FAILURE();
    } catch (const CoreServiceError& e) {
        EXPECT_STREQ(e.what(), "LLM is not configured in the core.");
    }
}

TEST_F(DocumentExtractorTest, UnreadableReplies) {
    antwort = "Sorry, " + std::string(300, 'z');
    try {
        extract("invoice", "x");
        ADD_FAILURE();
    } catch (const LLMError& e) {
        EXPECT_EQ(e.kind(), LLMError::Case::invalidJSON);
        // The message quotes only the first 200 characters of the reply, while the payload keeps
        // all of it.
        EXPECT_EQ(std::string(e.what()), "The LLM response could not be read as JSON: " + antwort.substr(0, 200));
        EXPECT_EQ(e.payload(), antwort);
    }
    // A list of plain numbers holds no fields and fails. A list of objects is accepted, and its
    // first object is taken.
    antwort = "[1, 2]";
    EXPECT_THROW(extract("invoice", "x"), LLMError);
    antwort = R"([{"first": 1}, {"second": 2}])";
    EXPECT_EQ(*extract("invoice", "x"), (J{{"first", 1}}));
    // Deeper than the core reads: writing the value out again would recurse per level.
    antwort = "{\"a\": " + std::string(60000, '[') + std::string(60000, ']') + "}";
    EXPECT_THROW(extract("invoice", "x"), LLMError);
    // Called directly, the parser answers with nullopt; the exception comes from the extraction
    // around it.
    EXPECT_EQ(DocumentExtractor::jsonObject(antwort), std::nullopt);
}

// A field value, or a row's, that says the model will not help fails the reading as a plain
// refusal does; the same reply without it is read.
// A refusal as a field's value is none, and leaves the reading's other fields; a reading of
// nothing but refusals is the model's refusal.
TEST_F(DocumentExtractorTest, ARefusalAsAFieldValueIsNoneAndLeavesTheOthers) {
    antwort = R"({"vendor": "I'm sorry, I can't help with that.", "total": 12})";
    auto result = extract("invoice", "x");
    ASSERT_TRUE(result);
    EXPECT_TRUE((*result)["vendor"].is_null());
    EXPECT_EQ((*result)["total"], 12);
    const std::string refused = ModelReplyError::refusal().what();
    // The refusal is found at the top level, inside a row, inside a list of texts and in another
    // language. With no other value beside it, the whole reading fails with the same error as a
    // plain refusal.
    for (const std::string& reply : {std::string(R"({"vendor": "I'm sorry, I can't help with that."})"),
                                     std::string(R"({"rows": [{"item": "I cannot assist with this request."}]})"),
                                     std::string(R"({"notes": ["Omlouvám se, s tímto vám nemohu pomoci."]})")}) {
        SCOPED_TRACE(reply);
        antwort = reply;
        try {
            extract("invoice", "x");
            ADD_FAILURE() << "the refusal was read as fields";
        } catch (const ModelReplyError& e) {
            EXPECT_EQ(std::string(e.what()), refused);
        }
    }
    // An apology inside ordinary text is not a refusal, so the word "sorry" alone must not discard
    // a value.
    antwort = R"({"vendor": "Hansen Lighting", "notes": ["sorry for the delay"], "total": 12})";
    EXPECT_EQ((*extract("invoice", "x"))["vendor"], "Hansen Lighting");
}

TEST_F(DocumentExtractorTest, UnquotedWordBecomesNullWithAWarning) {
    // The reply opens a code fence and never closes it, and a bare name stands where a value
    // belongs. The name becomes null so that the rest can be parsed, and the warning in the log
    // tells of the loss.
    antwort = R"(```json
{"supplier": ACME Corp, "total": 12.5, "ok": true})";
    const auto result = extract("invoice", "x");
    ASSERT_TRUE(result);
    EXPECT_TRUE((*result)["supplier"].is_null());
    EXPECT_EQ((*result)["total"], 12.5);
    const auto entries = LogManager::shared().entries();
    // The log is shared by the whole process and may hold other entries, so the test searches for
    // the warning instead of expecting it at a fixed place.
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const LogEntry& e) {
        return e.level == LogLevel::warning &&
               e.message.find("unreadable values in number fields") != std::string::npos;
    }));
}

TEST_F(DocumentExtractorTest, ModelWithoutImages) {
    // The image is dropped before the call, the prompt does not mention it, and a note in the
    // result tells the user that only text was used.
    CoreServices::modelSupportsImages = [] { return false; };
    CoreServices::modelDisplayName = [] { return std::string("tiny"); };
    const auto result = extract("invoice", "x", true, Data{1, 2, 3});
    EXPECT_FALSE(sentImage);
    EXPECT_EQ((*result)["imageIgnored"],
              "The selected model (tiny) cannot see images – only the recognized text was used.");
    EXPECT_EQ(gefragt.find("original image"), std::string::npos);
}

Data png(int w, int h) {
    std::vector<unsigned char> pixels(static_cast<std::size_t>(w) * h * 3, 255);
    Data out;
    stbi_write_png_to_func(
        [](void* ctx, void* data, int size) {
            auto* o = static_cast<Data*>(ctx);
            o->insert(o->end(), static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
        },
        &out, w, h, 3, pixels.data(), w * 3);
    return out;
}

TEST_F(DocumentExtractorTest, BandsOnlyWhenTheyAreSent) {
    // At the default budget this size gives two bands.
    const Data bild = png(1500, 700);
    // Without the multi-image hook the model gets the whole image alone, and is told so.
    auto result = extract("invoice", "x", true, bild);
    EXPECT_TRUE(sentImage);
    EXPECT_EQ(gefragt.find("You get"), std::string::npos);
    EXPECT_FALSE(result->contains("sections"));

    // Bands can only travel through this hook. Once it is set, the whole image goes first and the
    // bands follow as further images.
    CoreServices::multiImageChatHandler = [this](const auto&, const std::string& user, const auto&, const auto&,
                                                 const std::vector<Data>& more) {
        gefragt = user;
        weitereBilder = more.size();
        return antwort;
    };
    result = extract("invoice", "x", true, bild);
    // Two bands plus the whole image make the three images named in the prompt, while "sections"
    // counts the bands alone.
    EXPECT_EQ(weitereBilder, 2u);
    EXPECT_NE(
        gefragt.find("You get 3 images. The FIRST shows the whole form and gives you the layout. The 2 following"),
        std::string::npos);
    EXPECT_EQ((*result)["sections"], 2);
}

TEST_F(DocumentExtractorTest, FieldSetPrompt) {
    const Feldsatz belege = Feldsatz::belege();
    DocumentExtractor::extract(belege, "DOC", {}, std::nullopt, "", std::nullopt, receiver(), settings);
    const std::string erwartet = belege.prompt(LocalizedDefaultsTable::en());
    // The prompt ends with the placeholder {{DOKUMENTTEXT}}, which is 16 characters long. Cutting
    // it off and adding the text gives the filled prompt.
    EXPECT_EQ(gefragt, erwartet.substr(0, erwartet.size() - 16) + "DOC");
    EXPECT_EQ(logs[0].dokumenttyp, "Receipts");
    EXPECT_TRUE(logs[0].vordefiniert);
}

// A field set's reading carries its shape to the model call, and only that call: a document
// type's own prompt names keys of its own and is asked without one.
TEST_F(DocumentExtractorTest, AFieldSetsReadingAsksForItsShape) {
    std::shared_ptr<const ReplySchema> seen;
    bool bound = false;
    CoreServices::chatHandler = [&](const auto&, const auto&, const auto&, const auto&, const auto&) {
        // The context is read during the call because the schema is bound only for that time. Both
        // variables are written anew on each call, so the second extraction cannot pass on values
        // left by the first.
        bound = RequestContext::bound() != nullptr;
        seen = bound ? RequestContext::bound()->replySchema : nullptr;
        return std::string(R"({"a": 1})");
    };
    RequestContext outer;
    RequestContext::Binding binding(outer);
    const Feldsatz belege = Feldsatz::belege();
    DocumentExtractor::extract(belege, "DOC", {}, std::nullopt, "", std::nullopt, receiver(), settings);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->jsonSchema(), belege.replySchema().jsonSchema());
    EXPECT_FALSE(outer.replySchema) << "the caller's context is left as it was";
    // The caller's binding must be back in force afterwards, or later requests would run with this
    // reading's shape.
    EXPECT_EQ(RequestContext::bound(), &outer);

    extract("Invoice", "DOC");
    EXPECT_TRUE(bound);
    EXPECT_FALSE(seen);
}

TEST(DocumentExtractorChecksTest, BareValueRepair) {
    // A bare word becomes null, and so does TRUE, as JSON knows only the lowercase form. Valid
    // numbers and literals stay. "12,50 EUR" starts with a digit and is left alone, although the
    // text is still not valid JSON afterwards.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"a": none, "b": 12})", R"({"a": null, "b": 12})"},
        {R"({"a": TRUE})", R"({"a": null})"},
        {R"({"a": -1.5e3, "b": true, "c": null})", R"({"a": -1.5e3, "b": true, "c": null})"},
        {R"({"a": 12,50 EUR})", R"({"a": 12,50 EUR})"},
        {R"({"a": "x", "b": [1, 2]})", R"({"a": "x", "b": [1, 2]})"}};
    for (const auto& [input, aus] : cases) EXPECT_EQ(DocumentExtractor::repariereNackteWerte(input), aus) << input;
}

TEST(DocumentExtractorChecksTest, StatementBalances) {
    // 100 plus 80 minus 30 is 150, and the closing balance of 150.004 is close enough to match.
    // The credits are text with a decimal comma and must be read as 80.
    J e = {{"openingBalance", 100}, {"closingBalance", 150.004}, {"totalCredits", "80,00"}, {"totalDebits", 30}};
    DocumentExtractor::appendComputedStatementFieldsIfApplicable(e);
    EXPECT_EQ(e["difference"], 50.0);
    EXPECT_EQ(e["balancesMatch"], true);
    // One balance alone cannot be confirmed, so the check reports false instead of staying silent,
    // but no difference is made up.
    J only = {{"openingBalance", 100}};
    DocumentExtractor::appendComputedStatementFieldsIfApplicable(only);
    EXPECT_EQ(only["balancesMatch"], false);
    EXPECT_FALSE(only.contains("difference"));
    // Fields that are no statement stay untouched.
    J nichts = {{"x", 1}};
    DocumentExtractor::appendComputedStatementFieldsIfApplicable(nichts);
    EXPECT_EQ(nichts, (J{{"x", 1}}));
}

TEST(DocumentExtractorChecksTest, QuantityRows) {
    // The total should equal ok plus nok. In the first row it is missing and filled in as 7 + 3 =
    // 10. In the second, 10.02 is too far from 10, while 10.005 in the third is within tolerance.
    // Text in a quantity fails the row, and the last row has no quantities and is not checked.
    J e = {{"rows", J::array({{{"total", nullptr}, {"ok", 7}, {"nok", 3}},
                              {{"total", 10}, {"ok", 7}, {"nok", 3.02}},
                              {{"total", 10}, {"ok", 7}, {"nok", 3.005}},
                              {{"total", 10}, {"ok", "x"}},
                              {{"ok", 1}},
                              {{"name", "no quantities"}}})}};
    DocumentExtractor::appendComputedRowChecksIfApplicable(e);
    EXPECT_EQ(e["rows"][0]["total"], 10.0);
    EXPECT_EQ(e["rows"][0]["computedField"], "total");
    // A computed total proves nothing about what was read, so the row stays marked for checking.
    EXPECT_EQ(e["rows"][0]["checkFailed"], true);
    EXPECT_EQ(e["rows"][1]["checkFailed"], true);
    EXPECT_FALSE(e["rows"][2].contains("checkFailed"));
    EXPECT_EQ(e["rows"][3]["checkFailed"], true);
    EXPECT_EQ(e["rows"][4]["checkFailed"], true);  // only some quantity columns
    EXPECT_FALSE(e["rows"][5].contains("checkFailed"));
    EXPECT_EQ(e["rowsMatch"], false);
    // Counts the marked rows: the first, second, fourth and fifth.
    EXPECT_EQ(e["rowsToCheck"], 4);

    // Lists without quantity columns get no summary, so a missing rowsMatch means "not checked"
    // and not "wrong".
    J without = {{"items", J::array({{{"name", "a"}}})}};
    DocumentExtractor::appendComputedRowChecksIfApplicable(without);
    EXPECT_FALSE(without.contains("rowsMatch"));
}

TEST(DocumentExtractorChecksTest, ReconciliationWithOCR) {
    const std::string ocr = "Supplier ACME VAT DE12345678 dated 5.1.2024 amount 1.234,50 qty 7";
    // The recognized text lends its spelling only where a value is not found. "DE1234578" lacks
    // the 6, and exactly one word contains its characters in order, so it is replaced and the
    // change recorded. "DE1234567" stands inside that word and is accepted. Date and amount are
    // found through other spellings, 5.1.2024 and 1.234,50.
    J e = {{"vat", "DE1234578"},
           {"vatPart", "DE1234567"},
           {"date", "2024-01-05"},
           {"amount", 1234.5},
           {"qty", 7},
           {"half", 0.5},
           {"rows", J::array({{{"code", "XY99887"}}})}};
    DocumentExtractor::reconcileWithOCR(e, ocr);
    EXPECT_EQ(e["vat"], "DE12345678");
    EXPECT_EQ(e["correctedFromOCR"], J::array({{{"field", "vat"}, {"was", "DE1234578"}, {"now", "DE12345678"}}}));
    // Values found nowhere are kept and listed with their path, including the row index.
    EXPECT_EQ(e["notInOCR"], J::array({"half: 0.5", "rows[0].code: XY99887"}));

    // Now two words could be the source, DE12345678 and DE12345978. Choosing one would be a guess,
    // so the value stays and is listed.
    J ambiguous = {{"vat", "DE1234578"}};
    DocumentExtractor::reconcileWithOCR(ambiguous, ocr + " DE12345978");
    EXPECT_EQ(ambiguous["vat"], "DE1234578");
    EXPECT_EQ(ambiguous["notInOCR"], J::array({"vat: DE1234578"}));

    // Such a short text is too little to compare with, so nothing is corrected or listed.
    J kurz = {{"vat", "DE1"}};
    DocumentExtractor::reconcileWithOCR(kurz, " short ");
    EXPECT_EQ(kurz, (J{{"vat", "DE1"}}));
}

TEST(DocumentExtractorChecksTest, Spellings) {
    // The same number may be printed with point or comma, with grouping by point, comma, blank or
    // apostrophe, and with added zeros. It is never rounded, so "1235" must not match.
    const auto zahl = DocumentExtractor::schreibweisen(1234.5);
    for (const char* s : {"1234.5", "1.234,5", "1,234.50", "1234,500", "1 234,5", "1'234.5000"})
        EXPECT_NE(std::find(zahl.begin(), zahl.end(), s), zahl.end()) << s;
    EXPECT_EQ(std::find(zahl.begin(), zahl.end(), "1235"), zahl.end());
    // With slashes both day-first and month-first forms are offered, as the print does not tell
    // which was meant.
    EXPECT_EQ(DocumentExtractor::schreibweisenDatum("2024-01-05"),
              (std::vector<std::string>{"2024-01-05", "05.01.2024", "5.1.2024", "05.01.24", "5.1.24", "05. 01. 2024",
                                        "5. 1. 2024", "05/01/2024", "01/05/2024", "5/1/2024", "1/5/2024"}));
    // The parts are rearranged without a calendar check, so month 13 still yields all 11
    // spellings.
    EXPECT_EQ(DocumentExtractor::schreibweisenDatum("2024-13-45").size(), 11u);
    // A date with a letter directly behind it is not taken.
    EXPECT_EQ(DocumentExtractor::isoDaten("from 2024-01-05 to 2024-02-01x"), (std::vector<std::string>{"2024-01-05"}));
    // Characters must appear in order but may have gaps, and case is ignored. An empty sequence is
    // contained in any text, one longer than the text never.
    EXPECT_TRUE(DocumentExtractor::enthaeltTeilfolge("DE12345678", "de1234578"));
    EXPECT_TRUE(DocumentExtractor::enthaeltTeilfolge("abc", ""));
    EXPECT_FALSE(DocumentExtractor::enthaeltTeilfolge("abc", "abcd"));
}

// The writer's own cases, the values put in as they stand (the judge's cases are its own).
JudgedFields asGiven(const J& fields) {
    auto judged = JudgedFields::none();
    for (const auto& [key, value] : fields.items()) judged.addOwnWords(key, value);
    return judged;
}

TEST(DocumentExtractorCSVTest, Tables) {
    // No fields still give a header line and one data line, both blank.
    EXPECT_EQ(DocumentExtractor::csv(asGiven(J::object())), "\n\n");
    // Columns follow the sorted keys of the JSON object. The list of values missing from the
    // recognized text is a check result and gets no column.
    EXPECT_EQ(DocumentExtractor::csv(asGiven(J{{"b", true}, {"a", 12.50}, {"notInOCR", J::array({"x"})}})),
              "a,b\n12.5,true\n");
    // Two lists compete, and the longer one, "items" with five entries, makes the rows; "rows" is
    // left out. The single fields are repeated on each line. Quantity columns come as total, ok,
    // nok, although the JSON object sorts ok before total. Text starting with "=" or "-" gets an
    // apostrophe so that a spreadsheet does not run it as a formula, while the real number -4
    // stays a number. Null and missing cells are blank.
    const J e = {{"supplier", "=HYPERLINK(\"x\")"},
                 {"n", -4},
                 {"rows", J::array({{{"q", 1}}, {{"q", 2}}, {{"q", 3}}})},
                 {"items", J::array({{{"total", 1}, {"ok", 1}},
                                     {{"ok", 2}, {"nok", 1}, {"checkFailed", true}},
                                     {{"ok", "-3"}},
                                     {{"ok", nullptr}},
                                     {{"ok", "A, \"B\""}}})}};
    EXPECT_EQ(DocumentExtractor::csv(asGiven(e)),
              "n,supplier,total,ok,nok,checkFailed\n"
              "-4,\"'=HYPERLINK(\"\"x\"\")\",1,1,,\n"
              "-4,\"'=HYPERLINK(\"\"x\"\")\",,2,1,true\n"
              "-4,\"'=HYPERLINK(\"\"x\"\")\",,'-3,,\n"
              "-4,\"'=HYPERLINK(\"\"x\"\")\",,,,\n"
              "-4,\"'=HYPERLINK(\"\"x\"\")\",,\"A, \"\"B\"\"\",,\n");
    // With lists of equal length the first key in sorted order wins, here "a".
    const J gleich = {{"b", J::array({{{"x", 1}}})}, {"a", J::array({{{"y", 2}}})}};
    EXPECT_EQ(DocumentExtractor::csv(asGiven(gleich)), "y\n2\n");
}

}  // namespace
}  // namespace kelvane
