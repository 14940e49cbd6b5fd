// Fixture of the retrieval tests: a store with its own settings file and helpers that
// write documents whose sections carry chosen vectors.
#pragma once

#include "KelvaneCore/services/SettingsStore.h"
#include "tests/support/StoredNames.h"
#include "tests/KelvaneCore/store/StoreTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace kelvane::testing {

// Gives the retrieval tests a store with settings, a short way to fill it with sections of known
// vectors, and hits read back as plain texts in their order. Both ids are UUIDs because the store
// refuses any other form.
inline const std::string storeS = "5A000000-0000-4000-8000-000000000001";
inline const std::string storeP = "9A000000-0000-4000-8000-000000000002";

struct RetrievalFixture : ::testing::Test, StoreFixture {
    // StoreFixture is a base and so is built before this member, which needs its home folder.
    SettingsStore settings{home.path() / "settings.json", nullptr};

    // An override in a derived fixture has to call this first, or the store runs without these
    // settings.
    void SetUp() override { store->useSettings(&settings); }

    //! One document with one section per (text, vector), seq 0, 1, …
    void document(const std::string& id, const std::string& project,
                  const std::vector<std::pair<std::string, std::vector<float>>>& sections,
                  KBSourceType type = KBSourceType::document) {
        store->addDocument(id, project, kelvane::testing::storedName(id + ".txt"), type, 1, "m", std::nullopt,
                           std::nullopt, Date{});
        std::vector<KnowledgeBaseStore::ChunkInput> input;
        std::int64_t seq = 0;
        for (const auto& [text, vector] : sections) input.push_back({seq++, std::nullopt, text, vector});
        store->insertChunks(id, project, input, {});
    }
    std::int64_t chunkId(const std::string& doc, std::int64_t seq) {
        // Expects the section to exist: without a row there is no number to read and std::stoll
        // throws.
        return std::stoll(RawDb(file()).rows("SELECT id FROM kb_chunks WHERE doc_id = '" + doc +
                                             "' AND seq = " + std::to_string(seq)));
    }
    static std::vector<std::string> texts(const std::vector<KBRetrievedChunk>& hits) {
        std::vector<std::string> out;
        for (const auto& h : hits) out.push_back(h.text);
        return out;
    }
};

}  // namespace kelvane::testing
