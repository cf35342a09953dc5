#include "TovoMirelAudioProcessor.h"

// Placeholder until the state block lands.
void TovoMirelAudioProcessor::getStateInformation (juce::MemoryBlock&)
{
}

void TovoMirelAudioProcessor::setStateInformation (const void*, int)
{
}
