/*
 * Builds a throwaway home under the temporary folder, points HOME and the XDG variables into it,
 * and judges every write against folders noted later. The constructor has to run before JUCE first
 * looks up a user folder. settle comes once the editor has made its folders: it records them as
 * writable and takes a snapshot of every path present. judgeWrite checks each call as the write
 * guard reports it. requireNothingElseWritten walks the tree afterwards to catch new entries,
 * links and trash records that do not name presets. empty clears presets and trash between inputs.
 */
#include "ScratchHome.h"

#include "FuzzChecks.h"
#include "WriteGuard.h"

#include <algorithm>
#include <cstdlib>
#include <ftw.h>
#include <unistd.h>

namespace
{
// A folder with its links followed, as the write guard sees paths.
juce::File realFolder (const juce::File& folder)
{
    // Links are followed so that the stored folders match the paths the guard hands the judge; a
    // temporary folder reached through a link would otherwise never compare equal.
    return juce::File (WriteGuard::resolve (folder.getFullPathName().toRawUTF8(), true));
}

std::string pathOf (const juce::File& file)
{
    return file.getFullPathName().toStdString();
}

std::string folderOf (const std::string& path)
{
    return path.substr (0, path.rfind ('/'));
}

bool isWithin (const std::string& path, const std::string& folder)
{
    // Strictly inside: "/r/home" is within "/r", but "/r" is not within itself and "/rx/a" is not
    // within "/r", because the byte after the prefix must be a slash.
    return path.size() > folder.size() && path.compare (0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

struct Entry
{
    std::string path;
    bool isFolder, isLink;
};

// A global because nftw's callback takes no user pointer; it is set only for the length of one
// walk.
std::vector<Entry>* walked = nullptr;

int collect (const char* path, const struct stat*, int type, FTW*)
{
    walked->push_back ({ path, type == FTW_D || type == FTW_DP, type == FTW_SL || type == FTW_SLN });
    return 0;
}

// Everything under the folder, its links not followed.
std::vector<Entry> everythingIn (const juce::File& folder)
{
    std::vector<Entry> entries;
    walked = &entries;
    // FTW_PHYS reports links as links instead of following them, so a link planted anywhere is
    // seen; 16 caps the descriptors nftw holds open.
    nftw (folder.getFullPathName().toRawUTF8(), collect, 16, FTW_PHYS);
    walked = nullptr;
    return entries;
}
} // namespace

ScratchHome::ScratchHome()
{
    // The process id keeps parallel fuzzer processes apart, and the delete clears a leftover
    // folder from an earlier process with the same id.
    root = realFolder (juce::File::getSpecialLocation (juce::File::tempDirectory))
               .getChildFile ("tovomirel-page-event-fuzz-" + juce::String ((int) getpid()));
    root.deleteRecursively();
    outside = root.getChildFile ("outside");
    outside.createDirectory();

    const auto home = root.getChildFile ("home");
    const std::pair<const char*, const char*> variables[] { { "HOME", "" },
                                                            { "XDG_CONFIG_HOME", ".config" },
                                                            { "XDG_DATA_HOME", ".local/share" },
                                                            { "XDG_CACHE_HOME", ".cache" } };

    for (const auto& [name, path] : variables)
    {
        home.getChildFile (path).createDirectory();
        // The empty path gives HOME the home folder itself; the final 1 overwrites any value
        // already set.
        setenv (name, home.getChildFile (path).getFullPathName().toRawUTF8(), 1);
    }
}

ScratchHome::~ScratchHome()
{
    root.deleteRecursively();
}

void ScratchHome::settle (const juce::File& presetsFolder, const juce::File& trashFolder, const juce::File& settingsFolder)
{
    presets = realFolder (presetsFolder);
    trashFiles = realFolder (trashFolder).getChildFile ("files");
    trashInfo = realFolder (trashFolder).getChildFile ("info");

    // Creating the folders before the snapshot means they are never counted as new.
    for (const auto& folder : { presets, trashFiles, trashInfo, realFolder (settingsFolder) })
    {
        folder.createDirectory();
        writableFolders.push_back (pathOf (folder));
    }

    // Everything present now, including caches left by the first file chooser, is exempt from the
    // check after each input.
    for (const auto& entry : everythingIn (root))
        before.insert (entry.path);
}

bool ScratchHome::isWritableFolder (const std::string& folder) const
{
    return std::find (writableFolders.begin(), writableFolders.end(), folder) != writableFolders.end();
}

// A writable folder or one on the way to it, inside the scratch root.
bool ScratchHome::mayBeCreated (const std::string& folder) const
{
    // With a writable ".../home/.local/share/Trash/files", both ".../home/.local" and ".../Trash"
    // may be made, but the root itself may not.
    return isWithin (folder, pathOf (root))
        && std::any_of (writableFolders.begin(), writableFolders.end(),
                        [&] (const auto& writable) { return writable == folder || isWithin (writable, folder); });
}

void ScratchHome::judgeWrite (const std::string& path, const char* call) const
{
    const std::string name (call);
    // A symbolic link is refused even inside a writable folder.
    require (name != "symlink", ("a symbolic link made at " + path).c_str());

    // The parent must be a writable folder exactly, so a file in a subfolder of the presets folder
    // fails unless a mkdir is making a folder on the way.
    if (isWritableFolder (folderOf (path)) || (name == "mkdir" && mayBeCreated (path)))
        return;

    require (false, ("a file written outside the presets folder (" + name + " " + path + ")").c_str());
}

void ScratchHome::requireNothingElseWritten() const
{
    for (const auto& entry : everythingIn (root))
    {
        require (! entry.isLink, ("a symbolic link at " + entry.path).c_str());

        // Only new entries are checked: new folders must lie on the way to a writable folder, and
        // new files must sit directly inside one.
        if (before.count (entry.path) == 0)
            require (entry.isFolder ? mayBeCreated (entry.path) : isWritableFolder (folderOf (entry.path)),
                     ("a file written outside the presets folder: " + entry.path).c_str());
    }

    requireTrashHoldsOnlyPresets();
}

// A trash record names the file that went into the trash: a preset of the folder.
void ScratchHome::requireTrashHoldsOnlyPresets() const
{
    for (const auto& record : trashInfo.findChildFiles (juce::File::findFiles, false, "*"))
    {
        juce::StringArray lines;
        record.readLines (lines);
        // Without the header, indexOf gives -1 and the first line is taken instead.
        const auto pathLine = lines[lines.indexOf ("[Trash Info]") + 1];
        require (pathLine.startsWith ("Path="), "a trash record without a path");

        // The record's path is URL-escaped, as the freedesktop trash format requires, and is
        // unescaped here before it is compared.
        const juce::File original (juce::URL::removeEscapeChars (pathLine.fromFirstOccurrenceOf ("=", false, false)));
        require (original.getParentDirectory() == presets && original.getFileName().endsWith (".tovomirel"),
                 "something other than a preset went into the trash");
        // The record "x.tovomirel.trashinfo" loses its last extension, so its file must be
        // "files/x.tovomirel".
        require (trashFiles.getChildFile (record.getFileNameWithoutExtension()).existsAsFile(),
                 "a trash record without its file");
    }
}

void ScratchHome::empty() const
{
    // The settings folder is left alone, so the settings file survives between inputs.
    for (const auto& folder : { presets, trashFiles, trashInfo })
        for (const auto& file : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            file.deleteRecursively();
}
