/*
 * Builds FileMaker script steps as pairs of readable text and clipboard XML, wraps them into
 * documents and puts those on the clipboard. Two helpers make single steps, and exampleOf puts one
 * head and tail around a list of them. request orders its steps so that each variable is set
 * before the request step runs, while verketten unwraps finished documents and wraps their steps
 * once. No state is kept between calls.
 */
#include "KelvaneCore/services/FMScriptSnippet.h"

namespace kelvane {
namespace {

// verketten finds this head and tail by exact comparison. Their line breaks belong to them, so a
// stripped body starts and ends with its steps and can be joined with a single line break.
const std::string documentHead = "<fmxmlsnippet type=\"FMObjectList\">\n";
const std::string documentTail = "\n</fmxmlsnippet>";

struct Step {
    std::string display;
    std::string xml;
};

// The calculation is written unquoted, so a caller that means plain text passes it through
// textLiteral first.
Step setVariable(const std::string& name, const std::string& calculation) {
    return {"Set Variable [ " + name + " ; Value: " + calculation + " ]",
            "  <Step enable=\"True\" id=\"141\" name=\"Set Variable\">\n"
            "    <Value>\n"
            "      <Calculation><![CDATA[" +
                calculation +
                "]]></Calculation>\n"
                "    </Value>\n"
                "    <Repetition>\n"
                "      <Calculation><![CDATA[1]]></Calculation>\n"
                "    </Repetition>\n"
                "    <Name>" +
                name +
                "</Name>\n"
                "  </Step>"};
}

Step insertFromURL(const std::string& target) {
    return {"Insert from URL [ Target: " + target + " ; $url ; cURL options: $curl ] [ Select ; No dialog ]",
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
            "    <Field>" +
                target +
                "</Field>\n"
                "  </Step>"};
}

std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += separator;
        out += parts[i];
    }
    return out;
}

FMScriptSnippet::Example exampleOf(const std::vector<Step>& steps) {
    std::vector<std::string> lines, xml;
    for (const auto& step : steps) {
        lines.push_back(step.display);
        xml.push_back(step.xml);
    }
    return {joined(lines, "\n"), documentHead + joined(xml, "\n") + documentTail};
}

}  // namespace

std::string FMScriptSnippet::textLiteral(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else
            out += c;
    }
    out += '"';
    return out;
}

FMScriptSnippet::Example FMScriptSnippet::request(const std::string& url, const std::string& method,
                                                  const std::string& headerName, const std::string& headerValue,
                                                  const std::optional<std::vector<JSONPair>>& jsonPairs,
                                                  const std::optional<RawBody>& rawBody, const std::string& target) {
    std::vector<Step> steps;
    steps.push_back(setVariable("$url", textLiteral(url)));
    // The inner quotes are escaped here because the finished options are put between plain quotes
    // for $curl below; textLiteral there would double these backslashes. GET with header A and
    // value b gives -X GET --header \"A: b\".
    std::string options = "-X " + method + " --header \\\"" + headerName + ": " + headerValue + "\\\"";
    if (rawBody) {
        // The options mention $file only by name, so this step has to come before the request
        // step.
        steps.push_back(setVariable("$file", rawBody->source));
        options += " --header \\\"Content-Type: " + rawBody->contentType + "\\\" --data-binary @$file";
    }
    if (jsonPairs) {
        std::vector<std::string> pairs;
        for (const auto& pair : *jsonPairs) {
            // Only a JSONString value that is neither marked as a calculation nor begins with
            // Base64Encode gets quoted. Key n with value 5 and type JSONNumber gives [ "n" ; 5 ;
            // JSONNumber ].
            std::string value;
            if (pair.istAusdruck)
                value = pair.value;
            else if (pair.type == "JSONString" && pair.value.rfind("Base64Encode", 0) == 0)
                value = pair.value;
            else if (pair.type == "JSONString")
                value = textLiteral(pair.value);
            else
                value = pair.value;
            pairs.push_back("[ " + textLiteral(pair.key) + " ; " + value + " ; " + pair.type + " ]");
        }
        steps.push_back(setVariable("$json", "JSONSetElement ( \"{}\" ; " + joined(pairs, " ; ") + " )"));
        options += " --header \\\"Content-Type: application/json\\\" --data @$json";
    }
    steps.push_back(setVariable("$curl", "\"" + options + "\""));
    steps.push_back(insertFromURL(target));
    return exampleOf(steps);
}

FMScriptSnippet::Example FMScriptSnippet::setVariableStep(const std::string& name, const std::string& calculation) {
    return exampleOf({setVariable(name, calculation)});
}

FMScriptSnippet::Example FMScriptSnippet::verketten(const std::vector<Example>& examples) {
    std::vector<std::string> displays, bodies;
    for (const auto& example : examples) {
        std::string body = example.xml;
        // Each end is removed only where it matches, so XML without head or tail is taken over
        // whole.
        if (body.rfind(documentHead, 0) == 0) body.erase(0, documentHead.size());
        // The length is compared first because the subtraction would wrap around for a body
        // shorter than the tail.
        if (body.size() >= documentTail.size() &&
            body.compare(body.size() - documentTail.size(), documentTail.size(), documentTail) == 0)
            body.erase(body.size() - documentTail.size());
        displays.push_back(example.displayText);
        bodies.push_back(std::move(body));
    }
    return {joined(displays, "\n"), documentHead + joined(bodies, "\n") + documentTail};
}

bool FMScriptSnippet::copyToPasteboard(const Example& example, platform::Clipboard& clipboard) {
    clipboard.clear();
    std::vector<std::string> types = {std::string(plainTextType)};
    for (auto type : scriptStepsPasteboardTypes) types.emplace_back(type);
    clipboard.declareTypes(types);
    // One type that fails does not end the loop: the remaining types and the plain text are still
    // set.
    bool allStored = true;
    for (auto type : scriptStepsPasteboardTypes)
        if (!clipboard.setData(example.xml, std::string(type))) allStored = false;
    clipboard.setText(example.displayText);
    return allStored;
}

}  // namespace kelvane
