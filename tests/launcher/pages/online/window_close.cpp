/*
 * Delivers the close request as X client messages over a short-lived connection of its own. The
 * work runs on a helper thread, which first switches network namespace if asked, then opens the
 * display and compares the title of each direct child of the root window. The caller joins that
 * thread before it reads the count, so the shared result needs no lock.
 */
#include "window_close.h"
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <thread>
#include <unistd.h>

namespace {

// A window without a readable title never matches, while an empty end matches any window that has
// one.
bool title_ends_with(Display* x, Window w, const std::string& end) {
    XTextProperty name{};
    if (!XGetWMName(x, w, &name) || !name.value) return false;
    const std::string title(reinterpret_cast<const char*>(name.value), name.nitems);
    XFree(name.value);
    return title.size() >= end.size() && title.compare(title.size() - end.size(), end.size(), end) == 0;
}

int close_on(const std::string& display, const std::string& title_end) {
    Display* x = XOpenDisplay(display.c_str());
    if (!x) return -1;
    const Atom protocols = XInternAtom(x, "WM_PROTOCOLS", False);
    const Atom remove = XInternAtom(x, "WM_DELETE_WINDOW", False);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    int asked = 0;
    if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; i++) {
            if (!title_ends_with(x, children[i], title_end)) continue;
            XEvent e;
            memset(&e, 0, sizeof e);
            e.xclient.type = ClientMessage;
            e.xclient.window = children[i];
            e.xclient.message_type = protocols;
            // Format 32 means the data is read as longs: l[0] names the protocol, l[1] the time.
            e.xclient.format = 32;
            e.xclient.data.l[0] = static_cast<long>(remove);
            e.xclient.data.l[1] = CurrentTime;
            if (XSendEvent(x, children[i], False, NoEventMask, &e)) asked++;
        }
        if (children) XFree(children);
    }
    // Returns once the server has processed the events sent above.
    XSync(x, False);
    XCloseDisplay(x);
    return asked;
}

}  // namespace

int ask_windows_to_close(const std::string& display, const std::string& title_end, pid_t netns_pid) {
    int asked = -1;
    // A thread of its own: entering another namespace changes only it.
    std::thread ask([&] {
        if (netns_pid > 0) {
            const int fd = open(("/proc/" + std::to_string(netns_pid) + "/ns/net").c_str(), O_RDONLY);
            const bool entered = fd >= 0 && setns(fd, CLONE_NEWNET) == 0;
            if (fd >= 0) close(fd);
            // Leaves asked at -1, the same answer as a display that did not open.
            if (!entered) return;
        }
        asked = close_on(display, title_end);
    });
    ask.join();
    return asked;
}
