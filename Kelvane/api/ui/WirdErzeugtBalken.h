// The "being written" bar in the answer cell of a running request: a faint capsule track with
// a highlight sweeping across it from left to right every 1.3 s. While the desktop's
// animations are off, the track stays alone.
#pragma once

#include <QWidget>

class QVariantAnimation;

namespace kelvane {

class WirdErzeugtBalken final : public QWidget {
    Q_OBJECT
public:
    explicit WirdErzeugtBalken(QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(WirdErzeugtBalken)

    //! Whether the desktop animates (on unless told otherwise; tests and the desktop's
    //! setting switch it for bars made afterwards).
    static bool animationsEnabled();
    static void setAnimationsEnabled(bool on);

    //! The highlight's left edge now, in pixels (minus its width before the sweep starts).
    qreal highlightOffset() const;
    int highlightWidth() const;
    bool sweeps() const { return animation_ != nullptr; }

    QSize sizeHint() const override { return {120, 16}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVariantAnimation* animation_ = nullptr;
    qreal progress_ = 0;
};

}  // namespace kelvane
