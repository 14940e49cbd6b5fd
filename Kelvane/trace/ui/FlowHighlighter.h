// The drawer's highlight in one trace window: elements register under their key, and each
// gets an overlay behind it that tints 6 px beyond its edges in the accent colour while the
// window's highlight state names the key, fading in and out, without moving the layout and
// without taking a click.
#pragma once

#include "Kelvane/trace/FlowHighlightState.h"

#include <QPointer>
#include <QWidget>

#include <map>
#include <string>

class QVariantAnimation;

namespace kelvane {

class FlowHighlightOverlay final : public QWidget {
    Q_OBJECT
public:
    static constexpr int outset = 6;
    static constexpr int radius = 8;
    static constexpr double fullOpacity = 0.18;
    static constexpr int fadeMs = 350;

    FlowHighlightOverlay(QWidget* element, std::string key);
    const std::string& key() const { return key_; }
    QWidget* element() const { return element_; }
    //! Where the fade is heading.
    bool highlighted() const { return highlighted_; }
    void setHighlighted(bool on);
    double opacity() const { return opacity_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();
    QPointer<QWidget> element_;
    std::string key_;
    bool highlighted_ = false;
    double opacity_ = 0;
    QVariantAnimation* fade_ = nullptr;
};

class FlowHighlighter final : public QObject {
    Q_OBJECT
public:
    explicit FlowHighlighter(FlowHighlightState& state, QObject* parent = nullptr);
    ~FlowHighlighter() override;
    Q_DISABLE_COPY_MOVE(FlowHighlighter)

    //! Marks `element` as the place of `key`; a later element of the same key replaces it.
    void mark(QWidget* element, const std::string& key);
    //! The element of the key while it exists.
    QWidget* element(const std::string& key) const;
    FlowHighlightOverlay* overlay(const std::string& key) const;
    //! Forgets every element (their tab is going away).
    void clear() { overlays_.clear(); }

private:
    void refresh();
    FlowHighlightState& state_;
    std::map<std::string, QPointer<FlowHighlightOverlay>> overlays_;
    std::uint64_t currentConnection_ = 0;
    std::uint64_t pinnedConnection_ = 0;
};

}  // namespace kelvane
