#pragma once

#include "MessagePump.h"
#include "../support/PageDeadline.h"

#include <editor/TovoMirelAudioProcessorEditor.h>

#include <vector>

// The real editor, with its handlers in reach and every event it sends to the
// page recorded (and passed on to the page when asked to).
class EditorProbe : public TovoMirelAudioProcessorEditor
{
public:
    struct Event
    {
        juce::String id;
        juce::var payload;
        double timeMs; // Time::getMillisecondCounterHiRes when it was sent
    };

    using TovoMirelAudioProcessorEditor::TovoMirelAudioProcessorEditor;

    void tick()                               { timerCallback(); }
    void ready()                              { onReadyEvent (juce::var (new juce::DynamicObject())); }
    void params (const juce::var& payload)    { onParamsEvent (payload); }
    void ui (const juce::var& payload)        { onUiEvent (payload); }
    void fit (const juce::var& payload)       { onFitEvent (payload); }
    void resizeTo (const juce::var& payload)  { onResizeEvent (payload); }
    void presetSave (const juce::var& payload)   { onPresetSaveEvent (payload); }
    void presetDelete (const juce::var& payload) { onPresetDeleteEvent (payload); }
    void presetLoad()                            { onPresetLoadEvent (juce::var (new juce::DynamicObject())); }
    void importPresetFile (const juce::File& f)  { TovoMirelAudioProcessorEditor::importPresetFile (f); }
    // The listeners the editor registers on its browser view: what the page's events reach.
    auto pageEventListeners()                    { return makeWebViewOptionsWithCallbacks().getEventListeners(); }
    const juce::FileChooser* getFileChooser() const { return fileChooser.get(); }
    void closeFileChooser()                      { fileChooser.reset(); }

    bool isPageReady() const                              { return pageReady; }
    // Runs the message loop until the page has sent "ready".
    bool waitUntilPageReady()                             { return pumpUntil ([this] { return pageReady; }, pageShownDeadlineMs); }
    int getBaseHeight() const                             { return baseHeight; }
    int getFitAttempts() const                            { return fitAttempts; }
    int getScaleSaveCountdown() const                     { return scaleSaveCountdown; }
    int getFitCountdown() const                           { return fitCountdown; }
    const std::vector<float>& getLastSentValues() const   { return lastSentValues; }
    juce::WebBrowserComponent& getWebView()               { return webView; }
    const std::vector<Event>& getEvents() const           { return events; }
    // Ticks of the editor's timer so far, run by the timer or by tick().
    int getTicks() const                                  { return ticks; }

    std::vector<Event> takeEvents()
    {
        auto taken = std::move (events);
        events.clear();
        return taken;
    }

    juce::StringArray takeEventIds()
    {
        juce::StringArray ids;

        for (const auto& e : takeEvents())
            ids.add (e.id);

        return ids;
    }

    // When set, events also go to the real page.
    bool forwardToPage = false;

private:
    void timerCallback() override
    {
        TovoMirelAudioProcessorEditor::timerCallback();
        ++ticks;
    }

    void emitToPage (const juce::Identifier& eventId, const juce::var& payload) override
    {
        events.push_back ({ eventId.toString(), payload, juce::Time::getMillisecondCounterHiRes() });

        if (forwardToPage)
            TovoMirelAudioProcessorEditor::emitToPage (eventId, payload);
    }

    std::vector<Event> events;
    int ticks = 0;
};
