#include "MessagePump.h"
#include "ScopedTestHome.h"
#include "Screenshot.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <iostream>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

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

// /proc files report no size, so they are read as streams.
juce::String procStat (pid_t pid)
{
    std::ifstream in ("/proc/" + std::to_string (pid) + "/stat");
    std::string line;
    std::getline (in, line);
    return juce::String (line).fromLastOccurrenceOf (")", false, false).trim();
}

std::vector<pid_t> childrenOf (pid_t parent)
{
    std::vector<pid_t> children;

    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto pid = (pid_t) entry.getFile().getFileName().getIntValue();
        const auto fields = juce::StringArray::fromTokens (procStat (pid), true);

        if (pid > 0 && fields.size() > 1 && fields[1].getIntValue() == parent)
            children.push_back (pid);
    }

    return children;
}

// A process's pidfd turns readable when the process ends.
bool waitForExit (pid_t pid, int timeoutMs, int& status)
{
    // Debian's C library declares pidfd_open without C linkage.
    const auto fd = (int) syscall (SYS_pidfd_open, pid, 0);

    if (fd < 0)
        return false;

    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    pollfd ended { fd, POLLIN, 0 };
    int ready = 0;

    do
        ready = poll (&ended, 1, juce::jmax (0, (int) (end - juce::Time::getMillisecondCounter())));
    while (ready < 0 && errno == EINTR);

    close (fd);
    return ready == 1 && waitpid (pid, &status, 0) == pid;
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

    const auto browserProcesses = childrenOf (pid);
    EXPECT_FALSE (browserProcesses.empty());

    ::kill (pid, SIGINT);
    int status = 0;
    const auto exited = waitForExit (pid, 20000, status);

    if (! exited)
    {
        ::kill (pid, SIGKILL);
        waitpid (pid, &status, 0);
    }

    ASSERT_TRUE (exited) << "the program did not quit";
    EXPECT_TRUE (WIFEXITED (status)) << "ended by signal " << WTERMSIG (status);
    EXPECT_EQ (WEXITSTATUS (status), 0);

    for (auto child : browserProcesses)
        EXPECT_TRUE (::kill (child, 0) != 0 || procStat (child).startsWith ("Z"))
            << "browser process " << child << " outlived the program";
}
