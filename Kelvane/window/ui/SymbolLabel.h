// A symbol beside a wrapping text, both in one colour: the title, lock-out and error lines
// of the vault sheets; and the height that fixed-width sheets with wrapping texts take.
#pragma once

#include "Kelvane/ui/Style.h"

#include <QWidget>

#include <string>

class QLabel;

namespace kelvane {

class SymbolLabel final : public QWidget {
    Q_OBJECT
public:
    SymbolLabel(std::string symbol, SemanticColor colour, int pixelSize, bool bold, QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(SymbolLabel)

    void setText(const QString& text);
    QString text() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void paint();

    std::string symbol_;
    SemanticColor colour_;
    int pixelSize_;
    QLabel* icon_;
    QLabel* text_;
};

//! Makes a sheet of fixed width exactly as tall as its layout needs at that width, so
//! wrapping texts add lines instead of being cut (call again after content changes).
void fitHeightToWidth(QWidget* sheet);

}  // namespace kelvane
