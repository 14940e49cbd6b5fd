// The slim bar above the chat input: one coloured segment per planned share of the model's
// context window and the planned tokens against the window; a click opens the breakdown
// with the rule by which the history is chosen. The static helpers speak of the context
// window in the same words and colours wherever it is shown.
#pragma once

#include "Kelvane/chat/ContextEstimator.h"

#include <QColor>
#include <QLocale>
#include <QString>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QFrame;
class QLabel;

namespace kelvane {

class ContextBarView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ContextBarView)

public:
    static constexpr double warningRatio = 0.9;
    static constexpr int stripHeight = 8;
    static constexpr int barHeight = 16;
    static constexpr int detailsWidth = 360;

    //! With the locale's grouping ("131,072" in English).
    static QString format(int value, const QLocale& locale = QLocale());
    static QString sourceLabel(const std::string& source);
    static QColor color(const std::string& part);
    static QString label(const std::string& part);
    //! "≈ 1,234 of 8,192 tokens".
    static QString text(const ContextEstimate& estimate, const QLocale& locale = QLocale());
    static bool warns(const ContextEstimate& estimate) { return estimate.ratio() > warningRatio; }
    //! Each part's segment width in a strip of `stripWidth`: at least 1, against at least one token.
    static std::vector<int> segmentWidths(const ContextEstimate& estimate, int stripWidth);
    static QString windowLine(const ContextEstimate& estimate, const QLocale& locale = QLocale());
    static QString historyLine(const ContextEstimate& estimate, const QLocale& locale = QLocale());

    //! The breakdown of an estimate as a widget of its own (the popup's content).
    static QFrame* makeDetails(const ContextEstimate& estimate, QWidget* parent, Qt::WindowFlags flags = {});

    explicit ContextBarView(QWidget* parent = nullptr);
    ~ContextBarView() override;

    void setEstimate(const std::optional<ContextEstimate>& estimate);
    const std::optional<ContextEstimate>& estimate() const { return estimate_; }
    bool showsDetails() const;
    void setShowDetails(bool show);
    //! The open details (tests, screens); none while closed.
    QFrame* details() const { return details_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    class Strip;
    void rebuildDetails();

    std::optional<ContextEstimate> estimate_;
    Strip* strip_ = nullptr;
    QLabel* text_ = nullptr;
    QFrame* details_ = nullptr;
};

}  // namespace kelvane
