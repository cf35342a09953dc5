/*
 * Moves a file into the user's trash in the freedesktop.org layout. The file goes under files/,
 * and a matching .trashinfo record under info/ holds its percent-encoded original path and
 * deletion time. moveToTrash writes the record before moving the file and deletes the record again
 * if the move fails. freeName picks a name that is unused in both subfolders, so existing trash
 * entries are never overwritten.
 */
#include "FreedesktopTrash.h"

namespace FreedesktopTrash
{
namespace
{
// Every byte other than an ASCII letter, digit or / - _ . ~ becomes % plus two upper-case hex
// digits, so a space becomes %20.
juce::String percentEncodedPath (const juce::String& path)
{
    juce::String encoded;

    for (auto* p = path.toRawUTF8(); *p != 0; ++p)
    {
        const auto c = (unsigned char) *p;

        if (juce::CharacterFunctions::isLetterOrDigit ((char) c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~')
            encoded << (char) c;
        else
            encoded << '%' << juce::String::toHexString ((int) c).paddedLeft ('0', 2).toUpperCase();
    }

    return encoded;
}

juce::String infoText (const juce::File& original)
{
    // The deletion date is the current local time in YYYY-MM-DDThh:mm:ss form, with no time zone.
    return "[Trash Info]\nPath=" + percentEncodedPath (original.getFullPathName())
         + "\nDeletionDate=" + juce::Time::getCurrentTime().formatted ("%Y-%m-%dT%H:%M:%S") + "\n";
}

// A name free in both files/ and info/.
juce::String freeName (const juce::File& files, const juce::File& info, const juce::File& original)
{
    const auto stem = original.getFileNameWithoutExtension();
    const auto extension = original.getFileExtension();

    // Tries the original name first, then stem.2.ext, stem.3.ext and so on, so a taken "a.txt"
    // becomes "a.2.txt". The loop has no bound and ends only on a free name.
    for (int n = 1;; ++n)
    {
        const auto name = n == 1 ? original.getFileName() : stem + "." + juce::String (n) + extension;

        if (! files.getChildFile (name).exists() && ! info.getChildFile (name + ".trashinfo").exists())
            return name;
    }
}
} // namespace

juce::File trashFolder()
{
    const auto dataHome = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
    // An empty or relative XDG_DATA_HOME is ignored in favour of ~/.local/share.
    const auto base = juce::File::isAbsolutePath (dataHome) ? juce::File (dataHome)
                                                            : juce::File ("~/.local/share");
    return base.getChildFile ("Trash");
}

bool moveToTrash (const juce::File& file)
{
    // A missing file counts as success, so trashing something already gone is not an error.
    if (! file.exists())
        return true;

    const auto trash = trashFolder();
    const auto files = trash.getChildFile ("files");
    const auto info = trash.getChildFile ("info");

    // If either folder cannot be created, nothing is written.
    if (! files.createDirectory() || ! info.createDirectory())
        return false;

    const auto name = freeName (files, info, file);
    const auto record = info.getChildFile (name + ".trashinfo");

    if (! record.replaceWithText (infoText (file), false, false, "\n"))
        return false;

    if (file.moveFileTo (files.getChildFile (name)))
        return true;

    // Removes the record when the move fails, so info/ keeps no entry without a file.
    record.deleteFile();
    return false;
}
} // namespace FreedesktopTrash
