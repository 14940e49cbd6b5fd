// A capsule token: one short text, verbatim, on one line in the caption font, on `tint` at
// 15 %; with a remove action, a plain "xmark" button after it in the secondary colour.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QToolButton;

namespace kelvane {

class Pill final : public QWidget {
    Q_OBJECT
public:
    static constexpr int captionSize = 11;
    static constexpr int removeSymbolSize = 8;
    static constexpr int gap = 4;
    static constexpr int paddingX = 8;
    static constexpr int paddingY = 3;
    static constexpr double tintOpacity = 0.15;

    //! Without `onRemove` the pill is read-only and has no button.
    Pill(QString text, QColor tint, std::function<void()> onRemove = {}, QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(Pill)

    const QString& text() const { return text_; }
    const QColor& tint() const { return tint_; }
    //! The remove button, when there is one.
    QToolButton* removeButton() const { return remove_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QColor tint_;
    std::function<void()> onRemove_;
    QLabel* label_ = nullptr;
    QToolButton* remove_ = nullptr;
};

}  // namespace kelvane
