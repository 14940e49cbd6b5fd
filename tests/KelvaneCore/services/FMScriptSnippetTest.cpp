/*
 * Pins down the readable text and the XML that script steps take when an HTTP request is turned
 * into a snippet. Request parts go in, Set Variable steps for $url, $curl and, with a body, $json
 * or $file come out, and a closing Insert from URL step reads those variables by name. Further
 * tests join several snippets into one and copy both forms to a recording clipboard. Expected
 * strings are compared as literals, so a changed space or step order can fail them.
 */
#include "KelvaneCore/services/FMScriptSnippet.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(FMScriptSnippetTest, RequestWithoutBody) {
    // With both bodies left as nullopt the $curl value holds no Content-Type header and no data
    // option, and no $json or $file step appears.
    auto example = FMScriptSnippet::request("http://127.0.0.1:8787/ping", "GET", "Authorization", "Bearer k",
                                            std::nullopt, std::nullopt, "$result");
    // The options are themselves a quoted calculation, so the quotes around the header carry a
    // backslash inside the step text.
    EXPECT_EQ(example.displayText,
              "Set Variable [ $url ; Value: \"http://127.0.0.1:8787/ping\" ]\n"
              "Set Variable [ $curl ; Value: \"-X GET --header \\\"Authorization: Bearer k\\\"\" ]\n"
              "Insert from URL [ Target: $result ; $url ; cURL options: $curl ] [ Select ; No dialog ]");
    // The whole document is compared, with its indentation and without a newline at the end. The
    // calculation stands in CDATA exactly as in the text form, its backslashes included.
    const std::string expectedXML =
        "<fmxmlsnippet type=\"FMObjectList\">\n"
        "  <Step enable=\"True\" id=\"141\" name=\"Set Variable\">\n"
        "    <Value>\n"
        "      <Calculation><![CDATA[\"http://127.0.0.1:8787/ping\"]]></Calculation>\n"
        "    </Value>\n"
        "    <Repetition>\n"
        "      <Calculation><![CDATA[1]]></Calculation>\n"
        "    </Repetition>\n"
        "    <Name>$url</Name>\n"
        "  </Step>\n"
        "  <Step enable=\"True\" id=\"141\" name=\"Set Variable\">\n"
        "    <Value>\n"
        "      <Calculation><![CDATA[\"-X GET --header \\\"Authorization: Bearer k\\\"\"]]></Calculation>\n"
        "    </Value>\n"
        "    <Repetition>\n"
        "      <Calculation><![CDATA[1]]></Calculation>\n"
        "    </Repetition>\n"
        "    <Name>$curl</Name>\n"
        "  </Step>\n"
        "  <Step enable=\"True\" id=\"160\" name=\"Insert from URL\">\n"
        "    <NoInteract state=\"True\"></NoInteract>\n"
        "    <DontEncodeURL state=\"False\"></DontEncodeURL>\n"
        "    <SelectAll state=\"True\"></SelectAll>\n"
        "    <DisableStepCollapsed state=\"False\"></DisableStepCollapsed>\n"
        "    <VerifySSLCertificates state=\"True\"></VerifySSLCertificates>\n"
        "    <CURLOptions>\n"
        "      <Calculation><![CDATA[$curl]]></Calculation>\n"
        "    </CURLOptions>\n"
        "    <Calculation><![CDATA[$url]]></Calculation>\n"
        "    <Text></Text>\n"
        "    <Field>$result</Field>\n"
        "  </Step>\n"
        "</fmxmlsnippet>";
    EXPECT_EQ(example.xml, expectedXML);
}

TEST(FMScriptSnippetTest, LiteralsAndPairs) {
    EXPECT_EQ(FMScriptSnippet::textLiteral("a\"b"), "\"a\\\"b\"");
    EXPECT_EQ(FMScriptSnippet::textLiteral("a\\b"), "\"a\\\\b\"");
    // Both rules meet here: the two characters \" become \\\" between the outer quotes. Escaping
    // quotes before backslashes would double the newly added backslash as well and break the
    // literal.
    EXPECT_EQ(FMScriptSnippet::textLiteral("\\\""), "\"\\\\\\\"\"");

    using Pair = FMScriptSnippet::JSONPair;
    // Pairs differ in what gets quoted. "question" becomes an escaped literal, while "file" was
    // made with text() yet its Base64Encode call stays a bare expression. The JSONNumber pairs are
    // bare because of their type, and calculation() passes $store through unquoted with the type
    // JSONString.
    auto example = FMScriptSnippet::request(
        "http://h/x?q=\"1\"", "POST", "X-API-Key", "admin",
        std::vector<Pair>{Pair::text("question", "Say \"hi\""), Pair::text("file", "Base64Encode ( Doc::File )"),
                          Pair::text("n", "Base64Encode", "JSONNumber"), Pair::text("topK", "5", "JSONNumber"),
                          Pair::calculation("store", "$store")},
        std::nullopt, "$result");
    // Newlines only separate steps, so the count is one more than their number: three Set Variable
    // steps and the Insert from URL.
    auto lines = count(example.displayText, "\n") + 1;
    EXPECT_EQ(lines, 4u);
    EXPECT_NE(example.displayText.find("Set Variable [ $url ; Value: \"http://h/x?q=\\\"1\\\"\" ]"), std::string::npos);
    EXPECT_NE(example.displayText.find(
                  "Set Variable [ $json ; Value: JSONSetElement ( \"{}\" ; [ \"question\" ; \"Say \\\"hi\\\"\" ; "
                  "JSONString ] ; [ \"file\" ; Base64Encode ( Doc::File ) ; JSONString ] ; [ \"n\" ; Base64Encode ; "
                  "JSONNumber ] ; [ \"topK\" ; 5 ; JSONNumber ] ; [ \"store\" ; $store ; JSONString ] ) ]"),
              std::string::npos)
        << example.displayText;
    // The JSON content type follows the caller's own header, and the data option names the
    // variable $json instead of holding the JSON text.
    EXPECT_NE(example.displayText.find("\"-X POST --header \\\"X-API-Key: admin\\\" --header \\\"Content-Type: "
                                       "application/json\\\" --data @$json\""),
              std::string::npos);

    // An empty list is not the same as nullopt: the $json step is still written, with nothing
    // between the last semicolon and the bracket.
    auto empty = FMScriptSnippet::request("u", "POST", "A", "B", std::vector<Pair>{}, std::nullopt, "$r");
    EXPECT_NE(empty.displayText.find("Set Variable [ $json ; Value: JSONSetElement ( \"{}\" ;  ) ]"),
              std::string::npos);

    // A raw body and JSON pairs may come together. That gives five steps, as $file and $json are
    // both set besides $url, $curl and the insert.
    auto both = FMScriptSnippet::request("u", "POST", "A", "B", std::vector<Pair>{Pair::text("k", "v")},
                                         FMScriptSnippet::RawBody{"application/pdf", "Doc::File"}, "Doc::Reply");
    EXPECT_EQ(count(both.xml, "<Step "), 5u);
    // A missing $file step would make the left side npos, the largest value, so this comparison
    // would fail then too.
    EXPECT_LT(both.displayText.find("$file ; Value: Doc::File ]"), both.displayText.find("$json"));
    EXPECT_NE(
        both.displayText.find("\"-X POST --header \\\"A: B\\\" --header \\\"Content-Type: application/pdf\\\" "
                              "--data-binary @$file --header \\\"Content-Type: application/json\\\" --data @$json\""),
        std::string::npos);
    // The target may be a table field as well as a variable, and it is written into the Field
    // element unchanged.
    EXPECT_NE(both.xml.find("<Field>Doc::Reply</Field>"), std::string::npos);
}

TEST(FMScriptSnippetTest, Verketten) {
    auto one = FMScriptSnippet::setVariableStep("$a", "1");
    // A single snippet that already has its wrapper comes back unchanged, not wrapped a second
    // time.
    EXPECT_EQ(FMScriptSnippet::verketten({one}), one);
    auto two = FMScriptSnippet::setVariableStep("$b", "2");
    auto joined = FMScriptSnippet::verketten({one, two});
    EXPECT_EQ(joined.displayText, "Set Variable [ $a ; Value: 1 ]\nSet Variable [ $b ; Value: 2 ]");
    // Only opening tags match, since the closing one starts with "</". One match means the inner
    // wrappers were removed before the steps were put together.
    EXPECT_EQ(count(joined.xml, "<fmxmlsnippet"), 1u);
    EXPECT_NE(joined.xml.find("</Step>\n  <Step"), std::string::npos);
    // Steps without a wrapper are given one, even when there is nothing to join them to.
    FMScriptSnippet::Example bare{"x", "<Step/>"};
    EXPECT_EQ(FMScriptSnippet::verketten({bare}).xml, "<fmxmlsnippet type=\"FMObjectList\">\n<Step/>\n</fmxmlsnippet>");
}

// Keeps in memory what the copy hands over, so a test can read back types, bytes and text, and can
// make one type fail.
class RecordingClipboard : public platform::Clipboard {
public:
    std::vector<std::string> declared;
    std::map<std::string, std::string> data;
    std::string text;
    int clears = 0;
    // Type for which setData reports failure; other types are still stored.
    std::string refuse;
    // Leaves the declared types and the counter alone, so both can still be read after a copy.
    void clear() override {
        ++clears;
        data.clear();
        text.clear();
    }
    void declareTypes(const std::vector<std::string>& types) override { declared = types; }
    bool setData(std::string_view bytes, const std::string& type) override {
        if (type == refuse) return false;
        // The view does not own its bytes, so they are copied to outlive the call.
        data[type] = std::string(bytes);
        return true;
    }
    bool setText(const std::string& value) override {
        text = value;
        return true;
    }
};

TEST(FMScriptSnippetTest, CopyPutsBothFormsOnTheClipboard) {
    auto example = FMScriptSnippet::setVariableStep("$a", "1");
    RecordingClipboard clipboard;
    // An entry left from an earlier copy. If the copy did not clear first, the size checked below
    // would be 4 instead of 3.
    clipboard.data["old"] = "x";
    EXPECT_TRUE(FMScriptSnippet::copyToPasteboard(example, clipboard));
    EXPECT_EQ(clipboard.clears, 1);
    // Four types are declared but three arrive through setData, because the plain text goes
    // through setText. The assertion stops the test before the index below could run past the end.
    ASSERT_EQ(clipboard.declared.size(), 4u);
    EXPECT_EQ(clipboard.declared[1], "CorePasteboardFlavorType 0x584D5353");
    EXPECT_EQ(clipboard.data.size(), 3u);
    for (auto type : FMScriptSnippet::scriptStepsPasteboardTypes)
        EXPECT_EQ(clipboard.data[std::string(type)], example.xml);
    EXPECT_EQ(clipboard.text, example.displayText);
    // One refused type makes the whole copy report false, yet the text is still delivered: clear()
    // had emptied it at the start of this second copy.
    clipboard.refuse = "com.apple.ostype:XMSS";
    EXPECT_FALSE(FMScriptSnippet::copyToPasteboard(example, clipboard));
    EXPECT_EQ(clipboard.text, example.displayText);
}

}  // namespace
}  // namespace kelvane
