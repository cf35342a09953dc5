#include "EditorProbe.h"
#include "MessagePump.h"
#include "PageScript.h"
#include "ScopedTestHome.h"
#include "../support/PageDeadline.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

// Every editor, of any instance in any process, keeps the page's local
// storage in the one browser data folder.

namespace
{
constexpr auto probeKey = "tovomirel.sharedStoreProbe";
constexpr auto expectedVariable = "TOVOMIREL_EXPECT_STORED";

struct OpenEditor
{
    explicit OpenEditor (TovoMirelAudioProcessor& processor) : editor (std::make_unique<EditorProbe> (processor))
    {
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);
    }

    juce::String stored()
    {
        return evaluateInPage (editor->getWebView(), "return localStorage.getItem(" + juce::JSON::toString (probeKey) + ");");
    }

    bool store (const juce::String& value)
    {
        return evaluateInPage (editor->getWebView(),
                               "localStorage.setItem(" + juce::JSON::toString (probeKey) + ", " + juce::JSON::toString (value) + ");"
                               " return true;") == "true";
    }

    std::unique_ptr<EditorProbe> editor;
};
} // namespace

TEST (SharedPageStore, EditorsOfTwoInstancesAndAnotherProcessSeeOneStore)
{
    ScopedTestHome home;
    const auto value = "stored-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64());

    TovoMirelAudioProcessor first;
    OpenEditor writer (first);
    ASSERT_TRUE (writer.editor->waitUntilPageReady());
    ASSERT_TRUE (writer.store (value));

    // WebKit writes local storage to disk in half-second batches, and an editor
    // reads it once, as its page starts: one that starts before the batch is
    // written goes without the value. So open editors until one sees it. The
    // ones that missed it stay open to the end: closing one that found the
    // store empty makes WebKit delete the store's file.
    struct Instance
    {
        TovoMirelAudioProcessor processor;
        OpenEditor editor { processor };
    };
    std::vector<std::unique_ptr<Instance>> readers;
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) pageShownDeadlineMs;

    for (juce::String seen; seen != juce::JSON::toString (value);)
    {
        ASSERT_LT (juce::Time::getMillisecondCounter(), deadline) << "the other instances' editors read " << seen;
        auto& reader = readers.emplace_back (std::make_unique<Instance>())->editor;
        ASSERT_TRUE (reader.editor->waitUntilPageReady());
        seen = reader.stored();
    }

    // This program again, with its home, as a second process.
    setenv (expectedVariable, value.toRawUTF8(), 1);
    juce::ChildProcess other;
    ASSERT_TRUE (other.start (juce::StringArray { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                                  "--gtest_filter=SharedPageStore.ReaderInAnotherProcess" }));
    unsetenv (expectedVariable);

    const auto output = other.readAllProcessOutput();
    EXPECT_TRUE (other.waitForProcessToFinish (2 * pageShownDeadlineMs));
    EXPECT_EQ (other.getExitCode(), 0u) << output;
    EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test")) << output;
}

// Run by the test above in a process of its own.
TEST (SharedPageStore, ReaderInAnotherProcess)
{
    const auto* expected = std::getenv (expectedVariable);

    if (expected == nullptr)
        GTEST_SKIP() << "started by EditorsOfTwoInstancesAndAnotherProcessSeeOneStore";

    // The first process saw the value in a fresh editor, so it is on disk.
    TovoMirelAudioProcessor processor;
    OpenEditor reader (processor);
    ASSERT_TRUE (reader.editor->waitUntilPageReady());
    EXPECT_EQ (reader.stored(), juce::JSON::toString (juce::String (expected)));
}
