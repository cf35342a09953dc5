#pragma once

// The display's own pointer, moved and pressed through the XTest extension:
// the events reach the windows the way a mouse's do. Each call returns once
// the X server has handled it. (Xlib's macros stay in the .cpp, away from JUCE.)
class RealPointer
{
public:
    RealPointer();
    ~RealPointer();

    RealPointer (const RealPointer&) = delete;
    RealPointer& operator= (const RealPointer&) = delete;

    bool isAvailable() const;

    void moveTo (int x, int y);
    void press();
    void release();
    void clickAt (int x, int y);

private:
    void* display;
};
