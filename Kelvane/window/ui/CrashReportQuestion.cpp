/*
 * Asks in a blocking, application-modal message box whether crash reports may be sent, and turns
 * the answer into a bool. ask() finds a window to sit on, builds the box on the stack, raises it
 * and runs its nested event loop. Once that loop ends, sendChosen() compares the clicked button
 * with the stored Send button.
 */
#include "Kelvane/window/ui/CrashReportQuestion.h"

#include "Kelvane/window/ui/ModalQueue.h"

#include <QApplication>
#include <QMainWindow>
#include <QTimer>
#include <QPushButton>

namespace kelvane {

CrashReportQuestion::CrashReportQuestion(QWidget* parent) : QMessageBox(parent) {
    setObjectName("crash-report-question");
    setWindowModality(Qt::ApplicationModal);
    setIcon(QMessageBox::Question);
    setWindowTitle(QApplication::applicationDisplayName());
    setText(tr("Send crash reports to Oskadel?"));
    setInformativeText(tr("If the app crashes or hangs, a technical diagnostic report (call stacks and system "
                          "information – never document contents) is sent to Oskadel on the next launch. This "
                          "helps us fix problems faster.") +
                       "\n\n" + tr("You can change this at any time under Settings › Advanced."));
    send_ = addButton(tr("Send"), QMessageBox::AcceptRole);
    send_->setObjectName("crash-report-send");
    dontSend_ = addButton(tr("Don't send"), QMessageBox::RejectRole);
    dontSend_->setObjectName("crash-report-dont-send");
    setDefaultButton(send_);
    // Esc, or closing the box from its title bar, counts as a click on "Don't send".
    setEscapeButton(dontSend_);
}

bool CrashReportQuestion::sendChosen() const {
    // Without a click clickedButton() is null, which gives false.
    return clickedButton() == send_;
}

bool CrashReportQuestion::ask() {
    // On top of the program's window, centred on it: without a window manager a window without
    // a parent can open behind it, and an application-modal one then blocks every click.
    QWidget* parent = QApplication::activeWindow();
    if (!parent || parent->windowType() == Qt::Popup)
        for (QWidget* window : QApplication::topLevelWidgets())
            if (qobject_cast<QMainWindow*>(window) && window->isVisible()) parent = window;
    CrashReportQuestion question(parent);
    question.show();
    ModalQueue::bringToFront(&question);
    // Raised again 150 ms later, inside exec(). With the box as context object the timer dies with
    // it, so the captured reference cannot outlive the box.
    QTimer::singleShot(150, &question, [&question] { ModalQueue::bringToFront(&question); });
    question.exec();
    return question.sendChosen();
}

}  // namespace kelvane
