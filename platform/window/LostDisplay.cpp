#include "platform/window/LostDisplay.h"

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace platform {

namespace {

// Xlib calls this when the connection breaks; it must not return. Only
// write and _exit: the display, SDL and the process's exit handlers are out.
int DisplayLost(Display* display) {
    const char* name = display ? DisplayString(display) : nullptr;
    char line[256];
    const int length = std::snprintf(line, sizeof line,
                                     "ostrakand: lost the connection to the display%s%s; the game ends.\n",
                                     name && *name ? " " : "", name && *name ? name : "");
    if (length > 0) {
        const size_t size = static_cast<size_t>(length) < sizeof line ? static_cast<size_t>(length) : sizeof line - 1;
        ssize_t ignored = ::write(STDERR_FILENO, line, size);
        (void)ignored;
    }
    ::_exit(kLostDisplayExitCode);
}

}  // namespace

void EndOnLostDisplay() {
    // The Xlib that SDL's X11 driver loaded when it started: the program does
    // not link Xlib itself, so that nothing else changes in what it loads.
    void* xlib = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!xlib) return;
    using TSetHandler = XIOErrorHandler (*)(XIOErrorHandler);
    if (auto set = reinterpret_cast<TSetHandler>(::dlsym(xlib, "XSetIOErrorHandler"))) set(DisplayLost);
    ::dlclose(xlib);  // SDL's own reference keeps it loaded
}

}  // namespace platform
