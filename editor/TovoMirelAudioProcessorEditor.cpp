#include "TovoMirelAudioProcessorEditor.h"

TovoMirelAudioProcessorEditor::TovoMirelAudioProcessorEditor (TovoMirelAudioProcessor& processor)
    : juce::AudioProcessorEditor (processor), processorRef (processor)
{
    setSize (728, 787);
}

void TovoMirelAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff0e061c));
}
