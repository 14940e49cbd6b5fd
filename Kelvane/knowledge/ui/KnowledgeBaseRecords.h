// The small records with which the store window's commands open its sheets and dialogs. Each
// has an identity by which a sheet slot tells one request from the next.
#pragma once

#include "KelvaneCore/receipts/Belegdatensatz.h"
#include "KelvaneCore/receipts/Feldsatz.h"
#include "KelvaneCore/receipts/export/BelegExport.h"
#include "KelvaneCore/store/KBRecords.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kelvane::KnowledgeBaseRecords {

//! What the search-preview sheet shows: a page of a document's file, or a question-and-answer pair.
struct SourcePreviewTarget {
    enum class Kind { pdf, qa };
    Kind kind = Kind::pdf;
    std::filesystem::path url;  // pdf
    std::string title;          // pdf
    std::optional<int> page;    // pdf
    std::optional<std::string> docId;
    std::string question;  // qa
};

//! A new folder (inside `parentId`, none = top level) or the rename of `renaming`.
struct FolderSheetTarget {
    std::optional<std::string> parentId;
    std::optional<KBFolder> renaming;
    std::string id() const { return renaming ? renaming->id : parentId ? *parentId : std::string("root"); }
};

//! A website to crawl into the store; every request is new, even for the same address.
struct CrawlTarget {
    std::string uuid;
    std::optional<std::string> url;
    const std::string& id() const { return uuid; }
};

std::string formName(BelegExport::Form form);

struct BelegPruefungAnfrage {
    std::optional<BelegExport::Form> form;  // none: a check without export
    std::string id() const { return form ? formName(*form) : std::string("pruefen"); }
};

struct BelegExportAnfrage {
    BelegExport::Form form = BelegExport::Form::csv;
    std::optional<std::vector<KBDocument>> dokumente;  // none: the field table's default documents
    std::string id() const { return formName(form); }
};

struct BelegExportErfolg {
    std::filesystem::path url;
    std::optional<std::filesystem::path> dateienOrdner;
    int kopiert = 0;
    int fehlend = 0;
    int zeilen = 0;
    std::string id() const { return url.string(); }
};

struct BelegTypVorschlag {
    Belegdatensatz satz;
    std::string id() const { return satz.docId; }
};

struct FeldsatzEntwurf {
    Feldsatz feldsatz;
    std::string id() const { return feldsatz.id; }
};

struct KiUmbenennenFrage {
    std::vector<KBDocument> alle;
    std::vector<KBDocument> schonBenannt;
    std::string id() const {
        std::string out;
        for (const auto& d : alle) out += d.id;
        return out;
    }
};

}  // namespace kelvane::KnowledgeBaseRecords
