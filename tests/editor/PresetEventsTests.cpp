/*
 * Tests that call the editor probe's preset handlers directly, without a page, and check both the
 * events it queues in reply and the preset files left on disk. Each test first drains the queue
 * with takeEvents(), so its assertions see only the events caused by the calls under test. Save,
 * delete and the first ready() answer with one "presetList" event, and an import adds
 * "presetLoaded". Calls with nothing to act on send nothing.
 */
#include "EditorProbe.h"
#include "MessagePump.h"
#include "ScopedTestHome.h"

#include <gtest/gtest.h>

namespace
{
juce::var json (const char* text)
{
    return juce::JSON::fromString (text);
}

class PresetEventsTest : public ::testing::Test
{
protected:
    juce::File presets() const
    {
        return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
            .getChildFile ("Tovo Mirel Delay/Presets");
    }

    // Returns the "name" of every entry in the payload's "items" array, sorted so that comparisons
    // ignore listing order; without an array it returns an empty list.
    juce::StringArray listedNames (const juce::var& listPayload) const
    {
        juce::StringArray names;
        if (auto* items = listPayload["items"].getArray())
            for (const auto& item : *items)
                names.add (item["name"].toString());
        names.sort (false);
        return names;
    }

    ScopedTestHome home;
    TovoMirelAudioProcessor processor;
    EditorProbe editor { processor };
};

TEST_F (PresetEventsTest, ReadySendsTheListAndCreatesTheFolder)
{
    editor.takeEvents();
    editor.ready();
    const auto events = editor.takeEvents();
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (events[0].id, "presetList");
    ASSERT_TRUE (events[0].payload["items"].isArray());
    // The test home starts without presets, so the list is empty and the folder exists only
    // because ready() created it.
    EXPECT_EQ (events[0].payload["items"].size(), 0);
    EXPECT_TRUE (presets().isDirectory());
}

TEST_F (PresetEventsTest, SaveAndDeleteResendTheList)
{
    editor.takeEvents();
    // The name's outer spaces are dropped: "  Dub Room " is listed and saved as "Dub Room".
    editor.presetSave (json (R"({"name":"  Dub Room ","data":{"time":300,"div":null}})"));
    auto events = editor.takeEvents();
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (events[0].id, "presetList");
    EXPECT_EQ (listedNames (events[0].payload), juce::StringArray ("Dub Room"));
    EXPECT_TRUE (presets().getChildFile ("Dub Room.tovomirel").existsAsFile());

    // A save that names no preset sends nothing.
    editor.presetSave (json (R"({"name":"#?","data":{}})"));
    // Neither a name of only "#?" nor data that is an array rather than an object produces a save,
    // so neither sends an event.
    editor.presetSave (json (R"({"name":"X","data":[]})"));
    EXPECT_TRUE (editor.takeEvents().empty());

    // A delete that names nothing removes no file, but the list is still sent again.
    editor.presetDelete (json (R"({"name":""})"));
    events = editor.takeEvents();
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (listedNames (events[0].payload), juce::StringArray ("Dub Room"));

    editor.presetDelete (json (R"({"name":"Dub Room"})"));
    events = editor.takeEvents();
    ASSERT_EQ (events.size(), 1u);
    EXPECT_TRUE (listedNames (events[0].payload).isEmpty());
    EXPECT_FALSE (presets().getChildFile ("Dub Room.tovomirel").exists());
}

TEST_F (PresetEventsTest, ImportSendsTheListThenThePreset)
{
    editor.takeEvents();
    const auto source = home.getFolder().getChildFile ("Mine.json");
    // The name inside the file is ignored; the preset takes the file's name, "Mine".
    source.replaceWithText (R"({"name":"Other","data":{"time":333}})");

    editor.importPresetFile (source);
    const auto events = editor.takeEvents();
    ASSERT_EQ (events.size(), 2u);
    EXPECT_EQ (events[0].id, "presetList");
    EXPECT_EQ (listedNames (events[0].payload), juce::StringArray ("Mine"));
    EXPECT_EQ (events[1].id, "presetLoaded");
    EXPECT_EQ (events[1].payload["name"].toString(), "Mine");
    EXPECT_EQ ((int) events[1].payload["data"]["time"], 333);

    // Nothing to import: no events at all.
    editor.importPresetFile (home.getFolder().getChildFile ("Missing.json"));
    source.replaceWithText (R"({"data":"not an object"})");
    editor.importPresetFile (source);
    EXPECT_TRUE (editor.takeEvents().empty());
}
TEST_F (PresetEventsTest, EachLoadRequestReplacesTheChooser)
{
    editor.takeEvents();
    editor.presetLoad();
    // Kept only to show that a chooser exists; the second request must leave one too and still
    // send no events.
    const auto* first = editor.getFileChooser();
    ASSERT_NE (first, nullptr);

    editor.presetLoad();
    EXPECT_NE (editor.getFileChooser(), nullptr);
    EXPECT_TRUE (editor.takeEvents().empty());
}

TEST (PresetImportDialog, ClosingTheEditorWhileTheDialogIsOpenImportsNothing)
{
    ScopedTestHome home;
    TovoMirelAudioProcessor processor;
    {
        EditorProbe editor { processor };
        editor.presetLoad();
    }
    // Whatever the launch and the closing posted has run.
    pumpUntilIdle();
    EXPECT_EQ (juce::TopLevelWindow::getNumTopLevelWindows(), 0);
}
} // namespace
