/*
 * Finds the built VST3 bundle from a compile-time path, asks JUCE's VST3 format for the plug-in
 * types it holds, and creates an instance from the single description found. A null result means
 * one of these steps failed.
 */
#include "PluginLoader.h"

juce::File PluginLoader::bundle()
{
    return juce::File (TOVOMIREL_VST3_BUNDLE);
}

std::unique_ptr<juce::PluginDescription> PluginLoader::describe()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle().getFullPathName());

    // Finding no type counts as failure, and so does finding several.
    if (found.size() != 1)
        return {};

    return std::make_unique<juce::PluginDescription> (*found[0]);
}

std::unique_ptr<juce::AudioPluginInstance> PluginLoader::instantiate (double sampleRate, int blockSize)
{
    auto description = describe();

    if (description == nullptr)
        return {};

    juce::VST3PluginFormat format;
    juce::String error;
    return format.createInstanceFromDescription (*description, sampleRate, blockSize, error);
}
