// The editor's window scale and page fit: resizing, the "fit" and "resize"
// events, and the settings file that keeps the last scale.

#include "TovoMirelAudioProcessorEditor.h"

#include "../processor/SafeXmlText.h"

#include <cmath>
#include <string_view>

void TovoMirelAudioProcessorEditor::resized()
{
    webView.setBounds (getLocalBounds());

    // The constructor's own sizing records nothing.
    if (! initialised || getWidth() <= 0)
        return;

    fitCountdown = 8;
    audioProcessor.uiScale.exchange (juce::jlimit (minScale, maxScale, (float) getWidth() / (float) designWidth));
    scaleSaveCountdown = 15;
}

void TovoMirelAudioProcessorEditor::updateResizeLimits()
{
    auto* sizeConstrainer = getConstrainer();

    // The ratio goes first so that the new limits are applied without it.
    sizeConstrainer->setFixedAspectRatio (0.0);
    setResizeLimits (juce::roundToInt (designWidth * minScale),
                     juce::roundToInt (baseHeight * 0.6),
                     juce::roundToInt (designWidth * maxScale),
                     juce::roundToInt (baseHeight * 1.8));
    sizeConstrainer->setFixedAspectRatio ((double) designWidth / (double) baseHeight);
}

void TovoMirelAudioProcessorEditor::fitHeightToWidth()
{
    const auto target = juce::roundToInt (getWidth() / (double) designWidth * baseHeight);

    if (std::abs (getHeight() - target) > 2)
        setBounds (getX(), getY(), getWidth(), target);
}

void TovoMirelAudioProcessorEditor::onFitEvent (const juce::var& payload)
{
    // Clamped before the cut to an integer, which gives the same result as cutting
    // first without overflowing on huge numbers. A height that is no number (the
    // text "nan") would pass the clamp: it counts as none, like a missing one.
    const auto requested = (double) payload.getProperty ("h", {});
    const auto h = (int) juce::jlimit (400.0, 2000.0, std::isnan (requested) ? 0.0 : requested);

    if (h != baseHeight)
    {
        baseHeight = h;
        updateResizeLimits();
    }

    fitHeightToWidth();
}

void TovoMirelAudioProcessorEditor::onResizeEvent (const juce::var& payload)
{
    // A scale that is no number counts as none, like a missing one.
    const auto requested = (double) payload.getProperty ("s", {});
    const auto s = juce::jlimit (0.6, 1.8, std::isnan (requested) ? 0.0 : requested);

    setBounds (getX(), getY(),
               juce::roundToInt (s * designWidth),
               juce::roundToInt (baseHeight * s));
}

//==============================================================================
void TovoMirelAudioProcessorEditor::saveWindowScale (float scale)
{
    juce::XmlElement settings ("TovoMirelDelaySettings");
    settings.setAttribute ("windowScale2", (double) scale);
    settings.writeTo (getSettingsFile());
}

namespace
{
// Anything may have written the file: it goes through the checks that keep
// JUCE's XML parser safe, like a state block. Refused text reads as no file.
std::unique_ptr<juce::XmlElement> parseSettingsFile (const juce::File& file)
{
    juce::MemoryBlock bytes;

    if (! file.loadFileAsData (bytes))
        return {};

    // What JUCE's parser would read: up to a zero byte, after a byte-order mark.
    std::string_view text (static_cast<const char*> (bytes.getData()), bytes.getSize());
    text = text.substr (0, text.find ('\0'));

    if (text.substr (0, 3) == "\xef\xbb\xbf")
        text.remove_prefix (3);

    if (! isSafeXmlText (text))
        return {};

    return juce::XmlDocument::parse (juce::String::fromUTF8 (text.data(), (int) text.size()));
}
} // namespace

float TovoMirelAudioProcessorEditor::loadWindowScale()
{
    if (auto settings = parseSettingsFile (getSettingsFile()))
    {
        if (settings->hasAttribute ("windowScale2"))
        {
            const auto scale = (float) settings->getDoubleAttribute ("windowScale2");

            // A value that is not a number counts as no value.
            if (! std::isnan (scale))
                return scale;
        }
    }

    return defaultScale;
}

juce::File TovoMirelAudioProcessorEditor::getSettingsFile()
{
    auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                      .getChildFile ("Tovo Mirel Delay");
    folder.createDirectory();
    return folder.getChildFile ("settings.xml");
}
