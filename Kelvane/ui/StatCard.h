// One figure of an overview as a tile: the symbol in the accent colour, the figure large on one
// line (shrinking to 60 % before it is cut) and its caption below, in the filled box.
#pragma once

#include "Kelvane/ui/FilledBox.h"

#include <QString>

#include <string>

class QLabel;

namespace kelvane {

class StatCard final : public FilledBox {
    Q_OBJECT
public:
    static constexpr int symbolSize = 15;
    static constexpr int valueSize = 22;
    static constexpr double minimumScale = 0.6;
    static constexpr int captionSize = 11;

    StatCard(const QString& value, const QString& label, std::string systemImage, QWidget* parent = nullptr);

    QString value() const { return value_; }
    QString label() const;
    const std::string& systemImage() const { return systemImage_; }
    //! What the figure shows at the current width, and at which pixel size.
    QString shownValue() const;
    double shownValueSize() const;

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void paintColours();
    void fitValue();

    QString value_;
    std::string systemImage_;
    QLabel* symbol_;
    QLabel* valueLabel_;
    QLabel* caption_;
};

}  // namespace kelvane
