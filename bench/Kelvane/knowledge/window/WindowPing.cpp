#include "WindowPing.h"

#include <xcb/xcb.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace kelvane::bench {

namespace {

std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

constexpr std::int64_t spacingNs = 5'000'000;

}  // namespace

struct WindowPing::Connection {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t protocols = 0;
    xcb_atom_t ping = 0;

    ~Connection() {
        if (c) xcb_disconnect(c);
    }
    xcb_atom_t atom(std::string_view name) {
        auto* reply =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.data()), nullptr);
        const xcb_atom_t out = reply ? reply->atom : 0;
        std::free(reply);
        return out;
    }
};

WindowPing::WindowPing() : x_(std::make_unique<Connection>()) {
    int screen = 0;
    x_->c = xcb_connect(nullptr, &screen);
    if (!x_->c || xcb_connection_has_error(x_->c)) return;
    auto roots = xcb_setup_roots_iterator(xcb_get_setup(x_->c));
    for (int i = 0; i < screen && roots.rem; ++i) xcb_screen_next(&roots);
    if (!roots.rem) return;
    x_->root = roots.data->root;
    x_->protocols = x_->atom("WM_PROTOCOLS");
    x_->ping = x_->atom("_NET_WM_PING");
    if (!x_->protocols || !x_->ping) return;
    // The answer is sent to the root window for the clients that redirect its children's
    // structure (the window manager) or select its own structure's notices: Qt's xcb plugin sends
    // it with the mask StructureNotify | SubstructureRedirect, so a client listening only for the
    // children's notices (SubstructureNotify, as EWMH names it) never hears it.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(x_->c, x_->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(x_->c);
    running_ = true;
    thread_ = std::thread([this] { run(); });
}

WindowPing::~WindowPing() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

void WindowPing::start() {
    startNs_ = nowNs();
    longestNs_ = 0;
    answered_ = 0;
}

double WindowPing::stopMs() {
    std::int64_t longest = longestNs_.load();
    if (const std::int64_t sent = sentNs_.load())
        longest = std::max(longest, nowNs() - std::max(sent, startNs_.load()));
    return longest / 1e6;
}

void WindowPing::run() {
    xcb_connection_t* c = x_->c;
    const int fd = xcb_get_file_descriptor(c);
    std::uint32_t serial = 0, waiting = 0;
    xcb_window_t waitingOn = 0;
    std::int64_t lastSent = 0;
    while (!stop_ && !xcb_connection_has_error(c)) {
        const xcb_window_t target = target_.load();
        if (waiting && waitingOn != target) {
            waiting = 0;
            sentNs_ = 0;
        }
        if (!waiting && target && nowNs() - lastSent >= spacingNs) {
            // As the window manager's ping: to the window's client, the ping's serial in place of a
            // time (the client sends it back unchanged).
            xcb_client_message_event_t ping;
            std::memset(&ping, 0, sizeof ping);
            ping.response_type = XCB_CLIENT_MESSAGE;
            ping.format = 32;
            ping.window = target;
            ping.type = x_->protocols;
            ping.data.data32[0] = x_->ping;
            ping.data.data32[1] = ++serial;
            ping.data.data32[2] = target;
            lastSent = nowNs();
            sentNs_ = lastSent;
            waiting = serial;
            waitingOn = target;
            xcb_send_event(c, 0, target, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ping));
            xcb_flush(c);
        }
        pollfd ready{fd, POLLIN, 0};
        poll(&ready, 1, 1);
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto* answer = reinterpret_cast<const xcb_client_message_event_t*>(event);
                if (waiting && answer->type == x_->protocols && answer->data.data32[0] == x_->ping &&
                    answer->data.data32[1] == waiting && answer->data.data32[2] == waitingOn) {
                    const std::int64_t waited = nowNs() - std::max(sentNs_.load(), startNs_.load());
                    longestNs_ = std::max(longestNs_.load(), waited);
                    ++answered_;
                    waiting = 0;
                    sentNs_ = 0;
                }
            }
            std::free(event);  // errors too: a ping to a window just gone is refused
        }
    }
}

}  // namespace kelvane::bench
