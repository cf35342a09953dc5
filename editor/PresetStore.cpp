/*
 * Reads, writes, lists, deletes and imports preset files in a folder the caller gives, each file
 * holding one JSON object. Every read goes through parseObject, which turns unreadable text or a
 * non-object into a void var, so listing and importing skip such files alike. Names taken from
 * payloads pass through cleanPresetName before they become file names. Deletion first tries the
 * listed file names as they stand, and sends the file to the desktop trash rather than erasing it.
 */
#include "PresetStore.h"

#include "FreedesktopTrash.h"

namespace PresetStore
{
namespace
{
// JUCE counts arrays as objects too; a preset is a JSON object proper.
bool isJsonObject (const juce::var& value)
{
    // An array var carries no DynamicObject, so only {...} passes; strings, numbers and arrays
    // fail.
    return value.getDynamicObject() != nullptr;
}

juce::var parseObject (const juce::File& file)
{
    auto parsed = juce::JSON::parse (file.loadFileAsString());
    return isJsonObject (parsed) ? parsed : juce::var();
}

juce::Array<juce::File> presetFiles (const juce::File& folder)
{
    // Only files directly inside the folder whose names end in the extension; subfolders are not
    // searched.
    return folder.findChildFiles (juce::File::findFiles, false, juce::String ("*") + kExtension);
}
} // namespace

juce::File presetsFolderWithin (const juce::File& documentsFolder)
{
    auto base = documentsFolder;

    // An empty path marks the documents folder as unknown. The fallback then prefers
    // home/Documents when it is a directory.
    if (base.getFullPathName().isEmpty())
    {
        const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
        const auto documents = home.getChildFile ("Documents");
        base = documents.isDirectory() ? documents : home;
    }

    return base.getChildFile ("Tovo Mirel Delay").getChildFile ("Presets");
}

juce::String cleanPresetName (const juce::var& name)
{
    // Illegal file-name characters are dropped before trimming, so "A/B " becomes "AB".
    return juce::File::createLegalFileName (name.toString()).trim();
}

juce::String presetFileText (const juce::var& data)
{
    return juce::JSON::toString (data, juce::JSON::FormatOptions {});
}

void writePresetFile (const juce::File& target, const juce::var& data)
{
    target.replaceWithText (presetFileText (data), false, false, "\r\n");
}

juce::var listPresets (const juce::File& folder)
{
    juce::Array<juce::var> items;

    for (const auto& file : presetFiles (folder))
    {
        auto data = parseObject (file);

        // Files that hold no JSON object are left out of the list silently.
        if (! isJsonObject (data))
            continue;

        auto* item = new juce::DynamicObject();
        // The list name is the file name as it stands, which may differ from what cleanPresetName
        // would make of it.
        item->setProperty ("name", file.getFileNameWithoutExtension());
        item->setProperty ("data", data);
        items.add (juce::var (item));
    }

    return items;
}

bool savePreset (const juce::File& folder, const juce::var& payload)
{
    const auto name = cleanPresetName (payload["name"]);
    const auto data = payload["data"];

    // A name that cleans to nothing, or data that is not an object, is rejected before any file is
    // touched.
    if (name.isEmpty() || ! isJsonObject (data))
        return false;

    // A preset with the same name is overwritten.
    writePresetFile (folder.getChildFile (name + kExtension), data);
    return true;
}

void deletePreset (const juce::File& folder, const juce::var& payload)
{
    // A listed name may hold characters the name rule removes (imported or
    // dropped-in files): the listed file is the one to delete.
    const auto requested = payload["name"].toString();

    for (const auto& file : presetFiles (folder))
    {
        if (file.getFileNameWithoutExtension() == requested)
        {
            FreedesktopTrash::moveToTrash (file);
            return;
        }
    }

    // Reached only when no listed file matched the requested name exactly.
    const auto name = cleanPresetName (requested);

    if (name.isEmpty())
        return;

    const auto target = folder.getChildFile (name + kExtension);

    // The parent check keeps the deletion inside the presets folder.
    if (target.getParentDirectory() == folder)
        FreedesktopTrash::moveToTrash (target);
}

std::optional<ImportedPreset> importPreset (const juce::File& folder, const juce::File& chosen)
{
    if (! chosen.existsAsFile())
        return std::nullopt;

    auto data = parseObject (chosen);

    // A file that wraps the preset in a "data" member, as a listed item does, is unwrapped to that
    // member; otherwise the whole object is the preset.
    if (data.hasProperty ("data"))
    {
        // Copy first: the member lives inside the object being replaced.
        const juce::var inner = data["data"];
        data = inner;
    }

    if (! isJsonObject (data))
        return std::nullopt;

    const auto name = chosen.getFileNameWithoutExtension();
    const auto target = folder.getChildFile (name + kExtension);

    // Copies only when the target lands inside the folder and is not the chosen file itself, so
    // importing a file already there returns it without rewriting. The uncleaned file name is
    // used, and a same-named preset is overwritten.
    if (target.getParentDirectory() == folder && target != chosen)
        writePresetFile (target, data);

    return ImportedPreset { name, data };
}
} // namespace PresetStore
