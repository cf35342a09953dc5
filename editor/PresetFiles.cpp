#include "TovoMirelAudioProcessorEditor.h"

// Preset events. Placeholders until the preset files are in: the page gets an
// empty list and the requests do nothing.

void TovoMirelAudioProcessorEditor::onPresetSaveEvent (const juce::var&)
{
}

void TovoMirelAudioProcessorEditor::onPresetLoadEvent (const juce::var&)
{
}

void TovoMirelAudioProcessorEditor::onPresetDeleteEvent (const juce::var&)
{
}

void TovoMirelAudioProcessorEditor::sendPresetList()
{
    auto* list = new juce::DynamicObject();
    const juce::var payload (list);
    list->setProperty ("items", juce::Array<juce::var>());
    emitToPage ("presetList", payload);
}
