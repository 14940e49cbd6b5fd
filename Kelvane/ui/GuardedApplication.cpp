/*
 * Wraps Qt's event delivery so that a std::exception from a handler becomes a log line and a later
 * alert. notify catches it, escaped logs it and queues a timer, and showAlert runs when the event
 * loop reaches that timer. `alert_` goes null by itself when the box is deleted, which lets the
 * next failure show a new one.
 */
#include "Kelvane/ui/GuardedApplication.h"

#include "KelvaneCore/services/CoreServices.h"
#include "KelvaneCore/services/Error.h"
#include "platform/errors/Error.h"

#include <QEvent>
#include <QMessageBox>
#include <QMetaEnum>
#include <QTimer>
#include <QWidget>

#include <string>

namespace kelvane {

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

GuardedApplication::~GuardedApplication() = default;

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        escaped(receiver, event, error);
        return false;
    }
}

QString GuardedApplication::sentenceFor(const std::exception& error) {
    // Casting pointers gives null on a mismatch, where casting the reference would throw
    // std::bad_cast.
    if (dynamic_cast<const Error*>(&error) || dynamic_cast<const platform::Error*>(&error))
        return QString::fromUtf8(error.what());
    return QString::fromUtf8(unexpectedText);
}

void GuardedApplication::escaped(QObject* receiver, QEvent* event, const std::exception& error) noexcept {
    // The function is noexcept, so an exception from building the text or logging would end the
    // program; the catch-all below drops it.
    try {
        std::string who = receiver ? receiver->metaObject()->className() : "nothing";
        if (receiver && !receiver->objectName().isEmpty()) who += " \"" + receiver->objectName().toStdString() + "\"";
        // valueToKey gives null for a number without an enumerator, such as a custom event 1001;
        // the number itself is logged then.
        const char* type = event ? QMetaEnum::fromType<QEvent::Type>().valueToKey(event->type()) : nullptr;
        const std::string what = type ? type : (event ? std::to_string(static_cast<int>(event->type())) : "none");
        CoreLog::write("event loop",
                       "a handler of " + who + " (event " + what + ") ended with an exception: " + error.what());
        const QString sentence = sentenceFor(error);
        // Not inside the event: a box's own loop would run while the failed handler's
        // widget is still half way through it.
        QTimer::singleShot(0, this, [this, sentence] { showAlert(sentence); });
    } catch (...) {
    }
}

void GuardedApplication::showAlert(const QString& sentence) {
    // Several failures may queue their timers before the first box is up; the later ones end here.
    if (alert_) return;
    auto* box =
        new QMessageBox(QMessageBox::Warning, applicationDisplayName(), sentence, QMessageBox::Ok, activeWindow());
    box->setObjectName(QString::fromUtf8(alertName));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    alert_ = box;
    box->show();
}

}  // namespace kelvane
