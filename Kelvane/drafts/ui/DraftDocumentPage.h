// The draft editor's middle column: the view bar (Markdown or preview, the word count), the
// sheet with the Markdown text or the preview, and the input card. The passage menu is an
// overlay inside the page, not a popup that grabs the mouse, so dragging a selection or
// extending it from the keyboard goes on undisturbed; a click elsewhere or Escape closes it.
// It shows the passage, takes an instruction for it and offers the quick commands.
#pragma once

#include "Kelvane/drafts/ui/DocumentDraftViewModel.h"

#include <QFrame>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace kelvane {

class DraftInputArea;
class DraftPreviewView;
class DraftTextView;

class DraftDocumentPage final : public QWidget {
    Q_OBJECT
public:
    static constexpr int sheetMaximumWidth = 1000;

    //! `frageBereich` (may be none) heads the input area.
    DraftDocumentPage(DocumentDraftViewModel& model, QWidget* frageBereich, QWidget* parent = nullptr);
    ~DraftDocumentPage() override;
    Q_DISABLE_COPY_MOVE(DraftDocumentPage)

    void follow();

    DraftTextView* textView() const { return text_; }
    DraftPreviewView* preview() const { return preview_; }
    DraftInputArea* inputArea() const { return input_; }
    QWidget* passageMenu() const { return menu_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildViewBar();
    QWidget* buildSheetArea();
    void placePlaceholder();
    void placeMenu();
    void buildMenu();
    void followMenu();
    void fitPrompt();

    DocumentDraftViewModel& model_;
    QToolButton* markdown_ = nullptr;
    QToolButton* vorschau_ = nullptr;
    QLabel* woerter_ = nullptr;
    DraftTextView* text_ = nullptr;
    DraftPreviewView* preview_ = nullptr;
    QWidget* platzhalter_ = nullptr;
    DraftInputArea* input_ = nullptr;
    QFrame* menu_ = nullptr;
    QLabel* menuAuswahl_ = nullptr;
    QPlainTextEdit* menuAuftrag_ = nullptr;
    QPushButton* menuAnwenden_ = nullptr;
    bool filtering_ = false;
};

}  // namespace kelvane
