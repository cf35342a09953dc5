#pragma once

#include <juce_core/juce_core.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// The processes a test started and the ones they started in turn, read from /proc.
namespace ProcessTree
{
// The fields after the command name: state, parent, ... (/proc files report
// no size, so they are read as streams).
inline juce::StringArray statFields (pid_t pid)
{
    std::ifstream in ("/proc/" + std::to_string (pid) + "/stat");
    std::string line;
    std::getline (in, line);
    return juce::StringArray::fromTokens (juce::String (line).fromLastOccurrenceOf (")", false, false).trim(), true);
}

inline juce::String commandName (pid_t pid)
{
    std::ifstream in ("/proc/" + std::to_string (pid) + "/comm");
    std::string name;
    std::getline (in, name);
    return name;
}

inline std::vector<pid_t> childrenOf (pid_t parent)
{
    std::vector<pid_t> children;

    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto pid = (pid_t) entry.getFile().getFileName().getIntValue();
        const auto fields = statFields (pid);

        if (pid > 0 && fields.size() > 1 && fields[1].getIntValue() == parent)
            children.push_back (pid);
    }

    return children;
}

inline std::vector<pid_t> descendantsOf (pid_t root)
{
    std::vector<pid_t> found;

    for (auto child : childrenOf (root))
    {
        found.push_back (child);

        for (auto grandchild : descendantsOf (child))
            found.push_back (grandchild);
    }

    return found;
}

inline bool isRunning (pid_t pid)
{
    const auto fields = statFields (pid);
    return fields.size() > 0 && fields[0] != "Z" && fields[0] != "X";
}

// Waits for a child of this process to end and reaps it; a process's pidfd
// turns readable when the process ends.
inline bool waitForExit (pid_t pid, int timeoutMs, int& status)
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
} // namespace ProcessTree
