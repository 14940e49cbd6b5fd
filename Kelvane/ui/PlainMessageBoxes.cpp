#include "Kelvane/ui/PlainMessageBoxes.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMessageBox>

namespace kelvane {
namespace {

class PlainMessageBoxFilter final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Shown is before the first paint; the labels made after a change of text come with
        // the next showing, and a label keeps its format through later texts.
        if (event->type() == QEvent::Show)
            if (auto* box = qobject_cast<QMessageBox*>(watched)) showPlainText(*box);
        return false;
    }
};

}  // namespace

void showPlainText(QMessageBox& box) {
    // The labels rather than the box's own format: that would also turn off their wrapping.
    for (auto* label : box.findChildren<QLabel*>())
        if (label->textFormat() != Qt::PlainText) label->setTextFormat(Qt::PlainText);
}

void installPlainMessageBoxes(QApplication& app) {
    app.installEventFilter(new PlainMessageBoxFilter(&app));
}

}  // namespace kelvane
