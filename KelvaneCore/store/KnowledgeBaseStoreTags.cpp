// Tags: the one tag list in the main database, links of documents to tags beside the
// documents (a vault store's links in its vault database), and each vault's mirror of
// the tags its links refer to.
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "KelvaneCore/store/KnowledgeBaseStoreText.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <set>
#include <unordered_map>

namespace kelvane {
namespace {

bool nameLess(const KBTag& a, const KBTag& b) {
    auto ua = icu::UnicodeString::fromUTF8(a.name);
    auto ub = icu::UnicodeString::fromUTF8(b.name);
    return ua.caseCompare(ub, U_FOLD_CASE_DEFAULT) < 0;
}

std::string foldedName(const std::string& name) {
    return givenname::tagKey(name);
}

std::vector<std::string> tagTexts(const std::vector<givenname::Name>& names) {
    std::vector<std::string> out;
    out.reserve(names.size());
    for (const auto& name : names) out.push_back(name.textAs(givenname::NameKind::tag));
    return out;
}

}  // namespace

std::vector<KBTag> KnowledgeBaseStore::listTags() {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    return onMain([&] { return listTagsLocked(); });
}

KBTag KnowledgeBaseStore::createTag(const givenname::Name& given, const std::optional<std::string>& colorHex) {
    const std::string& name = given.textAs(givenname::NameKind::tag);
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    return onMain([&] {
        const std::string key = foldedName(name);
        if (auto known = tagByKeyHere(key)) return *known;
        KBTag tag{makeUUID(), name, colorHex};
        // With its compared form: a later lookup seeks it instead of folding every new tag.
        auto st = prepare("INSERT INTO tags (id, name, color, name_fold) VALUES (?, ?, ?, ?)");
        st.bindAll(tag.id, tag.name, tag.colorHex, key);
        stepDone(st);
        return tag;
    });
}

std::vector<KBTag> KnowledgeBaseStore::createTags(const std::vector<givenname::Name>& given) {
    const std::vector<std::string> names = tagTexts(given);
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    return createTagsLocked(names, std::nullopt);
}

std::vector<KBTag> KnowledgeBaseStore::createAndAssignTags(const std::string& docId,
                                                           const std::vector<givenname::Name>& given,
                                                           const std::optional<std::string>& colorHex) {
    const std::vector<std::string> names = tagTexts(given);
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    if (documentConnection(docId).isMain()) return createTagsLocked(names, docId, colorHex);
    // A vault's links lie in its own database, so no one transaction holds both: the tags
    // this call made go again when the links are refused, and no document-less tag is left.
    std::set<std::string> made;
    auto tags = createTagsLocked(names, std::nullopt, colorHex, &made);
    std::vector<std::string> ids;
    for (const auto& tag : tags) ids.push_back(tag.id);
    try {
        assignTagsLocked(docId, ids);
    } catch (const std::exception&) {
        for (const auto& id : ids) {
            if (!made.count(id)) continue;
            try {
                deleteTagLocked(id);
            } catch (const std::exception&) {
                // The first failure is the one told.
            }
        }
        throw;
    }
    return tags;
}

std::vector<KBTag> KnowledgeBaseStore::createTagsLocked(const std::vector<std::string>& names,
                                                        const std::optional<std::string>& assignTo,
                                                        const std::optional<std::string>& colorHex,
                                                        std::set<std::string>* made) {
    return onMain([&] {
        // Each name is looked up by its compared form; two names of one call that are one tag
        // make it once.
        std::unordered_map<std::string, KBTag> byName;
        std::vector<KBTag> tags;
        tags.reserve(names.size());
        if (!names.empty()) tagByKeyHere(foldedName(names.front()));
        inTransaction([&] {
            // Each with its compared form: the next name's lookup seeks it, where one without it
            // would be folded again by every later lookup of the call (10,000 names, 50 million folds).
            auto st = prepare("INSERT INTO tags (id, name, color, name_fold) VALUES (?, ?, ?, ?)");
            for (const auto& name : names) {
                const std::string key = foldedName(name);
                auto [at, added] = byName.try_emplace(key);
                if (added) {
                    if (auto known = tagByKeyHere(key, false)) {
                        at->second = std::move(*known);
                    } else {
                        at->second = KBTag{makeUUID(), name, colorHex};
                        st.reset();
                        st.bindAll(at->second.id, at->second.name, at->second.colorHex, key);
                        stepDone(st);
                        if (made) made->insert(at->second.id);
                    }
                }
                tags.push_back(at->second);
            }
            if (!assignTo) return;
            auto link = prepare("INSERT OR IGNORE INTO document_tags (doc_id, tag_id) VALUES (?, ?)");
            for (const auto& tag : tags) {
                link.reset();
                link.bindAll(*assignTo, tag.id);
                stepDone(link);
            }
        });
        return tags;
    });
}

std::optional<KBTag> KnowledgeBaseStore::tagNamed(const std::string& name) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    return onMain([&] { return tagByKeyHere(foldedName(name)); });
}

std::optional<KBTag> KnowledgeBaseStore::tagByKeyHere(const std::string& key, bool fill) {
    // Tags not yet in their compared form get it first (those made or renamed since the last
    // lookup); where that cannot be written, such rows are compared one by one.
    // Only then is it written: a lookup alone takes no write lock beside another program's writes.
    if (fill) {
        try {
            if (prepare("SELECT 1 FROM tags WHERE name_fold IS NULL LIMIT 1").step())
                exec("UPDATE tags SET name_fold = tag_key(name) WHERE name_fold IS NULL");
        } catch (const KBStoreError&) {
        }
    }
    auto st = prepare(
        "SELECT id, name, color FROM tags WHERE id IN (SELECT id FROM tags WHERE name_fold = ?1 UNION ALL SELECT id "
        "FROM tags WHERE name_fold IS NULL AND tag_key(name) = ?1) LIMIT 1");
    st.bind(1, key);
    if (!st.step()) return std::nullopt;
    return KBTag{st.text(0), st.text(1), st.optText(2)};
}

void KnowledgeBaseStore::deleteTag(const std::string& id) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    deleteTagLocked(id);
}

void KnowledgeBaseStore::deleteTagLocked(const std::string& id) {
    for (const auto& connection : openConnectionsLocked()) {
        removing([&] {
            on(connection, [&] {
                auto st = prepare("DELETE FROM tags WHERE id = ?");
                st.bind(1, id);
                stepDone(st);
            });
        });
    }
}

void KnowledgeBaseStore::setTag(const std::string& docId, const std::string& tagId, bool assigned) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    setTagLocked(docId, tagId, assigned);
}

void KnowledgeBaseStore::setTagLocked(const std::string& docId, const std::string& tagId, bool assigned) {
    const Connection connection = documentConnection(docId);
    if (!assigned) {
        on(connection, [&] {
            auto st = prepare("DELETE FROM document_tags WHERE doc_id = ? AND tag_id = ?");
            st.bindAll(docId, tagId);
            stepDone(st);
        });
        return;
    }
    if (!connection.isMain()) {
        auto findTag = [&]() -> std::optional<KBTag> {
            for (auto& tag : onMain([&] { return listTagsLocked(); }))
                if (tag.id == tagId) return tag;
            return std::nullopt;
        };
        if (auto tag = findTag()) {
            on(connection, [&] {
                try {
                    upsertMirroredTag(*tag);
                } catch (const KBStoreError&) {
                    // Another mirror row carries the name (a rename in main): bring the
                    // whole mirror in line, then try once more.
                    auto mainTags = onMain([&] { return listTagsLocked(); });
                    syncTagMirror(mainTags);
                    upsertMirroredTag(*tag);
                }
            });
        }
    }
    on(connection, [&] {
        auto st = prepare("INSERT OR IGNORE INTO document_tags (doc_id, tag_id) VALUES (?, ?)");
        st.bindAll(docId, tagId);
        stepDone(st);
    });
}

void KnowledgeBaseStore::assignTags(const std::string& docId, const std::vector<std::string>& tagIds) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    assignTagsLocked(docId, tagIds);
}

void KnowledgeBaseStore::assignTagsLocked(const std::string& docId, const std::vector<std::string>& tagIds) {
    if (tagIds.empty()) return;
    const Connection connection = documentConnection(docId);
    if (!connection.isMain()) {
        // A vault's links refer to its mirror of the tags: each one is mirrored first.
        std::unordered_map<std::string, KBTag> mainTags;
        for (auto& tag : onMain([&] { return listTagsLocked(); })) mainTags.try_emplace(tag.id, tag);
        on(connection, [&] {
            for (const auto& tagId : tagIds) {
                auto found = mainTags.find(tagId);
                if (found == mainTags.end()) continue;
                try {
                    upsertMirroredTag(found->second);
                } catch (const KBStoreError&) {
                    // Another mirror row carries the name (a rename in main): bring the
                    // whole mirror in line, then try once more.
                    std::vector<KBTag> all;
                    for (const auto& [id, tag] : mainTags) all.push_back(tag);
                    syncTagMirror(all);
                    upsertMirroredTag(found->second);
                }
            }
        });
    }
    on(connection, [&] {
        inTransaction([&] {
            auto st = prepare("INSERT OR IGNORE INTO document_tags (doc_id, tag_id) VALUES (?, ?)");
            for (const auto& tagId : tagIds) {
                st.reset();
                st.bindAll(docId, tagId);
                stepDone(st);
            }
        });
    });
}

std::map<std::string, std::vector<KBTag>> KnowledgeBaseStore::tagsByDocumentLocked(
    const std::optional<std::string>& projectId) {
    auto byDocument = scoped(projectId, [&] {
        std::string sql =
            "SELECT dt.doc_id, t.id, t.name, t.color FROM document_tags dt\nJOIN tags t ON t.id = dt.tag_id";
        if (projectId) sql += "\nJOIN kb_documents d ON d.id = dt.doc_id\nWHERE d.project_id = ?";
        auto st = prepare(sql);
        if (projectId) st.bind(1, *projectId);
        std::map<std::string, std::vector<KBTag>> map;
        while (st.step()) map[st.text(0)].push_back({st.text(1), st.text(2), st.optText(3)});
        return map;
    });
    for (auto& [doc, tags] : byDocument) std::stable_sort(tags.begin(), tags.end(), nameLess);
    return byDocument;
}

std::map<std::string, std::vector<KBTag>> KnowledgeBaseStore::tagsByDocument(
    const std::optional<std::string>& projectId) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    return tagsByDocumentLocked(projectId);
}

std::vector<KBTag> KnowledgeBaseStore::tagsOfDocument(const std::string& docId) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    auto tags = byDocument(docId, [&] {
        auto st = prepare(
            "SELECT t.id, t.name, t.color FROM document_tags dt\nJOIN tags t ON t.id = dt.tag_id\n"
            "JOIN kb_documents d ON d.id = dt.doc_id\nWHERE dt.doc_id = ?");
        st.bind(1, docId);
        std::vector<KBTag> list;
        while (st.step()) list.push_back({st.text(0), st.text(1), st.optText(2)});
        return list;
    });
    std::stable_sort(tags.begin(), tags.end(), nameLess);
    return tags;
}

std::vector<std::pair<KBTag, std::int64_t>> KnowledgeBaseStore::tagDocumentCounts() {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    std::vector<std::pair<KBTag, std::int64_t>> counts;
    std::map<std::string, std::size_t> position;
    for (const auto& connection : openConnectionsLocked()) {
        on(connection, [&] {
            // Only links of documents that exist: the listing never shows an orphaned link.
            auto st = prepare(
                "SELECT t.id, t.name, t.color, count(*) FROM document_tags dt\nJOIN tags t ON t.id = dt.tag_id\n"
                "JOIN kb_documents d ON d.id = dt.doc_id\nGROUP BY t.id");
            while (st.step()) {
                KBTag tag{st.text(0), st.text(1), st.optText(2)};
                auto [at, added] = position.try_emplace(tag.id, counts.size());
                if (added)
                    counts.emplace_back(std::move(tag), st.int64(3));
                else
                    counts[at->second].second += st.int64(3);
            }
        });
    }
    return counts;
}

std::set<std::string> KnowledgeBaseStore::documentIds(const std::set<std::string>& withAnyTagIn,
                                                      const std::optional<std::string>& projectId) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    if (withAnyTagIn.empty()) return {};
    std::string placeholders;
    for (std::size_t i = 0; i < withAnyTagIn.size(); ++i) placeholders += i ? ",?" : "?";
    return scoped(projectId, [&] {
        std::string sql = projectId
                              ? "SELECT DISTINCT dt.doc_id FROM document_tags dt\nJOIN kb_documents d ON d.id = "
                                "dt.doc_id\nWHERE dt.tag_id IN (" +
                                    placeholders + ") AND d.project_id = ?"
                              : "SELECT DISTINCT doc_id FROM document_tags WHERE tag_id IN (" + placeholders + ")";
        auto st = prepare(sql);
        int index = 0;
        for (const auto& id : withAnyTagIn) st.bind(++index, id);  // a set: ascending
        if (projectId) st.bind(++index, *projectId);
        std::set<std::string> ids;
        while (st.step()) ids.insert(st.text(0));
        return ids;
    });
}

}  // namespace kelvane
