// Asio behind the interface of Network.h. An IoQueue runs one io_context per I/O
// thread; every connection lives on one of them, so its completions are serial
// without a strand and never wake another thread. The serial queue is not bound to a
// thread: a task runs on the thread that hands it in while the queue is idle, else
// the thread that runs the queue takes it up next.
//
// Lifetimes: sockets, acceptors and timers hold the queue's state through a shared
// pointer, so the io_contexts outlive them. The queue's destructor closes whatever
// still exists and lets the loops run dry (no stop()), so no handler is left behind
// holding a connection and nothing keeps the queue's state alive in a cycle.
#include "platform/net/Network.h"

#include <asio.hpp>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <unordered_map>

namespace kelvane::platform::net {

namespace {

constexpr std::size_t discardBufferSize = 65536;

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
// Identities are unique in the process, not only in one queue.
std::atomic<std::uint64_t> nextIdentity{1};

// Tasks that run one at a time, in order, on whichever thread finds the queue idle.
class SerialSection {
public:
    void dispatch(std::function<void()> task) {
        if (current_ == this) {
            run(task);
            return;
        }
        {
            std::lock_guard lock(mutex_);
            if (running_) {
                waiting_.push_back(std::move(task));
                return;
            }
            running_ = true;
        }
        const SerialSection* outer = current_;
        current_ = this;
        run(task);
        for (;;) {
            std::function<void()> next;
            {
                std::lock_guard lock(mutex_);
                if (waiting_.empty()) {
                    running_ = false;
                    break;
                }
                next = std::move(waiting_.front());
                waiting_.pop_front();
            }
            run(next);
        }
        current_ = outer;
    }
    bool isCurrent() const { return current_ == this; }

private:
    static void run(std::function<void()>& task) {
        try {
            task();
        } catch (...) {
            // A throwing task must not stop the queue.
        }
    }
    std::mutex mutex_;
    bool running_ = false;
    std::deque<std::function<void()>> waiting_;
    static thread_local const SerialSection* current_;
};

thread_local const SerialSection* SerialSection::current_ = nullptr;

}  // namespace

struct IoQueue::Impl {
    using WorkGuard = asio::executor_work_guard<asio::io_context::executor_type>;
    std::string label;
    std::vector<std::unique_ptr<asio::io_context>> contexts;  // one per thread; [0] also runs the timers
    std::vector<WorkGuard> work;
    std::vector<std::thread> threads;
    SerialSection serial;

    // What still exists, so the destructor can close it.
    std::mutex registryMutex;
    std::condition_variable registryEmpty;
    std::unordered_map<std::uint64_t, std::weak_ptr<Connection>> connections;
    std::unordered_map<const void*, std::weak_ptr<Listener::Impl>> listeners;
    std::atomic<bool> stopped{false};  // the loops have ended; nothing posted runs any more

    asio::io_context& first() { return *contexts.front(); }
    // Later, on the serial queue.
    void post(std::function<void()> task) {
        asio::post(first(), [this, task = std::move(task)]() mutable { serial.dispatch(std::move(task)); });
    }
    bool isLoopThread() const;
};

namespace {
// The queue whose loop the current thread runs, if any.
thread_local const IoQueue::Impl* currentLoop = nullptr;
}  // namespace

bool IoQueue::Impl::isLoopThread() const {
    return currentLoop == this;
}

struct Listener::Impl : std::enable_shared_from_this<Listener::Impl> {
    std::shared_ptr<IoQueue::Impl> queue;
    asio::ip::tcp::acceptor acceptor;
    asio::ip::tcp protocol = asio::ip::tcp::v4();
    asio::steady_timer retry;
    // One more acceptor on the same listening socket for every further thread, so each
    // thread accepts what it reads and accepting never runs ahead of reading.
    struct Extra {
        asio::ip::tcp::acceptor acceptor;
        asio::steady_timer retry;
    };
    std::vector<std::unique_ptr<Extra>> extras;
    StateHandler onState;
    ConnectionHandler onConnection;
    bool cancelled = false;
    std::string address;
    std::uint16_t port = 0;

    explicit Impl(std::shared_ptr<IoQueue::Impl> q)
        : queue(std::move(q)), acceptor(queue->first()), retry(queue->first()) {}

    void close() {
        if (cancelled) return;
        cancelled = true;
        asio::error_code ignored;
        acceptor.close(ignored);
        retry.cancel();
        for (auto& extra : extras) {
            extra->acceptor.close(ignored);
            extra->retry.cancel();
        }
        if (onState) onState(ListenerState::cancelled, std::nullopt);
    }
    void addAcceptors();
    void acceptNext(std::size_t index);
    void retryAccept(std::size_t index);
    void accepted(asio::io_context& context, int fd);
};

struct Connection::Impl {
    std::shared_ptr<IoQueue::Impl> queue;  // first: the socket goes before the context
    asio::io_context& context;             // the one thread this connection lives on
    asio::ip::tcp::socket socket;
    std::optional<asio::steady_timer> graceTimer;
    bool closed = false;
    std::atomic<bool> nothingMore{false};

    Impl(std::shared_ptr<IoQueue::Impl> q, asio::io_context& c, asio::ip::tcp::socket s)
        : queue(std::move(q)), context(c), socket(std::move(s)) {}

    // At once on the connection's own thread, else there later.
    template <typename F>
    void run(F&& f) {
        if (context.get_executor().running_in_this_thread())
            f();
        else
            asio::post(context, std::forward<F>(f));
    }

    // `peerDone`: both sides have finished sending, so there is nothing to shut down.
    void close(bool peerDone = false) {
        if (closed) return;
        closed = true;
        asio::error_code ignored;
        if (!peerDone) socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        socket.close(ignored);
        if (graceTimer) graceTimer->cancel();
    }
};

// ---- IoQueue ----

IoQueue::IoQueue(std::string label, int ioThreads) : impl_(std::make_shared<Impl>()) {
    impl_->label = std::move(label);
    Impl* impl = impl_.get();
    for (int i = 0; i < std::max(1, ioThreads); ++i) {
        impl->contexts.push_back(std::make_unique<asio::io_context>(1));
        impl->work.emplace_back(impl->contexts.back()->get_executor());
    }
    for (auto& context : impl->contexts) {
        std::promise<void> started;
        auto ready = started.get_future();
        impl->threads.emplace_back([impl, context = context.get(), &started] {
            currentLoop = impl;
            std::string name = impl->label.size() > 15 ? impl->label.substr(impl->label.size() - 15) : impl->label;
            pthread_setname_np(pthread_self(), name.c_str());
            started.set_value();
            for (;;) {
                try {
                    context->run();
                    return;
                } catch (...) {
                    // A throwing handler must not end the loop.
                }
            }
        });
        ready.wait();
    }
}

IoQueue::~IoQueue() {
    auto impl = impl_;
    impl->post([impl] {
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
    impl->work.clear();
    for (auto& thread : impl->threads) thread.join();
    impl->stopped = true;
}

const std::string& IoQueue::label() const {
    return impl_->label;
}

void IoQueue::post(std::function<void()> task) {
    impl_->post(std::move(task));
}

void IoQueue::dispatch(std::function<void()> task) {
    impl_->serial.dispatch(std::move(task));
}

bool IoQueue::isCurrent() const {
    return impl_->serial.isCurrent();
}

bool IoQueue::isLoopThread() const {
    return impl_->isLoopThread();
}

// ---- Timer ----

struct Timer::Impl {
    std::shared_ptr<IoQueue::Impl> queue;
    asio::steady_timer timer;
    Impl(std::shared_ptr<IoQueue::Impl> q, asio::io_context& context) : queue(std::move(q)), timer(context) {}
};

Timer::Timer(IoQueue& queue, std::chrono::steady_clock::duration delay, std::function<void()> fire)
    : Timer(queue, nullptr, delay, std::move(fire)) {}

Timer::Timer(IoQueue& queue, const Connection& connection, std::chrono::steady_clock::duration delay,
             std::function<void()> fire)
    : Timer(queue, &connection, delay, std::move(fire)) {}

Timer::Timer(IoQueue& queue, const Connection* near, std::chrono::steady_clock::duration delay,
             std::function<void()> fire)
    : impl_(std::make_shared<Impl>(queue.impl(), near ? near->impl_->context : queue.impl()->first())) {
    impl_->timer.expires_after(delay);
    auto* q = impl_->queue.get();
    impl_->timer.async_wait([q, fire = std::move(fire)](const asio::error_code& error) {
        if (error) return;
        q->serial.dispatch(fire);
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
    impl_->run([self, maximum, done = std::move(done)]() mutable {
        if (maximum == 0) maximum = 1;
        self->impl_->socket.async_wait(asio::socket_base::wait_read, [self, maximum, done = std::move(done)](
                                                                         const asio::error_code& error) mutable {
            try {
                if (error) {
                    done({}, false, error.message());
                    return;
                }
                // The bytes are read only once they are there, into a buffer of this I/O
                // thread, and copied out at once: a waiting connection holds no buffer, and
                // thousands of short connections do not make the allocator hand memory back
                // to the kernel (and flush every core's TLB) over and over.
                thread_local std::vector<std::uint8_t> scratch;
                if (scratch.size() < maximum) scratch.resize(maximum);
                asio::error_code readError;
                std::size_t count = self->impl_->socket.read_some(asio::buffer(scratch.data(), maximum), readError);
                if (readError == asio::error::would_block || readError == asio::error::try_again) {
                    self->receive(maximum, std::move(done));
                } else if (readError == asio::error::eof) {
                    done({}, true, std::nullopt);
                } else if (readError) {
                    done({}, false, readError.message());
                } else {
                    done(Bytes(scratch.data(), scratch.data() + count), false, std::nullopt);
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
    // Always later: an answer written from the serial queue is not written there.
    asio::post(impl_->context, [self, buffer, done = std::move(done)]() mutable {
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
    impl_->run([self] { self->impl_->close(); });
}

namespace {

// Reads only once bytes are there, into one buffer of the I/O thread: a connection whose
// peer still sends (a body refused on its head) holds no buffer of its own while it waits.
void discardUntilClosed(std::shared_ptr<Connection> self, Connection::Impl& impl) {
    impl.socket.async_wait(asio::socket_base::wait_read, [self, &impl](const asio::error_code& error) {
        if (impl.closed) return;
        if (error) {
            impl.close();
            return;
        }
        thread_local std::vector<std::uint8_t> scratch(discardBufferSize);
        asio::error_code readError;
        impl.socket.read_some(asio::buffer(scratch), readError);
        if (readError && readError != asio::error::would_block && readError != asio::error::try_again) {
            impl.close(readError == asio::error::eof);
            return;
        }
        discardUntilClosed(self, impl);
    });
}

}  // namespace

void Connection::finish(std::chrono::milliseconds grace) {
    auto self = shared_from_this();
    impl_->run([self, grace] {
        Impl& impl = *self->impl_;
        if (impl.closed) return;
        asio::error_code ignored;
        impl.socket.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
        // Nothing unread and nothing more to come: closing now cannot reset the answer.
        if (impl.nothingMore && impl.socket.available(ignored) == 0 && !ignored) {
            impl.close(true);
            return;
        }
        impl.graceTimer.emplace(impl.context);
        impl.graceTimer->expires_after(grace);
        impl.graceTimer->async_wait([self](const asio::error_code& error) {
            if (!error) self->impl_->close();
        });
        discardUntilClosed(self, impl);
    });
}

void Connection::expectNothingMore() {
    impl_->nothingMore = true;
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
    // The accept itself is ours (accept4 below): it must never block a thread when a
    // connection is gone again before it is taken, or another thread took it first.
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
    impl->queue->post([impl] {
        if (impl->cancelled) return;
        impl->addAcceptors();
        for (std::size_t i = 0; i <= impl->extras.size(); ++i) impl->acceptNext(i);
        if (impl->onState) impl->onState(ListenerState::ready, std::nullopt);
    });
}

void Listener::Impl::addAcceptors() {
    auto& q = *queue;
    for (std::size_t i = 1; i < q.contexts.size(); ++i) {
        int fd = ::fcntl(acceptor.native_handle(), F_DUPFD_CLOEXEC, 0);
        if (fd < 0) return;  // the first acceptor alone still serves
        auto extra = std::unique_ptr<Extra>(
            new Extra{asio::ip::tcp::acceptor(*q.contexts[i]), asio::steady_timer(*q.contexts[i])});
        asio::error_code error;
        extra->acceptor.assign(acceptor.local_endpoint().protocol(), fd, error);
        if (error) {
            ::close(fd);
            return;
        }
        extras.push_back(std::move(extra));
    }
}

// Acceptor `index` (0: the first) takes connections onto its own thread, one per
// wake-up so that no thread takes more than it reads; what follows runs on the serial
// queue.
void Listener::Impl::acceptNext(std::size_t index) {
    auto self = shared_from_this();
    auto& q = *queue;
    auto& context = *q.contexts[index % q.contexts.size()];
    auto& from = index == 0 ? acceptor : extras[index - 1]->acceptor;
    from.async_wait(asio::socket_base::wait_read, [self, index, &context, &from](const asio::error_code& error) {
        if (error == asio::error::operation_aborted) return;
        if (error) {
            self->queue->serial.dispatch([self, index] {
                if (!self->cancelled) self->retryAccept(index);
            });
            return;
        }
        int fd = -1;
        for (;;) {
            fd = ::accept4(from.native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
            // The peer gave up before it was taken: on to the next one.
            if (fd < 0 && (errno == EINTR || errno == ECONNABORTED)) continue;
            break;
        }
        const int code = fd < 0 ? errno : 0;
        self->queue->serial.dispatch([self, index, &context, fd, code] {
            if (self->cancelled) {
                if (fd >= 0) ::close(fd);
                return;
            }
            if (fd >= 0) {
                self->accepted(context, fd);
                self->acceptNext(index);
            } else if (code == EAGAIN || code == EWOULDBLOCK) {
                // Another thread took it.
                self->acceptNext(index);
            } else {
                self->retryAccept(index);
            }
        });
    });
}

void Listener::Impl::retryAccept(std::size_t index) {
    // Out of descriptors or another failure: try again shortly instead of spinning.
    auto self = shared_from_this();
    auto& wait = index == 0 ? retry : extras[index - 1]->retry;
    wait.expires_after(std::chrono::milliseconds(100));
    wait.async_wait([self, index](const asio::error_code& e) {
        if (e) return;
        self->queue->serial.dispatch([self, index] {
            if (!self->cancelled) self->acceptNext(index);
        });
    });
}

void Listener::Impl::accepted(asio::io_context& context, int fd) {
    asio::ip::tcp::socket socket(context);
    asio::error_code assigned;
    socket.assign(protocol, fd, assigned);
    if (assigned) {
        ::close(fd);
        return;
    }
    asio::error_code ignored;
    socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    socket.non_blocking(true, ignored);  // reads happen only when bytes are there
    auto& q = *queue;
    std::uint64_t id = nextIdentity++;
    auto connection =
        std::make_shared<Connection>(std::make_unique<Connection::Impl>(queue, context, std::move(socket)), id);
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
    if (impl->queue->stopped || impl->queue->serial.isCurrent()) {
        impl->close();
        return;
    }
    if (impl->queue->isLoopThread()) {
        // Waiting here could hold the very thread the close needs.
        impl->queue->post([impl] { impl->close(); });
        return;
    }
    // Waits, so that the port is free again when cancel returns: a new listener on the
    // same port may follow at once.
    std::promise<void> closed;
    auto done = closed.get_future();
    impl->queue->post([impl, &closed] {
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
