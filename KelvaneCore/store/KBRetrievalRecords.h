// Records handed out by the section reads, re-embedding and similar-documents queries.
#pragma once

#include "KelvaneCore/store/KBRecords.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kelvane {

//! One section handed out for re-embedding.
struct KBChunkForReindex {
    std::int64_t chunkId = 0;
    std::string docId;
    KBSourceType sourceType = KBSourceType::document;
    std::string filename;
    std::string text;
    std::string projectId;
    std::int64_t embeddingDim = 0;
    bool operator==(const KBChunkForReindex&) const = default;
};

//! One section as the inspector and the document text show it.
struct KBChunkPreview {
    std::int64_t seq = 0;
    std::optional<std::int64_t> page;
    std::string text;
    std::optional<std::string> headingPath;
    bool operator==(const KBChunkPreview&) const = default;
};

//! A document and its cosine similarity to the document asked about.
struct KBSimilarDocument {
    std::string docId;
    double score = 0;
    bool operator==(const KBSimilarDocument&) const = default;
};

}  // namespace kelvane
