#include "Kelvane/ui/QtMainExecutor.h"

#include <QCoreApplication>

namespace kelvane {

QtMainExecutor::QtMainExecutor(MainExecutor& main) : main_(main) {
    // A queued call on the application object is safe from any thread and runs in its loop.
    main_.setForwarder([](Task task) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
    });
}

QtMainExecutor::~QtMainExecutor() {
    main_.setForwarder({});
}

}  // namespace kelvane
