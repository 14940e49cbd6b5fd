/*
 * Passes each change to the active application state on to a vault session and ignores the other
 * states. The shorter overload supplies the shared session.
 */
#include "Kelvane/window/ui/VaultAutoLock.h"

#include "Kelvane/knowledge/VaultSession.h"

#include <QGuiApplication>

namespace kelvane {

QMetaObject::Connection watchApplicationActivation(QGuiApplication& application,
                                                   std::function<VaultSession&()> session) {
    return QObject::connect(&application, &QGuiApplication::applicationStateChanged, &application,
                            [session = std::move(session)](Qt::ApplicationState state) {
                                // The getter is called at each activation, so its answer may
                                // differ from one to the next.
                                if (state == Qt::ApplicationActive) session().applicationBecameActive();
                            });
}

QMetaObject::Connection watchApplicationActivation(QGuiApplication& application) {
    return watchApplicationActivation(application, []() -> VaultSession& { return VaultSession::shared(); });
}

}  // namespace kelvane
