#pragma once

#include "processor/ParameterIds.h"
#include "processor/TovoMirelAudioProcessor.h"

#include <random>

namespace EngineTest
{
// Sets a parameter to a value in its own units, as the host would.
inline void setParameter (TovoMirelAudioProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// Uniform noise in [-amplitude, amplitude] on both channels, reproducible by seed.
inline void fillNoise (juce::AudioBuffer<float>& buffer, std::mt19937& random, float amplitude)
{
    std::uniform_real_distribution<float> noise (-amplitude, amplitude);

    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, noise (random));
}

struct Setting
{
    const char* id;
    float value;
};

// Default parameters apart from the listed ones.
inline void applySettings (TovoMirelAudioProcessor& processor, std::initializer_list<Setting> settings)
{
    for (const auto& s : settings)
        setParameter (processor, s.id, s.value);
}
} // namespace EngineTest
