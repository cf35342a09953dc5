#pragma once

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <unistd.h>

// A fresh home folder for one test, so that tests running side by side never
// share a settings file or browser data. JUCE reads HOME each time it looks up
// a user folder.
class ScopedTestHome
{
public:
    ScopedTestHome()
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const auto testName = juce::String (info->test_suite_name()) + "." + info->name();

        // Under the temporary folder, so that a test run by hand leaves the real home alone.
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("tovomirel-test-homes")
                     .getChildFile (juce::File::createLegalFileName (testName.replaceCharacters ("/", "_"))
                                    + "-" + juce::String ((int) ::getpid()));
        folder.deleteRecursively();
        folder.createDirectory();

        // The browser keeps its data and local storage under the XDG folders.
        const std::pair<const char*, const char*> variables[] { { "HOME", "" },
                                                                { "XDG_CONFIG_HOME", ".config" },
                                                                { "XDG_CACHE_HOME", ".cache" },
                                                                { "XDG_DATA_HOME", ".local/share" } };

        for (const auto& [name, path] : variables)
        {
            const auto* old = std::getenv (name);
            previous.emplace_back (name, old != nullptr ? std::optional<std::string> (old) : std::nullopt);
            setenv (name, folder.getChildFile (path).getFullPathName().toRawUTF8(), 1);
        }
    }

    ~ScopedTestHome()
    {
        for (const auto& [name, value] : previous)
        {
            if (value.has_value())
                setenv (name.c_str(), value->c_str(), 1);
            else
                unsetenv (name.c_str());
        }

        folder.deleteRecursively();
    }

    juce::File getSettingsFolder() const    { return folder.getChildFile (".config/Tovo Mirel Delay"); }
    juce::File getSettingsFile() const      { return getSettingsFolder().getChildFile ("settings.xml"); }
    const juce::File& getFolder() const     { return folder; }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> previous;
    juce::File folder;
};
