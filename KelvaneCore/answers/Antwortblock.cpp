/*
 * Cuts an answer into text, table and code blocks in one forward pass over its lines. Lines that
 * belong to no fence or table gather in a pending list, which is flushed as one text block before
 * a code or table block is added and again at the end; this keeps the blocks in text order. A
 * fence is tested before a table, so pipe rows between fences stay code. The pending lines are
 * views into the answer, while the finished blocks own their strings.
 */
#include "KelvaneCore/answers/Antwortblock.h"

#include "KelvaneCore/answers/AntwortText.h"
#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/services/TextUnits.h"

#include <algorithm>

namespace kelvane {
namespace {

constexpr std::string_view kFence = "```";

// Trimmed, begins and ends with a pipe and has more than two characters ("||" is none).
bool istTabellenzeile(std::string_view line) {
    auto trimmed = AntwortText::trimSpaces(line);
    // beginsWith() has already ruled out an empty line, so back() has a character to read.
    if (!AntwortText::beginsWith(trimmed, "|") || trimmed.back() != '|') return false;
    return graphemeCount(trimmed) > 2;
}

// Cells between the outer pipes. "\|" is a pipe inside a cell, as the read-out writes
// one; it is shown as "|".
std::vector<std::string> spalten(std::string_view line) {
    auto inner = AntwortText::trimSpaces(line);
    // Needs a line that istTabellenzeile() accepted; with fewer than two bytes the length would
    // wrap around.
    inner = inner.substr(1, inner.size() - 2);
    std::vector<std::string> cells;
    std::string cell;
    for (std::size_t i = 0; i < inner.size(); ++i) {
        // Comparing bytes is enough, because no byte of a multi-byte UTF-8 character equals a pipe
        // or a backslash. The row "|a\|b|c|" gives the cells "a|b" and "c".
        if (inner[i] == '\\' && i + 1 < inner.size() && inner[i + 1] == '|') {
            cell += '|';
            ++i;
        } else if (inner[i] == '|') {
            cells.emplace_back(AntwortText::trimSpaces(cell));
            cell.clear();
        } else {
            cell += inner[i];
        }
    }
    // The last cell has no pipe after it within inner, so it is added here, even when empty.
    cells.emplace_back(AntwortText::trimSpaces(cell));
    return cells;
}

bool isSeparatorRow(const std::vector<std::string>& cells) {
    return std::all_of(cells.begin(), cells.end(), [](const std::string& cell) {
        // One empty cell makes the row a data row: "|---|:-:|" is a separator, "|---||" is not.
        return !cell.empty() && cell.find_first_not_of("-: ") == std::string::npos;
    });
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += separator;
        out += parts[i];
    }
    return out;
}

}  // namespace

int AntwortTabelle::spaltenzahl() const {
    std::size_t most = kopf.size();
    for (const auto& zeile : zeilen) most = std::max(most, zeile.size());
    return static_cast<int>(most);
}

std::string AntwortTabelle::alsTabulatortext() const {
    std::string out = join(kopf, "\t");
    for (const auto& zeile : zeilen) {
        out += '\n';
        out += join(zeile, "\t");
    }
    return out;
}

std::string Antwortblock::id() const {
    if (auto* t = std::get_if<Text>(&inhalt)) return "t" + std::string(AntwortText::prefixCharacters(t->text, 40));
    if (auto* g = std::get_if<AntwortTabelle>(&inhalt)) {
        // A table with the header cells A and B and two data rows gives "gAB2".
        std::string id = "g";
        for (const auto& cell : g->kopf) id += cell;
        return id + std::to_string(g->zeilen.size());
    }
    const auto& c = std::get<Code>(inhalt);
    return "c" + c.sprache.value_or("") + std::to_string(graphemeCount(c.inhalt));
}

std::vector<Antwortblock> Antwortblock::zerlege(std::string_view antwort) {
    const auto lines = AntwortText::lines(antwort);
    std::vector<Antwortblock> result;
    std::vector<std::string_view> pending;

    auto flush = [&] {
        std::string joined;
        for (std::size_t i = 0; i < pending.size(); ++i) {
            if (i) joined += '\n';
            joined += pending[i];
        }
        pending.clear();
        auto trimmed = trimmedWhiteSpaceView(joined);
        // The copy is needed because trimmed points into joined, which ends with this call.
        // Pending lines that are all blank add no block.
        if (!trimmed.empty()) result.push_back(text(std::string(trimmed)));
    };

    std::size_t i = 0;
    while (i < lines.size()) {
        auto trimmed = AntwortText::trimSpaces(lines[i]);
        if (AntwortText::beginsWith(trimmed, kFence)) {
            flush();
            auto sprache = AntwortText::trimSpaces(trimmed.substr(kFence.size()));
            std::string inhalt;
            std::size_t j = i + 1;
            // A flag rather than a test for empty content, so that a blank first line survives:
            // the lines "" and "a" give "\na".
            bool first = true;
            for (; j < lines.size(); ++j) {
                // Any line that starts with the fence closes the block, even with more text after
                // it.
                if (AntwortText::beginsWith(AntwortText::trimSpaces(lines[j]), kFence)) break;
                if (!first) inhalt += '\n';
                inhalt += lines[j];
                first = false;
            }
            result.push_back(code(sprache.empty() ? std::nullopt : std::optional<std::string>(sprache), inhalt));
            i = j + 1;  // past the closing fence, or past the end when it never came
            continue;
        }
        // Two table lines in a row are needed; a single one stays ordinary text.
        if (istTabellenzeile(lines[i]) && i + 1 < lines.size() && istTabellenzeile(lines[i + 1])) {
            flush();
            std::vector<std::vector<std::string>> rows;
            while (i < lines.size() && istTabellenzeile(lines[i])) {
                auto cells = spalten(lines[i]);
                // Separator rows are dropped wherever they stand, and the first row kept becomes
                // the header even without a separator below it.
                if (!isSeparatorRow(cells)) rows.push_back(std::move(cells));
                ++i;
            }
            // A header with only a separator below it is no table: "| A | B |" over "|---|---|"
            // becomes the text "A  B". If only separator rows were found, no block is added.
            if (rows.size() == 1) {
                result.push_back(text(join(rows.front(), "  ")));
            } else if (rows.size() >= 2) {
                AntwortTabelle tabelle;
                tabelle.kopf = std::move(rows.front());
                tabelle.zeilen.assign(std::make_move_iterator(rows.begin() + 1), std::make_move_iterator(rows.end()));
                result.push_back(Antwortblock::tabelle(std::move(tabelle)));
            }
            continue;
        }
        pending.push_back(lines[i]);
        ++i;
    }
    flush();
    return result;
}

}  // namespace kelvane
