// The windowed programs' QApplication. An exception a handler lets out (a store error in a
// slot, a failed write in a paint) would unwind through Qt's frames, which do not carry it,
// and end the program in std::terminate with every other window's work. Caught where Qt hands
// out each event, it ends as one log line naming the receiver and an alert with the error's
// sentence; the handler's own work is lost either way, the program goes on.
#pragma once

#include <QApplication>
#include <QPointer>
#include <QString>

#include <exception>

class QMessageBox;

namespace kelvane {

class GuardedApplication : public QApplication {
public:
    GuardedApplication(int& argc, char** argv);
    ~GuardedApplication() override;
    GuardedApplication(const GuardedApplication&) = delete;
    GuardedApplication& operator=(const GuardedApplication&) = delete;

    bool notify(QObject* receiver, QEvent* event) override;

    //! What the alert says: our errors' own sentence, for any other the general one.
    static QString sentenceFor(const std::exception& error);
    static constexpr const char* unexpectedText = "The action could not be finished because of an unexpected error.";
    //! The alert's objectName.
    static constexpr const char* alertName = "unexpected-failure-alert";

protected:
    //! What a handler of `receiver` let out: writes the log line and, once the event is
    //! done, shows the alert (one at a time: a paint that throws again adds no second one).
    //! Never throws.
    virtual void escaped(QObject* receiver, QEvent* event, const std::exception& error) noexcept;

private:
    void showAlert(const QString& sentence);

    QPointer<QMessageBox> alert_;
};

}  // namespace kelvane
