// Fixture of the field table's tests: store windows observing one real field index over the
// fixture's store, and documents with a stored field record.
#pragma once

#include "Kelvane/knowledge/ui/DocumentListModel.h"
#include "KelvaneCore/receipts/BelegdatenIndex.h"
#include "KelvaneCore/receipts/Belegdatensatz.h"
#include "tests/Kelvane/knowledge/ui/KnowledgeBaseFixture.h"

#include <memory>
#include <string>
#include <vector>

namespace kelvane::testing {

struct FieldTableFixture : KnowledgeBaseFixture {
    std::unique_ptr<BelegdatenIndex> index;
    std::vector<std::unique_ptr<DocumentListModel>> lists;

    void SetUp() override {
        KnowledgeBaseFixture::SetUp();
        index = std::make_unique<BelegdatenIndex>(settings);
        project(storeA, "Alpha", false);
        manager->selectProject(storeA);
        settleAll();
    }
    void TearDown() override {
        settleAll();
        lists.clear();
        windows.clear();
        index.reset();
        KnowledgeBaseFixture::TearDown();
    }
    //! A window on the store that observes the index, and its list.
    DocumentListModel& list(const std::string& projectId) {
        auto s = services(&view);
        s.belegIndex = index.get();
        windows.push_back(std::make_unique<KnowledgeBaseViewModel>(
            s, KnowledgeBaseViewModel::Arguments{projectId, KnowledgeBaseViewModel::Mode::documents, std::nullopt}));
        settleAll();
        lists.push_back(std::make_unique<DocumentListModel>(*windows.back(), &worker));
        return *lists.back();
    }
    //! A document whose stored record holds `felderJSON`.
    std::string documentWithRecord(const std::string& projectId, const std::string& filename,
                                   const std::string& felderJSON) {
        const std::string id = document(projectId, filename);
        Belegdatensatz satz;
        satz.docId = id;
        satz.projectId = projectId;
        satz.filename = filename;
        satz.felderJSON = felderJSON;
        satz.erfasst = std::chrono::system_clock::now();
        store.setBelegdaten(id, satz.json());
        manager->refresh();
        settleAll();
        return id;
    }
    std::optional<KBDocument> find(DocumentListModel& l, const std::string& id) {
        for (const auto& d : l.window().scope().documents())
            if (d.id == id) return d;
        return std::nullopt;
    }
    //! The stored record's field values as the database holds them now.
    nlohmann::json storedFields(const std::string& projectId, const std::string& id) {
        for (const auto& d : store.listDocuments(projectId, KBSourceType::document))
            if (d.id == id) {
                const auto satz = Belegdatensatz::aus(d.belegJSON);
                return satz ? satz->felder() : nlohmann::json();
            }
        return nlohmann::json();
    }
};

}  // namespace kelvane::testing
