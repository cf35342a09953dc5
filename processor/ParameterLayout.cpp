/*
 * Builds the plug-in's parameter layout from ParameterIds and supplies the choice lists and
 * division lengths the processor reads back. Continuous parameters can be skewed so that a chosen
 * value sits at the middle of the control. Switches and choices register only a name and a
 * default. Every parameter is given the same version hint, and readParameter fetches the current
 * value stored for an id.
 */
#include "ParameterLayout.h"

#include "ParameterIds.h"

namespace
{
constexpr int kVersionHint = 1;

void addContinuous (juce::AudioProcessorValueTreeState::ParameterLayout& layout,
                    const char* id, const char* name, float start, float end,
                    float centre, float defaultValue, const char* label)
{
    // An interval of 0 keeps the range continuous, and a skew of 1 keeps it linear until
    // setSkewForCentre changes it.
    juce::NormalisableRange<float> range (start, end, 0.0f, 1.0f, false);

    // A centre of 0 or below, as with kLinear, leaves the range linear. Time's centre of 250 puts
    // 250 ms at the middle of its 20 to 2000 ms range.
    if (centre > 0.0f)
        range.setSkewForCentre (centre);

    auto attributes = juce::AudioParameterFloatAttributes();

    // A null label leaves the attributes' default label in place.
    if (label != nullptr)
        attributes = attributes.withLabel (label);

    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, kVersionHint },
                                                             name, range, defaultValue, attributes));
}

void addSwitch (juce::AudioProcessorValueTreeState::ParameterLayout& layout,
                const char* id, const char* name, bool defaultValue)
{
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, kVersionHint },
                                                            name, defaultValue));
}

void addChoice (juce::AudioProcessorValueTreeState::ParameterLayout& layout,
                const char* id, const char* name, const juce::StringArray& choices, int defaultIndex)
{
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, kVersionHint },
                                                              name, choices, defaultIndex));
}

constexpr float kLinear = 0.0f; // no centre: skew stays 1
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    // The arguments are, in order: id, display name, start, end, centre (kLinear for none),
    // default value and unit label.
    addContinuous (layout, ParameterIds::time,  "Time",      20.0f,  2000.0f,  250.0f,  250.0f,  "ms");
    addContinuous (layout, ParameterIds::fb,    "Feedback",  0.0f,   1.1f,     kLinear, 0.13f,   nullptr);
    addContinuous (layout, ParameterIds::hp,    "Low Cut",   20.0f,  2000.0f,  200.0f,  120.0f,  "Hz");
    addContinuous (layout, ParameterIds::lp,    "High Cut",  400.0f, 18000.0f, 2700.0f, 6000.0f, "Hz");
    addContinuous (layout, ParameterIds::res,   "Resonance", -6.0f,  14.0f,    kLinear, 0.0f,    "dB");
    addContinuous (layout, ParameterIds::drive, "Heat",      0.0f,   1.0f,     kLinear, 0.0f,    nullptr);
    addContinuous (layout, ParameterIds::wob,   "Wobble",    0.0f,   1.0f,     kLinear, 0.2f,    nullptr);
    addContinuous (layout, ParameterIds::mix,   "Mix",       0.0f,   1.0f,     kLinear, 0.4f,    nullptr);
    addContinuous (layout, ParameterIds::width, "Width",     0.0f,   1.0f,     kLinear, 1.0f,    nullptr);
    addContinuous (layout, ParameterIds::duck,  "Ducking",   0.0f,   1.0f,     kLinear, 0.0f,    nullptr);
    addSwitch (layout, ParameterIds::pingpong, "Ping-Pong", true);
    addSwitch (layout, ParameterIds::sat, "Saturation On", true);
    // Default index 0 selects Tape.
    addChoice (layout, ParameterIds::satType, "Saturation Type", getSaturationTypeChoices(), 0);
    addSwitch (layout, ParameterIds::agc, "Auto Gain", true);
    addSwitch (layout, ParameterIds::dryKill, "Kill Dry", false);
    addSwitch (layout, ParameterIds::bypass, "Bypass", false);
    addSwitch (layout, ParameterIds::sync, "Sync", true);
    // Default index 2 selects 1/8.
    addChoice (layout, ParameterIds::div, "Division", getDivisionChoices(), 2);

    return layout;
}

juce::StringArray getSaturationTypeChoices()
{
    return { "Tape", "Tube", "Fuzz" };
}

juce::StringArray getDivisionChoices()
{
    return { "1/16", "1/8T", "1/8", "1/4T", "1/8D", "1/4", "1/4D", "1/2" };
}

float divisionToBeats (int divisionIndex) noexcept
{
    // For example, -3 gives 0.25 beats and 12 gives 2 beats.
    const auto index = divisionIndex < 0 ? 0 : juce::jmin (divisionIndex, 7);
    return kDivisionBeats[index];
}

float readParameter (const juce::AudioProcessorValueTreeState& state, juce::StringRef parameterId) noexcept
{
    return state.getRawParameterValue (parameterId)->load();
}
