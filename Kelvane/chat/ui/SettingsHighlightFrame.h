// A section that a settings link can point to: while the shared state highlights its target
// it is tinted in the accent colour, 6 px beyond its content with radius 8, fading over
// 0.35 s. The drawer (and later the settings pages) scroll to it by its target.
#pragma once

#include "Kelvane/settingsstate/SettingsHighlight.h"
#include "Kelvane/ui/ScopedConnection.h"

#include <QVariantAnimation>
#include <QWidget>

namespace kelvane {

class SettingsWindowState;

class SettingsHighlightFrame final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsHighlightFrame)

public:
    static constexpr int outset = 6;
    static constexpr int radius = 8;
    static constexpr int fadeMilliseconds = 350;
    static constexpr double tintOpacity = 0.18;

    //! Takes `content` as its child.
    SettingsHighlightFrame(SettingsHighlight target, SettingsWindowState& state, QWidget* content,
                           QWidget* parent = nullptr);

    //! Gives `row`, a row of the same form that no frame holds, the frame's outset around its
    //! content, so that it stands in line with the framed rows.
    static void inLine(QWidget& row);

    SettingsHighlight target() const { return target_; }
    bool highlighted() const { return highlighted_; }
    QWidget* content() const { return content_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshHighlight();

    SettingsHighlight target_;
    SettingsWindowState& state_;
    QWidget* content_;
    bool highlighted_ = false;
    double tint_ = 0;
    QVariantAnimation fade_;
    ScopedConnection highlightChanged_;
};

}  // namespace kelvane
