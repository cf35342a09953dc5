#pragma once

#include <juce_core/juce_core.h>

// The desktop's trash as file managers see it (the freedesktop.org layout):
// the file goes to Trash/files with a Trash/info record, so it can be restored.
namespace FreedesktopTrash
{
// $XDG_DATA_HOME/Trash, or ~/.local/share/Trash.
juce::File trashFolder();

// True when the file is in the trash or did not exist.
bool moveToTrash (const juce::File& file);
} // namespace FreedesktopTrash
