// The main executor inside the Qt event loop: while it lives, every task posted to the
// executor runs in the loop of the thread that made it, which is then the executor's main
// thread (isMainThread() holds there). The GUI run makes one right after its QApplication.
#pragma once

#include "KelvaneCore/services/Executors.h"

namespace kelvane {

class QtMainExecutor {
public:
    //! Needs the QApplication (or QCoreApplication) of this thread.
    explicit QtMainExecutor(MainExecutor& main = MainExecutor::shared());
    //! Back to the executor's own queue.
    ~QtMainExecutor();
    QtMainExecutor(const QtMainExecutor&) = delete;
    QtMainExecutor& operator=(const QtMainExecutor&) = delete;

private:
    MainExecutor& main_;
};

}  // namespace kelvane
