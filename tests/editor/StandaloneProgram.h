#pragma once

#include "MessagePump.h"
#include "../support/ProcessTree.h"

#include <juce_graphics/juce_graphics.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

// The built standalone program started as a user starts it, with this
// process's environment, and its window found on the test display. A run
// still going when the test ends is killed.
class StandaloneProgram
{
public:
    StandaloneProgram()
    {
        const auto path = juce::File (TOVOMIREL_STANDALONE).getFullPathName().toStdString();
        char* const argv[] { const_cast<char*> (path.c_str()), nullptr };

        if (posix_spawn (&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0)
            pid = 0;
    }

    ~StandaloneProgram()
    {
        if (pid > 0 && ! exited)
        {
            ::kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
        }
    }

    bool isStarted() const  { return pid > 0; }
    pid_t getPid() const    { return pid; }

    // The program's main window, once it is shown; 0 until then. Without --all
    // xdotool matches either the process or the name, and finds the windows of
    // the other tests' programs too.
    unsigned long findWindow() const
    {
        const auto window = run ({ "xdotool", "search", "--all", "--onlyvisible", "--pid", juce::String (pid), "--name", "Tovo Mirel Delay" })
                                .upToFirstOccurrenceOf ("\n", false, false);
        return window.isNotEmpty() && window.containsOnly ("0123456789") ? (unsigned long) window.getLargeIntValue() : 0;
    }

    // Where a window is on the display.
    static juce::Rectangle<int> boundsOf (unsigned long window)
    {
        juce::StringPairArray values;

        for (const auto& line : juce::StringArray::fromLines (run ({ "xdotool", "getwindowgeometry", "--shell", juce::String ((juce::int64) window) })))
            values.set (line.upToFirstOccurrenceOf ("=", false, false), line.fromFirstOccurrenceOf ("=", false, false));

        return { values["X"].getIntValue(), values["Y"].getIntValue(), values["WIDTH"].getIntValue(), values["HEIGHT"].getIntValue() };
    }

    // The close button that JUCE draws at the right end of the window's title
    // bar (26 pixels high, buttons 1.2 times as wide, inside a border of at
    // most 4 pixels): a point well inside it.
    static juce::Point<int> closeButtonOf (juce::Rectangle<int> window)
    {
        return { window.getRight() - 4 - 15, window.getY() + 4 + 13 };
    }

    // Waits for the program to end; its exit status, or -1 when it did not end
    // or was ended by a signal.
    int waitForExit (int timeoutMs)
    {
        int status = 0;
        exited = ProcessTree::waitForExit (pid, timeoutMs, status);

        if (! exited || ! WIFEXITED (status))
            return -1;

        return WEXITSTATUS (status);
    }

private:
    static juce::String run (const juce::StringArray& command)
    {
        juce::ChildProcess process;

        if (! process.start (command, juce::ChildProcess::wantStdOut))
            return {};

        const auto output = process.readAllProcessOutput().trim();
        process.waitForProcessToFinish (5000);
        return output;
    }

    pid_t pid = 0;
    bool exited = false;
};
