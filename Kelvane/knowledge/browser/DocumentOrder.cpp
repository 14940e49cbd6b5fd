#include "Kelvane/knowledge/browser/DocumentOrder.h"

#include "Kelvane/knowledge/browser/DocumentListRules.h"
#include "KelvaneCore/receipts/Belegfelder.h"
#include "KelvaneCore/services/LocalizedCompare.h"

#include <algorithm>
#include <unicode/unistr.h>

namespace kelvane::KBBrowser {

namespace {

std::string lowerCased(const std::string& text) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    u.toLower();
    std::string out;
    u.toUTF8String(out);
    return out;
}

//! Texts by the user's order; equal texts (tested exactly first) go to the tie-break, and
//! texts the order does not tell apart keep their places.
struct TextRule {
    const LocalizedStandardOrder& order;
    //! -1 before, +1 after, 0 equal texts.
    int operator()(const std::string& a, const std::string& b) const {
        if (a == b) return 0;
        const int c = order.compare(a, b);
        return c < 0 ? -1 : (c > 0 ? 1 : 2);  // 2: different but unordered
    }
};

template <typename Map>
const typename Map::mapped_type* lookup(const Map* map, const std::string& id) {
    if (!map) return nullptr;
    auto found = map->find(id);
    return found == map->end() ? nullptr : &found->second;
}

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

std::string merkerSchluessel(const SortMemoKey& k) {
    return k.sortKeyRaw + "|" + (k.ascending ? "true" : "false") + "|" + k.sortBelegKey + "|" +
           std::to_string(k.belegStand) + "|" + std::to_string(k.belegRecords) + "|" + k.belegColumnsRaw + "|" +
           std::to_string(k.attributeColumns) + "|" + std::to_string(k.dataRevision);
}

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

bool fieldKeyBefore(const FieldSortKey& a, const FieldSortKey& b, bool ascending, const LocalizedStandardOrder& order) {
    const bool aEmpty = a.empty(), bEmpty = b.empty();
    if (aEmpty || bEmpty) {
        if (aEmpty == bEmpty) return false;
        return ascending ? bEmpty : aEmpty;  // empty keys end up last either way
    }
    const auto kind = [](const FieldSortKey& k) { return k.number ? 0 : (k.date ? 1 : 2); };
    if (kind(a) != kind(b)) return kind(a) < kind(b);
    if (a.number) return *a.number < *b.number;
    if (a.date) return *a.date < *b.date;
    return a.text != b.text && order.compare(a.text, b.text) < 0;
}

std::vector<KBDocument> sortedByKey(std::vector<KBDocument> documents, SortKey key, bool ascending,
                                    const DocumentSortData& data) {
    const LocalizedStandardOrder order(data.locale);
    const TextRule text{order};
    // A text rule's answer, with the file names deciding between equal texts.
    const auto byText = [&](const std::string& a, const std::string& b, const KBDocument& x, const KBDocument& y) {
        const int c = text(a, b);
        if (c == 0) return text(x.filename, y.filename) == -1;
        return c == -1;
    };
    const auto fileDate = [&](const KBDocument& d, bool created) {
        std::optional<Date> date;
        if (data.fileDates) {
            auto dates = data.fileDates(d);
            date = created ? dates.first : dates.second;
        }
        return date.value_or(d.addedAt);
    };
    std::function<bool(const KBDocument&, const KBDocument&)> before;
    switch (key) {
        case SortKey::name:
            before = [&](const KBDocument& a, const KBDocument& b) { return text(a.filename, b.filename) == -1; };
            break;
        case SortKey::dateAdded:
            before = [](const KBDocument& a, const KBDocument& b) { return a.addedAt < b.addedAt; };
            break;
        case SortKey::size:
            before = [](const KBDocument& a, const KBDocument& b) { return a.byteSize < b.byteSize; };
            break;
        case SortKey::kind:
            before = [&](const KBDocument& a, const KBDocument& b) {
                return byText(lowerExtension(a.filename), lowerExtension(b.filename), a, b);
            };
            break;
        case SortKey::created:
        case SortKey::modified: {
            const bool created = key == SortKey::created;
            before = [&, created](const KBDocument& a, const KBDocument& b) {
                return fileDate(a, created) < fileDate(b, created);
            };
            break;
        }
        case SortKey::tags:
            before = [&](const KBDocument& a, const KBDocument& b) {
                const std::string x = tagText(data, a), y = tagText(data, b);
                if (x.empty() != y.empty()) return y.empty();  // documents with tags first
                return byText(x, y, a, b);
            };
            break;
        case SortKey::deadline:
            before = [&](const KBDocument& a, const KBDocument& b) {
                const KBDeadline* x = lookup(data.deadlinesByDoc, a.id);
                const KBDeadline* y = lookup(data.deadlinesByDoc, b.id);
                if (!x || !y) return x && !y;
                return x->date < y->date;
            };
            break;
        case SortKey::project:
            before = [&](const KBDocument& a, const KBDocument& b) {
                const auto name = [&](const KBDocument& d) {
                    return data.projectName ? data.projectName(d).value_or(std::string()) : std::string();
                };
                return byText(name(a), name(b), a, b);
            };
            break;
        case SortKey::versions:
            before = [&](const KBDocument& a, const KBDocument& b) {
                const int* x = lookup(data.versionCountsByDoc, a.id);
                const int* y = lookup(data.versionCountsByDoc, b.id);
                const int cx = x ? *x : 0, cy = y ? *y : 0;
                if (cx != cy) return cx < cy;
                return text(a.filename, b.filename) == -1;
            };
            break;
        case SortKey::subfolder:
            before = [&](const KBDocument& a, const KBDocument& b) {
                const auto path = [&](const KBDocument& d) {
                    return data.subfolderPath ? data.subfolderPath(d).value_or(std::string()) : std::string();
                };
                return byText(path(a), path(b), a, b);
            };
            break;
        case SortKey::chunks:
            before = [&](const KBDocument& a, const KBDocument& b) {
                if (a.chunkCount != b.chunkCount) return a.chunkCount < b.chunkCount;
                return text(a.filename, b.filename) == -1;
            };
            break;
    }
    std::stable_sort(documents.begin(), documents.end(), before);
    if (!ascending) std::reverse(documents.begin(), documents.end());
    return documents;
}

std::vector<KBDocument> sortiertRoh(std::vector<KBDocument> documents, const SortSetting& sort,
                                    const std::string& sortBelegKey, const DocumentSortData& data,
                                    const FieldSortData& fields) {
    const bool ascending = sort.ascending;
    const BelegBlatt::Spalte* column = nullptr;
    if (!sortBelegKey.empty())
        for (const auto& c : fields.columns)
            if (c.id == sortBelegKey) {
                column = &c;
                break;
            }
    if (!column) return sortedByKey(std::move(documents), currentSortKey(sort.keyRaw), ascending, data);
    // The keys once per document; the comparison only reads them.
    std::vector<std::pair<FieldSortKey, std::size_t>> keyed;
    keyed.reserve(documents.size());
    for (std::size_t i = 0; i < documents.size(); ++i)
        keyed.emplace_back(
            fieldSortKey(fields.wert ? fields.wert(*column, documents[i]) : std::nullopt, column->numerisch), i);
    const LocalizedStandardOrder order(data.locale);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [&](const auto& a, const auto& b) { return fieldKeyBefore(a.first, b.first, ascending, order); });
    if (!ascending) std::reverse(keyed.begin(), keyed.end());
    std::vector<KBDocument> out;
    out.reserve(documents.size());
    for (const auto& k : keyed) out.push_back(std::move(documents[k.second]));
    return out;
}

const std::vector<KBDocument>& memoSorted(SortMemo& memo, const std::string& key,
                                          const std::vector<KBDocument>& documents,
                                          const std::function<std::vector<KBDocument>(std::vector<KBDocument>)>& sort) {
    if (memo.schluessel == key && memo.eingabe == documents) return memo.output;
    memo.output = sort(documents);
    memo.eingabe = documents;
    memo.schluessel = key;
    return memo.output;
}

}  // namespace kelvane::KBBrowser
