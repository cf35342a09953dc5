#include "ScopedTestHome.h"
#include "StandaloneProgram.h"
#include "../support/PageDeadline.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <algorithm>

// A logout, a session manager or a keyboard break ends the standalone program
// the way its own close does: the processor's state and the settings are
// saved, it exits with status 0, and the browser's processes go with it.

namespace
{
struct QuitSignal
{
    const char* name;
    int signal;
};

void PrintTo (const QuitSignal& q, std::ostream* os) { *os << q.name; }

class StandaloneQuit : public ::testing::TestWithParam<QuitSignal> {};
} // namespace

TEST_P (StandaloneQuit, SavesAndExitsCleanly)
{
    ScopedTestHome home;
    StandaloneProgram program;
    ASSERT_TRUE (program.isStarted());

    // The editor is open once its browser has a web process.
    std::vector<pid_t> browserProcesses;
    ASSERT_TRUE (waitUntil ([&]
                            {
                                browserProcesses = ProcessTree::descendantsOf (program.getPid());
                                return std::any_of (browserProcesses.begin(), browserProcesses.end(), [] (auto p)
                                                    { return ProcessTree::commandName (p).startsWith ("WebKitWebProces"); });
                            },
                            pageShownDeadlineMs))
        << "the program never opened its editor";

    ::kill (program.getPid(), GetParam().signal);
    EXPECT_EQ (program.waitForExit (20000), 0) << "the program did not quit with status 0";

    // JUCE's standalone settings: the processor's state block, in base 64.
    const auto settings = juce::parseXML (home.getFolder().getChildFile (".config/Tovo Mirel Delay.settings"));
    ASSERT_NE (settings, nullptr) << "no settings were saved";
    juce::String stateText;

    for (auto* value : settings->getChildWithTagNameIterator ("VALUE"))
        if (value->getStringAttribute ("name") == "filterState")
            stateText = value->getStringAttribute ("val");

    juce::MemoryBlock state;
    state.fromBase64Encoding (stateText);
    const auto stateXml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (stateXml, nullptr) << "no processor state among the settings";
    EXPECT_TRUE (stateXml->hasTagName ("TovoMirelDelay"));

    EXPECT_TRUE (waitUntil ([&] { return std::none_of (browserProcesses.begin(), browserProcesses.end(), ProcessTree::isRunning); }, 10000))
        << "a browser process outlived the program";
}

INSTANTIATE_TEST_SUITE_P (Signals, StandaloneQuit,
                          ::testing::Values (QuitSignal { "Terminate", SIGTERM }, QuitSignal { "Interrupt", SIGINT }),
                          [] (const auto& instance) { return std::string (instance.param.name); });
