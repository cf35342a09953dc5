/*
 * Checks two things about the state a JUCE host saves for the hosted VST3 instance: that it
 * restores every parameter, the wrapper's bypass and the processor's interface attributes, and
 * that a state written for another plug-in leaves an instance unchanged. The helpers form a chain.
 * componentStateOf pulls the component state out of the host's XML, and split cuts it into the
 * processor's framed block and the wrapper's trailing bytes. textOf and frame turn a block into
 * XML text and back, and withComponentState writes an edited component into the host's XML.
 */
#include <gtest/gtest.h>

#include "PluginLoader.h"

namespace
{
// What a JUCE host keeps for a VST3 instance: XML holding the component's
// state in base64. The component's state is the processor's block followed
// by the data that JUCE's VST3 wrapper appends (its bypass state).
juce::MemoryBlock componentStateOf (const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock component;

    // If the host data does not parse, or has no IComponent element, the result is an empty block,
    // not an error.
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (auto* element = xml->getChildByName ("IComponent"))
            component.fromBase64Encoding (element->getAllSubText());

    return component;
}

juce::MemoryBlock withComponentState (const juce::MemoryBlock& hostState, const juce::MemoryBlock& component)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    auto* element = xml->getChildByName ("IComponent");
    // The old text is removed first; otherwise the new base64 would sit beside it and the
    // element's sub-text would join both.
    element->deleteAllTextElements();
    element->addTextElement (component.toBase64Encoding());

    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (*xml, result);
    return result;
}

struct ComponentState
{
    juce::MemoryBlock block;       // the processor's own bytes
    juce::MemoryBlock wrapperData; // what JUCE's wrapper appended
};

ComponentState split (const juce::MemoryBlock& component)
{
    // Nine bytes is the least a framed block can span: an 8-byte header plus one terminating byte.
    if (component.getSize() < 9)
        return {};

    // The text length is stored at offset 4, and the block spans that length plus 9. A length of
    // 100 gives a 109-byte block, and every byte from 109 on is wrapper data.
    const auto blockSize = (size_t) juce::ByteOrder::littleEndianInt (static_cast<const char*> (component.getData()) + 4) + 9;

    // A length that runs past the component's end gives empty parts, which the first test's
    // assertion on the block catches.
    if (blockSize > component.getSize())
        return {};

    return { juce::MemoryBlock (component.getData(), blockSize),
             juce::MemoryBlock (static_cast<const char*> (component.getData()) + blockSize, component.getSize() - blockSize) };
}

juce::String textOf (const juce::MemoryBlock& block)
{
    // Skips the 8-byte header and leaves out the final byte, so the string is the XML text alone.
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
}

juce::MemoryBlock frame (const juce::String& text)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (text), block);
    return block;
}

// Normalised values away from every default; switches flipped, choices moved.
const float kChangedValues[18] { 0.9f, 0.7f, 0.15f, 0.25f, 0.85f, 0.6f, 0.05f, 0.95f, 0.3f, 0.45f,
                                 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 6.0f / 7.0f };

TEST (VST3HostState, HostStateRestoresParametersInterfaceValuesAndWrapperBypass)
{
    auto original = PluginLoader::instantiate();
    ASSERT_NE (original, nullptr);
    const auto& params = original->getParameters();
    ASSERT_EQ (params.size(), 19);

    for (int i = 0; i < 18; ++i)
        params[i]->setValueNotifyingHost (kChangedValues[i]);

    // The bypass is turned on so that the wrapper's trailing bytes hold a non-default value that
    // must survive the round trip.
    original->getBypassParameter()->setValueNotifyingHost (1.0f);

    juce::MemoryBlock saved;
    original->getStateInformation (saved);
    const auto parts = split (componentStateOf (saved));
    ASSERT_FALSE (parts.block.isEmpty());
    ASSERT_TRUE (textOf (parts.block).contains ("uiTint=\"0.0\" uiScale=\"0.0\" uiNeg=\"0\""));
    const std::string wrapperData (static_cast<const char*> (parts.wrapperData.getData()), parts.wrapperData.getSize());
    // The marker is 15 characters long, so the data must be at least that long before its tail can
    // be compared.
    ASSERT_GE (wrapperData.size(), 15u);
    ASSERT_EQ (wrapperData.substr (wrapperData.size() - 15), "JUCEPrivateData");

    // The interface values as an editor would have left them in the project.
    const auto withInterface = frame (textOf (parts.block).replace ("uiTint=\"0.0\" uiScale=\"0.0\" uiNeg=\"0\"",
                                                                    "uiTint=\"0.25\" uiScale=\"1.799999952316284\" uiNeg=\"1\""));
    // The edited processor block is followed by the wrapper bytes exactly as saved, so the
    // interface attributes are the only difference from the host's saved state.
    auto component = withInterface;
    component.append (parts.wrapperData.getData(), parts.wrapperData.getSize());
    const auto project = withComponentState (saved, component);

    auto restored = PluginLoader::instantiate();
    ASSERT_NE (restored, nullptr);
    restored->setStateInformation (project.getData(), (int) project.getSize());

    const auto& restoredParams = restored->getParameters();
    for (int i = 0; i < 18; ++i)
        EXPECT_NEAR (restoredParams[i]->getValue(), params[i]->getValue(), 1e-6) << restoredParams[i]->getName (100);

    EXPECT_EQ (restored->getBypassParameter()->getValue(), 1.0f);

    // Saved again, the processor's bytes are the ones the host handed over:
    // the interface values reached the processor and came back unchanged.
    juce::MemoryBlock savedAgain;
    restored->getStateInformation (savedAgain);
    const auto again = split (componentStateOf (savedAgain));
    EXPECT_EQ (textOf (again.block), textOf (withInterface));
    EXPECT_EQ (again.wrapperData, parts.wrapperData);
}

TEST (VST3HostState, ForeignComponentStateChangesNothing)
{
    auto instance = PluginLoader::instantiate();
    ASSERT_NE (instance, nullptr);
    const auto& params = instance->getParameters();
    // Feedback gets a non-default value, so a reset caused by the foreign state would show.
    params[1]->setValueNotifyingHost (0.5f);

    juce::MemoryBlock saved;
    instance->getStateInformation (saved);
    const auto parts = split (componentStateOf (saved));

    // This framed block has a root element that is not the plug-in's, and it is handed over in
    // place of the processor's own bytes.
    auto component = frame ("<OtherPlugin><PARAM id=\"fb\" value=\"0.0\"/></OtherPlugin>");
    component.append (parts.wrapperData.getData(), parts.wrapperData.getSize());
    const auto project = withComponentState (saved, component);

    instance->setStateInformation (project.getData(), (int) project.getSize());
    EXPECT_NEAR (params[1]->getValue(), 0.5f, 1e-6);

    juce::MemoryBlock savedAgain;
    instance->getStateInformation (savedAgain);
    // The processor's saved bytes must match those saved before the foreign state was offered.
    EXPECT_EQ (split (componentStateOf (savedAgain)).block, parts.block);
}
} // namespace
