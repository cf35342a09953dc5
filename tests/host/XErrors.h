#pragma once

#include <dlfcn.h>

// A bare X server has no window manager, and Xlib's default handler ends the
// program on the errors that follow from that; hosts run under one.
inline void ignoreXErrors()
{
    using Handler = int (*) (void*, void*);

    if (auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY))
        if (auto* setHandler = reinterpret_cast<Handler (*) (Handler)> (dlsym (x11, "XSetErrorHandler")))
            setHandler ([] (void*, void*) { return 0; });
}
