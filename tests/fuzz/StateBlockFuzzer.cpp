// libFuzzer target: arbitrary bytes handed to setStateInformation never crash,
// hang or leave a parameter outside its range, and whatever the processor then
// saves restores to the same values.

#include "FuzzChecks.h"

#include <cmath>

namespace
{
struct Values
{
    std::vector<float> parameters;
    std::vector<float> spans;
    float tint, scale;
    bool neg;

    // The parameter tree turns a restored value into a normalised one and
    // back, which may move it by a rounding step, and ignores a change of
    // about that size; the interface values come back exactly.
    bool matches (const Values& other) const
    {
        for (size_t i = 0; i < parameters.size(); ++i)
            if (std::abs (parameters[i] - other.parameters[i]) > spans[i] * 1.0e-6f)
                return false;

        return tint == other.tint && scale == other.scale && neg == other.neg;
    }
};

Values checkedValues (TovoMirelAudioProcessor& processor)
{
    requireParametersInRange (processor);
    Values v { {}, {}, processor.uiTint.load(), processor.uiScale.load(), processor.uiNeg.load() };

    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = static_cast<juce::RangedAudioParameter*> (parameter);
        const auto& range = ranged->getNormalisableRange();
        v.parameters.push_back (readParameter (processor.apvts, ranged->paramID));
        v.spans.push_back (range.end - range.start);
    }

    require (std::isfinite (v.tint) && std::isfinite (v.scale), "a tint or scale that is no finite number");
    return v;
}

// Two processors for the whole run: building one costs more than a restore.
// Restoring a fresh processor's block returns either to its starting state.
struct Processors
{
    TovoMirelAudioProcessor restored, again;
    juce::MemoryBlock freshBlock;

    Processors() { restored.getStateInformation (freshBlock); }

    void reset()
    {
        restored.setStateInformation (freshBlock.getData(), (int) freshBlock.getSize());
        again.setStateInformation (freshBlock.getData(), (int) freshBlock.getSize());
    }
};

Processors* processors = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // The parameter-tree state runs a timer, which needs a message manager.
    juce::MessageManager::getInstance();
    processors = new Processors();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (size_t) std::numeric_limits<int>::max())
        return 0;

    processors->reset();
    auto& processor = processors->restored;
    processor.setStateInformation (data, (int) size);
    const auto restored = checkedValues (processor);

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);

    processors->again.setStateInformation (saved.getData(), (int) saved.getSize());
    require (checkedValues (processors->again).matches (restored), "a saved block restores to other values");
    return 0;
}
