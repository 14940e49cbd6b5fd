// Smart searches (smart folders) of a store, and the scoring evaluation of a parsed
// smart-folder query over the candidate documents of one store or of every open
// database: each term, phrase or tag leaf scores documents by where its text occurs,
// plus a share from the keyword index normalised per database; the operators combine
// the matching sets and add up the scores.
//
// Values of password fields are never tested. When a store's field definitions cannot
// be read, nothing tells its password fields apart, so none of its field values is
// tested at all; and the fields section of a document holding such a value takes no
// part in the keyword share, since it may carry the value.
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include "KelvaneCore/extraction/Stichwortform.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string_view>

namespace kelvane {
namespace {

//! The user's collation; the POSIX locale (ICU's "en_US_POSIX") orders by code point,
//! which no person reads as alphabetical, so it falls back to the root order.
icu::Locale userCollationLocale() {
    const icu::Locale& locale = icu::Locale::getDefault();
    if (std::string_view(locale.getName()).rfind("en_US_POSIX", 0) == 0) return icu::Locale::getRoot();
    return locale;
}

constexpr const char* smartColumns = "SELECT id, name, query, created_at, color FROM kb_smart_searches";

//! The form in which case and diacritics do not count: decomposed, marks removed, folded.
icu::UnicodeString searchFold(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    icu::UnicodeString decomposed = U_SUCCESS(status) ? nfd->normalize(u, status) : u;
    if (U_FAILURE(status)) decomposed = u;
    icu::UnicodeString out;
    for (std::int32_t i = 0; i < decomposed.length(); i = decomposed.moveIndex32(i, 1)) {
        UChar32 c = decomposed.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK) out.append(c);
    }
    return out.foldCase();
}

bool contains(const icu::UnicodeString& source, const icu::UnicodeString& needle) {
    return !source.isEmpty() && source.indexOf(needle) >= 0;
}

struct Evaluation {
    std::set<std::string> ids;
    std::map<std::string, double> scores;
};

//! What the leaves test of one candidate document, folded once per call.
struct Candidate {
    std::string id;
    std::string projectId;
    std::vector<icu::UnicodeString> fieldValues;                                // testable values, in field-id order
    std::vector<std::pair<icu::UnicodeString, icu::UnicodeString>> attributes;  // (name, value)
    icu::UnicodeString annotation, note, summary, filename;
    std::vector<icu::UnicodeString> tagNames;
};

}  // namespace

// ---- Smart searches ----

std::vector<KBSmartSearch> KnowledgeBaseStore::listSmartSearches(const std::string& projectId) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    return scoped(projectId, [&] {
        auto st = prepare(std::string(smartColumns) + " WHERE project_id = ? ORDER BY name COLLATE NOCASE");
        st.bind(1, projectId);
        std::vector<KBSmartSearch> list;
        while (st.step())
            list.push_back({st.text(0), projectId, st.text(1), st.text(2), dateFromSeconds(st.real(3)), st.optText(4)});
        return list;
    });
}

std::vector<KBSmartSearch> KnowledgeBaseStore::listAllSmartSearches() {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    auto list = scoped(std::nullopt, [&] {
        auto st = prepare(
            "SELECT id, project_id, name, query, created_at, color FROM kb_smart_searches ORDER BY name COLLATE "
            "NOCASE");
        std::vector<KBSmartSearch> part;
        while (st.step())
            part.push_back(
                {st.text(0), st.text(1), st.text(2), st.text(3), dateFromSeconds(st.real(4)), st.optText(5)});
        return part;
    });
    if (!vaultHandles_.empty()) {
        std::stable_sort(list.begin(), list.end(), [](const KBSmartSearch& a, const KBSmartSearch& b) {
            return icu::UnicodeString::fromUTF8(a.name).caseCompare(icu::UnicodeString::fromUTF8(b.name),
                                                                    U_FOLD_CASE_DEFAULT) < 0;
        });
    }
    return list;
}

std::optional<givenname::Name> KnowledgeBaseStore::storedSmartSearchName(const std::string& id,
                                                                         const std::string& projectId) {
    for (auto& search : listSmartSearches(projectId))
        if (search.id == id) return givenname::Name(std::move(search.name), givenname::NameKind::smartFolder);
    return std::nullopt;
}

void KnowledgeBaseStore::upsertSmartSearch(const KBSmartSearch& search, const givenname::Name& given) {
    const std::string& name = given.textAs(givenname::NameKind::smartFolder);
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    writeProject(search.projectId, [&] {
        auto st = prepare(
            "INSERT INTO kb_smart_searches (id, project_id, name, query, created_at, color) VALUES (?, ?, ?, ?, ?, ?)\n"
            "ON CONFLICT(id) DO UPDATE SET name = excluded.name, query = excluded.query, color = excluded.color");
        st.bindAll(search.id, search.projectId, name, search.query, secondsSince1970(search.createdAt),
                   search.colorHex);
        stepDone(st);
    });
}

void KnowledgeBaseStore::deleteSmartSearch(const std::string& id) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    removing([&] {
        on(locate("kb_smart_searches", "id", id).value_or(Connection::main()), [&] {
            inSavepoint([&] {
                for (const char* sql : {"UPDATE chat_sessions SET smart_search_id = NULL WHERE smart_search_id = ?",
                                        "DELETE FROM kb_smart_searches WHERE id = ?"}) {
                    auto st = prepare(sql);
                    st.bind(1, id);
                    stepDone(st);
                }
            });
        });
    });
}

// ---- The smart-folder scope ----

std::vector<SmartScopeHit> KnowledgeBaseStore::smartScope(const SmartQueryNode& query,
                                                          const std::optional<std::string>& projectId) {
    // The reads of steps 1 to 5 are the public operations of their own tables; each takes
    // the actor's lock for itself, so none is held across them (no recursive locking).
    // 1-3. Candidates: documents only, never question-and-answer entries.
    const auto documents = listDocuments(projectId, KBSourceType::document);
    if (documents.empty()) return {};
    std::set<std::string> candidateIds;
    std::map<std::string, std::string> filenames;
    for (const auto& d : documents) {
        candidateIds.insert(d.id);
        filenames.emplace(d.id, d.filename);
    }

    // 4. Side data, read once for all leaves.
    const auto tags = tagsByDocument(projectId);
    const auto fieldValues = fieldValuesByDocument(projectId);
    const auto notes = notesByDocument(projectId);
    const auto annotations = annotationTextByDocument(projectId);

    // 5. Hidden fields: password fields of every candidate store. A store whose
    // definitions cannot be read is marked unknown (fail closed, see the file comment).
    std::set<std::string> hidden, unknownStores;
    std::set<std::string> storeIds;
    for (const auto& d : documents) storeIds.insert(d.projectId);
    for (const auto& store : storeIds) {
        try {
            for (const auto& def : listFieldDefs(store))
                if (def.type == KBFieldType::password) hidden.insert(def.id);
        } catch (const KBStoreError&) {
            unknownStores.insert(store);
        }
    }

    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    // Documents holding a value that must not be tested: their fields section could
    // carry it into the keyword index (a section written before the value was hidden).
    std::set<std::string> withHiddenValues;
    for (const auto& d : documents) {
        auto it = fieldValues.find(d.id);
        if (it == fieldValues.end()) continue;
        for (const auto& [fieldId, value] : it->second)
            if (hidden.count(fieldId) || unknownStores.count(d.projectId)) withHiddenValues.insert(d.id);
    }

    std::vector<Candidate> candidates;
    candidates.reserve(documents.size());
    for (const auto& d : documents) {
        Candidate c;
        c.id = d.id;
        c.projectId = d.projectId;
        if (!unknownStores.count(d.projectId)) {
            if (auto it = fieldValues.find(d.id); it != fieldValues.end())
                for (const auto& [fieldId, value] : it->second)
                    if (!hidden.count(fieldId)) c.fieldValues.push_back(searchFold(value));
        }
        for (const auto& a : d.autoAttributes) c.attributes.emplace_back(searchFold(a.name), searchFold(a.value));
        if (auto it = annotations.find(d.id); it != annotations.end()) c.annotation = searchFold(it->second);
        if (auto it = notes.find(d.id); it != notes.end()) c.note = searchFold(it->second);
        if (d.summary) c.summary = searchFold(*d.summary);
        c.filename = searchFold(d.filename);
        if (auto it = tags.find(d.id); it != tags.end())
            for (const auto& t : it->second) c.tagNames.push_back(searchFold(t.name));
        candidates.push_back(std::move(c));
    }

    // 6. Keyword sources: the store's database, or every open one.
    std::vector<Connection> sources;
    if (projectId)
        sources.push_back(vaultProjectIds_.count(*projectId) ? Connection::vault(*projectId) : Connection::main());
    else
        sources = openConnectionsLocked();

    auto keywordShare = [&](const std::string& expression, std::map<std::string, double>& scores) {
        for (const auto& source : sources) {
            std::map<std::string, double> best;
            on(source, [&] {
                std::optional<sql::Statement> st;
                try {
                    st.emplace(prepare(
                        std::string(
                            "SELECT d.id, bm25(kb_fts, 2.0, 1.0), c.seq\nFROM kb_fts f\nJOIN kb_chunks c ON c.id = "
                            "f.rowid\nJOIN kb_documents d ON d.id = c.doc_id\nWHERE kb_fts MATCH ? AND c.seq "
                            "<> -3") +
                        (projectId ? " AND d.project_id = ?" : "")));
                    st->bind(1, expression);
                    if (projectId) st->bind(2, *projectId);
                } catch (const KBStoreError&) {
                    return;  // this source adds nothing
                }
                try {
                    while (st->step()) {
                        if (st->int64(2) == -2 && withHiddenValues.count(st->text(0))) continue;
                        const double b = -st->real(1);
                        auto [it, inserted] = best.emplace(st->text(0), b);
                        if (!inserted) it->second = std::max(it->second, b);
                    }
                } catch (const KBStoreError&) {
                    // The rows read before the error count.
                }
            });
            double m = 1.0;
            if (!best.empty()) {
                m = best.begin()->second;
                for (const auto& [doc, b] : best) m = std::max(m, b);
            }
            for (const auto& [doc, b] : best) {
                if (!candidateIds.count(doc)) continue;
                scores[doc] += m > 0 ? std::max(b / m, 0.2) * 2.0 : 1.0;
            }
        }
    };

    auto textLeaf = [&](const SmartQueryNode& leaf) {
        Evaluation result;
        const icu::UnicodeString needle = searchFold(leaf.text());
        for (const auto& c : candidates) {
            double points = 0;
            for (const auto& value : c.fieldValues) {
                if (contains(value, needle)) {
                    points = 16;
                    break;
                }
            }
            for (const auto& [name, value] : c.attributes) {
                if (contains(value, needle) || contains(name, needle)) {
                    points += 8;
                    break;
                }
            }
            if (contains(c.annotation, needle)) points += 5;
            if (contains(c.note, needle)) points += 4;
            if (contains(c.summary, needle)) points += 3;
            if (contains(c.filename, needle)) points += 3;
            if (points > 0) result.scores[c.id] = points;
        }
        std::optional<std::string> expression;
        if (leaf.kind() == SmartQueryNode::Kind::phrase) {
            std::string text;
            for (char ch : leaf.text())
                if (ch != '"') text += ch;
            // Inside one quoted string every character is literal to the full-text
            // syntax; the only character that could end it was removed above.
            // The words alone: in the index they stand next to each other before the pairs.
            expression = "\"" + Stichwortform::wordForm(text) + "\"";
        } else {
            std::string joined;
            for (const auto& word : keywordQueryWords(leaf.text())) {
                if (!joined.empty()) joined += " AND ";
                joined += "\"" + word + "\"*";
            }
            if (!joined.empty()) expression = joined;
        }
        if (expression) keywordShare(*expression, result.scores);
        for (const auto& [doc, score] : result.scores) result.ids.insert(doc);
        return result;
    };

    // The tree is at most SmartQueryParser::maxDepth deep when it comes from the parser.
    std::function<Evaluation(const SmartQueryNode&)> evaluate = [&](const SmartQueryNode& node) -> Evaluation {
        switch (node.kind()) {
            case SmartQueryNode::Kind::tag: {
                Evaluation result;
                const icu::UnicodeString name = searchFold(node.text());
                for (const auto& c : candidates) {
                    if (std::any_of(c.tagNames.begin(), c.tagNames.end(), [&](const auto& t) { return t == name; })) {
                        result.scores[c.id] = 6.0;
                        result.ids.insert(c.id);
                    }
                }
                return result;
            }
            case SmartQueryNode::Kind::term:
            case SmartQueryNode::Kind::phrase: return textLeaf(node);
            case SmartQueryNode::Kind::and_: {
                Evaluation result;
                bool first = true;
                for (const auto& child : node.children()) {
                    Evaluation part = evaluate(child);
                    if (first) {
                        result.ids = part.ids;
                        first = false;
                    } else {
                        std::set<std::string> both;
                        std::set_intersection(result.ids.begin(), result.ids.end(), part.ids.begin(), part.ids.end(),
                                              std::inserter(both, both.end()));
                        result.ids = std::move(both);
                    }
                    for (const auto& [doc, score] : part.scores) result.scores[doc] += score;
                }
                std::erase_if(result.scores, [&](const auto& entry) { return !result.ids.count(entry.first); });
                return result;
            }
            case SmartQueryNode::Kind::or_: {
                Evaluation result;
                for (const auto& child : node.children()) {
                    Evaluation part = evaluate(child);
                    result.ids.insert(part.ids.begin(), part.ids.end());
                    for (const auto& [doc, score] : part.scores) result.scores[doc] += score;
                }
                return result;
            }
            case SmartQueryNode::Kind::not_: {
                Evaluation result;
                Evaluation inner = node.children().empty() ? Evaluation{} : evaluate(node.children().front());
                for (const auto& id : candidateIds)
                    if (!inner.ids.count(id)) result.ids.insert(id);
                return result;
            }
        }
        return {};
    };

    // 7-9.
    const Evaluation evaluation = evaluate(query);
    std::vector<SmartScopeHit> hits;
    for (const auto& id : evaluation.ids) {
        auto it = evaluation.scores.find(id);
        hits.push_back({id, it == evaluation.scores.end() ? 0.0 : it->second});
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(userCollationLocale(), status));
    if (U_SUCCESS(status) && collator) {
        collator->setStrength(icu::Collator::SECONDARY);
        collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    }
    auto nameOf = [&](const std::string& id) -> const std::string& {
        static const std::string none;
        auto it = filenames.find(id);
        return it == filenames.end() ? none : it->second;
    };
    std::stable_sort(hits.begin(), hits.end(), [&](const SmartScopeHit& a, const SmartScopeHit& b) {
        if (a.score != b.score) return a.score > b.score;
        if (!collator) return nameOf(a.docId) < nameOf(b.docId);
        UErrorCode compareStatus = U_ZERO_ERROR;
        return collator->compareUTF8(nameOf(a.docId), nameOf(b.docId), compareStatus) == UCOL_LESS;
    });
    return hits;
}

}  // namespace kelvane
