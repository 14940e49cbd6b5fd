// The answer-trace window ("answer-trace" scene): the loading, failed or loaded main column
// with the header (question, export, summary, note, tab picker, explanations switch) and the
// selected tab, and the toolbar's drawer toggle.
#pragma once

#include "Kelvane/targets/WindowTarget.h"
#include "Kelvane/trace/AnswerTraceHints.h"
#include "Kelvane/trace/TraceValues.h"
#include "Kelvane/trace/ui/AnswerTraceViewModel.h"
#include "KelvaneCore/answers/AnswerTrace.h"

#include <QMainWindow>
#include <QPointer>
#include <QUrl>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QAction;
class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTabBar;
class QToolButton;
class QVBoxLayout;

namespace kelvane {

class RerunSheet;

namespace platform {
class Clipboard;
}

class FlowHighlighter;
class SceneRegistry;
class SettingsWindowState;
class TraceFlowDrawer;

class AnswerTraceView final : public QMainWindow {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AnswerTraceView)

public:
    static constexpr int mainMinimumWidth = 820;
    static constexpr int mainMinimumHeight = 560;

    struct Services {
        AnswerTraceViewModel::Services model;
        //! Opens a store's settings on a tab ("expert", "settings").
        std::function<void(const std::string& projectId, const std::string& tab)> openProjectTab;
        //! Opens the application's Settings window as it is.
        std::function<void()> openSettings;
        //! Opens the "chunk-inspector" window of a document.
        std::function<void(const std::string& docId)> openChunkInspector;
        //! Where "Copy JSON" puts the trace.
        std::shared_ptr<platform::Clipboard> clipboard;
        //! Opens a web link in the browser.
        std::function<void(const std::string& url)> openInBrowser;
        //! The settings window's state, whose own explanation drawer the drawer's settings
        //! link opens.
        SettingsWindowState* settingsWindow = nullptr;
        //! The readable PDF of a document, when it is one; no decrypted copy is made. Blocks.
        std::function<std::optional<std::filesystem::path>(const std::string& docId)> pdfFile;
        //! Opens the "chunk-inspector" window of a cited document, naming the page the
        //! citation opens on its section; without it a citation opens the document's window.
        std::function<void(const SectionsTarget& cited)> openCitedSections;
    };

    AnswerTraceView(Services services, AnswerTraceTarget target, QWidget* parent = nullptr);
    ~AnswerTraceView() override;

    //! The scene's content: a window per target; without one the scene's placeholder.
    static void registerScene(SceneRegistry& scenes, Services services);

    AnswerTraceViewModel& model() { return *model_; }

    //! The button title of a hint's action.
    static QString actionTitle(AnswerTraceHints::Action action);
    //! Opens what the action names; the store's pages need the trace's store id.
    void perform(AnswerTraceHints::Action action);

    //! A labelled value; with help, its "?" button (explanations off) or the text under it.
    QWidget* row(const QString& label, const QString& value, const std::optional<QString>& help, QWidget* parent);
    QWidget* row(const TraceValueRow& value, QWidget* parent);
    //! A key figure on a capsule.
    static QWidget* pill(const QString& label, const QString& value, QWidget* parent);
    static QWidget* explanation(const QString& title, const QString& text, QWidget* parent);
    //! What each of the five stages does.
    static QWidget* explanationsBlock(QWidget* parent);

    //! The elements the drawer can point at, by key.
    FlowHighlighter& highlighter() { return *highlighter_; }
    //! The explanation drawer while it is shown.
    TraceFlowDrawer* drawer() const { return drawer_; }
    //! A "kv-trace://" link selects its target's tab and flashes the target; a web link goes
    //! to the browser, anything else nowhere. True for a trace link.
    bool handleTraceLink(const QUrl& url);

private:
    void buildHeader(QWidget* parent, QVBoxLayout* layout);
    void loadChanged();
    void showState();
    void refreshHeader();
    //! Opens the re-run sheet once; a window without the trace's store never opens one.
    void openRerun();
    void refreshTabs();
    void showTab();
    QWidget* buildHintsTab();
    QWidget* buildRequestTab();
    QWidget* buildDocumentsTab();
    QWidget* buildPromptTab();
    QWidget* buildModelTab();
    QWidget* buildResultTab();
    QWidget* contextSection(QWidget* parent, int window);
    QWidget* promptParts(QWidget* parent);
    QWidget* historyRows(QWidget* parent);
    QWidget* excerptRows(QWidget* parent);
    void dropPages();
    void copyJSON();
    void exportTrace(bool markdown);
    void scrollTo(const QString& key);
    void refreshDrawer();
    //! The Sections window of a source in the prompt, on the page its citation opens.
    void openCitation(const AnswerTrace::Citation& citation);
    //! Finds on the worker the page a PDF citation opens, as the chat's chip names it, and
    //! hands it to `done` on the main thread (the section's page where the file says nothing);
    //! false, and nothing called, when the document is no readable PDF.
    bool findCitedPage(const AnswerTrace::Citation& citation, std::function<void(std::optional<int>)> done);

    Services services_;
    std::unique_ptr<AnswerTraceViewModel> model_;
    std::unique_ptr<FlowHighlighter> highlighter_;
    QAction* flowToggle_ = nullptr;
    QStackedWidget* mainStack_ = nullptr;
    QWidget* drawerDivider_ = nullptr;
    TraceFlowDrawer* drawer_ = nullptr;
    QWidget* loadingPage_ = nullptr;
    QWidget* failedPage_ = nullptr;
    QWidget* loadedPage_ = nullptr;
    QLabel* question_ = nullptr;
    QPushButton* rerun_ = nullptr;
    QToolButton* export_ = nullptr;
    QLabel* summary_ = nullptr;
    QLabel* note_ = nullptr;
    QTabBar* tabs_ = nullptr;
    QCheckBox* explanations_ = nullptr;
    QStackedWidget* content_ = nullptr;
    QPointer<QWidget> shownContent_;
    QPointer<RerunSheet> rerunSheet_;
    bool updatingTabs_ = false;
};

}  // namespace kelvane
