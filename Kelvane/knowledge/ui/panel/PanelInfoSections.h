// The read-only sections of the one-document panel's "Info" tab, below the details: the
// fields read from the document with their origin, help and warning; the automatic
// attributes; the store's own fields; and the table rows read from it, loaded per document.
// Each follows the window's state and is absent (hidden) when it would be empty; none has
// a control that changes data, except the button that turns a free reading into a document
// type.
#pragma once

#include "Kelvane/knowledge/inspector/FieldSections.h"
#include "Kelvane/ui/ScopedConnection.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QVBoxLayout;

namespace kelvane {

class InfoPanelViewModel;

//! The fields of the document's record ("kb-panel-fields").
class PanelFieldsSection final : public QWidget {
    Q_OBJECT
public:
    PanelFieldsSection(InfoPanelViewModel& panel, std::string docId, QWidget* parent = nullptr);
    ~PanelFieldsSection() override;
    //! What the section shows now; none: absent.
    std::optional<inspector::FieldsSection> content() const;
    //! The create button: asks the window for a document type from the record.
    void createType();
    void follow();

private:
    std::optional<Belegdatensatz> record() const;

    InfoPanelViewModel& panel_;
    std::string docId_;
    QVBoxLayout* layout_;
    std::optional<std::optional<inspector::FieldsSection>> shown_;
    std::vector<ScopedConnection> watches_;
};

//! "Automatic attributes (AI)" ("kb-panel-attributes") or the store's "Fields"
//! ("kb-panel-field-values"): a divider, the heading and one row per value.
class PanelValuesSection final : public QWidget {
    Q_OBJECT
public:
    enum class Kind { attributes, fieldValues };
    PanelValuesSection(InfoPanelViewModel& panel, std::string docId, Kind kind, QWidget* parent = nullptr);
    ~PanelValuesSection() override;
    std::vector<inspector::ValueRow> rows() const;
    void follow();

private:
    InfoPanelViewModel& panel_;
    std::string docId_;
    Kind kind_;
    QVBoxLayout* layout_;
    std::optional<std::vector<inspector::ValueRow>> shown_;
    std::vector<ScopedConnection> watches_;
};

//! The table rows ("kb-panel-rows"): a zero-size view always; with rows a divider, "Rows" and
//! the grid. Loads the document's rows when it is made; the result lands only while that
//! document is still the shown one, and the rows shown before stay until then.
class PanelRowsSection final : public QWidget {
    Q_OBJECT
public:
    //! Reads a document's rows; blocking, on the panel's worker; throws on a database error.
    using ReadRows = std::function<std::vector<KBDocumentRow>(const std::string& docId)>;
    //! `read` unset: the store's.
    PanelRowsSection(InfoPanelViewModel& panel, std::string docId, ReadRows read = {}, QWidget* parent = nullptr);
    ~PanelRowsSection() override;
    inspector::RowsGrid grid() const;
    //! Loads handed to the worker and not yet back.
    int runningLoads() const { return *running_; }
    void follow();

private:
    void load();

    InfoPanelViewModel& panel_;
    std::string docId_;
    ReadRows read_;
    QWidget* body_;
    QVBoxLayout* bodyLayout_;
    std::optional<inspector::RowsGrid> shown_;
    std::shared_ptr<int> running_ = std::make_shared<int>(0);
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kelvane
