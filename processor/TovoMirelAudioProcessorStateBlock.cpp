#include "TovoMirelAudioProcessor.h"

#include "SafeXmlText.h"

#include <algorithm>
#include <cmath>

// The processor's state block: getStateInformation and setStateInformation.
// Hosts keep these bytes in their projects for years: the framing, the XML
// text and the attribute names below are a file format.

namespace
{
const juce::Identifier uiTintId { "uiTint" };
const juce::Identifier uiScaleId { "uiScale" };
const juce::Identifier uiNegId { "uiNeg" };
const juce::Identifier parameterIdId { "id" };
const juce::Identifier parameterValueId { "value" };

// "nan" or "inf" in a block must not reach the editor, whose page gets these
// values as JSON: like any other text that is no number, they read as 0.
float readInterfaceNumber (const juce::ValueTree& tree, const juce::Identifier& id)
{
    const auto value = (float) (double) tree.getProperty (id, 0.0);
    return std::isfinite (value) ? value : 0.0f;
}

// The parameters limit restored values to their ranges, but a NaN passes the
// limits untouched. Without its value, the parameter takes its default.
void dropNanParameterValues (juce::ValueTree& tree, const juce::AudioProcessorValueTreeState& apvts)
{
    for (auto child : tree)
        if (apvts.getParameter (child.getProperty (parameterIdId).toString()) != nullptr
            && std::isnan ((double) child.getProperty (parameterValueId, 0.0)))
            child.removeProperty (parameterValueId, nullptr);
}

// The text that getXmlFromBinary parses: from offset 8, as many bytes as the
// length word gives but no more than the data holds, up to a zero byte.
std::string_view textOfBlock (const void* data, int sizeInBytes)
{
    if (sizeInBytes <= 8)
        return {};

    const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    if (length <= 0)
        return {};

    const auto* text = static_cast<const char*> (data) + 8;
    const auto* end = text + juce::jmin (sizeInBytes - 8, length);
    return { text, (size_t) (std::find (text, end, '\0') - text) };
}

// XML allows an attribute once per element. JUCE's parser keeps a repeat; the
// parameter tree then reads the first and the next save keeps the last.
bool repeatsAnAttribute (const juce::XmlElement& element)
{
    juce::StringArray names;

    for (int i = 0; i < element.getNumAttributes(); ++i)
        names.add (element.getAttributeName (i));

    names.sort (false);

    for (int i = 1; i < names.size(); ++i)
        if (names[i] == names[i - 1])
            return true;

    for (auto* child : element.getChildIterator())
        if (repeatsAnAttribute (*child))
            return true;

    return false;
}
} // namespace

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
    if (! isSafeXmlText (textOfBlock (data, sizeInBytes)))
        return;

    auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->hasTagName (apvts.state.getType()) || repeatsAnAttribute (*xml))
        return;

    auto tree = juce::ValueTree::fromXml (*xml);
    dropNanParameterValues (tree, apvts);

    // Stored before the parameters change, so an editor reacting to those
    // changes already sees the restored tint and negative display.
    uiTint.exchange (readInterfaceNumber (tree, uiTintId));
    uiScale.exchange (readInterfaceNumber (tree, uiScaleId));
    uiNeg.exchange ((bool) tree.getProperty (uiNegId, false));

    apvts.replaceState (tree);
}
