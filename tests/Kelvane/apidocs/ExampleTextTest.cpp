/*
 * Checks that values typed by a user survive being spliced into copied shell examples, first by
 * comparing the ExampleText functions with tables and then by running finished examples in bash.
 * Two tests put recording scripts named curl and base64 first on the PATH, run the examples in an
 * empty folder and compare what the scripts recorded with the raw values. The last test runs the
 * store examples with the real curl against a server it starts. Examples run as written and also
 * in the layout that CurlFormat::mehrzeilig gives them, because both forms can be copied.
 */
#include "Kelvane/apidocs/AdminCards.h"
#include "Kelvane/apidocs/ExampleText.h"
#include "Kelvane/apidocs/CurlFormat.h"
#include "Kelvane/apidocs/DocumentCards.h"
#include "Kelvane/apidocs/GuideCards.h"
#include "Kelvane/apidocs/RecipeCards.h"
#include "Kelvane/apidocs/TaskBodies.h"
#include "Kelvane/apidocs/TaskCards.h"
#include "platform/desktop/Process.h"
#include "tests/support/ProgramUnderTest.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sys/stat.h>

using namespace kelvane;
using namespace kelvane::apidocs;

namespace {

// Escaping must leave harmless text readable. Spaces and a question mark need nothing inside
// quotes, so jsonString and doubleQuoted return them unchanged; unquotedWord is tried only with
// values free of spaces, since a space would split the word.
TEST(ExampleText, OrdinaryValuesStayAsWritten) {
    for (const std::string value :
         {"Office", "Rechnung 2024.pdf", "sk-123abc", "Wann endet der Vertrag?", "\u00c4rger"}) {
        SCOPED_TRACE(value);
        EXPECT_EQ(ExampleText::jsonString(value), value);
        EXPECT_EQ(ExampleText::doubleQuoted(value), value);
    }
    for (const std::string value : {"photo.jpg", "/home/a/b-c_d~e.pdf", "a@b:c,d+e=f%20", "\u00e4rger.pdf"})
        EXPECT_EQ(ExampleText::unquotedWord(value), value);
    EXPECT_EQ(ExampleText::queryValue("Office-2024_a.b~c"), "Office-2024_a.b~c");
    // A query value keeps its umlaut, whereas pathSegment, tested further down, writes one as
    // percent escapes.
    EXPECT_EQ(ExampleText::queryValue("B\u00fcro"), "B\u00fcro");
    EXPECT_EQ(ExampleText::pathSegment("doc-1_a.b~c"), "doc-1_a.b~c");
}

TEST(ExampleText, ShellAndJsonSpecialsAreEscaped) {
    // The three results belong to three places in a command: json goes inside a JSON string within
    // single quotes, doubleQuoted goes between double quotes already in the template, and unquoted
    // stands alone as a word. The same value therefore needs different treatment in each.
    struct Case {
        std::string value;
        std::string json;
        std::string doubleQuoted;
        std::string unquoted;
    };
    // A doubleQuoted result that starts and ends with a double quote closes the quotes of the
    // template, adds a single-quoted piece and opens them again. So "$(x)" becomes ""'$(x)'"",
    // which the shell reads as the plain text $(x). An apostrophe is harmless there and stays. The
    // literals with \x01 are split because a b directly after it would be read as another hex
    // digit.
    for (const auto& c : std::vector<Case>{
             {"it's", "it'\\''s", "it's", "'it'\\''s'"},
             {"a\"b", "a\\\"b", "\"'a\"b'\"", "'a\"b'"},
             {"a\\b", "a\\\\b", "\"'a\\b'\"", "'a\\b'"},
             {"$(x)", "$(x)", "\"'$(x)'\"", "'$(x)'"},
             {"`x`", "`x`", "\"'`x`'\"", "'`x`'"},
             {"wow!", "wow!", "\"'wow!'\"", "'wow!'"},
             {"a\nb", "a\\nb", "\"'a\nb'\"", "'a\nb'"},
             {std::string("a\x01"
                          "b"),
              "a\\u0001b",
              "\"'a\x01"
              "b'\"",
              "'a\x01"
              "b'"},
             {"two words", "two words", "two words", "'two words'"},
             {"", "", "", "''"},
         }) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(ExampleText::jsonString(c.value), c.json);
        EXPECT_EQ(ExampleText::doubleQuoted(c.value), c.doubleQuoted);
        // The empty value must become '' here, since an empty bare word would vanish from the
        // argument list.
        EXPECT_EQ(ExampleText::unquotedWord(c.value), c.unquoted);
    }
}

TEST(ExampleText, EncodingsOfQueriesIdsAndRunnerPaths) {
    // Shared by the three tables below, which differ in how much of the URL their function is
    // given: a query value, one path segment or a whole path.
    struct Case {
        std::string in;
        std::string out;
    };
    // An & or = left as it is would start a new parameter or look like its separator, and a #
    // would cut the query off.
    for (const auto& c : std::vector<Case>{{"A B", "A%20B"},
                                           {"a&b=c", "a%26b%3Dc"},
                                           {"x/y?z#", "x%2Fy%3Fz%23"},
                                           {"100%", "100%25"},
                                           {"it's", "it%27s"}})
        EXPECT_EQ(ExampleText::queryValue(c.in), c.out) << c.in;
    // The slash is encoded so that an id such as a/b stays one segment. A percent sign is encoded
    // as well, so the id %41 arrives as %41 and not as A.
    for (const auto& c : std::vector<Case>{
             {"a/b", "a%2Fb"}, {"a?b#c", "a%3Fb%23c"}, {"\u00e4", "%C3%A4"}, {"a b", "a%20b"}, {"%41", "%2541"}})
        EXPECT_EQ(ExampleText::pathSegment(c.in), c.out) << c.in;
    // A whole path already has its structure, so ?, & and = stay, and an escape such as %2F is not
    // encoded twice. A percent sign that no two hex digits follow, as in 100% or %zz, is taken as
    // text and becomes %25.
    for (const auto& c : std::vector<Case>{
             {"/admin/documents?project=A B", "/admin/documents?project=A%20B"},
             {"/ask?a=1&b=2", "/ask?a=1&b=2"},
             {"/admin/documents/a%2Fb/tags", "/admin/documents/a%2Fb/tags"},
             {"/x?q=100%", "/x?q=100%25"},
             {"/x?q=%zz", "/x?q=%25zz"},
             {"/x?q=\u00e4", "/x?q=%C3%A4"},
             {"/x?q=a\"b", "/x?q=a%22b"},
         })
        EXPECT_EQ(ExampleText::encodedPath(c.in), c.out) << c.in;
}

// Turns the URLs that curl received back into the typed values, so that the tests compare meaning
// and not the choice of which characters were encoded. It works byte by byte: %C3%A4 gives two
// bytes that together form one umlaut. The two characters after a percent sign have to be hex
// digits, because std::stoi throws if the first is not. A plus sign stays a plus sign.
std::string percentDecoded(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text: for %41 at the very end, i + 2 is the last index
        // and still passes, while a percent sign with fewer than two characters after it is copied
        // as it is.
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The recording scripts end each argument with a zero byte, which no argument can contain, so
// values with line breaks or spaces come back whole and empty arguments are kept as empty strings.
// Bytes after the last zero byte are not returned.
std::vector<std::string> recordedArguments(const std::filesystem::path& file) {
    const std::string raw = kelvane::testing::readFile(file);
    std::vector<std::string> args;
    std::string piece;
    for (const char c : raw) {
        if (c == '\0') {
            args.push_back(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    return args;
}

// The shell finds a command on the PATH only if the file is executable, so the mode is set once
// the file exists; it gives rights to the owner alone.
void executable(const std::filesystem::path& file, const std::string& text) {
    kelvane::testing::writeFile(file, text);
    ::chmod(file.c_str(), 0700);
}

// A copied example runs in bash with stand-ins for curl and base64: nothing but curl runs, and
// curl receives every value as typed.
TEST(ExampleText, CopiedExamplesRunOnlyCurlWithTheValuesAsTyped) {
    const auto folder = kelvane::testing::makeTempFolder("kelvane-beispiel");
    const auto bin = folder / "bin";
    // The examples run with this as their current folder. A touch command hidden in a value would
    // leave its file here, so the recordings and scripts are kept outside and the folder must stay
    // empty.
    const auto work = folder / "work";
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(work);
    // A body piped in ("--data-binary @-") is kept beside the arguments.
    executable(bin / "curl",
               "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"$RECORD\"\nfor a in \"$@\"; do [ \"$a\" = @- ] && cat > "
               "\"$RECORD.stdin\"; done\nexit 0\n");
    // The output is the same whatever file is named, so the files in the examples need not exist
    // and the expected data is QUJD throughout. The recorded arguments show which file was asked
    // for.
    executable(bin / "base64", "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"$RECORD.base64\"\nprintf 'QUJD'\n");

    // Besides the plain one as a control, the values hold characters that mean something to the
    // shell or to JSON: quotes, both forms of command substitution, a backslash, a line break and
    // an exclamation mark.
    const std::vector<std::string> values{"it's",        "$(touch pwned)", "`touch pwned2`", "say \"hi\"",
                                          "back\\slash", "two\nlines",     "wow!",           "plain"};
    for (const auto& value : values) {
        SCOPED_TRACE(value);
        const std::string key = value;
        const std::string store = value;
        const std::string field = value;
        // The slash in front of the value must reach curl as part of the id, so it has to be
        // encoded in the path.
        const std::string id = "id/" + value;
        const std::string path = "/tmp/" + value + ".pdf";
        // One copied command and what it must lead to. The arguments leave out the body, and the
        // URL among them is written decoded. When body is set, the last recorded argument is taken
        // as the body or as the @- that stands for it; without it, the whole argument list is
        // compared.
        struct Example {
            std::string text;
            std::vector<std::string> arguments;
            std::optional<nlohmann::json> body;
            //! What base64 is asked to read; the value's path unless given.
            std::string base64File = {};
        };
        const std::string base = "http://localhost:8787";
        // The document cards' own examples, with the value in every field they splice in.
        const ExampleContext kontext{base, key, "admin", store, "curl"};
        APIDocumentationState processState;
        processState.processFileURL = path;
        processState.processProjectDraft = store;
        processState.processPromptDraft = field;
        // Changes the shared processState through the reference before building the text, so a
        // call depends on its own kind and file, and only the project and prompt carry over.
        auto processCurl = [&](ProcessKind kind, const std::string& file) {
            processState.processKind = kind;
            processState.processFileURL = file;
            return DocumentCards::curlProcess(processState, kontext);
        };
        const std::string image = "/tmp/" + value + ".jpg";
        // The same value goes into the drafts of all these examples, so one field that is spliced
        // in without escaping is enough to break its command or its body.
        APIDocumentationState taskState;
        taskState.extractTextDraft = field;
        taskState.extractPromptDraft = field;
        taskState.questionDraft = field;
        taskState.embeddingInputDraft = field;
        taskState.messageDraft = field;
        taskState.draftHistoryDraft = field;
        taskState.draftContextDraft = field;
        taskState.draftInstructionsDraft = field;
        taskState.draftSchemaDraft = field;
        taskState.promptDraft = field;
        taskState.promptSystemDraft = field;
        taskState.promptSessionDraft = field;
        // With an attachment, the prompt example changes form: the fields move into the query and
        // the file becomes the raw body. The copy keeps taskState without an attachment, so that
        // the JSON form is tested too.
        APIDocumentationState videoState = taskState;
        videoState.promptImageData = std::string("movie");
        videoState.promptImageName = value + ".mov";
        videoState.promptImageMime = "video/quicktime";
        // The empty third entry is the place of the URL, which posted fills in. The list ends at
        // -d because the body after it is removed before the comparison.
        const std::vector<std::string> jsonPost{
            "-X", "POST", "", "-H", "Authorization: Bearer " + key, "-H", "Content-Type: application/json", "-d"};
        auto posted = [&](const std::string& route) {
            auto arguments = jsonPost;
            arguments[2] = base + route;
            return arguments;
        };
        // The first five entries are written out here to try each ExampleText function in its
        // place in a command; the others are taken from the cards themselves. Where an example
        // uses neither the drafts nor the store, its texts are fixed and only the key varies. The
        // OCR and first recipe examples read fixed files, so they name the file that base64 must
        // be given.
        const std::vector<Example> examples{
            {"curl -X POST " + base + "/ask \\\n  -H \"Authorization: Bearer " + ExampleText::doubleQuoted(key) +
                 "\" \\\n  -H \"Content-Type: application/json\" \\\n  -d '{\"project\":\"" +
                 ExampleText::jsonString(store) + "\",\"question\":\"" + ExampleText::jsonString(field) + "\"}'",
             {"-X", "POST", base + "/ask", "-H", "Authorization: Bearer " + key, "-H", "Content-Type: application/json",
              "-d"},
             nlohmann::json{{"project", store}, {"question", field}}},
            {"curl \"" + base + "/admin/documents?project=" + ExampleText::queryValue(store) +
                 "\" \\\n  -H \"X-API-Key: " + ExampleText::doubleQuoted(key) + "\"",
             {base + "/admin/documents?project=" + store, "-H", "X-API-Key: " + key},
             std::nullopt},
            {"curl -X DELETE \"" + base + "/admin/documents/" + ExampleText::pathSegment(id) +
                 "\" \\\n  -H \"X-API-Key: " + ExampleText::doubleQuoted(key) + "\"",
             {"-X", "DELETE", base + "/admin/documents/" + id, "-H", "X-API-Key: " + key},
             std::nullopt},
            {"curl -X POST " + base + "/metadata \\\n  -H \"Authorization: Bearer " + ExampleText::doubleQuoted(key) +
                 "\" \\\n  --data-binary @" + ExampleText::unquotedWord(path),
             {"-X", "POST", base + "/metadata", "-H", "Authorization: Bearer " + key, "--data-binary", "@" + path},
             std::nullopt},
            {"curl -X POST " + base +
                 "/ocr \\\n  -H \"Content-Type: application/json\" \\\n  -d '{\"data\":\"'\"$(base64 -w0 \"" +
                 ExampleText::doubleQuoted(path) + "\")\"'\"}'",
             {"-X", "POST", base + "/ocr", "-H", "Content-Type: application/json", "-d"},
             nlohmann::json{{"data", "QUJD"}}},
            {processCurl(ProcessKind::pdf, path),
             {"-X", "POST", base + "/process?filename=" + value + ".pdf&project=" + store, "-H",
              "Authorization: Bearer " + key, "-H", "Content-Type: application/pdf", "--data-binary", "@" + path},
             std::nullopt},
            {processCurl(ProcessKind::image, image),
             {"-X", "POST", base + "/process?filename=" + value + ".jpg&project=" + store + "&prompt=" + field, "-H",
              "Authorization: Bearer " + key, "-H", "Content-Type: image/jpeg", "--data-binary", "@" + image},
             std::nullopt},
            {processCurl(ProcessKind::json, path),
             {"-X", "POST", base + "/process", "-H", "Authorization: Bearer " + key, "-H",
              "Content-Type: application/json", "--data-binary"},
             nlohmann::json{{"filename", value + ".pdf"},
                            {"mimeType", "application/pdf"},
                            {"project", store},
                            {"prompt", field},
                            {"data", "QUJD"}}},
            {DocumentCards::curlOCR(kontext),
             {"-X", "POST", base + "/ocr", "-H", "Authorization: Bearer " + key, "-H", "Content-Type: application/json",
              "--data-binary"},
             nlohmann::json{{"mimeType", "application/pdf"}, {"fast", true}, {"data", "QUJD"}},
             "scan.pdf"},
            {TaskCards::curlExtract(taskState, kontext), posted("/extract"),
             nlohmann::json{{"text", field}, {"prompt", field}}},
            {TaskCards::curlAsk(taskState, kontext), posted("/ask"),
             nlohmann::json{{"project", store}, {"question", field}}},
            {DocumentCards::curlMetadata(kontext),
             {"-X", "POST", base + "/metadata", "-H", "Authorization: Bearer " + key, "-H", "Content-Type: image/jpeg",
              "--data-binary", "@photo.jpg"},
             std::nullopt},
            {TaskCards::curlDraftReply(taskState, kontext), posted("/draft-reply"),
             nlohmann::json{{"project", store},
                            {"suggestions", 2},
                            {"message", field},
                            {"history", nlohmann::json::array({{{"role", "customer"}, {"text", field}}})},
                            {"context", field},
                            {"instructions", field},
                            {"schema", field}}},
            {TaskCards::curlSummarize(kontext), posted("/summarize"),
             nlohmann::json{{"text", "Dear team, \u2026 (the email text)"}}},
            {TaskCards::curlTranslate(kontext), posted("/translate"),
             nlohmann::json{{"text", "Sehr geehrte Damen und Herren, \u2026"}, {"targetLanguage", "en"}}},
            {TaskCards::curlPrompt(taskState, kontext), posted("/prompt"),
             nlohmann::json{{"project", store}, {"prompt", field}, {"system", field}, {"session", field}}},
            {TaskCards::curlPrompt(videoState, kontext),
             {"-X", "POST",
              base + "/prompt?prompt=" + field + "&system=" + field + "&project=" + store + "&session=" + field, "-H",
              "Authorization: Bearer " + key, "-H", "Content-Type: video/quicktime", "--data-binary",
              "@" + value + ".mov"},
             std::nullopt},
            {TaskCards::curlClip(kontext), posted("/clip"),
             nlohmann::json{{"title", "Pricing"},
                            {"url", "https://example.com/pricing"},
                            {"text", "\u2026 page text \u2026"},
                            {"project", store}}},
            {TaskCards::curlMailDraft(kontext), posted("/mail-draft"),
             nlohmann::json{{"to", "customer@example.com"}, {"subject", "Re: Your request"}, {"body", "Dear \u2026"}}},
            {GuideCards::curlWorkflowExtract(kontext), posted("/extract"),
             nlohmann::json{{"text", std::string(GuideCards::exampleEmail)},
                            {"prompt",
                             "Extract as JSON: {\"orderNumber\": \"\u2026\", \"customerName\": \"\u2026\", "
                             "\"topic\": \"\u2026\"}"}}},
            {GuideCards::curlWorkflowDraft(kontext), posted("/draft-reply"),
             nlohmann::json{
                 {"project", store},
                 {"message", std::string(GuideCards::exampleEmail)},
                 {"context", {{"orderNumber", "2024-1187"}, {"model", "Speedster X3"}, {"deliveryDate", "2026-09-15"}}},
                 {"suggestions", 2}}},
            {GuideCards::curlWebAsk(kontext, value),
             {"-N", base + "/web/ask", "-H", "Content-Type: application/json", "-H", "X-Web-Password: plomix", "-d"},
             nlohmann::json{{"project", value},
                            {"question", "Wann endet der Wartungsvertrag?"},
                            {"session", "browser-1"},
                            {"history", nlohmann::json::array()}}},
            {RecipeCards::recipeCards(taskState, kontext)[0].curl,
             {"-X", "POST", base + "/ocr", "-H", "Authorization: Bearer " + key, "-H", "Content-Type: application/json",
              "--data-binary"},
             nlohmann::json{{"mimeType", "image/jpeg"}, {"data", "QUJD"}},
             "photo.jpg"},
            {RecipeCards::recipeCards(taskState, kontext)[5].curl,
             {"-X", "POST", base + "/ask", "-H", "Authorization: Bearer " + key, "-H", "Content-Type: application/json",
              "-d"},
             nlohmann::json{{"project", store},
                            {"question", "When does the maintenance contract end?"},
                            {"session", "case-4711"}}},
            {RecipeCards::recipeCards(taskState, kontext)[6].curl,
             {"-X", "POST", base + "/draft-reply", "-H", "Authorization: Bearer " + key, "-H",
              "Content-Type: application/json", "-d"},
             nlohmann::json{{"project", store},
                            {"message", "My bike shows error 503 since yesterday."},
                            {"context", {{"order", "2024-1187"}}},
                            {"suggestions", 2}}},
            {TaskCards::curlOpenAIModels(kontext),
             {base + "/v1/models", "-H", "Authorization: Bearer " + key},
             std::nullopt},
            {TaskCards::curlOpenAIChat(taskState, kontext),
             {base + "/v1/chat/completions", "-H", "Authorization: Bearer " + key, "-H",
              "Content-Type: application/json", "-d"},
             nlohmann::json{{"model", "kelvane/" + store},
                            {"messages", nlohmann::json::array({{{"role", "user"}, {"content", field}}})}}},
            {TaskCards::curlOpenAIEmbeddings(taskState, kontext),
             {base + "/v1/embeddings", "-H", "Authorization: Bearer " + key, "-H", "Content-Type: application/json",
              "-d"},
             nlohmann::json{{"model", "kelvane-embedding"}, {"input", field}}},
        };
        for (const auto& example : examples) {
            for (const auto& copied : {example.text, CurlFormat::mehrzeilig(example.text)}) {
                SCOPED_TRACE(copied);
                const auto record = folder / "record";
                // Old recordings are removed so that an example that never reaches curl cannot
                // pass on the results of the one before.
                std::filesystem::remove(record);
                std::filesystem::remove(folder / "record.stdin");
                // The copied text goes into a script file and is not passed as an argument, so
                // bash parses it just as it would a pasted command. RECORD is exported because the
                // two scripts read it as child processes. The bin folder goes in front of the old
                // PATH, so they win over the real programs while printf, touch and the like are
                // still found; a touch that cannot be found would leave no trace.
                kelvane::testing::writeFile(folder / "run.sh", "cd '" + work.string() + "' || exit 9\nexport RECORD='" +
                                                                   record.string() + "'\nPATH='" + bin.string() +
                                                                   "':$PATH\n" + copied + "\n");
                const auto result = platform::Process::run("bash", {(folder / "run.sh").string()});
                EXPECT_TRUE(result.succeeded()) << result.failure;
                EXPECT_TRUE(std::filesystem::is_empty(work)) << "a command of the value ran";
                // Not const, because the body is taken off the end and the URL is decoded in
                // place.
                auto args = recordedArguments(record);
                std::optional<nlohmann::json> body;
                if (example.body) {
                    // Needed before args.back(), which has no meaning on an empty list.
                    ASSERT_FALSE(args.empty());
                    const bool piped = args.back() == "@-";
                    // The last argument turns exceptions off, so broken JSON gives a discarded
                    // value and fails the comparison below instead of ending the test.
                    body = nlohmann::json::parse(
                        piped ? kelvane::testing::readFile(folder / "record.stdin") : args.back(), nullptr, false);
                    args.pop_back();
                    EXPECT_EQ(body, example.body);
                }
                // Only the URL is decoded; headers, file names and other arguments must match byte
                // for byte.
                for (auto& arg : args)
                    if (arg.starts_with("http")) arg = percentDecoded(arg);
                EXPECT_EQ(args, example.arguments);
                if (copied.find("base64") != std::string::npos) {
                    // The path must arrive as one argument after -w0. That option keeps the output
                    // on a single line, since a line break would not be allowed inside a JSON
                    // string.
                    EXPECT_EQ(
                        recordedArguments(folder / "record.base64"),
                        (std::vector<std::string>{"-w0", example.base64File.empty() ? path : example.base64File}));
                }
            }
        }
    }
    std::filesystem::remove_all(folder);
}

// Every admin card's copied example, with a hostile store name, id, drafts and admin key: only
// curl runs, the key and the values arrive as typed, and every body stays valid JSON.
TEST(ExampleText, CopiedAdminExamplesRunOnlyCurl) {
    // The cards are fetched by page through DocCards::build below and not by name, so the
    // registration comes before the first fetch.
    registerBuiltInCards();
    const auto folder = kelvane::testing::makeTempFolder("kelvane-admin-beispiel");
    const auto bin = folder / "bin";
    // As in the test above, the examples run in here, and a file that appears means that part of a
    // value was run as a command.
    const auto work = folder / "work";
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(work);
    // A body piped in ("--data-binary @-") is kept beside the arguments.
    executable(bin / "curl",
               "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"$RECORD\"\nfor a in \"$@\"; do [ \"$a\" = @- ] && cat > "
               "\"$RECORD.stdin\"; done\nexit 0\n");
    executable(bin / "base64", "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"$RECORD.base64\"\nprintf 'QUJD'\n");

    // One set of values for the whole state: the name also serves as file name and draft text, the
    // id as that of the store, the document and the question entry.
    struct Hostile {
        std::string name;
        std::string id;
        std::string key;
    };
    // The first set mixes quotes with commands, the second has characters that would cut or split
    // a query, and the third brings a line break, a tab and $HOME, which the shell would expand
    // even inside double quotes.
    for (const auto& h : std::vector<Hostile>{
             {"A&B'\"$(touch pwned)", "i'd/\"$(touch pwned2)\" #x?y", "k`touch pwned3`!\\"},
             {"L\u00e4den & Co + #1", "a b", "plain-key"},
             {"two\nlines\t", "`id`", "$HOME"},
         }) {
        SCOPED_TRACE(h.name);
        APIDocumentationState state;
        state.apiServer.isRunning = true;
        state.adminKey = h.key;
        // The second store is there so that the name has to be found through selectedProjectId.
        state.kbManager = {{h.id, h.name}, {"other", "Other"}};
        state.selectedProjectId = h.id;
        // One entry serves both the document list and the question list, so the delete selections
        // below refer to something that exists.
        KBDocument entry;
        entry.id = h.id;
        entry.filename = h.name;
        state.docsInProject = {entry};
        state.qaInProject = {entry};
        state.deleteDocSelection = h.id;
        state.deleteQASelection = h.id;
        state.newProjectName = h.name;
        state.patchPromptDraft = h.name;
        state.qaQuestionDraft = h.name;
        state.qaAnswerDraft = h.name;
        // Taken from the state once it is filled, because the base address, the key and the store
        // name in the examples come from there.
        const auto kontext = ExampleContext::of(state);
        const std::string base = kontext.base;
        // Where the store name or the id must arrive in the URL.
        const std::map<std::string, std::string> urls{
            {"doc-get", base + "/admin/documents?project=" + h.name},
            {"folders-get", base + "/admin/folders?project=" + h.name},
            {"chats-get", base + "/admin/chats?project=" + h.name},
            {"qa-get", base + "/admin/qa?project=" + h.name},
            {"proj-patch", base + "/admin/projects/" + h.id},
            {"proj-delete", base + "/admin/projects/" + h.id},
            {"doc-delete", base + "/admin/documents/" + h.id},
            {"qa-delete", base + "/admin/qa/" + h.id},
        };
        std::size_t ran = 0;
        std::size_t cards = 0;
        for (auto page : Pages::allEndpoints()) {
            // Pages outside the area that adminProjects belongs to are left out; comparing areas
            // means that a page added to this one is tested without a change here.
            if (Pages::bereich(page) != Pages::bereich(Endpoint::adminProjects)) continue;
            for (const auto& card : DocCards::build(page, state, kontext)) {
                ++cards;
                for (const auto& copied : {card.curl, CurlFormat::mehrzeilig(card.curl)}) {
                    SCOPED_TRACE(copied);
                    const auto record = folder / "record";
                    std::filesystem::remove(record);
                    std::filesystem::remove(folder / "record.stdin");
                    kelvane::testing::writeFile(
                        folder / "run.sh", "cd '" + work.string() + "' || exit 9\nexport RECORD='" + record.string() +
                                               "'\nPATH='" + bin.string() + "':$PATH\n" + copied + "\n");
                    const auto result = platform::Process::run("bash", {(folder / "run.sh").string()});
                    EXPECT_TRUE(result.succeeded()) << result.failure;
                    EXPECT_TRUE(std::filesystem::is_empty(work)) << "a command of the value ran";
                    const auto args = recordedArguments(record);
                    // An empty list would mean that curl was never reached; the count below goes
                    // up only after this.
                    ASSERT_FALSE(args.empty());
                    ++ran;
                    // The header must be one argument with the key unchanged, so a key such as
                    // $HOME may not be expanded and the backticks may not run.
                    EXPECT_NE(std::find(args.begin(), args.end(), "X-API-Key: " + h.key), args.end());
                    const auto url = std::find_if(args.begin(), args.end(),
                                                  [](const std::string& a) { return a.starts_with("http"); });
                    ASSERT_NE(url, args.end());
                    if (const auto expected = urls.find(card.id); expected != urls.end()) {
                        EXPECT_EQ(percentDecoded(*url), expected->second);
                    }
                    // A body can come as the argument after -d or through standard input, marked
                    // by @-. An example with neither has no body to check.
                    const auto data = std::find(args.begin(), args.end(), "-d");
                    const bool piped = std::find(args.begin(), args.end(), "@-") != args.end();
                    if (data != args.end() || piped) {
                        ASSERT_TRUE(piped || data + 1 != args.end());
                        const std::string text =
                            piped ? kelvane::testing::readFile(folder / "record.stdin") : *(data + 1);
                        const auto body = nlohmann::json::parse(text, nullptr, false);
                        // Stops before the members are looked up, since text that did not parse
                        // has none.
                        ASSERT_FALSE(body.is_discarded()) << text;
                        // Not every body names a store, so the name is compared only where the
                        // member is present. The card that creates a store uses name for it and is
                        // checked separately.
                        if (body.contains("project")) {
                            EXPECT_EQ(body["project"], h.name);
                        }
                        if (card.id == "proj-post") {
                            EXPECT_EQ(body["name"], h.name);
                        }
                    }
                }
            }
        }
        // Two runs for a card, one for each form.
        EXPECT_EQ(ran, 2 * cards) << "every card's example ran, as written and laid out";
        // Without this, the comparison above would hold with 0 equal to 0 if no card had been
        // built.
        EXPECT_GT(cards, 0u);
    }
    std::filesystem::remove_all(folder);
}

// The knowledge-store examples as copied, run by the real curl against the program's own
// server: each gets the answer its card stands for, not a refusal of how it was sent.
TEST(ExampleText, StoreExamplesGetTheirStatusFromTheRunningServer) {
    registerBuiltInCards();
    // Declared before the program, so it is destroyed after it and the server never outlives the
    // object that stands for its home folder.
    kelvane::testing::TempHome home;
    kelvane::testing::ProgramUnderTest program(KELVANE_PROGRAM, home.path(), {{"KELVANE_HOME", home.path().string()}});
    // The port and both keys are read from the program only after it is serving.
    ASSERT_TRUE(program.serve());
    APIDocumentationState state;
    state.apiServer.isRunning = true;
    state.port = program.port();
    state.apiKey = program.apiKey();
    state.adminKey = program.adminKey();
    // The name in the example that creates the store, and the one looked for after the deletion.
    state.newProjectName = "Household";
    state.patchPromptDraft = "Answer briefly.";
    const auto folder = home.path() / "run";
    std::filesystem::create_directories(folder);
    struct Answer {
        int status = 0;
        nlohmann::json body;
    };
    // Appends options to the copied text, which works because an example ends with an argument of
    // curl and no line break. The body goes to one file, and the status that -w prints goes to
    // another through the redirection. Without an option to fail on HTTP errors, curl exits with 0
    // even for a 404, so succeeded() speaks only for the command and callers check the status
    // themselves.
    auto run = [&](const std::string& copied) {
        kelvane::testing::writeFile(folder / "run.sh", copied + " -s -o '" + (folder / "body").string() +
                                                           "' -w '%{http_code}' > '" + (folder / "status").string() +
                                                           "'\n");
        // Removed so that a failed run cannot be read with the status of the last one. Where the
        // file holds no number, std::atoi gives 0, which matches no expected status.
        std::filesystem::remove(folder / "status");
        const auto result = platform::Process::run("bash", {(folder / "run.sh").string()});
        EXPECT_TRUE(result.succeeded()) << result.failure;
        Answer answer;
        answer.status = std::atoi(kelvane::testing::readFile(folder / "status").c_str());
        // An answer that is not JSON becomes a discarded value and does not throw, so the status
        // can still be compared and reported.
        answer.body = nlohmann::json::parse(kelvane::testing::readFile(folder / "body"), nullptr, false);
        return answer;
    };
    // Builds the cards anew from the state on each call, so an example asked for after the
    // creation already names the new store. The card is returned as a copy because the list it
    // comes from is temporary.
    auto card = [&](const std::string& id) {
        for (auto& c : DocCards::build(Endpoint::adminProjects, state, ExampleContext::of(state)))
            if (c.id == id) return c;
        // Reports the missing id without stopping; the empty card returned next only satisfies the
        // return type.
        ADD_FAILURE() << "no card " << id;
        return DocCard{};
    };
    // Created first, so that the examples that name the chosen store have one.
    const auto created = run(card("proj-post").curl);
    // Both assertions end the test, since the remaining examples need the id from this answer.
    ASSERT_EQ(created.status, 200) << created.body.dump();
    ASSERT_TRUE(created.body.contains("id")) << created.body.dump();
    // The id is chosen by the server, so it can be entered only now. The store list is filled to
    // match, which lets the context find the name that belongs to the id.
    state.selectedProjectId = created.body["id"].get<std::string>();
    state.kbManager = {{state.selectedProjectId, "Household"}};
    // The order matters: the deletion comes last because reading and changing need the store. The
    // creation is not listed, as it has already run.
    const std::pair<std::string, int> promised[] = {
        {"proj-get", 200},
        {"proj-patch", 200},
        {"proj-delete", 200},
    };
    for (const auto& [id, status] : promised) {
        // Both forms are built before the first one runs, so they come from the same state.
        for (const auto& copied : {card(id).curl, CurlFormat::mehrzeilig(card(id).curl)}) {
            SCOPED_TRACE(copied);
            const auto answer = run(copied);
            EXPECT_EQ(answer.status, status) << answer.body.dump();
            // The deletion ran once; its second form finds nothing left to delete.
            if (id == "proj-delete") break;
        }
    }
    // Asks the server directly and not through an example, so the deletion is confirmed by its
    // effect and not just by its status. The raw text is searched, and the name may appear nowhere
    // in it.
    const auto after = program.request("GET", "/admin/projects", "", program.adminKey());
    EXPECT_EQ(after.body.find("Household"), std::string::npos) << after.body;
}

}  // namespace
