#pragma once

#include "../processor/TovoMirelAudioProcessor.h"

class TovoMirelAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit TovoMirelAudioProcessorEditor (TovoMirelAudioProcessor& processor);

    void paint (juce::Graphics& g) override;

private:
    TovoMirelAudioProcessor& processorRef;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TovoMirelAudioProcessorEditor)
};
