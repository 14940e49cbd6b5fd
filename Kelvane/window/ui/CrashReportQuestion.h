// The one-time question whether crash reports may be sent: an application-modal alert,
// "Send" the default button and "Don't send" beside it in the desktop's order.
#pragma once

#include <QMessageBox>

class QPushButton;

namespace kelvane {

class CrashReportQuestion final : public QMessageBox {
    Q_OBJECT
public:
    explicit CrashReportQuestion(QWidget* parent = nullptr);

    QPushButton* sendButton() const { return send_; }
    QPushButton* dontSendButton() const { return dontSend_; }
    //! After the dialog closed: whether "Send" was chosen.
    bool sendChosen() const;

    //! Brings the program to the front and asks; true for "Send". Blocks in a nested loop.
    static bool ask();

private:
    QPushButton* send_;
    QPushButton* dontSend_;
};

}  // namespace kelvane
