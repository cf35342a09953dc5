// The editor's construction with its page callbacks, painting, destruction and
// the timer that runs its duties.

#include "TovoMirelAudioProcessorEditor.h"
#include "BrowserEngine.h"

// webView is declared last, so audioProcessor and the other members its callbacks use are
// initialised before it is built.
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

    // The processor's scale wins; the saved window scale is read only when that scale is unset.
    if (! (scale > 0.0f))
        scale = loadWindowScale();

    // Clamped to 0.6..1.8. A saved 2.5 becomes 1.8, giving a window of 1350 × 1460 (750 × 1.8, 811
    // × 1.8 rounded).
    scale = scale < minScale ? minScale : juce::jmin (scale, maxScale);
    // Writes the clamped scale back, so the processor holds it for the next editor.
    audioProcessor.uiScale.exchange (scale);

    setSize (juce::roundToInt ((float) designWidth * scale),
             juce::roundToInt ((float) baseHeight * scale));

    // Set after the first setSize, so that call still sees it false.
    initialised = true;

    webView.goToURL (juce::WebBrowserComponent::getResourceProviderRoot());
    // 33 ms gives about 30 ticks a second; each tick runs the countdowns and, once the page is
    // ready, sends meters and changed state.
    startTimer (33);
}

juce::WebBrowserComponent::Options TovoMirelAudioProcessorEditor::makeWebViewOptionsWithCallbacks()
{
    // Before the browser view exists, which loads the engine.
    keepBrowserEngineLoaded();

    // Each named page event goes to its own handler, and every resource request goes to
    // onResourceRequest.
    return makeWebViewOptions()
        .withEventListener ("ready",        [this] (const juce::var& p) { onReadyEvent (p); })
        .withEventListener ("presetSave",   [this] (const juce::var& p) { onPresetSaveEvent (p); })
        .withEventListener ("presetLoad",   [this] (const juce::var& p) { onPresetLoadEvent (p); })
        .withEventListener ("presetDelete", [this] (const juce::var& p) { onPresetDeleteEvent (p); })
        .withEventListener ("params",       [this] (const juce::var& p) { onParamsEvent (p); })
        .withEventListener ("ui",           [this] (const juce::var& p) { onUiEvent (p); })
        .withEventListener ("fit",          [this] (const juce::var& p) { onFitEvent (p); })
        .withEventListener ("resize",       [this] (const juce::var& p) { onResizeEvent (p); })
        .withResourceProvider ([this] (const juce::String& path) { return onResourceRequest (path); });
}

TovoMirelAudioProcessorEditor::~TovoMirelAudioProcessorEditor()
{
    // The timer stops first, so no tick runs while the editor is being torn down.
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
    // The save happens on the tick where the countdown reaches zero, so a countdown of n saves
    // after about n × 33 ms.
    if (scaleSaveCountdown > 0 && --scaleSaveCountdown == 0)
        saveWindowScale (audioProcessor.uiScale.load());

    // At most six fits in the editor's life, because fitAttempts is not reset here.
    if (fitCountdown > 0 && --fitCountdown == 0 && fitAttempts < 6)
    {
        ++fitAttempts;
        fitHeightToWidth();
    }

    // Until the page has sent "ready", neither meters nor state are sent.
    if (! pageReady)
        return;

    sendMeters();

    auto current = gatherParameterValues();

    // State is sent only when a normalised parameter value or the host bpm differs from the last
    // send.
    if (current != lastSentValues)
    {
        sendState();
        lastSentValues = std::move (current);
    }
}
