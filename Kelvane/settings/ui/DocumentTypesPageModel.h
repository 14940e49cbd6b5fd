// The document-types page's state and rules: the user's types as a table model, the
// page's operations, each an edit of the stored list through TagRulesStore::update (the
// page never writes back a copy it read earlier, so types that the local API or another
// window changed meanwhile survive), the row highlight, export and import of the list and
// the question whether documents read with a changed type are to be read again. The list
// follows every change of the stored list. QtCore only; main thread.
#pragma once

#include "Kelvane/editors/doctypes/ui/DocumentTypeEditorViewModel.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/Foundation.h"
#include "KelvaneCore/store/KBRecords.h"
#include "content/defaults/DocumentTypeMerge.h"
#include "content/defaults/TagRule.h"

#include <QAbstractTableModel>
#include <QObject>
#include <QString>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kelvane {

class LogManager;
class SettingsViewState;

//! The types in list order; the cells are built from the raw type of `RuleRole`.
class DocumentTypeListModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { name, keywords, tags, extraction, actions, columnCount_ };
    static constexpr int RuleRole = Qt::UserRole + 1;
    //! The frame widths of the columns, in column order.
    static constexpr int widths[columnCount_] = {200, 190, 160, 140, 52};

    using QAbstractTableModel::QAbstractTableModel;

    void setRules(std::vector<TagRule> rules);
    const std::vector<TagRule>& rules() const { return rules_; }
    //! The row of the type, or -1.
    int row(const std::string& id) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    static QString columnTitle(int column);

private:
    std::vector<TagRule> rules_;
};

class DocumentTypesPageModel final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds highlightDuration{3};
    //! Larger files are no export of ours and are not read at all.
    static constexpr std::uintmax_t largestImport = 16u << 20;

    struct Services {
        LogManager& log;
        //! The present documents whose stored fields belong to the type; runs on `worker`.
        std::function<std::vector<KBDocument>(const TagRule&)> lookup;
        //! Reads the documents' fields again; returns at once.
        std::function<void(std::vector<KBDocument>)> reread;
        Executor& worker;
        //! Where results and the highlight's end arrive (its clock times the highlight).
        MainExecutor& main;
        std::function<Date()> now = [] { return std::chrono::system_clock::now(); };
        std::optional<std::string> appVersion;
    };

    //! The question after a type's extraction prompt changed.
    struct BelegNachleseFrage {
        TagRule regel;
        std::vector<KBDocument> dokumente;
    };

    enum class Hint { none, fallback, noKeywords };

    DocumentTypesPageModel(SettingsViewState& view, Services services, QObject* parent = nullptr);
    ~DocumentTypesPageModel() override;
    Q_DISABLE_COPY_MOVE(DocumentTypesPageModel)

    SettingsViewState& view() { return view_; }
    DocumentTypeListModel* list() { return &list_; }
    const std::vector<TagRule>& tagRules() const;
    std::optional<std::string> typeHighlight() const;

    //! A keyword that is more than white space.
    static bool hasKeywords(const TagRule& rule);
    static bool extractionConfigured(const TagRule& rule);
    static Hint zeilenHinweis(const TagRule& rule);
    //! Trimmed of white space and line breaks; an absent prompt is empty.
    static std::string trimmedPrompt(const TagRule& rule);

    //! The editor's target for a new, empty type; the list is not changed.
    DocumentTypeEditTarget addRule() const;
    void deleteRule(const std::string& id);
    //! Takes a type saved by the editor. An existing type that is gone from the stored list
    //! meanwhile is not brought back.
    void typGespeichert(const TagRule& rule, bool istNeu);
    //! Makes the type's trimmed name its only keyword.
    void stichwortAusNamen(const TagRule& rule);
    void hervorheben(const std::string& id);

    //! Writes every type; results and errors go to the log.
    void exportDocumentTypes(const std::filesystem::path& file);
    //! Reads and checks the file, takes the new types over and asks about the differing
    //! ones (`importSheetRequested`); a bad file is logged and changes nothing.
    void importDocumentTypes(const std::filesystem::path& file);
    //! Why the last import took nothing (its sentence, as logged); empty after any other outcome.
    const QString& importProblem() const { return importProblem_; }
    //! The set the import sheet writes its choices into.
    std::set<std::string>& sheetOverwrite() { return sheetOverwrite_; }
    //! The sheet was confirmed: overwrites the chosen types.
    void applyDocumentTypeImport();
    //! The sheet was closed without confirming: keeps the new types, overwrites nothing.
    void cancelDocumentTypeImport();
    //! Counts, applies and reports an import; `neuApplied` when its new types are in already,
    //! `neuSaved` whether that list was written.
    void finishDocumentTypeImport(const std::vector<DocumentTypeMerge::Eintrag>& entries,
                                  const std::set<std::string>& ueberschreiben, bool neuApplied = false,
                                  bool neuSaved = true);

    const std::optional<BelegNachleseFrage>& belegNachleseFrage() const { return frage_; }
    static QString questionTitle(const BelegNachleseFrage& frage);
    static QString frageText(const BelegNachleseFrage& frage);
    //! "Read again now".
    void nachlesen();
    //! "Later".
    void later();

Q_SIGNALS:
    void rulesChanged();
    //! A row was highlighted (not when the highlight ends).
    void highlighted(const QString& id);
    void highlightChanged();
    void importSheetRequested();
    void frageChanged();
    void importProblemChanged();

private:
    void setImportProblem(const QString& sentence);
    void take(std::vector<TagRule> rules);
    //! Changes the stored list and shows the result; a list that could not be written is
    //! logged as an error. Whether it was written.
    bool edit(const std::function<void(std::vector<TagRule>&)>& change);
    void reload();
    void startCheck(const TagRule& rule);

    SettingsViewState& view_;
    Services services_;
    DocumentTypeListModel list_;
    std::set<std::string> sheetOverwrite_;
    bool pendingNeuApplied_ = false;
    bool pendingNeuSaved_ = true;
    QString importProblem_;
    std::optional<BelegNachleseFrage> frage_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kelvane

Q_DECLARE_METATYPE(kelvane::TagRule)
