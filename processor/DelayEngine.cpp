#include "TovoMirelAudioProcessor.h"

// Placeholder until the engine lands: processing leaves the audio untouched.
void TovoMirelAudioProcessor::prepareToPlay (double sampleRate, int)
{
    currentSampleRate = sampleRate;
}

void TovoMirelAudioProcessor::processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&)
{
}

float TovoMirelAudioProcessor::readDelayLine (const std::vector<float>&, float) const
{
    return 0.0f;
}
