/*
 * Pairs incoming document types with the user's list and merges them in two separate steps.
 * vergleiche asks partner for a counterpart to each incoming type and lets unterschiede decide
 * between gleich and abweichend. anwenden then takes those lines, the existing list and the chosen
 * ids, and builds a new list without changing its arguments. Ids are compared through
 * canonicallyEqual when pairing and when picking a free id, while names and list entries go
 * through comparableName.
 */
#include "content/defaults/DocumentTypeMerge.h"

#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/services/TextFolding.h"

#include <algorithm>

namespace kelvane {
namespace {

std::string comparableName(std::string_view name) {
    return textFolding::folded(trimmedWhiteSpace(name));
}

// Trimmed, lower-cased, empties dropped, sorted; duplicates stay.
std::vector<std::string> normalised(const std::vector<std::string>& list) {
    std::vector<std::string> out;
    out.reserve(list.size());
    for (const auto& entry : list) {
        std::string value = comparableName(entry);
        if (!value.empty()) out.push_back(std::move(value));
    }
    std::sort(out.begin(), out.end());
    return out;
}

// An id no type of the list has: the id itself, else the id with "-2", "-3" … appended.
// A file may carry one id twice (two exports put together), in two spellings or not at
// all; the list's ids stay unique, as the editor and the deletion find a type by its id.
std::string freeId(const std::vector<TagRule>& list, const std::string& id) {
    // Uses the same id comparison as partner, so an id that differs only in its canonical spelling
    // also counts as taken.
    auto taken = [&](const std::string& candidate) {
        return std::any_of(list.begin(), list.end(),
                           [&](const TagRule& r) { return textFolding::canonicallyEqual(r.id, candidate); });
    };
    // A blank id starts from "type", so a second blank one in the same import becomes "type-2".
    const std::string base = trimmedWhiteSpace(id).empty() ? std::string("type") : id;
    std::string candidate = base;
    // Counts up from 2 until nothing matches: with "invoice" and "invoice-2" in the list, another
    // "invoice" becomes "invoice-3".
    for (int n = 2; taken(candidate); ++n) candidate = base + "-" + std::to_string(n);
    return candidate;
}

// An absent prompt and a blank one both give an empty string and so compare equal. Unlike names,
// prompts are not folded, so a change of case counts as a difference.
std::string comparablePrompt(const std::optional<std::string>& prompt) {
    return prompt ? textFolding::nfc(trimmedWhiteSpace(*prompt)) : std::string();
}

}  // namespace

std::string_view DocumentTypeMerge::rawValue(Status status) {
    switch (status) {
        case Status::neu: return "neu";
        case Status::gleich: return "gleich";
        case Status::abweichend: return "abweichend";
    }
    // Reached only by a value outside the enumerators.
    return "neu";
}

std::optional<TagRule> DocumentTypeMerge::partner(const TagRule& of, const std::vector<TagRule>& in) {
    // The id pass runs over the whole list before names are tried. An incoming id "b" named
    // "Invoice" is therefore paired with the entry whose id is "b", even if an earlier entry "a"
    // is named "Invoice".
    for (const auto& existing : in)
        if (textFolding::canonicallyEqual(existing.id, of.id)) return existing;
    const std::string name = comparableName(of.displayName);
    for (const auto& existing : in)
        if (comparableName(existing.displayName) == name) return existing;
    return std::nullopt;
}

std::vector<std::string> DocumentTypeMerge::unterschiede(const TagRule& a, const TagRule& b) {
    std::vector<std::string> names;
    if (comparableName(a.displayName) != comparableName(b.displayName)) names.emplace_back("displayName");
    // Order, case and outer white space of the entries don't matter, but repeats do: {"Tax",
    // "vat"} equals {"VAT ", "tax"}, while {"tax", "tax"} differs from {"tax"}.
    if (normalised(a.keywords) != normalised(b.keywords)) names.emplace_back("keywords");
    if (normalised(a.tags) != normalised(b.tags)) names.emplace_back("tags");
    if (comparablePrompt(a.extractionPrompt) != comparablePrompt(b.extractionPrompt))
        names.emplace_back("extractionPrompt");
    if (a.isFallback != b.isFallback) names.emplace_back("isFallback");
    return names;
}

std::vector<DocumentTypeMerge::Eintrag> DocumentTypeMerge::vergleiche(const std::vector<TagRule>& eingehend,
                                                                      const std::vector<TagRule>& vorhanden) {
    std::vector<Eintrag> lines;
    lines.reserve(eingehend.size());
    for (const auto& incoming : eingehend) {
        // Without a partner the line keeps neu and an empty difference list.
        Eintrag line{incoming, partner(incoming, vorhanden), Status::neu, {}};
        if (line.vorhanden) {
            line.unterschiede = unterschiede(incoming, *line.vorhanden);
            line.status = line.unterschiede.empty() ? Status::gleich : Status::abweichend;
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<TagRule> DocumentTypeMerge::anwenden(const std::vector<Eintrag>& eintraege,
                                                 const std::vector<TagRule>& vorhanden,
                                                 const std::set<std::string>& ueberschreiben) {
    // Read from the list as it was before merging, because additions and replacements can bring in
    // or remove fallback flags.
    std::optional<std::string> previousFallback;
    for (const auto& rule : vorhanden) {
        if (rule.isFallback) {
            previousFallback = rule.id;
            break;
        }
    }

    std::vector<TagRule> merged = vorhanden;
    for (const auto& line : eintraege) {
        switch (line.status) {
            case Status::neu: {
                TagRule added = line.eingehend;
                // Checked against the growing result rather than the original list, so two new
                // types sharing an id in one import don't collide.
                added.id = freeId(merged, added.id);
                merged.push_back(std::move(added));
                break;
            }
            case Status::gleich: break;
            case Status::abweichend: {
                // The user's choice is keyed by the incoming id, which can differ from the
                // existing one when the pair was found by name.
                if (!line.vorhanden || !ueberschreiben.count(line.eingehend.id)) break;
                // The line holds only a copy of its partner, so the entry to overwrite is looked
                // up again by id; if the list no longer has it, the line is skipped.
                auto target = std::find_if(merged.begin(), merged.end(),
                                           [&](const TagRule& r) { return r.id == line.vorhanden->id; });
                if (target == merged.end()) break;
                TagRule replacement = line.eingehend;
                replacement.id = line.vorhanden->id;  // the user's id stays stable
                *target = std::move(replacement);
                break;
            }
        }
    }

    std::vector<std::string> fallbacks;
    for (const auto& rule : merged)
        if (rule.isFallback) fallbacks.push_back(rule.id);
    // With no fallback or just one there is nothing to settle; a list without a fallback is not
    // given one.
    if (fallbacks.size() < 2) return merged;
    // The user's earlier fallback wins if it still carries the flag, otherwise the first flagged
    // type in list order. If "a" was the fallback and a new "b" arrives flagged, "b" loses its
    // flag.
    const std::string keep =
        previousFallback && std::find(fallbacks.begin(), fallbacks.end(), *previousFallback) != fallbacks.end()
            ? *previousFallback
            : fallbacks.front();
    for (auto& rule : merged)
        if (rule.isFallback && rule.id != keep) rule.isFallback = false;
    return merged;
}

}  // namespace kelvane
