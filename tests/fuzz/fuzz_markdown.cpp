// The Markdown of model answers and drafts: the answer bubble's rich text with its citation
// links, the draft's inline runs and line styles, and a draft made of the input written as
// Markdown, Word and RTF. The first line is the draft's title, the rest its one section.
#include "Kelvane/chat/ui/ChatAnswerRules.h"
#include "Kelvane/drafts/DraftExport.h"
#include "Kelvane/drafts/DraftWording.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_markdown: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using kelvane::ChatAnswerRules;
    using kelvane::DraftExport;
    const std::string text(reinterpret_cast<const char*>(data), size);

    const QString answer = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    const QString html = ChatAnswerRules::renderMarkdown(answer);
    const auto cited = ChatAnswerRules::citedIndices(text);
    (void)ChatAnswerRules::linkCitations(html, cited.size());
    (void)kelvane::DraftWording::ohneZitate(text);

    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line(text.data() + start, end - start);
        std::size_t inRuns = 0;
        for (const auto& run : DraftExport::runs(line)) inRuns += run.text.size();
        check(inRuns <= line.size(), "runs longer than their line");
        (void)kelvane::DraftWording::zeilentext(line);
        start = end + 1;
    }

    const std::size_t newline = std::min(text.find('\n'), text.size());
    kelvane::KBDraftSection section;
    section.heading = "Abschnitt";
    section.text = text.substr(std::min(newline + 1, text.size()));
    const std::string title = text.substr(0, newline);
    (void)DraftExport::markdown(title, {section});
    const auto formatted = DraftExport::attributed(title, {section});
    (void)DraftExport::docx(formatted);
    (void)DraftExport::rtf(formatted);
    return 0;
}
