#pragma once

#include <juce_core/juce_core.h>

#include <set>
#include <string>
#include <vector>

// A home folder of the fuzzer's own, made before JUCE first looks up a user
// folder, and the rules for what may be written in it: preset files in the
// presets folder, deleted presets in the trash, the settings file.
class ScratchHome
{
public:
    // Sets HOME and the XDG folders to a new folder under the temporary one.
    ScratchHome();
    ~ScratchHome();

    // Once the editor has made its folders: notes them and what is there.
    void settle (const juce::File& presetsFolder, const juce::File& trashFolder, const juce::File& settingsFolder);

    // For the write guard: ends the run on a write outside the allowed folders.
    void judgeWrite (const std::string& path, const char* call) const;

    // Nothing new outside the allowed folders, no symbolic link, and only
    // presets of the presets folder in the trash.
    void requireNothingElseWritten() const;

    // Removes the presets and the trash's content.
    void empty() const;

    const juce::File& getOutside() const { return outside; }

private:
    bool isWritableFolder (const std::string& folder) const;
    bool mayBeCreated (const std::string& folder) const;
    void requireTrashHoldsOnlyPresets() const;

    juce::File root, outside, presets, trashFiles, trashInfo;
    std::vector<std::string> writableFolders;
    std::set<std::string> before;
};
