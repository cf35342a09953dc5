/*
 * Exercises PresetStore against real files in a temporary tree. It checks the exact bytes
 * writePresetFile produces, the name rule savePreset applies, which files listPresets accepts, how
 * deletePreset moves files into a freedesktop-style trash, how importPreset unwraps and names a
 * file, and where the presets folder lives. Fixture tests get a fresh folder, and XDG_DATA_HOME is
 * pointed inside the same tree so every deletion lands there. Most checks look back through
 * listPresets or read the files directly rather than trusting return values.
 */
#include <gtest/gtest.h>

#include "editor/FreedesktopTrash.h"
#include "editor/PresetStore.h"
#include "../support/CaseName.h"

namespace
{
// Turns a JSON literal into a var, reading the literal as UTF-8 so any non-ASCII bytes keep their
// characters.
juce::var parse (const char* json)
{
    return juce::JSON::parse (juce::String::fromUTF8 (json));
}

// A fresh presets folder and trash per test.
class PresetFolder : public ::testing::Test
{
protected:
    // root is only ever used as a directory: creating folder beneath it brings root into being.
    // Pointing XDG_DATA_HOME at root/data sends deletePreset's trash into this tree and not into
    // the user's own.
    void SetUp() override
    {
        root = juce::File::createTempFile ("presets");
        folder = root.getChildFile ("Presets");
        folder.createDirectory();
        trash = root.getChildFile ("data");
        setenv ("XDG_DATA_HOME", trash.getFullPathName().toRawUTF8(), 1);
    }

    // The variable is cleared before the tree goes, so later tests never inherit a trash path that
    // no longer exists.
    void TearDown() override
    {
        unsetenv ("XDG_DATA_HOME");
        root.deleteRecursively();
    }

    // Writes raw text without going through PresetStore, so tests can plant broken or oddly named
    // files.
    juce::File write (const juce::String& fileName, const juce::String& text) const
    {
        auto file = folder.getChildFile (fileName);
        file.replaceWithText (text);
        return file;
    }

    // Listing order follows the directory, so the names are sorted case-sensitively before any
    // comparison. Each listed item is an object with a name property.
    juce::StringArray listedNames() const
    {
        juce::StringArray names;
        const auto items = PresetStore::listPresets (folder);
        for (const auto& item : *items.getArray())
            names.add (item["name"].toString());
        names.sort (false);
        return names;
    }

    juce::File root, folder, trash;
};

// One formatting case: json is parsed and written, and expected is the exact UTF-8 text the file
// must then hold.
struct TextCase
{
    const char* name;
    const char* json;
    const char* expected;
};

// label gives each generated test its name through NamedByLabel, and PrintTo makes gtest print
// that same name in failure messages.
std::string label (const TextCase& c) { return c.name; }
void PrintTo (const TextCase& c, std::ostream* os) { *os << label (c); }

class PresetFileText : public ::testing::TestWithParam<TextCase> {};

// The file is written outside the fixture folder, so only writePresetFile's formatting is under
// test, with no name rule or listing involved.
TEST_P (PresetFileText, IsJuceJsonWithCrLfAndNoFinalLineBreak)
{
    const auto& c = GetParam();
    auto file = juce::File::createTempFile (".tovomirel");
    PresetStore::writePresetFile (file, parse (c.json));

    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    file.deleteFile();
    EXPECT_EQ (bytes.toString(), juce::String::fromUTF8 (c.expected)) << c.name;
}

// The cases pin the format: CRLF between lines, two spaces of indent per level, no line break
// after the closing brace, an empty object as {\r\n} but an empty array as [], 2.0 kept with its
// decimal point, key order kept, and non-ASCII text written as raw UTF-8 with only quotes escaped.
INSTANTIATE_TEST_SUITE_P (Texts, PresetFileText, ::testing::Values (
    TextCase { "page preset",
               R"({"agc":true,"mode":"pp","time":250,"fb":0.13,"hp":120,"lp":6000,"res":0,"sat":true,"satType":"tape","drive":0,"wob":0.2,"mix":0.4,"width":1,"duck":0,"sync":true,"bpm":2.0,"div":null,"dryKill":false})",
               "{\r\n  \"agc\": true,\r\n  \"mode\": \"pp\",\r\n  \"time\": 250,\r\n  \"fb\": 0.13,\r\n  \"hp\": 120,\r\n"
               "  \"lp\": 6000,\r\n  \"res\": 0,\r\n  \"sat\": true,\r\n  \"satType\": \"tape\",\r\n  \"drive\": 0,\r\n"
               "  \"wob\": 0.2,\r\n  \"mix\": 0.4,\r\n  \"width\": 1,\r\n  \"duck\": 0,\r\n  \"sync\": true,\r\n"
               "  \"bpm\": 2.0,\r\n  \"div\": null,\r\n  \"dryKill\": false\r\n}" },
    TextCase { "empty object", "{}", "{\r\n}" },
    TextCase { "nested", R"({"a":{"b":[1,2.5]},"c":[]})",
               "{\r\n  \"a\": {\r\n    \"b\": [\r\n      1,\r\n      2.5\r\n    ]\r\n  },\r\n  \"c\": []\r\n}" },
    TextCase { "non-ASCII kept as UTF-8", R"({"n\u00e4me":"Fl\u00fcgel \"dub\" \u6771"})",
               "{\r\n  \"n\xc3\xa4me\": \"Fl\xc3\xbcgel \\\"dub\\\" \xe6\x9d\xb1\"\r\n}" }),
    NamedByLabel());

// stored is the name listPresets must show after the save; an empty stored also means savePreset
// must return false.
struct NameCase
{
    const char* label;
    const char* sent;
    const char* stored; // empty: nothing stored
};

std::string label (const NameCase& c) { return c.label; }
void PrintTo (const NameCase& c, std::ostream* os) { *os << label (c); }

class PresetNameRule : public PresetFolder, public ::testing::WithParamInterface<NameCase> {};

// Save must succeed exactly when a non-empty cleaned name remains, and the folder then holds that
// one preset and nothing else.
TEST_P (PresetNameRule, SaveStoresTheCleanedNameOrNothing)
{
    const auto& c = GetParam();
    juce::DynamicObject::Ptr payload = new juce::DynamicObject();
    payload->setProperty ("name", juce::String::fromUTF8 (c.sent));
    payload->setProperty ("data", parse (R"({"time":300})"));

    const bool saved = PresetStore::savePreset (folder, payload.get());
    const juce::String stored = juce::String::fromUTF8 (c.stored);
    EXPECT_EQ (saved, stored.isNotEmpty());
    EXPECT_EQ (listedNames(), stored.isEmpty() ? juce::StringArray() : juce::StringArray (stored));
}

// Only the ends are trimmed; hash, comma, question mark, slash, backslash and colon are dropped. A
// name that this reduces to nothing, such as " #? ", is refused rather than saved under an empty
// name.
INSTANTIATE_TEST_SUITE_P (Names, PresetNameRule, ::testing::Values (
    NameCase { "blanks at the ends trimmed", "  Dub Room  ", "Dub Room" },
    NameCase { "hash and comma removed", "Take #2, final", "Take 2 final" },
    NameCase { "path characters removed", "a/b\\c:d", "abcd" },
    NameCase { "nothing left", " #? ", "" },
    NameCase { "empty", "", "" },
    NameCase { "non-ASCII kept", "\xc3\x9c" "ber Dub", "\xc3\x9c" "ber Dub" }),
    NamedByLabel());

// Only an object under data is saved. Arrays, strings, numbers, null and a missing data key are
// all refused, and nothing reaches the folder.
TEST_F (PresetFolder, SaveRefusesDataThatIsNotAnObject)
{
    for (auto* payload : { R"({"name":"A","data":[1]})", R"({"name":"A","data":"x"})",
                           R"({"name":"A"})", R"({"name":"A","data":null})", R"({"name":"A","data":3})" })
        EXPECT_FALSE (PresetStore::savePreset (folder, parse (payload))) << payload;

    EXPECT_TRUE (listedNames().isEmpty());
}

// Saving under an existing name rewrites the file from the new data alone. Keys from the first
// save do not survive, so an empty object leaves {\r\n} on disk.
TEST_F (PresetFolder, SaveReplacesAnExistingPresetWhole)
{
    PresetStore::savePreset (folder, parse (R"({"name":"Dub","data":{"time":300,"fb":0.5}})"));
    PresetStore::savePreset (folder, parse (R"({"name":"Dub","data":{}})"));
    EXPECT_EQ (folder.getChildFile ("Dub.tovomirel").loadFileAsString(), "{\r\n}");

    auto items = PresetStore::listPresets (folder);
    ASSERT_EQ (items.size(), 1);
    EXPECT_EQ (items[0]["name"].toString(), "Dub");
    EXPECT_TRUE (items[0]["data"].isObject());
    EXPECT_EQ (items[0]["data"].getDynamicObject()->getProperties().size(), 0);
}

// Only regular files ending in .tovomirel whose text parses to an object are listed. Broken,
// array, empty and number files are skipped, as are other extensions and a directory that carries
// the extension.
TEST_F (PresetFolder, ListTakesOnlyObjectFilesWithTheExtension)
{
    write ("Good.tovomirel", R"({"time":300})");
    write ("Broken.tovomirel", "{not json");
    write ("Array.tovomirel", "[1,2]");
    write ("Empty.tovomirel", "");
    write ("Number.tovomirel", "42");
    write ("Other.json", R"({"time":300})");
    write ("Wrapped.tovomirel", R"({"name":"X","data":{"time":400}})");
    folder.getChildFile ("Sub.tovomirel").createDirectory();

    EXPECT_EQ (listedNames(), juce::StringArray ({ "Good", "Wrapped" }));

    const auto items = PresetStore::listPresets (folder);
    for (const auto& item : *items.getArray())
        if (item["name"] == "Wrapped")
            EXPECT_EQ ((int) item["data"]["data"]["time"], 400); // listed whole, not unwrapped
}

// The moved file goes to Trash/files. A Trash/info/<name>.trashinfo record holds its absolute
// original path, with the space percent-encoded, and a deletion date. The name sent to
// deletePreset is trimmed first, so " Dub Room " finds Dub Room.
TEST_F (PresetFolder, DeleteMovesTheFileToTheTrashWithItsRecord)
{
    PresetStore::savePreset (folder, parse (R"({"name":"Dub Room","data":{}})"));
    PresetStore::deletePreset (folder, parse (R"({"name":" Dub Room "})"));

    EXPECT_TRUE (listedNames().isEmpty());
    const auto trashed = trash.getChildFile ("Trash/files/Dub Room.tovomirel");
    EXPECT_TRUE (trashed.existsAsFile());
    const auto record = trash.getChildFile ("Trash/info/Dub Room.tovomirel.trashinfo").loadFileAsString();
    EXPECT_TRUE (record.startsWith ("[Trash Info]\nPath=/"));
    EXPECT_TRUE (record.contains ("/Presets/Dub%20Room.tovomirel\n"));
    EXPECT_TRUE (record.contains ("\nDeletionDate=2"));

    // A second preset of the same name gets a name of its own in the trash.
    PresetStore::savePreset (folder, parse (R"({"name":"Dub Room","data":{}})"));
    // Dub Room.tovomirel is already in Trash/files by now, so the expected name puts .2 before the
    // extension.
    PresetStore::deletePreset (folder, parse (R"({"name":"Dub Room"})"));
    EXPECT_TRUE (trash.getChildFile ("Trash/files/Dub Room.2.tovomirel").existsAsFile());
}

// Files whose names the save rule would change can still be deleted by their listed name. Each
// round also plants the cleaned name Take 2 final, to show that the delete leaves that file alone.
TEST_F (PresetFolder, DeleteOfAListedNameThatTheNameRuleWouldChange)
{
    for (auto* name : { "Take #2, final", " Spaced ", "Odd?" })
    {
        write (juce::String (name) + ".tovomirel", "{}");
        write ("Take 2 final.tovomirel", "{}");

        juce::DynamicObject::Ptr payload = new juce::DynamicObject();
        payload->setProperty ("name", name);
        PresetStore::deletePreset (folder, payload.get());

        EXPECT_FALSE (listedNames().contains (name)) << name;
        EXPECT_TRUE (listedNames().contains ("Take 2 final")) << name;
    }
}

// Names that climb out with .., are empty, are absolute or match no file must delete nothing: the
// file beside the folder and Keep both survive.
TEST_F (PresetFolder, DeleteNeverReachesOutsideTheFolder)
{
    const auto outside = root.getChildFile ("Secret.tovomirel");
    outside.replaceWithText ("{}");
    write ("Keep.tovomirel", "{}");

    for (auto* name : { "../Secret", "..", "", "Missing", "/tmp/Secret" })
    {
        juce::DynamicObject::Ptr payload = new juce::DynamicObject();
        payload->setProperty ("name", name);
        PresetStore::deletePreset (folder, payload.get());
    }

    EXPECT_TRUE (outside.existsAsFile());
    EXPECT_EQ (listedNames(), juce::StringArray ("Keep"));
}

// A name/data wrapper is unwrapped once: only data is stored, nested values keep their structure,
// the preset takes the source file's stem rather than the wrapper's name, and the source file
// stays in place.
TEST_F (PresetFolder, ImportUnwrapsOneLevelAndNamesThePresetAfterTheFile)
{
    const auto source = root.getChildFile ("Mine.json");
    source.replaceWithText (R"({"name":"Other","data":{"time":333,"extra":{"k":[1]}}})");

    auto imported = PresetStore::importPreset (folder, source);
    ASSERT_TRUE (imported.has_value());
    EXPECT_EQ (imported->name, "Mine");
    EXPECT_EQ ((int) imported->data["time"], 333);
    EXPECT_EQ (folder.getChildFile ("Mine.tovomirel").loadFileAsString(),
               "{\r\n  \"time\": 333,\r\n  \"extra\": {\r\n    \"k\": [\r\n      1\r\n    ]\r\n  }\r\n}");
    EXPECT_TRUE (source.existsAsFile());
}

// Unparseable text, a top-level array and a data key that holds no object are refused. A data key
// that is not an object stops the file being read as a flat preset. A missing file, a directory
// and a default File are refused as well, and nothing is left in the folder.
TEST_F (PresetFolder, ImportRefusesWhatHoldsNoPreset)
{
    const std::pair<const char*, const char*> cases[] {
        { "Bad.json", "{nope" },
        { "Array.json", "[1]" },
        { "DataNotObject.json", R"({"data":[1],"time":300,"fb":0.2})" },
    };

    for (auto [fileName, text] : cases)
    {
        auto source = root.getChildFile (fileName);
        source.replaceWithText (text);
        EXPECT_FALSE (PresetStore::importPreset (folder, source).has_value()) << fileName;
    }

    EXPECT_FALSE (PresetStore::importPreset (folder, root.getChildFile ("Missing.json")).has_value());
    EXPECT_FALSE (PresetStore::importPreset (folder, folder).has_value());
    EXPECT_FALSE (PresetStore::importPreset (folder, juce::File()).has_value());
    EXPECT_TRUE (listedNames().isEmpty());
}

// Importing the preset's own file returns it but does not rewrite it into the CRLF format.
TEST_F (PresetFolder, ImportOfThePresetsOwnFileLeavesItsText)
{
    const auto own = write ("Dub.tovomirel", R"({"time":300})");
    auto imported = PresetStore::importPreset (folder, own);
    ASSERT_TRUE (imported.has_value());
    EXPECT_EQ (imported->name, "Dub");
    EXPECT_EQ (own.loadFileAsString(), R"({"time":300})");

    // A ".json" beside it becomes a preset and stays unlisted itself.
    write ("Dub.json", R"({"time":450})");
    // The .json beside it overwrites Dub.tovomirel in the store's format. The listing still shows
    // one Dub, because .json files are never listed.
    PresetStore::importPreset (folder, folder.getChildFile ("Dub.json"));
    EXPECT_EQ (folder.getChildFile ("Dub.tovomirel").loadFileAsString(), "{\r\n  \"time\": 450\r\n}");
    EXPECT_EQ (listedNames(), juce::StringArray ("Dub"));
}

// An empty documents folder falls back to a path under the home directory; both paths end in Tovo
// Mirel Delay/Presets.
TEST (PresetsFolder, LiesInTheDocumentsFolderWithAHomeFallback)
{
    const juce::File documents ("/data/docs");
    EXPECT_EQ (PresetStore::presetsFolderWithin (documents).getFullPathName(), "/data/docs/Tovo Mirel Delay/Presets");

    const auto fallback = PresetStore::presetsFolderWithin (juce::File());
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    EXPECT_TRUE (fallback.isAChildOf (home));
    EXPECT_TRUE (fallback.getFullPathName().endsWith ("/Tovo Mirel Delay/Presets"));
}
} // namespace
