/*
 * Looks at another process's windows from outside, over Xlib, and types into them with faked key
 * events. The public functions share one path: a short-lived Connection to the server named by
 * DISPLAY, then shownBy, which walks the root's children and has windowOfProcess match each to the
 * pid. What is found is turned into titles, places, recognised text or a target for keys. The
 * window list is asked for anew on each call, so nothing is remembered between them; without a
 * display the answer is empty or false.
 */
#include "tests/journeys/ProcessWindows.h"

#include "platform/ocr/TextRecognizer.h"

#include <chrono>
#include <cstdlib>
#include <thread>

// Last: Xlib's macros (None, Bool, KeyPress…) clash with other names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace kelvane::journeys {

namespace {

// A window that went away between two questions is no reason to end the test program.
int ignoreErrors(::Display*, XErrorEvent*) {
    // Xlib ignores this value; the failed request shows in the status or null that its own call
    // returns, which is why callers check those.
    return 0;
}

// A connection of its own for each question: the journey's X server changes from start to start.
struct Connection {
    ::Display* display = nullptr;
    Connection() {
        const char* name = std::getenv("DISPLAY");
        if (name && *name) display = XOpenDisplay(name);
        // The handler belongs to the whole process, not to this connection, and stays set after
        // the connection closes.
        XSetErrorHandler(ignoreErrors);
    }
    ~Connection() {
        if (display) XCloseDisplay(display);
    }
    // A copy would close the same display twice.
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
};

std::string titleOf(::Display* display, ::Window window) {
    char* name = nullptr;
    std::string out;
    if (XFetchName(display, window, &name) && name) {
        out = name;
        XFree(name);
    }
    return out;
}

// The window of process `pid` that `window` is or holds (the client inside a frame), or 0.
::Window windowOfProcess(::Display* display, ::Window window, pid_t pid, int depth = 0) {
    // With True the atom is looked up, not created: None means no client has ever named it, so no
    // window can carry it.
    const Atom property = XInternAtom(display, "_NET_WM_PID", True);
    if (property) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        bool found = false;
        // Xlib hands out format 32 items as longs, even where a long has 64 bits, hence the cast.
        // A property that is absent or of another type still gives Success, but with no items.
        if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &data) == Success &&
            data && items == 1 && format == 32)
            found = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid;
        if (data) XFree(data);
        if (found) return window;
    }
    // The root's child has depth 0, so the search covers it, its children and its grandchildren.
    if (depth >= 2) return 0;
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    ::Window out = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !out; ++i) out = windowOfProcess(display, children[i], pid, depth + 1);
        if (children) XFree(children);
    }
    return out;
}

// The mapped windows of `pid` that cover something, from the top down.
std::vector<::Window> shownBy(::Display* display, pid_t pid) {
    std::vector<::Window> out;
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return out;
    // XQueryTree lists children from the bottom up, so counting down puts the topmost first: of
    // three, 2, 1, 0. With none the loop doesn't run.
    for (unsigned i = count; i-- > 0;) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes)) continue;
        // These checks look at the root's child, which may be a frame, not at the client found
        // inside it.
        if (attributes.map_state != IsViewable || attributes.c_class == InputOnly) continue;
        if (attributes.width <= 1 && attributes.height <= 1) continue;
        if (const ::Window mine = windowOfProcess(display, children[i], pid)) out.push_back(mine);
    }
    if (children) XFree(children);
    return out;
}

}  // namespace

std::vector<std::string> windowsOf(pid_t pid) {
    std::vector<std::string> out;
    Connection connection;
    if (!connection.display) return out;
    for (::Window window : shownBy(connection.display, pid)) out.push_back(titleOf(connection.display, window));
    return out;
}

std::vector<PlacedWindow> placedWindowsOf(pid_t pid) {
    std::vector<PlacedWindow> out;
    Connection connection;
    if (!connection.display) return out;
    for (::Window window : shownBy(connection.display, pid)) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(connection.display, window, &attributes)) continue;
        int x = 0, y = 0;
        ::Window child = 0;
        // The attributes' own x and y are relative to the parent, which may be a frame;
        // translating the window's origin to the root gives its place on the screen.
        XTranslateCoordinates(connection.display, window, DefaultRootWindow(connection.display), 0, 0, &x, &y, &child);
        out.push_back({titleOf(connection.display, window), x, y, attributes.width, attributes.height});
    }
    return out;
}

namespace {

bool pressIn(pid_t pid, const std::string& key, bool withControl) {
    Connection connection;
    ::Display* display = connection.display;
    if (!display) return false;
    const auto windows = shownBy(display, pid);
    if (windows.empty()) return false;
    XRaiseWindow(display, windows.front());
    XSetInputFocus(display, windows.front(), RevertToParent, CurrentTime);
    // Makes the server handle the raise and the focus before the wait begins.
    XSync(display, False);
    // The program learns of its focus through the server: a moment before the keys.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
    const KeyCode letter = XKeysymToKeycode(display, XStringToKeysym(key.c_str()));
    // Control goes down first and comes up last, so the letter arrives modified and no key stays
    // held on the server.
    if (withControl) XTestFakeKeyEvent(display, control, True, 0);
    XTestFakeKeyEvent(display, letter, True, 0);
    XTestFakeKeyEvent(display, letter, False, 0);
    if (withControl) XTestFakeKeyEvent(display, control, False, 0);
    XSync(display, False);
    // Says that the keys were sent, not that the program acted on them.
    return true;
}

}  // namespace

bool pressWithControl(pid_t pid, const std::string& key) {
    return pressIn(pid, key, true);
}

bool press(pid_t pid, const std::string& key) {
    return pressIn(pid, key, false);
}

std::string textIn(pid_t pid) {
    Connection connection;
    ::Display* display = connection.display;
    if (!display) return "";
    std::string text;
    for (::Window window : shownBy(display, pid)) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, window, &attributes)) continue;
        XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                                  static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
        // Null, for instance, when the window has gone or lies partly off the screen; its text is
        // then left out.
        if (!image) continue;
        // Twice the size, grey: the recogniser reads small screen type far better so.
        constexpr int scale = 2;
        platform::OcrBitmap bitmap;
        bitmap.width = attributes.width * scale;
        bitmap.height = attributes.height * scale;
        bitmap.pixels.resize(static_cast<std::size_t>(bitmap.width) * static_cast<std::size_t>(bitmap.height));
        for (int y = 0; y < bitmap.height; ++y)
            for (int x = 0; x < bitmap.width; ++x) {
                // Each source pixel fills a 2x2 block: x 0 and 1 read column 0, x 2 and 3 read
                // column 1.
                const unsigned long pixel = XGetPixel(image, x / scale, y / scale);
                // Takes red from bits 16 to 23, green from 8 to 15 and blue from 0 to 7. The grey
                // weights add up to 1000, so white stays 255 and pure red becomes 76.
                const unsigned long r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
                bitmap.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(bitmap.width) +
                              static_cast<std::size_t>(x)] =
                    static_cast<std::uint8_t>((r * 299 + g * 587 + b * 114) / 1000);
            }
        XDestroyImage(image);
        for (const auto& line : platform::TextRecognizer::perform({}, bitmap))
            if (!line.candidates.empty()) text += (text.empty() ? "" : " ") + line.candidates.front();
    }
    return text;
}

}  // namespace kelvane::journeys
