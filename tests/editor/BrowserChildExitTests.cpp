#include "EditorProbe.h"
#include "MessagePump.h"
#include "ScopedTestHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

namespace
{
// The browser view's child process: the test program run again with JUCE's fork flag.
pid_t findBrowserChild()
{
    for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
    {
        const auto pid = entry.getFileName().getIntValue();

        if (pid <= 0)
            continue;

        const auto stat = entry.getChildFile ("stat").loadFileAsString();
        const auto parent = stat.fromLastOccurrenceOf (")", false, false).trim()
                                .fromFirstOccurrenceOf (" ", false, false).getIntValue();
        juce::MemoryBlock data;
        entry.getChildFile ("cmdline").loadFileAsData (data);
        std::string commandLine (static_cast<const char*> (data.getData()), data.getSize());
        std::replace (commandLine.begin(), commandLine.end(), '\0', ' '); // arguments end in NULs

        if (parent == (int) getpid() && commandLine.find ("--juce-gtkwebkitfork-child") != std::string::npos)
            return (pid_t) pid;
    }

    return 0;
}

// Whether a signal waits for a process; a stopped process keeps it until it
// is resumed.
bool hasPendingSignal (pid_t pid, int signal)
{
    const auto status = juce::File ("/proc/" + juce::String (pid) + "/status").loadFileAsString();

    for (const auto& line : juce::StringArray::fromLines (status))
        if (line.startsWith ("SigPnd:") || line.startsWith ("ShdPnd:"))
            if (((line.fromFirstOccurrenceOf (":", false, false).trim().getHexValue64() >> (signal - 1)) & 1) != 0)
                return true;

    return false;
}
} // namespace

// On a loaded machine the child may not have quit by the time the view gives
// up waiting and sends it SIGTERM; closing the editor must still return.
TEST (BrowserChild, ClosingTheEditorEndsAChildTooSlowToQuit)
{
    ScopedTestHome home;
    TovoMirelAudioProcessor processor;
    auto editor = std::make_unique<EditorProbe> (processor);

    const auto child = findBrowserChild();
    ASSERT_GT (child, 0);

    // Stopped, the child ignores "quit"; resumed once the view has given up on
    // it and sent SIGTERM, it dies of that signal.
    ASSERT_EQ (kill (child, SIGSTOP), 0);
    std::thread resume ([child]
    {
        waitUntil ([child] { return hasPendingSignal (child, SIGTERM) || kill (child, 0) != 0; }, 30000);
        kill (child, SIGCONT);
    });

    juce::WaitableEvent closed;
    std::thread watchdog ([&closed]
    {
        if (! closed.wait (30000))
        {
            std::fputs ("closing the editor never returned\n", stderr);
            std::_Exit (1);
        }
    });

    editor = nullptr;
    closed.signal();

    resume.join();
    watchdog.join();
    EXPECT_EQ (findBrowserChild(), 0);
}
