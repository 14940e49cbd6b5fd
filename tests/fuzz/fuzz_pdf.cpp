// PDFs as the readers open them: the walk of the form fields before Poppler, then each page's
// text and words. Besides not crashing, a refused PDF opens no document.
#include "platform/pdf/PdfDocument.h"
#include "tests/fuzz/SeedCorpus.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

using kelvane::fuzz::bytesOf;

// A one-page PDF of these objects (numbered from 1, the catalog first, the page third).
std::string pdfOf(const std::vector<std::string>& objects) {
    std::string pdf = "%PDF-1.7\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        char line[24];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    return pdf + "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
}

// A form whose `depth` fields are each the next one's parent, every one a widget on the page;
// `cycle` makes the deepest the first one's parent too.
std::string nestedForm(int depth, bool cycle) {
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R] >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", "",
        "<< /Length 42 >>\nstream\nBT /F1 12 Tf 72 720 Td (Hello form) Tj ET\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    std::string widgets;
    for (int level = 0; level < depth; ++level) {
        const std::size_t me = objects.size() + 1;
        const std::size_t parent = level ? me - 1 : (cycle ? 5 + static_cast<std::size_t>(depth) : 0);
        objects.push_back("<< /FT /Tx /T (n" + std::to_string(level) + ")" +
                          (parent ? " /Parent " + std::to_string(parent) + " 0 R" : std::string()) +
                          (level + 1 < depth ? " /Kids [" + std::to_string(me + 1) + " 0 R]" : std::string()) +
                          " /Subtype /Widget /Rect [0 0 10 10] /P 3 0 R >>");
        widgets += std::to_string(me) + " 0 R ";
    }
    objects[2] =
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> "
        ">> /Annots [" +
        widgets + "] >>";
    return pdfOf(objects);
}

std::vector<kelvane::fuzz::Seed> seeds() {
    return {
        {"text", bytesOf(nestedForm(0, false))},
        {"form", bytesOf(nestedForm(3, false))},
        {"nested-past-the-limit", bytesOf(nestedForm(40, false))},
        {"parent-cycle", bytesOf(nestedForm(4, true))},
    };
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kelvane::fuzz::writeSeeds(seeds());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::optional<std::string> refused;
    auto document = kelvane::platform::PdfDocument::open(std::vector<std::uint8_t>(data, data + size), &refused);
    if (refused && document) {
        std::fprintf(stderr, "fuzz_pdf: a refused PDF opened\n");
        std::abort();
    }
    if (!document) return 0;
    for (int page = 0; page < std::min(document->pageCount(), 3); ++page) {
        (void)document->pageText(page);
        (void)document->textBoxes(page);
    }
    return 0;
}
