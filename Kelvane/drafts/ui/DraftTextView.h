// The draft's Markdown as editable plain text, styled while the user types: headings, their
// markers, strong and plain emphasis and inline code as character formats (a highlighter, so
// nothing of it reaches the text or the undo history), paragraph and list spacing as block
// formats folded into the user's own edit. It takes no drops: files reach the editor's
// handler. Every edit, selection change and quick command goes back through the callbacks.
#pragma once

#include "Kelvane/drafts/ui/DocumentDraftViewModel.h"

#include <QTextEdit>

#include <functional>

class QMenu;
class QSyntaxHighlighter;

namespace kelvane {

class DraftTextView final : public QTextEdit {
    Q_OBJECT
public:
    static constexpr int horizontalInset = 22;
    static constexpr int verticalInset = 20;

    struct Callbacks {
        //! The binding: receives the whole text after an edit.
        std::function<void(const QString& text)> write;
        //! The selection: text, UTF-16 range and the glyphs' box in viewport coordinates; an
        //! empty text and an empty box for a caret.
        std::function<void(const QString& text, int location, int length, const QRectF& rahmen)> onSelect;
        std::function<void()> onEdit;
        std::function<void(DocumentDraftViewModel::Schnellbefehl befehl)> onQuick;
    };

    explicit DraftTextView(Callbacks callbacks, QWidget* parent = nullptr);
    ~DraftTextView() override;
    Q_DISABLE_COPY_MOVE(DraftTextView)

    //! The bound text: shown when it differs from the shown one (compared canonically), the
    //! caret at the old location or the new end; an equal text changes nothing.
    void setze(const QString& text);
    //! The context menu at `pos`: the quick commands, a separator, the standard items.
    QMenu* contextMenu(const QPoint& pos);
    //! The box of a character range, in viewport coordinates.
    QRectF rahmen(int location, int length) const;

    static QFont baseFont();

Q_SIGNALS:
    //! The styling ran over the whole text.
    void restyled();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    void bearbeitet();
    void onSelectionChanged();
    //! Character formats again and the block formats, inside the current edit when `joinEdit`.
    void restyle(bool joinEdit);
    void applyMargins();

    Callbacks callbacks_;
    QSyntaxHighlighter* highlighter_ = nullptr;
    //! The text as last written or shown, so format changes count as no edit.
    QString shown_;
    bool settingText_ = false;
    //! Where the last typed run ended and the document's revision after it: typing on from
    //! there stays one undo step.
    int typingEnd_ = -1;
    int typingRevision_ = -1;
    int reportedAnchor_ = -1;
    int reportedPosition_ = -1;
};

}  // namespace kelvane
