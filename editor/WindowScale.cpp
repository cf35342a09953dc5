/*
 * Ties the editor's size to a design width and a height reported by the page. Each resize stores
 * the width's scale, clamped, in the processor, and "fit" and "resize" events from the page change
 * the base height or apply a chosen scale. The last scale is kept in an XML settings file, and
 * defaultScale is used when that file or its value is unusable.
 */
#include "TovoMirelAudioProcessorEditor.h"

#include <cmath>

void TovoMirelAudioProcessorEditor::resized()
{
    webView.setBounds (getLocalBounds());

    // The constructor's own sizing records nothing.
    if (! initialised || getWidth() <= 0)
        return;

    fitCountdown = 8;
    // For example, a width of 1.5 × designWidth stores 1.5 if that lies within minScale to
    // maxScale.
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
    // The ratio follows the new baseHeight, so a later drag keeps the page's proportions.
    sizeConstrainer->setFixedAspectRatio ((double) designWidth / (double) baseHeight);
}

void TovoMirelAudioProcessorEditor::fitHeightToWidth()
{
    // For example, a width of 1.2 × designWidth with baseHeight 600 gives a target of 720.
    const auto target = juce::roundToInt (getWidth() / (double) designWidth * baseHeight);

    // A gap of up to 2 pixels is left alone, which also avoids another round of resized for
    // rounding alone.
    if (std::abs (getHeight() - target) > 2)
        setBounds (getX(), getY(), getWidth(), target);
}

void TovoMirelAudioProcessorEditor::onFitEvent (const juce::var& payload)
{
    // Clamped before the cut to an integer, which gives the same result as cutting
    // first without overflowing on huge numbers.
    const auto h = (int) juce::jlimit (400.0, 2000.0, (double) payload.getProperty ("h", {}));

    // A missing "h" reads as 0 and clamps to 400; 650.7 becomes 650. Only a changed height
    // rebuilds the limits.
    if (h != baseHeight)
    {
        baseHeight = h;
        updateResizeLimits();
    }

    fitHeightToWidth();
}

void TovoMirelAudioProcessorEditor::onResizeEvent (const juce::var& payload)
{
    // A missing "s" reads as 0 and clamps to 0.6; the height is scaled from baseHeight, not the
    // current height.
    const auto s = juce::jlimit (0.6, 1.8, (double) payload.getProperty ("s", {}));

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

float TovoMirelAudioProcessorEditor::loadWindowScale()
{
    // A missing or unparsable file gives no element, so defaultScale is returned.
    if (auto settings = juce::XmlDocument::parse (getSettingsFile()))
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
    // Created here so that saveWindowScale's write has a folder to go into.
    folder.createDirectory();
    return folder.getChildFile ("settings.xml");
}
