// The one-document panel's view-model (QtCore): the texts of its header, tabs and details,
// which commands it offers, and what they do. Follows the store, the manager's running sets
// and the window's stored originals; keeps nothing of the document beyond its id.
#pragma once

#include "Kelvane/knowledge/inspector/DetailRows.h"
#include "Kelvane/knowledge/inspector/PanelRules.h"
#include "Kelvane/ui/ScopedConnection.h"

#include <QObject>
#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvane {

class InfoPanelViewModel;

class DocumentPanelViewModel final : public QObject {
    Q_OBJECT
public:
    //! What the panel reaches outside the window; unset, the desktop's.
    struct Hooks {
        //! The document's kind; unset: the document list's kind label.
        std::function<std::string(const KBDocument&)> kindLabel;
        //! Opens a web address in the browser.
        std::function<void(const std::string& url)> openURL;
        //! Starts a program with its arguments (argv[0] is the program) without waiting; the
        //! failure's description, none when it started.
        std::function<std::optional<std::string>(const std::vector<std::string>& arguments)> launch;
        //! The environment's value.
        std::function<std::optional<std::string>(const std::string& name)> environment;
        //! A program found on the search path.
        std::function<std::optional<std::filesystem::path>(const std::string& name)> findProgram;
        //! Shows a file in the preview, under the document's name.
        std::function<void(const std::filesystem::path& file, const QString& name)> preview;
        //! Writes one entry to the debug log.
        std::function<void(const std::string& tag, const std::string& text)> log;
        //! Asks the user before a script runs; unset: the panel's question dialog.
        std::function<bool(const QString& question)> confirm;
    };

    DocumentPanelViewModel(InfoPanelViewModel& panel, std::string docId, Hooks hooks, QObject* parent = nullptr);
    ~DocumentPanelViewModel() override;

    InfoPanelViewModel& panel() const { return panel_; }
    const Hooks& hooks() const { return hooks_; }
    const std::string& docId() const { return docId_; }
    //! The document as the store has it now.
    std::optional<KBDocument> document() const;

    std::optional<inspector::ShareRole> role() const;
    bool fileAvailable() const;
    inspector::PanelCommands commands() const;
    bool editable() const;
    bool autoNaming() const;
    bool analyzing() const;
    //! "Analysis failed: …" while the document has no summary because its analysis failed;
    //! empty otherwise.
    QString analysisFailure() const;

    QString name() const;
    QString kindAndSize() const;
    QString tagsLabel() const;
    QString notesLabel() const;
    std::string tab() const;
    void setTab(const std::string& tab);

    std::vector<inspector::DetailRow> detailRows() const;
    inspector::IndexStatus indexStatus() const;

    // ---- Commands ----
    void open();
    void preview();
    void reveal();
    void editImage();
    void remove();
    //! Opens the document's address in the browser; only a web address opens.
    void openWebsite();
    void recrawl();
    void inspect();
    //! The question asked before a script runs.
    QString runQuestion() const;
    //! Runs the script file in a terminal (after the user agreed); changes no file mode.
    void runScript();

    //! The program and arguments that run `file` (none for an extension without interpreter).
    std::optional<std::vector<std::string>> scriptCommand(const std::filesystem::path& file) const;

    //! Work started on the worker and not yet back.
    int runningTasks() const { return *running_; }

Q_SIGNALS:
    void changed();

private:
    //! The document's file: its own, else the stored (or decrypted) copy, found on the worker;
    //! `use` runs on the GUI thread, never without a file.
    void resolveFile(std::function<void(const std::filesystem::path&)> use);

    InfoPanelViewModel& panel_;
    std::string docId_;
    Hooks hooks_;
    std::shared_ptr<int> running_ = std::make_shared<int>(0);
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::vector<ScopedConnection> watches_;
};

}  // namespace kelvane
