#include "Kelvane/ui/PlainTexts.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMessageBox>

namespace kelvane {
namespace {

class PlainTextFilter final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A label is polished once, before it is first shown; it keeps its format through
        // later texts, so a name set afterwards is plain too.
        if (event->type() == QEvent::Polish)
            if (auto* label = qobject_cast<QLabel*>(watched); label && label->textFormat() == Qt::AutoText)
                label->setTextFormat(Qt::PlainText);
        // Shown is before the first paint; the labels made after a change of text come with
        // the next showing.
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

void installPlainTexts(QApplication& app) {
    app.installEventFilter(new PlainTextFilter(&app));
}

}  // namespace kelvane
