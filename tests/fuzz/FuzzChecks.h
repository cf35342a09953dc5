#pragma once

#include "processor/TovoMirelAudioProcessor.h"

#include <cstdio>
#include <cstdlib>

// Ends the run on a broken rule; libFuzzer keeps the input that got there.
inline void require (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "fuzzer: %s\n", what);
        std::abort();
    }
}

// Every parameter inside its range, in real units and normalised.
inline void requireParametersInRange (TovoMirelAudioProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        require (ranged != nullptr, "a parameter without a range");

        const auto& range = ranged->getNormalisableRange();
        const auto raw = readParameter (processor.apvts, ranged->paramID);
        require (raw >= range.start && raw <= range.end, "a parameter outside its range");
        require (parameter->getValue() >= 0.0f && parameter->getValue() <= 1.0f, "a normalised value outside 0 to 1");
    }
}
