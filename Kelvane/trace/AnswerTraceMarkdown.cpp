/*
 * Turns an answer trace into one Markdown report, and saves a text to disk so that the target path
 * keeps its old contents until the new ones are complete. The report is collected as a list of
 * blocks in reading order, from the question through retrieval, prompt and model call to the shown
 * answer, and joined at the end with one newline between blocks. Whether a block brings its own
 * trailing newline therefore decides if a blank line follows it, and the tables depend on that.
 * Building the report touches no file, and the two halves share no state.
 */
#include "Kelvane/trace/AnswerTraceMarkdown.h"

#include "Kelvane/trace/AnswerTraceHints.h"
#include "Kelvane/trace/TraceHitRows.h"
#include "Kelvane/trace/TraceValues.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace kelvane {

namespace {

const std::string fence = "```";

std::string yesNo(bool value) {
    return value ? "yes" : "no";
}

std::string trueFalse(bool value) {
    return value ? "true" : "false";
}

// A bare bar would end the table cell early, so "a|b.pdf" becomes "a\|b.pdf" and the row keeps its
// number of columns.
std::string escaped(const std::string& filename) {
    std::string out;
    out.reserve(filename.size());
    for (const char c : filename) {
        if (c == '|') out += '\\';
        out += c;
    }
    return out;
}

// Joins the cells as they come; text that may hold a bar has to go through escaped() first.
std::string tableRow(const std::vector<std::string>& cells) {
    std::string out = "| ";
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) out += " | ";
        out += cells[i];
    }
    return out + " |";
}

std::string num(long long value) {
    return TraceValues::integer(value);
}

}  // namespace

std::string AnswerTraceMarkdown::markdown(const AnswerTrace& trace, const std::string& answer,
                                          const std::string& recorded) {
    std::vector<std::string> blocks;
    blocks.push_back("# Answer trace\n");
    blocks.push_back("**Question:** " + trace.question);
    if (AnswerTraceHints::isRewritten(trace)) blocks.push_back("**Search question:** " + trace.retrievalQuestion);
    blocks.push_back("**Recorded:** " + recorded + " \u00B7 history turns " + num(trace.historyTurnsUsed) +
                     " \u00B7 tag filter " + num(trace.tagFilterCount) + " \u00B7 document focus " +
                     num(trace.docFilterCount) + " \u00B7 whole document " + trueFalse(trace.usedFullDocument) + "\n");
    // Traces without a recorded budget skip this line altogether instead of showing zeros.
    if (trace.historyBudgetTokens) {
        const auto turns = static_cast<long long>(trace.historyTurns.size());
        const auto pinned = std::count_if(trace.historyTurns.begin(), trace.historyTurns.end(),
                                          [](const auto& turn) { return turn.pinned.value_or(false); });
        // If the number of available turns was not recorded, the sent turns stand in for it: three
        // turns then read "3 of 3 turns sent", with "0 left out" when no dropped count exists
        // either.
        blocks.push_back("**History budget:** " + num(*trace.historyBudgetTokens) + " tokens \u00B7 " + num(turns) +
                         " of " + num(trace.historyAvailable.value_or(static_cast<int>(turns))) +
                         " turns sent \u00B7 " + num(trace.historyDropped.value_or(0)) + " left out \u00B7 pinned " +
                         num(pinned) + "\n");
    }
    blocks.push_back("## Retrieval\n");
    // Without an embedding model nothing was embedded: the search went by words, as the
    // trace window's pill says.
    const std::string embedding = trace.embeddingModel.empty() ? std::string("Embedding none (by words), search ")
                                                               : "Embedding " + trace.embeddingModel + ", embed " +
                                                                     num(trace.embedMs) + " ms, search ";
    blocks.push_back(embedding + num(trace.searchMs) + " ms, k " + num(trace.requestedK) + " (fetched " +
                     num(trace.fetchedK) + "), min. similarity " + TraceValues::fixed(trace.minSimilarity, 2) +
                     ", neighbors " + num(trace.neighborChars) + ", filtered " + num(trace.filteredCount) +
                     ", companions " + num(trace.companionCount) + "\n");
    // The header, the rule below it and the row cells must keep the same eleven columns in the
    // same order. None of these blocks ends in a newline, because a blank line between them would
    // end the table.
    blocks.push_back("| # | Kind | Document | Page | Score | Dense | Keyword | RRF | Priority | Flags | Chars |");
    blocks.push_back("|---|---|---|---|---|---|---|---|---|---|---|");
    for (const auto& hit : trace.hits) {
        // The fused score gets four decimals where the similarity score gets three, since sums of
        // reciprocal ranks are small and lie close together. A hit without a fused score shows the
        // missing mark, not 0.
        blocks.push_back(tableRow({
            num(hit.rank),
            hit.kind,
            escaped(hit.filename),
            TraceValues::integer(hit.page),
            TraceValues::fixed(hit.score, 3),
            TraceValues::integer(hit.denseRank),
            TraceValues::integer(hit.keywordRank),
            hit.fusedScore ? TraceValues::fixed(*hit.fusedScore, 4) : TraceValues::missing,
            hit.priority + " \u00D7" + TraceValues::fixed(hit.factor, 1),
            TraceHitRows::flags(hit),
            num(hit.chars),
        }));
    }
    blocks.push_back("\n## Prompt\n");
    std::string prompt = num(trace.promptChars) + " characters";
    // The approximation sign is considered only when there is a token count to put it before;
    // otherwise the line gives characters alone.
    if (trace.promptTokens) {
        prompt += ", ";
        if (trace.promptTokensEstimated) prompt += "\u2248 ";
        prompt += num(*trace.promptTokens) + " tokens";
    }
    blocks.push_back(prompt + ", excerpt budget " + num(trace.contextBudgetChars) + " characters\n");
    for (const auto& part : trace.promptParts) {
        std::string heading = "### " + part.name + " (" + num(part.chars) + " characters";
        if (part.tokens) heading += ", " + num(*part.tokens) + " tokens";
        blocks.push_back(heading + ")\n");
        blocks.push_back(fence + "\n" + part.text + "\n" + fence + "\n");
    }
    // Without excerpts even the header is left out, unlike the hits and citations tables, which
    // keep theirs when they have no rows.
    if (!trace.excerpts.empty()) {
        blocks.push_back("| # | Document | Page | Used | Original | Trimmed | Window |");
        blocks.push_back("|---|---|---|---|---|---|---|");
        // In the last column the missing mark serves as the dash of a range, so a window from 0 to
        // 1200 reads "0–1200".
        for (const auto& excerpt : trace.excerpts) {
            blocks.push_back(tableRow({
                num(excerpt.number),
                escaped(excerpt.filename),
                TraceValues::integer(excerpt.page),
                num(excerpt.usedChars),
                num(excerpt.originalChars),
                yesNo(excerpt.trimmed),
                num(excerpt.windowStart) + TraceValues::missing + num(excerpt.windowEnd),
            }));
        }
    }
    blocks.push_back("\n## Model\n");
    const auto& call = trace.model;
    // Keeps an absent time apart from a measured zero: no value gives the missing mark, 0 gives "0
    // ms".
    const auto millis = [](const std::optional<int>& value) {
        return value ? num(*value) + " ms" : TraceValues::missing;
    };
    blocks.push_back("Provider " + TraceValues::providerName(call.provider) + ", model " +
                     call.model.value_or(TraceValues::missing) + ", streaming " + trueFalse(call.streaming) +
                     ", total " + num(call.totalMs) + " ms, first token " + millis(call.firstTokenMs) + ", waited " +
                     millis(call.queueMs) + ", tokens in/out " + TraceValues::integer(call.tokensIn) + "/" +
                     TraceValues::integer(call.tokensOut) + (call.tokensEstimated ? " (estimated)" : "") +
                     ", stop reason " + call.stopReason.value_or(TraceValues::missing) + "\n");
    blocks.push_back("### Raw answer\n\n" + fence + "\n" + call.rawText + "\n" + fence + "\n");
    blocks.push_back("## Citations\n");
    blocks.push_back("| # | Document | Page | Cited |");
    blocks.push_back("|---|---|---|---|");
    for (const auto& citation : trace.citations)
        blocks.push_back(tableRow({num(citation.number), escaped(citation.filename),
                                   TraceValues::integer(citation.page), yesNo(citation.cited)}));
    // The answer goes in without a fence, so its own Markdown is rendered here, while the raw
    // answer above is shown as source. The leading newline closes the citations table before the
    // heading.
    blocks.push_back("\n## Shown answer\n\n" + answer + "\n");

    std::string out;
    // One newline goes between blocks and none before the first: "a\n" and "b" become "a\n\nb"
    // with a blank line, while two table rows without trailing newlines stay adjacent.
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (i > 0) out += '\n';
        out += blocks[i];
    }
    return out;
}

// Writes and syncs a sibling file first and renames it over the target last, so a failure at any
// earlier step leaves an existing target as it was. Each failure after the open tries to remove
// the sibling.
std::optional<std::string> AnswerTraceMarkdown::write(const std::filesystem::path& path, const std::string& text) {
    const std::string name = path.filename().string();
    // Takes the error number as an argument because errno may be overwritten by the close and
    // unlink calls that run before the sentence is built.
    const auto failure = [&name](int error) {
        return "\u201C" + name + "\u201D could not be saved: " + std::strerror(error) + ".";
    };
    // The suffix is appended to the full name, "trace.md" giving "trace.md.partial", which keeps
    // both files in one directory; a rename cannot replace a file across file systems.
    std::filesystem::path partial = path;
    partial += ".partial";
    // Truncating lets a leftover from an interrupted save be reused, and close-on-exec keeps the
    // descriptor out of programs started meanwhile.
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return failure(errno);
    std::size_t written = 0;
    // One write may accept fewer bytes than offered: if 4096 of 10000 go through, the next round
    // starts at offset 4096 with 5904 left. An empty text skips the loop and yields an empty file.
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0) {
            // A signal that interrupts the call before anything was written is no failure; the
            // same range is tried again.
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            ::unlink(partial.c_str());
            return failure(error);
        }
        written += static_cast<std::size_t>(n);
    }
    // Syncing before the rename keeps the target name from pointing at data that has not reached
    // the disk. The close runs even when the sync failed, so the descriptor is not leaked.
    const int synced = ::fsync(fd) == 0 ? 0 : errno;
    const int closed = ::close(fd) == 0 ? 0 : errno;
    if (synced != 0 || closed != 0) {
        ::unlink(partial.c_str());
        // The sync error comes first when both calls failed, as it happened first.
        return failure(synced != 0 ? synced : closed);
    }
    if (::rename(partial.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(partial.c_str());
        return failure(error);
    }
    return std::nullopt;
}

}  // namespace kelvane
