// The metadata section of a document: summary, analysis attributes and field values as
// one text. Password fields never reach it, so they stay out of the keyword index and
// out of every embedding.
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "KelvaneCore/services/ModelReply.h"

namespace kelvane {

bool KnowledgeBaseStore::isEmptyAttributeValue(const std::string& value) {
    // The model's "not stated" in any content language, decided where every reply is read.
    return ModelReply::saysNotStated(value);
}

std::optional<KnowledgeBaseStore::MetaChunk> KnowledgeBaseStore::metaChunkText(const std::string& docId,
                                                                               const std::string& projectId) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    std::optional<KBDocument> document;
    for (auto& doc : listDocumentsLocked(projectId))
        if (doc.id == docId) {
            document = std::move(doc);
            break;
        }
    if (!document) return std::nullopt;
    auto allValues = fieldValuesByDocumentLocked(projectId);
    const auto values = allValues[docId];
    std::vector<std::string> lines;
    if (document->summary && !document->summary->empty()) lines.push_back(*document->summary);
    for (const auto& attribute : document->autoAttributes)
        if (!isEmptyAttributeValue(attribute.value)) lines.push_back(attribute.name + ": " + attribute.value);
    for (const auto& def : listFieldDefsLocked(projectId)) {
        if (def.type == KBFieldType::password) continue;
        auto value = values.find(def.id);
        if (value != values.end() && !value->second.empty()) lines.push_back(def.name + ": " + value->second);
    }
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
    return MetaChunk{document->filename, text};
}

}  // namespace kelvane
