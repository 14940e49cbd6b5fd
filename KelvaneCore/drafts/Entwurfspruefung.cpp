/*
 * Checks a draft against a checklist and gathers the results in one map keyed by id. pruefe drives
 * the run: a scan for placeholders, a text search for points with a required text, then one model
 * call for the remaining points. A later step overwrites an earlier result with the same id, and
 * the output list is read from the map in checklist order. An exception from the model goes to the
 * message callback, and the points it was asked about end as unknown.
 */
#include "KelvaneCore/drafts/Entwurfspruefung.h"

#include "KelvaneCore/drafts/DraftText.h"
#include "KelvaneCore/services/CoreJSON.h"
#include "KelvaneCore/services/TextEnds.h"

#include <chrono>
#include <cmath>
#include <memory>
#include <set>

#include <nlohmann/json.hpp>
#include <unicode/coll.h>
#include <unicode/regex.h>
#include <unicode/stsearch.h>
#include <unicode/unistr.h>

namespace kelvane {
namespace {

// Counted in grapheme clusters, not bytes, and applied to the document alone; the questions come
// on top.
constexpr std::size_t modelCharacterLimit = 12000;

// The keys "results", "n", "ok" and "note" are the ones frageModell reads, so prompt and reader
// have to change together. A left-out "ok" becomes the outcome unknown.
const char* const systemPrompt =
    "You check a finished document against a list of questions. Answer ONLY with JSON, no explanation around "
    "it:\n\n{\"results\":[{\"n\":1,\"ok\":true,\"note\":\"\xE2\x80\xA6\"}]}\n\nOne entry per question, \"n\" is its "
    "number. \"ok\" is true only if the document really satisfies the point. \"note\" is one short sentence saying "
    "why \xE2\x80\x93 for a failed point, what is missing. Judge only by the document in front of you. If a point "
    "cannot be judged from it, leave \"ok\" out entirely instead of guessing.";

// Interface texts; the interface has no translation table yet, so the English keys show.
std::string filled(std::string_view key, std::string_view value) {
    std::string text(key);
    // Fills the first "%@" and does not search again, so a "%@" inside the value stays as it is.
    if (auto at = text.find("%@"); at != std::string::npos) text.replace(at, 2, value);
    return text;
}

// Ignoring case and diacritics: a primary-strength collation search.
bool containsIgnoringCaseAndDiacritics(std::string_view text, std::string_view needle) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !collator) return false;
    // Primary strength compares base letters, so "resume" finds "Résumé". The search below works
    // through a raw pointer to this collator, which therefore has to live until first() has
    // returned.
    collator->setStrength(icu::Collator::PRIMARY);
    const icu::UnicodeString pattern = icu::UnicodeString::fromUTF8(needle);
    const icu::UnicodeString target = icu::UnicodeString::fromUTF8(text);
    icu::StringSearch search(pattern, target, static_cast<icu::RuleBasedCollator*>(collator.get()), nullptr, status);
    if (U_FAILURE(status)) return false;
    const int32_t at = search.first(status);
    return U_SUCCESS(status) && at != USEARCH_DONE;
}

KBChecklistResult result(const KBChecklistItem& item, KBChecklistResult::Outcome outcome,
                         std::optional<std::string> note, bool mechanical) {
    return {item.id, item.text, outcome, std::move(note), mechanical, std::chrono::system_clock::now()};
}

bool isModelPoint(const KBChecklistItem& item) {
    // A required text of white space alone counts as none and sends the point to the model. The
    // empty optional is tested first, so it is not dereferenced.
    return !item.mustContain || trimmedWhiteSpace(*item.mustContain).empty();
}

}  // namespace

std::map<std::string, KBChecklistResult> Entwurfspruefung::grundpruefungen(std::string_view text) {
    // A set, so a placeholder used several times is named once, and the note lists the names in
    // sorted order.
    std::set<std::string> names;
    UErrorCode status = U_ZERO_ERROR;
    // Group 1 takes 1 to 60 characters other than "}": "{{name}}" gives "name", while "{{}}" does
    // not match.
    icu::RegexMatcher matcher(icu::UnicodeString::fromUTF8("\\{\\{([^}]{1,60})\\}\\}"), 0, status);
    if (U_SUCCESS(status)) {
        const icu::UnicodeString input =
            icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
        // The matcher refers to this string without copying it, so input must stay alive and
        // unchanged during the loop.
        matcher.reset(input);
        while (matcher.find(status) && U_SUCCESS(status)) {
            std::string name;
            matcher.group(1, status).toUTF8String(name);
            names.insert(std::move(name));
        }
    }
    KBChecklistResult check{
        "_platzhalter", "No unfilled placeholders left", KBChecklistResult::Outcome::passed, std::nullopt,
        true,           std::chrono::system_clock::now()};
    if (!names.empty()) {
        std::vector<std::string> braced;
        for (const auto& name : names) braced.push_back("{{" + name + "}}");
        check.outcome = KBChecklistResult::Outcome::failed;
        check.note = filled("Still in the text: %@", drafttext::joined(braced, ", "));
    }
    return {{check.id, check}};
}

// A point without a usable answer is simply absent from the returned map; a failed call or
// unreadable JSON gives an empty one. protokoll is called without a test, so it must hold a
// function; pruefe passes a no-op when it was given none.
std::map<std::string, KBChecklistResult> Entwurfspruefung::frageModell(const std::vector<KBChecklistItem>& punkte,
                                                                       std::string_view text, const Modell& modell,
                                                                       const Protokoll& protokoll) {
    std::string document(text);
    if (drafttext::length(text) > modelCharacterLimit) {
        document = drafttext::prefix(text, modelCharacterLimit);
        protokoll(
            "Check: the draft was shortened to " + std::to_string(modelCharacterLimit) + " characters for the model.",
            false);
    }
    std::vector<std::string> questions;
    // The numbers are positions in punkte plus one, and the answer's "n" is mapped back through
    // the same list. From pruefe that list holds the model points alone, so the numbers can differ
    // from those of the full checklist.
    for (std::size_t i = 0; i < punkte.size(); ++i) questions.push_back(std::to_string(i + 1) + ". " + punkte[i].text);
    const std::string user = "Questions:\n" + drafttext::joined(questions, "\n") + "\n\nDocument:\n" + document;

    std::string answer;
    try {
        // An unset model is thrown here so that it takes the same way out as an error from the
        // call itself.
        if (!modell) throw std::runtime_error("No model is configured.");
        answer = modell(systemPrompt, user);
    } catch (const std::exception& e) {
        protokoll(filled("Check failed: %@", e.what()), true);
        return {};
    } catch (...) {
        protokoll(filled("Check failed: %@", "unknown error"), true);
        return {};
    }

    nlohmann::json object;
    // Without a fragment object stays null and fails the test below.
    if (auto fragment = CoreJSON::firstBalancedJSONObject(answer); fragment) object = CoreJSON::readOutside(*fragment);
    // The order counts: "results" is looked up only once it is known to exist. One entry that is
    // not an object rejects the whole answer, while an empty array passes and gives an empty map.
    const bool readable = object.is_object() && object.contains("results") && object["results"].is_array() &&
                          std::all_of(object["results"].begin(), object["results"].end(),
                                      [](const nlohmann::json& entry) { return entry.is_object(); });
    if (!readable) {
        protokoll("Check: the model did not return readable JSON.", false);
        return {};
    }

    std::map<std::string, KBChecklistResult> out;
    for (const auto& entry : object["results"]) {
        if (entry.empty()) continue;
        const auto n = entry.find("n");
        if (n == entry.end() || !n->is_number()) continue;
        // Cut to a whole number before the range test: 2.9 counts as 2, 0.9 becomes 0 and is
        // dropped. The test has to precede the cast, since the number comes from the model and
        // becomes an index.
        const double number = std::trunc(n->get<double>());
        if (!(number >= 1 && number <= static_cast<double>(punkte.size()))) continue;
        const KBChecklistItem& item = punkte[static_cast<std::size_t>(number) - 1];
        auto outcome = KBChecklistResult::Outcome::unknown;
        // A missing "ok", or one that is not a boolean such as "yes", leaves the point unknown
        // rather than failed.
        if (const auto ok = entry.find("ok"); ok != entry.end() && ok->is_boolean())
            outcome = ok->get<bool>() ? KBChecklistResult::Outcome::passed : KBChecklistResult::Outcome::failed;
        std::optional<std::string> note;
        if (const auto given = entry.find("note"); given != entry.end() && given->is_string()) {
            std::string trimmed = trimmedWhiteSpace(given->get<std::string>());
            if (!trimmed.empty()) note = std::move(trimmed);
        }
        // If the model answers a number twice, the last entry wins.
        out.insert_or_assign(item.id, result(item, outcome, std::move(note), false));
    }
    return out;
}

std::vector<KBChecklistResult> Entwurfspruefung::pruefe(const std::vector<KBChecklistItem>& punkte,
                                                        std::string_view text, const Modell& modell,
                                                        const Protokoll& protokoll) {
    const std::string trimmed = trimmedWhiteSpace(text);
    // A blank draft gives an empty list: no basic check, and no model call.
    if (trimmed.empty()) return {};
    const Protokoll report = protokoll ? protokoll : [](const std::string&, bool) {};
    // Put in first, so a checklist point with the same id would replace the basic check.
    std::map<std::string, KBChecklistResult> results = grundpruefungen(trimmed);

    std::vector<KBChecklistItem> modelPoints;
    for (const auto& item : punkte) {
        if (isModelPoint(item)) {
            modelPoints.push_back(item);
            continue;
        }
        const std::string required = trimmedWhiteSpace(*item.mustContain);
        const bool found = containsIgnoringCaseAndDiacritics(trimmed, required);
        results.insert_or_assign(
            item.id, result(item, found ? KBChecklistResult::Outcome::passed : KBChecklistResult::Outcome::failed,
                            filled(found ? "\xE2\x80\x9C%@\xE2\x80\x9D found in the text"
                                         : "\xE2\x80\x9C%@\xE2\x80\x9D does not appear in the text",
                                   required),
                            true));
    }
    if (!modelPoints.empty()) {
        auto answered = frageModell(modelPoints, trimmed, modell, report);
        // Goes over the points asked, not the answers, so that each one gets an entry even when
        // the model left it out.
        for (const auto& item : modelPoints) {
            auto found = answered.find(item.id);
            results.insert_or_assign(item.id, found != answered.end()
                                                  ? found->second
                                                  : result(item, KBChecklistResult::Outcome::unknown,
                                                           "The model did not answer this point.", false));
        }
    }

    std::vector<KBChecklistResult> out;
    std::set<std::string> pointIds;
    for (const auto& item : punkte) {
        pointIds.insert(item.id);
        // at() finds an entry because both branches above store one per point. Points sharing an
        // id show the same result.
        out.push_back(results.at(item.id));
    }
    // What remains are the basic checks whose id no point uses.
    for (const auto& [id, check] : results)
        if (!pointIds.count(id)) out.push_back(check);
    return out;
}

}  // namespace kelvane
