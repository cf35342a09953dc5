#include "MessagePump.h"
#include "ScopedTestHome.h"
#include "Screenshot.h"
#include "../support/ProcessTree.h"

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

// The standalone program on the test display: it starts, shows the page and
// quits cleanly on an interrupt, taking its browser process with it.

namespace
{
juce::String run (const juce::StringArray& command)
{
    juce::ChildProcess process;

    if (! process.start (command, juce::ChildProcess::wantStdOut))
        return {};

    const auto output = process.readAllProcessOutput().trim();
    process.waitForProcessToFinish (5000);
    return output;
}
} // namespace

TEST (Standalone, StartsShowsThePageAndQuitsCleanly)
{
    ScopedTestHome home;
    const juce::File program (TOVOMIREL_STANDALONE);
    ASSERT_TRUE (program.existsAsFile());

    const auto path = program.getFullPathName().toStdString();
    char* const argv[] { const_cast<char*> (path.c_str()), nullptr };
    pid_t pid = 0;
    ASSERT_EQ (posix_spawn (&pid, path.c_str(), nullptr, nullptr, argv, environ), 0);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto shot = getArtifactsFolder().getChildFile ("standalone.png");
    PageCoverage coverage;

    // The window appears before it has its size and the page.
    waitUntil ([&]
               {
                   const auto window = run ({ "xdotool", "search", "--onlyvisible", "--pid", juce::String (pid), "--name", "Tovo Mirel Delay" })
                                           .upToFirstOccurrenceOf ("\n", false, false);

                   if (window.containsOnly ("0123456789") && window.isNotEmpty())
                       coverage = measurePage (captureWindow ((unsigned long) window.getLargeIntValue(), shot));

                   return coverage.showsPage();
               },
               60000,
               100);

    std::cout << "standalone shows the page after " << juce::Time::getMillisecondCounterHiRes() - start
              << " ms; screenshot " << shot.getFullPathName() << " " << coverage.width << " x " << coverage.height << std::endl;
    EXPECT_TRUE (coverage.showsPage()) << "white " << coverage.white << ", background " << coverage.background
                                       << ", drawn " << coverage.drawn;

    const auto browserProcesses = ProcessTree::childrenOf (pid);
    EXPECT_FALSE (browserProcesses.empty());

    ::kill (pid, SIGINT);
    int status = 0;
    const auto exited = ProcessTree::waitForExit (pid, 20000, status);

    if (! exited)
    {
        ::kill (pid, SIGKILL);
        waitpid (pid, &status, 0);
    }

    ASSERT_TRUE (exited) << "the program did not quit";
    EXPECT_TRUE (WIFEXITED (status)) << "ended by signal " << WTERMSIG (status);
    EXPECT_EQ (WEXITSTATUS (status), 0);

    for (auto child : browserProcesses)
        EXPECT_FALSE (ProcessTree::isRunning (child))
            << "browser process " << child << " outlived the program";
}
