// The frame both model-picker sections are built in: the "Model Source" buttons over a stack
// of pages, the error line and the token field under it, the two confirmations, and the row
// a catalogue model gets (state mark, name, size, tagline, download state and hub button).
// The pages themselves and what a row shows beside the size stay with each section.
#pragma once

#include "Kelvane/localmodels/ui/ModelPickerBase.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <utility>
#include <initializer_list>
#include <vector>

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QLayout;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace kelvane {

class HuggingFaceTokenField;
class ModelDownloadProgress;
class SettingsStore;

//! The running download's progress, wired to the picker's cancel.
ModelDownloadProgress* downloadProgressView(ModelPickerBase& picker, QWidget* parent);
//! "Download" at the end of `row`, enabled as given; a click runs `clicked`.
void addDownloadButton(QBoxLayout* row, QWidget* parent, const QString& identifier, bool enabled,
                       std::function<void()> clicked);
//! The trash button with its help at the end of `row`, enabled as given.
void addDeleteButton(QBoxLayout* row, QWidget* parent, const QString& identifier, const QString& help, bool enabled,
                     std::function<void()> clicked);
//! The green check and `text` of a downloaded custom model; returns the text's label.
QLabel* addDownloadedMark(QBoxLayout* row, QWidget* parent, const QString& text);
//! Empties a layout, nested layouts too. A click inside what is rebuilt may be what asked for
//! the rebuild: its widgets are hidden now and go later.
void clearLayoutLater(QLayout* layout);
//! Takes `current` out of `layout` (it goes later, as in clearLayoutLater()) and sets it to a
//! new empty widget, for the caller to fill and add.
QWidget* replaceLater(QBoxLayout* layout, QWidget*& current, QWidget* parent);

class ModelPickerSection : public QWidget {
    Q_OBJECT
public:
    Q_DISABLE_COPY_MOVE(ModelPickerSection)

protected:
    explicit ModelPickerSection(QWidget* parent);

    struct SourceButton {
        QString text;
        const char* name;
    };
    //! The "Model Source" label and one checkable, exclusive button per source, then the
    //! stack the sections put their pages into.
    std::vector<QPushButton*> addSourceRow(std::initializer_list<SourceButton> sources);
    QStackedWidget* stack() const { return stack_; }
    //! After the pages, so the token field comes after them in the focus chain: the error
    //! line, the token field and the stretch; from then on the section follows `picker`:
    //! refresh() on every change, and its confirmations.
    void addFooter(ModelPickerBase& picker, SettingsStore& settings, const QString& errorName);
    //! Shows the picker's state again.
    virtual void refresh() = 0;
    //! Shows the picker's error line, hidden without one.
    void showError();
    HuggingFaceTokenField* tokenField() const { return token_; }

    //! What a catalogue row shows and does. Its objectNames are `<prefix>-model-<key>`,
    //! `<prefix>-download-<key>`, `<prefix>-delete-<key>` and `<prefix>-hub-<key>`.
    struct CatalogueRow {
        QString prefix;
        QString key;
        QString name;
        QString tagline;
        QString size;
        int sizeWidth = 0;
        bool recommended = false;
        //! The check mark before the name: the model in use.
        bool selected = false;
        const ModelPickerBase::RowState* state = nullptr;
        bool selectEnabled = true;
        QString deleteHelp;
        //! The name column: at least this wide (a longer name widens it) or exactly.
        int nameWidth = 0;
        bool nameWidthFixed = false;
        //! A long tagline takes a second line instead of being cut.
        bool taglineWraps = false;
        //! Adds what the row shows after the size on its first line.
        std::function<void(QHBoxLayout* line, QWidget* select)> details;
        std::function<void()> select;
        std::function<void()> download;
        std::function<void()> remove;
        std::function<void()> hub;
    };
    QWidget* makeCatalogueRow(const CatalogueRow& row, QWidget* parent);
    //! A name column at least `least` wide and as wide as the widest of these names, each
    //! followed by the "Recommended" mark where its flag says so, needs in the row's font.
    static int nameColumnWidth(int least, const std::vector<std::pair<QString, bool>>& names);
    //! Adds one widget per item with a divider between; false when there was none.
    template <class Items, class Make>
    static bool addDividedRows(QVBoxLayout* layout, QWidget* parent, const Items& items, Make make) {
        bool first = true;
        for (const auto& item : items) {
            if (!first) addDivider(layout, parent);
            first = false;
            addRow(layout, make(item));
        }
        return !first;
    }

private:
    static void addDivider(QVBoxLayout* layout, QWidget* parent);
    static void addRow(QVBoxLayout* layout, QWidget* row);
    void showConfirmation(const std::optional<PickerConfirmation>& text, const QString& name,
                          void (ModelPickerBase::*confirm)(), void (ModelPickerBase::*dismiss)());

    ModelPickerBase* picker_ = nullptr;
    QVBoxLayout* layout_;
    QStackedWidget* stack_ = nullptr;
    QLabel* error_ = nullptr;
    HuggingFaceTokenField* token_ = nullptr;
};

}  // namespace kelvane
