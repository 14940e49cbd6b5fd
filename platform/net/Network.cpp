// Asio behind the interface of Network.h. One io_context per IoQueue, run by one
// thread, so every completion is serial without a strand.
//
// Lifetimes: sockets, acceptors and timers hold the queue's state through a shared
// pointer, so the io_context outlives them. The queue's destructor closes whatever still
// exists and lets the loop run dry (no stop()), so no handler is left behind holding a
// connection and nothing keeps the queue's state alive in a cycle.
#include "platform/net/Network.h"

#include <asio.hpp>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <future>
#include <mutex>
#include <pthread.h>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace kelvane::platform::net {

namespace {
constexpr std::size_t discardBufferSize = 4096;

// Asio opens and accepts sockets without close-on-exec, so every program we start would
// inherit the listener and the open connections (and keep the port taken after we close
// it). Sockets are therefore made here with SOCK_CLOEXEC and handed to Asio.
void openCloseOnExec(asio::ip::tcp::acceptor& acceptor, const asio::ip::tcp& protocol, asio::error_code& error) {
    int fd = ::socket(protocol.family(), SOCK_STREAM | SOCK_CLOEXEC, protocol.protocol());
    if (fd < 0) {
        error.assign(errno, asio::system_category());
        return;
    }
    acceptor.assign(protocol, fd, error);
    if (error) ::close(fd);
}

void openCloseOnExec(asio::ip::tcp::acceptor& acceptor, const asio::ip::tcp& protocol) {
    asio::error_code error;
    openCloseOnExec(acceptor, protocol, error);
    if (error) throw std::system_error(error, "open");
}

}  // namespace

struct IoQueue::Impl {
    std::string label;
    asio::io_context context{1};
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work{context.get_executor()};
    std::thread thread;
    std::thread::id threadId;

    // What still exists, so the destructor can close it.
    std::mutex registryMutex;
    std::condition_variable registryEmpty;
    std::unordered_map<std::uint64_t, std::weak_ptr<Connection>> connections;
    std::unordered_map<const void*, std::weak_ptr<Listener::Impl>> listeners;
    std::atomic<std::uint64_t> nextIdentity{1};
    std::atomic<bool> stopped{false};  // the loop has ended; nothing posted runs any more
};

struct Listener::Impl : std::enable_shared_from_this<Listener::Impl> {
    std::shared_ptr<IoQueue::Impl> queue;
    asio::ip::tcp::acceptor acceptor;
    asio::ip::tcp protocol = asio::ip::tcp::v4();
    asio::steady_timer retry;
    StateHandler onState;
    ConnectionHandler onConnection;
    bool cancelled = false;
    std::string address;
    std::uint16_t port = 0;

    explicit Impl(std::shared_ptr<IoQueue::Impl> q)
        : queue(std::move(q)), acceptor(queue->context), retry(queue->context) {}

    void close() {
        if (cancelled) return;
        cancelled = true;
        asio::error_code ignored;
        acceptor.close(ignored);
        retry.cancel();
        if (onState) onState(ListenerState::cancelled, std::nullopt);
    }
    void acceptNext();
    void retryAccept();
    void accepted(asio::ip::tcp::socket socket);
};

struct Connection::Impl {
    std::shared_ptr<IoQueue::Impl> queue;  // first: the socket goes before the context
    asio::ip::tcp::socket socket;
    std::unique_ptr<std::uint8_t[]> buffer;
    std::size_t bufferSize = 0;
    std::optional<asio::steady_timer> graceTimer;
    bool closed = false;

    Impl(std::shared_ptr<IoQueue::Impl> q, asio::ip::tcp::socket s) : queue(std::move(q)), socket(std::move(s)) {}

    void close() {
        if (closed) return;
        closed = true;
        asio::error_code ignored;
        socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        socket.close(ignored);
        if (graceTimer) graceTimer->cancel();
    }
};

// ---- IoQueue ----

IoQueue::IoQueue(std::string label) : impl_(std::make_shared<Impl>()) {
    impl_->label = std::move(label);
    Impl* impl = impl_.get();
    std::promise<void> started;
    auto ready = started.get_future();
    impl_->thread = std::thread([impl, &started] {
        impl->threadId = std::this_thread::get_id();
        std::string name = impl->label.size() > 15 ? impl->label.substr(impl->label.size() - 15) : impl->label;
        pthread_setname_np(pthread_self(), name.c_str());
        started.set_value();
        for (;;) {
            try {
                impl->context.run();
                return;
            } catch (...) {
                // A throwing handler must not end the loop.
            }
        }
    });
    ready.wait();
}

IoQueue::~IoQueue() {
    auto impl = impl_;
    asio::post(impl->context, [impl] {
        std::vector<std::shared_ptr<Connection>> open;
        std::vector<std::shared_ptr<Listener::Impl>> listening;
        {
            std::lock_guard lock(impl->registryMutex);
            for (auto& [id, weak] : impl->connections)
                if (auto c = weak.lock()) open.push_back(std::move(c));
            for (auto& [key, weak] : impl->listeners)
                if (auto l = weak.lock()) listening.push_back(std::move(l));
        }
        for (auto& l : listening) l->close();
        for (auto& c : open) c->cancel();
    });
    {
        std::unique_lock lock(impl->registryMutex);
        impl->registryEmpty.wait(lock, [&] { return impl->connections.empty(); });
    }
    impl->work.reset();
    impl->thread.join();
    impl->stopped = true;
}

const std::string& IoQueue::label() const {
    return impl_->label;
}

void IoQueue::post(std::function<void()> task) {
    asio::post(impl_->context, [task = std::move(task)] {
        try {
            task();
        } catch (...) {
        }
    });
}

bool IoQueue::isCurrent() const {
    return std::this_thread::get_id() == impl_->threadId;
}

// ---- Timer ----

struct Timer::Impl {
    std::shared_ptr<IoQueue::Impl> queue;
    asio::steady_timer timer;
    explicit Impl(std::shared_ptr<IoQueue::Impl> q) : queue(std::move(q)), timer(queue->context) {}
};

Timer::Timer(IoQueue& queue, std::chrono::steady_clock::duration delay, std::function<void()> fire)
    : impl_(std::make_shared<Impl>(queue.impl())) {
    impl_->timer.expires_after(delay);
    impl_->timer.async_wait([fire = std::move(fire)](const asio::error_code& error) {
        if (error) return;
        try {
            fire();
        } catch (...) {
        }
    });
}

Timer::~Timer() {
    impl_->timer.cancel();
}

// ---- Connection ----

Connection::Connection(std::unique_ptr<Impl> impl, std::uint64_t identity)
    : impl_(std::move(impl)), identity_(identity) {}

Connection::~Connection() {
    auto queue = impl_->queue;
    impl_.reset();
    std::lock_guard lock(queue->registryMutex);
    queue->connections.erase(identity_);
    if (queue->connections.empty()) queue->registryEmpty.notify_all();
}

void Connection::receive(std::size_t maximum, ReceiveHandler done) {
    auto self = shared_from_this();
    asio::post(impl_->queue->context, [self, maximum, done = std::move(done)]() mutable {
        Impl& impl = *self->impl_;
        if (maximum == 0) maximum = 1;
        if (impl.bufferSize < maximum) {
            impl.buffer = std::make_unique_for_overwrite<std::uint8_t[]>(maximum);
            impl.bufferSize = maximum;
        }
        impl.socket.async_read_some(asio::buffer(impl.buffer.get(), maximum),
                                    [self, done = std::move(done)](const asio::error_code& error, std::size_t count) {
                                        try {
                                            if (error == asio::error::eof) {
                                                done({}, true, std::nullopt);
                                            } else if (error) {
                                                done({}, false, error.message());
                                            } else {
                                                const std::uint8_t* data = self->impl_->buffer.get();
                                                done(Bytes(data, data + count), false, std::nullopt);
                                            }
                                        } catch (...) {
                                            self->impl_->close();
                                        }
                                    });
    });
}

void Connection::send(Bytes message, SendHandler done) {
    auto self = shared_from_this();
    auto buffer = std::make_shared<Bytes>(std::move(message));
    asio::post(impl_->queue->context, [self, buffer, done = std::move(done)]() mutable {
        asio::async_write(self->impl_->socket, asio::buffer(*buffer),
                          [self, buffer, done = std::move(done)](const asio::error_code& error, std::size_t) {
                              try {
                                  done(error ? std::optional<std::string>(error.message()) : std::nullopt);
                              } catch (...) {
                                  self->impl_->close();
                              }
                          });
    });
}

void Connection::cancel() {
    auto self = shared_from_this();
    asio::post(impl_->queue->context, [self] { self->impl_->close(); });
}

namespace {

void discardUntilClosed(std::shared_ptr<Connection> self, Connection::Impl& impl,
                        std::shared_ptr<std::array<std::uint8_t, discardBufferSize>> scratch) {
    impl.socket.async_read_some(asio::buffer(*scratch),
                                [self, &impl, scratch](const asio::error_code& error, std::size_t) {
                                    if (error || impl.closed) {
                                        impl.close();
                                        return;
                                    }
                                    discardUntilClosed(self, impl, scratch);
                                });
}

}  // namespace

void Connection::finish(std::chrono::milliseconds grace) {
    auto self = shared_from_this();
    asio::post(impl_->queue->context, [self, grace] {
        Impl& impl = *self->impl_;
        if (impl.closed) return;
        asio::error_code ignored;
        impl.socket.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
        impl.graceTimer.emplace(impl.queue->context);
        impl.graceTimer->expires_after(grace);
        impl.graceTimer->async_wait([self](const asio::error_code& error) {
            if (!error) self->impl_->close();
        });
        discardUntilClosed(self, impl, std::make_shared<std::array<std::uint8_t, discardBufferSize>>());
    });
}

std::optional<std::string> Connection::remoteHost() const {
    asio::error_code error;
    auto endpoint = impl_->socket.remote_endpoint(error);
    if (error) return std::nullopt;
    return endpoint.address().to_string();
}

// ---- Listener ----

Listener::Listener(IoQueue& queue, ListenerParameters parameters) : impl_(std::make_shared<Impl>(queue.impl())) {
    using asio::ip::tcp;
    auto& acceptor = impl_->acceptor;
    tcp::endpoint endpoint;
    if (parameters.loopbackOnly) {
        endpoint = tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), parameters.port);
        openCloseOnExec(acceptor, tcp::v4());
    } else {
        asio::error_code v6;
        openCloseOnExec(acceptor, tcp::v6(), v6);
        if (!v6) {
            acceptor.set_option(asio::ip::v6_only(false));
            endpoint = tcp::endpoint(tcp::v6(), parameters.port);
        } else {
            // No IPv6 on this host: every IPv4 interface.
            openCloseOnExec(acceptor, tcp::v4());
            endpoint = tcp::endpoint(tcp::v4(), parameters.port);
        }
    }
    impl_->protocol = endpoint.protocol();
    acceptor.set_option(tcp::acceptor::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen(asio::socket_base::max_listen_connections);
    // The accept itself is ours (accept4 below): it must never block the queue when a
    // connection is gone again before it is taken.
    acceptor.non_blocking(true);
    auto local = acceptor.local_endpoint();
    impl_->address = local.address().to_string();
    impl_->port = local.port();
    auto& q = *impl_->queue;
    std::lock_guard lock(q.registryMutex);
    q.listeners[impl_.get()] = impl_;
}

Listener::~Listener() {
    cancel();
    std::lock_guard lock(impl_->queue->registryMutex);
    impl_->queue->listeners.erase(impl_.get());
}

void Listener::setStateHandler(StateHandler handler) {
    impl_->onState = std::move(handler);
}
void Listener::setNewConnectionHandler(ConnectionHandler handler) {
    impl_->onConnection = std::move(handler);
}

void Listener::start() {
    auto impl = impl_;
    asio::post(impl->queue->context, [impl] {
        if (impl->cancelled) return;
        impl->acceptNext();
        if (impl->onState) impl->onState(ListenerState::ready, std::nullopt);
    });
}

void Listener::Impl::acceptNext() {
    auto self = shared_from_this();
    acceptor.async_wait(asio::socket_base::wait_read, [self](const asio::error_code& error) {
        if (self->cancelled || error == asio::error::operation_aborted) return;
        if (error) {
            self->retryAccept();
            return;
        }
        // Takes every connection that is waiting, then waits again.
        while (!self->cancelled) {
            int fd = ::accept4(self->acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                const int code = errno;
                // The peer gave up before it was taken: on to the next one.
                if (code == EINTR || code == ECONNABORTED) continue;
                if (code == EAGAIN || code == EWOULDBLOCK)
                    self->acceptNext();
                else
                    self->retryAccept();
                return;
            }
            asio::ip::tcp::socket socket(self->queue->context);
            asio::error_code assigned;
            socket.assign(self->protocol, fd, assigned);
            if (assigned) {
                ::close(fd);
                continue;
            }
            self->accepted(std::move(socket));
        }
    });
}

void Listener::Impl::retryAccept() {
    // Out of descriptors or another failure: try again shortly instead of spinning.
    auto self = shared_from_this();
    retry.expires_after(std::chrono::milliseconds(100));
    retry.async_wait([self](const asio::error_code& e) {
        if (!e && !self->cancelled) self->acceptNext();
    });
}

void Listener::Impl::accepted(asio::ip::tcp::socket socket) {
    asio::error_code ignored;
    socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    auto& q = *queue;
    std::uint64_t id = q.nextIdentity++;
    auto connection = std::make_shared<Connection>(std::make_unique<Connection::Impl>(queue, std::move(socket)), id);
    {
        std::lock_guard lock(q.registryMutex);
        q.connections[id] = connection;
    }
    try {
        if (onConnection)
            onConnection(connection);
        else
            connection->cancel();
    } catch (...) {
        connection->cancel();
    }
}

void Listener::cancel() {
    auto impl = impl_;
    if (impl->queue->stopped || std::this_thread::get_id() == impl->queue->threadId) {
        impl->close();
        return;
    }
    // Waits, so that the port is free again when cancel returns: a new listener on the
    // same port may follow at once.
    std::promise<void> closed;
    auto done = closed.get_future();
    asio::post(impl->queue->context, [impl, &closed] {
        impl->close();
        closed.set_value();
    });
    done.wait();
}

std::string Listener::localAddress() const {
    return impl_->address;
}
std::uint16_t Listener::localPort() const {
    return impl_->port;
}

}  // namespace kelvane::platform::net
