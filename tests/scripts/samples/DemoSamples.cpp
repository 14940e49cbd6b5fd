// Writes the demo's four sample documents into the folder it is given: one fictional
// matter (a burst pipe in a rented flat) as a text PDF, a scanned report (PNG, read by
// OCR), the tenant's e-mail and the lawyer's letter (Word). All of it is made here, so
// the demo needs no files from anywhere.
#include "platform/options/CommandLine.h"
#include "tests/platform/pdf/fixtures/OcrFixtures.h"

#include <zip.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace kelvane::testing;

namespace {

//! Lines set top-down on a page of the given height (PDF y runs upwards).
std::vector<FixtureText> lines(const std::vector<std::string>& texts, double top, double size, double step) {
    std::vector<FixtureText> out;
    double y = top;
    for (const auto& text : texts) {
        // 56 is the same left edge for every line. An empty text still takes up a step, which
        // makes the gaps between paragraphs: in the tenancy agreement the third text is empty at
        // 740 and the landlord's line follows at 720.
        out.push_back({text, 56, y, size});
        y -= step;
    }
    return out;
}

bool write(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The flush forces buffered bytes out while the result can still be reported; an error at
    // closing time in the destructor would go unnoticed. A file that could not be opened also ends
    // here as false, because a failed stream ignores the write.
    return static_cast<bool>(out.flush());
}

// Lets the PDF and PNG builders use the same path as the texts. The bytes are copied unchanged,
// zeros included, as the string is built from a range and not from a C string.
bool write(const fs::path& file, const Bytes& bytes) {
    return write(file, std::string(bytes.begin(), bytes.end()));
}

Bytes tenancyAgreement() {
    FixturePage page;
    // A4 in PDF points. With 17 lines from 780 downwards in steps of 20, the last one stands at
    // 460, well inside the page.
    page.width = 595;
    page.height = 842;
    // The other samples rely on these clauses: the e-mail and the letter cite clause 7 and its 14
    // days, and the letter reduces the rent of 1,150 EUR under clause 9. Figures changed here must
    // be changed there too.
    page.texts = lines(
        {
            "Tenancy agreement",
            "Flat 4B, 12 Linden Street, Harbourside",
            "",
            "Landlord: Harbour Lane Properties Ltd, 80 Quay Road, Harbourside",
            "Tenant: Mira Castell",
            "Start of the tenancy: 1 September 2024, for an indefinite period",
            "Monthly rent: 1,150 EUR, due on the first working day of each month",
            "Deposit: 3,450 EUR, held in a separate account",
            "",
            "Clause 7 - Repairs",
            "The landlord repairs the water pipes, the heating and the roof.",
            "The tenant reports any damage to the landlord in writing without delay.",
            "The landlord starts the repair within 14 days of the written notice.",
            "",
            "Clause 9 - Rent reduction",
            "While a reported defect is not repaired, the tenant may reduce the rent",
            "in proportion to the loss of use of the flat.",
        },
        780, 12, 20);
    return makePdf({page}, {.info = {{"/Title", "Tenancy agreement Flat 4B"}}});
}

Bytes plumberReport() {
    // Large, clear print on a white page: a scan the recogniser reads without trouble.
    auto bitmap = renderedText(lines(
                                   {
                                       "Linden Plumbing - Inspection report",
                                       "Flat 4B, 12 Linden Street",
                                       "Date: 3 March 2026",
                                       "Finding: burst water pipe in the bathroom wall.",
                                       "Water damage to the floor and the ceiling below.",
                                       "Repair estimate: 2,480 EUR",
                                   },
                                   230, 14, 30),
                               520, 260);
    return pngBytes(bitmap);
}

std::string tenantMail() {
    // Mail lines end in CRLF, and the first empty line separates the headers from the text. The
    // subject is the name under which the demo lists this document, so DemoTest.cpp must follow
    // when it changes.
    return "From: Mira Castell <mira.castell@example.com>\r\n"
           "To: Harbour Lane Properties <lettings@harbourlane.example>\r\n"
           "Subject: Water damage in Flat 4B - written notice\r\n"
           "Date: Wed, 04 Mar 2026 09:12:00 +0100\r\n"
           "MIME-Version: 1.0\r\n"
           "Content-Type: text/plain; charset=utf-8\r\n"
           "\r\n"
           "Dear Sir or Madam,\r\n"
           "\r\n"
           "on 3 March 2026 a water pipe burst in the bathroom wall of Flat 4B,\r\n"
           "12 Linden Street. The plumber found water damage to the floor and the\r\n"
           "ceiling below and estimates the repair at 2,480 EUR.\r\n"
           "\r\n"
           "This is my written notice under clause 7 of our tenancy agreement.\r\n"
           "Please start the repair within 14 days.\r\n"
           "\r\n"
           "Kind regards,\r\n"
           "Mira Castell\r\n";
}

std::string claimLetter() {
    // Puts the text into the XML as it is, so callers have to pass it escaped, as the first
    // paragraph does with "&amp;". The space attribute tells Word to keep blanks at the ends of a
    // text.
    auto para = [](const std::string& text) {
        return "<w:p><w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r></w:p>";
    };
    std::string body;
    // The figures follow from the other samples: 20 percent off 1,150 EUR leaves 920 EUR, and the
    // letter's date lies more than 14 days after the notice of 4 March.
    for (const char* text : {
             "Becker &amp; Sol, Solicitors",
             "To Harbour Lane Properties Ltd, 80 Quay Road, Harbourside",
             "30 March 2026",
             "Our client Mira Castell - Flat 4B, 12 Linden Street: rent reduction",
             "Our client gave you written notice of the water damage on 4 March 2026.",
             "Under clause 7 of the tenancy agreement the repair had to start within 14 days. "
             "It has not started.",
             "Under clause 9 our client reduces the rent by 20 percent, to 920 EUR a month, from April 2026 "
             "until the repair is finished.",
             "Yours faithfully, Jonas Becker",
         })
        body += para(text);
    const std::string document =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
        body + "</w:body></w:document>";
    return document;
}

bool writeDocx(const fs::path& file, const std::string& document) {
    // A Word file is a zip archive, and these three parts are enough for one: the content types,
    // the relationship that names the main document, and the document. The vector must live until
    // zip_close(), because the archive refers to its strings without copying them.
    const std::vector<std::pair<std::string, std::string>> entries = {
        {"[Content_Types].xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
         "<Override PartName=\"/word/document.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
         "</Types>"},
        {"_rels/.rels",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" "
         "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
         "Target=\"word/document.xml\"/></Relationships>"},
        {"word/document.xml", document},
    };
    int error = 0;
    // Truncating drops the entries of a letter that is already there, so a second run writes a
    // fresh archive and does not add to the old one.
    zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) return false;
    for (const auto& [name, content] : entries) {
        // The final 0 leaves the buffer with the caller: libzip neither frees nor copies it.
        zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
        // Once zip_file_add() succeeds the archive owns the source. When it fails the source still
        // belongs to this function and is freed here, before the archive is given up without
        // writing anything.
        if (!source || zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
            if (source) zip_source_free(source);
            zip_discard(archive);
            return false;
        }
    }
    // The file is written only at this point, so a full disk or a missing folder may first show as
    // a failure here.
    return zip_close(archive) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string usage =
        "usage: kelvane-demo-samples FOLDER\n"
        "Writes the four sample documents of `make demo` into FOLDER, which it creates.\n";
    const auto line = kelvane::platform::readCommandLine(argc, argv, {"kelvane-demo-samples", usage, {}, {}, 1, 1});
    // A set status means the command line has already been dealt with, as for a request for help
    // or a wrong use, and there is no folder to work on.
    if (line.status) return *line.status;
    const fs::path folder = line.operands.front();
    try {
        // Makes missing parent folders too and accepts a folder that exists. It throws when it
        // cannot, which the handler below turns into a message and status 1.
        fs::create_directories(folder);
        // Stops at the first sample that fails; those written before it stay in the folder.
        bool ok = write(folder / "Tenancy agreement.pdf", tenancyAgreement()) &&
                  write(folder / "Plumber report.png", plumberReport()) &&
                  write(folder / "Notice of water damage.eml", tenantMail()) &&
                  writeDocx(folder / "Rent reduction letter.docx", claimLetter());
        if (!ok) {
            std::cerr << "The sample documents could not be written to " << folder.string() << ".\n";
            return 1;
        }
    } catch (const std::exception& e) {
        std::cerr << "The sample documents could not be made: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
