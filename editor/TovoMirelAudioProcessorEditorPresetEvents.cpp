// The editor's preset events and import dialog. The folder is the only store,
// so every change re-sends the list.

#include "TovoMirelAudioProcessorEditor.h"

#include "PresetStore.h"

// Creates the folder on every call, so listing, saving, importing and deleting all find it in
// place.
juce::File TovoMirelAudioProcessorEditor::getPresetsFolder()
{
    auto folder = PresetStore::presetsFolderWithin (juce::File::getSpecialLocation (juce::File::userDocumentsDirectory));
    folder.createDirectory();
    return folder;
}

void TovoMirelAudioProcessorEditor::onPresetSaveEvent (const juce::var& payload)
{
    savePreset (payload);
}

void TovoMirelAudioProcessorEditor::onPresetLoadEvent (const juce::var&)
{
    launchImportChooser();
}

void TovoMirelAudioProcessorEditor::onPresetDeleteEvent (const juce::var& payload)
{
    deletePreset (payload);
}

void TovoMirelAudioProcessorEditor::sendPresetList()
{
    auto* list = new juce::DynamicObject();
    // The var takes shared ownership of the object at once, so the properties set through the raw
    // pointer afterwards land in the payload that is sent.
    const juce::var payload (list);
    list->setProperty ("items", PresetStore::listPresets (getPresetsFolder()));
    emitToPage ("presetList", payload);
}

void TovoMirelAudioProcessorEditor::savePreset (const juce::var& payload)
{
    // The list is re-sent only when the store reports a successful save.
    if (PresetStore::savePreset (getPresetsFolder(), payload))
        sendPresetList();
}

void TovoMirelAudioProcessorEditor::deletePreset (const juce::var& payload)
{
    // The delete's outcome is not checked: the list is re-sent either way, so the page shows what
    // the folder now holds.
    PresetStore::deletePreset (getPresetsFolder(), payload);
    sendPresetList();
}

void TovoMirelAudioProcessorEditor::launchImportChooser()
{
    const auto folder = getPresetsFolder();
    // Kept as a member because the asynchronous chooser must stay alive until its callback runs.
    fileChooser = std::make_unique<juce::FileChooser> ("Load a Tovo Mirel preset", folder, "*.tovomirel;*.json");
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              OnImportFileChosen { this });
}

void TovoMirelAudioProcessorEditor::importChosenPreset (const juce::FileChooser& chooser)
{
    importPresetFile (chooser.getResult());
}

void TovoMirelAudioProcessorEditor::importPresetFile (const juce::File& chosen)
{
    const auto imported = PresetStore::importPreset (getPresetsFolder(), chosen);

    // With no imported preset, nothing at all is sent to the page.
    if (! imported.has_value())
        return;

    // The refreshed list goes out before "presetLoaded", so the page receives it first.
    sendPresetList();

    auto* loaded = new juce::DynamicObject();
    const juce::var payload (loaded);
    loaded->setProperty ("name", imported->name);
    loaded->setProperty ("data", imported->data);
    emitToPage ("presetLoaded", payload);
}

void TovoMirelAudioProcessorEditor::OnImportFileChosen::operator() (const juce::FileChooser& chooser) const
{
    // The chooser can finish after the editor is deleted; the pointer is then null and the result
    // is dropped.
    if (auto* living = editor.getComponent())
        living->importChosenPreset (chooser);
}
