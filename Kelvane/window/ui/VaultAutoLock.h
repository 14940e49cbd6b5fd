// The inactivity lock of the vault session, driven by the application's state: each time
// the application becomes active again, the session locks the vaults whose key has not
// been used for longer than its limit. There is no timer: while the application stays
// active, nothing locks.
#pragma once

#include <QMetaObject>

#include <functional>

class QGuiApplication;

namespace kelvane {

class VaultSession;

//! Connects `application`'s state changes to the session `session` gives (asked only once
//! the application becomes active); the connection lasts as long as the application.
QMetaObject::Connection watchApplicationActivation(QGuiApplication& application,
                                                   std::function<VaultSession&()> session);
//! The same for the application's shared session.
QMetaObject::Connection watchApplicationActivation(QGuiApplication& application);

}  // namespace kelvane
