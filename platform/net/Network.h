// Plain TCP for the local API server, on standalone Asio behind a small interface:
//  - IoQueue: an event loop run by one or more I/O threads, with one serial queue on
//    it for its owner's state. Listener and timer callbacks run on the serial queue.
//  - Listener: accepts connections on a port (loopback only, or every interface).
//  - Connection: one accepted socket: receive, one send, close. It lives on the I/O
//    thread that accepted it and its completions run there, not on the serial queue,
//    so several connections are read and written at once.
//  - Timer: a cancellable callback on the serial queue.
// No Asio type appears here; the implementation lives in Network.cpp.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvane::platform::net {

using Bytes = std::vector<std::uint8_t>;

class Connection;

//! An event loop on `ioThreads` threads with one serial queue. Thread-safe.
class IoQueue {
public:
    explicit IoQueue(std::string label, int ioThreads = 1);
    //! Closes every connection that still exists, waits until the last one is gone,
    //! then stops the loop and joins its threads. Never call it from one of them.
    ~IoQueue();
    IoQueue(const IoQueue&) = delete;
    IoQueue& operator=(const IoQueue&) = delete;

    //! Runs `task` on the serial queue, later.
    void post(std::function<void()> task);
    //! Runs `task` on the serial queue: at once when the caller is on it, or on an I/O
    //! thread while the queue is idle; else later.
    void dispatch(std::function<void()> task);
    //! True while the caller runs on the serial queue.
    bool isCurrent() const;
    //! True on any of the loop's threads.
    bool isLoopThread() const;
    const std::string& label() const;

    struct Impl;
    const std::shared_ptr<Impl>& impl() const { return impl_; }

private:
    std::shared_ptr<Impl> impl_;
};

//! A callback scheduled on a queue's serial queue; destroying the timer cancels it.
//! Use it on the serial queue only.
class Timer {
public:
    Timer(IoQueue& queue, std::chrono::steady_clock::duration delay, std::function<void()> fire);
    //! The same, waiting on the thread of `connection`, so that starting and cancelling
    //! it wakes no other thread; `fire` still runs on the serial queue.
    Timer(IoQueue& queue, const Connection& connection, std::chrono::steady_clock::duration delay,
          std::function<void()> fire);
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    struct Impl;

private:
    Timer(IoQueue& queue, const Connection* near, std::chrono::steady_clock::duration delay,
          std::function<void()> fire);
    std::shared_ptr<Impl> impl_;
};

//! One accepted TCP connection. Operations may be called from any thread; their
//! completions run on the connection's I/O thread. Called on that thread, receive,
//! cancel and finish start at once; send always starts later. The connection stays
//! alive while an operation of it is pending.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    //! bytes (possibly none), whether the peer finished sending, an error text or none.
    using ReceiveHandler = std::function<void(Bytes bytes, bool complete, std::optional<std::string> error)>;
    using SendHandler = std::function<void(std::optional<std::string> error)>;

    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    //! Asks for at least 1 and at most `maximum` bytes.
    void receive(std::size_t maximum, ReceiveHandler done);
    //! Sends the whole message; `done` runs once it went out or failed.
    void send(Bytes message, SendHandler done);
    //! Closes at once; nothing more is sent or received.
    void cancel();
    //! Ends the connection after an answer: stops sending and closes as soon as the peer
    //! has closed too (at most `grace` later). Bytes the peer still sends are discarded,
    //! so the kernel does not reset the connection before the peer has read the answer.
    //! After `expectNothingMore` with no byte waiting, it closes at once.
    void finish(std::chrono::milliseconds grace = std::chrono::milliseconds(2000));
    //! The owner has read all the peer meant to send (any thread).
    void expectNothingMore();

    //! The remote host's textual form (an IPv6 address may carry a "%zone"), or none.
    std::optional<std::string> remoteHost() const;
    //! Tells this connection from every other one of the process.
    std::uint64_t identity() const { return identity_; }

    struct Impl;
    Connection(std::unique_ptr<Impl> impl, std::uint64_t identity);

private:
    friend class Timer;
    std::unique_ptr<Impl> impl_;
    std::uint64_t identity_;
};

enum class ListenerState { ready, failed, cancelled };

struct ListenerParameters {
    std::uint16_t port = 0;
    //! true: only 127.0.0.1; false: every interface (IPv6 any, IPv4 mapped in).
    bool loopbackOnly = true;
};

//! Accepts connections. Create it, install the handlers, start it.
class Listener {
public:
    using StateHandler = std::function<void(ListenerState state, std::optional<std::string> error)>;
    using ConnectionHandler = std::function<void(std::shared_ptr<Connection> connection)>;

    //! Opens, binds and listens; throws std::system_error with the system's text when
    //! that fails (port in use, no permission).
    Listener(IoQueue& queue, ListenerParameters parameters);
    ~Listener();  // cancels
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    void setStateHandler(StateHandler handler);
    void setNewConnectionHandler(ConnectionHandler handler);
    //! Starts accepting on the serial queue and reports `ready` there.
    void start();
    //! No further connections; those already accepted go on. Off the loop's threads it
    //! returns once the port is released.
    void cancel();
    //! The bound local address ("127.0.0.1", "::") and port.
    std::string localAddress() const;
    std::uint16_t localPort() const;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace kelvane::platform::net
