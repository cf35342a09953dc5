#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Finds and instantiates the built VST3 bundle through JUCE's VST3 hosting,
// as a host would. Headless: never asks for the editor.
struct PluginLoader
{
    static juce::File bundle();
    static std::unique_ptr<juce::PluginDescription> describe();
    static std::unique_ptr<juce::AudioPluginInstance> instantiate (double sampleRate = 48000.0, int blockSize = 512);
};
