#include "TovoMirelAudioProcessor.h"

// Hosts keep these bytes in their projects for years: the framing, the XML
// text and the attribute names below are a file format.

namespace
{
const juce::Identifier uiTintId { "uiTint" };
const juce::Identifier uiScaleId { "uiScale" };
const juce::Identifier uiNegId { "uiNeg" };
}

void TovoMirelAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = apvts.copyState();

    // The interface values enter only the copy, never the live tree.
    state.setProperty (uiTintId, (double) uiTint.load(), nullptr);
    state.setProperty (uiScaleId, (double) uiScale.load(), nullptr);
    state.setProperty (uiNegId, uiNeg.load(), nullptr);

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void TovoMirelAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->hasTagName (apvts.state.getType()))
        return;

    auto tree = juce::ValueTree::fromXml (*xml);

    // Stored before the parameters change, so an editor reacting to those
    // changes already sees the restored tint and negative display.
    uiTint.exchange ((float) (double) tree.getProperty (uiTintId, 0.0));
    uiScale.exchange ((float) (double) tree.getProperty (uiScaleId, 0.0));
    uiNeg.exchange ((bool) tree.getProperty (uiNegId, false));

    apvts.replaceState (tree);
}
