/*
 * Tests how the editor picks, changes and saves its window scale: the first size comes from the
 * processor's uiScale or the settings file, resizes store the scale and write the file after a
 * countdown, and the page's height reports set the base height and the resize limits. Each test
 * gets a fresh home folder and processor from the fixture. Time is driven by hand: EditorProbe's
 * tick advances the editor's countdowns, so the tests can count ticks exactly. Expected sizes
 * follow from a base of 750 pixels wide by 811 high times the scale, with the scale kept within
 * 0.6 to 1.8.
 */
#include "EditorProbe.h"
#include "ScopedTestHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
juce::var json (const char* text)
{
    return juce::JSON::fromString (text);
}

// The exact bytes the editor writes, line endings included. Tests compare whole files against
// this, so any change to how the editor formats its settings shows up here. The scale text goes in
// unchecked, so malformed values can be planted.
juce::String settingsText (const juce::String& scaleText)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<TovoMirelDelaySettings windowScale2=\""
           + scaleText + "\"/>\r\n";
}

// Compares raw bytes rather than parsed XML, so that a rewrite with equal content still counts as
// a change.
juce::String fileBytes (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block.toString();
}
} // namespace

// home is declared before processor, so HOME already points at the test folder when the processor
// is built. The processor is also destroyed before the old environment comes back.
class WindowScaleTest : public ::testing::Test
{
protected:
    void tick (EditorProbe& editor, int times)
    {
        for (int i = 0; i < times; ++i)
            editor.tick();
    }

    ScopedTestHome home;
    TovoMirelAudioProcessor processor;
};

TEST_F (WindowScaleTest, FirstSizeComesFromTheProcessorOrTheSettingsFile)
{
    // With processorScale at 0, negative or NaN, the editor falls back to the settings file. A
    // positive scale is used directly, clamped, and the file is never looked up.
    struct Case
    {
        float processorScale;
        const char* settings;       // whole file, or nullptr for none
        float storedScale;
        int width, height;
        // Whether the editor looked up the file, seen from its folder having been created.
        bool readsSettings;
    };

    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto withScale = [] (const char* s) { return settingsText (s); };
    // Held as juce::String so that the pointers from toRawUTF8 in the table stay valid for the
    // whole loop.
    const juce::String abc = withScale ("abc"), big = withScale ("2.5"), nanText = withScale ("nan"),
                       padded = withScale ("  1.25"), small = withScale ("0.1"),
                       withMark = juce::String::fromUTF8 ("\xef\xbb\xbf") + withScale ("1.25");

    // For example, 2.5 clamps to 1.8, giving 1350 by 1460 (811 times 1.8 is 1459.8). Unusable
    // files fall back to 0.97, or 728 by 787, but "abc" ends at the 0.6 floor while "nan" falls
    // back. Leading spaces and a root tag of any name are accepted; the attribute name must match
    // in case.
    const Case cases[] {
        { 0.0f,  nullptr,                                           0.97f, 728,  787,  true },
        { 1.25f, nullptr,                                           1.25f, 938,  1014, false },
        { 0.75f, nullptr,                                           0.75f, 562,  608,  false },
        { 2.5f,  nullptr,                                           1.8f,  1350, 1460, false },
        { 0.1f,  nullptr,                                           0.6f,  450,  487,  false },
        { 0.0f,  abc.toRawUTF8(),                                   0.6f,  450,  487,  true },
        { 0.0f,  big.toRawUTF8(),                                   1.8f,  1350, 1460, true },
        { 0.0f,  small.toRawUTF8(),                                 0.6f,  450,  487,  true },
        { 0.0f,  padded.toRawUTF8(),                                1.25f, 938,  1014, true },
        { 0.0f,  withMark.toRawUTF8(),                              1.25f, 938,  1014, true },
        { -1.0f, big.toRawUTF8(),                                   1.8f,  1350, 1460, true },
        { nan,   nullptr,                                           0.97f, 728,  787,  true },
        { 0.0f,  nanText.toRawUTF8(),                               0.97f, 728,  787,  true },
        { 0.0f,  "<Other windowScale2=\"1.25\"/>",                  1.25f, 938,  1014, true },
        { 0.0f,  "<TovoMirelDelaySettings windowscale2=\"1.25\"/>", 0.97f, 728,  787,  true },
        { 0.0f,  "<TovoMirelDelaySettings windowScale2=",           0.97f, 728,  787,  true },
        { 0.0f,  "",                                                0.97f, 728,  787,  true },
        { 0.0f,  "<!DOCTYPE TovoMirelDelaySettings [<!ENTITY a \"x&a;\">]><TovoMirelDelaySettings windowScale2=\"&a;\"/>",
                                                                    0.97f, 728,  787,  true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.processorScale) + " / " + (c.settings != nullptr ? c.settings : "no file"));
        // Each case starts with no folder, so readsSettings reflects only this case's editor.
        home.getSettingsFolder().deleteRecursively();

        if (c.settings != nullptr)
        {
            home.getSettingsFolder().createDirectory();
            // Written as raw bytes so that malformed or marked content reaches the disk unchanged.
            // The temporary stream is finished by the end of the statement.
            juce::FileOutputStream (home.getSettingsFile()).write (c.settings, std::strlen (c.settings));
        }

        // Set before the editor is built, because its constructor reads the scale.
        processor.uiScale = c.processorScale;
        const auto before = c.settings != nullptr ? fileBytes (home.getSettingsFile()) : juce::String();

        {
            // Its own scope, so that the editor's destructor, which can write a pending save, has
            // run before the file is checked.
            EditorProbe editor (processor);
            // The resolved scale is stored back into the processor, also when it came from the
            // file.
            EXPECT_EQ (processor.uiScale.load(), c.storedScale);
            EXPECT_EQ (editor.getWidth(), c.width);
            EXPECT_EQ (editor.getHeight(), c.height);

            // Only the editor's own sizing so far: nothing recorded, nothing armed.
            EXPECT_EQ (editor.getScaleSaveCountdown(), 0);
            EXPECT_EQ (editor.getFitCountdown(), 0);
        }

        // Looking for the file creates its folder; opening and closing writes nothing.
        EXPECT_EQ (home.getSettingsFolder().isDirectory(), c.readsSettings);
        EXPECT_EQ (home.getSettingsFile().existsAsFile(), c.settings != nullptr);

        if (c.settings != nullptr)
        {
            EXPECT_EQ (fileBytes (home.getSettingsFile()), before);
        }
    }
}

TEST_F (WindowScaleTest, ResizeStoresTheScaleAndWritesTheFileFifteenTicksLater)
{
    EditorProbe editor (processor);
    // Heights that already fit, so that no delayed fit moves the window.
    editor.setSize (900, 973);
    // The scale is the width over 750: 900 / 750 = 1.2. Height 973 is 811 times 1.2, rounded down
    // from 973.2.
    EXPECT_EQ (processor.uiScale.load(), 1.2f);

    // A drag keeps re-arming the save.
    tick (editor, 10);
    editor.setSize (900, 974);
    tick (editor, 14);
    // Fourteen ticks after the second resize is one short of the 15-tick countdown, which that
    // resize restarted.
    EXPECT_FALSE (home.getSettingsFile().exists());

    tick (editor, 1);
    // The float is written with double digits, so 1.2f appears as 1.200000047683716.
    EXPECT_EQ (fileBytes (home.getSettingsFile()), settingsText ("1.200000047683716"));

    // The file replaces itself whole.
    editor.setSize (728, 787);
    tick (editor, 15);
    // 728 / 750 stored as a float.
    EXPECT_EQ (fileBytes (home.getSettingsFile()), settingsText ("0.9706666469573975"));
}

TEST_F (WindowScaleTest, ClosingWithASavePendingWritesAtOnce)
{
    {
        EditorProbe editor (processor);
        editor.setSize (750, 811);
        tick (editor, 5);
        // The size alone would give 750 / 750 = 1.0, yet the file gets the processor's value at
        // close.
        processor.uiScale = 0.97f; // a state restored meanwhile wins
    }

    EXPECT_EQ (fileBytes (home.getSettingsFile()), settingsText ("0.9700000286102295"));

    // A new instance then opens at the saved scale.
    TovoMirelAudioProcessor another;
    home.getSettingsFile().replaceWithText (settingsText ("1.5"));
    EditorProbe editor (another);
    // 1.5 times 750 and times 811 (1216.5).
    EXPECT_EQ (editor.getWidth(), 1125);
    EXPECT_EQ (editor.getHeight(), 1216);
}

TEST_F (WindowScaleTest, FitFollowsThePageHeight)
{
    struct Case
    {
        const char* payload;
        int baseHeight;
        int height;        // at the default width of 728
        int minHeight, maxHeight;
    };

    // The page height is clamped to 400..2000 and cut to a whole number (811.9 gives 811). A
    // numeric string counts; a missing, array-shaped or non-numeric value gives 400. At width 728
    // the height is base times 728 / 750, so 900 gives 873.6, or 874. The height limits are 0.6
    // and 1.8 times the base.
    const Case cases[] {
        { R"({"h": 900})",    900,  874,  540,  1620 },
        { R"({"h": 811.9})",  811,  787,  487,  1460 },
        { R"({"h": 100})",    400,  388,  240,  720 },
        { R"({"h": 120})",    400,  388,  240,  720 },
        { R"({"h": 3000})",   2000, 1941, 1200, 3600 },
        { R"({"h": 5000})",   2000, 1941, 1200, 3600 },
        { R"({"h": "900"})",  900,  874,  540,  1620 },
        { R"({})",            400,  388,  240,  720 },
        { R"([900])",         400,  388,  240,  720 },
        { R"({"h": "nan"})",  400,  388,  240,  720 },
        { R"({"h": 1e400})",  2000, 1941, 1200, 3600 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.payload);
        // Reset for each new editor, so that each one opens at width 728.
        processor.uiScale = 0.97f;
        EditorProbe editor (processor);
        editor.fit (json (c.payload));

        EXPECT_EQ (editor.getBaseHeight(), c.baseHeight);
        EXPECT_EQ (editor.getWidth(), 728);
        EXPECT_EQ (editor.getHeight(), c.height);

        const auto* constrainer = editor.getConstrainer();
        EXPECT_EQ (constrainer->getMinimumWidth(), 450);
        EXPECT_EQ (constrainer->getMaximumWidth(), 1350);
        EXPECT_EQ (constrainer->getMinimumHeight(), c.minHeight);
        EXPECT_EQ (constrainer->getMaximumHeight(), c.maxHeight);
        // The aspect ratio keeps width to height at 750 to the base height during a drag.
        EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 750.0 / c.baseHeight);
    }
}

TEST_F (WindowScaleTest, FitLeavesTwoPixelsAloneAndCorrectsThree)
{
    EditorProbe editor (processor);

    // The target is 787: a difference of 2 is left alone, while 784 differs by 3 and is corrected.
    editor.setSize (728, 789);
    editor.fit (json (R"({"h": 811})"));
    EXPECT_EQ (editor.getHeight(), 789);

    editor.setSize (728, 784);
    editor.fit (json (R"({"h": 811})"));
    EXPECT_EQ (editor.getHeight(), 787);
}

TEST_F (WindowScaleTest, AtMostSixDelayedFitsPerEditor)
{
    EditorProbe editor (processor);

    // Each resize arms a delayed fit eight ticks later: after seven ticks the size is unchanged,
    // and on the eighth it returns to 787.
    for (int attempt = 1; attempt <= 6; ++attempt)
    {
        editor.setSize (728, 900);
        tick (editor, 7);
        EXPECT_EQ (editor.getHeight(), 900);
        tick (editor, 1);
        EXPECT_EQ (editor.getHeight(), 787);
        EXPECT_EQ (editor.getFitAttempts(), attempt);
    }

    editor.setSize (728, 900);
    // After six attempts a resize is never fitted, not even after 20 ticks.
    tick (editor, 20);
    EXPECT_EQ (editor.getHeight(), 900);
    EXPECT_EQ (editor.getFitAttempts(), 6);

    // The page's own report still fits at once.
    editor.fit (json (R"({"h": 811})"));
    EXPECT_EQ (editor.getHeight(), 787);
}

TEST_F (WindowScaleTest, ResizeEventSetsTheScaleWithinLimits)
{
    struct Case
    {
        const char* payload;
        int width, height;
    };

    // The width is 750 times s, kept within 450..1350. Numeric strings are accepted, and "nan" or
    // a missing s gives the 450 minimum.
    const Case cases[] {
        { R"({"s": 2})",     1350, 1460 },
        { R"({"s": 3})",     1350, 1460 },
        { R"({"s": 0.1})",   450,  487 },
        { R"({"s": 1})",     750,  811 },
        { R"({"s": 1.25})",  938,  1014 },
        { R"({"s": "1.5"})", 1125, 1216 },
        { R"({"s": "nan"})", 450,  487 },
        { R"({})",           450,  487 },
    };

    EditorProbe editor (processor);

    // All cases share one editor; each resize re-arms both countdowns, to 15 and 8.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.payload);
        editor.resizeTo (json (c.payload));
        EXPECT_EQ (editor.getWidth(), c.width);
        EXPECT_EQ (editor.getHeight(), c.height);
        EXPECT_EQ (processor.uiScale.load(), juce::jlimit (0.6f, 1.8f, (float) c.width / 750.0f));
        EXPECT_EQ (editor.getScaleSaveCountdown(), 15);
        EXPECT_EQ (editor.getFitCountdown(), 8);
    }

    // The height follows the page's reported height too.
    editor.fit (json (R"({"h": 900})"));
    // With the base height at 900, a scale of 1 gives 900 rather than 811.
    editor.resizeTo (json (R"({"s": 1})"));
    EXPECT_EQ (editor.getHeight(), 900);
}
