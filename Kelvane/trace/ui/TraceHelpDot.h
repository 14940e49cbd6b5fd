// The question-mark button beside a value's label while inline explanations are off: a
// click opens its text in a popover under the button, another click or one outside closes
// it. Each button starts closed.
#pragma once

#include <QFrame>
#include <QPointer>
#include <QToolButton>

namespace kelvane {

class TraceHelpDot final : public QToolButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TraceHelpDot)

public:
    static constexpr int textWidth = 340;
    static constexpr int padding = 12;

    explicit TraceHelpDot(QString text, QWidget* parent = nullptr);
    ~TraceHelpDot() override;

    const QString& text() const { return text_; }
    bool shown() const;
    void setShown(bool shown);
    //! The popover while it is open.
    QFrame* popover() const { return popover_; }

Q_SIGNALS:
    void shownChanged(bool shown);

private:
    void open();
    QString text_;
    QPointer<QFrame> popover_;
};

}  // namespace kelvane
