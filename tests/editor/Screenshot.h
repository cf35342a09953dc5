#pragma once

#include "../support/PageDeadline.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdlib>

// Screenshots of windows on the test display, taken with ImageMagick's import.

inline juce::File getArtifactsFolder()
{
    juce::File folder (TOVOMIREL_ARTIFACTS_DIR);
    folder.createDirectory();
    return folder;
}

// The test display keeps no pixels for a covered part of a window: import
// reads it as black. Tests that run at the same time open their windows in the
// same places, so the window goes on top before each capture. Until it has
// redrawn what that uncovered, that part is still black, and the waits around
// captures take another.
inline juce::Image captureWindow (unsigned long windowId, const juce::File& target)
{
    juce::ChildProcess import;
    target.deleteFile();

    // Without a window import waits for a click with the whole display grabbed,
    // which would stall every other program on it.
    if (windowId == 0)
        return {};

    const auto window = "0x" + juce::String::toHexString ((juce::int64) windowId);
    juce::ChildProcess raise;

    if (raise.start (juce::StringArray { "xdotool", "windowraise", window }, 0))
        raise.waitForProcessToFinish (20000);

    if (! import.start (juce::StringArray { "import", "-window", window, target.getFullPathName() }))
        return {};

    if (! import.waitForProcessToFinish (20000))
        import.kill();

    return juce::ImageFileFormat::loadFrom (target);
}

// A window shows the page once it is full size and holds both the page's
// background colour and drawing on it, but not the browser's blank white nor
// the black of parts that other windows cover (the page itself has a few
// per cent of black).
struct PageCoverage
{
    int width = 0, height = 0;
    double white = 1.0;         // share of near-white pixels
    double black = 1.0;         // share of near-black pixels
    double background = 0.0;    // share of pixels in the background colour
    double drawn = 0.0;         // share of the other pixels

    bool isUncovered() const    { return black < 0.1; }

    bool showsPage() const
    {
        return width >= 450 && height >= 380 && white < 0.2 && isUncovered() && background > 0.01 && drawn > 0.01;
    }
};

inline PageCoverage measurePage (const juce::Image& image)
{
    if (! image.isValid() || image.getWidth() == 0 || image.getHeight() == 0)
        return {};

    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    const auto pageBackground = juce::Colour (0xff0e061c);
    long white = 0, black = 0, drawn = 0, background = 0;

    for (int y = 0; y < image.getHeight(); ++y)
    {
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = pixels.getPixelColour (x, y);

            if (c.getRed() > 240 && c.getGreen() > 240 && c.getBlue() > 240)
                ++white;

            if (c.getRed() < 8 && c.getGreen() < 8 && c.getBlue() < 8)
                ++black;

            const auto distance = std::abs (c.getRed() - pageBackground.getRed()) + std::abs (c.getGreen() - pageBackground.getGreen())
                                  + std::abs (c.getBlue() - pageBackground.getBlue());
            ++(distance > 24 ? drawn : background);
        }
    }

    const auto total = (double) image.getWidth() * image.getHeight();
    return { image.getWidth(), image.getHeight(), white / total, black / total, background / total, drawn / total };
}
