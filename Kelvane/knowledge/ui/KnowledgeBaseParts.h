// The pieces of the store window that other areas build: layout pieces ("header-bar",
// "filter-row", "content-area", "info-panel", "needs-folder"), the sections of the store tabs and
// one sheet per sheet slot. Each area registers its factories at start; a name nobody has
// registered yet shows the neutral "not available yet" view (a sheet: that view and "Close").
#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <any>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace kelvane {

class KnowledgeBaseViewModel;

class KnowledgeBaseParts {
public:
    //! A layout piece or a form section, made for one window.
    using Factory = std::function<QWidget*(KnowledgeBaseViewModel& window, QWidget* parent)>;
    //! A sheet, given the record its slot holds (a std::any of the slot's type; true for a
    //! Boolean slot). The dialog's finishing closes the sheet; the window clears the slot.
    using SheetFactory =
        std::function<QDialog*(KnowledgeBaseViewModel& window, const std::any& record, QWidget* parent)>;

    //! The application's registry.
    static KnowledgeBaseParts& shared();

    void add(const QString& name, Factory factory);
    void addSheet(const QString& name, SheetFactory factory);
    void remove(const QString& name);
    bool contains(const QString& name) const;
    bool containsSheet(const QString& name) const;

    //! The registered piece or its stand-in; its objectName is the name either way.
    QWidget* make(const QString& name, KnowledgeBaseViewModel& window, QWidget* parent) const;
    //! The registered sheet or the neutral one; its objectName is the name either way.
    QDialog* makeSheet(const QString& name, KnowledgeBaseViewModel& window, const std::any& record,
                       QWidget* parent) const;

    //! The neutral sheet: the "not available yet" view and "Close".
    static QDialog* neutralSheet(const QString& name, QWidget* parent);

private:
    std::map<QString, Factory> factories_;
    std::map<QString, SheetFactory> sheets_;
};

//! One sheet slot of a window: the sheet is a window-modal dialog shown while the slot holds a
//! record, replaced when the record's identity changes, and closing it by any means clears the
//! slot. No dismissal action runs. `follow()` is called whenever the slot may have changed.
class SheetSlot final : public QObject {
    Q_OBJECT
public:
    struct Binding {
        //! The identity of the record the slot holds; none while the slot is empty.
        std::function<std::optional<std::string>()> identity;
        //! Makes the sheet for the current record.
        std::function<QDialog*(QWidget* parent)> make;
        //! Sets the slot back to none (false).
        std::function<void()> clear;
    };
    SheetSlot(QWidget* host, Binding binding);
    ~SheetSlot() override;

    void follow();
    QDialog* dialog() const { return dialog_; }
    const std::optional<std::string>& shownIdentity() const { return shown_; }

private:
    void dismiss();

    QWidget* host_;
    Binding binding_;
    QPointer<QDialog> dialog_;
    std::optional<std::string> shown_;
};

}  // namespace kelvane
