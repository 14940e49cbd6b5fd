// Connections to a D-Bus message bus that never wait longer than asked. A bus can take the
// connection and then never answer (a dbus-daemon stopped, a socket nobody serves): every
// connection of the program is made through here, and the program's start settles once
// whether the session bus answers, so that Qt, libsecret and our own clients find no bus
// at all rather than one they wait for without end.
#pragma once

#include <chrono>
#include <optional>
#include <string>

using GDBusConnection = struct _GDBusConnection;

namespace kelvane::platform::bus {

//! How long a connection to the bus may take to be greeted.
inline constexpr std::chrono::milliseconds greetingTimeout{2000};

//! The session bus's address as the environment announces it (or its standard socket in
//! the runtime folder); none without one.
std::optional<std::string> sessionAddress();

//! A connection to the message bus at `address`, authenticated and greeted, within
//! `timeout`; none when it fails or does not answer in time. The connection does not end the
//! process when the bus goes away. The caller owns the reference.
GDBusConnection* connect(const std::string& address, std::chrono::milliseconds timeout = greetingTimeout);

//! Called first thing in `main`, before any other thread runs: whether the announced session
//! bus answers within `timeout`. When it does not, the process goes on without it (the
//! environment's address becomes one no client connects to) and the one sentence to tell is
//! returned; nothing when the bus answers, refuses at once or none is announced.
std::optional<std::string> settleSessionBus(std::chrono::milliseconds timeout = greetingTimeout);

}  // namespace kelvane::platform::bus
