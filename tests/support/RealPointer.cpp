/*
 * Moves and clicks the display's pointer through the XTest extension, over one X connection held
 * from construction to destruction. Each event is flushed with XSync, so the server has it before
 * the call returns; isAvailable tells whether the connection and extension exist.
 */
#include "RealPointer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace
{
Display* asDisplay (void* d)  { return static_cast<Display*> (d); }
}

RealPointer::RealPointer() : display (XOpenDisplay (nullptr)) {}

RealPointer::~RealPointer()
{
    if (display != nullptr)
        XCloseDisplay (asDisplay (display));
}

bool RealPointer::isAvailable() const
{
    int event = 0, error = 0, major = 0, minor = 0;
    return display != nullptr && XTestQueryExtension (asDisplay (display), &event, &error, &major, &minor);
}

void RealPointer::moveTo (int x, int y)
{
    // A screen of -1 means the pointer's current screen.
    XTestFakeMotionEvent (asDisplay (display), -1, x, y, CurrentTime);
    XSync (asDisplay (display), False);
}

void RealPointer::press()
{
    // Button 1 is the primary button.
    XTestFakeButtonEvent (asDisplay (display), 1, True, CurrentTime);
    XSync (asDisplay (display), False);
}

void RealPointer::release()
{
    XTestFakeButtonEvent (asDisplay (display), 1, False, CurrentTime);
    XSync (asDisplay (display), False);
}

void RealPointer::clickAt (int x, int y)
{
    moveTo (x, y);
    press();
    release();
}
