#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdlib>

// Screenshots of windows on the test display, taken with ImageMagick's import.

inline juce::File getArtifactsFolder()
{
    juce::File folder (TOVOMIREL_ARTIFACTS_DIR);
    folder.createDirectory();
    return folder;
}

inline juce::Image captureWindow (unsigned long windowId, const juce::File& target)
{
    juce::ChildProcess import;
    target.deleteFile();

    // Without a window import waits for a click with the whole display grabbed,
    // which would stall every other program on it.
    if (windowId == 0)
        return {};

    if (! import.start (juce::StringArray { "import", "-window", "0x" + juce::String::toHexString ((juce::int64) windowId),
                                            target.getFullPathName() }))
        return {};

    if (! import.waitForProcessToFinish (20000))
        import.kill();

    return juce::ImageFileFormat::loadFrom (target);
}

// How long a window may take to show its page. A new page took 33 s on a test
// machine at load 70; waits end as soon as the page shows.
constexpr int pageShownDeadlineMs = 120000;

// A window shows the page once it is full size and holds both the page's
// background colour and drawing on it, but not the browser's blank white.
struct PageCoverage
{
    int width = 0, height = 0;
    double white = 1.0;         // share of near-white pixels
    double background = 0.0;    // share of pixels in the background colour
    double drawn = 0.0;         // share of the other pixels

    bool showsPage() const
    {
        return width >= 450 && height >= 380 && white < 0.2 && background > 0.01 && drawn > 0.01;
    }
};

inline PageCoverage measurePage (const juce::Image& image)
{
    if (! image.isValid() || image.getWidth() == 0 || image.getHeight() == 0)
        return {};

    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    const auto pageBackground = juce::Colour (0xff0e061c);
    long white = 0, drawn = 0, background = 0;

    for (int y = 0; y < image.getHeight(); ++y)
    {
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = pixels.getPixelColour (x, y);

            if (c.getRed() > 240 && c.getGreen() > 240 && c.getBlue() > 240)
                ++white;

            const auto distance = std::abs (c.getRed() - pageBackground.getRed()) + std::abs (c.getGreen() - pageBackground.getGreen())
                                  + std::abs (c.getBlue() - pageBackground.getBlue());
            ++(distance > 24 ? drawn : background);
        }
    }

    const auto total = (double) image.getWidth() * image.getHeight();
    return { image.getWidth(), image.getHeight(), white / total, background / total, drawn / total };
}
