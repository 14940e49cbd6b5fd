// The chip after a document's name, as every view of the documents draws it: a capsule in the
// chip's colour with its symbol and text. The list paints it into its rows; the icon and column
// views place it as a widget of its own.
#pragma once

#include "Kelvane/knowledge/ui/list/DocumentListContent.h"

#include <QWidget>

class QPainter;

namespace kelvane {

namespace StatusChips {

QFont font();
//! The capsule's width around the text and, when given, the symbol.
double width(const QString& text, const char* symbol);
void paint(QPainter* p, const QRectF& chip, const QString& text, const QColor& color, const char* symbol);
//! Orange for a duplicate, red for a missing file.
QColor color(DocumentListContent::StatusChip::Kind kind);

}  // namespace StatusChips

//! One document's status chip, named "kb-status-chip", its help as tooltip. Where its text
//! does not fit the room it is given, it shows its symbol alone; the tooltip still says all.
//! A duplicate's chip is a button that shows the original.
class StatusChipLabel final : public QWidget {
    Q_OBJECT
public:
    StatusChipLabel(DocumentListContent::StatusChip chip, QWidget* parent = nullptr);
    const DocumentListContent::StatusChip& chip() const { return chip_; }
    //! The widest the chip may be; below its whole width it drops its text.
    void setRoom(int width);
    //! The room follows `host`'s width, less `reserved` for what else shares its line.
    void followRoom(QWidget* host, int reserved);
    //! On a selected row in the accent colour: drawn in white, as the row's text.
    void setOnAccent(bool onAccent);
    bool showsText() const { return showsText_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void clicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    DocumentListContent::StatusChip chip_;
    bool showsText_ = true;
    bool onAccent_ = false;
    QWidget* host_ = nullptr;
    int reserved_ = 0;
};

}  // namespace kelvane
