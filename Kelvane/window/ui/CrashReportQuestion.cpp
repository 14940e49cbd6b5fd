#include "Kelvane/window/ui/CrashReportQuestion.h"

#include <QApplication>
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
    setEscapeButton(dontSend_);
}

bool CrashReportQuestion::sendChosen() const {
    return clickedButton() == send_;
}

bool CrashReportQuestion::ask() {
    // On top of the window in front: without a window manager a window without a parent can
    // open behind it, and an application-modal one then blocks every click.
    CrashReportQuestion question(QApplication::activeWindow());
    question.show();
    question.raise();
    question.activateWindow();
    question.exec();
    return question.sendChosen();
}

}  // namespace kelvane
