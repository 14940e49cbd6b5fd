// One line of text shortened with "…" to the width the label gets, the whole text in its
// tooltip; for names that must fit a row (sidebar entries, titles).
#pragma once

#include <QLabel>
#include <QString>

namespace kelvane {

class EllipsisLabel final : public QLabel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EllipsisLabel)
public:
    explicit EllipsisLabel(const QString& text = {}, QWidget* parent = nullptr,
                           Qt::TextElideMode mode = Qt::ElideRight);
    void setFullText(const QString& text);
    //! The tooltip, followed by the whole text while it is shortened.
    void setHelp(const QString& help);
    //! Shortened at the end after the last word that fits whole, never inside a word (a
    //! message rather than a name); a single word is still cut where it does not fit.
    void setWholeWords(bool wholeWords);
    const QString& fullText() const { return full_; }
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void elide();
    QString full_;
    QString help_;
    Qt::TextElideMode mode_;
    bool wholeWords_ = false;
};

}  // namespace kelvane
