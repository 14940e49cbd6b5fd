// A small question-mark button beside a heading; a click shows its help text in a popup
// above it (300 wide, as tall as the text needs), another click or one outside closes it.
// The text is the caller's, already translated, shown as it is.
#pragma once

#include <QFrame>
#include <QPointer>
#include <QToolButton>

#include <optional>

class QLabel;

namespace kelvane {

//! The popover of a help button: `text` wrapped at `textWidth` inside `padding`, deleted when it
//! closes. The caller places and shows it.
QFrame* helpPopover(QWidget* owner, const QString& text, int textWidth, int padding, const QString& frameName,
                    const QString& textName);

class HilfeKnopf final : public QToolButton {
    Q_OBJECT
public:
    static constexpr int textWidth = 300;
    static constexpr int padding = 14;

    //! `kennung` is the accessibility identifier; none gives "hilfe".
    HilfeKnopf(QString text, std::optional<QString> kennung = std::nullopt, QWidget* parent = nullptr);
    ~HilfeKnopf() override;
    Q_DISABLE_COPY_MOVE(HilfeKnopf)

    bool offen() const;
    //! The popup while it is open.
    QFrame* popup() const { return popup_; }
    const QString& text() const { return text_; }

Q_SIGNALS:
    void offenChanged(bool offen);

private:
    void toggle();
    void open();
    QString text_;
    QPointer<QFrame> popup_;
};

}  // namespace kelvane
