/*
 * Turns a document list into an order of places, that is, indices into the list, and remembers the
 * last such order. sortedPlaces chooses between a field column and a sort key, prepares derived
 * keys before any comparison, sorts the places stably and reverses the whole result for
 * descending. sortiertRoh moves documents into that order. memoSorted and memoOrdered both go
 * through memoUpdate, which runs the order function again only when the key text or the documents
 * differ from what the memo holds. Collation keys of file names outlive a single sort in a
 * per-thread cache.
 */
#include "Kelvane/knowledge/browser/DocumentOrder.h"

#include "Kelvane/knowledge/browser/DocumentListRules.h"
#include "KelvaneCore/receipts/Belegfelder.h"
#include "KelvaneCore/services/LocalizedCompare.h"

#include <algorithm>
#include <functional>
#include <unordered_map>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace kelvane::KBBrowser {

namespace {

// Lower-cases through ICU by the default locale's rules, so letters beyond ASCII are folded too:
// "Ä" becomes "ä".
std::string lowerCased(const std::string& text) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    u.toLower();
    std::string out;
    u.toUTF8String(out);
    return out;
}

// A null map and a missing id both give null, so callers need only one test. The pointer leads
// into the map itself and holds only while that entry stays there.
template <typename Map>
const typename Map::mapped_type* lookup(const Map* map, const std::string& id) {
    if (!map) return nullptr;
    auto found = map->find(id);
    return found == map->end() ? nullptr : &found->second;
}

// Joins the tag names in their stored order, so the same tags stored in another order give another
// text: "Steuer" and "Auto" become "steuer auto". A document without tags gives "", which the tag
// sort tests to put it behind the tagged ones.
std::string tagText(const DocumentSortData& data, const KBDocument& d) {
    std::string text;
    if (const auto* tags = lookup(data.tagsByDoc, d.id))
        for (const KBTag& tag : *tags) {
            if (!text.empty()) text += ' ';
            text += tag.name;
        }
    return lowerCased(text);
}

}  // namespace

SortKey currentSortKey(std::string_view sortKeyRaw) {
    return sortKeyFromRaw(sortKeyRaw).value_or(SortKey::dateAdded);
}

// Two states with equal text count as the same order for the memo. With the stored key "name",
// ascending, no field column, zero counts and revision 7 the text is "name|true||0|0||0|7"; empty
// parts keep their separators, so the later parts stay in their positions.
std::string merkerSchluessel(const SortMemoKey& k) {
    return k.sortKeyRaw + "|" + (k.ascending ? "true" : "false") + "|" + k.sortBelegKey + "|" +
           std::to_string(k.belegStand) + "|" + std::to_string(k.belegRecords) + "|" + k.belegColumnsRaw + "|" +
           std::to_string(k.attributeColumns) + "|" + std::to_string(k.dataRevision);
}

// At most one of number, date and text is filled, and fieldKeyBefore relies on that to rank the
// kinds. A value in a numeric column that does not read as a number falls through to the date and
// text attempts, so it sorts behind the numbers instead of being lost. A missing or null value
// leaves the key empty.
FieldSortKey fieldSortKey(const std::optional<nlohmann::json>& wert, bool numerisch) {
    FieldSortKey key;
    if (!wert || wert->is_null()) return key;
    if (numerisch)
        if (auto number = Belegfelder::zahl(*wert)) {
            key.number = number;
            return key;
        }
    if (wert->is_string())
        if (auto date = Belegfelder::datum(wert->get_ref<const std::string&>())) {
            key.date = date;
            return key;
        }
    key.text = Belegfelder::einfachText(*wert).value_or(std::string());
    return key;
}

// The caller sorts with this and then reverses when `ascending` is false, so the direction matters
// here only for empty keys. Descending over 3, empty, 1 sorts to empty, 1, 3 and reverses to 3, 1,
// empty.
bool fieldKeyBefore(const FieldSortKey& a, const FieldSortKey& b, bool ascending, const LocalizedStandardOrder& order) {
    const bool aEmpty = a.empty(), bEmpty = b.empty();
    if (aEmpty || bEmpty) {
        // Two empty keys are equivalent; answering true for either side would break the strict
        // weak order std::stable_sort needs.
        if (aEmpty == bEmpty) return false;
        return ascending ? bEmpty : aEmpty;  // empty keys end up last either way
    }
    const auto kind = [](const FieldSortKey& k) { return k.number ? 0 : (k.date ? 1 : 2); };
    // Numbers rank 0, dates 1 and texts 2, so the comparisons below only ever meet two keys of the
    // same kind.
    if (kind(a) != kind(b)) return kind(a) < kind(b);
    if (a.number) return *a.number < *b.number;
    if (a.date) return *a.date < *b.date;
    return a.text != b.text && order.compare(a.text, b.text) < 0;
}

namespace {

// The names' sort keys, remembered per locale: sorting a large store by name again collates only
// the names not seen before. `locale` is the order's own, the user's one named; `coming` names
// are about to be asked for. The keys stay in place until the next call, so a sort reads them
// where they are instead of copying each.
std::unordered_map<std::string, std::string>& nameKeysFor(const std::string& locale, std::size_t coming) {
    struct Keys {
        std::string locale;
        std::unordered_map<std::string, std::string> byName;
    };
    // One cache per thread needs no lock. It holds the keys of one locale at a time, as collation
    // keys of different locales cannot be compared with each other.
    thread_local Keys keys;
    // `coming` counts names already remembered as well, so the limit is cautious: 60000 kept and
    // 50000 coming clears the cache even if all of them are known. Clearing happens only here,
    // before a sort takes pointers to the keys; doing it later would leave those pointers
    // dangling.
    if (keys.locale != locale || keys.byName.size() + coming > 100000) {
        keys.byName.clear();
        keys.locale = locale;
    }
    return keys.byName;
}

// The reference stays valid while more names are added, because std::unordered_map does not move
// its elements when it rehashes. `order` must belong to the locale the map was fetched for.
const std::string& nameKey(std::unordered_map<std::string, std::string>& keys, const LocalizedStandardOrder& order,
                           const std::string& name) {
    if (const auto found = keys.find(name); found != keys.end()) return found->second;
    return keys.emplace(name, order.sortKey(name)).first->second;
}

//! The places of the documents in their order by one sort key and direction.
std::vector<std::size_t> placesByKey(const std::vector<KBDocument>& documents, SortKey key, bool ascending,
                                     const DocumentSortData& data) {
    // Entry k of the result is the index of the document shown at position k: file names c, a, b
    // sorted by name give 1, 2, 0 ascending and 0, 2, 1 descending.
    const LocalizedStandardOrder order(data.locale);
    const std::size_t n = documents.size();
    // Each document's keys are made once and the comparisons only read them: collating two
    // names for every comparison made a sort of a large store take seconds. Texts equal
    // exactly go to the tie-break; texts the order does not tell apart keep their places.
    std::vector<const std::string*> names;
    std::vector<std::string> texts;
    std::vector<std::string> textKeys;
    // Fills `names` in step with `documents`, so names[i] belongs to documents[i]. It appends, so
    // each sort may run it only once, either directly or through textsOf.
    const auto nameKeys = [&] {
        // An empty locale is replaced by the default's name, so the cache notices when the default
        // locale has changed and drops the old keys.
        const std::string locale = data.locale.empty() ? std::string(icu::Locale::getDefault().getName()) : data.locale;
        auto& keys = nameKeysFor(locale, n);
        names.reserve(n);
        for (const auto& d : documents) names.push_back(&nameKey(keys, order, d.filename));
    };
    // Prepares everything byText reads: name keys, plain texts and the texts' collation keys, all
    // at the document's index. A case using byText has to call this first.
    const auto textsOf = [&](const std::function<std::string(const KBDocument&)>& textOf) {
        nameKeys();
        texts.reserve(n);
        textKeys.reserve(n);
        for (const auto& d : documents) {
            texts.push_back(textOf(d));
            textKeys.push_back(order.sortKey(texts.back()));
        }
    };
    // A text's order, with the file names deciding between equal texts.
    const auto byText = [&](std::size_t a, std::size_t b) {
        // With the kind key, "b.pdf" and "a.pdf" both have the text "pdf", so the name keys decide
        // and "a.pdf" goes first.
        if (texts[a] == texts[b]) return *names[a] < *names[b];
        return textKeys[a] < textKeys[b];
    };
    std::vector<Date> dates;
    std::vector<const KBDeadline*> deadlines;
    std::vector<int> counts;
    // The comparisons capture the vectors above by reference, so they see what each case fills in
    // and must not outlive this call.
    std::function<bool(std::size_t, std::size_t)> before;
    switch (key) {
        case SortKey::name:
            nameKeys();
            before = [&](std::size_t a, std::size_t b) { return *names[a] < *names[b]; };
            break;
        case SortKey::dateAdded:
            before = [&](std::size_t a, std::size_t b) { return documents[a].addedAt < documents[b].addedAt; };
            break;
        case SortKey::size:
            before = [&](std::size_t a, std::size_t b) { return documents[a].byteSize < documents[b].byteSize; };
            break;
        case SortKey::kind:
            textsOf([](const KBDocument& d) { return lowerExtension(d.filename); });
            before = byText;
            break;
        case SortKey::created:
        case SortKey::modified: {
            const bool created = key == SortKey::created;
            dates.reserve(n);
            // The file dates are asked for once per document here, not in the comparison. Without
            // a callback, or when it has no date, the date added stands in, so every document has
            // a date to compare.
            for (const auto& d : documents) {
                std::optional<Date> date;
                if (data.fileDates) {
                    auto fileDates = data.fileDates(d);
                    date = created ? fileDates.first : fileDates.second;
                }
                dates.push_back(date.value_or(d.addedAt));
            }
            before = [&](std::size_t a, std::size_t b) { return dates[a] < dates[b]; };
            break;
        }
        case SortKey::tags:
            textsOf([&](const KBDocument& d) { return tagText(data, d); });
            before = [&](std::size_t a, std::size_t b) {
                // Only one of the two has tags at this point, so `a` goes first exactly when `b`
                // is the one without.
                if (texts[a].empty() != texts[b].empty()) return texts[b].empty();  // documents with tags first
                return byText(a, b);
            };
            break;
        case SortKey::deadline:
            deadlines.reserve(n);
            for (const auto& d : documents) deadlines.push_back(lookup(data.deadlinesByDoc, d.id));
            before = [&](std::size_t a, std::size_t b) {
                const KBDeadline* x = deadlines[a];
                const KBDeadline* y = deadlines[b];
                // A document with a deadline goes before one without; two without are equivalent
                // and keep their places.
                if (!x || !y) return x && !y;
                return x->date < y->date;
            };
            break;
        case SortKey::project:
            textsOf([&](const KBDocument& d) {
                return data.projectName ? data.projectName(d).value_or(std::string()) : std::string();
            });
            before = byText;
            break;
        case SortKey::versions:
            nameKeys();
            counts.reserve(n);
            for (const auto& d : documents) {
                const int* count = lookup(data.versionCountsByDoc, d.id);
                // A document missing from the map counts as 0 versions.
                counts.push_back(count ? *count : 0);
            }
            before = [&](std::size_t a, std::size_t b) {
                if (counts[a] != counts[b]) return counts[a] < counts[b];
                return *names[a] < *names[b];
            };
            break;
        case SortKey::subfolder:
            textsOf([&](const KBDocument& d) {
                return data.subfolderPath ? data.subfolderPath(d).value_or(std::string()) : std::string();
            });
            before = byText;
            break;
        case SortKey::chunks:
            nameKeys();
            before = [&](std::size_t a, std::size_t b) {
                if (documents[a].chunkCount != documents[b].chunkCount)
                    return documents[a].chunkCount < documents[b].chunkCount;
                return *names[a] < *names[b];
            };
            break;
    }
    std::vector<std::size_t> places(n);
    for (std::size_t i = 0; i < n; ++i) places[i] = i;
    std::stable_sort(places.begin(), places.end(), before);
    // Reversing the whole list also turns round the documents that compare equal, and puts those
    // without tags or deadline first in descending order.
    if (!ascending) std::reverse(places.begin(), places.end());
    return places;
}

}  // namespace

// The list is taken by value so its documents can be moved out. sortedPlaces has finished reading
// before the first move, and each place occurs once, so no document is moved twice.
std::vector<KBDocument> sortiertRoh(std::vector<KBDocument> documents, const SortSetting& sort,
                                    const std::string& sortBelegKey, const DocumentSortData& data,
                                    const FieldSortData& fields) {
    std::vector<KBDocument> out;
    out.reserve(documents.size());
    for (const std::size_t i : sortedPlaces(documents, sort, sortBelegKey, data, fields))
        out.push_back(std::move(documents[i]));
    return out;
}

std::vector<std::size_t> sortedPlaces(const std::vector<KBDocument>& documents, const SortSetting& sort,
                                      const std::string& sortBelegKey, const DocumentSortData& data,
                                      const FieldSortData& fields) {
    const bool ascending = sort.ascending;
    const BelegBlatt::Spalte* column = nullptr;
    // An id that no column carries leaves `column` null, and the stored sort key takes over.
    if (!sortBelegKey.empty())
        for (const auto& c : fields.columns)
            if (c.id == sortBelegKey) {
                column = &c;
                break;
            }
    if (!column) return placesByKey(documents, currentSortKey(sort.keyRaw), ascending, data);
    // The keys once per document; the comparison only reads them.
    std::vector<std::pair<FieldSortKey, std::size_t>> keyed;
    keyed.reserve(documents.size());
    for (std::size_t i = 0; i < documents.size(); ++i)
        keyed.emplace_back(
            fieldSortKey(fields.wert ? fields.wert(*column, documents[i]) : std::nullopt, column->numerisch), i);
    const LocalizedStandardOrder order(data.locale);
    // Equal keys keep the incoming order when ascending and end up in the opposite order after the
    // reversal.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [&](const auto& a, const auto& b) { return fieldKeyBefore(a.first, b.first, ascending, order); });
    if (!ascending) std::reverse(keyed.begin(), keyed.end());
    std::vector<std::size_t> places;
    places.reserve(keyed.size());
    for (const auto& k : keyed) places.push_back(k.second);
    return places;
}

namespace {

//! The memo brought up to the documents: sorted anew unless the key and the documents are
//! those it holds.
void memoUpdate(SortMemo& memo, const std::string& key, const std::vector<KBDocument>& documents,
                const std::function<std::vector<std::size_t>(const std::vector<KBDocument>&)>& order,
                std::shared_ptr<const std::vector<KBDocument>> shared) {
    // Cheap tests come first: key, length, then identity of the shared list. Only then are
    // documents compared one by one, against the kept input or, without one, against the output
    // through the order. The length test keeps all these indices in range, provided the order
    // function gave one place per document.
    const auto same = [&] {
        if (!memo.order || memo.schluessel != key || memo.order->size() != documents.size()) return false;
        if (shared && memo.input == shared) return true;
        if (memo.input) {
            for (std::size_t i = 0; i < documents.size(); ++i)
                if (!(documents[i] == (*memo.input)[i])) return false;
            return true;
        }
        if (!memo.output) return false;
        for (std::size_t at = 0; at < documents.size(); ++at)
            if (!(documents[(*memo.order)[at]] == (*memo.output)[at])) return false;
        return true;
    };
    if (same()) {
        // An equal list published anew: the old one need not be kept for the result.
        if (shared && shared != memo.input) {
            // If the output is merely the old input, it must switch as well, or it would keep the
            // old list alive.
            if (memo.output && memo.output == memo.input) memo.output = shared;
            memo.input = std::move(shared);
        }
        return;
    }
    // The order function runs before any member changes, so an exception from it leaves the old
    // memo intact.
    memo.order = std::make_shared<const std::vector<std::size_t>>(order(documents));
    memo.schluessel = key;
    // The old output belongs to the previous order, and memoSorted would return it unchecked if it
    // stayed.
    memo.output.reset();
    memo.input = std::move(shared);
    if (memo.input) return;
    // A list that is not shared may be gone after this call: its result is copied now.
    auto output = std::make_shared<std::vector<KBDocument>>();
    output->reserve(documents.size());
    for (const std::size_t place : *memo.order) output->push_back(documents[place]);
    memo.output = std::move(output);
}

}  // namespace

// The reference leads into the memo's output and holds until a later call replaces that list.
const std::vector<KBDocument>& memoSorted(
    SortMemo& memo, const std::string& key, const std::vector<KBDocument>& documents,
    const std::function<std::vector<std::size_t>(const std::vector<KBDocument>&)>& order,
    std::shared_ptr<const std::vector<KBDocument>> shared) {
    memoUpdate(memo, key, documents, order, std::move(shared));
    // Without an output memoUpdate has left an input, so reading memo.input below is valid.
    if (memo.output) return *memo.output;
    const auto& places = *memo.order;
    bool kept = true;
    // Places 0, 1, 2 and so on mean the sort changed nothing, and the input can serve as the
    // result without a copy.
    for (std::size_t at = 0; kept && at < places.size(); ++at) kept = places[at] == at;
    if (kept) {
        memo.output = memo.input;
    } else {
        auto output = std::make_shared<std::vector<KBDocument>>();
        output->reserve(places.size());
        for (const std::size_t place : places) output->push_back((*memo.input)[place]);
        memo.output = std::move(output);
    }
    return *memo.output;
}

// The returned handle shares ownership of list and places, so it stays readable after the memo
// moves on to another order.
OrderedDocuments memoOrdered(SortMemo& memo, const std::string& key, const std::vector<KBDocument>& documents,
                             const std::function<std::vector<std::size_t>(const std::vector<KBDocument>&)>& order,
                             std::shared_ptr<const std::vector<KBDocument>> shared) {
    memoUpdate(memo, key, documents, order, std::move(shared));
    if (memo.input) return {memo.input, memo.order};
    // Only the memo's own result holds the documents: it is read in its own order.
    auto places = std::make_shared<std::vector<std::size_t>>(memo.output->size());
    // The output is already sorted, so its places simply count up; applying memo.order to it would
    // reorder it a second time.
    for (std::size_t i = 0; i < places->size(); ++i) (*places)[i] = i;
    return {memo.output, std::move(places)};
}

}  // namespace kelvane::KBBrowser
