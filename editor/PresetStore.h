#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// The user's preset files: one JSON object per ".tovomirel" file in one folder.
// Everything here works on a folder given by the caller, so it runs without an
// editor or a dialog.
namespace PresetStore
{
inline constexpr const char* kExtension = ".tovomirel";

// "Tovo Mirel Delay/Presets" inside the given documents folder; when that is
// unknown, inside the home folder's "Documents" (or the home folder itself).
juce::File presetsFolderWithin (const juce::File& documentsFolder);

// Removes the characters a file name may not hold, then blanks at both ends.
juce::String cleanPresetName (const juce::var& name);

// JUCE's default JSON layout with CR LF line ends and no final line break.
juce::String presetFileText (const juce::var& data);

void writePresetFile (const juce::File& target, const juce::var& data);

// The "items" array of a preset list: every readable JSON object in the folder.
juce::var listPresets (const juce::File& folder);

// Returns false when the payload names no preset or carries no object.
bool savePreset (const juce::File& folder, const juce::var& payload);

void deletePreset (const juce::File& folder, const juce::var& payload);

struct ImportedPreset
{
    juce::String name;
    juce::var data;
};

// Copies a chosen file into the folder as a plain preset; nothing when the file
// does not exist or holds no preset object.
std::optional<ImportedPreset> importPreset (const juce::File& folder, const juce::File& chosen);
} // namespace PresetStore
