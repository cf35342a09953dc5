#pragma once

#include <juce_core/juce_core.h>

#include <fstream>
#include <string>
#include <vector>
#include <sys/types.h>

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
} // namespace ProcessTree
