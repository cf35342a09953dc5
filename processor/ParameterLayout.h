#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The 18 automatable parameters, their choice lists and the sync division lengths.

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

juce::StringArray getSaturationTypeChoices();
juce::StringArray getDivisionChoices();

// Division lengths in quarter notes, in the order of getDivisionChoices().
inline constexpr float kDivisionBeats[8] { 0.25f, 1.0f / 3.0f, 0.5f, 2.0f / 3.0f, 0.75f, 1.0f, 1.5f, 2.0f };

// Any index gives a length: out-of-range indexes are limited to the table.
float divisionToBeats (int divisionIndex) noexcept;

// One atomic load; the id must be one of ParameterIds.
float readParameter (const juce::AudioProcessorValueTreeState& state, juce::StringRef parameterId) noexcept;
