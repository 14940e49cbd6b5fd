// A form read-out split into header fields and table rows, the order of the row table's
// columns, and the rows of many documents as one CSV text. The rows themselves are kept
// in the database through a FormularzeilenFiling.
#pragma once

#include "KelvaneCore/store/KBDocumentRow.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "KelvaneCore/services/Foundation.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelvane {

//! Where a document's form rows are kept (the database of the document's store).
//! Writing replaces every row the document had; reading gives them in list order.
class FormularzeilenFiling {
public:
    virtual ~FormularzeilenFiling() = default;
    virtual void setRows(const std::string& docId, const std::string& projectId,
                         const std::vector<KBDocumentRow>& rows) = 0;
    virtual std::vector<KBDocumentRow> rows(const std::string& docId) = 0;
    //! Documents without rows have no entry; no store id means every store.
    virtual std::map<std::string, std::vector<KBDocumentRow>> rowsByDocument(
        const std::optional<std::string>& projectId) = 0;
};

//! The rows as the knowledge-store database keeps them.
class DatabaseFiling final : public FormularzeilenFiling {
public:
    explicit DatabaseFiling(KnowledgeBaseStore& store) : store_(store) {}
    void setRows(const std::string& docId, const std::string& projectId,
                 const std::vector<KBDocumentRow>& rows) override {
        store_.setRows(docId, projectId, rows);
    }
    std::vector<KBDocumentRow> rows(const std::string& docId) override { return store_.rows(docId); }
    std::map<std::string, std::vector<KBDocumentRow>> rowsByDocument(
        const std::optional<std::string>& projectId) override {
        return store_.rowsByDocument(projectId);
    }

private:
    KnowledgeBaseStore& store_;
};

struct Formularzeilen {
    //! Keys the extraction adds that never become header fields.
    static const std::set<std::string>& technisch();

    struct Dokument {
        std::string name;
        Date datum;
        std::optional<std::string> art;
        std::vector<KBDocumentRow> zeilen;
    };

    struct Auslesung {
        std::map<std::string, std::string> kopf;
        std::vector<KBDocumentRow> zeilen;
    };

    static Auslesung ausAuslesung(const nlohmann::json& auslesung);
    //! Column names by quantity rank, then by name.
    static std::vector<std::string> spalten(const std::vector<KBDocumentRow>& zeilen);
    //! `gebiet` an ICU locale ("de_DE"), `kalender` an ICU calendar name ("gregorian").
    //! Separator ";" where the locale's decimal separator is ",", else ",". Lines end
    //! with CR LF. Text cells that a spreadsheet would run as formulas are neutralised.
    static std::string csv(const std::vector<Dokument>& dokumente, const std::string& gebiet,
                           const std::optional<std::string>& trenner, const std::string& kalender = "gregorian");
    //! A value's cell text.
    static std::string text(const nlohmann::json& wert);
};

}  // namespace kelvane
