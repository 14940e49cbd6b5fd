// Pieces of the chunk inspector window: a one-line label elided at a chosen side, a text
// piece in the section font that grows with its content, and colours the cards share.
#pragma once

#include <QColor>
#include <QLabel>
#include <QTextEdit>

#include <cstddef>

namespace kelvane {

namespace ChunkInspectorLook {
//! The shared-text mark: the accent at 22 %.
QColor markColor();
QColor withAlpha(QColor color, double alpha);
//! The darker background behind the cards.
QColor underPageColor(const QPalette& palette);
}  // namespace ChunkInspectorLook

//! One line; the whole text stays in `fullText`, the tooltip is left to the caller.
class ElidedLabel final : public QLabel {
    Q_OBJECT
public:
    ElidedLabel(Qt::TextElideMode mode, QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(ElidedLabel)
    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();
    Qt::TextElideMode mode_;
    QString full_;
};

//! Selectable monospace text of 12 px with 2 px between lines, as high as its content; the
//! first and last characters can carry the shared-text mark.
class SectionTextView final : public QTextEdit {
    Q_OBJECT
public:
    //! `markedHead`/`markedTail`: UTF-16 lengths of the marked start and end.
    SectionTextView(const QString& text, int markedHead, int markedTail, QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(SectionTextView)
    //! The marked ranges, as [start, end) UTF-16 offsets (tests read them).
    const std::vector<std::pair<int, int>>& marks() const { return marks_; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::vector<std::pair<int, int>> marks_;
};

}  // namespace kelvane
