// Wrapped text on at most a given number of lines; text that needs more ends the last line
// with "…" and stands whole in the tooltip. A word longer than a line breaks anywhere. The
// label asks for the height of the lines it shows, never for room it leaves empty.
#pragma once

#include <QLabel>
#include <QString>

namespace kelvane {

class LineLimitLabel final : public QLabel {
    Q_DISABLE_COPY_MOVE(LineLimitLabel)
public:
    explicit LineLimitLabel(const QString& text, int maxLines, QWidget* parent = nullptr);
    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }
    //! The text as shown at `width`: the whole text, or its first lines ending in "…".
    QString shownAt(int width) const;
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    //! The lines of the shown text at `width`, each as its own string.
    QStringList linesAt(int width) const;
    void follow();
    QString full_;
    int maxLines_;
};

}  // namespace kelvane
