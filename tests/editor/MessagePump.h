#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace juce::detail
{
// JUCE's own message dispatch step on Linux. runDispatchLoopUntil would need
// modal loops, which the plug-in is built without.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

// Runs the message loop on this thread until done() or the timeout.
inline bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 30000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }

    return true;
}

inline void pumpFor (int ms)
{
    pumpUntil ([] { return false; }, ms);
}
