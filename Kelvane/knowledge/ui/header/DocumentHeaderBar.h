// The documents header bar of a store window ("header-bar"): the title group with the add
// menu, the file-manager button, the new chat and the clean-up buttons; the progress group;
// the searching indicator, the search box with its syntax popover, and the info-panel toggle.
// Rebuilt whenever what it reads changes; the progress text and bar follow the progress model
// on their own, so a progress tick redraws only them. One row where it fits; where it does not,
// the groups wrap onto further rows instead of squeezing their labels.
#pragma once

#include "Kelvane/knowledge/ui/header/DocumentHeaderModel.h"
#include "Kelvane/knowledge/ui/header/SearchSyntaxPopover.h"
#include "Kelvane/ui/ScopedConnection.h"
#include "Kelvane/ui/SteadyLabel.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QHBoxLayout;
class QLayout;
class QLineEdit;
class QMenu;
class QToolButton;

namespace kelvane {

class DocumentListModel;
class KBFortschritt;

//! A text that follows the progress model by itself. The texts of one run of work share
//! `widest`, so the buttons after them keep their places as the figures change.
class ProgressText final : public SteadyLabel {
    Q_OBJECT
public:
    ProgressText(KBFortschritt& progress, std::function<QString()> text, QWidget* parent = nullptr,
                 std::shared_ptr<int> widest = nullptr);
    void follow();
    //! Leaves the progress model alone (the bar was rebuilt without it).
    void stop() { watches_.clear(); }

private:
    std::function<QString()> text_;
    std::vector<ScopedConnection> watches_;
};

//! A bar that follows the progress model by itself; a value of none is indeterminate.
class ProgressBar final : public QProgressBar {
    Q_OBJECT
public:
    ProgressBar(KBFortschritt& progress, std::function<std::optional<double>()> value, QWidget* parent = nullptr);
    void follow();
    void stop() { watches_.clear(); }

private:
    std::function<std::optional<double>()> value_;
    std::vector<ScopedConnection> watches_;
};

class DocumentHeaderBar final : public QWidget {
    Q_OBJECT
public:
    static constexpr int progressBarWidth = 90;
    static constexpr int progressHelpWidth = 420;

    DocumentHeaderBar(DocumentListModel& list, QWidget* parent = nullptr, Executor* worker = nullptr);
    //! With a list view-model of its own (the "header-bar" piece).
    DocumentHeaderBar(std::unique_ptr<DocumentListModel> list, QWidget* parent = nullptr);
    ~DocumentHeaderBar() override;
    //! Registers the "header-bar" piece of the store window.
    static void registerPart();

    DocumentHeaderModel& model() { return model_; }
    //! Rebuilds the bar from what it reads now.
    void rebuild();
    //! The add menu's entries, filled as it opens.
    void fillAddMenu(QMenu* menu);
    //! "Import Files …": the file dialog, then the import.
    void importFiles();
    //! "Import Folder …": the folder dialog, then the import a drop of that folder starts.
    void importFolder();

    QLineEdit* searchField() const { return search_; }
    SearchSyntaxPopover* syntaxPopover() const { return syntax_; }
    QWidget* progressHelp() const { return progressHelp_; }

private:
    void queueRebuild();
    void followSearch();
    void followPopups();
    QWidget* makeSearchBox();

    std::unique_ptr<DocumentListModel> ownList_;
    DocumentHeaderModel model_;
    //! A row of its own for one group of the bar, built anew with the bar.
    QHBoxLayout* group(const char* name);

    QLayout* flow_;
    QWidget* searchGroup_ = nullptr;
    QLineEdit* search_ = nullptr;
    QToolButton* saveSearch_ = nullptr;
    QToolButton* clearSearch_ = nullptr;
    QToolButton* syntaxButton_ = nullptr;
    QToolButton* progressHelpButton_ = nullptr;
    //! The widest the progress text has been in the work under way; none while there is none.
    std::shared_ptr<int> widestProgressText_;
    QWidget* busy_ = nullptr;
    QPointer<SearchSyntaxPopover> syntax_;
    QPointer<QWidget> progressHelp_;
    std::vector<QWidget*> built_;
    std::vector<ScopedConnection> watches_;
    bool queued_ = false;
    //! A rebuild waits for the bar's open menu to close.
    bool afterMenu_ = false;
};

}  // namespace kelvane
