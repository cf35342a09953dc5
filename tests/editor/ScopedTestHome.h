#pragma once

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

// A fresh home folder for one test, so that tests running side by side never
// share a settings file. JUCE reads HOME each time it looks up a user folder.
class ScopedTestHome
{
public:
    ScopedTestHome()
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const auto name = juce::String (info->test_suite_name()) + "." + info->name();
        previous = juce::SystemStats::getEnvironmentVariable ("HOME", {});

        folder = juce::File (previous.isNotEmpty() ? previous : juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName())
                     .getChildFile ("per-test")
                     .getChildFile (juce::File::createLegalFileName (name.replaceCharacters ("/", "_"))
                                    + "-" + juce::String ((int) ::getpid()));
        folder.deleteRecursively();
        folder.createDirectory();
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedTestHome()
    {
        setenv ("HOME", previous.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

    juce::File getSettingsFolder() const    { return folder.getChildFile (".config/Tovo Mirel Delay"); }
    juce::File getSettingsFile() const      { return getSettingsFolder().getChildFile ("settings.xml"); }
    const juce::File& getFolder() const     { return folder; }

private:
    juce::String previous;
    juce::File folder;
};
