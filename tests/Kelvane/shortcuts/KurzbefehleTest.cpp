/*
 * Runs the analyze command on small files in a temporary home and checks its exit status, printed
 * JSON and error text. A fixture hands the command a scripted analysis and a scripted extractor,
 * both of which note how they were called, so a test sets the answers, runs the command and
 * compares output and calls. Wrong usage ends with status 2 and a refused file with 1, while a
 * failed extraction still ends with 0 and is told inside the JSON. No real model or text
 * recognition takes part.
 */
#include "Kelvane/shortcuts/Kurzbefehle.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/store/VaultCrypto.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace kelvane;
using kelvane::testing::TempHome;

namespace {

// An analysis that answers what the test set and records how it was asked.
struct ScriptedAnalysis final : DocumentAnalysis {
    PDFAnalysisResult pdf;
    ImageAnalysisResult image;
    std::vector<std::string> calls;
    PDFAnalysisResult analyzePDF(const Data& data, const std::optional<std::string>& hint) override {
        // Notes the size of the input, not its bytes: a file holding "input" gives "pdf 5
        // hint=none".
        calls.push_back("pdf " + std::to_string(data.size()) + " hint=" + hint.value_or("none"));
        return pdf;
    }
    ImageAnalysisResult analyzeImage(const Data&, const std::string& mimeType, const std::optional<std::string>& hint,
                                     bool withType, const std::optional<std::string>& prompt) override {
        calls.push_back("image " + mimeType + " hint=" + hint.value_or("none") + " type=" + (withType ? "1" : "0") +
                        " prompt=" + prompt.value_or("none"));
        return image;
    }
};

// The services hold a lambda that points back to this object, so a fixture stays where it was
// built and is not copied. They come after the log and the analysis because they are made from
// them.
struct Fixture {
    TempHome home;
    LogManager log{home.path() / "logs", "test.log"};
    std::shared_ptr<ScriptedAnalysis> analysis = std::make_shared<ScriptedAnalysis>();
    std::vector<std::string> extractions;
    // Stands for the model's reply. A test swaps it for one of three outcomes: fields, nothing, or
    // an exception.
    std::function<std::optional<nlohmann::json>()> extractResult = [] {
        return std::optional<nlohmann::json>(nlohmann::json{{"total", "12.00"}});
    };
    Kurzbefehle::Services services{
        analysis, log,
        [this](const std::optional<std::string>& type, const std::string& text, const std::vector<BarcodeHit>&,
               const std::optional<Data>& image, const std::string& mime, const std::optional<std::string>& ocr) {
            // Noted before the reply is made, so a call that then throws is recorded too.
            extractions.push_back(type.value_or("none") + "|" + text + "|" + (image ? "image" : "no image") + "|" +
                                  mime + "|" + ocr.value_or("no ocr"));
            auto fields = extractResult();
            return fields ? std::optional(JudgedFields::judge(std::move(*fields), {}, ReplyGround::none()))
                          : std::nullopt;
        }};

    // Binary mode keeps the bytes as given, so sizes in the expected results are exact on every
    // platform.
    std::filesystem::path file(const std::string& name, const std::string& bytes) {
        auto path = home.path() / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // The home folder is passed as the place relative names are looked up, so tests name a file
    // without its path.
    Kurzbefehle::Output run(std::vector<std::string> arguments) {
        return Kurzbefehle::analyze(arguments, home.path(), services);
    }
    // The JSON library iterates an object in sorted key order, whatever order was printed, so
    // expected lists are written alphabetically.
    std::vector<std::string> keys(const std::string& json) {
        std::vector<std::string> result;
        // Kept in a variable because items() refers to the object it came from; a temporary could
        // be gone while the loop still runs.
        const auto parsed = nlohmann::json::parse(json);
        for (const auto& [key, value] : parsed.items()) result.push_back(key);
        return result;
    }
};

using Keys = std::vector<std::string>;

TEST(KurzbefehleTest, RefusesEmptyAndUnsupportedFiles) {
    // The refusal names where such a file is read instead.
    const std::string notSupported =
        "Only PDF and image files are supported. For other files, send their text to the API's POST /extract, or "
        "import them into a knowledge store.\n";
    Fixture f;
    f.file("empty.pdf", "");
    f.file("notes.txt", "hello");
    f.file("noextension", "hello");
    struct Case {
        std::string file;
        std::string error;
        bool logged;
    };
    // Tells at which point a file is turned away: empty and missing ones before the "analyzing"
    // entry is logged, unsupported types after it.
    const Case cases[] = {
        {"empty.pdf", "The file \u201Cempty.pdf\u201D is empty.\n", false},
        {"missing.pdf", "The file \u201Cmissing.pdf\u201D does not exist.\n", false},
        {"notes.txt", notSupported, true},
        {"noextension", notSupported, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // All cases share one fixture, so the entry of an earlier case would otherwise be counted
        // again.
        f.log.clear();
        auto outcome = f.run({c.file});
        EXPECT_EQ(outcome.exitStatus, 1);
        EXPECT_EQ(outcome.standardOutput, "");
        EXPECT_EQ(outcome.standardError, c.error);
        const auto entries = f.log.entries();
        ASSERT_EQ(entries.size(), c.logged ? 1u : 0u);
        if (c.logged) {
            EXPECT_EQ(entries[0].message, "Shortcut: analyzing " + c.file + " \u2026");
        }
    }
    // None of the refusals got as far as the analysis.
    EXPECT_TRUE(f.analysis->calls.empty());
}

TEST(KurzbefehleTest, APDFWithoutExtractionOrDataHasExactlyTheseKeys) {
    struct Case {
        const char* name;
        std::optional<std::string> filename;
        std::optional<std::string> documentType;
        std::optional<std::string> modelNote;
        Keys keys;
    };
    // Five keys are there in each case; a name, a type and a note on the model each add their own
    // key when set and are left out, not printed as null, when not.
    const Case cases[] = {
        {"plain", std::nullopt, std::nullopt, std::nullopt, {"barcodes", "bytes", "mimeType", "tags", "text"}},
        {"named",
         "2024-01-05 - Invoice - Acme.pdf",
         "Invoice",
         std::nullopt,
         {"barcodes", "bytes", "documentType", "filename", "mimeType", "tags", "text"}},
        {"no model",
         std::nullopt,
         std::nullopt,
         "The language model is not available.",
         {"barcodes", "bytes", "mimeType", "modelUnavailable", "tags", "text"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        // The ending is in capitals on purpose: it is matched without regard to case.
        f.file("scan.PDF", "%PDF-1.4 input");
        // 42 bytes come back for an input of 14, so the two sizes cannot be mistaken for each
        // other.
        f.analysis->pdf = {"Total 12.00", {}, {}, Data(42, 'x'), c.filename, c.documentType, c.modelNote, false, {}};
        auto outcome = f.run({"scan.PDF", "--no-extract"});
        EXPECT_EQ(outcome.exitStatus, 0) << outcome.standardError;
        EXPECT_EQ(f.keys(outcome.standardOutput), c.keys);
        auto json = nlohmann::json::parse(outcome.standardOutput);
        EXPECT_EQ(json["bytes"], 42);  // the searchable PDF, not the input
        EXPECT_EQ(json["mimeType"], "application/pdf");
        // Empty lists are printed as such, so a reader of the JSON need not test for the key.
        EXPECT_EQ(json["tags"], nlohmann::json::array());
        EXPECT_EQ(json["barcodes"], nlohmann::json::array());
        EXPECT_TRUE(f.extractions.empty());
    }
}

TEST(KurzbefehleTest, ThePrintedTextIsPrettyWithSortedKeys) {
    Fixture f;
    f.file("a.pdf", "x");
    f.analysis->pdf.text = "t";
    auto outcome = f.run({"a.pdf", "--no-extract"});
    // Compares the whole text, which also fixes the two-space indent and the line break at its
    // end. No PDF data was set, hence 0 bytes.
    EXPECT_EQ(outcome.standardOutput,
              "{\n  \"barcodes\": [],\n  \"bytes\": 0,\n  \"mimeType\": \"application/pdf\",\n"
              "  \"tags\": [],\n  \"text\": \"t\"\n}\n");
    // Text that is not UTF-8 is printed with a replacement character, the rest kept.
    EXPECT_EQ(Kurzbefehle::jsonText(nlohmann::json::object({{"bad", std::string("\xFF")}, {"good", "t"}})),
              "{\n  \"bad\": \"\xEF\xBF\xBD\",\n  \"good\": \"t\"\n}");
    EXPECT_EQ(Kurzbefehle::jsonText(nlohmann::json::array()), "{}");
}

TEST(KurzbefehleTest, IncludeDataCarriesTheSearchablePDF) {
    Fixture f;
    f.file("a.pdf", "input");
    // Holds a zero byte and 255, which would be cut off or replaced if the data were treated as
    // text on its way out.
    Data searchable{'%', 'P', 'D', 'F', 0, 1, 2, 255};
    f.analysis->pdf.pdfData = searchable;
    auto json = nlohmann::json::parse(f.run({"a.pdf", "--no-extract", "--include-data"}).standardOutput);
    auto decoded = base64Decode(json["data"].get<std::string>());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, searchable);
    // Counts the PDF's 8 bytes, not the 12 characters of its base64 form.
    EXPECT_EQ(json["bytes"], decoded->size());
    EXPECT_EQ(json["data"].get<std::string>().find('\n'), std::string::npos);
}

TEST(KurzbefehleTest, TheTypeHintIsTrimmedAndBlankIsNone) {
    struct Case {
        std::vector<std::string> extra;
        const char* hint;
    };
    // Spaces and line breaks around the name are cut, and a name made of nothing else counts as
    // not given rather than as an empty hint.
    const Case cases[] = {{{}, "none"}, {{"--type", "  "}, "none"}, {{"--type", " Invoice\n"}, "Invoice"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hint);
        Fixture f;
        f.file("a.pdf", "input");
        std::vector<std::string> arguments{"a.pdf", "--no-extract"};
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        f.run(arguments);
        EXPECT_EQ(f.analysis->calls, std::vector<std::string>{"pdf 5 hint=" + std::string(c.hint)});
    }
}

// `kelvane analyze --type` with a name no type's keywords match says so beside the result; a
// type found, or none named, adds nothing.
TEST(KurzbefehleTest, ATypeHintThatNamesNoTypeIsSaid) {
    struct Case {
        std::vector<std::string> extra;
        bool said;
    };
    // The first name is misspelled on purpose. The scripted analysis answers the same each time,
    // so the difference comes from the name alone.
    const Case cases[] = {{{"--type", "Invioce"}, true}, {{"--type", "Invoice"}, false}, {{}, false}};
    for (const auto& c : cases) {
        Fixture f;
        f.file("a.pdf", "input");
        std::vector<std::string> arguments{"a.pdf", "--no-extract"};
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        const auto result = nlohmann::json::parse(f.run(arguments).standardOutput);
        SCOPED_TRACE(result.dump());
        EXPECT_EQ(result.contains("documentTypeUnknown"), c.said);
        // What it was read as is the types' list's (its fallback type, or none).
        if (c.said) {
            EXPECT_TRUE(result.value("documentTypeUnknown", "")
                            .starts_with("No document type matches \xE2\x80\x9CInvioce\xE2\x80\x9D: it was read "));
        }
    }
}

TEST(KurzbefehleTest, ExtractionOfAPDFAndItsFailure) {
    Fixture f;
    f.file("a.pdf", "input");
    f.analysis->pdf.text = "Invoice 7";
    f.analysis->pdf.documentType = "Invoice";
    // Extraction is on unless --no-extract is given.
    auto json = nlohmann::json::parse(f.run({"a.pdf"}).standardOutput);
    EXPECT_EQ(json["extraction"], (nlohmann::json{{"total", "12.00"}}));
    // A PDF is extracted from its text: no image and no OCR text go along, and the MIME type is
    // then just the image default.
    EXPECT_EQ(f.extractions, std::vector<std::string>{"Invoice|Invoice 7|no image|image/jpeg|no ocr"});

    // No fields and no failure: neither key is printed, which tells this case from an exception.
    f.extractResult = []() -> std::optional<nlohmann::json> { return std::nullopt; };
    json = nlohmann::json::parse(f.run({"a.pdf"}).standardOutput);
    EXPECT_FALSE(json.contains("extraction"));
    EXPECT_FALSE(json.contains("extractionError"));

    f.extractResult = []() -> std::optional<nlohmann::json> { throw Error("The model did not answer."); };
    auto outcome = f.run({"a.pdf"});
    // The analysis itself succeeded, so a failed extraction is reported beside the result and does
    // not fail the command.
    EXPECT_EQ(outcome.exitStatus, 0);
    json = nlohmann::json::parse(outcome.standardOutput);
    EXPECT_EQ(json["extractionError"], "The model did not answer.");
    EXPECT_FALSE(json.contains("extraction"));

    f.analysis->pdf.modelNote = "No model.";  // nothing is extracted after a model that did not answer
    // Each run above added a call, so the list must be emptied before it can show that none is
    // added.
    f.extractions.clear();
    f.run({"a.pdf"});
    EXPECT_TRUE(f.extractions.empty());
}

TEST(KurzbefehleTest, Images) {
    Fixture f;
    f.file("photo.JPG", "jpeg");
    f.file("scan.jp2", "jp2");
    // Set although the model flag is still off, to show that such a name is held back.
    f.analysis->image.filename = "2024-01-05 - Receipt.jpg";
    f.analysis->image.ocrText = "OCR text";
    f.analysis->image.tags = {"food"};
    f.analysis->image.metadata = nlohmann::json{{"camera", "X"}};

    // The model did not name the image: no name, no extraction.
    auto outcome = f.run({"photo.JPG", "--prompt", "Only the clothing", "--include-data"});
    EXPECT_EQ(outcome.exitStatus, 0);
    // --include-data was given, yet an image result has no "data" key; that belongs to PDFs.
    EXPECT_EQ(f.keys(outcome.standardOutput), (Keys{"barcodes", "metadata", "tags", "text", "textOCR"}));
    // Without a refined text the OCR text takes its place, and it is also printed under its own
    // key.
    EXPECT_EQ(nlohmann::json::parse(outcome.standardOutput)["text"], "OCR text");
    EXPECT_TRUE(f.extractions.empty());
    // The type is asked for (type=1) when an extraction may follow; with --no-extract the call
    // further down has type=0.
    EXPECT_EQ(f.analysis->calls.back(), "image image/jpeg hint=none type=1 prompt=Only the clothing");

    // From here the image counts as named by the model, which lets the file name through and
    // allows an extraction.
    f.analysis->image.namedByModel = true;
    f.analysis->image.refinedText = "Model text";
    f.analysis->image.documentType = "Receipt";
    auto json = nlohmann::json::parse(f.run({"scan.jp2", "--no-extract"}).standardOutput);
    EXPECT_EQ(json["filename"], "2024-01-05 - Receipt.jpg");
    // The refined text wins; the OCR text stays readable under "textOCR".
    EXPECT_EQ(json["text"], "Model text");
    EXPECT_EQ(json["textOCR"], "OCR text");
    EXPECT_FALSE(json.contains("mimeType"));
    EXPECT_EQ(f.analysis->calls.back(), "image image/jpeg hint=none type=0 prompt=none");  // no MIME of its own

    json = nlohmann::json::parse(f.run({"photo.JPG"}).standardOutput);
    EXPECT_EQ(json["extraction"], (nlohmann::json{{"total", "12.00"}}));
    // One call from three runs: the first had no name from the model, the second switched
    // extraction off.
    ASSERT_EQ(f.extractions.size(), 1u);
    // Just the two ends are compared, so what the command adds after the model's text is left
    // open. Unlike a PDF, an image is passed on with its data and its OCR text.
    EXPECT_TRUE(f.extractions[0].starts_with("Receipt|Model text"));
    EXPECT_TRUE(f.extractions[0].ends_with("|image|image/jpeg|OCR text"));
}

TEST(KurzbefehleTest, AWrongUseSaysWhatIsWrongThenGivesTheUsage) {
    Fixture f;
    // None of these files exists, and still the answer is about usage: the arguments are judged
    // before a file is looked for. The status is then 2, where a missing file gives 1.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, "analyze needs a FILE"},
        {{"a.pdf", "--type"}, "option \u201C--type\u201D needs a value"},
        {{"a.pdf", "b.pdf"}, "unknown argument \u201Cb.pdf\u201D"},
        {{"a.pdf", "--unknown"}, "unknown option \u201C--unknown\u201D"},
    };
    for (const auto& [arguments, sentence] : cases) {
        SCOPED_TRACE(sentence);
        auto outcome = f.run(arguments);
        EXPECT_EQ(outcome.exitStatus, 2);
        EXPECT_EQ(outcome.standardError, "kelvane: " + sentence + "\n" + Kurzbefehle::usage);
    }
}

TEST(KurzbefehleTest, WithoutAnInstalledAnalysisItIsNotAvailable) {
    Fixture f;
    f.file("a.pdf", "input");
    f.file("b.png", "png");
    // Takes the shared analysis in place of the scripted one, with the fixture's log and
    // extractor. Nothing in this test installs one, so both the PDF and the image path must end in
    // the same plain sentence.
    Kurzbefehle::Services services{DocumentAnalysis::shared(), f.log, f.services.extract};
    for (const char* name : {"a.pdf", "b.png"}) {
        auto outcome = Kurzbefehle::analyze({name}, f.home.path(), services);
        EXPECT_EQ(outcome.exitStatus, 1);
        EXPECT_EQ(outcome.standardError, "Document analysis is not available yet.\n");
    }
}

}  // namespace
