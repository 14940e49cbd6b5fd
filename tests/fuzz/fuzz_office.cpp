// The Office readers (XLSX, DOCX, PPTX, OpenDocument) and the iWork preview. The first
// byte of an input chooses the reader, the rest is the container. Besides not crashing:
// only the store error and the unpacking cap's refusal escape, and a text is well-formed
// UTF-8 within the document's budget.
#include "KelvaneCore/extraction/OfficeTextExtractor.h"
#include "KelvaneCore/extraction/ScalarReader.h"
#include "KelvaneCore/extraction/Zip.h"
#include "KelvaneCore/extraction/ZipContainer.h"
#include "KelvaneCore/storeerrors/KBStoreError.h"
#include "tests/KelvaneCore/extraction/LargeOfficeFiles.h"
#include "tests/fuzz/SeedCorpus.h"

#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;
using kelvane::Zip;

// The order is part of the input format: the seeds name their reader by its index here, 0 to 4.
// Reordering gives stored inputs another reader, and so does appending, because the index is taken
// modulo the length: byte 5 means .xlsx now and would mean a sixth entry then.
const char* const extensions[] = {".xlsx", ".docx", ".pptx", ".odt", ".pages"};

// Puts the reader byte in front of the archive, the layout the fuzz entry point takes apart again.
// `reader` is an index into `extensions`, not a printable character.
kelvane::fuzz::Seed seed(const std::string& name, char reader, const std::vector<Zip::Eintrag>& entries) {
    const std::string archive = Zip::archiv(entries, kelvane::Date{});
    // The braces make a vector holding this one byte; parentheses would make `reader` many zero
    // bytes.
    std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(reader)};
    bytes.insert(bytes.end(), archive.begin(), archive.end());
    return {name, std::move(bytes)};
}

// A small deflated archive that unpacks large (the readers stop at their budgets).
kelvane::fuzz::Seed largeSeed(const std::string& name, char reader,
                              const std::vector<kelvane::testing::RepeatedEntry>& entries) {
    // The helper writes to a path, so the archive takes a detour through a temporary file; the
    // seed's name keeps the files of different seeds apart.
    const fs::path file = fs::temp_directory_path() / ("kelvane-fuzz-seed-" + name + ".zip");
    kelvane::testing::writeRepeatedZip(file, entries);
    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(reader)};
    bytes.insert(bytes.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::error_code ignored;
    // The stream is still open here, which POSIX allows for a removed file. A failed removal is
    // ignored because the bytes are already read.
    fs::remove(file, ignored);
    return {name, std::move(bytes)};
}

// The documents of the readers' unit tests, one feature each.
std::vector<kelvane::fuzz::Seed> seeds() {
    // Cell A1 points at shared string 0, while C1 asks for index 7, past the two strings of the
    // "xlsx" seed. The jump from C1 to F1 leaves a gap in the row. "xlsx-listed" uses the same
    // sheet with no string table at all, so there both indices lead nowhere.
    const std::string sheet =
        R"(<worksheet><sheetData><row><c r="A1" t="s"><v>0</v></c><c r="B1"><v>42</v></c>)"
        R"(<c r="C1" t="s"><v>7</v></c><c r="F1" t="inlineStr"><is><t>inline</t></is></c></row></sheetData></worksheet>)";
    // The number after each name must match the position of its reader in `extensions`. The "pptx"
    // seed stores slide 2 before slide 1, so archive order and slide number disagree, and
    // "xlsx-listed" has sheets without a workbook that lists them.
    return {
        seed("xlsx", 0,
             {{"xl/sharedStrings.xml",
               R"(<sst><si><t>Name</t></si><si><r><t>Multi</t></r><r><t>Run</t></r></si></sst>)"},
              {"xl/workbook.xml",
               R"(<workbook xmlns:r="r"><sheets><sheet name="Data" r:id="rId1"/></sheets></workbook>)"},
              {"xl/_rels/workbook.xml.rels",
               R"(<Relationships><Relationship Id="rId1" Target="worksheets/sheet1.xml"/></Relationships>)"},
              {"xl/worksheets/sheet1.xml", sheet}}),
        seed("xlsx-listed", 0, {{"xl/worksheets/sheet1.xml", sheet}, {"xl/worksheets/sheet10.xml", sheet}}),
        seed(
            "docx", 1,
            {{"word/document.xml",
              R"(<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="w"><w:body><w:p><w:r><w:t>left</w:t>)"
              R"(</w:r><w:r><w:tab/></w:r><w:r><w:t>Fish &amp; Chips</w:t></w:r><w:br/></w:p></w:body></w:document>)"}}),
        seed("pptx", 2,
             {{"ppt/slides/slide2.xml", "<p:sld><a:p><a:r><a:t>two</a:t></a:r></a:p></p:sld>"},
              {"ppt/slides/slide1.xml", "<p:sld><a:p><a:r><a:t>one</a:t></a:r></a:p><a:p/></p:sld>"}}),
        seed("odt", 3,
             {{"content.xml", R"(<office:document-content><office:body><office:text><text:h>Title</text:h><text:p>a)"
                              R"(<text:s text:c="3"/>b<text:tab/>c<text:line-break/><text:span>d</text:span></text:p>)"
                              R"(</office:text></office:body></office:document-content>)"}}),
        seed("iwork", 4, {{"QuickLook/Preview.pdf", "%PDF-1.4 preview"}, {"Index/Document.iwa", "x"}}),
        // Files that unpack large, as an upload brought them (smaller here).
        largeSeed("iwork-zeros", 4, kelvane::testing::zeroPreviewPages(8)),
        largeSeed("docx-large", 1, kelvane::testing::largeWordDocument(8)),
        largeSeed("xlsx-one-shared-string", 0, kelvane::testing::repeatedSharedStringWorkbook(100'000, 10'000)),
    };
}

// Made on first use and then kept for the whole run, so inputs share one folder instead of
// creating one each.
fs::path& workFolder() {
    static fs::path folder = [] {
        // mkdtemp replaces the X's in place, so `name` holds the real path only after the call.
        std::string name = (fs::temp_directory_path() / "kelvane-fuzz-office-XXXXXX").string();
        if (!::mkdtemp(name.data())) std::abort();
        // Static because atexit takes a plain function, so the lambda cannot capture. It is also
        // constructed before the handler is registered, which means it is destroyed only after the
        // handler has run.
        static const fs::path removed = name;
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(removed, ignored);
        });
        return fs::path(name);
    }();
    return folder;
}

// Aborting rather than throwing keeps a broken rule from ending in one of the catch blocks below.
// It also skips the atexit handler, so the work folder stays behind after a failure.
void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_office: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kelvane::fuzz::writeSeeds(seeds());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Without a first byte there is no reader to choose, and size - 1 below would wrap around.
    if (size < 1) return 0;
    // Every byte value selects a reader: 7 % 5 is 2, which is .pptx.
    const std::string reader = extensions[data[0] % std::size(extensions)];
    // One name per reader, overwritten by each input, keeps the folder at five documents at most.
    const fs::path file = workFolder() / ("document" + reader);
    {
        // The block closes the stream, and so flushes it, before a reader opens the file.
        // Truncating removes the tail of a longer earlier input; an input of one byte leaves an
        // empty file.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }
    // Both handlers stand for a proper refusal. Any other exception leaves the function uncaught
    // and ends the process, which libFuzzer reports.
    try {
        if (reader == ".pages") {
            const fs::path preview = kelvane::OfficeTextExtractor::embeddedPreviewPDF(file);
            std::error_code ignored;
            // The preview is a file of its own, removed at once so that a long run does not fill
            // the disk.
            fs::remove(preview, ignored);
            return 0;
        }
        const std::string text = kelvane::OfficeTextExtractor::extractText(file);
        // A document without text has to be refused with an exception, so an empty result is a
        // fault.
        check(!text.empty(), "an empty text was returned");
        check(kelvane::ScalarReader::istGueltig(text), "the text is no UTF-8");
        // Opened a second time only to learn the declared size, which the budget depends on.
        const auto container = kelvane::ZipContainer::open(file);
        check(container.has_value(), "a text from a container that does not open");
        // The lower of a fixed cap and a multiple of the unpacked size the container declares, so
        // a small container is held to less than the cap. A declared size of 0 gives a budget of
        // 0, which no text that got this far can meet.
        const std::uint64_t budget =
            std::min(kelvane::OfficeTextExtractor::maxTextBytes,
                     container->declaredTotalSize() * kelvane::OfficeTextExtractor::maxTextPerUnpackedByte);
        check(text.size() <= budget, "the text is larger than its budget");
    } catch (const kelvane::KBStoreError&) {
    } catch (const kelvane::ZipContainer::SizeCapExceeded&) {
        // A container that says it unpacks past the cap is refused as too large (413).
    }
    return 0;
}
