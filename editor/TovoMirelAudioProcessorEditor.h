#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "../processor/TovoMirelAudioProcessor.h"

// The effect's window: one browser view showing the embedded page, which talks
// to the processor through named events.
// Each duty's definitions are in TovoMirelAudioProcessorEditor<Duty>.cpp, the rest in TovoMirelAudioProcessorEditor.cpp.
class TovoMirelAudioProcessorEditor : public juce::AudioProcessorEditor,
                                      private juce::Timer
{
public:
    explicit TovoMirelAudioProcessorEditor (TovoMirelAudioProcessor&);
    ~TovoMirelAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override; // WindowScale

    // BrowserView
    static juce::WebBrowserComponent::Options makeWebViewOptions();
    static std::optional<juce::WebBrowserComponent::Resource> serveResource (const juce::String& path);

    // WindowScale
    static void saveWindowScale (float scale);
    static float loadWindowScale();
    static juce::File getSettingsFile();

private:
    void timerCallback() override;
    juce::WebBrowserComponent::Options makeWebViewOptionsWithCallbacks();

    // BrowserView
    std::optional<juce::WebBrowserComponent::Resource> onResourceRequest (const juce::String& path);
    // Every event to the page leaves through here, so tests can watch the traffic.
    virtual void emitToPage (const juce::Identifier& eventId, const juce::var& payload);

    // PageBridge: parameters, meters and interface state
    void onReadyEvent (const juce::var& payload);
    void onParamsEvent (const juce::var& payload);
    void onUiEvent (const juce::var& payload);
    std::vector<float> gatherParameterValues() const;
    void sendMeters();
    void sendState();
    void applyParamsFromPage (const juce::var& payload);
    void setParameterFromPage (const juce::String& parameterId, float value);
    void applyUiState (const juce::var& payload);
    double readParameterAsDouble (const juce::String& parameterId) const;

    // WindowScale: window scale, page fit and the settings file
    void onFitEvent (const juce::var& payload);
    void onResizeEvent (const juce::var& payload);
    void fitHeightToWidth();
    void updateResizeLimits();

    // PresetEvents: preset events and the import dialog
    void onPresetSaveEvent (const juce::var& payload);
    void onPresetLoadEvent (const juce::var& payload);
    void onPresetDeleteEvent (const juce::var& payload);
    static juce::File getPresetsFolder();
    void sendPresetList();
    void savePreset (const juce::var& payload);
    void deletePreset (const juce::var& payload);
    void launchImportChooser();
    void importChosenPreset (const juce::FileChooser& chooser);
    void importPresetFile (const juce::File& chosen);

    // The import dialog may finish after the editor has gone.
    struct OnImportFileChosen
    {
        juce::Component::SafePointer<TovoMirelAudioProcessorEditor> editor;
        void operator() (const juce::FileChooser& chooser) const;
    };

    static constexpr int designWidth = 750;
    static constexpr float minScale = 0.6f;
    static constexpr float maxScale = 1.8f;
    static constexpr float defaultScale = 0.97f;
    static constexpr juce::uint32 backgroundArgb = 0xff0e061c;

    bool initialised = false;
    int scaleSaveCountdown = 0;
    int fitCountdown = 0;
    int fitAttempts = 0;
    std::unique_ptr<juce::FileChooser> fileChooser;
    TovoMirelAudioProcessor& audioProcessor;
    int baseHeight = 811;
    bool pageReady = false;
    std::vector<float> lastSentValues;
    // The meters as last sent; a repeat would only cost the page an evaluation.
    std::optional<std::array<double, 6>> lastSentMeters;
    juce::WebBrowserComponent webView;

    // Tests drive the handlers and watch emitToPage through this subclass.
    friend class EditorProbe;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TovoMirelAudioProcessorEditor)
};
