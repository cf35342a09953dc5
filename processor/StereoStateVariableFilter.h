#pragma once

#include "StereoLanes.h"

#include <juce_core/juce_core.h>

#include <cmath>

enum class StereoFilterType
{
    lowpass,
    highpass
};

// JUCE's TPT state-variable filter (dsp::StateVariableTPTFilter) for both
// channels at once: the coefficients from the same formulas and each sample
// through the same operations in the same order, so each lane gives exactly
// what JUCE's filter gives for its channel. A copy in a local keeps the state
// in registers across a loop instead of behind a call per sample and channel.
template <StereoFilterType type>
class StereoStateVariableFilter
{
public:
    StereoStateVariableFilter() noexcept
    {
        reset();
        update();
    }

    void prepare (double newSampleRate) noexcept
    {
        sampleRate = newSampleRate;
        reset();
        update();
    }

    void reset() noexcept { s1 = s2 = Stereo::both (0.0f); }

    void setCutoffFrequency (float newFrequencyHz) noexcept
    {
        cutoffFrequency = newFrequencyHz;
        update();
    }

    void setResonance (float newResonance) noexcept
    {
        resonance = newResonance;
        update();
    }

    float getCutoffFrequency() const noexcept { return cutoffFrequency; }
    float getResonance() const noexcept { return resonance; }

    Stereo processSample (Stereo x) noexcept
    {
        const auto yHP = h * (x - s1 * gPlusR2 - s2);
        const auto yBP = yHP * g + s1;
        s1 = yHP * g + yBP;
        const auto yLP = yBP * g + s2;
        s2 = yBP * g + yLP;
        return type == StereoFilterType::highpass ? yHP : yLP;
    }

private:
    void update() noexcept
    {
        const auto gain = static_cast<float> (std::tan (juce::MathConstants<double>::pi * cutoffFrequency / sampleRate));
        const auto r2 = static_cast<float> (1.0 / resonance);
        g = Stereo::both (gain);
        gPlusR2 = Stereo::both (gain + r2); // JUCE adds the two afresh for every sample, to the same float
        h = Stereo::both (static_cast<float> (1.0 / (1.0 + r2 * gain + gain * gain)));
    }

    Stereo g, gPlusR2, h, s1, s2;
    double sampleRate = 44100.0;
    float cutoffFrequency = 1000.0f;
    float resonance = static_cast<float> (1.0 / std::sqrt (2.0));
};
