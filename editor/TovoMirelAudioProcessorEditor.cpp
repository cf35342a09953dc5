#include "TovoMirelAudioProcessorEditor.h"

TovoMirelAudioProcessorEditor::TovoMirelAudioProcessorEditor (TovoMirelAudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      audioProcessor (p),
      webView (makeWebViewOptionsWithCallbacks())
{
    addAndMakeVisible (webView);
    setResizable (true, true);
    updateResizeLimits();

    // A NaN scale fails the test too, so it counts as not set.
    auto scale = audioProcessor.uiScale.load();

    if (! (scale > 0.0f))
        scale = loadWindowScale();

    scale = scale < minScale ? minScale : juce::jmin (scale, maxScale);
    audioProcessor.uiScale.exchange (scale);

    setSize (juce::roundToInt ((float) designWidth * scale),
             juce::roundToInt ((float) baseHeight * scale));

    initialised = true;

    webView.goToURL (juce::WebBrowserComponent::getResourceProviderRoot());
    startTimer (33);
}

TovoMirelAudioProcessorEditor::~TovoMirelAudioProcessorEditor()
{
    stopTimer();

    // A scale set shortly before closing is still written.
    if (scaleSaveCountdown > 0)
        saveWindowScale (audioProcessor.uiScale.load());
}

void TovoMirelAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (backgroundArgb));
}

void TovoMirelAudioProcessorEditor::timerCallback()
{
    if (scaleSaveCountdown > 0 && --scaleSaveCountdown == 0)
        saveWindowScale (audioProcessor.uiScale.load());

    if (fitCountdown > 0 && --fitCountdown == 0 && fitAttempts < 6)
    {
        ++fitAttempts;
        fitHeightToWidth();
    }

    if (! pageReady)
        return;

    sendMeters();

    auto current = gatherParameterValues();

    if (current != lastSentValues)
    {
        sendState();
        lastSentValues = std::move (current);
    }
}
