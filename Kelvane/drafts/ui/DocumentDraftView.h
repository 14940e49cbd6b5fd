// The draft editor: header bar, divider, model bar and the work area with the settings
// column, the document page and the history page, plus the export and filing questions. It
// shows its view-model's state and hands every action to it. In a window of its own it is at
// least 1020 × 560; embedded in the main window's detail it has no minimum. It loads the
// draft when first shown and saves at once whenever it is hidden.
#pragma once

#include "Kelvane/drafts/ui/DocumentDraftViewModel.h"
#include "Kelvane/ui/QtClipboard.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QFrame;
class QHBoxLayout;
class QLabel;
class QMimeData;
class QLineEdit;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QSplitter;
class QToolButton;
class QVBoxLayout;

namespace kelvane {

class DraftDocumentPage;
class DraftHistoryPage;
class DraftSettingsColumn;
class DraftStore;
class SettingsStore;

class DocumentDraftView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumWindowWidth = 1020;
    static constexpr int pageLeastWidth = 320;
    static constexpr int historyLeastWidth = 260;
    //! The page's width for about sixty characters a line, given before the panes beside it
    //! keep more than their least widths.
    static constexpr int pageRoomyWidth = 460;
    static constexpr int minimumWindowHeight = 560;

    //! What every editor is built with; the program fills it once at start.
    struct Environment {
        DraftStore* drafts = nullptr;
        SettingsStore* settings = nullptr;
        DocumentDraftViewModel::Services services;
    };

    //! An editor of one draft. Without `services.clipboard` it copies to the desktop's clipboard.
    DocumentDraftView(const Environment& environment, DocumentDraftTarget target, bool eingebettet,
                      QWidget* parent = nullptr);
    //! An embedded editor whose draft is named later by its "projectId" and "draftId" properties
    //! (the detail area sets them right after making it).
    DocumentDraftView(const Environment& environment, QWidget* parent);
    ~DocumentDraftView() override;
    Q_DISABLE_COPY_MOVE(DocumentDraftView)

    //! None until the draft is known.
    DocumentDraftViewModel* model() const { return model_.get(); }

    //! The "document-draft" window content and the detail area's "document-draft" view.
    static void registerViews(Environment environment);

    //! The question area the input area shows while questions are open.
    QWidget* frageBereich() const { return frageBereich_; }
    DraftDocumentPage* dokumentseite() const { return page_; }
    DraftHistoryPage* verlaufseite() const { return history_; }
    DraftSettingsColumn* einstellungsspalte() const { return settingsPane_; }

    //! The drop handler of the whole work area: the first local file becomes the attachment;
    //! false when the drop holds none.
    bool nimmAn(const QMimeData& data);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void start(DocumentDraftTarget target, bool eingebettet);
    void build();
    QWidget* buildHeader();
    QWidget* buildModelBars();
    QWidget* buildQuestionArea();
    void follow();
    void followQuestions();
    void followDialogs();
    //! Which of the settings column and the conversation stand beside the page.
    void fitPanes();
    void givePageRoom();
    //! The settings column and the conversation are both asked for but do not both fit.
    bool squeezed() const;
    void toggleSettings();

    Environment environment_;
    QtClipboard clipboard_;
    std::unique_ptr<DocumentDraftViewModel> model_;
    bool shownOnce_ = false;

    QVBoxLayout* root_ = nullptr;
    QToolButton* toggle_ = nullptr;
    QLineEdit* title_ = nullptr;
    QLabel* notice_ = nullptr;
    //! What the store refused to save and why; hidden while everything is saved.
    QLabel* unsaved_ = nullptr;
    QPushButton* check_ = nullptr;
    QProgressBar* checking_ = nullptr;
    QToolButton* export_ = nullptr;
    QWidget* blocked_ = nullptr;
    QLabel* blockedText_ = nullptr;
    QWidget* warning_ = nullptr;
    QLabel* warningText_ = nullptr;
    QSplitter* work_ = nullptr;
    QLabel* missing_ = nullptr;
    DraftSettingsColumn* settingsPane_ = nullptr;
    DraftDocumentPage* page_ = nullptr;
    QFrame* dropFrame_ = nullptr;
    DraftHistoryPage* history_ = nullptr;
    bool historyShown_ = false;
    //! Where the settings column and the conversation do not both fit beside the page, one
    //! gives way: the one asked for last stays.
    bool settingsBeforeConversation_ = false;
    QWidget* frageBereich_ = nullptr;
    QLabel* frageText_ = nullptr;
    QLabel* questionCounter_ = nullptr;
    QWidget* answersRow_ = nullptr;
    QHBoxLayout* answers_ = nullptr;
    std::vector<std::string> shownAnswers_;
    QLineEdit* antwort_ = nullptr;
    //! Whether the answer box took the focus of the model's current request for it.
    bool answerFocusTaken_ = false;
    QPointer<QMessageBox> exportFrage_;
    QPointer<QMessageBox> filingQuestion_;
    QPointer<QMessageBox> nachzugQuestion_;
    std::string nachzugId_;
};

}  // namespace kelvane
